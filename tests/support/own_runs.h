#pragma once

#include <array>
#include <string>
#include <vector>

#include "engine/types.h"

// The test's own engine runs, apart from the program's deck writer, runner
// and report reader: a deck written here card by card, run through nec2c
// by the test, its report read by the test.

struct Own_Gain {
    double theta = 0, phi = 0, total_db = 0;
};

struct Own_Frequency {
    double mhz = 0, r = 0, x = 0;
    std::vector<Own_Gain> gains;  // in the report's order
};

// The two-element deck of a design, each element with its own radius:
// `count` frequencies from `start_mhz` by
// `step_mhz`, the ground card as given ("GN -1", "GN 2,0,0,0,13,.005"), and
// the pattern card ("RP 0,1,72,1000,70,0,0,5").
std::string own_deck(const Design& design, double start_mhz, double step_mhz, int count, const std::string& ground,
                     const std::string& pattern);

// The deck run through nec2c in the current folder (as own.nec, own.out);
// each frequency's feed impedance and pattern rows.
std::vector<Own_Frequency> own_run(const std::string& deck);

// The front of a map as its rule states it, from every pair: of each
// height apart, on the figures to 0.01 dB, the rows no other beats on both
// worst gain and worst F/B (at least as good on both, better on one); of
// those, from the highest gain down (then the higher F/B, then the rows'
// order), a row within 0.01 dB on both of the last one kept is not kept.
// Each row is {height (NaN in free space), worst gain, worst F/B}.
std::vector<bool> front_by_rule(const std::vector<std::array<double, 3>>& rows);
