#pragma once

#include <optional>
#include <vector>

#include "engine/link.h"
#include "state/run_context.h"
#include "tuning/map.h"

// The polish: a derivative-free local search (NLopt) from one design over
// the driven half length, the parasitic half length and the spacing, against
// goals across the band, one band run (map_directions, the map's frequencies)
// an evaluation, over a ground with a run for the take-off angle before it.

enum class Band_Figure { gain, front_to_back, front_to_rear };
enum class Band_Statistic { worst, average };

// A figure across the band, maximised, or (with a threshold) only brought up
// to the threshold: a shortfall costs, a surplus earns nothing.
struct Polish_Goal {
    Band_Figure figure = Band_Figure::front_to_back;
    Band_Statistic statistic = Band_Statistic::worst;
    std::optional<double> threshold;  // dBi or dB
};

struct Polish_Settings {
    Map_Settings band;  // band, frequencies, Z0, ground, wire radius, height, azimuth step
    Element_Type type = Element_Type::reflector;
    std::vector<Polish_Goal> goals{Polish_Goal{}};
    std::optional<double> swr_ceiling;  // worst-in-band SWR at most this
    // What a dB of shortfall, or a unit of SWR over the ceiling, costs the
    // score.
    double penalty = 10;
    int max_evaluations = 150;  // evaluations, the start's included
    // How far the search may go from the start: each half length by this
    // fraction, the spacing by three times it.
    double reach = 0.1;
};

// The score of a design's band figures under the settings' goals: the sum of
// the maximised figures, less the penalty for every shortfall and for SWR
// over the ceiling. The higher the better.
double polish_score(const Band_Figures& figures, const Polish_Settings& settings);

struct Polish_Result {
    Design start;
    Design best;  // the start when nothing better was found
    Band_Figures start_figures;
    Band_Figures best_figures;
    double start_score = 0;
    double best_score = 0;  // never below start_score
    int evaluations = 0;    // designs evaluated, the start included
    long engine_runs = 0;   // the evaluations' engine runs: two each over a ground
    int failed = 0;         // evaluations the engine could not compute
    bool stopped = false;   // a stop ended the search; best is the best so far
};

// Fails with a message naming the value when the settings cannot be used.
void check_polish_settings(const Polish_Settings& settings);

// Polishes from `start` (its frequency is set to the band centre). Progress
// goes to the context (evaluations of the most). A stop ends the engine
// within a few milliseconds and returns the best so far with `stopped` set;
// a stop before the start has been evaluated fails with Stopped. Fails, with
// the engine's message, when the start itself cannot be computed.
Polish_Result polish(const Design& start, const Polish_Settings& settings, Run_Context& context = Run_Context::none());
