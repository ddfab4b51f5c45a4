#pragma once

#include "engine/types.h"

class Panel;

// The fail-fast check before any engine start: a frequency that is not above
// 0 or not finite, or a length, spacing, radius or height that is not finite
// or not above 0, fails with a message naming the value. (Defined with the
// private runs in link.cpp, which check first; the evaluation checks too.)
void check_design(const Design& design);
// As check_design, for a design read from the boxes of `typed`: a box whose
// text holds no number (read as 0) fails naming that text.
void check_design(const Design& design, const Panel& typed);
