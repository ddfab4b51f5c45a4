#pragma once

#include "engine/types.h"

// The fail-fast check before any engine start: a frequency that is not above
// 0 or not finite, or a length, spacing, radius or height that is not finite
// or not above 0, fails with a message naming the value. (Defined with the
// private runs in link.cpp, which check first; the evaluation checks too.)
void check_design(const Design& design);
