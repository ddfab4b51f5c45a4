#include "tuning/map.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numeric>
#include <optional>
#include <set>

#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/match.h"
#include "tuning/pattern.h"
#include "tuning/sweep.h"
#include "tuning/workers.h"

namespace {

using Run_Fn = std::function<Results(const Design&, const Request&)>;

constexpr int most_solve_runs = 30;
constexpr long most_values = 100000;
constexpr long most_designs = 1000000;

// Pre-calc's rule for the driven element's half length, the start of a
// lattice design's solve.
double pre_calc_half_length(double mhz) { return 71.424 / mhz; }

// The second solve run's step where nothing better is known: near
// resonance a half-wave element's reactance climbs some 6000 ohms a
// wavelength of half length (about 30 ohms for half a per cent).
double nominal_slope(const Map_Settings& s) { return 6000 / centre_wavelength(s); }

// A number to 12 significant digits: the same value however it was reached.
double canonical(double x) { return significant(x, 12); }

long range_count(const Grid_Range& r)
{
    // A step's rounding error short of `to` still reaches it; a count far
    // beyond any map's is only told as too many, never converted.
    const double steps = std::floor((r.to - r.from) / r.step + 1e-9);
    if (!(steps < static_cast<double>(most_values)))
        return most_values + 1;
    return static_cast<long>(steps) + 1;
}

void check_range(const Grid_Range& r, const char* what, const char* unit = "wavelengths")
{
    const bool usable = std::isfinite(r.from) && std::isfinite(r.to) && std::isfinite(r.step) && r.from > 0 &&
                        r.step > 0 && r.to >= r.from;
    if (!usable)
        throw Failure(std::string("The map's ") + what + " runs from " + show_number(r.from) + " to " +
                      show_number(r.to) + " " + unit + " in steps of " + show_number(r.step) +
                      "; each must be above 0 and the end not below the start. Correct it and try again.");
    if (range_count(r) > most_values)
        throw Failure(std::string("The map's ") + what + " has more than " + std::to_string(most_values) +
                      " values; a map takes at most " + std::to_string(most_values) +
                      ". Take a larger step and try again.");
}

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

// Every engine run of a map goes through one of these: each design as the
// engine runs it.
Run_Fn engine_run(const Map_Settings& s, std::function<Results(const Design&, const Request&)> run)
{
    return [&s, run = std::move(run)](const Design& d, const Request& r) { return run(engine_design_of(d, s), r); };
}

// A run of the map's, told to the hooks first and counted; in `folder`
// where one is given, else in a private folder of its own.
Run_Fn counted_run(const Map_Settings& s, const Map_Hooks& hooks, std::mutex& mutex, std::atomic<long>& runs,
                   Run_Context& context, std::optional<std::string> folder = std::nullopt)
{
    return engine_run(s, [&, folder = std::move(folder)](const Design& d, const Request& r) {
        if (hooks.on_run) {
            std::lock_guard lock(mutex);
            hooks.on_run(d, r);
        }
        ++runs;
        return folder ? run_request(d, r, context, *folder) : run_request(d, r, context);
    });
}

Band_Figures band_figures_run(const Design& design, const Map_Settings& s, Element_Type type, double elevation,
                              const Run_Fn& run)
{
    return band_figures(run(design, band_request(s, type, elevation)), s, type, elevation);
}

// The gain of a fine elevation cut at an angle as the cut counts it.
double gain_on(const Cut& cut, double angle)
{
    for (const Cut_Point& p : cut.fine)
        if (std::fabs(p.angle - angle) < 0.05)
            return gain_or_nan(p.gain);
    return NAN;
}

// The centre's figures from a solve run. In free space from its azimuth
// directions. Over a ground from its elevation cut, which runs from the
// horizon past the parasitic element (phi 0) over the zenith: the gain
// forward and back at the take-off angle read from the cut.
Band_Point solve_point(const Results& results, const Map_Settings& s, Element_Type type,
                       std::optional<double>& take_off)
{
    if (s.ground == Ground::free_space) {
        take_off.reset();
        return band_point(results.points.at(0), s, type);
    }
    const Cut cut = fine_cut_of(results, s.ground);
    take_off = figures_of(cut).take_off;
    const Point& point = results.points.at(0);
    Band_Point p;
    p.frequency = point.frequency;
    p.resistance = point.resistance;
    p.reactance = point.reactance;
    p.swr = swr(p.resistance, p.reactance, s.z0);
    const double e = take_off.value_or(0);
    const double forward = forward_phi(type) == 0 ? e : 180 - e;
    p.gain = gain_on(cut, forward);
    p.front_to_back = p.gain - gain_on(cut, 180 - forward);
    p.front_to_rear = NAN;
    return p;
}

Driven_Solution solve(Design design, const Map_Settings& s, Element_Type type, double slope, const Run_Fn& run)
{
    const double target = s.target_reactance;
    const double tolerance = s.reactance_tolerance;
    Driven_Solution out;
    // The last two lengths run, for the slope handed on.
    double last_l = 0, last_x = 0, before_l = 0, before_x = 0;
    const auto miss = [&](double l) {
        design.de_half_length = l;
        const Results results = run(design, solve_request(s, type, design));
        ++out.runs;
        out.de_half_length = l;
        out.centre = solve_point(results, s, type, out.take_off);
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

// ---- the lattice designs each solve starts from ----

// A lattice design: type, height (NaN in free space), spacing in
// wavelengths, and its full parasitic length as a count of anchor steps.
using Anchor_Key = std::tuple<int, double, double, long>;

struct Anchor {
    std::optional<Driven_Solution> solution;
    std::string failure;  // why it could not be solved
};

// The full parasitic length of a row in wavelengths, as its grid value was.
double parasitic_wl(const Map_Settings& s, const Map_Row& row)
{
    return canonical(2 * row.parasitic_half_length_m / centre_wavelength(s));
}

// A height as a key: NaN (free space) is one key like any other.
double height_key(double height) { return std::isnan(height) ? -1 : height; }

Anchor_Key anchor_key(const Map_Row& row, long k)
{
    return {static_cast<int>(row.type), height_key(row.height_m), row.spacing_wl, k};
}

// Where a row lies on the lattice: on a lattice length (its own anchor),
// or between, with the three lattice lengths nearest it (their indices
// k - 1, k, k + 1) and its place t from the middle one (-0.5 to 0.5).
struct Lattice_Place {
    bool on = false;
    long k = 0;
    double t = 0;
};

Lattice_Place lattice_place(const Map_Settings& s, const Map_Row& row)
{
    const double u = parasitic_wl(s, row) / anchor_step_wl;
    Lattice_Place place;
    place.k = std::lround(u);
    place.t = u - static_cast<double>(place.k);
    place.on = std::fabs(place.t) < 1e-6;
    return place;
}

// The anchors a row's solve starts from.
std::vector<Anchor_Key> anchors_of(const Map_Settings& s, const Map_Row& row)
{
    const Lattice_Place place = lattice_place(s, row);
    if (place.on)
        return {anchor_key(row, place.k)};
    std::vector<Anchor_Key> keys;
    for (long k = place.k - 1; k <= place.k + 1; ++k)
        if (k > 0)
            keys.push_back(anchor_key(row, k));
    return keys;
}

// The solved anchors, each solved once, by the worker that first asks for
// it; the others wait for it. Safe from any thread.
class Anchor_Book {
public:
    Anchor get(const Anchor_Key& key, const std::function<Anchor()>& solve)
    {
        std::shared_future<Anchor> known;
        std::promise<Anchor> promise;
        {
            std::lock_guard lock(mutex_);
            if (const auto it = book_.find(key); it != book_.end())
                known = it->second;
            else
                book_.emplace(key, promise.get_future().share());
        }
        if (known.valid())
            return known.get();
        try {
            Anchor a = solve();
            promise.set_value(a);
            return a;
        } catch (...) {
            promise.set_exception(std::current_exception());
            throw;
        }
    }

private:
    std::mutex mutex_;
    std::map<Anchor_Key, std::shared_future<Anchor>> book_;
};

// A worker's engine: its runs, counted, and runs made elsewhere counted too.
struct Engine {
    Run_Fn run;
    Run_Context& context;
    std::function<void(long)> count_more;
};

Anchor solve_anchor(const Map_Settings& s, const Anchor_Key& key, const Run_Fn& run)
{
    const auto& [type, height, spacing_wl, k] = key;
    Map_Row row;
    row.type = static_cast<Element_Type>(type);
    row.spacing_wl = spacing_wl;
    row.spacing_m = spacing_wl * centre_wavelength(s);
    row.parasitic_half_length_m = canonical(static_cast<double>(k) * anchor_step_wl) * centre_wavelength(s) / 2;
    row.height_m = height < 0 ? NAN : height;
    Design design = design_of_row(s, row);
    design.de_half_length = pre_calc_half_length(design.frequency);
    Anchor a;
    try {
        a.solution = solve(design, s, row.type, nominal_slope(s), run);
    } catch (const Stopped&) {
        throw;
    } catch (const Failure& failure) {
        a.failure = failure.what();
    }
    return a;
}

// The resonant driven element of a row: a lattice design's own solve, or
// one from the quadratic through the three lattice designs nearest it
// (straight between the two either side where one of them failed, Pre-calc's
// length where both did).
Driven_Solution resonant(const Map_Settings& s, const Map_Row& row, const Engine& engine, Anchor_Book& book)
{
    const Lattice_Place place = lattice_place(s, row);
    const auto anchor = [&](long k) -> std::optional<Driven_Solution> {
        if (k <= 0)
            return std::nullopt;
        const Anchor_Key key = anchor_key(row, k);
        return book.get(key, [&] { return solve_anchor(s, key, engine.run); }).solution;
    };
    if (place.on) {
        const Anchor_Key key = anchor_key(row, place.k);
        const Anchor a = book.get(key, [&] { return solve_anchor(s, key, engine.run); });
        if (!a.solution)
            throw Failure(a.failure);
        return *a.solution;
    }
    const auto m = anchor(place.k - 1), c = anchor(place.k), q = anchor(place.k + 1);
    const double t = place.t;
    Design design = design_of_row(s, row);
    double start = pre_calc_half_length(design.frequency);
    double slope = nominal_slope(s);
    if (m && c && q) {
        const double lm = m->de_half_length, lc = c->de_half_length, lq = q->de_half_length;
        start = lc + t * (lq - lm) / 2 + t * t * (lq - 2 * lc + lm) / 2;
        slope = c->slope + t * (q->slope - m->slope) / 2;
    } else {
        const auto& low = t < 0 ? m : c;
        const auto& high = t < 0 ? c : q;
        if (low && high) {
            const double w = t < 0 ? t + 1 : t;
            start = (1 - w) * low->de_half_length + w * high->de_half_length;
            slope = (1 - w) * low->slope + w * high->slope;
        }
    }
    if (!(slope > 0))
        slope = nominal_slope(s);
    design.de_half_length = start;
    return solve(design, s, row.type, slope, engine.run);
}

// ---- the feed ----

double elevation_of(const Driven_Solution& solution) { return solution.take_off.value_or(0); }

// The worst SWR across the band if each frequency's R and X went straight
// in the length through two band runs.
double modelled_worst_swr(const Band_Figures& a, double la, const Band_Figures& b, double lb, double l, double z0)
{
    double worst = 0;
    const double w = (l - la) / (lb - la);
    for (std::size_t i = 0; i < a.points.size() && i < b.points.size(); ++i) {
        const double r = a.points[i].resistance + w * (b.points[i].resistance - a.points[i].resistance);
        const double x = a.points[i].reactance + w * (b.points[i].reactance - a.points[i].reactance);
        worst = std::max(worst, swr(r, x, z0));
    }
    return worst;
}

// The driven length of the lowest worst-in-band SWR, through the engine:
// each length tried is one band run. From the resonant length and one a
// third of a per cent toward the band edge of the worst SWR, each next
// length is the lowest of the worst SWR modelled through the two best
// tried (each frequency's R and X straight in the length), until it comes
// within 0.05 mm of one tried, at most eight band runs. The best tried
// wins, the resonant one on a tie, so it is never worse. Its centre's
// figures (and over a ground its take-off angle) come from one solve run
// at that length, its band's from its own band run at that angle.
void best_swr_feed(Design design, const Map_Settings& s, Element_Type type, const Run_Fn& run,
                   Driven_Solution& chosen, Band_Figures& band)
{
    const double resonant_length = chosen.de_half_length;
    const double e = elevation_of(chosen);
    struct Tried {
        double length;
        Band_Figures figures;
    };
    std::vector<Tried> tried{{resonant_length, band}};
    const auto try_length = [&](double l) {
        design.de_half_length = l;
        tried.push_back({l, band_figures_run(design, s, type, e, run)});
    };
    const auto& points = band.points;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].swr > points[worst_at].swr)
            worst_at = i;
    // A longer element moves its resonance down the band.
    const bool low_edge_worst = 2 * worst_at < points.size();
    try_length(resonant_length * (low_edge_worst ? 1.003 : 0.997));
    const double lowest = resonant_length * 0.9, highest = resonant_length * 1.1;
    for (int round = 0; round < 6; ++round) {
        std::vector<const Tried*> order;
        for (const Tried& t : tried)
            order.push_back(&t);
        std::stable_sort(order.begin(), order.end(),
                         [](const Tried* a, const Tried* b) { return a->figures.worst_swr < b->figures.worst_swr; });
        const Tried& a = *order[0];
        const Tried& b = *order[1];
        const auto model = [&](double l) {
            return modelled_worst_swr(a.figures, a.length, b.figures, b.length, l, s.z0);
        };
        // A scan for the valley, then golden sections within it.
        const int steps = 400;
        double best_l = lowest, best_swr = INFINITY;
        for (int i = 0; i <= steps; ++i) {
            const double l = lowest + (highest - lowest) * i / steps;
            const double v = model(l);
            if (v < best_swr) {
                best_swr = v;
                best_l = l;
            }
        }
        if (!std::isfinite(best_swr))  // no power reaches the antenna anywhere the model reaches
            break;
        const double cell = (highest - lowest) / steps;
        double lo = std::max(lowest, best_l - cell), hi = std::min(highest, best_l + cell);
        const double golden = (std::sqrt(5.0) - 1) / 2;
        for (int i = 0; i < 40; ++i) {
            const double l1 = hi - golden * (hi - lo), l2 = lo + golden * (hi - lo);
            if (model(l1) <= model(l2))
                hi = l2;
            else
                lo = l1;
        }
        const double next = (lo + hi) / 2;
        bool near = false;
        for (const Tried& t : tried)
            near = near || std::fabs(t.length - next) < 5e-5;
        if (near)
            break;
        try_length(next);
    }
    const Tried* best = &tried.front();
    for (const Tried& t : tried)
        if (t.figures.worst_swr < best->figures.worst_swr)
            best = &t;
    if (best == &tried.front())
        return;
    design.de_half_length = best->length;
    const Results centre = run(design, solve_request(s, type, design));
    chosen.de_half_length = best->length;
    chosen.centre = solve_point(centre, s, type, chosen.take_off);
    band = elevation_of(chosen) == e ? best->figures : band_figures_run(design, s, type, elevation_of(chosen), run);
}

// The worst-in-band SWR through a hairpin tuned for the design at the band
// centre (tune_hairpin: the driven element shortened until a shunt
// inductance presents z0), from one band run of the design so tuned; NaN
// where no hairpin matches it. The tuning's first run is the design's own
// centre run, so a resistance there not below z0 (which no hairpin
// matches) needs no run.
double worst_matched_swr(const Design& design, double centre_resistance, const Map_Settings& s, Element_Type type,
                         double elevation, const Engine& engine)
{
    if (!(centre_resistance > 0 && centre_resistance < s.z0))
        return NAN;
    // The tuning tells each run it has made: counted here, not shown as the
    // map's progress; a stop of the map ends it after its run.
    long made = 0;
    Run_Context counted([&](const Progress& p) {
        made = p.done;
        engine.context.check();
    });
    Hairpin_Tuning tuning;
    try {
        tuning = tune_hairpin(design, map_world(s, design.height), counted, 16,
                              [&s](const Design& d) { return engine_design_of(d, s); });
    } catch (const Stopped&) {
        throw;
    } catch (const Failure&) {
        engine.count_more(made);
        return NAN;
    }
    engine.count_more(made);
    const Band_Figures band = band_figures_run(tuning.design, s, type, elevation, engine.run);
    double worst = 0;
    for (const Band_Point& p : band.points)
        worst = std::max(worst, swr_through(tuning.hairpin, p.resistance, p.reactance, p.frequency, s.z0));
    return worst;
}

Map_Row mapped_row(Map_Row row, const Map_Settings& s, const Driven_Solution& solution, const Band_Figures& band)
{
    row.de_half_length_m = solution.de_half_length;
    row.wire_radius_m = s.wire_radius;
    row.take_off_deg = solution.take_off ? *solution.take_off : NAN;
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

// A row of the grid mapped: its driven element, its band, its hairpin.
Map_Row map_design(const Map_Settings& s, Map_Row row, const Engine& engine, Anchor_Book& book)
{
    Driven_Solution chosen = resonant(s, row, engine, book);
    Design design = design_of_row(s, row);
    design.de_half_length = chosen.de_half_length;
    Band_Figures band = band_figures_run(design, s, row.type, elevation_of(chosen), engine.run);
    if (s.feed == Map_Feed::best_swr) {
        best_swr_feed(design, s, row.type, engine.run, chosen, band);
        design.de_half_length = chosen.de_half_length;
    }
    row = mapped_row(row, s, chosen, band);
    if (s.hairpin)
        row.worst_matched_swr =
            worst_matched_swr(design, chosen.centre.resistance, s, row.type, elevation_of(chosen), engine);
    return row;
}

// A figure to the hundredths the table prints it with, as a whole number.
long printed_hundredths(double x)
{
    if (std::isinf(x))
        return x > 0 ? std::numeric_limits<long>::max() / 2 : std::numeric_limits<long>::min() / 2;
    std::string digits = fixed_number(x, 2);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The rows of each height, by index, in the rows' order.
std::map<double, std::vector<std::size_t>> by_height(const std::vector<Map_Row>& rows)
{
    std::map<double, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < rows.size(); ++i)
        groups[height_key(rows[i].height_m)].push_back(i);
    return groups;
}

struct Ranked {
    std::size_t index;
    long gain;  // hundredths of a dB, as printed
    long front_to_back;
};

// The rows of a group with both figures (numbers, or infinite), best gain
// first, at one gain the best F/B first, then in the rows' order.
std::vector<Ranked> ranked(const std::vector<Map_Row>& rows, const std::vector<std::size_t>& group)
{
    std::vector<Ranked> out;
    for (std::size_t i : group)
        if (!std::isnan(rows[i].worst_gain_dbi) && !std::isnan(rows[i].worst_front_to_back_db))
            out.push_back({i, printed_hundredths(rows[i].worst_gain_dbi),
                           printed_hundredths(rows[i].worst_front_to_back_db)});
    std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
        return a.gain != b.gain ? a.gain > b.gain : a.front_to_back > b.front_to_back;
    });
    return out;
}

// The undominated ones of a ranking, in its order. A row is dominated by
// a higher gain with an F/B at least its own, or by its own gain with a
// higher F/B. O(n log n), where comparing all pairs of a 10,000-design map
// would cost a noticeable part of a second.
std::vector<Ranked> undominated_of(const std::vector<Ranked>& order)
{
    std::vector<Ranked> out;
    long best_above = std::numeric_limits<long>::min();  // best F/B at a higher gain
    for (std::size_t g = 0; g < order.size();) {
        std::size_t end = g;
        while (end < order.size() && order[end].gain == order[g].gain)
            ++end;
        const long group_best = order[g].front_to_back;
        for (std::size_t k = g; k < end; ++k)
            if (best_above < order[k].front_to_back && order[k].front_to_back == group_best)
                out.push_back(order[k]);
        best_above = std::max(best_above, group_best);
        g = end;
    }
    return out;
}

// A cutting error a map can apply: a fraction above 0 and below a half.
void check_cutting_error(double error)
{
    if (!positive_finite(error) || error >= 0.5)
        throw Failure("The cutting error is " + show_number(error * 100) +
                      " %; it must be above 0 and below 50 %. Correct it and try again.");
}

} // namespace

const std::vector<std::string>& map_types_words()
{
    static const std::vector<std::string> words{"reflector", "director", "both"};
    return words;
}

const std::vector<std::string>& map_feed_words()
{
    static const std::vector<std::string> words{"resonant", "best-swr"};
    return words;
}

const std::vector<std::string>& map_match_words()
{
    static const std::vector<std::string> words{"none", "hairpin"};
    return words;
}

std::optional<std::size_t> word_index(const std::vector<std::string>& words, std::string_view word)
{
    const auto at = std::find(words.begin(), words.end(), word);
    return at == words.end() ? std::nullopt : std::optional<std::size_t>(at - words.begin());
}

std::vector<double> range_values(const Grid_Range& range)
{
    std::vector<double> values;
    const long n = range_count(range);
    if (!(range.step > 0) || n <= 0 || n > most_values)
        return values;
    values.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        values.push_back(canonical(range.from + static_cast<double>(i) * range.step));
    return values;
}

std::vector<double> map_heights(const Map_Settings& s)
{
    return s.heights ? range_values(*s.heights) : std::vector<double>{s.height};
}

std::optional<Grid_Range> read_heights(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t colon; (colon = text.find(':', from)) != std::string_view::npos; from = colon + 1)
        parts.emplace_back(text.substr(from, colon - from));
    parts.emplace_back(text.substr(from));
    if (parts.size() != 3)
        return std::nullopt;
    const std::string& last = parts.back();
    const std::size_t unit_at = last.find_last_of("0123456789.") + 1;
    const std::string unit = unit_at == 0 ? std::string() : last.substr(unit_at);
    double v[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const bool has_unit = parts[i].find_first_not_of("0123456789.+-eE ") != std::string::npos;
        const auto length = read_length(has_unit || i == 2 ? parts[i] : parts[i] + unit);
        if (!length || !std::isfinite(*length))
            return std::nullopt;
        v[i] = *length;
    }
    return Grid_Range{v[0], v[1], v[2]};
}

Conditions map_world(const Map_Settings& s, double height)
{
    Conditions c;
    c.ground = s.ground;
    c.height = height;
    c.z0 = s.z0;
    c.hairpin_diameter = s.hairpin_diameter;
    c.hairpin_spacing = s.hairpin_spacing;
    for (const Material& m : materials())
        if (m.conductivity == s.conductivity)
            c.material = m.name;
    if (material_of(c).conductivity != s.conductivity)
        throw Failure("The map's wires have a conductivity of " + show_number(s.conductivity) +
                      " S/m, which is none of the materials the program knows (perfect, aluminium, copper).");
    return c;
}

std::pair<long, long> shard_span(long total, int shard, int shards)
{
    const auto at = [&](long k) { return static_cast<long>(static_cast<long long>(total) * k / shards); };
    return {at(shard), at(shard + 1)};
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

std::string map_ground_words(const Map_Settings& s)
{
    return s.heights ? ground_words(s.ground, s.heights->from) + " to " + show_number(s.heights->to) + " m"
                     : ground_words(s.ground, s.height);
}

Map_Settings default_map_settings(const Design& design, const Conditions& conditions)
{
    check_conditions(conditions);
    Map_Settings s = default_map_settings(placed(design, conditions));
    s.ground = conditions.ground;
    s.z0 = conditions.z0;
    s.conductivity = material_of(conditions).conductivity;
    s.hairpin_diameter = conditions.hairpin_diameter;
    s.hairpin_spacing = conditions.hairpin_spacing;
    s.driven_tubes = conditions.driven_tubes;
    s.parasitic_tubes = conditions.parasitic_tubes;
    return s;
}

void check_map_settings(const Map_Settings& s)
{
    if (!positive_finite(s.low_mhz) || !positive_finite(s.high_mhz) || !(s.high_mhz > s.low_mhz))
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
    if (s.heights) {
        if (s.ground == Ground::free_space)
            throw Failure("Heights are mapped over a ground; in free space a design has no height. Choose a "
                          "ground, or map without heights.");
        check_range(*s.heights, "height", "m");
        if (!(s.heights->from > s.wire_radius))
            throw Failure("The map's lowest height, " + show_number(s.heights->from) +
                          " m, is not above the wire radius (" + show_number(s.wire_radius) +
                          " m): the wires would lie in the ground. Start the heights higher.");
    }
    long designs = 0;
    for (Element_Type t : types_of(s.types))
        designs += range_count(s.spacing_wl) * range_count(parasitic_range(s, t));
    if (s.heights)
        designs *= range_count(*s.heights);
    if (designs > most_designs)
        throw Failure("The map has " + std::to_string(designs) + " designs; it takes at most " +
                      std::to_string(most_designs) + ". Take larger steps and try again.");
    if (!positive_finite(s.wire_radius))
        throw Failure("The wire radius (Wire Radius m) is " + show_number(s.wire_radius) +
                      " m; it must be above 0. Correct it and try again.");
    if (!positive_finite(s.height))
        throw Failure("The height of the elements is " + show_number(s.height) +
                      " m; it must be above 0. Correct the frequency and try again.");
    if (s.ground != Ground::free_space && !s.heights && !(s.height > s.wire_radius))
        throw Failure("The height of the elements, " + show_number(s.height) +
                      " m, is not above the wire radius (" + show_number(s.wire_radius) +
                      " m): the wires would lie in the ground. Give a height above the wire radius.");
    if (!positive_finite(s.z0))
        throw Failure("The map's reference impedance is " + show_number(s.z0) +
                      " ohms; it must be above 0. Correct it and try again.");
    if (!std::isfinite(s.target_reactance) || !positive_finite(s.reactance_tolerance))
        throw Failure("The map's reactance target is " + show_number(s.target_reactance) + " ohms within " +
                      show_number(s.reactance_tolerance) +
                      " ohms; the target must be a number and the tolerance above 0. Correct it and try again.");
    const double per_sixty = 60 / s.rear_step_deg;
    if (!positive_finite(s.rear_step_deg) || s.rear_step_deg > 60 || std::fabs(per_sixty - std::round(per_sixty)) > 1e-9)
        throw Failure("The map's azimuth step is " + show_number(s.rear_step_deg) +
                      " degrees; it must divide 60 degrees. Correct it and try again.");
    const long rows = static_cast<long>(std::lround(240 / s.rear_step_deg) + 1) * s.frequencies;
    if (rows > 200000)
        throw Failure("The map's azimuth step of " + show_number(s.rear_step_deg) + " degrees at " +
                      std::to_string(s.frequencies) + " frequencies asks the engine for " + std::to_string(rows) +
                      " pattern rows a run; it gives at most 200000. Take a larger step or fewer frequencies.");
    if (s.workers < 0 || s.workers > most_workers())
        throw Failure("The map asks for " + std::to_string(s.workers) + " workers; give 0 for one a CPU (" +
                      std::to_string(default_workers()) + " here), or from 1 to " + std::to_string(most_workers()) +
                      ", four times the CPUs this program may use.");
    if (s.shards < 1 || s.shard < 0 || s.shard >= s.shards)
        throw Failure("The map's part " + std::to_string(s.shard) + " of " + std::to_string(s.shards) +
                      " does not exist: the parts are counted from 0 to one less than their number, which is at "
                      "least 1.");
    if (s.knife_edges)
        check_cutting_error(s.cutting_error);
    for (const auto& [tubes, kind] : {std::pair{&s.driven_tubes, Element_Kind::driven},
                                      std::pair{&s.parasitic_tubes, Element_Kind::parasitic}})
        if (!tubes->sections.empty())
            check_tubes(*tubes, kind);
    // A part's record holds numbers of settings, no tubes, so that parts of
    // other tubes would merge as one map.
    if (telescoped_map(s) && s.shards > 1)
        throw Failure("A map of telescoped elements is mapped whole: its parts could not tell their tubes apart "
                      "when merged. Map it without parts, or with uniform elements.");
}

bool telescoped_map(const Map_Settings& s) { return !s.driven_tubes.sections.empty() || !s.parasitic_tubes.sections.empty(); }

double centre_mhz(const Map_Settings& s) { return (s.low_mhz + s.high_mhz) / 2; }

double centre_wavelength(const Map_Settings& s) { return 300 / centre_mhz(s); }

double forward_phi(Element_Type type) { return type == Element_Type::reflector ? 180 : 0; }

Directions map_directions(const Map_Settings& s, Element_Type type, double elevation)
{
    Directions d;
    d.theta_start = 90 - elevation;
    d.theta_step = 0;
    d.theta_count = 1;
    d.phi_start = forward_phi(type);
    d.phi_step = s.rear_step_deg;
    d.phi_count = static_cast<int>(std::lround(240 / s.rear_step_deg)) + 1;
    return d;
}

Request band_request(const Map_Settings& s, Element_Type type, double elevation)
{
    Request r;
    r.start_mhz = s.low_mhz;
    r.count = s.frequencies;
    r.step_mhz = (s.high_mhz - s.low_mhz) / (s.frequencies - 1);
    r.directions = map_directions(s, type, elevation);
    r.ground = s.ground;
    r.conductivity = s.conductivity;
    return r;
}

Request centre_request(const Map_Settings& s, Element_Type type, double elevation)
{
    Request r = single_request(centre_mhz(s));
    r.directions = map_directions(s, type, elevation);
    r.ground = s.ground;
    r.conductivity = s.conductivity;
    return r;
}

Request solve_request(const Map_Settings& s, Element_Type type, const Design& design)
{
    if (s.ground == Ground::free_space)
        return centre_request(s, type);
    return fine_elevation_request(design, s.ground, s.conductivity);
}

Band_Point band_point(const Point& point, const Map_Settings& s, Element_Type type, double elevation)
{
    const Directions d = map_directions(s, type, elevation);
    if (point.gains.size() != static_cast<std::size_t>(d.phi_count))
        throw Failure("The engine's report at " + show_number(point.frequency) + " MHz holds " +
                      std::to_string(point.gains.size()) + " directions where " + std::to_string(d.phi_count) +
                      " were asked for. Run the map again.");
    const auto at = [&](double degrees_past_forward) {
        return gain_or_nan(point.gains[static_cast<std::size_t>(std::lround(degrees_past_forward / d.phi_step))].total_db);
    };
    Band_Point p;
    p.frequency = point.frequency;
    p.resistance = point.resistance;
    p.reactance = point.reactance;
    p.gain = at(0);
    p.front_to_back = p.gain - at(180);
    // A rear direction the engine gives no field (NaN) is no rear lobe.
    double rear = -std::numeric_limits<double>::infinity();
    for (double deg = 120; deg <= 240 + 1e-9; deg += d.phi_step)
        if (const double g = at(deg); g > rear)
            rear = g;
    p.front_to_rear = p.gain - rear;
    p.swr = swr(p.resistance, p.reactance, s.z0);
    return p;
}

Band_Figures band_figures(const Results& results, const Map_Settings& s, Element_Type type, double elevation)
{
    Band_Figures f;
    for (const Point& point : results.points)
        f.points.push_back(band_point(point, s, type, elevation));
    if (f.points.empty())
        throw Failure("The engine's report holds no frequency. Run the map again.");
    // The worst of a band with a figure the engine could not compute is
    // not known: NaN.
    const auto worst = [&](double Band_Point::*field) {
        double w = std::numeric_limits<double>::infinity();
        for (const Band_Point& p : f.points)
            w = std::isnan(p.*field) || std::isnan(w) ? NAN : std::min(w, p.*field);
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

Band_Figures run_band_at(const Design& design, const Map_Settings& s, Element_Type type, double elevation,
                         Run_Context& context)
{
    return band_figures_run(design, s, type, elevation,
                            engine_run(s, [&](const Design& d, const Request& r) { return run_request(d, r, context); }));
}

Band_Figures run_band(const Design& design, const Map_Settings& s, Element_Type type, Run_Context& context,
                      long* runs)
{
    Design centre = design;
    centre.frequency = centre_mhz(s);
    if (runs && s.ground != Ground::free_space)
        ++*runs;  // the take-off's
    const double elevation = run_take_off(engine_design_of(centre, s), s.ground, context, s.conductivity).value_or(0);
    if (runs)
        ++*runs;
    return run_band_at(design, s, type, elevation, context);
}

Driven_Solution solve_driven(Design design, const Map_Settings& s, Element_Type type, double slope,
                             Run_Context& context)
{
    return solve(design, s, type, slope,
                 engine_run(s, [&](const Design& d, const Request& r) { return run_request(d, r, context); }));
}

namespace {

using D = Column::Decimals;

// The table's columns, each with the row's field it shows: the one
// description map_table writes and rows_of_table reads.
struct Map_Column {
    Column column;
    double Map_Row::*field;
};

const std::vector<Map_Column>& map_table_columns()
{
    static const std::vector<Map_Column> columns{
        {{"spacing", "wl", D::at_most, 6}, &Map_Row::spacing_wl},
        {{"spacing", "m", D::at_most, 6}, &Map_Row::spacing_m},
        {{"de_half_length", "m", D::at_most, 6}, &Map_Row::de_half_length_m},
        {{"parasitic_half_length", "m", D::at_most, 6}, &Map_Row::parasitic_half_length_m},
        {{"wire_radius", "m", D::as_given, 0}, &Map_Row::wire_radius_m},
        {{"height", "m", D::at_most, 6}, &Map_Row::height_m},
        {{"take_off", "deg", D::at_most, 1}, &Map_Row::take_off_deg},
        {{"centre_resistance", "ohm", D::fixed, 2}, &Map_Row::centre_resistance_ohm},
        {{"centre_reactance", "ohm", D::fixed, 2}, &Map_Row::centre_reactance_ohm},
        {{"centre_gain", "dbi", D::fixed, 2}, &Map_Row::centre_gain_dbi},
        {{"centre_front_to_back", "db", D::fixed, 2}, &Map_Row::centre_front_to_back_db},
        {{"worst_gain", "dbi", D::fixed, 2}, &Map_Row::worst_gain_dbi},
        {{"worst_front_to_back", "db", D::fixed, 2}, &Map_Row::worst_front_to_back_db},
        {{"worst_front_to_rear", "db", D::fixed, 2}, &Map_Row::worst_front_to_rear_db},
        {{"worst_swr", "", D::fixed, 3, 99}, &Map_Row::worst_swr},
        {{"worst_matched_swr", "", D::fixed, 3, 99}, &Map_Row::worst_matched_swr},
        {{"knife_edge", "", D::fixed, 0}, &Map_Row::knife_edge},
    };
    return columns;
}

const Column type_column{"type", "", D::fixed, 0, 0, {"reflector", "director"}};
const Column pareto_column{"pareto", "", D::fixed, 0};

} // namespace

Table map_table(const std::vector<Map_Row>& rows)
{
    // The names as map_columns spells them, units split off for heading().
    Table table;
    table.columns.push_back(type_column);
    for (const Map_Column& c : map_table_columns())
        table.columns.push_back(c.column);
    table.columns.push_back(pareto_column);
    for (const Map_Row& r : rows) {
        std::vector<double> cells{r.type == Element_Type::reflector ? 0.0 : 1.0};
        for (const Map_Column& c : map_table_columns())
            cells.push_back(r.*c.field);
        cells.push_back(r.pareto ? 1.0 : 0.0);
        table.rows.push_back(std::move(cells));
    }
    return table;
}

std::vector<Map_Row> rows_of_table(const Table& table)
{
    const auto index_of = [&](const std::string& heading) {
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].heading() == heading)
                return i;
        throw Failure("The map's table has no column " + heading + ". Give a table of the map step as it printed it.");
    };
    const std::size_t type = index_of(type_column.heading());
    const std::size_t pareto = index_of(pareto_column.heading());
    std::vector<std::pair<std::size_t, double Map_Row::*>> fields;
    for (const Map_Column& c : map_table_columns())
        fields.emplace_back(index_of(c.column.heading()), c.field);
    std::vector<Map_Row> rows;
    for (const std::vector<double>& cells : table.rows) {
        const auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : NAN; };
        Map_Row row;
        row.type = cell(type) == 1 ? Element_Type::director : Element_Type::reflector;
        for (const auto& [i, field] : fields)
            row.*field = cell(i);
        row.pareto = cell(pareto) == 1;
        rows.push_back(row);
    }
    return rows;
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
    d.height = std::isnan(row.height_m) ? s.height : row.height_m;
    return d;
}

Map_Cache::Key Map_Cache::key(const Map_Settings& s, const Map_Row& design)
{
    std::vector<double> tubes;
    for (const Tube_Schedule* schedule : {&s.driven_tubes, &s.parasitic_tubes}) {
        tubes.push_back(static_cast<double>(schedule->sections.size()));
        for (const Tube_Section& t : schedule->sections)
            tubes.insert(tubes.end(), {t.outside_diameter, t.wall, t.exposed_length, t.overlap});
    }
    return {static_cast<int>(design.type), design.spacing_m, design.parasitic_half_length_m, s.wire_radius,
            design_of_row(s, design).height, s.low_mhz, s.high_mhz, s.frequencies, static_cast<int>(s.ground), s.z0,
            s.target_reactance, s.reactance_tolerance, s.rear_step_deg, s.conductivity, static_cast<int>(s.feed),
            s.hairpin, s.hairpin ? s.hairpin_diameter : 0, s.hairpin ? s.hairpin_spacing : 0, std::move(tubes)};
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
    for (double height : map_heights(s))
        for (Element_Type type : types_of(s.types))
            for (double spacing : range_values(s.spacing_wl))
                for (double full : range_values(parasitic_range(s, type))) {
                    Map_Row row;
                    row.type = type;
                    row.spacing_wl = spacing;
                    row.spacing_m = spacing * lambda;
                    row.parasitic_half_length_m = full * lambda / 2;
                    row.wire_radius_m = s.wire_radius;
                    row.height_m = s.ground == Ground::free_space ? NAN : height;
                    rows.push_back(row);
                }
    return rows;
}

Map_Table run_map(const Map_Settings& s, Run_Context& context, const Map_Hooks& hooks, Map_Cache* cache)
{
    const auto started = std::chrono::steady_clock::now();
    check_map_settings(s);
    context.check();
    const std::vector<Map_Row> grid = map_grid(s);
    const auto [first, last] = shard_span(static_cast<long>(grid.size()), s.shard, s.shards);
    std::vector<Map_Row> rows(grid.begin() + first, grid.begin() + last);
    const long total = static_cast<long>(rows.size());
    std::vector<char> done(rows.size(), 0);
    std::vector<char> cached(rows.size(), 0);
    const int workers = s.workers > 0 ? s.workers : default_workers();

    // The lattice designs the others start from, solved first, each once.
    if (cache)
        for (std::size_t i = 0; i < rows.size(); ++i)
            cached[i] = cache->find(Map_Cache::key(s, rows[i]), rows[i]) ? 1 : 0;
    std::set<Anchor_Key> needed;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!cached[i])
            for (const Anchor_Key& key : anchors_of(s, rows[i]))
                needed.insert(key);
    const std::vector<Anchor_Key> anchors(needed.begin(), needed.end());
    Anchor_Book book;

    std::mutex hook_mutex;  // the hooks, the progress and the failures
    std::atomic<long> runs{0};
    std::atomic<std::size_t> next_anchor{0}, next_design{0};
    long finished = 0;
    Map_Figures figures;
    std::string folder_failure;  // why a worker could not make its folder
    figures.grid_designs = total;
    // Each worker's runs in one private folder of its own, reused.
    const auto worker_run = [&](const std::string& folder) {
        return counted_run(s, hooks, hook_mutex, runs, context, folder);
    };
    context.report(0, total,
                   anchors.empty() ? "Mapping the designs"
                                   : "Solving the " + std::to_string(anchors.size()) +
                                         " lattice designs the map's solves start from");

    const auto design_work = [&](std::size_t i, const Engine& engine) {
        Map_Row row = rows[i];
        try {
            if (!cached[i]) {
                row = map_design(s, row, engine, book);
                if (cache)
                    cache->add(Map_Cache::key(s, row), row);
            }
        } catch (const Stopped&) {
            throw;
        } catch (const Failure& failure) {
            std::lock_guard lock(hook_mutex);
            if (figures.failed++ == 0)
                figures.first_failure = failure.what();
            ++finished;
            context.report(finished, total, "Mapping the designs");
            return;
        }
        rows[i] = row;
        std::lock_guard lock(hook_mutex);
        done[i] = 1;
        figures.from_cache += cached[i];
        ++finished;
        if (hooks.on_row)
            hooks.on_row(row);
        context.report(finished, total, "Mapping the designs");
    };
    try {
        run_on_workers(std::min<long>(workers, total), workers, context, [&](long) {
            // A worker without a folder (a full or read-only TMPDIR) maps
            // nothing; the others go on, and what none could map is counted
            // below with this cause.
            std::optional<Private_Folder> folder;
            try {
                folder.emplace("halvorn-run");
            } catch (const Failure& failure) {
                const std::lock_guard lock(hook_mutex);
                if (folder_failure.empty())
                    folder_failure = failure.what();
                return;
            }
            const Engine engine{worker_run(folder->path()), context, [&](long more) { runs += more; }};
            for (std::size_t k = next_anchor++; k < anchors.size(); k = next_anchor++) {
                context.check();
                book.get(anchors[k], [&] { return solve_anchor(s, anchors[k], engine.run); });
            }
            for (std::size_t i = next_design++; i < rows.size(); i = next_design++) {
                context.check();
                design_work(i, engine);
            }
        });
    } catch (const Stopped&) {
        // A stop after the last design has ended nothing.
        figures.stopped = finished < total;
    }
    if (!figures.stopped && finished < total) {
        figures.failed += total - finished;
        if (figures.first_failure.empty())
            figures.first_failure = folder_failure;
    }

    Map_Table table;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (done[i])
            table.rows.push_back(rows[i]);
    figures.designs = static_cast<long>(table.rows.size());
    figures.front_designs = mark_pareto(table.rows);
    if (s.knife_edges && !figures.stopped) {
        try {
            runs += add_knife_edges(s, table.rows, context, hooks, &table.cuts);
        } catch (const Stopped&) {
            figures.stopped = true;
        }
    }
    figures.engine_runs = runs.load();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    table.figures = std::move(figures);
    return table;
}

std::string failure_words(const Map_Figures& f)
{
    if (f.failed <= 0)
        return {};
    return std::to_string(f.failed) + " of the " + std::to_string(f.grid_designs) + " designs failed; the first: " +
           f.first_failure;
}

std::vector<bool> undominated(const std::vector<Map_Row>& rows)
{
    std::vector<bool> out(rows.size(), false);
    for (const auto& [height, group] : by_height(rows))
        for (const Ranked& r : undominated_of(ranked(rows, group)))
            out[r.index] = true;
    return out;
}

long mark_pareto(std::vector<Map_Row>& rows)
{
    long marked = 0;
    for (Map_Row& r : rows)
        r.pareto = false;
    for (const auto& [height, group] : by_height(rows)) {
        const Ranked* last = nullptr;
        const std::vector<Ranked> front = undominated_of(ranked(rows, group));
        for (const Ranked& r : front) {
            if (last && std::labs(r.gain - last->gain) <= 1 && std::labs(r.front_to_back - last->front_to_back) <= 1)
                continue;
            rows[r.index].pareto = true;
            ++marked;
            last = &r;
        }
    }
    return marked;
}

namespace {

Robustness robustness_with(const Map_Settings& s, const Map_Row& row, double error, const Run_Fn& run)
{
    check_cutting_error(error);
    Robustness r;
    r.gain_low = r.gain_high = row.worst_gain_dbi;
    r.front_to_back_low = r.front_to_back_high = row.worst_front_to_back_db;
    const Design design = design_of_row(s, row);
    const double elevation = std::isnan(row.take_off_deg) ? 0 : row.take_off_deg;
    for (double Design::*element : {&Design::de_half_length, &Design::parasitic_half_length})
        for (double factor : {1 + error, 1 - error}) {
            Design cut = design;
            cut.*element *= factor;
            const Band_Figures f = band_figures_run(cut, s, row.type, elevation, run);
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

} // namespace

long add_knife_edges(const Map_Settings& s, std::vector<Map_Row>& rows, Run_Context& context, const Map_Hooks& hooks,
                     std::map<std::size_t, Robustness>* cuts)
{
    const std::vector<bool> flags = undominated(rows);
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].knife_edge = NAN;
        if (flags[i])
            chosen.push_back(i);
    }
    std::mutex mutex;
    std::atomic<long> runs{0};
    long finished = 0;
    const long total = static_cast<long>(chosen.size());
    context.report(0, total, "Cutting errors of the designs no other beats");
    run_on_workers(total, s.workers, context, [&](long k) {
        Map_Row& row = rows[chosen[static_cast<std::size_t>(k)]];
        const Run_Fn run = counted_run(s, hooks, mutex, runs, context);
        std::optional<Robustness> spread;
        try {
            spread = robustness_with(s, row, s.cutting_error, run);
        } catch (const Stopped&) {
            throw;
        } catch (const Failure&) {
            // Left unknown: a cut the engine could not compute.
        }
        std::lock_guard lock(mutex);
        row.knife_edge = spread ? (spread->knife_edge ? 1 : 0) : NAN;
        if (cuts && spread)
            (*cuts)[chosen[static_cast<std::size_t>(k)]] = *spread;
        context.report(++finished, total, "Cutting errors of the designs no other beats");
    });
    return runs.load();
}

Robustness robustness_of(const Map_Settings& s, const Map_Row& row, double error, Run_Context& context)
{
    return robustness_with(s, row, error,
                           engine_run(s, [&](const Design& d, const Request& r) { return run_request(d, r, context); }));
}
