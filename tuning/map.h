#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/link.h"
#include "state/run_context.h"
#include "tuning/document.h"
#include "tuning/table.h"

// The trade-off map of two-element designs across a band: for every height,
// spacing and parasitic length of a grid, the driven element brought to
// resonance at the band centre (or to the lowest worst-in-band SWR), then the
// band's worst-case figures from one engine run. Over a ground every
// frequency's figures are read at the centre's take-off angle.
//
// A design's row depends on the design and the settings alone, never on the
// grid around it, the workers or the part of the grid mapped: its driven
// element's solve starts from designs of a fixed lattice (anchors, see
// anchor_step_wl), each solved from Pre-calc's length, so the same engine
// runs give the same row every time.

enum class Element_Type { reflector, director };
enum class Map_Types { reflector, director, both };
// The driven element's length: resonant at the band centre (X at the
// target), or the one of the lowest worst-in-band SWR on z0.
enum class Map_Feed { resonant, best_swr };

// The words of each choice, in the order of its values, as the command line
// takes them and a map's record writes and reads them.
const std::vector<std::string>& map_types_words();  // reflector, director, both
const std::vector<std::string>& map_feed_words();   // resonant, best-swr
const std::vector<std::string>& map_match_words();  // none, hairpin
// The place of `word` among `words`, none where it is none of them.
std::optional<std::size_t> word_index(const std::vector<std::string>& words, std::string_view word);

inline constexpr double default_cutting_error = 0.001;

// Values from `from` to `to` by `step`, both ends included (in wavelengths).
struct Grid_Range {
    double from = 0;
    double to = 0;
    double step = 0;
};

// The values of a range: from + i * step while not beyond `to` (a step's
// rounding error short of `to` still counts as reaching it), each to 12
// significant digits, so that a value is the same number whatever range
// reaches it (0.04 + 3 * 0.005 and 0.055 alike).
std::vector<double> range_values(const Grid_Range& range);

// The lattice of full parasitic lengths (wavelengths) whose designs start
// the driven element's solve of the designs between them: a design on it is
// solved from Pre-calc's length, one between from the quadratic through the
// three lattice designs nearest it, of its own type, spacing and height.
inline constexpr double anchor_step_wl = 0.01;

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
    // Over a ground, the heights mapped (m), each a map of the whole grid;
    // none: `height` alone.
    std::optional<Grid_Range> heights{};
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
    Map_Feed feed = Map_Feed::resonant;
    // The hairpin's two conductors (m), as the conditions give them: what
    // a hairpin tuned for a design must be buildable as.
    double hairpin_diameter = Conditions{}.hairpin_diameter;
    double hairpin_spacing = Conditions{}.hairpin_spacing;
    // Each design also through a hairpin tuned for it (tune_hairpin): the
    // worst-in-band SWR through it.
    bool hairpin = false;
    // The cutting errors of every design no other beats (see
    // add_knife_edges): its knife_edge, from four band runs each.
    bool knife_edges = false;
    double cutting_error = default_cutting_error;  // a fraction of each element's length
    // This part of the grid alone: the shard-th of `shards` runs of designs
    // in grid order, as even as whole designs make them.
    int shard = 0;
    int shards = 1;
    int workers = 0;  // 0: one a CPU the process may use (default_workers); at most most_workers()
    // Telescoped elements (none: uniform elements of wire_radius). Each
    // design's elements are then run as their substitutes by Leeson's
    // equations alone (leeson_design): a tip that makes the substitute as
    // long as the mapped half length, and the substitute's own radius; a
    // hairpin is tuned through the same. One solve through the engine a
    // design would cost several times the map.
    Tube_Schedule driven_tubes;
    Tube_Schedule parasitic_tubes;
};

// The heights the settings map: the range's, else `height` alone.
std::vector<double> map_heights(const Map_Settings& settings);

// Heights as a user types them, FROM:TO:STEP in metres, a unit after the
// last applying to every one that has none ("10:20:2", "30:60:10 ft", "3 m:
// 20:1"); none for anything else. The ends and step are not checked here
// (check_map_settings does).
std::optional<Grid_Range> read_heights(std::string_view text);

// The world a map's design at `height` was mapped in, as the hairpin tuning
// takes it: the settings' ground, Z0, metal and hairpin conductors, the
// match none. Fails in words on a conductivity that is no material's.
Conditions map_world(const Map_Settings& settings, double height);

// The designs [first, last) of the grid's `total` that shard `shard` of
// `shards` maps.
std::pair<long, long> shard_span(long total, int shard, int shards);

// The map for a design: the amateur band holding its frequency as the band
// sweep chooses it (else 2 % either side), its wire radius and height, the
// grid and figures above.
Map_Settings default_map_settings(const Design& design);
// The same in the design's world: its height, ground, Z0, metal and tubes.
Map_Settings default_map_settings(const Design& design, const Conditions& conditions);
// A map's ground in words, with its height or the range of its heights
// ("average ground, 8 m up to 20 m").
std::string map_ground_words(const Map_Settings& settings);

// Either element of the map is telescoped.
bool telescoped_map(const Map_Settings& settings);

// Fails with a message naming the value when a map cannot be made.
void check_map_settings(const Map_Settings& settings);

double centre_mhz(const Map_Settings& settings);
// The wavelength at the band centre, 300 / f m, as Pre-calc and the height
// of the evaluation take it.
double centre_wavelength(const Map_Settings& settings);

// The beam's forward azimuth: away from a reflector (phi 180), toward a
// director (phi 0).
double forward_phi(Element_Type type);

// The pattern every band run asks for, on the cone `elevation` degrees up
// (0: the plane of the elements, as in free space): from the forward
// direction round by rear_step_deg to 60 degrees past the back, so it holds
// the forward direction, the back and the rear 120 degrees.
Directions map_directions(const Map_Settings& settings, Element_Type type, double elevation = 0);
// The band's frequencies in one FR card, edges included, at `elevation`.
Request band_request(const Map_Settings& settings, Element_Type type, double elevation = 0);
// The band centre alone, with the same directions.
Request centre_request(const Map_Settings& settings, Element_Type type, double elevation = 0);
// A run of the driven element's solve: the band centre alone; in free
// space with the band run's directions, over a ground the elevation cut
// every 0.1 degree (fine_elevation_request), from which the take-off angle
// is read as the band sweep reads it.
Request solve_request(const Map_Settings& settings, Element_Type type, const Design& design);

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

// A gain the engine could not compute (its -999.99 dBi) is NaN, and so is
// what is read from it.
Band_Point band_point(const Point& point, const Map_Settings& settings, Element_Type type, double elevation = 0);

// The worst and the average across the band's points.
struct Band_Figures {
    std::vector<Band_Point> points;
    double worst_gain = 0, worst_front_to_back = 0, worst_front_to_rear = 0, worst_swr = 0;
    double average_gain = 0, average_front_to_back = 0, average_front_to_rear = 0;
};

Band_Figures band_figures(const Results& results, const Map_Settings& settings, Element_Type type,
                          double elevation = 0);

// One engine run of a design over the band's frequencies, at `elevation`.
Band_Figures run_band_at(const Design& design, const Map_Settings& settings, Element_Type type, double elevation,
                         Run_Context& context = Run_Context::none());
// The same at the design's own take-off angle at the band centre: over a
// ground one run more first, for that angle (run_take_off). `runs`, where
// given, counts each engine run started, one that fails included.
Band_Figures run_band(const Design& design, const Map_Settings& settings, Element_Type type,
                      Run_Context& context = Run_Context::none(), long* runs = nullptr);

// The driven element solved at the band centre: its half length, the
// centre's figures from the last run (the one at that length), the engine
// runs made, and dX/dl there (ohms a metre) to start a neighbour from.
struct Driven_Solution {
    double de_half_length = 0;
    // Over a ground at the take-off angle: its gain and F/B (no F/R: the
    // run holds the elevation cut alone).
    Band_Point centre;
    int runs = 0;
    double slope = 0;
    std::optional<double> take_off;  // over a ground, degrees up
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
    double wire_radius_m = 0;
    double height_m = NAN;      // over a ground; NaN in free space
    double take_off_deg = NAN;  // over a ground: where the band's figures are read
    double centre_resistance_ohm = 0;
    double centre_reactance_ohm = 0;
    double centre_gain_dbi = 0;
    double centre_front_to_back_db = 0;
    double worst_gain_dbi = 0;
    double worst_front_to_back_db = 0;
    double worst_front_to_rear_db = 0;
    double worst_swr = 0;
    double worst_matched_swr = NAN;  // through the design's hairpin; NaN without one
    double knife_edge = NAN;         // 1 or 0 where computed (add_knife_edges), else NaN
    bool pareto = false;
};

// The table's column names, in the order of Map_Row's fields.
inline constexpr std::array<std::string_view, 19> map_columns{
    "type",
    "spacing_wl",
    "spacing_m",
    "de_half_length_m",
    "parasitic_half_length_m",
    "wire_radius_m",
    "height_m",
    "take_off_deg",
    "centre_resistance_ohm",
    "centre_reactance_ohm",
    "centre_gain_dbi",
    "centre_front_to_back_db",
    "worst_gain_dbi",
    "worst_front_to_back_db",
    "worst_front_to_rear_db",
    "worst_swr",
    "worst_matched_swr",
    "knife_edge",
    "pareto",
};

// The rows as the shared table, the 19 columns of map_columns in order:
// the type by its name, knife_edge and pareto 1 or 0, the figures to the
// decimals the windows show them, blank where a row has none.
Table map_table(const std::vector<Map_Row>& rows);
// The rows of such a table again (as map_table wrote them, to its digits);
// fails naming the column a table lacks.
std::vector<Map_Row> rows_of_table(const Table& table);

// "reflector" or "director".
std::string_view type_name(Element_Type type);

// The design of a row: the band centre, the settings' wire radius, the
// row's height (the settings' in free space). With tubes the engine is
// given its leeson_design, so a row's half lengths are those of its
// elements' substitutes.
Design design_of_row(const Map_Settings& settings, const Map_Row& row);

struct Map_Figures {
    long designs = 0;        // rows in the table
    long front_designs = 0;  // rows on the front
    long engine_runs = 0;    // made by this map (none for a row from the cache)
    double seconds = 0;
    long from_cache = 0;     // rows the cache gave
    long failed = 0;         // designs that could not be mapped, left out
    std::string first_failure;  // what made the first of them fail, as it was told
    bool stopped = false;       // a stop ended the map before its last design
    long grid_designs = 0;      // in the part of the grid mapped (the whole grid unless sharded), mapped or not
};

// "3 of the 18 designs failed; the first: <its message>", as every face
// tells a map with failed designs; empty when none failed.
std::string failure_words(const Map_Figures& figures);

// The spread of a design's worst-in-band gain and F/B under cutting errors:
// each element in turn cut `error` (a fraction) longer and shorter, the
// other as designed, one band run each; the design itself included.
struct Robustness {
    double gain_low = 0, gain_high = 0;  // dBi, worst-in-band gain
    double front_to_back_low = 0, front_to_back_high = 0;  // dB, worst-in-band F/B
    double largest_front_to_back_change = 0;  // dB, from the design's own
    bool knife_edge = false;  // the F/B moves more than 3 dB
};

inline constexpr double knife_edge_db = 3;

struct Map_Table {
    std::vector<Map_Row> rows;  // in grid order: type, spacing, parasitic length
    Map_Figures figures;
    // With knife_edges: the cutting errors of each row whose knife_edge was
    // computed, by index into rows.
    std::map<std::size_t, Robustness> cuts;
};

// Designs already mapped, keyed on the exact numbers that make them: type,
// spacing, parasitic length, wire radius, height, band, frequencies, ground,
// Z0, target reactance and tolerance, azimuth step, material, feed,
// hairpin and its conductors, and tubes. Safe from any thread.
class Map_Cache {
public:
    using Key = std::tuple<int, double, double, double, double, double, double, int, int, double, double, double,
                           double, double, int, bool, double, double, std::vector<double>>;
    static Key key(const Map_Settings& settings, const Map_Row& design);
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

// The designs of the whole grid, in grid order (height, type, spacing,
// parasitic length), the driven length not yet solved.
std::vector<Map_Row> map_grid(const Map_Settings& settings);

// Maps the settings' part of the grid on settings.workers threads: first
// the anchor designs its designs start from, then the designs. Progress
// goes to the context (anchors, then designs done of designs in all),
// reported from the worker threads one at a time. A stop ends every
// worker's engine within a few milliseconds; the map then returns the rows
// done so far, marked, with figures.stopped set. A design the engine cannot
// compute (or whose run fails, or that no worker could make its private folder
// for) is left out and counted, with the message of the first. With a cache, a design in it is not run
// again and each new row goes into it. With knife_edges, add_knife_edges
// follows, its spreads in the table's cuts.
Map_Table run_map(const Map_Settings& settings, Run_Context& context = Run_Context::none(),
                  const Map_Hooks& hooks = {}, Map_Cache* cache = nullptr);

// The front of worst gain against worst F/B (both the higher the better),
// of each height apart, on the figures as the table prints them (to 0.01
// dB), so that a table read back marks the same front:
// - a row with a figure that is not a number is never on it;
// - a row is dominated when another is at least as good on both figures
//   and better on one;
// - of the rows no other dominates, taken from the highest gain down (at
//   one gain the higher F/B first, then in the rows' order), a row within
//   0.01 dB on both figures of the last one marked is no separate point of
//   the front and is not marked.
// Marks the front's rows and returns their count.
long mark_pareto(std::vector<Map_Row>& rows);

// The rows no other row of their height dominates (the front before the
// 0.01 dB rule thins it): every row of the front among them, whatever part
// of a grid the rows are.
std::vector<bool> undominated(const std::vector<Map_Row>& rows);

// The cutting errors of every undominated row (robustness_of at the
// settings' cutting error, four band runs each): knife_edge 1 or 0 there,
// NaN in every other row, and with `cuts` each such row's spread by index
// (a row the engine could not cut has none). On settings.workers threads;
// progress counts the rows; fails with Stopped on a stop. Returns the
// engine runs made.
long add_knife_edges(const Map_Settings& settings, std::vector<Map_Row>& rows,
                     Run_Context& context = Run_Context::none(), const Map_Hooks& hooks = {},
                     std::map<std::size_t, Robustness>* cuts = nullptr);

// The cutting errors of one row at `error`; over a ground every band run is
// read at the row's take-off angle.
Robustness robustness_of(const Map_Settings& settings, const Map_Row& row, double error = default_cutting_error,
                         Run_Context& context = Run_Context::none());

