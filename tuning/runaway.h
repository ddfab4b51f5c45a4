#pragma once

#include <string>

struct World;

// No sane design needs this many steps in one direction: the searches take a
// handful at most. A length still going after it has run away, and the
// command stops rather than stepping for ever.
inline constexpr int max_steps = 100;

// Ends the command: `length` ran away and stopped at `where`.
[[noreturn]] void ran_away(const std::string& length, const std::string& why, double where);
