#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/link.h"
#include "tuning/table.h"

// A band sweep: the design's feed-point impedance, SWR and gains at evenly
// spaced frequencies, from one engine run, with the figures a radio amateur
// asks for first.

// An amateur band of the HF and VHF table, edges in MHz, both included.
struct Band {
    const char* name;  // "20 m"
    double low_mhz;
    double high_mhz;
};

// The bands from 160 m to 2 m, lowest first; each as wide as any of the
// three ITU regions allows it.
std::span<const Band> amateur_bands();
// The band that holds a frequency, if one does.
const Band* band_of(double mhz);

inline constexpr int default_points = 41;
inline constexpr int min_points = 2;
inline constexpr int max_points = 201;
inline constexpr double default_z0 = 50;

struct Sweep_Settings {
    double start_mhz = 0;
    double stop_mhz = 0;
    int points = default_points;
    double z0 = default_z0;  // ohms, the reference of the SWR
};

// The band holding the design frequency, else 2 % either side of it.
Sweep_Settings default_settings(double design_mhz);

// Fails with a message naming the value when the settings cannot be swept:
// a start not above 0, a stop not above the start, points outside 2..201,
// a reference impedance not above 0.
void check_settings(const Sweep_Settings& settings);

// The settings from the texts a user typed (whole numbers; blanks around
// them are allowed); fails with a message naming the value that cannot be
// read, then as check_settings.
Sweep_Settings read_settings(std::string_view start_mhz, std::string_view stop_mhz, std::string_view points,
                             std::string_view z0);

// The engine run for the settings: one FR card stepping from start to stop,
// the main window's two directions, free space.
Request sweep_request(const Sweep_Settings& settings);

// The standing-wave ratio of a load R + jX on a line of impedance z0: 1 when
// matched, infinite when nothing is absorbed (a short, a pure reactance, or
// a resistance not above 0).
double swr(double resistance, double reactance, double z0);

struct Sweep_Point {
    double frequency = 0;      // MHz
    double resistance = 0;     // ohms
    double reactance = 0;      // ohms
    double swr = 0;            // against the settings' z0
    double forward_gain = 0;   // dBi toward phi 180 degrees, as Forward Gain
    double reverse_gain = 0;   // dBi toward phi 0 degrees, as Reverse Gain
    double front_to_back = 0;  // dB, forward minus reverse
};

// The points of an engine run's results; fails when a direction of the
// main window is missing from a point.
std::vector<Sweep_Point> sweep_points(const Results& results, double z0);

// Where the SWR is below 2, around the lowest point: each end found by
// straight-line interpolation between the points either side of 2, or the
// sweep's edge when the SWR is still below 2 there.
struct Swr_Band {
    double low_mhz = 0;
    double high_mhz = 0;
    bool low_at_edge = false;   // still below 2 at the sweep's start
    bool high_at_edge = false;  // still below 2 at the sweep's stop
};

struct Sweep_Figures {
    double lowest_swr = 0;
    double lowest_swr_mhz = 0;
    std::optional<Swr_Band> bandwidth;  // none when no point is below 2
    double start_mhz = 0;               // the sweep's first and last points
    double stop_mhz = 0;
    double front_to_back_at_start = 0;  // dB
    double front_to_back_at_stop = 0;   // dB
};

// The figures of a sweep of at least one point.
Sweep_Figures sweep_figures(const std::vector<Sweep_Point>& points);

struct Sweep {
    Sweep_Settings settings;
    std::vector<Sweep_Point> points;
    Sweep_Figures figures;
};

// One engine run for the whole sweep through the typed link. Fails, with a
// message for the user, on settings or a design that cannot be used and on
// an engine fault; with Stopped on a stop through the context. Progress
// counts its one engine run.
Sweep run_sweep(const Design& design, const Sweep_Settings& settings, Run_Context& context = Run_Context::none());

// The sweep as a table, one row a point: the frequency to 6 decimals, the
// SWR to 3, R, X and the gains with the digits the engine gave, as the main
// window's boxes show them.
Table sweep_table(const std::vector<Sweep_Point>& points);
// The sweep's table as CSV.
std::string sweep_csv(const std::vector<Sweep_Point>& points);
// The figures as one row, rounded as the sweep window shows them; the 2:1
// band is blank when no point is below 2.
Table figures_table(const Sweep_Figures& figures);

// The figures in words, one line each: the lowest SWR and where, the 2:1
// bandwidth ("none" when no point is below 2), the F/B at the band edges.
std::vector<std::string> figure_lines(const Sweep_Figures& figures);
