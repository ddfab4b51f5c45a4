#include "tuning/sweep.h"

#include <cmath>
#include <cctype>
#include <complex>

#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/pattern.h"

namespace {

constexpr Band bands[] = {
    {"160 m", 1.8, 2.0},       {"80 m", 3.5, 4.0},        {"60 m", 5.3515, 5.3665}, {"40 m", 7.0, 7.3},
    {"30 m", 10.1, 10.15},     {"20 m", 14.0, 14.35},     {"17 m", 18.068, 18.168}, {"15 m", 21.0, 21.45},
    {"12 m", 24.89, 24.99},    {"10 m", 28.0, 29.7},      {"6 m", 50.0, 54.0},      {"4 m", 70.0, 70.5},
    {"2 m", 144.0, 148.0},
};


std::string mhz(double value) { return fixed_number(value, 3) + " MHz"; }

// A difference of two gains printed to 0.01 dB, without the float noise of
// the subtraction (13.270000000000001).
double rounded_ratio(double db) { return std::round(db * 100) / 100; }

// The gain toward the given theta and phi, if the point has it (the
// report prints angles to 0.01 degree).
const Gain* gain_toward(const Point& point, double theta, double phi)
{
    for (const Gain& g : point.gains)
        if (std::fabs(g.theta - theta) < 0.006 && std::fabs(g.phi - phi) < 1e-6)
            return &g;
    return nullptr;
}

// The frequency where the SWR crosses 2 between a point at or above 2 and
// its neighbour below 2.
double crossing(const Sweep_Point& above, const Sweep_Point& below)
{
    if (!std::isfinite(above.swr))
        return below.frequency;
    const double t = (above.swr - 2) / (above.swr - below.swr);
    return above.frequency + t * (below.frequency - above.frequency);
}

} // namespace

std::span<const Band> amateur_bands() { return bands; }

const Band* band_of(double mhz)
{
    for (const Band& b : bands)
        if (mhz >= b.low_mhz && mhz <= b.high_mhz)
            return &b;
    return nullptr;
}

Sweep_Settings default_settings(double design_mhz)
{
    Sweep_Settings settings;
    if (const Band* band = band_of(design_mhz)) {
        settings.start_mhz = band->low_mhz;
        settings.stop_mhz = band->high_mhz;
    } else {
        settings.start_mhz = design_mhz * 0.98;
        settings.stop_mhz = design_mhz * 1.02;
    }
    return settings;
}

void check_settings(const Sweep_Settings& s)
{
    if (!positive_finite(s.start_mhz))
        throw Failure("The start frequency of the sweep is " + show_number(s.start_mhz) +
                      " MHz; it must be above 0. Correct it and try again.");
    if (!std::isfinite(s.stop_mhz) || s.stop_mhz <= s.start_mhz)
        throw Failure("The stop frequency of the sweep (" + show_number(s.stop_mhz) +
                      " MHz) is not above its start (" + show_number(s.start_mhz) +
                      " MHz). Make the stop the higher of the two.");
    if (s.points < min_points || s.points > max_points)
        throw Failure("The sweep has " + std::to_string(s.points) + " points; it can have from " +
                      std::to_string(min_points) + " to " + std::to_string(max_points) + ". Correct it and try again.");
    if (!positive_finite(s.z0))
        throw Failure("The reference impedance Z0 is " + show_number(s.z0) +
                      " ohms; it must be above 0 (50 for most coaxial cables). Correct it and try again.");
}

Sweep_Settings read_settings(std::string_view start_mhz, std::string_view stop_mhz, std::string_view points,
                             std::string_view z0)
{
    const auto number = [](std::string_view text, const std::string& what, const std::string& example) {
        const auto value = try_strict_number(text);
        if (!value)
            throw Failure("The " + what + " \"" + std::string(text) + "\" is not a number. Type it as a number, for example " +
                          example + ".");
        return *value;
    };
    Sweep_Settings s;
    s.start_mhz = number(start_mhz, "start frequency", "14.0");
    s.stop_mhz = number(stop_mhz, "stop frequency", "14.35");
    const double count = number(points, "number of points", "41");
    if (count != std::floor(count) || count < min_points || count > max_points)
        throw Failure("The number of points must be a whole number from " + std::to_string(min_points) + " to " +
                      std::to_string(max_points) + "; it is " + std::string(points) + ". Correct it and try again.");
    s.points = static_cast<int>(count);
    s.z0 = number(z0, "reference impedance Z0", "50");
    check_settings(s);
    return s;
}

Request sweep_request(const Sweep_Settings& settings, double elevation)
{
    Request request = single_request(settings.start_mhz);
    request.count = settings.points;
    request.step_mhz = (settings.stop_mhz - settings.start_mhz) / (settings.points - 1);
    request.ground = settings.ground;
    request.conductivity = settings.conductivity;
    request.directions.theta_start = 90 - elevation;
    return request;
}

double forward_phi(const Design& design) { return design.parasitic_half_length < design.de_half_length ? 0 : 180; }

std::string forward_words(double phi)
{
    return phi == 0 ? "toward phi 0, the director" : "toward phi 180, past the driven element";
}

bool Sweep_Point::computed() const
{
    return !std::isnan(resistance) && !std::isnan(swr) && !std::isnan(forward_gain) && !std::isnan(reverse_gain);
}

std::string swr_text(double swr, int places)
{
    if (std::isnan(swr))
        return "";
    if (std::isinf(swr))
        return "\u221E";
    if (swr > 99)
        return "> 99";
    return fixed_number(swr, places);
}

double swr(double resistance, double reactance, double z0)
{
    if (!(resistance > 0))
        return INFINITY;
    const std::complex<double> z(resistance, reactance);
    const double gamma = std::abs((z - z0) / (z + z0));
    return gamma >= 1 ? INFINITY : (1 + gamma) / (1 - gamma);
}

std::vector<Sweep_Point> sweep_points(const Results& results, double z0, double forward_direction, double elevation)
{
    const auto gain = [](const Gain* g) { return gain_or_nan(g->total_db); };
    std::vector<Sweep_Point> points;
    points.reserve(results.points.size());
    for (const Point& p : results.points) {
        const Gain* forward = gain_toward(p, 90 - elevation, forward_direction);
        const Gain* reverse = gain_toward(p, 90 - elevation, forward_direction == 0 ? 180 : 0);
        if (!forward || !reverse)
            throw Failure("The engine's report at " + mhz(p.frequency) +
                          " lacks the gain along the boom. The engine may have stopped early; try again.");
        Sweep_Point point{p.frequency, p.resistance, p.reactance, swr(p.resistance, p.reactance, z0),
                          gain(forward), gain(reverse), rounded_ratio(gain(forward) - gain(reverse))};
        if (p.resistance < 0)  // no solution of the wires' currents: nothing of the point stands
            point.resistance = point.reactance = point.swr = point.forward_gain = point.reverse_gain =
                point.front_to_back = NAN;
        points.push_back(point);
    }
    return points;
}

Sweep_Figures sweep_figures(const std::vector<Sweep_Point>& points)
{
    Sweep_Figures f;
    if (points.empty())
        return f;
    for (const Sweep_Point& p : points)
        f.uncomputed += p.computed() ? 0 : 1;
    // The lowest SWR among the points that have one.
    std::size_t m = 0;
    while (m + 1 < points.size() && std::isnan(points[m].swr))
        ++m;
    for (std::size_t i = m + 1; i < points.size(); ++i)
        if (points[i].swr < points[m].swr)
            m = i;
    f.lowest_swr = points[m].swr;
    f.lowest_swr_mhz = points[m].frequency;
    f.start_mhz = points.front().frequency;
    f.stop_mhz = points.back().frequency;
    f.front_to_back_at_start = points.front().front_to_back;
    f.front_to_back_at_stop = points.back().front_to_back;
    if (!(points[m].swr < 2))
        return f;

    Swr_Band band;
    std::size_t lo = m;
    while (lo > 0 && points[lo - 1].swr < 2)
        --lo;
    band.low_at_edge = lo == 0;
    band.low_mhz = band.low_at_edge ? points.front().frequency : crossing(points[lo - 1], points[lo]);
    std::size_t hi = m;
    while (hi + 1 < points.size() && points[hi + 1].swr < 2)
        ++hi;
    band.high_at_edge = hi + 1 == points.size();
    band.high_mhz = band.high_at_edge ? points.back().frequency : crossing(points[hi + 1], points[hi]);
    f.bandwidth = band;
    return f;
}

Sweep run_sweep(const Design& boxes, const Sweep_Settings& settings, Run_Context& context)
{
    check_settings(settings);
    Design design = boxes;
    if (settings.height)
        design.height = *settings.height;
    check_height(design, settings.ground, "Give a height above the wire radius and try again.");
    Sweep sweep;
    sweep.settings = settings;
    sweep.height = design.height;
    sweep.forward_phi = forward_phi(design);
    const long runs = settings.ground == Ground::free_space ? 1 : 2;
    if (settings.ground != Ground::free_space) {
        context.report(0, runs, "the take-off angle");
        sweep.elevation = run_take_off(design, settings.ground, context, settings.conductivity).value_or(0);
        ++sweep.engine_runs;
    }
    context.report(runs - 1, runs, "the sweep");
    // The run checks the design first.
    const Results results = run_request(design, sweep_request(settings, sweep.elevation), context);
    context.report(runs, runs);
    sweep.points = sweep_points(results, settings.z0, sweep.forward_phi, sweep.elevation);
    if (sweep.points.size() != static_cast<std::size_t>(settings.points))
        throw Failure("The engine's report holds " + std::to_string(sweep.points.size()) + " of the " +
                      std::to_string(settings.points) + " frequencies of the sweep. Try again, or with fewer points.");
    sweep.figures = sweep_figures(sweep.points);
    return sweep;
}

std::vector<Impedance_Point> impedances_of(const std::vector<Sweep_Point>& points)
{
    std::vector<Impedance_Point> impedances;
    for (const Sweep_Point& p : points)
        if (std::isfinite(p.resistance) && std::isfinite(p.reactance))
            impedances.push_back({p.frequency, {p.resistance, p.reactance}});
    return impedances;
}

Table sweep_table(const std::vector<Sweep_Point>& points)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{"frequency", "mhz", D::fixed, 6},   {"resistance", "ohm", D::as_given, 0},
                     {"reactance", "ohm", D::as_given, 0}, {"swr", "", D::fixed, 3, 99},
                     {"forward_gain", "dbi", D::as_given, 0}, {"reverse_gain", "dbi", D::as_given, 0},
                     {"front_to_back", "db", D::as_given, 0}};
    for (const Sweep_Point& p : points)
        table.rows.push_back({p.frequency, p.resistance, p.reactance, p.swr, p.forward_gain, p.reverse_gain,
                              p.front_to_back});
    return table;
}

std::string sweep_csv(const std::vector<Sweep_Point>& points) { return table_csv(sweep_table(points)); }

Table figures_table(const Sweep_Figures& f)
{
    using D = Column::Decimals;
    const std::optional<Swr_Band>& band = f.bandwidth;
    Table table;
    table.columns = {{"lowest_swr", "", D::fixed, 2, 99},        {"lowest_swr", "mhz", D::fixed, 3},
                     {"swr_2_low", "mhz", D::fixed, 3},        {"swr_2_high", "mhz", D::fixed, 3},
                     {"swr_2_bandwidth", "mhz", D::fixed, 3},  {"front_to_back_start", "db", D::fixed, 2},
                     {"front_to_back_stop", "db", D::fixed, 2}};
    table.rows.push_back({f.lowest_swr, f.lowest_swr_mhz, band ? band->low_mhz : NAN, band ? band->high_mhz : NAN,
                          band ? band->high_mhz - band->low_mhz : NAN, f.front_to_back_at_start,
                          f.front_to_back_at_stop});
    return table;
}

std::vector<std::string> swr_figure_lines(const Sweep_Figures& f)
{
    std::vector<std::string> lines;
    if (std::isfinite(f.lowest_swr))
        lines.push_back("Lowest SWR " + swr_text(f.lowest_swr) + " at " + mhz(f.lowest_swr_mhz));
    else if (std::isnan(f.lowest_swr))
        lines.push_back("Lowest SWR: none (the engine could compute no point)");
    else
        lines.push_back("Lowest SWR: infinite at every point (no power reaches the antenna)");
    if (!f.bandwidth) {
        lines.push_back("2:1 SWR bandwidth: none (no point below 2)");
    } else {
        const Swr_Band& b = *f.bandwidth;
        const double khz = (b.high_mhz - b.low_mhz) * 1000;
        const bool open = b.low_at_edge || b.high_at_edge;
        lines.push_back("2:1 SWR bandwidth " + fixed_number(b.low_mhz, 3) + (b.low_at_edge ? " (sweep start)" : "") + " to " +
                        mhz(b.high_mhz) + (b.high_at_edge ? " (sweep stop)" : "") + ", " + (open ? "at least " : "") +
                        fixed_number(khz, 0) + " kHz");
    }
    return lines;
}

std::vector<std::string> figure_lines(const Sweep_Figures& f)
{
    std::vector<std::string> lines = swr_figure_lines(f);
    const auto ratio = [](double db) { return std::isnan(db) ? std::string("not computed") : fixed_number(db, 2) + " dB"; };
    lines.push_back("F/B " + ratio(f.front_to_back_at_start) + " at " + mhz(f.start_mhz) + ", " +
                    ratio(f.front_to_back_at_stop) + " at " + mhz(f.stop_mhz));
    return lines;
}

std::vector<std::string> sweep_condition_parts(const Sweep& sweep)
{
    std::string ground = ground_words(sweep.settings.ground, sweep.height);
    ground[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ground[0])));
    if (sweep.settings.ground != Ground::free_space)
        ground += ", gains " + fixed_number(sweep.elevation, 1) + " degrees up (the take-off angle at the design frequency)";
    std::vector<std::string> parts = {ground, "forward " + forward_words(sweep.forward_phi)};
    if (sweep.figures.uncomputed > 0)
        parts.push_back(std::to_string(sweep.figures.uncomputed) + " of " + std::to_string(sweep.points.size()) +
                        " points could not be computed (left blank)");
    return parts;
}

std::string sweep_conditions(const Sweep& sweep)
{
    const std::vector<std::string> parts = sweep_condition_parts(sweep);
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += "; " + parts[i];
    return text;
}
