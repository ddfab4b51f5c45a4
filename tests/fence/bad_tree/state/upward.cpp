// The bottom layer reaching up to the engine link.
#include "engine/link.h"

void upward() { check_design(Design{}); }
