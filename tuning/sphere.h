#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/link.h"
#include "tuning/document.h"
#include "tuning/table.h"

// The pattern of a design toward every direction of the sphere (over a
// ground, of the half above it), from one engine run, and what it shows.
//
// Angles are the engine's: theta from the zenith (0) over the horizon (90)
// to the nadir (180); phi from +x, past the parasitic element (0), round
// through past the driven element (180).

// The grid's step in theta and in phi, degrees. At 2 degrees the maximum
// is the 1 degree grid's to 0.01 dB (5 degrees lose 0.03 dB on a lobe 28
// degrees up over ground) and the average agrees with nec2c's own to 1e-4,
// for 16380 directions that take the engine about 0.13 s; 1 degree would
// take four times the directions, the report and the drawing, and 0.5 s.
inline constexpr double sphere_step_deg = 2;
// The drawing shows gains down to this far below the maximum; weaker ones,
// and those the engine could not compute, lie on the floor.
inline constexpr double sphere_range_db = 40;

struct Sphere_Point {
    double theta = 0;  // degrees
    double phi = 0;    // degrees
    // Total power gain, dBi; none where the engine could not compute one
    // (it prints -999.99, as along a ground).
    std::optional<double> gain;
};

// What the sphere shows.
struct Sphere_Figures {
    double max_gain = 0;   // dBi
    double max_theta = 0;  // degrees, the direction of the maximum
    double max_phi = 0;
    // The power radiated over the power accepted at the feed: the power
    // gain integrated over the sphere (over a ground, over the half above
    // it), each direction weighted by the solid angle of its cell, over
    // 4 pi. 1 for a lossless design in free space or over perfect ground;
    // below 1 by the wires' losses, and over a real ground by what the
    // ground takes.
    double average_gain = 0;
    double theta_step = 0;  // degrees
    double phi_step = 0;
    double floor = 0;  // dBi: the drawing's floor, sphere_range_db below the maximum
};

// The directions of a sphere: theta_count rows from theta 0 in steps of
// theta_step (to 180 in free space, to the horizon over a ground), each
// with phi_count directions from phi 0 in steps of phi_step to one step
// short of 360.
struct Sphere {
    Ground ground = Ground::free_space;
    double theta_step = 0;
    double phi_step = 0;
    int theta_count = 0;
    int phi_count = 0;
    // In the engine's order, theta varying fastest: theta row i of phi
    // column j at j * theta_count + i.
    std::vector<Sphere_Point> points;
    Sphere_Figures figures;

    const Sphere_Point& at(int theta_index, int phi_index) const
    {
        return points[static_cast<std::size_t>(phi_index) * static_cast<std::size_t>(theta_count) +
                      static_cast<std::size_t>(theta_index)];
    }
};

// The request of a sphere: the design's frequency, the ground, the grid of
// `step` degrees (which must divide 90, so that the horizon and the boom's
// directions lie on it). Fails with a message for a step that does not.
Request sphere_request(const Design& design, Ground ground, double conductivity = 0, double step = sphere_step_deg);

// The sphere in a run's results for that request, with its figures; fails
// with a message for the user when they do not hold every direction asked
// for, or hold no gain at all.
Sphere sphere_of(const Results& results, const Request& request);

// One engine run for the sphere of a design over a ground; over ground the
// height must stand above the wires' radius (check_height). Progress counts
// the one run; a stop through the context ends it with Stopped.
// `conductivity` (S/m, a material; 0 for a perfect conductor) loads every wire.
Sphere run_sphere(const Design& design, Ground ground, Run_Context& context = Run_Context::none(),
                  double conductivity = 0, double step = sphere_step_deg);
// The same for the design in its world (placed, over its ground, in its metal):
// the faces compute the sphere through this.
Sphere run_sphere(const Design& design, const Conditions& conditions, Run_Context& context = Run_Context::none());
// The same with the tips of telescoped elements through the store: the
// engine given engine_design. `runs` adds the tips' runs made for it.
Sphere run_sphere(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                  Run_Context& context = Run_Context::none(), int* runs = nullptr);

// The figures of a sphere's points. The maximum is the highest gain; among
// directions of the same highest gain (the engine prints 0.01 dB) the one
// nearest their middle. Fails on a sphere without a computed gain.
Sphere_Figures sphere_figures(const Sphere& sphere);

// A gain as drawn: the point's gain, no lower than the floor; the floor
// where the engine computed none.
double drawn_gain(const Sphere_Figures& figures, const Sphere_Point& point);
// The radius a gain is drawn at, from 0 at the floor to 1 at the maximum,
// on the log-periodic scale of amateur antenna plots (every 2 dB below the
// maximum shrinks the radius by 0.89), as the pattern window's cuts.
double drawn_radius(const Sphere_Figures& figures, const Sphere_Point& point);

// A direction in words, as the figures name it: "28 degrees up, toward phi
// 180 (past the driven element)", "straight up".
std::string direction_words(double theta, double phi);

// The sphere as a table: one row a direction, theta and phi in degrees and
// the gain in dBi to 2 decimals; blank where the engine computed none.
Table sphere_table(const Sphere& sphere);
// The figures as one row: max_gain_dbi, max_theta_deg, max_phi_deg,
// average_gain, theta_step_deg, phi_step_deg, floor_dbi.
Table sphere_figures_table(const Sphere_Figures& figures);
