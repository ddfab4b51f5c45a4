// The core with a Qt type in it.
#include <QString>
#include "state/numbers.h"
