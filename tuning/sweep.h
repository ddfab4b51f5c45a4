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
    Ground ground = Ground::free_space;
    std::optional<double> height{};  // m over the ground; none: the design's own (half a wavelength)
    double conductivity = 0;       // S/m of the wires (a material); 0 for a perfect conductor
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
// the main window's two directions along the boom, `elevation` degrees
// above the horizon (0 in free space), over the settings' ground.
Request sweep_request(const Sweep_Settings& settings, double elevation = 0);

// Where the beam points along the boom, as the engine counts phi: 0 (past
// the parasitic element) for a director, 180 (past the driven element) for
// a reflector. A parasitic element shorter than the driven one is a
// director. Read from the lengths rather than from which gain is higher, so
// that "forward" stays one direction across the whole band even where a
// design's beam turns round at a band edge.
double forward_phi(const Design& design);

// "toward phi 180, past the driven element" or "toward phi 0, the director".
std::string forward_words(double phi);

// The standing-wave ratio of a load R + jX on a line of impedance z0: 1 when
// matched, infinite when nothing is absorbed (a short, a pure reactance, or
// a resistance not above 0).
double swr(double resistance, double reactance, double z0);

// A figure the engine could not compute is NaN: R, X and SWR where the
// engine gave a resistance below 0, the gains and F/B where it gave a gain
// of -999.99 dBi (or R below 0). Plots leave a gap there and tables a blank.
struct Sweep_Point {
    double frequency = 0;      // MHz
    double resistance = 0;     // ohms
    double reactance = 0;      // ohms
    double swr = 0;            // against the settings' z0
    double forward_gain = 0;   // dBi toward the beam (forward_phi), 180 as Forward Gain for a reflector
    double reverse_gain = 0;   // dBi the other way
    double front_to_back = 0;  // dB, forward minus reverse

    bool computed() const;  // every figure a number
};

// The points of an engine run's results, forward toward `forward` (phi in
// degrees, 0 or 180); fails when a direction of the main window is missing
// from a point.
std::vector<Sweep_Point> sweep_points(const Results& results, double z0, double forward = 180, double elevation = 0);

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
    double front_to_back_at_start = 0;  // dB; NaN where not computed
    double front_to_back_at_stop = 0;   // dB
    int uncomputed = 0;                 // points with a figure the engine could not compute
};

// The figures of a sweep of at least one point.
Sweep_Figures sweep_figures(const std::vector<Sweep_Point>& points);

struct Sweep {
    Sweep_Settings settings;
    double height = 0;          // m, as swept (the settings' height, else the design's)
    double forward_phi = 180;   // where "forward" points
    // Over ground nothing goes along the ground itself: the gains are taken
    // at the design frequency's take-off angle, this many degrees up.
    double elevation = 0;
    int engine_runs = 1;        // over ground a first one for the take-off angle
    std::vector<Sweep_Point> points;
    Sweep_Figures figures;
};

// One engine run for the whole sweep through the typed link. Fails, with a
// message for the user, on settings or a design that cannot be used (a
// height not above the wire radius over ground among them) and on an
// engine fault; with Stopped on a stop through the context. Progress
// counts its engine runs (over ground a first one for the take-off angle).
Sweep run_sweep(const Design& design, const Sweep_Settings& settings, Run_Context& context = Run_Context::none());

// What the sweep was computed over and toward, in words, for its figures
// line, its exports and the command line: the ground and height, which
// direction is forward, and how many points could not be computed.
std::string sweep_conditions(const Sweep& sweep);
// The same, one part each (the first capitalised), as sweep_conditions
// joins them with "; ": for a face that shows a line a part.
std::vector<std::string> sweep_condition_parts(const Sweep& sweep);

// An SWR as shown in figures and tables: 2 decimals ("1.49"), "> 99" beyond
// 99, the infinity sign where infinite, blank where not computed.
std::string swr_text(double swr, int places = 2);

// The impedances of the points the engine computed, in frequency order: a
// point it could not compute is left out, as a Touchstone file has no blank.
std::vector<Impedance_Point> impedances_of(const std::vector<Sweep_Point>& points);

// The sweep as a table, one row a point: the frequency to 6 decimals, the
// SWR to 3 ("> 99" beyond 99), R, X and the gains with the digits the engine
// gave, as the main window's boxes show them; blank where not computed.
Table sweep_table(const std::vector<Sweep_Point>& points);
// The sweep's table as CSV.
std::string sweep_csv(const std::vector<Sweep_Point>& points);
// The figures as one row, rounded as the sweep window shows them; the 2:1
// band is blank when no point is below 2.
Table figures_table(const Sweep_Figures& figures);

// The figures in words, one line each: the lowest SWR and where, the 2:1
// bandwidth ("none" when no point is below 2), the F/B at the band edges.
std::vector<std::string> figure_lines(const Sweep_Figures& figures);
// Its SWR lines alone, the lowest SWR and the 2:1 bandwidth: the figures a
// match changes, which leaves every gain as it was.
std::vector<std::string> swr_figure_lines(const Sweep_Figures& figures);
