#pragma once

#include <string>
#include <vector>

struct World;

// The File menu's commands. In a namespace of their own: POSIX has an open().
namespace files {

// Save File: writes the working design as a NEC-2 deck to the file chosen
// in CD1 and names it in the caption. The six values written are formatted
// in place and stay texts. The `comments` lines (comment cards: the
// design's world) stand after the deck's first card.
void save(World& w, const std::vector<std::string>& comments);
inline void save(World& w) { save(w, {}); }

// Open File: reads the deck chosen in CD1 into nec_lines, takes its five
// key values into the working state and their boxes, clears the results and
// names the deck in the caption. Nothing is evaluated.
void open(World& w);

// Takes l, lp, s, f and wire from the lines of the deck in nec_lines, each
// into its box as well, in that order. Fails, saying which value and which
// line, at a value that cannot be taken; those before it stay taken.
void parse_values(World& w);

} // namespace files
