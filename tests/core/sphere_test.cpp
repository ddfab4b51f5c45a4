#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/construction.h"
#include "tuning/pattern.h"
#include "tuning/sphere.h"

namespace {

constexpr double degree = std::numbers::pi / 180;

// Results as the engine's report gives them for a sphere's request: phi
// outer, theta inner, each gain from the function.
Results results_for(const Request& request, const std::function<double(double, double)>& gain)
{
    const Directions& d = request.directions;
    Point point;
    point.frequency = request.start_mhz;
    for (int p = 0; p < d.phi_count; ++p)
        for (int t = 0; t < d.theta_count; ++t) {
            const double theta = d.theta_start + t * d.theta_step;
            const double phi = d.phi_start + p * d.phi_step;
            point.gains.push_back({theta, phi, gain(theta, phi)});
        }
    return {{point}};
}

Sphere sphere_from(Ground ground, const std::function<double(double, double)>& gain, double step = sphere_step_deg)
{
    const Request request = sphere_request(start_up_design(), ground, 0, step);
    return sphere_of(results_for(request, gain), request);
}

double db(double ratio) { return 10 * std::log10(ratio); }

// Degrees between two directions.
double apart(double theta1, double phi1, double theta2, double phi2)
{
    const double c = std::sin(theta1 * degree) * std::sin(theta2 * degree) * std::cos((phi1 - phi2) * degree) +
                     std::cos(theta1 * degree) * std::cos(theta2 * degree);
    return std::acos(std::clamp(c, -1.0, 1.0)) / degree;
}

} // namespace

TEST(SphereRequest, AsksTheWholeSphereOrTheHalfAboveTheGroundInOneRun)
{
    const Design design = start_up_design();
    const struct {
        const char* name;
        Ground ground;
        double step;
        Directions d;
    } cases[] = {
        {"free space, 2 degrees", Ground::free_space, 2, {0, 2, 91, 0, 2, 180}},
        {"perfect ground, 2 degrees", Ground::perfect, 2, {0, 2, 46, 0, 2, 180}},
        {"average ground, 5 degrees", Ground::average, 5, {0, 5, 19, 0, 5, 72}},
        {"free space, 0.5 degrees", Ground::free_space, 0.5, {0, 0.5, 361, 0, 0.5, 720}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Request r = sphere_request(design, c.ground, 3e7, c.step);
        EXPECT_EQ(r.start_mhz, design.frequency);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.ground, c.ground);
        EXPECT_EQ(r.conductivity, 3e7);
        EXPECT_EQ(r.directions, c.d);
    }
    EXPECT_EQ(sphere_request(design, Ground::free_space).directions.theta_step, sphere_step_deg);
    for (double step : {7.0, 0.0, -2.0, 100.0, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(step);
        EXPECT_NE(failure_of([&] { sphere_request(design, Ground::free_space, 0, step); }).find("does not divide 90"),
                  std::string::npos);
    }
}

// The average of gains known in closed form: the solid angle weights are
// right when a gain the same everywhere averages to itself, and a short
// dipole's 1.5 sin^2 to 1; what the engine could not compute adds nothing.
TEST(SphereFigures, AverageGainWeighsEachDirectionByItsSolidAngle)
{
    const struct {
        const char* name;
        Ground ground;
        double step;
        std::function<double(double, double)> gain;
        double average, within;
    } cases[] = {
        {"isotropic, free space", Ground::free_space, 2, [](double, double) { return 0.0; }, 1, 1e-12},
        {"isotropic, 10 degree steps", Ground::free_space, 10, [](double, double) { return 0.0; }, 1, 1e-12},
        {"twice isotropic over ground", Ground::perfect, 2, [](double, double) { return db(2); }, 1, 1e-12},
        {"upper half only", Ground::free_space, 2, [](double theta, double) { return theta <= 90 ? 0 : -999.99; },
         (1 + std::sin(1 * degree)) / 2, 1e-12},
        {"vertical short dipole", Ground::free_space, 2,
         [](double theta, double) { return db(1.5 * std::pow(std::sin(theta * degree), 2)); }, 1, 2e-4},
        {"horizontal short dipole along y", Ground::free_space, 2,
         [](double theta, double phi) {
             const double along = std::sin(theta * degree) * std::sin(phi * degree);
             return db(1.5 * (1 - along * along));
         },
         1, 2e-4},
        {"a lossy ground's half", Ground::average, 2, [](double, double) { return db(1.2); }, 0.6, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sphere s = sphere_from(c.ground, c.gain, c.step);
        EXPECT_NEAR(s.figures.average_gain, c.average, c.within);
        EXPECT_EQ(s.figures.theta_step, c.step);
        EXPECT_EQ(s.figures.phi_step, c.step);
    }
}

TEST(SphereFigures, TheMaximumAndItsDirection)
{
    // A beam toward theta 62, phi 180, falling 0.05 dB a degree.
    const Sphere beam = sphere_from(Ground::perfect, [](double theta, double phi) {
        return 11.9 - 0.05 * apart(theta, phi, 62, 180);
    });
    EXPECT_DOUBLE_EQ(beam.figures.max_gain, 11.9);
    EXPECT_EQ(beam.figures.max_theta, 62);
    EXPECT_EQ(beam.figures.max_phi, 180);
    EXPECT_DOUBLE_EQ(beam.figures.floor, 11.9 - sphere_range_db);

    // Printed to 0.01 dB, five directions around theta 90, phi 180 share the
    // highest gain: the beam points at their middle.
    const Sphere flat = sphere_from(Ground::free_space, [](double theta, double phi) {
        return apart(theta, phi, 90, 180) <= 2.5 ? 6.29 : 6.28;
    });
    EXPECT_EQ(flat.figures.max_gain, 6.29);
    EXPECT_EQ(flat.figures.max_theta, 90);
    EXPECT_EQ(flat.figures.max_phi, 180);

    // A beam across phi 0 = 360.
    const Sphere across = sphere_from(Ground::free_space, [](double theta, double phi) {
        return apart(theta, phi, 90, 0) <= 2.5 ? 3 : 2;
    });
    EXPECT_EQ(across.figures.max_theta, 90);
    EXPECT_EQ(across.figures.max_phi, 0);

    EXPECT_NE(failure_of([] { sphere_from(Ground::perfect, [](double, double) { return -999.99; }); })
                  .find("none of the directions"),
              std::string::npos);
}

// Along the ground the engine prints -999.99: such a gain is absent, blank in
// the table and drawn at the floor, never a number.
TEST(SphereFigures, AGainTheEngineCouldNotComputeIsAbsentAndDrawnAtTheFloor)
{
    const Sphere s = sphere_from(Ground::perfect, [](double theta, double) {
        return theta == 90 ? -999.99 : theta == 88 ? -70.0 : 7 - 0.1 * std::fabs(theta - 60);
    });
    ASSERT_EQ(s.points.size(), 46u * 180u);
    const Sphere_Point& horizon = s.at(45, 0);
    EXPECT_EQ(horizon.theta, 90);
    EXPECT_FALSE(horizon.gain.has_value());
    EXPECT_DOUBLE_EQ(drawn_gain(s.figures, horizon), 7 - sphere_range_db);
    EXPECT_DOUBLE_EQ(drawn_radius(s.figures, horizon), 0);
    // Below the floor: drawn at it, its own gain kept.
    const Sphere_Point& weak = s.at(44, 3);
    EXPECT_EQ(weak.theta, 88);
    EXPECT_EQ(weak.phi, 6);
    ASSERT_TRUE(weak.gain.has_value());
    EXPECT_EQ(*weak.gain, -70);
    EXPECT_DOUBLE_EQ(drawn_gain(s.figures, weak), s.figures.floor);
    EXPECT_DOUBLE_EQ(drawn_radius(s.figures, weak), 0);
    // The maximum at the rim; 3 dB down on the log-periodic scale.
    EXPECT_DOUBLE_EQ(drawn_radius(s.figures, s.at(30, 7)), 1);
    const double at_floor = std::pow(0.89, sphere_range_db / 2);
    EXPECT_NEAR(drawn_radius(s.figures, s.at(0, 0)), (std::pow(0.89, 3) - at_floor) / (1 - at_floor), 1e-12);

    const Table t = sphere_table(s);
    ASSERT_EQ(t.rows.size(), s.points.size());
    EXPECT_EQ(table_csv(t).rfind("theta_deg,phi_deg,gain_dbi\n0,0,1\n2,0,1.2\n", 0), 0u) << table_csv(t).substr(0, 60);
    EXPECT_EQ(cell_text(t.columns[2], t.rows[45][2]), "");   // theta 90, phi 0: blank
    EXPECT_EQ(cell_text(t.columns[2], t.rows[44][2]), "-70");
    EXPECT_EQ(cell_text(t.columns[0], t.rows[46][0]), "0");  // the next phi starts at the zenith
    EXPECT_EQ(cell_text(t.columns[1], t.rows[46][1]), "2");

    const Table f = sphere_figures_table(s.figures);
    EXPECT_EQ(table_csv(f), "max_gain_dbi,max_theta_deg,max_phi_deg,average_gain,theta_step_deg,phi_step_deg,floor_dbi\n"
                            "7.00,60,0," + cell_text(f.columns[3], s.figures.average_gain) + ",2,2,-33.00\n");
}

TEST(SphereFigures, FailInWordsOnAReportShortOfDirections)
{
    const Request request = sphere_request(start_up_design(), Ground::free_space);
    Results results = results_for(request, [](double, double) { return 1.0; });
    results.points.front().gains.pop_back();
    const std::string message = failure_of([&] { sphere_of(results, request); });
    EXPECT_NE(message.find("holds 16379 of the 16380 directions of the 3-D pattern"), std::string::npos) << message;
    EXPECT_NE(failure_of([&] { sphere_of(Results{}, request); }).find("holds 0 of the 16380"), std::string::npos);
}

TEST(SphereWords, NameTheDirection)
{
    const struct {
        double theta, phi;
        const char* words;
    } cases[] = {
        {0, 0, "straight up"},
        {180, 90, "straight down"},
        {62, 180, "28 degrees up, toward phi 180 (past the driven element)"},
        {90, 0, "along the horizon, toward phi 0 (past the parasitic element)"},
        {117.5, 42, "27.5 degrees down, toward phi 42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(direction_words(c.theta, c.phi), c.words);
}

namespace {

// The engine's own average power gain of a design, from a deck of the
// test's own whose RP card asks nec2c for it (XNDA 1001: A = 1), every
// degree of theta from the zenith to `last_theta` and of phi from 0 to 360
// (the engine weighs the ends of the phi range by half), run by the test
// itself. nec2c averages over the solid angle it names on the same line;
// returned is the power over the whole sphere's 4 pi, as the sphere's
// figure counts it.
double engine_average_gain(const Design& d, const char* ground_card, int last_theta, double conductivity = 0)
{
    char deck[2048];
    std::string loads;
    if (conductivity > 0) {
        char ld[128];
        std::snprintf(ld, sizeof ld, "LD 5,1,0,0,%.6g\nLD 5,2,0,0,%.6g\n", conductivity, conductivity);
        loads = ld;
    }
    std::snprintf(deck, sizeof deck,
                  "CM own sphere\nCE\n"
                  "GW 1,25,0,%.12g,%.12g,0,%.12g,%.12g,%.12g\n"
                  "GW 2,25,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g\n"
                  "GE 0\n%sFR 0,1,0,0,%.12g,0\n%s\nEX 0,1,13,0,1.0,0.0\n"
                  "RP 0,%d,361,1001,0,0,1,1\nEN\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height, d.wire_radius,
                  loads.c_str(), d.frequency, ground_card,
                  last_theta + 1);
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::istringstream report(read_file("own.out"));
    std::string line;
    while (std::getline(report, line)) {
        double average = 0, solid = 0;
        if (std::sscanf(line.c_str(), " AVERAGE POWER GAIN: %lf - SOLID ANGLE USED IN AVERAGING: (%lf)*PI", &average,
                        &solid) == 2)
            return average * solid / 4;
    }
    ADD_FAILURE() << "no AVERAGE POWER GAIN line in nec2c's report";
    return NAN;
}

struct Real_Engine {
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
};

} // namespace

TEST(SphereWithTheRealEngine, AverageGainIsTheEnginesOwnAveragePowerGain)
{
    Real_Engine real;
    Design over_ground = start_up_design();
    over_ground.height = 10.668;  // 35 feet
    const double aluminium = material_named("aluminium")->conductivity;
    const struct {
        const char* name;
        Design design;
        Ground ground;
        const char* card;
        int last_theta;
        double conductivity;
    } cases[] = {
        {"free space", start_up_design(), Ground::free_space, "GN -1", 180, 0},
        {"free space, aluminium", start_up_design(), Ground::free_space, "GN -1", 180, aluminium},
        {"perfect ground", over_ground, Ground::perfect, "GN 1", 90, 0},
        {"average ground", over_ground, Ground::average, "GN 2,0,0,0,13,.005", 90, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Sphere s = run_sphere(c.design, c.ground, Run_Context::none(), c.conductivity);
        const double engine = engine_average_gain(c.design, c.card, c.last_theta, c.conductivity);
        EXPECT_NEAR(s.figures.average_gain, engine, 5e-4) << s.figures.average_gain << " against nec2c's " << engine;
        if (c.ground != Ground::average && c.conductivity == 0)  // lossless: all the power accepted is radiated
            EXPECT_NEAR(s.figures.average_gain, 1, 0.01);
        else
            EXPECT_LT(s.figures.average_gain, 0.995);
    }
}

TEST(SphereWithTheRealEngine, TheMaximumIsThePatternWindowsMaximum)
{
    Real_Engine real;
    Design over_ground = start_up_design();
    over_ground.height = 10.668;
    for (const auto& [name, design, ground] :
         {std::tuple{"free space", start_up_design(), Ground::free_space},
          std::tuple{"perfect ground", over_ground, Ground::perfect},
          std::tuple{"average ground", over_ground, Ground::average}}) {
        SCOPED_TRACE(name);
        const Sphere s = run_sphere(design, ground);
        const Pattern p = run_pattern(design, ground);
        const double window = std::max(p.azimuth_figures.max_gain, p.elevation_figures.max_gain);
        // The cuts are finer than the sphere's grid: the sphere's maximum is
        // no higher, and two degrees off the top of a lobe lose little.
        EXPECT_LE(s.figures.max_gain, window + 0.005);
        EXPECT_NEAR(s.figures.max_gain, window, ground == Ground::free_space ? 0.005 : 0.05);
        // The same direction: past the driven element of the reflector, up
        // at the take-off angle over a ground.
        EXPECT_EQ(s.figures.max_phi, 180);
        const double take_off = p.elevation_figures.take_off.value_or(0);
        EXPECT_LE(std::fabs(90 - s.figures.max_theta - take_off), sphere_step_deg);
    }
}
