#include "tuning/pattern.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <numbers>
#include <system_error>

#include "state/failure.h"
#include "tuning/height.h"

namespace {

constexpr int azimuth_count = 361;    // phi 0 to 360, both ends, so a drawn curve closes
constexpr int elevation_count = 181;  // theta 90 to -90
constexpr int fine_count = 1801;      // the same, 0.1 degree apart

// The cut as a ring of directions around its circle, or, over ground, as a
// stretch between the horizons.
struct Ring {
    std::vector<Cut_Point> points;
    bool circular = true;

    std::size_t size() const { return points.size(); }
    // The angle of point i, counted on from the first point around the
    // circle as often as i wraps.
    double angle(long i) const
    {
        const long n = static_cast<long>(size());
        const long turns = i >= 0 ? i / n : -((-i + n - 1) / n);
        return points[static_cast<std::size_t>(i - turns * n)].angle + 360.0 * static_cast<double>(turns);
    }
    double gain(long i) const
    {
        const long n = static_cast<long>(size());
        return points[static_cast<std::size_t>(((i % n) + n) % n)].gain;
    }
};

Ring ring_of(const Cut& cut)
{
    Ring ring;
    ring.points = cut.fine.empty() ? cut.points : cut.fine;
    std::sort(ring.points.begin(), ring.points.end(),
              [](const Cut_Point& a, const Cut_Point& b) { return a.angle < b.angle; });
    if (cut.plane == Plane::azimuth) {
        // 360 is 0 again.
        if (ring.points.size() > 1 && ring.points.back().angle - ring.points.front().angle >= 360 - 1e-9)
            ring.points.pop_back();
    } else if (cut.ground == Ground::free_space) {
        // Below the plane of the elements the beam mirrors the one above it.
        for (std::size_t i = ring.points.size(); i-- > 0;) {
            const Cut_Point p = ring.points[i];  // a copy: the vector grows
            if (p.angle > 0 && p.angle < 180)
                ring.points.push_back({360 - p.angle, p.gain});
        }
    } else {
        ring.circular = false;
    }
    return ring;
}

// The gain at an angle, straight between the neighbouring points (in dB).
double gain_at(const Ring& ring, double angle)
{
    const std::vector<Cut_Point>& p = ring.points;
    if (p.size() == 1)
        return p.front().gain;
    if (ring.circular) {
        angle = p.front().angle + std::fmod(std::fmod(angle - p.front().angle, 360.0) + 360.0, 360.0);
    } else {
        angle = std::clamp(angle, p.front().angle, p.back().angle);
    }
    const long n = static_cast<long>(p.size());
    const long last = ring.circular ? n : n - 1;
    for (long i = 0; i < last; ++i) {
        const double a0 = ring.angle(i);
        const double a1 = ring.angle(i + 1);
        if (angle >= a0 && angle <= a1) {
            if (a1 == a0)
                return ring.gain(i);
            const double t = (angle - a0) / (a1 - a0);
            return ring.gain(i) + t * (ring.gain(i + 1) - ring.gain(i));
        }
    }
    return p.back().gain;
}

// The edge of the lobe around point `top` in one direction (`step` +1 or
// -1): the angle where the gain falls below `level`, straight between the
// points on either side; none when the cut ends or turns full circle first.
std::optional<double> edge(const Ring& ring, long top, long step, double level)
{
    const long n = static_cast<long>(ring.size());
    for (long k = 1; k < n; ++k) {
        const long i = top + step * k;
        if (!ring.circular && (i < 0 || i >= n))
            return std::nullopt;
        const double g = ring.gain(i);
        if (g < level) {
            const long inside = i - step;
            const double g_in = ring.gain(inside);
            const double t = (g_in - level) / (g_in - g);
            return ring.angle(inside) + t * (ring.angle(i) - ring.angle(inside));
        }
    }
    return std::nullopt;
}

double rounded(double angle) { return std::round(angle * 100) / 100; }

} // namespace

Request cut_request(const Design& design, Plane plane, Ground ground, double elevation, double conductivity)
{
    Request request = single_request(design.frequency);
    request.ground = ground;
    request.conductivity = conductivity;
    Directions& d = request.directions;
    if (plane == Plane::azimuth) {
        d = {90 - elevation, 0, 1, 0, 1, azimuth_count};
    } else {
        d = {90, -1, elevation_count, 0, 0, 1};
    }
    return request;
}

namespace {

// The points of a cut's run, `wanted` directions, as the cut counts them.
std::vector<Cut_Point> points_of(const Results& results, Plane plane, std::size_t wanted)
{
    const std::size_t found = results.points.empty() ? 0 : results.points.front().gains.size();
    if (found != wanted)
        throw Failure("The NEC-2 engine's report holds " + std::to_string(found) + " of the " +
                      std::to_string(wanted) +
                      " directions of the pattern. Check that the engine installed is a complete NEC-2 engine, "
                      "then press Refresh.");
    std::vector<Cut_Point> points;
    points.reserve(wanted);
    for (const Gain& g : results.points.front().gains)
        points.push_back({plane == Plane::azimuth ? rounded(g.phi) : rounded(90 - g.theta), g.total_db});
    return points;
}

} // namespace

Cut cut_of(const Results& results, Plane plane, Ground ground, double elevation)
{
    Cut cut;
    cut.plane = plane;
    cut.ground = ground;
    cut.elevation = plane == Plane::azimuth ? elevation : 0;
    cut.points = points_of(results, plane, plane == Plane::azimuth ? azimuth_count : elevation_count);
    return cut;
}

Request fine_elevation_request(const Design& design, Ground ground, double conductivity)
{
    Request request = cut_request(design, Plane::elevation, ground, 0, conductivity);
    request.directions = {90, -0.1, fine_count, 0, 0, 1};
    return request;
}

std::optional<double> run_take_off(const Design& design, Ground ground, Run_Context& context, double conductivity)
{
    if (ground == Ground::free_space)
        return std::nullopt;
    return figures_of(fine_cut_of(run_request(design, fine_elevation_request(design, ground, conductivity), context),
                                  ground))
        .take_off;
}

Cut fine_cut_of(const Results& results, Ground ground)
{
    Cut cut;
    cut.plane = Plane::elevation;
    cut.ground = ground;
    cut.fine = points_of(results, Plane::elevation, fine_count);
    cut.points = cut.fine;
    return cut;
}

int add_fine_points(const Design& design, Cut& cut, Run_Context& context, double conductivity)
{
    if (cut.plane != Plane::elevation || cut.ground == Ground::free_space)
        return 0;
    // The whole cut, not a stretch around the 1 degree maximum: on a tall
    // mast that maximum may lie on another lobe than the main one.
    cut.fine = points_of(run_request(design, fine_elevation_request(design, cut.ground, conductivity), context), Plane::elevation, fine_count);
    return 1;
}

Cut run_cut(const Design& design, Plane plane, Ground ground, double elevation, Run_Context& context,
            double conductivity)
{
    return cut_of(run_request(design, cut_request(design, plane, ground, elevation, conductivity), context), plane, ground,
                  elevation);
}

double plot_radius(double db, double range_db)
{
    const double at_floor = std::pow(0.89, range_db / 2);
    return (std::pow(0.89, -std::clamp(db, -range_db, 0.0) / 2) - at_floor) / (1 - at_floor);
}

Figures figures_of(const Cut& cut)
{
    if (cut.points.empty())
        throw Failure("The pattern has no directions to read figures from.");
    const Ring ring = ring_of(cut);
    const auto top_at = std::max_element(ring.points.begin(), ring.points.end(),
                                         [](const Cut_Point& a, const Cut_Point& b) { return a.gain < b.gain; });
    const long n = static_cast<long>(ring.size());
    long top = top_at - ring.points.begin();
    if (!ring.circular) {
        // Over a ground a tall mast makes many lobes of nearly the same
        // gain, which the engine's 0.01 dB and a 0.1 degree step cannot
        // rank: the main lobe is the lowest one within 0.1 dB of the
        // highest, climbed from the horizon on the beam's side.
        const long step = ring.angle(top) > 90 ? -1 : 1;
        long i = step < 0 ? n - 1 : 0;
        while (ring.gain(i) < top_at->gain - 0.1)
            i += step;
        while (i + step >= 0 && i + step < n && ring.gain(i + step) >= ring.gain(i))
            i += step;
        top = i;
    }
    const double top_gain = ring.gain(top);
    // The engine prints gains to 0.01 dB, so a broad beam has a run of equal
    // highest points; the beam points at the middle of that run.
    long first = top;
    long last = first;
    const auto on_top = [&](long i) { return (ring.circular || (i >= 0 && i < n)) && ring.gain(i) == top_gain; };
    while (last - first < n - 1 && on_top(first - 1))
        --first;
    while (last - first < n - 1 && on_top(last + 1))
        ++last;

    Figures f;
    f.max_gain = top_gain;
    if (last - first == n - 1)  // the same gain everywhere: no beam to point at
        first = last = top;
    f.max_angle = (ring.angle(first) + ring.angle(last)) / 2;
    if (!cut.fine.empty())  // read to 0.1 degree, the fine points' step
        f.max_angle = std::round(f.max_angle * 10) / 10;
    if (ring.circular)
        f.max_angle = std::fmod(f.max_angle + 360, 360.0);
    const double opposite = ring.circular ? f.max_angle + 180 : 180 - f.max_angle;
    f.front_to_back = f.max_gain - gain_at(ring, opposite);

    // Front to rear takes the worst case: the strongest rear lobe. In the
    // azimuth cut, and in free space, the rear is the 120 degrees about the
    // direction opposite the maximum. Over a ground the elevation cut's rear
    // is the whole back quadrant, every direction behind the zenith from the
    // horizon up: 120 degrees about the back would stop short of the high
    // rear lobes of a tall mast (ten wavelengths up they are 2.7 dB stronger
    // than any within it) and, for a lobe standing high, reach over the
    // zenith into the beam itself.
    double rear = gain_at(ring, opposite);
    if (cut.plane == Plane::elevation && !ring.circular) {
        // The side of a direction along the boom is the sign of its cosine.
        double front_side = std::cos(f.max_angle * std::numbers::pi / 180);
        if (std::fabs(front_side) < 1e-9)  // straight up: the side the lobe leans to
            front_side = gain_at(ring, f.max_angle - 1) - gain_at(ring, f.max_angle + 1);
        for (const Cut_Point& p : ring.points)
            if (std::cos(p.angle * std::numbers::pi / 180) * front_side < -1e-9)
                rear = std::max(rear, p.gain);
    } else {
        for (const double end : {opposite - 60, opposite + 60})
            rear = std::max(rear, gain_at(ring, end));
        for (const Cut_Point& p : ring.points) {
            double off = std::fabs(p.angle - opposite);
            if (ring.circular)
                off = std::fmod(off, 360.0), off = std::min(off, 360 - off);
            if (off <= 60)
                rear = std::max(rear, p.gain);
        }
    }
    f.front_to_rear = f.max_gain - rear;

    const double level = f.max_gain - 3;
    const auto right = edge(ring, last, 1, level);
    const auto left = edge(ring, first, -1, level);
    if (right && left)
        f.beamwidth = std::min(*right - *left, 360.0);

    if (cut.plane == Plane::elevation && cut.ground != Ground::free_space)
        f.take_off = std::min(f.max_angle, 180 - f.max_angle);
    return f;
}

Table cut_table(const Cut& cut)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{cut.plane == Plane::azimuth ? "phi" : "elevation", "deg", D::at_most, 2},
                     {"gain", "dbi", D::at_most, 2}};
    // An elevation cut counts from the horizon the beam points to, so that
    // its lobe reads at the take-off angle whichever element it points past.
    const bool from_driven_side =
        cut.plane == Plane::elevation && !cut.points.empty() && figures_of(cut).max_angle > 90;
    for (const Cut_Point& p : cut.points)
        table.rows.push_back({from_driven_side ? 180 - p.angle : p.angle, gain_or_nan(p.gain)});
    if (from_driven_side)
        std::reverse(table.rows.begin(), table.rows.end());
    return table;
}

std::string cut_csv(const Cut& cut) { return table_csv(cut_table(cut)); }

Table figures_table(const Cut& cut, const Figures& f)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{"max_gain", "dbi", D::fixed, 2},      {"max_angle", "deg", D::at_most, 2},
                     {"front_to_back", "db", D::fixed, 2}, {"front_to_rear", "db", D::fixed, 2},
                     {"beamwidth", "deg", D::fixed, 1},    {"take_off", "deg", D::at_most, 2}};
    table.rows.push_back({f.max_gain, f.max_angle, f.front_to_back, f.front_to_rear, f.beamwidth.value_or(NAN),
                          f.take_off.value_or(NAN)});
    if (cut.plane == Plane::azimuth) {
        table.columns.push_back({"elevation", "deg", D::at_most, 2});
        table.rows.back().push_back(cut.elevation);
    }
    return table;
}

namespace {

constexpr const char* correct_height = "Give a height above the wire radius and try again.";

// In free space the azimuth cut lies in the boom's plane whatever the
// elevation cut shows, so the two runs go at once, on two cores. A failure
// is told as when they ran in turn: the elevation cut's first.
void both_cuts_at_once(const Design& design, Pattern& pattern, Run_Context& context, double conductivity)
{
    context.report(0, 2, "the elevation and azimuth cuts");
    const auto azimuth = [&] { return run_cut(design, Plane::azimuth, Ground::free_space, 0, context, conductivity); };
    std::future<Cut> beside;
    try {
        beside = std::async(std::launch::async, azimuth);
    } catch (const std::system_error&) {
        // No thread to be had: the two run in turn.
    }
    std::exception_ptr failure;
    try {
        pattern.elevation = run_cut(design, Plane::elevation, Ground::free_space, 0, context, conductivity);
        context.report(1, 2, "the azimuth cut");
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        if (beside.valid())
            pattern.azimuth = beside.get();
        else if (!failure)
            pattern.azimuth = azimuth();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    context.check();
}

} // namespace

Pattern run_pattern(const Design& design, Ground ground, Run_Context& context, double conductivity)
{
    check_height(design, ground, correct_height);
    Pattern pattern;
    if (ground == Ground::free_space) {
        both_cuts_at_once(design, pattern, context, conductivity);
        pattern.elevation_figures = figures_of(pattern.elevation);
        pattern.azimuth_figures = figures_of(pattern.azimuth);
        context.report(2, 2);
        return pattern;
    }
    const long runs = 3;
    long done = 0;
    context.report(done++, runs, "the elevation cut");
    pattern.elevation = run_cut(design, Plane::elevation, ground, 0, context, conductivity);
    context.report(done, runs, "the take-off angle");
    done += add_fine_points(design, pattern.elevation, context, conductivity);
    pattern.elevation_figures = figures_of(pattern.elevation);
    const double elevation = pattern.elevation_figures.take_off.value_or(0);
    context.report(done, runs, "the azimuth cut");
    pattern.azimuth = run_cut(design, Plane::azimuth, ground, elevation, context, conductivity);
    pattern.azimuth_figures = figures_of(pattern.azimuth);
    context.report(runs, runs);
    return pattern;
}

Cut_Step run_cut_step(const Design& design, Plane plane, Ground ground, Run_Context& context, double conductivity)
{
    check_height(design, ground, correct_height);
    Cut_Step step;
    double elevation = 0;
    const bool take_off_first = plane == Plane::azimuth && ground != Ground::free_space;
    const bool fine = plane == Plane::elevation && ground != Ground::free_space;
    const int runs = 1 + (take_off_first || fine ? 1 : 0);
    if (take_off_first) {
        // The take-off angle from the fine elevation cut alone, as the
        // pattern's figures read it.
        context.report(0, runs, "the take-off angle");
        elevation = run_take_off(design, ground, context, conductivity).value_or(0);
        ++step.engine_runs;
    }
    context.report(step.engine_runs, runs, plane == Plane::azimuth ? "the azimuth cut" : "the elevation cut");
    step.cut = run_cut(design, plane, ground, elevation, context, conductivity);
    step.engine_runs += 1 + add_fine_points(design, step.cut, context, conductivity);
    step.figures = figures_of(step.cut);
    context.report(runs, runs);
    return step;
}

Pattern run_pattern(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                    Run_Context& context)
{
    check_conditions(conditions);
    return run_pattern(engine_design(design, conditions, store, context), conditions.ground, context,
                       material_of(conditions).conductivity);
}

Cut_Step run_cut_step(const Design& design, Plane plane, const Conditions& conditions, Telescoping_Store& store,
                      Run_Context& context)
{
    check_conditions(conditions);
    int runs = 0;
    const Design antenna = engine_design(design, conditions, store, context, &runs);
    Cut_Step step = run_cut_step(antenna, plane, conditions.ground, context, material_of(conditions).conductivity);
    step.engine_runs += runs;
    return step;
}

Pattern run_pattern(const Design& design, const Conditions& conditions, Run_Context& context)
{
    Telescoping_Store store;
    return run_pattern(design, conditions, store, context);
}

Cut_Step run_cut_step(const Design& design, Plane plane, const Conditions& conditions, Run_Context& context)
{
    Telescoping_Store store;
    return run_cut_step(design, plane, conditions, store, context);
}
