#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/link.h"
#include "tuning/table.h"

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

// Appends to every row of a table the design and ground it was computed
// for, as columns of their own: a CSV stays one plain table that any
// spreadsheet reads, and says what it shows without a file beside it.
// design_mhz, driven_half_length_m, parasitic_half_length_m, spacing_m;
// height_m (blank in free space); ground_permittivity and
// ground_conductivity_s_per_m: blank in free space, 13 and 0.005 over
// average ground, blank and inf over perfect ground.
void add_design_columns(Table& table, const Design& design, Ground ground, double height);
