/*
 * Computes a design's gain over a grid of directions and reduces it to figures, words and tables.
 * The step fixes the grid in a request, the engine runs it, and the flat list of gains gets its
 * angles back purely by position, so the results must be read with the same request that produced
 * them. The figures are taken last, from the finished points, and the drawing functions need them
 * for the maximum and the floor. Input or results that cannot be used end in a Failure.
 */
#include "tuning/sphere.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/pattern.h"

namespace {

constexpr double degree = std::numbers::pi / 180;
// What the engine prints for a gain it could not compute.
constexpr double no_gain = -999.99;

// An angle as the words give it: whole degrees, or to a tenth.
std::string angle_text(double angle)
{
    // A small negative angle rounds to negative zero, as -0.04 does, hence the test for "-0" after
    // it.
    const std::string text = trimmed_fixed(std::round(angle * 10) / 10, 1);
    return text == "-0" ? "0" : text;
}

// The unit vector toward a direction.
struct Toward {
    double x, y, z;
};
// Theta is measured from the z axis, so theta 90 with phi 0 gives x = 1 and, but for rounding, y =
// z = 0.
Toward toward(double theta, double phi)
{
    return {std::sin(theta * degree) * std::cos(phi * degree), std::sin(theta * degree) * std::sin(phi * degree),
            std::cos(theta * degree)};
}

} // namespace

Request sphere_request(const Design& design, Ground ground, double conductivity, double step)
{
    // Steps in a quarter circle, which must come out whole: 2 gives 45, while 7 gives 12.86 and is
    // refused. The tolerance absorbs the rounding of the division. The separate limit of 90
    // matters because a huge step would give a quotient near 0, which passes as whole and leaves
    // no columns.
    const double quarter = 90 / step;
    if (!std::isfinite(step) || !(step > 0) || step > 90 || std::fabs(quarter - std::round(quarter)) > 1e-9)
        throw Failure("The 3-D pattern's step of " + show_number(step) +
                      " degrees does not divide 90 degrees. Choose a step such as 1, 2, 5 or 10 degrees.");
    const int per_quarter = static_cast<int>(std::round(quarter));
    Request request = single_request(design.frequency);
    request.ground = ground;
    request.conductivity = conductivity;
    // Over a ground the engine computes nothing below the horizon.
    const int theta_count = (ground == Ground::free_space ? 2 : 1) * per_quarter + 1;
    // Theta takes in both ends of its range, hence the extra row; phi stops a step short of 360,
    // which would repeat phi 0. At 2 degrees that is 91 rows by 180 columns in free space, 46 by
    // 180 over a ground.
    request.directions = {0, step, theta_count, 0, step, 4 * per_quarter};
    return request;
}

Sphere sphere_of(const Results& results, const Request& request)
{
    const Directions& d = request.directions;
    Sphere sphere;
    sphere.ground = request.ground;
    sphere.theta_step = d.theta_step;
    sphere.phi_step = d.phi_step;
    sphere.theta_count = d.theta_count;
    sphere.phi_count = d.phi_count;
    const std::size_t wanted = static_cast<std::size_t>(d.theta_count) * static_cast<std::size_t>(d.phi_count);
    // Only the first point is looked at, since the request holds a single frequency. A report
    // without points counts as 0 directions and so fails below, before front() is called on an
    // empty list.
    const std::size_t found = results.points.empty() ? 0 : results.points.front().gains.size();
    if (found != wanted)
        throw Failure("The NEC-2 engine's report holds " + std::to_string(found) + " of the " +
                      std::to_string(wanted) +
                      " directions of the 3-D pattern. Check that the engine installed is a complete NEC-2 "
                      "engine, then try again.");
    sphere.points.reserve(wanted);
    const std::vector<Gain>& gains = results.points.front().gains;
    // Undoes the engine's order, theta fastest: with 91 rows at 2 degrees, k = 200 is row 18 of
    // column 2, so theta 36 and phi 4.
    for (std::size_t k = 0; k < wanted; ++k) {
        // The grid's own angles: the engine's are sums of the step.
        const auto i = static_cast<int>(k % static_cast<std::size_t>(d.theta_count));
        const auto j = static_cast<int>(k / static_cast<std::size_t>(d.theta_count));
        Sphere_Point p{d.theta_start + i * d.theta_step, d.phi_start + j * d.phi_step, std::nullopt};
        if (gains[k].total_db > no_gain)
            p.gain = gains[k].total_db;
        sphere.points.push_back(p);
    }
    // Must follow the loop and the counts above, because the figures are read through at(), which
    // finds a point by theta_count.
    sphere.figures = sphere_figures(sphere);
    return sphere;
}

Sphere run_sphere(const Design& design, Ground ground, Run_Context& context, double conductivity, double step)
{
    check_height(design, ground, "Give a height above the wire radius and try again.");
    const Request request = sphere_request(design, ground, conductivity, step);
    context.report(0, 1, "the full sphere");
    Sphere sphere = sphere_of(run_request(design, request, context), request);
    context.report(1, 1);
    return sphere;
}

Sphere run_sphere(const Design& design, const Conditions& conditions, Run_Context& context)
{
    // This store lasts for the one call; a caller with several spheres to compute can pass its own
    // to the overload below.
    Telescoping_Store store;
    return run_sphere(design, conditions, store, context);
}

Sphere run_sphere(const Design& design, const Conditions& conditions, Telescoping_Store& store, Run_Context& context,
                  int* runs)
{
    // Checked first, because engine_design may itself make engine runs for the tips.
    check_conditions(conditions);
    return run_sphere(engine_design(design, conditions, store, context, runs), conditions.ground, context,
                      material_of(conditions).conductivity);
}

Sphere_Figures sphere_figures(const Sphere& sphere)
{
    Sphere_Figures f;
    f.theta_step = sphere.theta_step;
    f.phi_step = sphere.phi_step;

    // Left empty until a gain turns up, so that no starting value can pass for a computed maximum.
    std::optional<double> top;
    for (const Sphere_Point& p : sphere.points)
        if (p.gain && (!top || *p.gain > *top))
            top = p.gain;
    if (!top)
        throw Failure("The NEC-2 engine computed the gain toward none of the directions of the 3-D pattern. Check "
                      "the design and try again.");
    f.max_gain = *top;
    f.floor = f.max_gain - sphere_range_db;

    // The engine prints 0.01 dB, so a broad beam has several directions of
    // the highest gain: the beam points at the one nearest their middle.
    Toward middle{0, 0, 0};
    // Exact comparison is right here, since top is a copy of one of these gains, and a point
    // without a gain never equals it. The sum is not scaled to unit length because only the order
    // of the products below matters. With equal gains at theta 40, 42 and 44 on one phi, the sum
    // points at 42, which wins.
    for (const Sphere_Point& p : sphere.points)
        if (p.gain == top) {
            const Toward t = toward(p.theta, p.phi);
            middle = {middle.x + t.x, middle.y + t.y, middle.z + t.z};
        }
    // Below what the best direction can reach: the products add up to the squared length of the
    // sum, so at least one is not negative, rounding aside. The 1e-12 margin keeps the first of
    // tied directions; at the zenith, where every phi is the same direction, that is phi 0.
    double nearest = -2;
    for (const Sphere_Point& p : sphere.points)
        if (p.gain == top) {
            const Toward t = toward(p.theta, p.phi);
            const double along = t.x * middle.x + t.y * middle.y + t.z * middle.z;
            if (along > nearest + 1e-12) {
                nearest = along;
                f.max_theta = p.theta;
                f.max_phi = p.phi;
            }
        }

    // Each direction stands for the cell of the sphere around it: theta half
    // a step either side (the first and last row only inward, so the cells
    // fill 0 to 180, or to the horizon, and no more), phi a step. A cell's
    // solid angle is phi_step (cos(theta_low) - cos(theta_high)).
    const double last_theta = (sphere.theta_count - 1) * sphere.theta_step;
    // The cells add up to 4 pi in free space, so 0 dBi everywhere averages 1. Over a ground they
    // add up to 2 pi but the divisor stays 4 pi, so there an even 3.01 dBi averages 1.
    double power = 0;
    for (int i = 0; i < sphere.theta_count; ++i) {
        const double theta = i * sphere.theta_step;
        // At 2 degrees the first row covers theta 0 to 1, the second 1 to 3. Without the clamps
        // the end rows would reach past the range.
        const double low = std::max(0.0, theta - sphere.theta_step / 2);
        const double high = std::min(last_theta, theta + sphere.theta_step / 2);
        const double cell = sphere.phi_step * degree * (std::cos(low * degree) - std::cos(high * degree));
        // Gains are summed as power ratios, 10 dBi counting as 10, since decibels cannot be
        // averaged directly. A direction without a gain adds nothing.
        double row = 0;
        for (int j = 0; j < sphere.phi_count; ++j)
            if (const auto& g = sphere.at(i, j).gain)
                row += std::pow(10.0, *g / 10);
        power += row * cell;
    }
    f.average_gain = power / (4 * std::numbers::pi);
    return f;
}

double drawn_gain(const Sphere_Figures& f, const Sphere_Point& p)
{
    return p.gain ? std::max(*p.gain, f.floor) : f.floor;
}

// The figures must come from the point's own sphere: then the level handed on runs from 0 at the
// maximum to -40 at the floor.
double drawn_radius(const Sphere_Figures& f, const Sphere_Point& p)
{
    return plot_radius(drawn_gain(f, p) - f.max_gain, sphere_range_db);
}

std::string direction_words(double theta, double phi)
{
    // At the poles phi has no meaning, so both return before it is mentioned.
    if (std::fabs(theta) < 1e-9)
        return "straight up";
    if (std::fabs(theta - 180) < 1e-9)
        return "straight down";
    // Theta 62 becomes 28 degrees up and theta 100 becomes 10 degrees down. Elevations under 0.05
    // would round to 0 degrees, so they are called the horizon instead.
    const double elevation = 90 - theta;
    std::string words = std::fabs(elevation) < 0.05 ? std::string("along the horizon")
                        : elevation > 0 ? angle_text(elevation) + " degrees up"
                                        : angle_text(-elevation) + " degrees down";
    words += ", toward phi " + angle_text(phi);
    if (std::fabs(phi) < 1e-9)
        words += " (past the parasitic element)";
    else if (std::fabs(phi - 180) < 1e-9)
        words += " (past the driven element)";
    return words;
}

Table sphere_table(const Sphere& sphere)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{"theta", "deg", D::at_most, 2}, {"phi", "deg", D::at_most, 2}, {"gain", "dbi", D::at_most, 2}};
    table.rows.reserve(sphere.points.size());
    // NaN marks a missing gain, so the row stays in place and its cell is left blank.
    for (const Sphere_Point& p : sphere.points)
        table.rows.push_back({p.theta, p.phi, p.gain.value_or(NAN)});
    return table;
}

Table sphere_figures_table(const Sphere_Figures& f)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{"max_gain", "dbi", D::fixed, 2},   {"max_theta", "deg", D::at_most, 2},
                     {"max_phi", "deg", D::at_most, 2},  {"average_gain", "", D::fixed, 3},
                     {"theta_step", "deg", D::at_most, 2}, {"phi_step", "deg", D::at_most, 2},
                     {"floor", "dbi", D::fixed, 2}};
    // Values meet their columns by position alone, so a change to one list needs the same change
    // in the other.
    table.rows.push_back({f.max_gain, f.max_theta, f.max_phi, f.average_gain, f.theta_step, f.phi_step, f.floor});
    return table;
}
