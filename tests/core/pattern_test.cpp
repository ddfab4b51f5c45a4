#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/evaluation.h"
#include "tuning/height.h"
#include "tuning/pattern.h"
#include "tuning/precalc_run.h"
#include "tuning/sweep.h"

namespace {

// A cut at 1 degree from a gain function: azimuth 0 to 360 (both ends, as
// the engine gives it), elevation 0 to 180.
Cut make_cut(Plane plane, Ground ground, const std::function<double(double)>& gain)
{
    Cut cut;
    cut.plane = plane;
    cut.ground = ground;
    const int last = plane == Plane::azimuth ? 360 : 180;
    for (int a = 0; a <= last; ++a)
        cut.points.push_back({double(a), gain(a)});
    return cut;
}

// Degrees between two directions on a circle.
double apart(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360 - d);
}

TEST(PatternFigures, FromCutsWithKnownValues)
{
    const struct {
        const char* name;
        Cut cut;
        double max_gain, max_angle, front_to_back, front_to_rear;
        std::optional<double> beamwidth, take_off;
    } cases[] = {
        // A reflector's beam toward phi 180 falling 0.1 dB a degree.
        {"azimuth, beam at 180", make_cut(Plane::azimuth, Ground::free_space,
                                          [](double a) { return 6 - 0.1 * apart(a, 180); }),
         6, 180, 18, 12, 60.0, std::nullopt},
        // A beam at 250 whose strongest rear lobe lies 40 degrees off the
        // opposite direction, and whose -3 dB points fall between the points.
        {"azimuth, beam at 250, rear lobe off axis", make_cut(Plane::azimuth, Ground::free_space,
                                                               [](double a) {
                                                                   const double d = apart(a, 250);
                                                                   if (d <= 50) return 8 - 0.4 * d;
                                                                   if (d <= 140) return -12 + (d - 50) / 18;
                                                                   return -7 - 0.1 * (d - 140);
                                                               }),
         8, 250, 19, 15, 15.0, std::nullopt},
        // The beam straddles phi 0 = 360.
        {"azimuth, beam across 0", make_cut(Plane::azimuth, Ground::free_space,
                                            [](double a) { return 3 - 0.4 * apart(a, 355); }),
         3, 355, 72, 48, 15.0, std::nullopt},
        // Gains as printed, to 0.01 dB: six equal highest points from 88 to 93;
        // the beam points at their middle.
        {"azimuth, flat top", make_cut(Plane::azimuth, Ground::free_space,
                                       [](double a) {
                                           return a >= 88 && a <= 93 ? 5 : 5 - 0.1 * std::min(apart(a, 88), apart(a, 93));
                                       }),
         5, 90.5, 17.7, 11.75, 65.0, std::nullopt},
        // Nothing to point at: every figure 0, no lobe edges.
        {"azimuth, the same gain everywhere", make_cut(Plane::azimuth, Ground::free_space,
                                                      [](double) { return 2.15; }),
         2.15, 0, 0, 0, std::nullopt, std::nullopt},
        // In free space the beam along the horizon past the driven element
        // goes on below it as its mirror image.
        {"elevation, free space", make_cut(Plane::elevation, Ground::free_space,
                                           [](double a) { return 6 - 0.1 * (180 - a); }),
         6, 180, 18, 12, 60.0, std::nullopt},
        // Over ground: nothing along the ground, a lobe 28 degrees up past the
        // driven element.
        {"elevation over ground, lobe at 152", make_cut(Plane::elevation, Ground::perfect,
                                                        [](double a) {
                                                            return a == 0 || a == 180 ? -999.99
                                                                                      : 7 - 0.25 * std::fabs(a - 152);
                                                        }),
         // The rear: everything behind the zenith, up to 89 degrees.
         7, 152, 31, 15.75, 24.0, 28.0},
        // Over ground a lobe that does not fall 3 dB before the horizon has
        // no beamwidth in the cut.
        {"elevation over ground, lobe along the ground", make_cut(Plane::elevation, Ground::average,
                                                                  [](double a) { return 4 - 0.01 * a; }),
         // Its rear: everything behind the zenith, from 91 degrees on.
         4, 0, 1.8, 0.91, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = figures_of(c.cut);
        EXPECT_DOUBLE_EQ(f.max_gain, c.max_gain);
        EXPECT_DOUBLE_EQ(f.max_angle, c.max_angle);
        EXPECT_NEAR(f.front_to_back, c.front_to_back, 1e-9);
        EXPECT_NEAR(f.front_to_rear, c.front_to_rear, 1e-9);
        ASSERT_EQ(f.beamwidth.has_value(), c.beamwidth.has_value());
        if (c.beamwidth) {
            EXPECT_NEAR(*f.beamwidth, *c.beamwidth, 1e-9);
        }
        ASSERT_EQ(f.take_off.has_value(), c.take_off.has_value());
        if (c.take_off) {
            EXPECT_DOUBLE_EQ(*f.take_off, *c.take_off);
        }
    }
}

TEST(PatternFigures, NeedAPoint)
{
    EXPECT_THROW(figures_of(Cut{}), Failure);
}

TEST(PatternRequest, AskTheEngineForEachCutInOneRun)
{
    Design design;
    design.frequency = 14.15;
    const Request azimuth = cut_request(design, Plane::azimuth, Ground::free_space);
    const Request lifted = cut_request(design, Plane::azimuth, Ground::perfect, 28);
    const Request elevation = cut_request(design, Plane::elevation, Ground::average);
    const struct {
        const char* name;
        const Request& request;
        Directions d;
        Ground ground;
    } cases[] = {
        {"azimuth in the plane of the elements", azimuth, {90, 0, 1, 0, 1, 361}, Ground::free_space},
        {"azimuth 28 degrees up", lifted, {62, 0, 1, 0, 1, 361}, Ground::perfect},
        {"elevation over the zenith", elevation, {90, -1, 181, 0, 0, 1}, Ground::average},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.start_mhz, 14.15);
        EXPECT_EQ(c.request.count, 1);
        EXPECT_EQ(c.request.ground, c.ground);
        const Directions& d = c.request.directions;
        EXPECT_EQ(d.theta_start, c.d.theta_start);
        EXPECT_EQ(d.theta_step, c.d.theta_step);
        EXPECT_EQ(d.theta_count, c.d.theta_count);
        EXPECT_EQ(d.phi_start, c.d.phi_start);
        EXPECT_EQ(d.phi_step, c.d.phi_step);
        EXPECT_EQ(d.phi_count, c.d.phi_count);
    }
}

// Results as the engine's report gives them for a cut's request.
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

TEST(PatternCut, TakesTheEnginesAnglesAsTheCutCountsThem)
{
    Design design;
    design.frequency = 14.15;
    const Cut azimuth = cut_of(results_for(cut_request(design, Plane::azimuth, Ground::free_space),
                                           [](double, double phi) { return phi / 100; }),
                               Plane::azimuth, Ground::free_space);
    ASSERT_EQ(azimuth.points.size(), 361u);
    EXPECT_EQ(azimuth.points[180].angle, 180);
    EXPECT_EQ(azimuth.points[180].gain, 1.8);
    EXPECT_EQ(azimuth.points.back().angle, 360);

    // theta 90 is the horizon past the parasitic element, theta -90 the one
    // past the driven element.
    const Cut elevation = cut_of(results_for(cut_request(design, Plane::elevation, Ground::perfect),
                                             [](double theta, double) { return theta / 10; }),
                                 Plane::elevation, Ground::perfect);
    ASSERT_EQ(elevation.points.size(), 181u);
    EXPECT_EQ(elevation.points.front().angle, 0);
    EXPECT_EQ(elevation.points.front().gain, 9);
    EXPECT_EQ(elevation.points[28].angle, 28);
    EXPECT_EQ(elevation.points.back().angle, 180);
    EXPECT_EQ(elevation.points.back().gain, -9);
    EXPECT_EQ(elevation.ground, Ground::perfect);
}

TEST(PatternCut, FailsInWordsOnAReportShortOfDirections)
{
    Design design;
    design.frequency = 14.15;
    Results results = results_for(cut_request(design, Plane::elevation, Ground::free_space),
                                  [](double, double) { return 0.0; });
    results.points.front().gains.pop_back();
    const Results none;
    for (const Results* r : {static_cast<const Results*>(&results), &none}) {
        try {
            cut_of(*r, Plane::elevation, Ground::free_space);
            ADD_FAILURE() << "no failure";
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find("of the 181 directions"), std::string::npos) << f.what();
        }
    }
}

TEST(PatternCsv, HeaderThenAngleAndGainARow)
{
    Cut cut;
    cut.plane = Plane::azimuth;
    // The engine's -999.99 for a gain it could not compute is a blank.
    cut.points = {{0, -4.89}, {1, -4.9}, {180, 6.29}, {359.5, -999.99}};
    EXPECT_EQ(cut_csv(cut), "phi_deg,gain_dbi\n0,-4.89\n1,-4.9\n180,6.29\n359.5,\n");
    // An elevation cut counts from the horizon the beam points to: past the
    // parasitic element as the engine counts, past the driven element turned.
    cut.plane = Plane::elevation;
    cut.ground = Ground::average;
    cut.points = {{0, -999.99}, {28, 7.25}, {90, -10}, {152, 1.5}, {180, -999.99}};
    EXPECT_EQ(cut_csv(cut), "elevation_deg,gain_dbi\n0,\n28,7.25\n90,-10\n152,1.5\n180,\n");
    cut.points = {{0, -999.99}, {28, 1.5}, {90, -10}, {152, 7.25}, {180, -999.99}};
    EXPECT_EQ(cut_csv(cut), "elevation_deg,gain_dbi\n0,\n28,7.25\n90,-10\n152,1.5\n180,\n");
    cut.ground = Ground::free_space;
    cut.points = {{0, -4.89}, {90, 0.5}, {180, 6.29}};
    EXPECT_EQ(cut_csv(cut), "elevation_deg,gain_dbi\n0,6.29\n90,0.5\n180,-4.89\n");
}

// What a table carries of the design and ground it was computed for, the
// same in each row.
TEST(PatternCsv, DesignColumnsSayTheDesignAndGround)
{
    Design design;
    design.frequency = 14.15;
    design.de_half_length = 5.048;
    design.parasitic_half_length = 5.325;
    design.spacing = 2.61;
    const struct {
        Ground ground;
        const char* tail;
    } cases[] = {{Ground::free_space, ",,,"}, {Ground::perfect, ",10.6,,inf"}, {Ground::average, ",10.6,13,0.005"}};
    for (const auto& c : cases) {
        Cut cut;
        cut.points = {{0, -4.89}, {180, 6.29}};
        Table table = cut_table(cut);
        add_design_columns(table, design, c.ground, 10.6);
        const std::string row = std::string(",14.15,5.048,5.325,2.61") + c.tail + "\n";
        EXPECT_EQ(table_csv(table), "phi_deg,gain_dbi,design_mhz,driven_half_length_m,parasitic_half_length_m,"
                                    "spacing_m,height_m,ground_permittivity,ground_conductivity_s_per_m\n0,-4.89" +
                                        row + "180,6.29" + row);
    }
}

// The gain of a cut in a direction it holds.
double gain_at(const Cut& cut, double angle)
{
    for (const Cut_Point& p : cut.points)
        if (p.angle == angle)
            return p.gain;
    ADD_FAILURE() << "no point at " << angle;
    return 0;
}

// The cuts against Run once, with Halvorn's adapter and Debian's nec2c.
TEST(PatternRealEngine, CutsMeetRunOnceAlongTheBoom)
{
    const struct {
        const char* name;
        const char* frequency;
        const char* parasitic;  // REF Half Length after Pre-calc; empty: as Pre-calc leaves it
    } cases[] = {
        {"start-up design", "14.15", ""},
        {"28.5 MHz", "28.5", ""},
        {"a director", "14.15", "4.8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_Folder folder;
        Path_Guard path(adapter_dir() + ":" + system_path());
        Test_World tw;
        std::string message;
        tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
        start_up(tw.w);
        tw.w.panel.set_text(Box::Text9, c.frequency);
        ASSERT_TRUE(run_command(tw.w.panel, [&] { pre_calc(tw.w); }));
        if (*c.parasitic)
            tw.w.panel.set_text(Box::Text6, c.parasitic);
        ASSERT_TRUE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << message;
        const Panel& panel = tw.w.panel;

        const Design design = design_of_boxes(panel);
        const Cut azimuth = run_cut(design, Plane::azimuth, Ground::free_space);
        EXPECT_EQ(show_number(gain_at(azimuth, 180)), panel.text(Box::Text1));
        EXPECT_EQ(show_number(gain_at(azimuth, 0)), panel.text(Box::Text2));
        const Figures f = figures_of(azimuth);
        EXPECT_EQ(show_number(f.front_to_back), panel.text(Box::Text8));
        EXPECT_EQ(f.max_angle, *c.parasitic ? 0 : 180);

        // The elevation cut starts and ends on the same two directions.
        const Cut elevation = run_cut(design, Plane::elevation, Ground::free_space);
        EXPECT_EQ(show_number(gain_at(elevation, 0)), panel.text(Box::Text2));
        EXPECT_EQ(show_number(gain_at(elevation, 180)), panel.text(Box::Text1));
    }
}

// Over ground the beam of the start-up design at half a wavelength leaves
// near 30 degrees up, with the gain the ground's reflection adds.
TEST(PatternRealEngine, OverGroundTheAzimuthCutLiesAtTheTakeOffAngle)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    const Design design = start_up_design();
    const Pattern free = run_pattern(design, Ground::free_space);
    EXPECT_EQ(free.azimuth.elevation, 0);
    EXPECT_FALSE(free.elevation_figures.take_off.has_value());

    const struct {
        Ground ground;
        double least_added, most_added;  // dB over free space
    } cases[] = {{Ground::perfect, 5, 6.5}, {Ground::average, 2.5, 5.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ground));
        const Pattern p = run_pattern(design, c.ground);
        ASSERT_TRUE(p.elevation_figures.take_off.has_value());
        const double take_off = *p.elevation_figures.take_off;
        EXPECT_GE(take_off, 24);
        EXPECT_LE(take_off, 34);
        // Past the driven element, as in free space.
        EXPECT_EQ(p.elevation_figures.max_angle, 180 - take_off);
        EXPECT_EQ(p.azimuth.elevation, take_off);
        EXPECT_EQ(p.azimuth.ground, c.ground);
        EXPECT_EQ(p.azimuth_figures.max_angle, 180);
        // Both cuts pass through the main lobe's direction.
        EXPECT_EQ(p.azimuth_figures.max_gain, p.elevation_figures.max_gain);
        EXPECT_GE(p.azimuth_figures.max_gain - free.azimuth_figures.max_gain, c.least_added);
        EXPECT_LE(p.azimuth_figures.max_gain - free.azimuth_figures.max_gain, c.most_added);
        // Nothing runs along the ground.
        EXPECT_LT(gain_at(p.elevation, 0), p.elevation_figures.max_gain - 20);
    }
}

// A step of the command line gives the window's cut for its plane and ground.
TEST(PatternRealEngine, ACutStepIsTheWindowsCut)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    const Design design = start_up_design();
    const struct {
        Plane plane;
        Ground ground;
        int engine_runs;
    } cases[] = {
        {Plane::azimuth, Ground::free_space, 1},
        {Plane::elevation, Ground::free_space, 1},
        // Over ground the elevation cut's fine points take a run of their
        // own; the azimuth cut needs only them for its take-off angle.
        {Plane::azimuth, Ground::perfect, 2},
        {Plane::elevation, Ground::average, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.plane)) + " over " + std::to_string(static_cast<int>(c.ground)));
        const Cut_Step step = run_cut_step(design, c.plane, c.ground);
        const Pattern window = run_pattern(design, c.ground);
        const Cut& drawn = c.plane == Plane::azimuth ? window.azimuth : window.elevation;
        EXPECT_EQ(step.engine_runs, c.engine_runs);
        EXPECT_EQ(step.cut.elevation, drawn.elevation);
        EXPECT_EQ(cut_csv(step.cut), cut_csv(drawn));
        EXPECT_EQ(step.figures.max_gain, figures_of(drawn).max_gain);
    }
}

// The work counts its engine runs as it goes, and a stop asked for between
// them ends it as Stopped before the next one starts.
TEST(PatternRealEngine, ProgressCountsTheRunsAndAStopEndsTheWork)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    const Design design = start_up_design();
    using Heard = std::vector<std::pair<long, long>>;
    Heard heard;
    Run_Context context([&](const Progress& p) { heard.emplace_back(p.done, p.total); });
    run_pattern(design, Ground::average, context);
    EXPECT_EQ(heard, (Heard{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    heard.clear();
    run_cut_step(design, Plane::azimuth, Ground::perfect, context);
    EXPECT_EQ(heard, (Heard{{0, 2}, {1, 2}, {2, 2}}));
    heard.clear();
    run_sweep(design, default_settings(design.frequency), context);
    EXPECT_EQ(heard, (Heard{{0, 1}, {1, 1}}));

    Run_Context* self = nullptr;
    Run_Context stopping([&](const Progress& p) {
        heard.emplace_back(p.done, p.total);
        if (p.done == 1)
            self->stop();
    });
    self = &stopping;
    heard.clear();
    EXPECT_THROW(run_pattern(design, Ground::free_space, stopping), Stopped);
    EXPECT_EQ(heard, (Heard{{0, 2}, {1, 2}}));
    EXPECT_THROW(run_sweep(design, default_settings(design.frequency), stopping), Stopped);
}

// In free space the two cuts run at once: an engine that fails both gives
// the failure in words, and neither run leaves its process or its folder.
TEST(PatternEngineFailure, BothCutsAtOnceEndCleanly)
{
    Temp_Folder folder;
    std::filesystem::create_directory("tmp");
    const Env_Guard tmpdir("TMPDIR", folder.path() + "/tmp");
    const Path_Guard path(fake_engine_dir() + ":" + system_path());
    write_file("script.cfg", "none 3 the deck is bad\n");
    const Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
    const Env_Guard pids("FAKE_NEC_PIDS", folder.path() + "/pids");
    const std::string message = failure_of([] { run_pattern(start_up_design(), Ground::free_space); });
    EXPECT_NE(message.find("the deck is bad"), std::string::npos) << message;
    const std::vector<long> started = pids_in(folder.path() + "/pids");
    EXPECT_EQ(started.size(), 2u);
    for (long pid : started)
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << pid;
    EXPECT_EQ(private_folders_in(folder.path() + "/tmp"), 0);
}

// Over average ground a quarter wavelength up the lobe stands high, and the
// rear sector must not run over the zenith into it: the F/R is at least the
// gap between the maximum and the strongest gain anywhere behind the zenith.
TEST(PatternRealEngine, ElevationFrontToRearLooksOnlyBehindTheZenith)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    for (const double wavelengths : {0.25, 0.1}) {
        SCOPED_TRACE(wavelengths);
        Design design = start_up_design();
        design.height = wavelengths * 300 / design.frequency;
        const Pattern p = run_pattern(design, Ground::average);
        const Figures& f = p.elevation_figures;
        ASSERT_GT(f.max_angle, 90);  // past the driven element
        // The whole back side: past the parasitic element, up to the zenith,
        // in every point the cut holds.
        double back = -1e9;
        for (const auto* points : {&p.elevation.points, &p.elevation.fine})
            for (const Cut_Point& point : *points)
                if (point.angle < 90)
                    back = std::max(back, point.gain);
        EXPECT_GE(f.front_to_rear, f.max_gain - back);
        EXPECT_GT(f.front_to_rear, 0);
        EXPECT_LE(f.front_to_rear, f.front_to_back + 1e-9);
    }
}

// The elevation cut every 0.1 degree over perfect ground, from the test's
// own deck run through nec2c by the test itself: the cut's angle from the
// horizon past the parasitic element (theta 90 at phi 0) over the zenith,
// and the total gain, read from the report's pattern rows.
std::vector<Cut_Point> own_elevation_cut(const Design& d)
{
    char deck[2048];
    std::snprintf(deck, sizeof deck,
                  "CM own deck\nCE\n"
                  "GW 1,25,0,%.12g,%.12g,0,%.12g,%.12g,%.12g\n"
                  "GW 2,25,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g\n"
                  "GE 1\nFR 0,1,0,0,%.12g,0\nGN 1\nEX 0,1,13,0,1.0,0.0\n"
                  "RP 0,1801,1,1000,90,0,-0.1,0\nEN\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height, d.wire_radius,
                  d.frequency);
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::istringstream report(read_file("own.out"));
    std::vector<Cut_Point> cut;
    std::string line;
    bool in_pattern = false;
    while (std::getline(report, line)) {
        if (line.find("RADIATION PATTERNS") != std::string::npos)
            in_pattern = true;
        double theta = 0, phi = 0, vertical = 0, horizontal = 0, total = 0;
        if (in_pattern && std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &theta, &phi, &vertical, &horizontal,
                                      &total) == 5)
            cut.push_back({90 - theta, total});
    }
    EXPECT_EQ(cut.size(), 1801u);
    return cut;
}

// Elevation front to rear over a ground is the maximum against the strongest
// gain anywhere behind the zenith. Ten wavelengths up the rear lobes near
// the zenith are the strongest behind, 2.7 dB above any within 60 degrees of
// the back direction: the figure must take them, as the test's own cut does.
TEST(PatternRealEngine, ElevationFrontToRearOverGroundTakesTheWholeBackQuadrant)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    Design design = start_up_design();
    design.height = 211.87;  // ten wavelengths at 14.15 MHz
    const Pattern p = run_pattern(design, Ground::perfect);
    const Figures& f = p.elevation_figures;
    ASSERT_GT(f.max_angle, 90);  // past the driven element, at the horizon's far side

    const std::vector<Cut_Point> own = own_elevation_cut(design);
    double front = -1e9, back = -1e9, back_sector = -1e9;
    for (const Cut_Point& point : own) {
        if (point.angle > 90)
            front = std::max(front, point.gain);
        if (point.angle < 90)
            back = std::max(back, point.gain);
        // Within 60 degrees of the direction opposite the lobe, 180 - max_angle.
        if (point.angle < 90 && std::fabs(point.angle - (180 - f.max_angle)) <= 60)
            back_sector = std::max(back_sector, point.gain);
    }
    // The main lobe is the lowest within 0.1 dB of the highest.
    EXPECT_LE(f.max_gain, front);
    EXPECT_GE(f.max_gain, front - 0.1);
    EXPECT_NEAR(f.max_gain - f.front_to_rear, back, 0.005);
    EXPECT_NEAR(f.front_to_rear, 7.59, 0.1);
    // Here the two readings of the rear part by 2.7 dB: the test tells them apart.
    EXPECT_GT(back - back_sector, 2.5);
    EXPECT_LE(f.front_to_rear, f.front_to_back + 1e-9);
}

// The lobe to a tenth of a degree at any height, and the azimuth cut taken
// there: half a wavelength over perfect ground, and 10 wavelengths, where
// the 1 degree points miss the main lobe.
TEST(PatternRealEngine, TakeOffToATenthOfADegreeAtAnyHeight)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    Design design = start_up_design();
    ASSERT_DOUBLE_EQ(design.frequency, 14.15);

    const Pattern half = run_pattern(design, Ground::perfect);
    ASSERT_TRUE(half.elevation_figures.take_off);
    EXPECT_GE(*half.elevation_figures.take_off, 28.4);
    EXPECT_LE(*half.elevation_figures.take_off, 28.5);
    // 11.91 dBi as published; nec2c prints 11.92 for this design.
    EXPECT_GE(half.elevation_figures.max_gain, 11.91);
    EXPECT_LE(half.elevation_figures.max_gain, 11.92);
    EXPECT_EQ(half.azimuth.elevation, *half.elevation_figures.take_off);

    design.height = 211.87;
    const Pattern tall = run_pattern(design, Ground::perfect);
    ASSERT_TRUE(tall.elevation_figures.take_off);
    // Lobes at 1.4 and 4.3 degrees print the same gain; the lowest is the main one.
    EXPECT_NEAR(*tall.elevation_figures.take_off, 1.4, 0.1);
    EXPECT_EQ(tall.azimuth.elevation, *tall.elevation_figures.take_off);
    EXPECT_EQ(tall.azimuth_figures.max_gain, tall.elevation_figures.max_gain);
    // The drawn cut keeps its 1 degree points.
    EXPECT_EQ(tall.elevation.points.size(), 181u);
    EXPECT_EQ(tall.elevation.fine.size(), 1801u);
    double coarse_top = -1e9;
    for (const Cut_Point& point : tall.elevation.points)
        coarse_top = std::max(coarse_top, point.gain);
    EXPECT_GE(tall.elevation_figures.max_gain, coarse_top);
}

// The elevation table of a reflector design, whose beam points past the
// driven element, has its lobe at the take-off angle, and no placeholder
// for the horizon the ground takes.
TEST(PatternRealEngine, TheElevationTableReadsFromTheBeamsHorizon)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    const Design design = start_up_design();
    const Pattern p = run_pattern(design, Ground::perfect);
    ASSERT_GT(p.elevation_figures.max_angle, 90);  // past the driven element, as the engine counts
    const Table table = cut_table(p.elevation);
    ASSERT_EQ(table.rows.size(), 181u);
    std::size_t top = 1;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        EXPECT_EQ(table.rows[i][0], static_cast<double>(i));
        if (table.rows[i][1] > table.rows[top][1])  // false for a blank
            top = i;
    }
    EXPECT_NEAR(table.rows[top][0], *p.elevation_figures.take_off, 1.0);  // 28.4 to 28.5
    EXPECT_TRUE(std::isnan(table.rows[0][1]));
    EXPECT_TRUE(std::isnan(table.rows[180][1]));
    const std::string csv = table_csv(table);
    EXPECT_EQ(csv.find("-999"), std::string::npos);
    EXPECT_EQ(csv.rfind("elevation_deg,gain_dbi\n0,\n1,", 0), 0u) << csv.substr(0, 60);
}

// A height at or below the wire radius puts the wires into the ground; it is
// refused before any engine starts, as a height of 0 is.
TEST(PatternHeight, AtOrBelowTheWireRadiusIsRefused)
{
    Temp_Folder folder;
    // No engine at all: a run would fail with a message about the engine.
    Path_Guard path(folder.path());
    Design design = start_up_design();
    for (const double height : {0.0, -1.0, design.wire_radius / 2, design.wire_radius}) {
        SCOPED_TRACE(height);
        design.height = height;
        for (Ground ground : {Ground::perfect, Ground::average}) {
            try {
                run_pattern(design, ground);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& f) {
                EXPECT_NE(std::string(f.what()).find(height > 0 ? "not above the wire radius" : "no height above"),
                          std::string::npos)
                    << f.what();
            }
            EXPECT_THROW(run_cut_step(design, Plane::azimuth, ground), Failure);
        }
        EXPECT_NO_THROW(check_height(design, Ground::free_space, ""));
    }
    design.height = design.wire_radius * 2;
    EXPECT_NO_THROW(check_height(design, Ground::average, ""));
}

TEST(ReadLength, TakesAUnitAndNothingElse)
{
    const struct {
        const char* text;
        std::optional<double> metres;
    } cases[] = {
        {"15.24", 15.24},  {" 12 ", 12.0},     {"50 ft", 15.24},  {"50ft", 15.24}, {"30 cm", 0.3},
        {"250mm", 0.25},   {"10 in", 0.254},   {"7 m", 7.0},      {"1e1 m", 10.0}, {"15,5", std::nullopt},
        {"50 feet", std::nullopt}, {"5 m m", std::nullopt}, {"m", std::nullopt},  {"", std::nullopt},
        {"ten", std::nullopt},     {"5 km", std::nullopt},  {"5 M", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto metres = read_length(c.text);
        ASSERT_EQ(metres.has_value(), c.metres.has_value());
        if (c.metres) {
            EXPECT_NEAR(*metres, *c.metres, 1e-12);
        }
    }
}

} // namespace
