// Tuning reaching across to its sibling.
#include "files/design_files.h"
#include "engine/link.h"
