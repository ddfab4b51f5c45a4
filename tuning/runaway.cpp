#include "tuning/runaway.h"

#include "state/failure.h"
#include "state/numbers.h"

void ran_away(const std::string& length, const std::string& why, double where)
{
    throw Failure("The tuning was stopped: the " + length + " ran away. After " + std::to_string(max_steps) +
                  " steps in one direction " + why + "; the half length stopped at " + show_number(where) +
                  " m. The design is far from a working one: check the dimensions, or press \"Pre-calc\" "
                  "for starting values, and try again.");
}
