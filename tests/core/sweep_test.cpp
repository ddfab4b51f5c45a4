#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "engine/link.h"
#include "state/world.h"
#include "tuning/evaluation.h"
#include "tuning/parasitic.h"
#include "tuning/pattern.h"
#include "tuning/precalc_run.h"
#include "tuning/sweep.h"

namespace {

TEST(SweepBands, TableRunsFrom160To2MetresWithoutOverlap)
{
    const auto bands = amateur_bands();
    ASSERT_GE(bands.size(), 11u);
    EXPECT_STREQ(bands.front().name, "160 m");
    EXPECT_STREQ(bands.back().name, "2 m");
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_LT(bands[i].low_mhz, bands[i].high_mhz) << bands[i].name;
        if (i > 0) {
            EXPECT_LT(bands[i - 1].high_mhz, bands[i].low_mhz) << bands[i].name;
        }
    }
}

TEST(SweepBands, DefaultRangeIsTheBandElseTwoPercentAround)
{
    const struct {
        double design;
        double start, stop;
    } cases[] = {
        {14.15, 14.0, 14.35},  // the start-up design, in 20 m
        {14.0, 14.0, 14.35},   // band edges belong to the band
        {14.35, 14.0, 14.35},
        {1.85, 1.8, 2.0},
        {146, 144, 148},
        {15, 14.7, 15.3},      // between bands
        {14.36, 14.36 * 0.98, 14.36 * 1.02},
        {432, 432 * 0.98, 432 * 1.02},  // above the table
    };
    for (const auto& c : cases) {
        const Sweep_Settings s = default_settings(c.design);
        EXPECT_DOUBLE_EQ(s.start_mhz, c.start) << c.design;
        EXPECT_DOUBLE_EQ(s.stop_mhz, c.stop) << c.design;
        EXPECT_EQ(s.points, 41);
        EXPECT_EQ(s.z0, 50);
    }
}

TEST(SweepSettings, TextsThatCannotBeSweptSayWhichAndWhy)
{
    const struct {
        const char *start, *stop, *points, *z0;
        const char* expected;  // a piece of the message
    } cases[] = {
        {"abc", "14.35", "41", "50", "start frequency \"abc\" is not a number"},
        {"14", "", "41", "50", "stop frequency \"\" is not a number"},
        {"14", "14.35", "many", "50", "number of points \"many\" is not a number"},
        {"14", "14.35", "41", "50 ohm", "Z0 \"50 ohm\" is not a number"},
        {"0", "14.35", "41", "50", "start frequency of the sweep is 0 MHz; it must be above 0"},
        {"-1", "14.35", "41", "50", "start frequency of the sweep is -1 MHz"},
        {"14", "14", "41", "50", "stop frequency of the sweep (14 MHz) is not above its start (14 MHz)"},
        {"14.35", "14", "41", "50", "(14 MHz) is not above its start (14.35 MHz)"},
        {"14", "14.35", "1", "50", "whole number from 2 to 201; it is 1."},
        {"14", "14.35", "202", "50", "whole number from 2 to 201; it is 202."},
        {"14", "14.35", "41.5", "50", "whole number from 2 to 201; it is 41.5."},
        {"14", "14.35", "1e12", "50", "whole number from 2 to 201"},
        {"14", "14.35", "41", "0", "Z0 is 0 ohms; it must be above 0"},
        {"14", "14.35", "41", "-50", "Z0 is -50 ohms"},
        {"14", "1e999", "41", "50", "stop frequency \"1e999\" is not a number"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { read_settings(c.start, c.stop, c.points, c.z0); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST(SweepSettings, UsableTextsAreRead)
{
    const Sweep_Settings s = read_settings(" 14 ", "14.35", "2", "75");
    EXPECT_EQ(s.start_mhz, 14);
    EXPECT_EQ(s.stop_mhz, 14.35);
    EXPECT_EQ(s.points, 2);
    EXPECT_EQ(s.z0, 75);
    EXPECT_EQ(read_settings("144", "148", "201", "50").points, 201);
}

TEST(SweepSettings, ChecksNumbersThatDoNotComeFromTexts)
{
    for (const Sweep_Settings& s : {Sweep_Settings{NAN, 14.35, 41, 50}, Sweep_Settings{14, INFINITY, 41, 50},
                                    Sweep_Settings{14, 14.35, 41, NAN}, Sweep_Settings{14, 14.35, 0, 50}})
        EXPECT_NE(failure_of([&] { check_settings(s); }), "(no failure)");
    EXPECT_EQ(failure_of([] { check_settings(default_settings(14.15)); }), "(no failure)");
}

TEST(SweepSettings, RequestStepsFromStartToStopInOneRun)
{
    const Request r = sweep_request({14.0, 14.35, 41, 50});
    EXPECT_EQ(r.start_mhz, 14.0);
    EXPECT_EQ(r.count, 41);
    EXPECT_DOUBLE_EQ(r.start_mhz + r.step_mhz * (r.count - 1), 14.35);
    EXPECT_EQ(r.directions.theta_start, boom_directions.theta_start);
    EXPECT_EQ(r.directions.phi_step, boom_directions.phi_step);
    EXPECT_EQ(r.directions.phi_count, boom_directions.phi_count);
    EXPECT_EQ(r.ground, Ground::free_space);
}

std::vector<std::string> lines_of(const std::string& deck)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = deck.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(deck.substr(at, end - at));
    return lines;
}

TEST(SweepSettings, OneDeckForTheWholeBandDiffersFromTheEvaluationOnlyInItsFrequencyCard)
{
    const Design design{14.15, 5.048, 5.325, 2.61, 0.001, 0.5 * (300 / 14.15)};
    const auto sweep = lines_of(deck_for(design, sweep_request({14.0, 14.35, 41, 50})));
    const auto single = lines_of(deck_for(design, single_request(14.15)));
    ASSERT_EQ(sweep.size(), single.size());
    int frequency_cards = 0;
    for (std::size_t i = 0; i < sweep.size(); ++i) {
        if (sweep[i].rfind("FR", 0) == 0) {
            ++frequency_cards;
            EXPECT_EQ(sweep[i].rfind("FR 0,41,0,0, 14 , .0087499999", 0), 0u) << sweep[i];
        } else {
            EXPECT_EQ(sweep[i], single[i]);
        }
    }
    EXPECT_EQ(frequency_cards, 1);
}

TEST(SweepSwr, FromImpedanceAndReference)
{
    const struct {
        double r, x, z0, expected;
    } cases[] = {
        {50, 0, 50, 1},                           // matched
        {75, 0, 75, 1},                           // matched to another line
        {100, 0, 50, 2},                          // resistive above Z0: R / Z0
        {25, 0, 50, 2},                           // resistive below Z0: Z0 / R
        {33.613, 0.14494, 50, 1.4875},            // the start-up design, nearly resistive
        {50, 50, 50, 2.618034},                   // reactive: |gamma| = 1 / sqrt 5
        {50, -50, 50, 2.618034},                  // either sign of X
        {0, 0, 50, INFINITY},                     // a short
        {0, 30, 50, INFINITY},                    // a pure reactance
        {-5, 0, 50, INFINITY},                    // gives power back
    };
    for (const auto& c : cases) {
        const double s = swr(c.r, c.x, c.z0);
        if (std::isinf(c.expected))
            EXPECT_TRUE(std::isinf(s)) << c.r << " " << c.x;
        else
            EXPECT_NEAR(s, c.expected, 1e-4) << c.r << " " << c.x;
    }
}

Point point(double mhz, double r, double x, double rev, double fwd)
{
    return {mhz, r, x, {{90, 0, rev}, {90, 180, fwd}}};
}

TEST(SweepPoints, ForwardIsPhi180AndReverseIsPhi0)
{
    Results results;
    results.points = {point(14.0, 30, -20, -4.89, 6.29), point(14.1, 36, 5, -3.5, 6.1)};
    const auto points = sweep_points(results, 50);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].frequency, 14.0);
    EXPECT_EQ(points[0].resistance, 30);
    EXPECT_EQ(points[0].reactance, -20);
    EXPECT_EQ(points[0].forward_gain, 6.29);
    EXPECT_EQ(points[0].reverse_gain, -4.89);
    EXPECT_DOUBLE_EQ(points[0].front_to_back, 11.18);
    EXPECT_DOUBLE_EQ(points[1].swr, swr(36, 5, 50));

    // A point without a boom direction is a report cut short, not a gain of 0.
    results.points[1].gains.pop_back();
    EXPECT_NE(failure_of([&] { sweep_points(results, 50); }).find("at 14.100 MHz lacks the gain"), std::string::npos);
}

// A sweep from 14.0 MHz in steps of 0.1 MHz with the given SWRs.
std::vector<Sweep_Point> curve(const std::vector<double>& swrs)
{
    std::vector<Sweep_Point> points;
    for (std::size_t i = 0; i < swrs.size(); ++i)
        points.push_back({14.0 + 0.1 * static_cast<double>(i), 50, 0, swrs[i], 6, -4, 10 - static_cast<double>(i)});
    return points;
}

TEST(SweepFigures, TwoToOneBandwidthByInterpolation)
{
    const struct {
        const char* what;
        std::vector<double> swrs;
        bool found;
        double low, high;
        bool low_edge, high_edge;
    } cases[] = {
        {"none below 2", {3, 2.5, 2, 2.5, 3}, false, 0, 0, false, false},
        {"two crossings", {2.5, 1.5, 1.2, 1.5, 2.5}, true, 14.05, 14.35, false, false},
        {"one crossing, start still below 2", {1.2, 1.5, 3}, true, 14.0, 14.13333333, true, false},
        {"one crossing, stop still below 2", {4, 1.5, 1.1}, true, 14.08, 14.2, false, true},
        {"below 2 everywhere", {1.9, 1.1, 1.9}, true, 14.0, 14.2, true, true},
        {"a point exactly at 2 is not below it", {2, 1.5, 2}, true, 14.0, 14.2, false, false},
        {"the dip around the lowest point", {1.8, 2.6, 3, 1.4, 2.2}, true, 14.2625, 14.375, false, false},
        {"an infinite neighbour", {INFINITY, 1.5, 3}, true, 14.1, 14.13333333, false, false},
        {"one point", {1.5}, true, 14.0, 14.0, true, true},
    };
    for (const auto& c : cases) {
        const Sweep_Figures f = sweep_figures(curve(c.swrs));
        ASSERT_EQ(f.bandwidth.has_value(), c.found) << c.what;
        if (!c.found)
            continue;
        EXPECT_NEAR(f.bandwidth->low_mhz, c.low, 1e-6) << c.what;
        EXPECT_NEAR(f.bandwidth->high_mhz, c.high, 1e-6) << c.what;
        EXPECT_EQ(f.bandwidth->low_at_edge, c.low_edge) << c.what;
        EXPECT_EQ(f.bandwidth->high_at_edge, c.high_edge) << c.what;
    }
}

TEST(SweepFigures, LowestSwrAndFrontToBackAtTheEdges)
{
    const Sweep_Figures f = sweep_figures(curve({2.5, 1.5, 1.2, 1.5, 2.5}));
    EXPECT_EQ(f.lowest_swr, 1.2);
    EXPECT_DOUBLE_EQ(f.lowest_swr_mhz, 14.2);
    EXPECT_EQ(f.start_mhz, 14.0);
    EXPECT_DOUBLE_EQ(f.stop_mhz, 14.4);
    EXPECT_EQ(f.front_to_back_at_start, 10);
    EXPECT_EQ(f.front_to_back_at_stop, 6);

    const std::vector<std::string> lines = figure_lines(f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Lowest SWR 1.20 at 14.200 MHz");
    EXPECT_EQ(lines[1], "2:1 SWR bandwidth 14.050 to 14.350 MHz, 300 kHz");
    EXPECT_EQ(lines[2], "F/B 10.00 dB at 14.000 MHz, 6.00 dB at 14.400 MHz");
    // Without the gains: the lines a match changes.
    EXPECT_EQ(swr_figure_lines(f), std::vector<std::string>(lines.begin(), lines.begin() + 2));
}

TEST(SweepFigures, InWordsForTheOddCurves)
{
    EXPECT_EQ(figure_lines(sweep_figures(curve({3, 2.5, 3})))[1], "2:1 SWR bandwidth: none (no point below 2)");
    EXPECT_EQ(figure_lines(sweep_figures(curve({1.2, 1.5, 3})))[1],
              "2:1 SWR bandwidth 14.000 (sweep start) to 14.133 MHz, at least 133 kHz");
    EXPECT_EQ(figure_lines(sweep_figures(curve({4, 1.5, 1.1})))[1],
              "2:1 SWR bandwidth 14.080 to 14.200 MHz (sweep stop), at least 120 kHz");
    EXPECT_EQ(figure_lines(sweep_figures(curve({INFINITY, INFINITY})))[0],
              "Lowest SWR: infinite at every point (no power reaches the antenna)");
}

TEST(SweepCsv, HeaderThenOneRowAPoint)
{
    std::vector<Sweep_Point> points = {{14.0, 33.613, 0.14494, swr(33.613, 0.14494, 50), 6.29, -4.89, 6.29 - -4.89},
                                       {14.00875, 0, 0, INFINITY, -0.5, 1.25, -1.75}};
    EXPECT_EQ(sweep_csv(points),
              "frequency_mhz,resistance_ohm,reactance_ohm,swr,forward_gain_dbi,reverse_gain_dbi,front_to_back_db\n"
              "14.000000,33.613,0.14494,1.488,6.29,-4.89,11.18\n"
              "14.008750,0,0,\u221E,-0.5,1.25,-1.75\n");
    EXPECT_EQ(sweep_csv({}), "frequency_mhz,resistance_ohm,reactance_ohm,swr,forward_gain_dbi,reverse_gain_dbi,"
                             "front_to_back_db\n");
}

// Forward follows the beam: toward phi 0 for a director.
TEST(SweepPoints, ForwardFollowsTheBeam)
{
    Results results;
    results.points = {point(14.15, 30, -20, 6.29, -4.89)};  // the higher gain toward phi 0
    const auto toward_director = sweep_points(results, 50, 0);
    EXPECT_EQ(toward_director[0].forward_gain, 6.29);
    EXPECT_EQ(toward_director[0].reverse_gain, -4.89);
    EXPECT_EQ(toward_director[0].front_to_back, 11.18);  // rounded as printed, no float noise
    EXPECT_EQ(show_number(toward_director[0].front_to_back), "11.18");

    Design design = start_up_design();
    EXPECT_EQ(forward_phi(design), 180);  // a reflector: longer than the driven element
    design.parasitic_half_length = design.de_half_length * 0.95;
    EXPECT_EQ(forward_phi(design), 0);
}

// R below 0 or a gain of -999.99 dBi: the engine computed nothing there.
// Blank in the table, counted in the figures, and not the lowest SWR.
TEST(SweepPoints, WhatTheEngineCouldNotComputeIsLeftOut)
{
    Results results;
    results.points = {point(14.0, 30, -20, -4.89, 6.29), point(14.1, -3, 5, -3.5, 6.1),
                      point(14.2, 40, 1, -999.99, 6.0), point(14.3, 45, 10, -999.99, -999.99)};
    const auto points = sweep_points(results, 50);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_TRUE(points[0].computed());
    for (const int i : {1, 2, 3})
        EXPECT_FALSE(points[i].computed()) << i;
    EXPECT_TRUE(std::isnan(points[1].resistance) && std::isnan(points[1].swr) && std::isnan(points[1].forward_gain));
    EXPECT_EQ(points[2].resistance, 40);  // the impedance stands; the gains do not
    EXPECT_TRUE(std::isnan(points[2].reverse_gain) && std::isnan(points[2].front_to_back));
    EXPECT_EQ(points[2].forward_gain, 6.0);

    const Sweep_Figures f = sweep_figures(points);
    EXPECT_EQ(f.uncomputed, 3);
    EXPECT_DOUBLE_EQ(f.lowest_swr, points[2].swr);
    EXPECT_TRUE(std::isnan(f.front_to_back_at_stop));
    EXPECT_EQ(figure_lines(f)[2], "F/B 11.18 dB at 14.000 MHz, not computed at 14.300 MHz");

    const std::string csv = sweep_csv(points);
    EXPECT_NE(csv.find("\n14.100000,,,,,,\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n14.200000,40,1,1.251,6,,\n"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("-999.99"), std::string::npos) << csv;

    Sweep sweep;
    sweep.points = points;
    sweep.figures = f;
    EXPECT_EQ(sweep_conditions(sweep),
              "Free space; forward toward phi 180, past the driven element; 3 of 4 points could not be computed "
              "(left blank)");
    EXPECT_EQ(sweep_condition_parts(sweep),
              (std::vector<std::string>{"Free space", "forward toward phi 180, past the driven element",
                                        "3 of 4 points could not be computed (left blank)"}));
    // No point computed at all.
    const std::vector<Sweep_Point> none(2, points[1]);
    EXPECT_EQ(figure_lines(sweep_figures(none))[0], "Lowest SWR: none (the engine could compute no point)");
}

TEST(SweepFigures, AnSwrBeyond99IsShownSo)
{
    const struct {
        double swr;
        const char* shown;
    } cases[] = {{1.4875, "1.49"}, {99, "99.00"}, {99.5, "> 99"}, {1.8e16, "> 99"}, {INFINITY, "\u221E"}, {NAN, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(swr_text(c.swr), c.shown) << c.swr;
    EXPECT_EQ(figure_lines(sweep_figures(curve({1.8e16, 250, 1.8e16})))[0], "Lowest SWR > 99 at 14.100 MHz");
    const std::string csv = sweep_csv(curve({1.8e16, INFINITY, 1.5}));
    EXPECT_NE(csv.find(",> 99,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\u221E,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("e+"), std::string::npos) << csv;
}

TEST(SweepSettings, TheGroundGoesIntoTheRequestAndAHeightBelowTheWiresIsRefused)
{
    Sweep_Settings settings = default_settings(14.15);
    EXPECT_EQ(sweep_request(settings).ground, Ground::free_space);
    settings.ground = Ground::average;
    EXPECT_EQ(sweep_request(settings).ground, Ground::average);

    Temp_Folder folder;
    Path_Guard path(folder.path());  // no engine: a run would fail on that instead
    const Design design = start_up_design();
    for (const double height : {0.0, design.wire_radius, design.wire_radius / 3}) {
        settings.height = height;
        const std::string said = failure_of([&] { run_sweep(design, settings); });
        EXPECT_NE(said.find("height"), std::string::npos) << said;
    }
}

// The real engine through the adapter: the sweep and the main window agree.
struct Real_Sweep : ::testing::Test {
    Real_Sweep()
    {
        start_up(tw.w);
        tw.w.panel.on_failure = [this](const std::string& m) { message = m; };
    }
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
    Test_World tw;
    std::string message;
};

TEST_F(Real_Sweep, PointAtTheDesignFrequencyIsWhatRunOnceShows)
{
    ASSERT_TRUE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << message;
    const Panel& p = tw.w.panel;
    // 14.0 to 14.3 in steps of 10 kHz: 14.15 is point 15.
    const Sweep sweep = run_sweep(design_of_boxes(p), {14.0, 14.3, 31, 50});
    ASSERT_EQ(sweep.points.size(), 31u);
    const Sweep_Point& at = sweep.points[15];
    EXPECT_NEAR(at.frequency, 14.15, 1e-9);
    EXPECT_EQ(show_number(at.resistance), p.text(Box::Text3));
    EXPECT_EQ(show_number(at.reactance), p.text(Box::Text4));
    EXPECT_EQ(show_number(at.forward_gain), p.text(Box::Text1));
    EXPECT_EQ(show_number(at.reverse_gain), p.text(Box::Text2));
    EXPECT_EQ(show_number(std::fabs(at.front_to_back)), p.text(Box::Text8));
    EXPECT_DOUBLE_EQ(at.swr, swr(at.resistance, at.reactance, 50));
    // The sweep never touches the working folder's deck and report.
    EXPECT_EQ(read_file("i.txt"), fixture("deck_start_up.txt"));
}

TEST_F(Real_Sweep, StartUpDesignAcrossTwentyMetres)
{
    const Sweep sweep = run_sweep(design_of_boxes(tw.w.panel), default_settings(14.15));
    ASSERT_EQ(sweep.points.size(), 41u);
    EXPECT_NEAR(sweep.points.front().frequency, 14.0, 1e-9);
    EXPECT_NEAR(sweep.points.back().frequency, 14.35, 1e-6);
    // A reflector beam: the feed's reactance rises with frequency, and the
    // beam keeps pointing away from the reflector across the band.
    for (std::size_t i = 1; i < sweep.points.size(); ++i)
        EXPECT_GT(sweep.points[i].reactance, sweep.points[i - 1].reactance) << i;
    for (const Sweep_Point& pt : sweep.points)
        EXPECT_GT(pt.forward_gain, pt.reverse_gain) << pt.frequency;
    EXPECT_LT(sweep.figures.lowest_swr, 2);
    ASSERT_TRUE(sweep.figures.bandwidth);
    EXPECT_LE(sweep.figures.bandwidth->low_mhz, 14.15);
    EXPECT_GE(sweep.figures.bandwidth->high_mhz, 14.15);
}

// After FB Dir All the beam points toward the director: the sweep's
// forward follows it, and its F/B at the design frequency is Text8's.
TEST_F(Real_Sweep, ADirectorDesignLooksForwardTowardTheDirector)
{
    ASSERT_TRUE(run_command(tw.w.panel, [&] { fb_dir_all(tw.w); })) << message;
    const Panel& p = tw.w.panel;
    const Design design = design_of_boxes(p);
    ASSERT_LT(design.parasitic_half_length, design.de_half_length);
    const Sweep sweep = run_sweep(design, {14.0, 14.3, 31, 50});
    EXPECT_EQ(sweep.forward_phi, 0);
    const Sweep_Point& at = sweep.points[15];
    ASSERT_NEAR(at.frequency, 14.15, 1e-9);
    EXPECT_EQ(show_number(at.front_to_back), p.text(Box::Text8));
    EXPECT_EQ(show_number(at.forward_gain), p.text(Box::Text2));  // Reverse Gain: toward phi 0
    EXPECT_GT(at.front_to_back, 5);
    EXPECT_NE(sweep_conditions(sweep).find("forward toward phi 0, the director"), std::string::npos);
}

// Over average ground a quarter wavelength up: the point at the design
// frequency is what nec2c gives for a deck of the test's own with that
// ground, and the 2:1 band is not the free-space one.
TEST_F(Real_Sweep, OverGroundAtTheHeightGiven)
{
    Design design = start_up_design();
    const double quarter = 0.25 * 300 / 14.15;
    Sweep_Settings settings{14.0, 14.3, 31, 50};
    const Sweep free = run_sweep(design, settings);
    settings.ground = Ground::average;
    settings.height = quarter;
    const Sweep over = run_sweep(design, settings);
    EXPECT_DOUBLE_EQ(over.height, quarter);
    EXPECT_EQ(sweep_conditions(over).rfind("Average ground, 5.3 m up, gains ", 0), 0u) << sweep_conditions(over);
    // Nothing goes along the ground: the gains are the take-off angle's,
    // with what the ground's reflection adds, at every point.
    EXPECT_EQ(over.engine_runs, 2);
    EXPECT_EQ(free.engine_runs, 1);
    EXPECT_EQ(over.figures.uncomputed, 0);
    design.height = quarter;
    EXPECT_EQ(over.elevation, *run_take_off(design, Ground::average));
    EXPECT_GT(over.elevation, 20);
    EXPECT_GT(over.points[15].forward_gain, free.points[15].forward_gain + 2);
    EXPECT_EQ(sweep_conditions(free).rfind("Free space; forward", 0), 0u);

    std::string deck = fixture("deck_start_up.txt");
    for (std::size_t at; (at = deck.find("10.6007067137809")) != std::string::npos;)
        deck.replace(at, 16, show_number(quarter));
    deck.replace(deck.find("GN -1,"), 6, "GN 2,0,0,0,13,.005,");
    write_file("own.txt", deck);
    ASSERT_EQ(std::system("nec2c -iown.txt -oown.out > /dev/null 2>&1"), 0);
    Request one = single_request(14.15);
    one.ground = Ground::average;
    const Reading own = read_results(read_file("own.out"), true, one);
    ASSERT_TRUE(own.done);
    const Sweep_Point& at = over.points[15];
    EXPECT_EQ(at.resistance, own.results.points[0].resistance);
    EXPECT_EQ(at.reactance, own.results.points[0].reactance);
    EXPECT_NE(at.resistance, free.points[15].resistance);
    ASSERT_TRUE(over.figures.bandwidth && free.figures.bandwidth);
    EXPECT_NE(over.figures.bandwidth->high_mhz - over.figures.bandwidth->low_mhz,
              free.figures.bandwidth->high_mhz - free.figures.bandwidth->low_mhz);
}

} // namespace
