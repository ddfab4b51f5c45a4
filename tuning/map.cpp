#include "tuning/map.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "tuning/sweep.h"
#include "tuning/workers.h"

namespace {

using Run_Fn = std::function<Results(const Design&, const Request&)>;

constexpr int most_solve_runs = 30;
constexpr long most_values = 100000;
constexpr long most_designs = 1000000;

// Pre-calc's rule for the driven element's half length, a start for the
// first design of a line.
double pre_calc_half_length(double mhz) { return 71.424 / mhz; }

long range_count(const Grid_Range& r)
{
    // A step's rounding error short of `to` still reaches it; a count far
    // beyond any map's is only told as too many, never converted.
    const double steps = std::floor((r.to - r.from) / r.step + 1e-9);
    if (!(steps < static_cast<double>(most_values)))
        return most_values + 1;
    return static_cast<long>(steps) + 1;
}

void check_range(const Grid_Range& r, const char* what)
{
    const bool usable = std::isfinite(r.from) && std::isfinite(r.to) && std::isfinite(r.step) && r.from > 0 &&
                        r.step > 0 && r.to >= r.from;
    if (!usable)
        throw Failure(std::string("The map's ") + what + " runs from " + show_number(r.from) + " to " +
                      show_number(r.to) + " wavelengths in steps of " + show_number(r.step) +
                      "; each must be above 0 and the end not below the start. Correct it and try again.");
    if (range_count(r) > most_values)
        throw Failure(std::string("The map's ") + what + " has more than " + std::to_string(most_values) +
                      " values; a map takes at most " + std::to_string(most_values) +
                      ". Take a larger step and try again.");
}

bool usable(double x) { return std::isfinite(x) && x > 0; }

std::vector<Element_Type> types_of(Map_Types types)
{
    switch (types) {
    case Map_Types::reflector:
        return {Element_Type::reflector};
    case Map_Types::director:
        return {Element_Type::director};
    case Map_Types::both:
        break;
    }
    return {Element_Type::reflector, Element_Type::director};
}

const Grid_Range& parasitic_range(const Map_Settings& s, Element_Type type)
{
    return type == Element_Type::reflector ? s.reflector_wl : s.director_wl;
}

// The design as the engine runs it: with tubes, its elements' substitutes.
Design engine_design_of(const Design& design, const Map_Settings& s)
{
    return leeson_design(design, s.driven_tubes, s.parasitic_tubes);
}

Band_Figures band_figures_run(const Design& design, const Map_Settings& s, Element_Type type, const Run_Fn& run)
{
    return band_figures(run(engine_design_of(design, s), band_request(s, type)), s, type);
}

Driven_Solution solve(Design design, const Map_Settings& s, Element_Type type, double slope, const Run_Fn& run)
{
    const Request request = centre_request(s, type);
    const double target = s.target_reactance;
    const double tolerance = s.reactance_tolerance;
    Driven_Solution out;
    // The last two lengths run, for the slope handed on.
    double last_l = 0, last_x = 0, before_l = 0, before_x = 0;
    const auto miss = [&](double l) {
        design.de_half_length = l;
        const Results results = run(engine_design_of(design, s), request);
        ++out.runs;
        out.de_half_length = l;
        out.centre = band_point(results.points.at(0), s, type);
        before_l = last_l;
        before_x = last_x;
        last_l = l;
        last_x = out.centre.reactance;
        return out.centre.reactance - target;
    };
    const auto finish = [&] {
        const double d = (last_x - before_x) / (last_l - before_l);
        out.slope = out.runs >= 2 && std::isfinite(d) && d > 0 ? d : slope;
        return out;
    };
    const auto within = [](double l, double from) { return std::clamp(l, from * 0.9, from * 1.1); };

    double a = design.de_half_length;
    double fa = miss(a);
    if (std::fabs(fa) <= tolerance)
        return finish();
    // The reactance rises with the length near resonance.
    double b = within(slope > 0 ? a - fa / slope : a * (fa > 0 ? 0.99 : 1.01), a);
    double fb = miss(b);
    // Secant steps until the target lies between two lengths.
    while (std::fabs(fb) > tolerance && fa * fb > 0) {
        if (out.runs >= most_solve_runs)
            break;
        const double d = (fb - fa) / (b - a);
        const double next = within(std::isfinite(d) && d > 0 ? b - fb / d : b * (fb > 0 ? 0.98 : 1.02), b);
        a = b;
        fa = fb;
        b = next;
        fb = miss(b);
    }
    // Regula falsi, Illinois: the end kept twice has its value halved, so
    // that both ends move.
    int side = 0;
    while (std::fabs(fb) > tolerance && out.runs < most_solve_runs) {
        const double c = (a * fb - b * fa) / (fb - fa);
        const double fc = miss(c);
        if (std::fabs(fc) <= tolerance)
            return finish();
        if (fc * fb > 0) {
            b = c;
            fb = fc;
            if (side == -1)
                fa /= 2;
            side = -1;
        } else {
            a = c;
            fa = fc;
            if (side == 1)
                fb /= 2;
            side = 1;
        }
    }
    if (std::fabs(last_x - target) <= tolerance)
        return finish();
    throw Failure("The driven element could not be brought to a reactance of " + show_number(target) +
                  " ohms at " + show_number(centre_mhz(s)) + " MHz in " + std::to_string(most_solve_runs) +
                  " engine runs (spacing " + show_number(design.spacing) + " m, parasitic half length " +
                  show_number(design.parasitic_half_length) +
                  " m); the design is left out of the map. A wider tolerance may reach it.");
}

Map_Row mapped_row(Map_Row row, const Driven_Solution& solution, const Band_Figures& band)
{
    row.de_half_length_m = solution.de_half_length;
    row.centre_resistance_ohm = solution.centre.resistance;
    row.centre_reactance_ohm = solution.centre.reactance;
    row.centre_gain_dbi = solution.centre.gain;
    row.centre_front_to_back_db = solution.centre.front_to_back;
    row.worst_gain_dbi = band.worst_gain;
    row.worst_front_to_back_db = band.worst_front_to_back;
    row.worst_front_to_rear_db = band.worst_front_to_rear;
    row.worst_swr = band.worst_swr;
    row.pareto = false;
    return row;
}

} // namespace

std::vector<double> range_values(const Grid_Range& range)
{
    std::vector<double> values;
    const long n = range_count(range);
    if (!(range.step > 0) || n <= 0 || n > most_values)
        return values;
    values.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        values.push_back(range.from + static_cast<double>(i) * range.step);
    return values;
}

Map_Settings default_map_settings(const Design& design)
{
    Map_Settings s;
    const Sweep_Settings band = default_settings(design.frequency);
    s.low_mhz = band.start_mhz;
    s.high_mhz = band.stop_mhz;
    s.wire_radius = design.wire_radius;
    s.height = design.height;
    s.z0 = default_z0;
    return s;
}

Map_Settings default_map_settings(const Design& design, const Conditions& conditions)
{
    check_conditions(conditions);
    Map_Settings s = default_map_settings(placed(design, conditions));
    s.ground = conditions.ground;
    s.z0 = conditions.z0;
    s.conductivity = material_of(conditions).conductivity;
    s.driven_tubes = conditions.driven_tubes;
    s.parasitic_tubes = conditions.parasitic_tubes;
    return s;
}

void check_map_settings(const Map_Settings& s)
{
    if (!usable(s.low_mhz) || !usable(s.high_mhz) || !(s.high_mhz > s.low_mhz))
        throw Failure("The map's band runs from " + show_number(s.low_mhz) + " to " + show_number(s.high_mhz) +
                      " MHz; both must be above 0 and the top above the bottom. Correct it and try again.");
    if (s.frequencies < 2 || s.frequencies > max_points)
        throw Failure("The map asks for " + std::to_string(s.frequencies) +
                      " frequencies across the band; it takes from 2 (the edges) to " + std::to_string(max_points) +
                      ". Correct it and try again.");
    check_range(s.spacing_wl, "spacing");
    if (s.types != Map_Types::director)
        check_range(s.reflector_wl, "reflector length");
    if (s.types != Map_Types::reflector)
        check_range(s.director_wl, "director length");
    long designs = 0;
    for (Element_Type t : types_of(s.types))
        designs += range_count(s.spacing_wl) * range_count(parasitic_range(s, t));
    if (designs > most_designs)
        throw Failure("The map has " + std::to_string(designs) + " designs; it takes at most " +
                      std::to_string(most_designs) + ". Take larger steps and try again.");
    if (!usable(s.wire_radius))
        throw Failure("The wire radius (Wire Radius m) is " + show_number(s.wire_radius) +
                      " m; it must be above 0. Correct it and try again.");
    if (!usable(s.height))
        throw Failure("The height of the elements is " + show_number(s.height) +
                      " m; it must be above 0. Correct the frequency and try again.");
    if (!usable(s.z0))
        throw Failure("The map's reference impedance is " + show_number(s.z0) +
                      " ohms; it must be above 0. Correct it and try again.");
    if (!std::isfinite(s.target_reactance) || !usable(s.reactance_tolerance))
        throw Failure("The map's reactance target is " + show_number(s.target_reactance) + " ohms within " +
                      show_number(s.reactance_tolerance) +
                      " ohms; the target must be a number and the tolerance above 0. Correct it and try again.");
    const double per_sixty = 60 / s.rear_step_deg;
    if (!usable(s.rear_step_deg) || s.rear_step_deg > 60 || std::fabs(per_sixty - std::round(per_sixty)) > 1e-9)
        throw Failure("The map's azimuth step is " + show_number(s.rear_step_deg) +
                      " degrees; it must divide 60 degrees. Correct it and try again.");
    const long rows = static_cast<long>(std::lround(240 / s.rear_step_deg) + 1) * s.frequencies;
    if (rows > 200000)
        throw Failure("The map's azimuth step of " + show_number(s.rear_step_deg) + " degrees at " +
                      std::to_string(s.frequencies) + " frequencies asks the engine for " + std::to_string(rows) +
                      " pattern rows a run; it gives at most 200000. Take a larger step or fewer frequencies.");
    if (s.workers < 0)
        throw Failure("The map asks for " + std::to_string(s.workers) +
                      " workers; give 0 for one a core, or a number above 0.");
    for (const auto& [tubes, kind] : {std::pair{&s.driven_tubes, Element_Kind::driven},
                                      std::pair{&s.parasitic_tubes, Element_Kind::parasitic}})
        if (!tubes->sections.empty())
            check_tubes(*tubes, kind);
}

double centre_mhz(const Map_Settings& s) { return (s.low_mhz + s.high_mhz) / 2; }

double centre_wavelength(const Map_Settings& s) { return 300 / centre_mhz(s); }

double forward_phi(Element_Type type) { return type == Element_Type::reflector ? 180 : 0; }

Directions map_directions(const Map_Settings& s, Element_Type type)
{
    Directions d;
    d.theta_start = 90;
    d.theta_step = 0;
    d.theta_count = 1;
    d.phi_start = forward_phi(type);
    d.phi_step = s.rear_step_deg;
    d.phi_count = static_cast<int>(std::lround(240 / s.rear_step_deg)) + 1;
    return d;
}

Request band_request(const Map_Settings& s, Element_Type type)
{
    Request r;
    r.start_mhz = s.low_mhz;
    r.count = s.frequencies;
    r.step_mhz = (s.high_mhz - s.low_mhz) / (s.frequencies - 1);
    r.directions = map_directions(s, type);
    r.ground = s.ground;
    r.conductivity = s.conductivity;
    return r;
}

Request centre_request(const Map_Settings& s, Element_Type type)
{
    Request r = single_request(centre_mhz(s));
    r.directions = map_directions(s, type);
    r.ground = s.ground;
    r.conductivity = s.conductivity;
    return r;
}

Band_Point band_point(const Point& point, const Map_Settings& s, Element_Type type)
{
    const Directions d = map_directions(s, type);
    if (point.gains.size() != static_cast<std::size_t>(d.phi_count))
        throw Failure("The engine's report at " + show_number(point.frequency) + " MHz holds " +
                      std::to_string(point.gains.size()) + " directions where " + std::to_string(d.phi_count) +
                      " were asked for. Run the map again.");
    const auto at = [&](double degrees_past_forward) {
        return point.gains[static_cast<std::size_t>(std::lround(degrees_past_forward / d.phi_step))].total_db;
    };
    Band_Point p;
    p.frequency = point.frequency;
    p.resistance = point.resistance;
    p.reactance = point.reactance;
    p.gain = at(0);
    p.front_to_back = p.gain - at(180);
    double rear = -std::numeric_limits<double>::infinity();
    for (double deg = 120; deg <= 240 + 1e-9; deg += d.phi_step)
        rear = std::max(rear, at(deg));
    p.front_to_rear = p.gain - rear;
    p.swr = swr(p.resistance, p.reactance, s.z0);
    return p;
}

Band_Figures band_figures(const Results& results, const Map_Settings& s, Element_Type type)
{
    Band_Figures f;
    for (const Point& point : results.points)
        f.points.push_back(band_point(point, s, type));
    if (f.points.empty())
        throw Failure("The engine's report holds no frequency. Run the map again.");
    const auto worst = [&](double Band_Point::*field) {
        double w = std::numeric_limits<double>::infinity();
        for (const Band_Point& p : f.points)
            w = std::min(w, p.*field);
        return w;
    };
    const auto average = [&](double Band_Point::*field) {
        double sum = 0;
        for (const Band_Point& p : f.points)
            sum += p.*field;
        return sum / static_cast<double>(f.points.size());
    };
    f.worst_gain = worst(&Band_Point::gain);
    f.worst_front_to_back = worst(&Band_Point::front_to_back);
    f.worst_front_to_rear = worst(&Band_Point::front_to_rear);
    f.worst_swr = 0;
    for (const Band_Point& p : f.points)
        f.worst_swr = std::max(f.worst_swr, p.swr);
    f.average_gain = average(&Band_Point::gain);
    f.average_front_to_back = average(&Band_Point::front_to_back);
    f.average_front_to_rear = average(&Band_Point::front_to_rear);
    return f;
}

Band_Figures run_band(const Design& design, const Map_Settings& s, Element_Type type, Run_Context& context)
{
    return band_figures_run(design, s, type,
                            [&](const Design& d, const Request& r) { return run_request(d, r, context); });
}

Driven_Solution solve_driven(Design design, const Map_Settings& s, Element_Type type, double slope,
                             Run_Context& context)
{
    return solve(design, s, type, slope,
                 [&](const Design& d, const Request& r) { return run_request(d, r, context); });
}

Table map_table(const std::vector<Map_Row>& rows)
{
    using D = Column::Decimals;
    // The names as map_columns spells them, units split off for heading().
    Table table;
    table.columns = {{"type", "", D::fixed, 0, 0, {"reflector", "director"}},
                     {"spacing", "wl", D::at_most, 6},
                     {"spacing", "m", D::at_most, 6},
                     {"de_half_length", "m", D::at_most, 6},
                     {"parasitic_half_length", "m", D::at_most, 6},
                     {"centre_resistance", "ohm", D::fixed, 2},
                     {"centre_reactance", "ohm", D::fixed, 2},
                     {"centre_gain", "dbi", D::fixed, 2},
                     {"centre_front_to_back", "db", D::fixed, 2},
                     {"worst_gain", "dbi", D::fixed, 2},
                     {"worst_front_to_back", "db", D::fixed, 2},
                     {"worst_front_to_rear", "db", D::fixed, 2},
                     {"worst_swr", "", D::fixed, 3, 99},
                     {"pareto", "", D::fixed, 0}};
    for (const Map_Row& r : rows)
        table.rows.push_back({r.type == Element_Type::reflector ? 0.0 : 1.0, r.spacing_wl, r.spacing_m,
                              r.de_half_length_m, r.parasitic_half_length_m, r.centre_resistance_ohm,
                              r.centre_reactance_ohm, r.centre_gain_dbi, r.centre_front_to_back_db, r.worst_gain_dbi,
                              r.worst_front_to_back_db, r.worst_front_to_rear_db, r.worst_swr, r.pareto ? 1.0 : 0.0});
    return table;
}

std::string_view type_name(Element_Type type) { return type == Element_Type::reflector ? "reflector" : "director"; }

Design design_of_row(const Map_Settings& s, const Map_Row& row)
{
    Design d;
    d.frequency = centre_mhz(s);
    d.de_half_length = row.de_half_length_m;
    d.parasitic_half_length = row.parasitic_half_length_m;
    d.spacing = row.spacing_m;
    d.wire_radius = s.wire_radius;
    d.height = s.height;
    return d;
}

Map_Cache::Key Map_Cache::key(const Map_Settings& s, Element_Type type, double spacing_m, double parasitic_half_m)
{
    std::vector<double> tubes;
    for (const Tube_Schedule* schedule : {&s.driven_tubes, &s.parasitic_tubes}) {
        tubes.push_back(static_cast<double>(schedule->sections.size()));
        for (const Tube_Section& t : schedule->sections)
            tubes.insert(tubes.end(), {t.outside_diameter, t.wall, t.exposed_length, t.overlap});
    }
    return {static_cast<int>(type), spacing_m, parasitic_half_m, s.wire_radius, s.height, s.low_mhz, s.high_mhz,
            s.frequencies, static_cast<int>(s.ground), s.z0, s.target_reactance, s.reactance_tolerance,
            s.rear_step_deg, s.conductivity, std::move(tubes)};
}

bool Map_Cache::find(const Key& key, Map_Row& row) const
{
    std::lock_guard lock(mutex_);
    const auto it = rows_.find(key);
    if (it == rows_.end())
        return false;
    row = it->second;
    return true;
}

void Map_Cache::add(const Key& key, const Map_Row& row)
{
    std::lock_guard lock(mutex_);
    rows_.insert_or_assign(key, row);
}

std::size_t Map_Cache::size() const
{
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::vector<Map_Row> map_grid(const Map_Settings& s)
{
    const double lambda = centre_wavelength(s);
    std::vector<Map_Row> rows;
    for (Element_Type type : types_of(s.types))
        for (double spacing : range_values(s.spacing_wl))
            for (double full : range_values(parasitic_range(s, type))) {
                Map_Row row;
                row.type = type;
                row.spacing_wl = spacing;
                row.spacing_m = spacing * lambda;
                row.parasitic_half_length_m = full * lambda / 2;
                rows.push_back(row);
            }
    return rows;
}

Map_Table run_map(const Map_Settings& s, Run_Context& context, const Map_Hooks& hooks, Map_Cache* cache)
{
    const auto started = std::chrono::steady_clock::now();
    check_map_settings(s);
    context.check();
    std::vector<Map_Row> rows = map_grid(s);
    const long total = static_cast<long>(rows.size());
    std::vector<char> done(rows.size(), 0);
    const int workers = s.workers > 0 ? s.workers : default_workers();

    // Lines of the grid: one type and spacing, the parasitic lengths in turn.
    std::vector<std::size_t> line_start(rows.size()), line_end(rows.size());
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i + 1;
        while (j < rows.size() && rows[j].type == rows[i].type && rows[j].spacing_wl == rows[i].spacing_wl)
            ++j;
        for (std::size_t k = i; k < j; ++k) {
            line_start[k] = i;
            line_end[k] = j;
        }
        i = j;
    }
    // Each design's solved driven length and slope, for a neighbour to start
    // from (0 until solved).
    std::vector<std::atomic<double>> solved_length(rows.size());
    std::vector<std::atomic<double>> solved_slope(rows.size());

    // Work is taken in runs of neighbours along a line, so that each design
    // starts its driven element from the one before; each run a share of
    // what is left (guided scheduling), so that the last ones are short and
    // no worker is left with a long tail.
    std::mutex cursor_mutex;
    std::size_t cursor = 0;
    struct Chunk {
        std::size_t begin = 0, end = 0;
    };
    const auto take = [&]() -> Chunk {
        std::lock_guard lock(cursor_mutex);
        if (cursor >= rows.size())
            return {};
        const std::size_t share = std::max<std::size_t>(1, (rows.size() - cursor) / (2 * workers));
        const Chunk chunk{cursor, std::min(cursor + share, line_end[cursor])};
        cursor = chunk.end;
        return chunk;
    };
    // The nearest neighbour solved: the design before in the line, else the
    // same length at the spacing before.
    const auto neighbour = [&](std::size_t i) -> std::ptrdiff_t {
        if (i > line_start[i] && solved_length[i - 1].load() > 0)
            return static_cast<std::ptrdiff_t>(i - 1);
        const std::size_t line = line_end[i] - line_start[i];
        if (i >= line && rows[i - line].type == rows[i].type && solved_length[i - line].load() > 0)
            return static_cast<std::ptrdiff_t>(i - line);
        return -1;
    };

    std::mutex hook_mutex;  // the hooks, the progress and the failures
    std::atomic<long> runs{0};
    long finished = 0;
    Map_Figures figures;
    // Each worker's runs in one private folder of its own, reused.
    const auto worker_run = [&](const std::string& folder) -> Run_Fn {
        return [&, folder](const Design& d, const Request& r) {
            if (hooks.on_run) {
                std::lock_guard lock(hook_mutex);
                hooks.on_run(d, r);
            }
            ++runs;
            return run_request(d, r, context, folder);
        };
    };
    context.report(0, total, "Mapping the designs");

    const auto chunk_work = [&](const Chunk& chunk, const Run_Fn& run) {
        double seed = pre_calc_half_length(centre_mhz(s));
        double slope = 0;
        double before = 0;  // the solution before the seed's, in the same line
        bool solved_seed = false;
        if (const std::ptrdiff_t n = neighbour(chunk.begin); n >= 0) {
            const auto k = static_cast<std::size_t>(n);
            solved_seed = true;
            seed = solved_length[k].load();
            slope = solved_slope[k].load();
            if (k + 1 == chunk.begin && k > line_start[k])
                before = solved_length[k - 1].load();
        }
        for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
            context.check();
            Map_Row row = rows[i];
            bool known = false;
            const Map_Cache::Key key = cache ? Map_Cache::key(s, row.type, row.spacing_m, row.parasitic_half_length_m)
                                             : Map_Cache::Key{};
            try {
                known = cache && cache->find(key, row);
                if (known) {
                    before = solved_seed ? seed : 0;
                    solved_seed = true;
                    seed = row.de_half_length_m;
                    solved_slope[i].store(slope);
                    solved_length[i].store(seed);
                } else {
                    Design design = design_of_row(s, row);
                    // Along a line the solved length changes smoothly: go on
                    // from the last two.
                    design.de_half_length = before > 0 ? 2 * seed - before : seed;
                    const Driven_Solution solution = solve(design, s, row.type, slope, run);
                    design.de_half_length = solution.de_half_length;
                    row = mapped_row(row, solution, band_figures_run(design, s, row.type, run));
                    before = solved_seed ? seed : 0;
                    solved_seed = true;
                    seed = solution.de_half_length;
                    slope = solution.slope;
                    solved_slope[i].store(slope);
                    solved_length[i].store(seed);
                    if (cache)
                        cache->add(key, row);
                }
            } catch (const Stopped&) {
                throw;
            } catch (const Failure& failure) {
                // The next design starts from the last one solved.
                before = 0;
                std::lock_guard lock(hook_mutex);
                if (figures.failed++ == 0)
                    figures.first_failure = failure.what();
                ++finished;
                context.report(finished, total, "Mapping the designs");
                continue;
            }
            rows[i] = row;
            std::lock_guard lock(hook_mutex);
            done[i] = 1;
            figures.from_cache += known ? 1 : 0;
            ++finished;
            if (hooks.on_row)
                hooks.on_row(row);
            context.report(finished, total, "Mapping the designs");
        }
    };
    try {
        run_on_workers(std::min<long>(workers, total), workers, context, [&](long) {
            const Private_Folder folder("halvorn-run");
            const Run_Fn run = worker_run(folder.path());
            for (Chunk chunk = take(); chunk.end > chunk.begin; chunk = take())
                chunk_work(chunk, run);
        });
    } catch (const Stopped&) {
        // A stop after the last design has ended nothing.
        figures.stopped = finished < total;
    }

    Map_Table table;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (done[i])
            table.rows.push_back(rows[i]);
    figures.designs = static_cast<long>(table.rows.size());
    figures.front_designs = mark_pareto(table.rows);
    figures.engine_runs = runs.load();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    table.figures = std::move(figures);
    return table;
}

long mark_pareto(std::vector<Map_Row>& rows)
{
    // Best gain first; within a gain, best F/B first. A row is dominated by
    // a higher gain with an F/B at least its own, or by its own gain with a
    // higher F/B. O(n log n), where comparing all pairs of a 10,000-design
    // map would cost a noticeable part of a second.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].pareto = false;
        if (!std::isnan(rows[i].worst_gain_dbi) && !std::isnan(rows[i].worst_front_to_back_db))
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (rows[a].worst_gain_dbi != rows[b].worst_gain_dbi)
            return rows[a].worst_gain_dbi > rows[b].worst_gain_dbi;
        return rows[a].worst_front_to_back_db > rows[b].worst_front_to_back_db;
    });
    long marked = 0;
    double best_above = -std::numeric_limits<double>::infinity();  // best F/B at a higher gain
    bool any_above = false;
    for (std::size_t g = 0; g < order.size();) {
        std::size_t end = g;
        while (end < order.size() && rows[order[end]].worst_gain_dbi == rows[order[g]].worst_gain_dbi)
            ++end;
        const double group_best = rows[order[g]].worst_front_to_back_db;
        for (std::size_t k = g; k < end; ++k) {
            Map_Row& row = rows[order[k]];
            const bool dominated =
                (any_above && best_above >= row.worst_front_to_back_db) || group_best > row.worst_front_to_back_db;
            row.pareto = !dominated;
            marked += row.pareto ? 1 : 0;
        }
        best_above = any_above ? std::max(best_above, group_best) : group_best;
        any_above = true;
        g = end;
    }
    return marked;
}

Robustness robustness_of(const Map_Settings& s, const Map_Row& row, double error, Run_Context& context)
{
    if (!usable(error) || error >= 0.5)
        throw Failure("The cutting error is " + show_number(error * 100) +
                      " %; it must be above 0 and below 50 %. Correct it and try again.");
    Robustness r;
    r.gain_low = r.gain_high = row.worst_gain_dbi;
    r.front_to_back_low = r.front_to_back_high = row.worst_front_to_back_db;
    const Design design = design_of_row(s, row);
    for (double Design::*element : {&Design::de_half_length, &Design::parasitic_half_length})
        for (double factor : {1 + error, 1 - error}) {
            Design cut = design;
            cut.*element *= factor;
            const Band_Figures f = run_band(cut, s, row.type, context);
            r.gain_low = std::min(r.gain_low, f.worst_gain);
            r.gain_high = std::max(r.gain_high, f.worst_gain);
            r.front_to_back_low = std::min(r.front_to_back_low, f.worst_front_to_back);
            r.front_to_back_high = std::max(r.front_to_back_high, f.worst_front_to_back);
            r.largest_front_to_back_change =
                std::max(r.largest_front_to_back_change, std::fabs(f.worst_front_to_back - row.worst_front_to_back_db));
        }
    r.knife_edge = r.largest_front_to_back_change > knife_edge_db;
    return r;
}

std::vector<std::pair<std::size_t, Robustness>> front_robustness(const Map_Settings& s, const Map_Table& table,
                                                                 double error, Run_Context& context)
{
    std::vector<std::pair<std::size_t, Robustness>> out;
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (table.rows[i].pareto)
            out.emplace_back(i, Robustness{});
    std::mutex mutex;
    long finished = 0;
    const long total = static_cast<long>(out.size());
    context.report(0, total, "Cutting errors on the front");
    run_on_workers(total, s.workers, context, [&](long k) {
        auto& [index, robustness] = out[static_cast<std::size_t>(k)];
        robustness = robustness_of(s, table.rows[index], error, context);
        std::lock_guard lock(mutex);
        context.report(++finished, total, "Cutting errors on the front");
    });
    return out;
}
