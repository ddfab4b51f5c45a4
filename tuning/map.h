#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/link.h"
#include "state/run_context.h"
#include "tuning/document.h"
#include "tuning/table.h"

// The trade-off map of two-element designs across a band: for every spacing
// and parasitic length of a grid, the driven element brought to resonance at
// the band centre, then the band's worst-case figures from one engine run.

enum class Element_Type { reflector, director };
enum class Map_Types { reflector, director, both };

// Values from `from` to `to` by `step`, both ends included (in wavelengths).
struct Grid_Range {
    double from = 0;
    double to = 0;
    double step = 0;
};

// The values of a range: from + i * step while not beyond `to` (a step's
// rounding error short of `to` still counts as reaching it).
std::vector<double> range_values(const Grid_Range& range);

struct Map_Settings {
    double low_mhz = 0;   // band edges, both among the frequencies
    double high_mhz = 0;
    int frequencies = 5;  // evenly spaced across the band
    Map_Types types = Map_Types::both;
    Grid_Range spacing_wl{0.04, 0.30, 0.005};
    Grid_Range reflector_wl{0.47, 0.55, 0.001};  // full parasitic length
    Grid_Range director_wl{0.40, 0.50, 0.001};
    double wire_radius = 0;  // m
    double height = 0;       // m, z of both wires (no matter in free space)
    double z0 = 50;          // ohms, the SWR's reference
    Ground ground = Ground::free_space;
    double conductivity = 0;  // S/m of every wire (a material); 0 for a perfect conductor
    // The driven element's reactance sought at the band centre, within the
    // tolerance: 0 for a direct feed; a match's target once there is one.
    double target_reactance = 0;
    double reactance_tolerance = 0.5;
    // The azimuth step (degrees) of the pattern; it must divide 60, so that
    // the back and both ends of the rear 120 degrees are among the directions.
    double rear_step_deg = 5;
    int workers = 0;  // 0: one a core
    // Telescoped elements (none: uniform elements of wire_radius). Each
    // design's elements are then run as their substitutes by Leeson's
    // equations alone (leeson_design): a tip that makes the substitute as
    // long as the mapped half length, and the substitute's own radius. One
    // solve through the engine a design would cost several times the map.
    Tube_Schedule driven_tubes;
    Tube_Schedule parasitic_tubes;
};

// The map for a design: the amateur band holding its frequency as the band
// sweep chooses it (else 2 % either side), its wire radius and height, the
// grid and figures above.
Map_Settings default_map_settings(const Design& design);
// The same in the design's world: its height, ground, Z0, metal and tubes.
Map_Settings default_map_settings(const Design& design, const Conditions& conditions);

// Fails with a message naming the value when a map cannot be made.
void check_map_settings(const Map_Settings& settings);

double centre_mhz(const Map_Settings& settings);
// The wavelength at the band centre, 300 / f m, as Pre-calc and the height
// of the evaluation take it.
double centre_wavelength(const Map_Settings& settings);

// The beam's forward azimuth: away from a reflector (phi 180), toward a
// director (phi 0).
double forward_phi(Element_Type type);

// The pattern every map run asks for, in the azimuth plane (theta 90): from
// the forward direction round by rear_step_deg to 60 degrees past the back,
// so it holds the forward direction, the back and the rear 120 degrees.
Directions map_directions(const Map_Settings& settings, Element_Type type);
// The band's frequencies in one FR card, edges included.
Request band_request(const Map_Settings& settings, Element_Type type);
// The band centre alone, with the same directions.
Request centre_request(const Map_Settings& settings, Element_Type type);

// One frequency's figures from a point of a map run.
struct Band_Point {
    double frequency = 0;      // MHz
    double resistance = 0;     // ohms
    double reactance = 0;      // ohms
    double gain = 0;           // dBi, forward
    double front_to_back = 0;  // dB, forward minus back
    double front_to_rear = 0;  // dB, forward minus the strongest of the rear 120 degrees
    double swr = 0;            // against z0
};

Band_Point band_point(const Point& point, const Map_Settings& settings, Element_Type type);

// The worst and the average across the band's points.
struct Band_Figures {
    std::vector<Band_Point> points;
    double worst_gain = 0, worst_front_to_back = 0, worst_front_to_rear = 0, worst_swr = 0;
    double average_gain = 0, average_front_to_back = 0, average_front_to_rear = 0;
};

Band_Figures band_figures(const Results& results, const Map_Settings& settings, Element_Type type);

// One engine run of a design over the band's frequencies.
Band_Figures run_band(const Design& design, const Map_Settings& settings, Element_Type type,
                      Run_Context& context = Run_Context::none());

// The driven element solved at the band centre: its half length, the
// centre's figures from the last run (the one at that length), the engine
// runs made, and dX/dl there (ohms a metre) to start a neighbour from.
struct Driven_Solution {
    double de_half_length = 0;
    Band_Point centre;
    int runs = 0;
    double slope = 0;
};

// Brings the driven element's reactance at the band centre to within the
// tolerance of the target, starting from `design`'s de_half_length and, if
// above 0, the given slope (ohms a metre); a regula falsi (Illinois) once the
// target is bracketed, secant steps of at most 10 % until then. Fails, with
// a message for the user, when 30 runs do not reach it.
Driven_Solution solve_driven(Design design, const Map_Settings& settings, Element_Type type, double slope,
                             Run_Context& context = Run_Context::none());

// A row of the map's table. The centre's figures come from the driven
// element's last solve run, the band centre alone (so they hold for any
// count of frequencies); the worst-in-band ones from the one band run, over
// its frequencies only (the centre among them when the count is odd).
struct Map_Row {
    Element_Type type = Element_Type::reflector;
    double spacing_wl = 0;
    double spacing_m = 0;
    double de_half_length_m = 0;
    double parasitic_half_length_m = 0;
    double centre_resistance_ohm = 0;
    double centre_reactance_ohm = 0;
    double centre_gain_dbi = 0;
    double centre_front_to_back_db = 0;
    double worst_gain_dbi = 0;
    double worst_front_to_back_db = 0;
    double worst_front_to_rear_db = 0;
    double worst_swr = 0;
    bool pareto = false;
};

// The table's column names, in the order of Map_Row's fields.
inline constexpr std::array<std::string_view, 14> map_columns{
    "type",
    "spacing_wl",
    "spacing_m",
    "de_half_length_m",
    "parasitic_half_length_m",
    "centre_resistance_ohm",
    "centre_reactance_ohm",
    "centre_gain_dbi",
    "centre_front_to_back_db",
    "worst_gain_dbi",
    "worst_front_to_back_db",
    "worst_front_to_rear_db",
    "worst_swr",
    "pareto",
};

// The rows as the shared table, the 14 columns of map_columns in order:
// the type by its name, pareto 1 or 0, the figures to the decimals the
// windows show them.
Table map_table(const std::vector<Map_Row>& rows);

// "reflector" or "director".
std::string_view type_name(Element_Type type);

// The design of a row: the band centre, the settings' wire radius and
// height. With tubes the engine is given its leeson_design, so a row's
// half lengths are those of its elements' substitutes.
Design design_of_row(const Map_Settings& settings, const Map_Row& row);

struct Map_Figures {
    long designs = 0;        // rows in the table
    long front_designs = 0;  // rows on the front
    long engine_runs = 0;    // made by this map (none for a row from the cache)
    double seconds = 0;
    long from_cache = 0;     // rows the cache gave
    long failed = 0;         // designs the engine could not compute, left out
    std::string first_failure;  // the message of the first of them
    bool stopped = false;       // a stop ended the map before its last design
};

struct Map_Table {
    std::vector<Map_Row> rows;  // in grid order: type, spacing, parasitic length
    Map_Figures figures;
};

// Designs already mapped, keyed on the exact numbers that make them: type,
// spacing, parasitic length, wire radius, height, band, frequencies, ground,
// Z0, target reactance and tolerance, azimuth step, conductivity and tubes.
// Safe from any thread.
class Map_Cache {
public:
    using Key = std::tuple<int, double, double, double, double, double, double, int, int, double, double, double,
                           double, double, std::vector<double>>;
    static Key key(const Map_Settings& settings, Element_Type type, double spacing_m, double parasitic_half_m);
    bool find(const Key& key, Map_Row& row) const;
    void add(const Key& key, const Map_Row& row);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<Key, Map_Row> rows_;
};

// What a map tells as it goes. Both are called on the worker threads (the
// calling thread is one of them), one call at a time (the map holds a lock
// around them and around its progress reports), so they must be quick and
// must not call back into the map; stopping the context is allowed.
struct Map_Hooks {
    // Each row as soon as it is known, before the front is marked.
    std::function<void(const Map_Row&)> on_row;
    // Each engine run just before it starts (for measuring against the
    // engine alone).
    std::function<void(const Design&, const Request&)> on_run;
};

// The designs of the grid, in grid order, the driven length not yet solved.
std::vector<Map_Row> map_grid(const Map_Settings& settings);

// Maps the grid on settings.workers threads. Progress goes to the context
// (designs done of designs in all), reported from the worker threads one at
// a time. A stop ends every worker's engine within a few milliseconds; the
// map then returns the rows done so far, marked, with figures.stopped set.
// A design the engine cannot compute is left out and counted. With a cache,
// a design in it is not run again and each new row goes into it.
Map_Table run_map(const Map_Settings& settings, Run_Context& context = Run_Context::none(),
                  const Map_Hooks& hooks = {}, Map_Cache* cache = nullptr);

// Marks the non-dominated rows of worst gain against worst F/B, both the
// higher the better: a row is dominated only when another is at least as
// good in both and better in one. A row with a figure that is not a number
// is never on the front. Returns the count marked.
long mark_pareto(std::vector<Map_Row>& rows);

// The spread of a design's worst-in-band gain and F/B under cutting errors:
// each element in turn cut `error` (a fraction) longer and shorter, the
// other as designed, one band run each; the design itself included.
struct Robustness {
    double gain_low = 0, gain_high = 0;  // dBi, worst-in-band gain
    double front_to_back_low = 0, front_to_back_high = 0;  // dB, worst-in-band F/B
    double largest_front_to_back_change = 0;  // dB, from the design's own
    bool knife_edge = false;  // the F/B moves more than 3 dB
};

inline constexpr double default_cutting_error = 0.001;
inline constexpr double knife_edge_db = 3;

Robustness robustness_of(const Map_Settings& settings, const Map_Row& row, double error = default_cutting_error,
                         Run_Context& context = Run_Context::none());

// The robustness of every front row of a table (by index into its rows), on
// settings.workers threads; fails with Stopped on a stop.
std::vector<std::pair<std::size_t, Robustness>> front_robustness(const Map_Settings& settings,
                                                                 const Map_Table& table,
                                                                 double error = default_cutting_error,
                                                                 Run_Context& context = Run_Context::none());
