#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/link.h"

// The height of a design over a ground, as the pattern and sweep windows and
// the command line take it.

// A length as a user types it: a number, optionally followed by a unit (m,
// cm, mm, ft or in; blanks around and between allowed), in metres; none for
// anything else ("15,5", "50 feet", "5 m m"); infinite for a number beyond
// the range of numbers ("1e400"), which no height can be.
std::optional<double> read_length(std::string_view text);

// Fails with a message for the user when the design's height cannot stand
// over the ground: not a number above 0, or not above the wire radius (the
// wires would lie in the ground). `what_to_do` ends the message, e.g.
// "Type a height in Height m and press Refresh." Free space has no height.
void check_height(const Design& design, Ground ground, const std::string& what_to_do);

// The ground and height in words, for a figures line or an export:
// "free space", "perfect ground, 10.6 m up".
std::string ground_words(Ground ground, double height);
