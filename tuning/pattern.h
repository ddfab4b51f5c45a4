#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/link.h"
#include "tuning/document.h"
#include "tuning/table.h"

// Radiation pattern cuts of a design: the requests for them, what the engine
// gives back as angles and gains, and the figures read from a cut.
//
// Angles are the engine's. In azimuth the angle is phi: 0 points past the
// parasitic element (+x), 180 past the driven element. In elevation the cut
// runs through the boom from the horizon past the parasitic element (0)
// over the zenith (90) to the horizon past the driven element (180).

enum class Plane { azimuth, elevation };

struct Cut_Point {
    double angle = 0;  // degrees
    double gain = 0;   // total gain, dBi
};

struct Cut {
    Plane plane = Plane::azimuth;
    Ground ground = Ground::free_space;
    double elevation = 0;  // azimuth only: the cut's angle above the horizon
    std::vector<Cut_Point> points;  // in angle order, 1 degree apart
    // Elevation over ground only: the whole cut again, 0.1 degree apart,
    // from a second run (run_pattern, run_cut_step). Above a few
    // wavelengths the lobes are narrower than a degree and the 1 degree
    // points can miss the main one altogether, so the figures read the
    // lobe from these; the drawing and the table keep the points above.
    std::vector<Cut_Point> fine;
};

// The request of one cut: the design's frequency, the ground, and for
// azimuth the cone at `elevation` degrees above the horizon (0: the plane of
// the elements), phi 0 to 360; for elevation phi 0 with theta from 90 down
// to -90, which the engine turns into phi 180 past the zenith.
Request cut_request(const Design& design, Plane plane, Ground ground, double elevation = 0, double conductivity = 0);

// The cut in a run's results for that request; fails with a message for the
// user when they do not hold every direction asked for.
Cut cut_of(const Results& results, Plane plane, Ground ground, double elevation = 0);

// One engine run for one cut; a stop through the context ends it with
// Stopped.
Cut run_cut(const Design& design, Plane plane, Ground ground, double elevation = 0,
            Run_Context& context = Run_Context::none(), double conductivity = 0);

// The request of an elevation cut's fine points: as cut_request, 0.1 degree
// apart (1801 directions).
Request fine_elevation_request(const Design& design, Ground ground, double conductivity = 0);

// The elevation cut of a run of fine_elevation_request, its points and its
// fine points alike, as run_take_off reads it; fails as cut_of does.
Cut fine_cut_of(const Results& results, Ground ground);

// The take-off angle over a ground from one engine run: the elevation cut
// every 0.1 degree alone, read as figures_of reads it; none in free space
// (no run then).
std::optional<double> run_take_off(const Design& design, Ground ground, Run_Context& context = Run_Context::none(),
                                   double conductivity = 0);

// The fine points of an elevation cut over ground from a second engine run;
// none in free space, where no take-off is read. Returns the runs it took.
int add_fine_points(const Design& design, Cut& elevation_cut, Run_Context& context = Run_Context::none(),
                    double conductivity = 0);

// What a cut shows. Gains in dBi, ratios in dB, angles in degrees as the
// cut counts them.
struct Figures {
    double max_gain = 0;
    double max_angle = 0;
    double front_to_back = 0;  // the maximum against the direction opposite it
    // The maximum against the strongest gain behind it: in azimuth and in
    // free space the 120 degrees about the direction opposite it; in
    // elevation over a ground the whole back quadrant, from the horizon
    // behind up to the zenith.
    double front_to_rear = 0;
    std::optional<double> beamwidth;  // between the -3 dB points; none when the lobe has no such edges in the cut
    std::optional<double> take_off;   // elevation over ground: the main lobe's angle above its horizon
};

// The figures of a cut. An azimuth cut is a full circle; a free-space
// elevation cut is one half of a circle whose other half, below the plane
// of the elements, mirrors it; over ground the elevation cut ends at the
// horizons, and the direction opposite an angle is the one at the same
// height on the other side of the zenith. Fails on a cut without points.
Figures figures_of(const Cut& cut);

// The radius a gain `db` against the maximum is plotted at: on the
// log-periodic scale that amateur antenna plots use (every 2 dB down
// shrinks the radius by 0.89), shifted so that `range_db` down is the
// centre (0) and the maximum the rim (1); gains beyond either end lie
// there. Unlike a linear scale in dB it sets -3 dB clear of the rim.
double plot_radius(double db, double range_db);

// A cut as a table: one row a direction, its angle in degrees and its gain
// in dBi, each to at most 2 decimals. In azimuth the angle is phi; in
// elevation it runs from the horizon in the beam's direction (0) over the
// zenith (90) to the horizon behind it (180), in that order, so the lobe
// over ground reads at its take-off angle. A gain the engine could not
// compute (its -999.99 dBi, as along a ground) is blank.
Table cut_table(const Cut& cut);
// The cut's table as CSV.
std::string cut_csv(const Cut& cut);
// A cut's figures as one row, rounded as the pattern window shows them; a
// figure the cut does not have is blank. An azimuth cut adds the elevation
// it lies at.
Table figures_table(const Cut& cut, const Figures& figures);

// Both cuts for a design over a ground, one engine run each, and over ground
// a second run for the elevation cut's fine points: three in all. Over
// ground the azimuth cut lies at the take-off angle found in the elevation
// cut, since a horizontally polarised beam sends nothing along the ground
// itself. Over ground the height must stand above the wires' radius
// (check_height).
struct Pattern {
    Cut azimuth;
    Cut elevation;
    Figures azimuth_figures;
    Figures elevation_figures;
};
// Progress counts the engine runs, two in free space, three over ground.
// `conductivity` (S/m, a material; 0 for a perfect conductor) loads every wire of its runs.
Pattern run_pattern(const Design& design, Ground ground, Run_Context& context = Run_Context::none(),
                    double conductivity = 0);

// One cut as the pattern window draws it, for a step of the command line:
// the cut, its figures and the engine runs it took. Over ground an
// elevation cut takes two runs (its points, then its fine points), and an
// azimuth cut two (the fine elevation points alone for its take-off angle,
// then its own).
struct Cut_Step {
    Cut cut;
    Figures figures;
    int engine_runs = 0;
};
// Progress counts its engine runs.
Cut_Step run_cut_step(const Design& design, Plane plane, Ground ground, Run_Context& context = Run_Context::none(),
                      double conductivity = 0);

// The same for the design in its world: the engine given engine_design
// (placed at the conditions' height; telescoped elements as their
// substitutes, the tips through the store), over their ground, every wire
// of the conditions' material. The faces compute patterns through these. A
// cut step's engine runs count the tips' runs made for it.
Pattern run_pattern(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                    Run_Context& context = Run_Context::none());
Cut_Step run_cut_step(const Design& design, Plane plane, const Conditions& conditions, Telescoping_Store& store,
                      Run_Context& context = Run_Context::none());
// The same with a store of their own: the tips, if any, solved anew.
Pattern run_pattern(const Design& design, const Conditions& conditions, Run_Context& context = Run_Context::none());
Cut_Step run_cut_step(const Design& design, Plane plane, const Conditions& conditions,
                      Run_Context& context = Run_Context::none());
