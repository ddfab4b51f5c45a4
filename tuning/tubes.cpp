#include "tuning/tubes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/construction.h"
#include "tuning/height.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Millimetres to a micrometre, without trailing zeros: "22.225 mm", "25.4 mm".
std::string mm(double metres) { return trimmed_fixed(metres * 1000, 3) + " mm"; }

// "The driven element's tube 2 (19.05 mm across)".
std::string tube_words(Element_Kind kind, std::size_t index, const Tube_Section& s)
{
    return "The " + element_words(kind) + "'s tube " + std::to_string(index + 1) + " (" + mm(s.outside_diameter) +
           " across)";
}

} // namespace

double Tube_Schedule::half_length() const
{
    double sum = 0;
    for (const Tube_Section& s : sections)
        sum += s.exposed_length;
    return sum;
}

bool Tube_Schedule::uniform() const
{
    return std::all_of(sections.begin(), sections.end(),
                       [&](const Tube_Section& s) { return s.outside_diameter == sections.front().outside_diameter; });
}

double tube_metres(double metres)
{
    const double nanometres = std::round(metres * 1e9);
    return std::isfinite(nanometres) && nanometres != 0 ? nanometres / 1e9 : metres;
}

Tube_Schedule uniform_schedule(double outside_diameter, double half_length, double wall)
{
    return Tube_Schedule{{Tube_Section{outside_diameter, wall, half_length, 0}}};
}

std::optional<double> common_wall(double outside_diameter)
{
    for (auto table : {inch_tubing(), metric_tubing()})
        for (const Tubing& t : table)
            if (std::fabs(t.outside_diameter - outside_diameter) < 1e-6)
                return t.wall;
    return std::nullopt;
}

std::string element_words(Element_Kind kind)
{
    return kind == Element_Kind::driven ? "driven element" : "parasitic element";
}

Tube_Schedule read_tube_schedule(std::string_view spec, Element_Kind kind, double overlap, double wall)
{
    const std::string whole(spec);
    const std::string how = " Write each tube as DIAMETER:LENGTH (its length in sight), from the centre out to "
                            "the tip, separated by commas, e.g. 0.875in:48in,0.75in:48in,0.5in:75in; a number "
                            "without a unit (mm, cm, m, in, ft) is in metres.";
    const auto failure = [&](const std::string& what) {
        return Failure("The " + element_words(kind) + "'s tubes \"" + whole + "\" could not be read: " + what + "." +
                       how);
    };
    if (trimmed(spec).empty())
        throw failure("no tube is given");

    Tube_Schedule schedule;
    std::size_t at = 0;
    for (int n = 1;; ++n) {
        const std::size_t comma = spec.find(',', at);
        const std::string_view pair = trimmed(spec.substr(at, comma == std::string_view::npos ? spec.npos : comma - at));
        const std::string tube = "tube " + std::to_string(n);
        if (pair.empty())
            throw failure(tube + " is empty");
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            throw failure(tube + ", \"" + std::string(pair) + "\", has no colon between its diameter and its length");
        if (pair.find(':', colon + 1) != std::string_view::npos)
            throw failure(tube + ", \"" + std::string(pair) + "\", has more than one colon");
        const auto number = [&](std::string_view text, const char* what) {
            const std::optional<double> value = read_length(text);
            if (!value)
                throw failure("the " + std::string(what) + " of " + tube + ", \"" + std::string(trimmed(text)) +
                     "\", is no length (a number, then a unit if any)");
            if (std::isinf(*value))
                throw failure("the " + std::string(what) + " of " + tube + ", \"" + std::string(trimmed(text)) +
                     "\", is beyond the range of numbers");
            if (!(*value > 0))
                throw failure("the " + std::string(what) + " of " + tube + ", \"" + std::string(trimmed(text)) +
                     "\", is not above 0");
            return *value;
        };
        Tube_Section section;
        section.outside_diameter = tube_metres(number(pair.substr(0, colon), "diameter"));
        section.exposed_length = tube_metres(number(pair.substr(colon + 1), "length"));
        section.wall = tube_metres(common_wall(section.outside_diameter).value_or(wall));
        section.overlap = tube_metres(overlap);
        schedule.sections.push_back(section);
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    schedule.sections.back().overlap = 0;
    return schedule;
}

void check_schedule(const Tube_Schedule& schedule, Element_Kind kind)
{
    if (schedule.sections.empty())
        throw Failure("The " + element_words(kind) + " has no tubes. Give at least one, from the centre out.");
    for (std::size_t i = 0; i < schedule.sections.size(); ++i) {
        const Tube_Section& s = schedule.sections[i];
        const std::string tube = "The " + element_words(kind) + "'s tube " + std::to_string(i + 1);
        if (!positive_finite(s.outside_diameter))
            throw Failure(tube + " has an outside diameter of " + show_number(s.outside_diameter) +
                          " m; it must be a number above 0. Correct the tube and try again.");
        if (!positive_finite(s.exposed_length))
            throw Failure(tube + " has a length of " + show_number(s.exposed_length) +
                          " m in sight; it must be a number above 0. Correct the tube and try again.");
        if (!std::isfinite(s.wall) || s.wall < 0 || s.wall > s.outside_diameter / 2)
            throw Failure(tube + " has a wall of " + show_number(s.wall) + " m; it must be at least 0 (not known) "
                          "and at most half its diameter (a rod). Correct the tube and try again.");
        if (!std::isfinite(s.overlap) || s.overlap < 0)
            throw Failure(tube + " has an overlap of " + show_number(s.overlap) +
                          " m; it must be 0 or above. Correct the tube and try again.");
    }
}

void check_telescoping(const Tube_Schedule& schedule, Element_Kind kind)
{
    check_schedule(schedule, kind);
    const auto& sections = schedule.sections;
    for (std::size_t i = 0; i + 1 < sections.size(); ++i) {
        const Tube_Section& outer = sections[i];
        const Tube_Section& inner = sections[i + 1];
        // A micrometre of play for the tables' own sizes: 12 mm with a 1 mm
        // wall takes 10 mm as the stockists mean it.
        if (outer.wall > 0 && inner.outside_diameter > outer.outside_diameter - 2 * outer.wall + 1e-6)
            throw Failure(tube_words(kind, i + 1, inner) + " does not slide into tube " + std::to_string(i + 1) +
                          " (" + mm(outer.outside_diameter) + " across, a " + mm(outer.wall) + " wall, " +
                          mm(outer.outside_diameter - 2 * outer.wall) +
                          " inside). Take a thinner tube or one with a thinner wall before it.");
        // The centre tube takes the next tube from both ends, each within its half.
        const double room = i == 0 ? outer.exposed_length : sections[i - 1].overlap + outer.exposed_length;
        if (outer.overlap > room)
            throw Failure(tube_words(kind, i, outer) + " takes the next tube " + mm(outer.overlap) +
                          " deep, but it is only " + mm(room) + " long" + (i == 0 ? " each side of the centre" : "") +
                          ". Make the overlap shorter or the tube longer.");
    }
}

Substitute leeson_substitute(const Tube_Schedule& schedule, Element_Kind kind)
{
    check_schedule(schedule, kind);
    const auto& sections = schedule.sections;
    const double l = schedule.half_length();

    double ln_ae = 0;
    for (const Tube_Section& s : sections)
        ln_ae += s.exposed_length / l * std::log(s.outside_diameter / 2);
    const double ka = 120 * (std::log(2 * l) - ln_ae - 1);

    double dn = 0, dm = 0, dn1 = 0, dm1 = 0;
    double x_before = 0;
    for (const Tube_Section& s : sections) {
        const double x = x_before + s.exposed_length;
        const double r = std::log(s.outside_diameter / 2) - ln_ae;
        const double p = pi * x / l, p_before = pi * x_before / l;
        dn += 60 * r * (std::sin(p) - std::sin(p_before));
        dm -= 60 * r * (std::cos(p) - std::cos(p_before));
        dn1 += 120 / l * r * (x * std::cos(p) - x_before * std::cos(p_before));
        dm1 += 120 / l * r * (x * std::sin(p) - x_before * std::sin(p_before));
        x_before = x;
    }

    const double m = -21.13 + dm;
    const double x0 = (42.545 - dn) * (1 - m / ka);
    const double z0 = ka - 2 * m - (1 - m / ka) * (56.93 + dn1) - (x0 / ka) * (76.39 + dm1);
    const double x0_uniform = 42.545 * (1 + 21.13 / ka);
    const double ratio = 1 - 2 * (x0 - x0_uniform) / (pi * z0);
    const double l_sub = l / ratio;
    const double ka_sub = z0 * ratio + 14.67 + 4253 / ka + 68673 / (ka * ka);
    const double a_sub = std::exp(std::log(2 * l_sub) - ka_sub / 120 - 1);

    if (!(ka > 0) || !(z0 > 0) || !positive_finite(ratio) || !positive_finite(l_sub) || !positive_finite(a_sub))
        throw Failure("The " + element_words(kind) + ", of half length " + show_number(l) +
                      " m, is too thick for its length for a substitute cylinder: Leeson's equations give none. "
                      "Check the tubes' diameters and lengths.");
    return Substitute{l_sub, 2 * a_sub, ratio};
}

Taper_Check check_taper(const Tube_Schedule& schedule, double mhz, Element_Kind kind)
{
    check_schedule(schedule, kind);
    if (!positive_finite(mhz))
        throw Failure("The design frequency is " + show_number(mhz) + " MHz; it must be a number above 0.");
    const double quarter_wave = 299.792458 / mhz / 4;
    const double l = schedule.half_length();
    Taper_Check check;
    check.quarter_wave_ratio = l / quarter_wave;
    check.within_limits = std::fabs(check.quarter_wave_ratio - 1) <= 0.15;
    const std::string length = "The " + element_words(kind) + "'s half length, " + fixed_number(l, 3) + " m, is " +
                               fixed_number(check.quarter_wave_ratio, 3) + " of a quarter wave at " + fixed_number(mhz, 3) + " MHz";
    if (check.within_limits)
        check.limits = length +
                       ", within 15 % of half-wave resonance, where the substitute cylinder holds; the element is "
                       "symmetric about its centre, its tubes collinear, and it is fed or loaded only at its centre, "
                       "as Halvorn builds every element.";
    else
        check.limits = length +
                       ", more than 15 % from half-wave resonance, where the substitute cylinder does not hold, so "
                       "the correction for its taper is not applied. Check the tubes' lengths and the design "
                       "frequency.";
    return check;
}

Taper taper(const Tube_Schedule& schedule, double mhz, Element_Kind kind)
{
    Taper t;
    if (schedule.uniform()) {
        check_schedule(schedule, kind);
        t.substitute = Substitute{schedule.half_length(), schedule.sections.front().outside_diameter, 1};
        t.check = check_taper(schedule, mhz, kind);
        t.check.within_limits = true;
        t.check.limits = "The " + element_words(kind) +
                         " is uniform, its own substitute: nothing is corrected, so the method's limits do not apply.";
        return t;
    }
    t.check = check_taper(schedule, mhz, kind);
    t.substitute = leeson_substitute(schedule, kind);
    return t;
}

void check_tubes(const Tube_Schedule& tubes, Element_Kind kind)
{
    Tube_Schedule schedule = tubes;
    if (schedule.sections.empty())
        check_schedule(schedule, kind);
    schedule.sections.back().exposed_length = 1;  // any length: the tip's is solved
    check_telescoping(schedule, kind);
}

std::string schedule_words(const Tube_Schedule& schedule)
{
    const auto& s = schedule.sections;
    if (s.empty())
        return "uniform";
    const auto tenths = [](double metres) { return trimmed_fixed(metres * 1000, 1); };
    if (s.size() == 1)
        return "1 tube, " + tenths(s.front().outside_diameter) + " mm";
    return std::to_string(s.size()) + " tubes, " + tenths(s.front().outside_diameter) + " to " +
           tenths(s.back().outside_diameter) + " mm";
}

Design substitute_design(const Design& placed, const Tube_Schedule& driven, const Tube_Schedule& parasitic)
{
    const Taper d = taper(driven, placed.frequency, Element_Kind::driven);
    const Taper p = taper(parasitic, placed.frequency, Element_Kind::parasitic);
    for (const Taper* t : {&d, &p})
        if (!t->check.within_limits)
            throw Failure(t->check.limits);
    Design design = placed;
    design.de_half_length = d.substitute.half_length;
    design.wire_radius = d.substitute.diameter / 2;
    design.parasitic_half_length = p.substitute.half_length;
    design.parasitic_radius = p.substitute.diameter / 2;
    return design;
}

namespace {

// The tip length whose substitute has the given half length, from Leeson's
// equations alone: where the search through the engine starts. The
// substitute grows with the tip; a bisection over lengths from nearly 0 to
// four times the target finds it, or the nearest end.
double tip_for_substitute(Tube_Schedule schedule, double target, Element_Kind kind)
{
    double low = 1e-4 * target, high = 4 * target;
    const auto substitute_at = [&](double tip) {
        schedule.sections.back().exposed_length = tip;
        return schedule.uniform() ? schedule.half_length() : leeson_substitute(schedule, kind).half_length;
    };
    if (substitute_at(low) >= target)
        return low;
    if (substitute_at(high) <= target)
        return high;
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        (substitute_at(mid) < target ? low : high) = mid;
    }
    return (low + high) / 2;
}

} // namespace

Tube_Schedule with_substitute_length(Tube_Schedule schedule, double half_length, Element_Kind kind)
{
    check_tubes(schedule, kind);
    if (!positive_finite(half_length))
        throw Failure("The " + element_words(kind) + "'s half length is " + show_number(half_length) +
                      " m; it must be a number above 0.");
    schedule.sections.back().exposed_length = tip_for_substitute(schedule, half_length, kind);
    const double reached = schedule.uniform() ? schedule.half_length() : leeson_substitute(schedule, kind).half_length;
    if (std::fabs(reached - half_length) > 1e-6 * half_length)
        throw Failure("The " + element_words(kind) + "'s tubes before the tip are already longer than an element of " +
                      fixed_number(half_length, 3) + " m half length is electrically, so no tip makes it. Make a tube "
                      "before the tip shorter, or leave one out, and try again.");
    return schedule;
}

Design leeson_design(const Design& placed, const Tube_Schedule& driven, const Tube_Schedule& parasitic)
{
    if (driven.sections.empty() && parasitic.sections.empty())
        return placed;
    // An element without tubes is its own substitute: one tube of its wire.
    const auto element = [&](const Tube_Schedule& tubes, double radius, double half_length, Element_Kind kind) {
        return tubes.sections.empty() ? uniform_schedule(2 * radius, half_length)
                                      : with_substitute_length(tubes, half_length, kind);
    };
    return substitute_design(
        placed, element(driven, placed.wire_radius, placed.de_half_length, Element_Kind::driven),
        element(parasitic, parasitic_radius_of(placed), placed.parasitic_half_length, Element_Kind::parasitic));
}

Tip_Solution solve_tips(const Design& placed, const Request& world, const Tube_Schedule& driven,
                        const Tube_Schedule& parasitic, Run_Context& context, int most_runs)
{
    check_design(placed);
    check_tubes(driven, Element_Kind::driven);
    check_tubes(parasitic, Element_Kind::parasitic);
    Request request = single_request(placed.frequency);
    request.ground = world.ground;
    request.conductivity = world.conductivity;
    // The tuning is matched without the conductor's loss: the design's wire
    // and the tubes lose differently, and that difference is no tuning.
    Request lossless = request;
    lossless.conductivity = 0;
    const bool lossy = request.conductivity > 0;

    Tip_Solution solution;
    solution.driven = driven;
    solution.parasitic = parasitic;
    int runs = 0;
    const auto run = [&](const Design& design, const Request& r) {
        if (runs >= most_runs)
            throw Failure("The tips did not settle in " + std::to_string(most_runs) +
                          " engine runs. Check the design with Run once and the tubes' sizes.");
        context.check();
        const Results results = run_request(design, r, context);
        ++runs;
        return results.points.at(0);
    };

    const Point target = run(placed, lossless);
    context.report(runs, most_runs,
                   "The design as it stands: " + impedance_words({target.resistance, target.reactance}));
    solution.designed = lossy ? run(placed, request) : target;
    if (lossy)
        context.report(runs, most_runs,
                       "The design with its conductor's loss: " +
                           impedance_words({solution.designed.resistance, solution.designed.reactance}));

    std::array<double, 2> tip = {tip_for_substitute(driven, placed.de_half_length, Element_Kind::driven),
                                 tip_for_substitute(parasitic, placed.parasitic_half_length, Element_Kind::parasitic)};
    const std::array<double, 2> scale = {placed.de_half_length, placed.parasitic_half_length};
    const std::array<const char*, 2> element = {"driven", "parasitic"};

    // The telescoped antenna at the tips, from one engine run.
    Point last;
    const auto run_at = [&](const std::array<double, 2>& t, const Request& r, const Point& aim) {
        for (int e = 0; e < 2; ++e)
            if (!(t[e] > 1e-3 * scale[e]))
                throw Failure(std::string("The ") + element[e] +
                              " element's tip would have to go to 0 or less: its tubes before the tip are already "
                              "longer than the designed element is electrically. Make a tube before the tip "
                              "shorter, or leave one out, and try again.");
        solution.driven.sections.back().exposed_length = t[0];
        solution.parasitic.sections.back().exposed_length = t[1];
        solution.substitute = substitute_design(placed, solution.driven, solution.parasitic);
        last = run(solution.substitute, r);
        context.report(runs, most_runs,
                       "Tips " + fixed_number(t[0], 4) + " m (driven) and " + fixed_number(t[1], 4) + " m (parasitic): " +
                           impedance_words({last.resistance, last.reactance}) + ", the design's " +
                           impedance_words({aim.resistance, aim.reactance}));
    };
    // The misses in X and R, without loss.
    const auto miss_at = [&](const std::array<double, 2>& t) {
        run_at(t, lossless, target);
        return std::array<double, 2>{last.reactance - target.reactance, last.resistance - target.resistance};
    };
    constexpr double tolerance = 0.01;  // ohms
    const auto settled = [&](const std::array<double, 2>& f) {
        return std::fabs(f[0]) <= tolerance && std::fabs(f[1]) <= tolerance;
    };
    // A step of at most 5 % of the element's half length; one past the
    // centre's end of the tip halves the tip instead, so a short tip is
    // still found.
    const auto step_to = [&](int e, double from, double step) {
        step = std::clamp(step, -0.05 * scale[e], 0.05 * scale[e]);
        return from + step > 0 ? from + step : from / 2;
    };

    // d(X, R)/d(driven tip, parasitic tip), by differences, then Broyden.
    double j[2][2] = {{0, 0}, {0, 0}};
    std::array<double, 2> f = miss_at(tip);
    if (!settled(f)) {
        for (int e = 0; e < 2; ++e) {
            std::array<double, 2> moved = tip;
            const double h = 0.002 * scale[e];
            moved[e] += h;
            const std::array<double, 2> g = miss_at(moved);
            for (int k = 0; k < 2; ++k)
                j[k][e] = (g[k] - f[k]) / h;
        }
        while (!settled(f)) {
            const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
            if (!std::isfinite(det) ||
                !(std::fabs(det) > 1e-9 * (std::fabs(j[0][0] * j[1][1]) + std::fabs(j[0][1] * j[1][0]))))
                throw Failure("The feed impedance hardly changes with the tips' lengths here, so they cannot be "
                              "solved. Check the design with Run once and the spacing.");
            std::array<double, 2> step = {-(j[1][1] * f[0] - j[0][1] * f[1]) / det,
                                          -(-j[1][0] * f[0] + j[0][0] * f[1]) / det};
            double shrink = 1;
            for (int e = 0; e < 2; ++e)
                if (std::fabs(step[e]) > 0.05 * scale[e])
                    shrink = std::min(shrink, 0.05 * scale[e] / std::fabs(step[e]));
            std::array<double, 2> next;
            for (int e = 0; e < 2; ++e) {
                next[e] = step_to(e, tip[e], step[e] * shrink);
                step[e] = next[e] - tip[e];
            }
            const std::array<double, 2> g = miss_at(next);
            const std::array<double, 2> df = {g[0] - f[0], g[1] - f[1]};
            const double norm = step[0] * step[0] + step[1] * step[1];
            for (int k = 0; k < 2; ++k) {
                const double left = df[k] - (j[k][0] * step[0] + j[k][1] * step[1]);
                for (int e = 0; e < 2; ++e)
                    j[k][e] += left * step[e] / norm;
            }
            tip = next;
            f = g;
        }
    }

    if (lossy) {
        // Then the driven element's reactance brought again to the design's,
        // with the conductor's loss, by secant steps on the driven tip.
        const auto x_miss = [&](double t) {
            run_at({t, tip[1]}, request, solution.designed);
            return last.reactance - solution.designed.reactance;
        };
        double t0 = tip[0], m0 = x_miss(t0);
        // dX/dl of the lossless solve, else a dipole's 10 ohms a per cent.
        double slope = j[0][0] != 0 ? j[0][0] : 1000 / scale[0];
        while (std::fabs(m0) > tolerance) {
            if (!std::isfinite(slope) || slope == 0)
                throw Failure("The driven element's reactance does not change with its tip here, so the tip cannot "
                              "be solved. Check the design with Run once.");
            const double t1 = step_to(0, t0, -m0 / slope);
            const double m1 = x_miss(t1);
            slope = (m1 - m0) / (t1 - t0);
            t0 = t1;
            m0 = m1;
        }
        tip[0] = t0;
    }

    // The last run was at the last tips, which settled.
    solution.driven.sections.back().exposed_length = tip[0];
    solution.parasitic.sections.back().exposed_length = tip[1];
    solution.substitute = substitute_design(placed, solution.driven, solution.parasitic);
    solution.telescoped = last;
    solution.driven_taper = taper(solution.driven, placed.frequency, Element_Kind::driven);
    solution.parasitic_taper = taper(solution.parasitic, placed.frequency, Element_Kind::parasitic);
    solution.runs = runs;
    return solution;
}

namespace {

void add_cuts(std::vector<Tube_Cut>& cuts, const Tube_Schedule& schedule, Element_Kind kind)
{
    check_telescoping(schedule, kind);
    const auto& sections = schedule.sections;
    double outer_end = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Tube_Section& s = sections[i];
        outer_end += s.exposed_length;
        Tube_Cut cut;
        cut.element = kind;
        cut.tube = static_cast<int>(i + 1);
        cut.tip = i + 1 == sections.size();
        cut.pieces = i == 0 ? 1 : 2;
        cut.outside_diameter = s.outside_diameter;
        cut.wall = s.wall;
        cut.exposed_length = i == 0 ? 2 * s.exposed_length : s.exposed_length;
        cut.cut_length = i == 0 ? 2 * s.exposed_length : sections[i - 1].overlap + s.exposed_length;
        cut.overlap = cut.tip ? 0 : s.overlap;
        cut.outer_end = outer_end;
        cut.mass = s.wall > 0 ? cut.pieces * tube_mass(s.outside_diameter, s.wall, cut.cut_length) : NAN;
        cuts.push_back(cut);
    }
}

} // namespace

std::vector<Tube_Cut> tube_cuts(const Tube_Schedule& driven, const Tube_Schedule& parasitic)
{
    std::vector<Tube_Cut> cuts;
    add_cuts(cuts, driven, Element_Kind::driven);
    add_cuts(cuts, parasitic, Element_Kind::parasitic);
    return cuts;
}

Table tube_cut_table(const std::vector<Tube_Cut>& cuts)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {
        {"element", "", D::as_given, 0, 0, {"driven", "parasitic"}},
        {"tube", "", D::as_given},
        {"tip", "", D::as_given},
        {"pieces", "", D::as_given},
        {"outside_diameter", "mm", D::at_most, 3},
        {"wall", "mm", D::at_most, 3},
        {"cut_length", "m", D::fixed, 4},
        {"exposed_length", "m", D::fixed, 4},
        {"overlap", "m", D::fixed, 4},
        {"outer_end", "m", D::fixed, 4},
        {"mass", "kg", D::fixed, 3},
    };
    for (const Tube_Cut& c : cuts)
        table.rows.push_back({c.element == Element_Kind::driven ? 0.0 : 1.0, static_cast<double>(c.tube),
                              c.tip ? 1.0 : 0.0, static_cast<double>(c.pieces), c.outside_diameter * 1000,
                              c.wall > 0 ? c.wall * 1000 : NAN, c.cut_length, c.exposed_length, c.overlap, c.outer_end,
                              c.mass});
    return table;
}

std::string tube_cut_csv(const std::vector<Tube_Cut>& cuts) { return table_csv(tube_cut_table(cuts)); }

double tube_mass(double outside_diameter, double wall, double length)
{
    if (!positive_finite(outside_diameter) || !std::isfinite(length) || length < 0)
        throw Failure("A tube of " + show_number(outside_diameter) + " m across and " + show_number(length) +
                      " m long cannot be weighed; its diameter must be above 0 and its length at least 0.");
    if (!positive_finite(wall) || wall > outside_diameter / 2)
        throw Failure("The wall of the tube of " + mm(outside_diameter) + " across is " +
                      (wall == 0 ? std::string("not known") : show_number(wall) + " m") +
                      ", so it cannot be weighed. Give its wall, above 0 and at most half its diameter.");
    const double inside = outside_diameter - 2 * wall;
    return aluminium_density * pi / 4 * (outside_diameter * outside_diameter - inside * inside) * length;
}

double wind_area(const std::vector<Tube_Cut>& cuts)
{
    double area = 0;
    for (const Tube_Cut& c : cuts)
        area += c.outside_diameter * c.exposed_length * c.pieces;
    return area;
}

double wind_load(double area, double speed, double air_density, double drag_coefficient)
{
    return 0.5 * air_density * speed * speed * drag_coefficient * area;
}

Mechanics wind_figures(const std::vector<Tube_Cut>& cuts, const std::optional<Boom_Tube>& boom, double wind_speed,
                       double air_density, double drag_coefficient)
{
    Mechanics m;
    m.element_area = wind_area(cuts);
    m.boom_area = boom ? boom->outside_diameter * boom->length : 0;
    m.wind_area = m.element_area + m.boom_area;
    m.wind_speed = wind_speed;
    m.air_density = air_density;
    m.drag_coefficient = drag_coefficient;
    m.wind_load = wind_load(m.wind_area, wind_speed, air_density, drag_coefficient);
    return m;
}

Mechanics mechanics(const Tube_Schedule& driven, const Tube_Schedule& parasitic, const std::optional<Boom_Tube>& boom,
                    double wind_speed, double air_density, double drag_coefficient)
{
    if (!std::isfinite(wind_speed) || wind_speed < 0)
        throw Failure("The wind speed is " + show_number(wind_speed) + " m/s; it must be a number, 0 or above.");
    if (!positive_finite(air_density) || !positive_finite(drag_coefficient))
        throw Failure("The air density and the drag coefficient must be numbers above 0.");
    const std::vector<Tube_Cut> cuts = tube_cuts(driven, parasitic);
    Mechanics m = wind_figures(cuts, boom, wind_speed, air_density, drag_coefficient);
    for (const Tube_Cut& c : cuts) {
        const double mass = tube_mass(c.outside_diameter, c.wall, c.cut_length) * c.pieces;
        (c.element == Element_Kind::driven ? m.driven_mass : m.parasitic_mass) += mass;
    }
    if (boom) {
        if (!positive_finite(boom->length))
            throw Failure("The boom's length is " + show_number(boom->length) + " m; it must be a number above 0.");
        m.boom_mass = tube_mass(boom->outside_diameter, boom->wall, boom->length);
    }
    m.mass = m.driven_mass + m.parasitic_mass + m.boom_mass;
    return m;
}
