#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/link.h"
#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/construction.h"
#include "tuning/document.h"
#include "tuning/map.h"
#include "tuning/pattern.h"
#include "tuning/tubes.h"

namespace {

constexpr double inch = 0.0254;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A half element from (diameter, length) pairs in inches, walls and
// overlaps as given.
Tube_Schedule inches(std::vector<std::pair<double, double>> tubes, double wall = 0, double overlap = 0)
{
    Tube_Schedule s;
    for (const auto& [d, l] : tubes)
        s.sections.push_back({d * inch, wall * inch, l * inch, overlap * inch});
    s.sections.back().overlap = 0;
    return s;
}

// Cebik's "Tapering to perfection", example 1: 0.875", 0.75", 0.625" at
// 48", 48", 42", then a 0.5" tip.
Tube_Schedule cebik(double tip) { return inches({{0.875, 48}, {0.75, 48}, {0.625, 42}, {0.5, tip}}); }

// ---- Leeson's substitute cylinder ----

TEST(Substitute, ThePublishedFigures)
{
    const struct {
        const char* what;
        Tube_Schedule schedule;
        double half_length;  // in; 0 where the source gives none
        double diameter;     // in
    } cases[] = {
        {"Leeson's worked example", inches({{0.8, 50}, {0.4, 50}}), 95.70, 0.594},
        {"Cebik, 75.00 in tip", cebik(75.00), 0, 0.670},
        {"Cebik, 66.20 in tip", cebik(66.20), 0, 0.680},
        {"Cebik, 53.35 in tip", cebik(53.35), 0, 0.694},
    };
    for (const auto& c : cases) {
        const Substitute s = leeson_substitute(c.schedule);
        EXPECT_NEAR(s.diameter / inch, c.diameter, 0.002) << c.what;
        if (c.half_length > 0) {
            EXPECT_NEAR(s.half_length / inch, c.half_length, 0.1) << c.what;
        }
        // A thick centre and thin tips resonate higher than a cylinder of the
        // same length: the substitute is shorter.
        EXPECT_GT(s.frequency_ratio, 1) << c.what;
        EXPECT_LT(s.half_length, c.schedule.half_length()) << c.what;
    }
}

// The method's constants are fitted: a uniform element comes out within
// about 0.3 % of itself, over thin and fat elements alike, in one tube or
// several; the taper a face shows takes a uniform element exactly.
TEST(Substitute, AUniformElementIsNearlyItself)
{
    for (double diameter : {0.002, 0.0127, 0.05}) {
        for (int tubes : {1, 3}) {
            Tube_Schedule s;
            for (int i = 0; i < tubes; ++i)
                s.sections.push_back({diameter, 0, 5.3 / tubes, 0});
            const Substitute sub = leeson_substitute(s);
            EXPECT_NEAR(sub.half_length / 5.3, 1, 0.003) << diameter << " m, " << tubes << " tubes";
            EXPECT_NEAR(sub.diameter / diameter, 1, 0.003) << diameter << " m, " << tubes << " tubes";

            const Taper t = taper(s, 14.15, Element_Kind::driven);
            EXPECT_DOUBLE_EQ(t.substitute.half_length, 5.3);
            EXPECT_DOUBLE_EQ(t.substitute.diameter, diameter);
            EXPECT_TRUE(t.check.within_limits);
            EXPECT_TRUE(contains(t.check.limits, "uniform")) << t.check.limits;
        }
    }
}

// Within 15 % of half-wave resonance the correction holds; beyond it the
// correction is refused, with the reason, never applied silently. The
// limits that hold by construction are said so.
TEST(Substitute, LimitsCheckedAndTheCorrectionRefusedOutsideThem)
{
    const double quarter_wave = 299.792458 / 14.15 / 4;  // 5.2966 m
    const struct {
        double ratio;  // half length over a quarter wave
        bool within;
    } cases[] = {{0.80, false}, {0.86, true}, {1.0, true}, {1.14, true}, {1.16, false}, {1.5, false}};
    for (const auto& c : cases) {
        // Cebik's proportions scaled to the half length.
        Tube_Schedule s = cebik(75);
        const double scale = c.ratio * quarter_wave / s.half_length();
        for (Tube_Section& t : s.sections)
            t.exposed_length *= scale;
        const Taper t = taper(s, 14.15, Element_Kind::parasitic);
        EXPECT_EQ(t.check.within_limits, c.within) << c.ratio;
        EXPECT_NEAR(t.check.quarter_wave_ratio, c.ratio, 1e-9);
        EXPECT_TRUE(contains(t.check.limits, "The parasitic element's half length")) << t.check.limits;
        Design placed = start_up_design();
        const std::string message =
            failure_of([&] { substitute_design(placed, uniform_schedule(0.002, 5.048), s); });
        if (c.within) {
            EXPECT_TRUE(contains(t.check.limits, "symmetric about its centre, its tubes collinear, and it is fed or "
                                                 "loaded only at its centre"))
                << t.check.limits;
            EXPECT_EQ(message, "(no failure)");
        } else {
            EXPECT_TRUE(contains(t.check.limits, "more than 15 % from half-wave resonance")) << t.check.limits;
            EXPECT_TRUE(contains(t.check.limits, "not applied")) << t.check.limits;
            EXPECT_EQ(message, t.check.limits);
        }
    }
}

TEST(Substitute, TheDesignTheEngineRunsHasEachElementsOwn)
{
    const Design placed = start_up_design();
    const Tube_Schedule driven = cebik(60), parasitic = cebik(70);
    const Design d = substitute_design(placed, driven, parasitic);
    const Substitute sd = leeson_substitute(driven), sp = leeson_substitute(parasitic);
    EXPECT_DOUBLE_EQ(d.de_half_length, sd.half_length);
    EXPECT_DOUBLE_EQ(d.wire_radius, sd.diameter / 2);
    EXPECT_DOUBLE_EQ(d.parasitic_half_length, sp.half_length);
    ASSERT_TRUE(d.parasitic_radius);
    EXPECT_DOUBLE_EQ(*d.parasitic_radius, sp.diameter / 2);
    EXPECT_EQ(d.frequency, placed.frequency);
    EXPECT_EQ(d.spacing, placed.spacing);
    EXPECT_EQ(d.height, placed.height);
}

// What a schedule cannot hold is said, naming the element and tube.
TEST(Substitute, SchedulesThatCannotBeUsedAreRefused)
{
    const Tube_Section good{0.0222, 0.0015, 1.2, 0.0762};
    const Tube_Section tip{0.0127, 0.0015, 1.5, 0};
    const auto with = [&](Tube_Section first) { return Tube_Schedule{{first, tip}}; };
    Tube_Section zero_diameter = good, nan_length = good, negative_overlap = good, thick_wall = good;
    zero_diameter.outside_diameter = 0;
    nan_length.exposed_length = std::nan("");
    negative_overlap.overlap = -0.01;
    thick_wall.wall = 0.012;
    const struct {
        const char* what;
        Tube_Schedule schedule;
        const char* named;
    } cases[] = {
        {"no tubes", Tube_Schedule{}, "The driven element has no tubes"},
        {"a diameter of 0", with(zero_diameter), "The driven element's tube 1 has an outside diameter of 0 m"},
        {"a length that is no number", with(nan_length), "tube 1 has a length of"},
        {"a negative overlap", with(negative_overlap), "tube 1 has an overlap of -0.01 m"},
        {"a wall beyond the axis", with(thick_wall), "tube 1 has a wall of 0.012 m"},
        {"an element too fat for its length", Tube_Schedule{{{4.0, 0, 0.5, 0}, {2.0, 0, 0.5, 0}}},
         "too thick for its length"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { leeson_substitute(c.schedule); });
        EXPECT_TRUE(contains(message, c.named)) << c.what << ": " << message;
    }
}

TEST(Telescoping, EachTubeSlidesIntoTheOneBefore)
{
    const struct {
        const char* what;
        Tube_Schedule schedule;
        const char* named;  // empty: buildable
    } cases[] = {
        {"1/8 in steps with 0.058 in walls", inches({{1, 24}, {0.875, 40}, {0.75, 40}}, 0.058, 3), ""},
        {"a wall not known", inches({{1, 24}, {0.95, 40}}, 0, 3), ""},
        {"a 1/16 in step", inches({{1, 24}, {0.9375, 40}}, 0.058, 3),
         "The parasitic element's tube 2 (23.812 mm across) does not slide into tube 1 (25.4 mm across, a 1.473 mm "
         "wall, 22.454 mm inside)"},
        {"an overlap deeper than the centre tube's half", inches({{1, 2}, {0.875, 40}}, 0.058, 3),
         "tube 1 (25.4 mm across) takes the next tube 76.2 mm deep, but it is only 50.8 mm long each side of the "
         "centre"},
        {"an overlap into a tube of its own overlap and length",
         inches({{1, 24}, {0.875, 1}, {0.75, 40}}, 0.058, 3), ""},
        {"an overlap deeper than the tube", Tube_Schedule{{{inch, 0.058 * inch, 24 * inch, 3 * inch},
                                                           {0.875 * inch, 0.058 * inch, 1 * inch, 5 * inch},
                                                           {0.75 * inch, 0.058 * inch, 40 * inch, 0}}},
         "tube 2 (22.225 mm across) takes the next tube 127 mm deep, but it is only 101.6 mm long."},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { check_telescoping(c.schedule, Element_Kind::parasitic); });
        if (std::string(c.named).empty())
            EXPECT_EQ(message, "(no failure)") << c.what;
        else
            EXPECT_TRUE(contains(message, c.named)) << c.what << ": " << message;
    }
    // Metric tubes of the table in 2 mm steps with 1 mm walls: nominally no play.
    Tube_Schedule metric{{{0.012, 0.001, 1, 0.05}, {0.010, 0.001, 1, 0}}};
    EXPECT_EQ(failure_of([&] { check_telescoping(metric, Element_Kind::driven); }), "(no failure)");
}

// ---- The command line's tubes ----

TEST(TubeSpec, ReadsPairsInAnyUnit)
{
    const Tube_Schedule s = read_tube_schedule(" 0.875in:4ft , 19.05mm:48 in,1.5875cm:1.0668, 0.8in:75in ",
                                               Element_Kind::driven);
    ASSERT_EQ(s.sections.size(), 4u);
    const double diameters[] = {0.875 * inch, 0.75 * inch, 0.625 * inch, 0.8 * inch};
    const double lengths[] = {48 * inch, 48 * inch, 1.0668, 75 * inch};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(s.sections[i].outside_diameter, diameters[i], 1e-12) << i;
        EXPECT_NEAR(s.sections[i].exposed_length, lengths[i], 1e-12) << i;
    }
    // Walls from the tables (0.058" for the telescoping sizes), else the
    // default; overlaps the default, none at the tip.
    EXPECT_NEAR(s.sections[0].wall, 0.058 * inch, 1e-12);
    EXPECT_NEAR(s.sections[3].wall, default_wall, 1e-12);
    EXPECT_EQ(s.sections[0].overlap, default_overlap);
    EXPECT_EQ(s.sections[2].overlap, default_overlap);
    EXPECT_EQ(s.sections[3].overlap, 0);

    const Tube_Schedule metric = read_tube_schedule("25mm:1,20mm:1.2,0.013:1.5", Element_Kind::driven, 0.05, 0.0012);
    EXPECT_EQ(metric.sections[0].wall, 0.0015);
    EXPECT_EQ(metric.sections[1].wall, 0.001);
    EXPECT_EQ(metric.sections[2].wall, 0.0012);
    EXPECT_EQ(metric.sections[0].overlap, 0.05);
    EXPECT_DOUBLE_EQ(metric.half_length(), 3.7);

    // One pair is a uniform element.
    const Tube_Schedule one = read_tube_schedule("0.002:5.048", Element_Kind::parasitic);
    ASSERT_EQ(one.sections.size(), 1u);
    EXPECT_TRUE(one.uniform());
    EXPECT_EQ(one.sections[0].overlap, 0);
}

TEST(TubeSpec, SaysWhatItCannotTake)
{
    const struct {
        const char* spec;
        const char* named;
    } cases[] = {
        {"", "no tube is given"},
        {"  ", "no tube is given"},
        {"1in:2,", "tube 2 is empty"},
        {",1in:2", "tube 1 is empty"},
        {"1in:2,0.75in 48in", "tube 2, \"0.75in 48in\", has no colon between its diameter and its length"},
        {"1in:2:3", "tube 1, \"1in:2:3\", has more than one colon"},
        {"1 inch:2", "the diameter of tube 1, \"1 inch\", is no length"},
        {"1in:2,0.5in:4,5", "tube 3, \"5\", has no colon"},
        {"1in:2,,0.5in:1", "tube 2 is empty"},
        {"1in:2,0.5in:0", "the length of tube 2, \"0\", is not above 0"},
        {"-1in:2", "the diameter of tube 1, \"-1in\", is not above 0"},
        {"1in:1e400", "the length of tube 1, \"1e400\", is beyond the range of numbers"},
        {"1,5in:2", "has no colon"},
        {"1in:2m m", "the length of tube 1, \"2m m\", is no length"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { read_tube_schedule(c.spec, Element_Kind::parasitic); });
        EXPECT_TRUE(contains(message, c.named)) << c.spec << ": " << message;
        EXPECT_TRUE(contains(message, "The parasitic element's tubes \"" + std::string(c.spec) + "\" could not be read"))
            << message;
        EXPECT_TRUE(contains(message, "DIAMETER:LENGTH")) << message;
    }
}

// ---- The cut list and the mechanics, against sums by hand ----

// 1" x 0.058" centre tube 24" each side, 7/8" tube 40" in sight with 3" in
// the centre tube, 3/4" tip 30" in sight with 3" in the 7/8".
Tube_Schedule by_hand() { return inches({{1, 24}, {0.875, 40}, {0.75, 30}}, 0.058, 3); }

TEST(CutList, EveryTubeAsCutBothHalvesAndTheCentreWhole)
{
    const std::vector<Tube_Cut> cuts = tube_cuts(by_hand(), uniform_schedule(0.5 * inch, 100 * inch, 0.058 * inch));
    ASSERT_EQ(cuts.size(), 4u);
    const struct {
        Element_Kind element;
        int tube, pieces;
        bool tip;
        double cut, exposed, overlap, outer_end;  // in
    } expected[] = {
        {Element_Kind::driven, 1, 1, false, 48, 48, 3, 24},
        {Element_Kind::driven, 2, 2, false, 43, 40, 3, 64},
        {Element_Kind::driven, 3, 2, true, 33, 30, 0, 94},
        {Element_Kind::parasitic, 1, 1, true, 200, 200, 0, 100},
    };
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const Tube_Cut& c = cuts[i];
        const auto& e = expected[i];
        EXPECT_EQ(c.element, e.element) << i;
        EXPECT_EQ(c.tube, e.tube) << i;
        EXPECT_EQ(c.pieces, e.pieces) << i;
        EXPECT_EQ(c.tip, e.tip) << i;
        EXPECT_NEAR(c.cut_length / inch, e.cut, 1e-9) << i;
        EXPECT_NEAR(c.exposed_length / inch, e.exposed, 1e-9) << i;
        EXPECT_NEAR(c.overlap / inch, e.overlap, 1e-9) << i;
        EXPECT_NEAR(c.outer_end / inch, e.outer_end, 1e-9) << i;
    }
    // By hand: 1" x 0.058" is pi/4 (1 - 0.884^2) in2 = 0.171644 in2 of
    // metal, 1.107379 cm2; 48" (121.92 cm) of it at 2.70 g/cm3 is 364.53 g.
    EXPECT_NEAR(cuts[0].mass, 0.36453, 0.00001);
    // Two 43" pieces of 7/8": pi/4 (0.875^2 - 0.759^2) in2 = 0.148868 in2,
    // 0.960434 cm2, over 218.44 cm: 566.45 g.
    EXPECT_NEAR(cuts[1].mass, 0.56645, 0.00001);

    const Table table = tube_cut_table(cuts);
    const std::string csv = table_csv(table);
    EXPECT_EQ(csv, tube_cut_csv(cuts));
    std::istringstream lines(csv);
    std::string header, first, second;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(header, "element,tube,tip,pieces,outside_diameter_mm,wall_mm,cut_length_m,exposed_length_m,overlap_m,"
                      "outer_end_m,mass_kg");
    EXPECT_EQ(first, "driven,1,0,1,25.4,1.473,1.2192,1.2192,0.0762,0.6096,0.365");
    EXPECT_EQ(second, "driven,2,0,2,22.225,1.473,1.0922,1.0160,0.0762,1.6256,0.566");

    // A wall not known leaves the mass blank.
    const std::vector<Tube_Cut> unknown = tube_cuts(inches({{1, 24}, {0.75, 30}}), by_hand());
    EXPECT_TRUE(std::isnan(unknown[0].mass));
    EXPECT_TRUE(contains(tube_cut_csv(unknown), "\ndriven,1,0,1,25.4,,1.2192,1.2192,0.0000,0.6096,\n"));
}

TEST(Mechanics, WeightAreaAndWindLoadBySumsByHand)
{
    const Tube_Schedule driven = by_hand();
    const Tube_Schedule parasitic = uniform_schedule(0.5 * inch, 100 * inch, 0.058 * inch);
    const Boom_Tube boom{2 * inch, 0.083 * inch, 120 * inch};
    const Mechanics m = mechanics(driven, parasitic, boom, 40);

    // Metal areas in in2, pi/4 (D^2 - d^2), and lengths as cut in inches.
    const double pi = 3.14159265358979323846;
    const auto metal = [&](double d, double w) { return pi / 4 * (d * d - (d - 2 * w) * (d - 2 * w)); };
    const double cubic_inch_kg = 2.70 * 16.387064 / 1000;
    const double driven_kg = (metal(1, 0.058) * 48 + metal(0.875, 0.058) * 2 * 43 + metal(0.75, 0.058) * 2 * 33) *
                             cubic_inch_kg;
    const double parasitic_kg = metal(0.5, 0.058) * 200 * cubic_inch_kg;
    const double boom_kg = metal(2, 0.083) * 120 * cubic_inch_kg;
    EXPECT_NEAR(m.driven_mass, driven_kg, 1e-9);
    EXPECT_NEAR(m.parasitic_mass, parasitic_kg, 1e-9);
    EXPECT_NEAR(m.boom_mass, boom_kg, 1e-9);
    EXPECT_NEAR(m.mass, driven_kg + parasitic_kg + boom_kg, 1e-9);
    EXPECT_NEAR(m.mass, 4.6658, 0.0001);  // the same sum, worked out apart

    // Wind sees the exposed lengths only: 1" x 48", 7/8" x 80", 3/4" x 60",
    // 1/2" x 200", and the boom 2" x 120", in in2.
    const double element_in2 = 48 + 0.875 * 80 + 0.75 * 60 + 0.5 * 200;
    const double square_inch = inch * inch;
    EXPECT_NEAR(m.element_area, element_in2 * square_inch, 1e-12);
    EXPECT_NEAR(m.boom_area, 240 * square_inch, 1e-12);
    EXPECT_NEAR(m.wind_area, (element_in2 + 240) * square_inch, 1e-12);
    // 1/2 x 1.225 x 40^2 x 1.2 = 1176 N per m2.
    EXPECT_NEAR(m.wind_load, 1176 * m.wind_area, 1e-9);
    EXPECT_NEAR(m.wind_area, 0.324515, 1e-6);  // 503 in2
    EXPECT_NEAR(m.wind_load, 381.63, 0.01);
    EXPECT_EQ(m.air_density, 1.225);
    EXPECT_EQ(m.drag_coefficient, 1.2);
    EXPECT_EQ(m.wind_speed, 40);

    // Without a boom, the elements alone; another speed, air and drag.
    const Mechanics bare = mechanics(driven, parasitic, std::nullopt, 30, 1.2, 1.0);
    EXPECT_EQ(bare.boom_mass, 0);
    EXPECT_EQ(bare.boom_area, 0);
    EXPECT_NEAR(bare.wind_load, 0.5 * 1.2 * 900 * 1.0 * bare.element_area, 1e-9);

    // A wall not known cannot be weighed: said in words.
    const std::string message = failure_of([&] { mechanics(inches({{1, 24}, {0.75, 30}}), parasitic, boom, 40); });
    EXPECT_TRUE(contains(message, "The wall of the tube of 25.4 mm across is not known")) << message;
    EXPECT_TRUE(contains(failure_of([&] { mechanics(driven, parasitic, boom, -1); }), "wind speed")) ;
}

// ---- From the design to the metal, through the engine ----

// The start-up design's elements as Cebik's tubes: 0.875", 0.75", 0.625"
// at 48", 48", 42" with 0.058" walls and 3" overlaps, then a 0.5" tip
// (its length left to the solve).
Tube_Schedule telescoped() { return inches({{0.875, 48}, {0.75, 48}, {0.625, 42}, {0.5, 1}}, 0.058, 3); }

struct Real_Engine_Runs {
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
};

// Uniform tubes of the design's own wire are the design: the tips are its
// half lengths, from the design's run and one more.
TEST(SolveTips, UniformTubesOfTheDesignsWireAreTheDesign)
{
    Real_Engine_Runs real;
    const Design design = start_up_design();
    const Tip_Solution s = solve_tips(design, single_request(design.frequency), uniform_schedule(0.002, 1),
                                      uniform_schedule(0.002, 1));
    EXPECT_DOUBLE_EQ(s.driven.half_length(), design.de_half_length);
    EXPECT_DOUBLE_EQ(s.parasitic.half_length(), design.parasitic_half_length);
    EXPECT_EQ(s.runs, 2);
    EXPECT_EQ(s.telescoped.reactance, s.designed.reactance);
    EXPECT_EQ(s.designed.resistance, 33.613);  // the start-up design's, as Run once reads it
}

// The antenna as the cut list builds it, rebuilt from the cut list's rows
// alone and run through a deck of this test's own in nec2c, has the design's
// reactance, gain and front-to-back at the design frequency.
struct Nec_Figures {
    double resistance = 0, reactance = 0, gain_0 = 0, gain_180 = 0;
};

std::string number(double x)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", x);
    return buffer;
}

// Two horizontal wires along y, 25 segments each, the driven one at x = 0
// fed at its centre, gains at theta toward phi 0 and 180.
Nec_Figures own_run(double l, double a, double lp, double ap, double spacing, double height, double mhz, Ground ground,
                    double conductivity, double theta)
{
    const std::string h = number(height);
    std::string deck = "CM test's own deck\nCE\n";
    deck += "GW 1 25 0 " + number(l) + " " + h + " 0 " + number(-l) + " " + h + " " + number(a) + "\n";
    deck += "GW 2 25 " + number(spacing) + " " + number(lp) + " " + h + " " + number(spacing) + " " + number(-lp) +
            " " + h + " " + number(ap) + "\n";
    deck += "GE " + std::string(ground == Ground::free_space ? "0" : "1") + "\n";
    if (conductivity > 0)
        deck += "LD 5 1 0 0 " + number(conductivity) + "\nLD 5 2 0 0 " + number(conductivity) + "\n";
    if (ground == Ground::perfect)
        deck += "GN 1\n";
    deck += "FR 0 1 0 0 " + number(mhz) + " 0\n";
    deck += "EX 0 1 13 0 1 0\n";
    deck += "RP 0 1 2 1000 " + number(theta) + " 0 0 180\n";
    deck += "EN\n";
    write_file("own.nec", deck);
    EXPECT_EQ(std::system("nec2c -iown.nec -oown.out > /dev/null 2>&1"), 0);
    std::istringstream report(read_file("own.out"));
    Nec_Figures figures;
    std::string line;
    int found = 0;
    while (std::getline(report, line)) {
        if (line.find("ANTENNA INPUT PARAMETERS") != std::string::npos) {
            for (int i = 0; i < 3; ++i)
                std::getline(report, line);
            std::istringstream row(line);
            double tag, seg, vr, vi, ir, ii;
            row >> tag >> seg >> vr >> vi >> ir >> ii >> figures.resistance >> figures.reactance;
            ++found;
        }
        if (line.find("RADIATION PATTERNS") != std::string::npos) {
            for (int i = 0; i < 5; ++i)
                std::getline(report, line);
            for (double* gain : {&figures.gain_0, &figures.gain_180}) {
                std::istringstream row(line);
                double th, phi, vertical, horizontal;
                row >> th >> phi >> vertical >> horizontal >> *gain;
                std::getline(report, line);
            }
            ++found;
        }
    }
    EXPECT_EQ(found, 2) << deck;
    EXPECT_GT(figures.resistance, 5) << deck;
    EXPECT_GT(figures.gain_180, 0) << deck;
    return figures;
}

// The substitute of an element rebuilt from its rows of the cut list: the
// centre tube's half, then each tube's exposed length.
Tube_Schedule from_cuts(const std::vector<Tube_Cut>& cuts, Element_Kind element)
{
    Tube_Schedule s;
    for (const Tube_Cut& c : cuts)
        if (c.element == element)
            s.sections.push_back({c.outside_diameter, c.wall, c.pieces == 1 ? c.exposed_length / 2 : c.exposed_length,
                                  c.overlap});
    return s;
}

TEST(SolveTips, TheCutListBuildsTheDesign)
{
    Real_Engine_Runs real;
    // With a loss, the design's wire loses as its own radius makes it: a
    // 1 mm wire far more than the tubes. The lossy world's design is drawn
    // with a 3/4" tube's radius, as the construction window sets it, so that
    // the comparison is of the tuning, not of two conductors.
    Design thick = start_up_design();
    thick.wire_radius = 0.375 * inch;
    const struct {
        const char* world;
        Design design;
        Ground ground;
        const Material* material;
        double theta;  // where the gains are compared: over a ground, 28 degrees up
    } worlds[] = {
        {"free space, lossless", start_up_design(), Ground::free_space, material_named("perfect"), 90},
        {"perfect ground, lossless", start_up_design(), Ground::perfect, material_named("perfect"), 62},
        {"perfect ground, aluminium, 3/4 in design", thick, Ground::perfect, material_named("aluminium"), 62},
    };
    for (const auto& w : worlds) {
        const Design& design = w.design;
        Request world = with_material(single_request(design.frequency), *w.material);
        world.ground = w.ground;
        world.start_mhz = 3.5;  // a world's own frequency is not the design's and is not used
        const Tip_Solution s = solve_tips(design, world, telescoped(), telescoped());
        EXPECT_LE(s.runs, 10) << w.world;
        EXPECT_NEAR(s.telescoped.reactance, s.designed.reactance, 0.01) << w.world;
        if (w.material->conductivity == 0) {
            EXPECT_NEAR(s.telescoped.resistance, s.designed.resistance, 0.01) << w.world;
        }
        EXPECT_TRUE(s.driven_taper.check.within_limits) << s.driven_taper.check.limits;
        EXPECT_TRUE(s.parasitic_taper.check.within_limits) << s.parasitic_taper.check.limits;

        const std::vector<Tube_Cut> cuts = tube_cuts(s.driven, s.parasitic);
        const Substitute d = leeson_substitute(from_cuts(cuts, Element_Kind::driven));
        const Substitute p = leeson_substitute(from_cuts(cuts, Element_Kind::parasitic));
        const Nec_Figures built = own_run(d.half_length, d.diameter / 2, p.half_length, p.diameter / 2, design.spacing,
                                          design.height, design.frequency, w.ground, w.material->conductivity, w.theta);
        const Nec_Figures designed =
            own_run(design.de_half_length, design.wire_radius, design.parasitic_half_length, design.wire_radius,
                    design.spacing, design.height, design.frequency, w.ground, w.material->conductivity, w.theta);
        EXPECT_NEAR(built.reactance, designed.reactance, 2) << w.world;
        // A reflector beam: forward is past the driven element, phi 180.
        EXPECT_NEAR(built.gain_180, designed.gain_180, 0.1) << w.world;
        EXPECT_NEAR(built.gain_180 - built.gain_0, designed.gain_180 - designed.gain_0, 0.5) << w.world;
        EXPECT_GT(designed.gain_180 - designed.gain_0, 5) << w.world;  // a beam worth comparing
        // The cut list's rows hold the antenna the solve ran.
        EXPECT_NEAR(d.half_length, s.substitute.de_half_length, 1e-12) << w.world;
        EXPECT_NEAR(p.diameter / 2, *s.substitute.parasitic_radius, 1e-12) << w.world;
    }
}

TEST(SolveTips, ProgressCountsTheRunsAndAStopEndsTheWork)
{
    Real_Engine_Runs real;
    const Design design = start_up_design();
    std::vector<Progress> seen;
    Run_Context watched([&](const Progress& p) { seen.push_back(p); });
    const Tip_Solution s = solve_tips(design, single_request(design.frequency), telescoped(), telescoped(), watched);
    ASSERT_EQ(static_cast<int>(seen.size()), s.runs);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].done, static_cast<long>(i + 1));
        EXPECT_EQ(seen[i].total, 30);
    }
    EXPECT_TRUE(contains(seen.front().text, "The design as it stands: 33.61 + j0.14 ohms")) << seen.front().text;
    EXPECT_TRUE(contains(seen.back().text, "the design's 33.61 + j0.14 ohms")) << seen.back().text;

    // A stop asked for as the second run reports ends the work before a third.
    Run_Context* self = nullptr;
    long last_done = 0;
    Run_Context stopped_after_two([&](const Progress& p) {
        last_done = p.done;
        if (p.done == 2)
            self->stop();
    });
    self = &stopped_after_two;
    EXPECT_THROW(solve_tips(design, single_request(design.frequency), telescoped(), telescoped(), stopped_after_two),
                 Stopped);
    EXPECT_EQ(last_done, 2);
}

TEST(SolveTips, WhatCannotBeSolvedIsSaid)
{
    Real_Engine_Runs real;
    const Design design = start_up_design();
    const Request world = single_request(design.frequency);
    // Tubes before the tip longer than the designed element.
    const Tube_Schedule long_inner = inches({{0.875, 100}, {0.75, 120}, {0.5, 1}}, 0.058, 3);
    EXPECT_TRUE(contains(failure_of([&] { solve_tips(design, world, long_inner, telescoped()); }),
                         "The driven element's tip would have to go to 0 or less"));
    // Tubes that do not telescope, before any engine run.
    const Tube_Schedule jammed = inches({{0.875, 48}, {0.8125, 48}, {0.5, 1}}, 0.058, 3);
    EXPECT_TRUE(contains(failure_of([&] { solve_tips(design, world, telescoped(), jammed); }),
                         "The parasitic element's tube 2 (20.637 mm across) does not slide into tube 1"));
    // Too few runs to settle.
    EXPECT_TRUE(contains(failure_of([&] { solve_tips(design, world, telescoped(), telescoped(), Run_Context::none(), 3); }),
                         "The tips did not settle in 3 engine runs"));
}

// ---- Telescoped elements in the design's world ----

// The world with telescoped elements: Cebik's tubes on the driven element,
// the parasitic one uniform.
Conditions telescoped_world()
{
    Conditions c;
    c.driven_tubes = telescoped();
    c.driven_tubes.sections.back().exposed_length = 1.5;
    // As a window or the command line keeps sizes.
    for (Tube_Section& t : c.driven_tubes.sections)
        for (double* x : {&t.outside_diameter, &t.wall, &t.exposed_length, &t.overlap})
            *x = tube_metres(*x);
    return c;
}

TEST(TelescopedWorld, TubesAreSavedWithTheWorldAndReadBackExactly)
{
    Conditions c = telescoped_world();
    // Sizes no decimal fraction of a millimetre holds, as typed in a window.
    c.parasitic_tubes = Tube_Schedule{{{0.025, 0.0015, 1.23456789012, 0.05}, {0.0201, 0, 3.3333333333333335, 0}}};
    const std::vector<std::string> lines = world_lines(c, Conductor{});
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("CM halvorn.tubes driven 4"));
    EXPECT_TRUE(has("CM halvorn.tube driven 0.022225 0.0014732 1.2192 0.0762"));
    EXPECT_TRUE(has("CM halvorn.tube driven 0.0127 0.0014732 1.5 0"));
    EXPECT_TRUE(has("CM halvorn.tubes parasitic 2"));
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 80u) << line;  // a card any NEC-2 engine reads whole
    const std::optional<Deck_World> read = world_of_deck(lines);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->conditions, c);

    // None: "uniform", and a deck without tube lines has none.
    const std::vector<std::string> none = world_lines(Conditions{}, Conductor{});
    EXPECT_EQ(std::count(none.begin(), none.end(), "CM halvorn.tubes driven uniform"), 1);
    EXPECT_EQ(std::count(none.begin(), none.end(), "CM halvorn.tubes parasitic uniform"), 1);
    EXPECT_EQ(world_of_deck(none)->conditions, Conditions{});
    EXPECT_FALSE(telescoped(world_of_deck({"CM halvorn.ground average"})->conditions));
}

TEST(TelescopedWorld, TubeLinesThatCannotBeReadAreNamed)
{
    const std::string tube = "CM halvorn.tube driven 0.022225 0.0014732 1.2192 0.0762";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* named;
    } cases[] = {
        {"a tube before its count", {tube}, "Line 1 of the deck"},
        {"fewer tubes than the count", {"CM halvorn.tubes driven 2", tube}, "names 2 tubes, and the deck holds 1"},
        {"more tubes than the count", {"CM halvorn.tubes driven 1", tube, tube}, "Line 3 of the deck"},
        {"a count twice", {"CM halvorn.tubes driven 1", tube, "CM halvorn.tubes driven 1"}, "Line 3 of the deck"},
        {"an element of no name", {"CM halvorn.tubes boom 1"}, "Line 1 of the deck"},
        {"more tubes than an element takes", {"CM halvorn.tubes driven 21"}, "Line 1 of the deck"},
        {"a tube of three numbers", {"CM halvorn.tubes driven 1", "CM halvorn.tube driven 0.02 0.001 1.2"},
         "Line 2 of the deck"},
        {"tubes that do not slide into each other",
         {"CM halvorn.tubes driven 2", "CM halvorn.tube driven 0.0127 0.0014732 1 0.0762",
          "CM halvorn.tube driven 0.0254 0.0014732 1 0"},
         "The deck's conditions cannot be used: The driven element's tube 2 (25.4 mm across) does not slide into tube 1"},
    };
    for (const auto& c : cases) {
        const std::string message = failure_of([&] { world_of_deck(c.lines); });
        EXPECT_TRUE(contains(message, c.named)) << c.what << ": " << message;
    }
}

TEST(TelescopedWorld, EveryFaceSaysWhichElementsAreTelescoped)
{
    const Design design = start_up_design();
    EXPECT_EQ(conditions_words(design, telescoped_world()),
              "Free space; perfect conductor; Z0 50 ohms; no match; telescoped: driven 4 tubes, 22.2 to 12.7 mm, "
              "parasitic uniform");
    EXPECT_EQ(conditions_words(design, Conditions{}), "Free space; perfect conductor; Z0 50 ohms; no match");
    // More tubes than a deck can hold, or tubes that cannot be built, are refused as conditions.
    Conditions many;
    for (int i = 0; i < 21; ++i)
        many.parasitic_tubes.sections.push_back({0.03 - 0.001 * i, 0, 0.25, i < 20 ? 0.05 : 0});
    EXPECT_TRUE(contains(failure_of([&] { check_conditions(many); }), "The parasitic element has 21 tubes"));
}

TEST(EngineDesign, WithoutTubesItIsThePlacedDesignAndNoRun)
{
    Telescoping_Store store;
    const Design design = start_up_design();
    Conditions c;
    c.ground = Ground::perfect;
    c.height = 12;
    int runs = 0;
    const Design d = engine_design(design, c, store, Run_Context::none(), &runs);
    EXPECT_TRUE(same_for_engine(d, placed(design, c)));
    EXPECT_FALSE(d.parasitic_radius);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(store.find(design, c));
    const Telescoping t = solve_telescoping(design, c);
    EXPECT_FALSE(t.tips);
    EXPECT_TRUE(t.failure.empty());
}

// The tips solved once for a design and the world that moves them (ground,
// height, metal, tubes); Z0 and the match do not.
TEST(EngineDesign, TheSubstituteOfTheTipsSolvedOncePerDesignAndWorld)
{
    Real_Engine_Runs real;
    Telescoping_Store store;
    const Design design = start_up_design();
    const Conditions c = telescoped_world();
    int runs = 0;
    const Design d = engine_design(design, c, store, Run_Context::none(), &runs);
    const Tip_Solution direct = solve_tips(placed(design, c), single_request(design.frequency), c.driven_tubes,
                                           uniform_schedule(0.002, 1));
    EXPECT_TRUE(same_for_engine(d, direct.substitute));
    EXPECT_EQ(d.wire_radius, direct.substitute.wire_radius);
    EXPECT_NE(d.wire_radius, design.wire_radius);
    EXPECT_EQ(runs, direct.runs);
    ASSERT_TRUE(store.find(design, c));
    EXPECT_EQ(store.find(design, c)->tips->driven, direct.driven);

    Conditions matched = c;
    matched.z0 = 75;
    matched.match.kind = Match_Choice::Kind::l_network;
    runs = 0;
    EXPECT_TRUE(same_for_engine(engine_design(design, matched, store, Run_Context::none(), &runs), d));
    EXPECT_EQ(runs, 0);

    Conditions aluminium = c;
    aluminium.material = "aluminium";
    Design longer = design;
    longer.de_half_length = 5.06;
    for (const auto& [what, other, world] : {std::tuple{"another metal", design, aluminium},
                                             std::tuple{"another design", longer, c}}) {
        runs = 0;
        const Design moved = engine_design(other, world, store, Run_Context::none(), &runs);
        EXPECT_GT(runs, 1) << what;
        EXPECT_NE(moved.de_half_length, d.de_half_length) << what;
        EXPECT_TRUE(store.find(other, world)) << what;
    }
    EXPECT_TRUE(store.find(design, c));  // still kept
}

TEST(EngineDesign, ACorrectionTheLimitsRefuseFailsWithItsReasonAndIsKept)
{
    Real_Engine_Runs real;
    Telescoping_Store store;
    Design design = start_up_design();
    design.de_half_length = 3;  // 0.57 of a quarter wave at 14.15 MHz
    Conditions c;
    c.driven_tubes = inches({{0.875, 20}, {0.75, 20}, {0.5, 40}}, 0.058, 3);
    long reports = 0;
    Run_Context counted([&](const Progress&) { ++reports; });
    const std::string message = failure_of([&] { engine_design(design, c, store, counted); });
    EXPECT_EQ(message.rfind("The telescoped elements could not be computed: The driven element's half length", 0), 0u)
        << message;
    EXPECT_TRUE(contains(message, "more than 15 % from half-wave resonance")) << message;
    EXPECT_TRUE(contains(message, "the correction for its taper is not applied")) << message;
    const auto kept = store.find(design, c);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->tips);
    EXPECT_TRUE(contains(message, kept->failure));
    // Asked again, the same reason, without a run.
    const long before = reports;
    EXPECT_EQ(failure_of([&] { engine_design(design, c, store, counted); }), message);
    EXPECT_EQ(reports, before);
    // The match says so too, rather than matching the uniform design.
    c.match.kind = Match_Choice::Kind::l_network;
    EXPECT_TRUE(contains(solve_match(design, c, store).failure, "more than 15 %"));
}

TEST(EngineDesign, TwoFacesAtOnceSolveOnce)
{
    Real_Engine_Runs real;
    Telescoping_Store store;
    const Design design = start_up_design();
    const Conditions c = telescoped_world();
    Telescoping_Store::Found found[2];
    std::thread other([&] { found[1] = store.solve(design, c); });
    found[0] = store.solve(design, c);
    other.join();
    ASSERT_TRUE(found[0].telescoping && found[1].telescoping);
    EXPECT_EQ(found[0].telescoping, found[1].telescoping);
    ASSERT_TRUE(found[0].telescoping->tips);
    EXPECT_EQ(found[0].engine_runs + found[1].engine_runs, found[0].telescoping->tips->runs);
    EXPECT_EQ(std::min(found[0].engine_runs, found[1].engine_runs), 0);
}

TEST(EngineDesign, AStoppedSolveIsNotKept)
{
    Real_Engine_Runs real;
    Telescoping_Store store;
    const Design design = start_up_design();
    const Conditions c = telescoped_world();
    Run_Context* self = nullptr;
    Run_Context stopped_after_two([&](const Progress& p) {
        if (p.done == 2)
            self->stop();
    });
    self = &stopped_after_two;
    EXPECT_THROW(store.solve(design, c, stopped_after_two), Stopped);
    EXPECT_FALSE(store.find(design, c));
    const Telescoping_Store::Found again = store.solve(design, c);
    ASSERT_TRUE(again.telescoping->tips);
    EXPECT_EQ(again.engine_runs, again.telescoping->tips->runs);
}

// Every private run gives the engine the telescoped antenna: the pattern,
// the sweep and the match of the design in a world with tubes are those of a
// deck of this test's own, nec2c run on the substitutes of the cut list's
// rows.
TEST(EngineDesign, EveryPrivateRunRunsTheSubstitutes)
{
    Real_Engine_Runs real;
    Telescoping_Store store;
    const Design design = start_up_design();
    Conditions c = telescoped_world();
    c.parasitic_tubes = telescoped();
    c.material = "aluminium";
    c.match.kind = Match_Choice::Kind::l_network;

    const Cut_Step azimuth = run_cut_step(design, Plane::azimuth, c, store);
    EXPECT_GT(azimuth.engine_runs, 2);  // the tips' runs with the cut's
    const Sweep sweep = sweep_in_world(design, read_settings("14.15", "14.25", "2", "50"), c, store);
    EXPECT_EQ(sweep.engine_runs, 1);    // the tips kept
    const Match_Solution match = solve_match(design, c, store);
    EXPECT_EQ(match.engine_runs, 1);
    ASSERT_TRUE(match.feed);

    const Tip_Solution& tips = *store.find(design, c)->tips;
    const std::vector<Tube_Cut> cuts = tube_cuts(tips.driven, tips.parasitic);
    const Substitute d = leeson_substitute(from_cuts(cuts, Element_Kind::driven));
    const Substitute p = leeson_substitute(from_cuts(cuts, Element_Kind::parasitic));
    const Nec_Figures own = own_run(d.half_length, d.diameter / 2, p.half_length, p.diameter / 2, design.spacing,
                                    design.height, design.frequency, Ground::free_space, 3e7, 90);
    EXPECT_NEAR(azimuth.figures.max_gain, own.gain_180, 0.011);
    EXPECT_NEAR(sweep.points.front().resistance, own.resistance, 0.01);
    EXPECT_NEAR(sweep.points.front().reactance, own.reactance, 0.01);
    EXPECT_NEAR(match.feed->real(), own.resistance, 0.01);
    EXPECT_NEAR(match.feed->imag(), own.reactance, 0.01);
    // And not the design's own uniform wire.
    const Nec_Figures uniform = own_run(design.de_half_length, design.wire_radius, design.parasitic_half_length,
                                        design.wire_radius, design.spacing, design.height, design.frequency,
                                        Ground::free_space, 3e7, 90);
    EXPECT_GT(std::fabs(uniform.resistance - own.resistance), 0.1);
}

// Where one solve a design costs too much, the map: Leeson's equations
// alone, each telescoped element's substitute as long as the mapped half
// length, with its own radius.
TEST(LeesonDesign, EachTelescopedElementIsItsSubstituteAsLongAsTheDesigned)
{
    const Design design = start_up_design();
    const Design d = leeson_design(design, telescoped(), Tube_Schedule{});
    EXPECT_NEAR(d.de_half_length, design.de_half_length, 1e-6 * design.de_half_length);
    const Tube_Schedule built = with_substitute_length(telescoped(), design.de_half_length, Element_Kind::driven);
    EXPECT_DOUBLE_EQ(d.wire_radius, leeson_substitute(built).diameter / 2);
    EXPECT_GT(built.half_length(), design.de_half_length);  // a taper is longer than its substitute
    EXPECT_EQ(d.parasitic_half_length, design.parasitic_half_length);
    EXPECT_EQ(parasitic_radius_of(d), design.wire_radius);
    EXPECT_TRUE(same_for_engine(leeson_design(design, {}, {}), design));

    const Tube_Schedule long_inner = inches({{0.875, 100}, {0.75, 120}, {0.5, 1}}, 0.058, 3);
    EXPECT_TRUE(contains(failure_of([&] { leeson_design(design, long_inner, {}); }),
                         "The driven element's tubes before the tip are already longer"));
    Design short_design = design;
    short_design.parasitic_half_length = 3;
    const Tube_Schedule short_tubes = inches({{0.875, 20}, {0.75, 20}, {0.5, 1}}, 0.058, 3);
    EXPECT_TRUE(contains(failure_of([&] { leeson_design(short_design, {}, short_tubes); }),
                         "The parasitic element's half length"));
    EXPECT_TRUE(contains(failure_of([&] { leeson_design(short_design, {}, short_tubes); }),
                         "more than 15 % from half-wave resonance"));
}

TEST(LeesonDesign, EveryRunOfTheMapRunsTheSubstitutes)
{
    Real_Engine_Runs real;
    Conditions c;
    c.driven_tubes = telescoped();
    c.parasitic_tubes = telescoped();
    Map_Settings s = default_map_settings(start_up_design(), c);
    s.frequencies = 3;
    s.types = Map_Types::reflector;
    s.spacing_wl = {0.15, 0.15, 0.05};
    s.reflector_wl = {0.49, 0.50, 0.01};
    s.workers = 1;
    std::vector<Design> runs;
    Map_Hooks hooks;
    hooks.on_run = [&](const Design& d, const Request&) { runs.push_back(d); };
    const Map_Table map = run_map(s, Run_Context::none(), hooks);
    ASSERT_EQ(map.rows.size(), 2u) << map.figures.first_failure;
    ASSERT_FALSE(runs.empty());
    for (const Design& d : runs) {
        const Tube_Schedule de = with_substitute_length(telescoped(), d.de_half_length, Element_Kind::driven);
        const Tube_Schedule pa = with_substitute_length(telescoped(), d.parasitic_half_length, Element_Kind::parasitic);
        EXPECT_NEAR(d.wire_radius, leeson_substitute(de).diameter / 2, 1e-12);
        ASSERT_TRUE(d.parasitic_radius);
        EXPECT_NEAR(*d.parasitic_radius, leeson_substitute(pa).diameter / 2, 1e-12);
        EXPECT_GT(d.wire_radius, 0.008);  // a taper of 7/8" to 1/2", not Wire Radius's 1 mm
    }
    // The rows' lengths are the substitutes' the engine ran.
    for (const Map_Row& row : map.rows)
        EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const Design& d) {
            return std::fabs(d.de_half_length - row.de_half_length_m) < 1e-9 &&
                   std::fabs(d.parasitic_half_length - row.parasitic_half_length_m) < 1e-9;
        }));
    // Designs of other tubes, or of another metal, are not the cache's.
    Map_Settings uniform = s, lossy = s;
    uniform.driven_tubes = uniform.parasitic_tubes = {};
    lossy.conductivity = 3e7;
    Map_Row design;
    design.spacing_m = 3.1;
    design.parasitic_half_length_m = 5.3;
    const auto key = [&](const Map_Settings& m) { return Map_Cache::key(m, design); };
    EXPECT_NE(key(s), key(uniform));
    EXPECT_NE(key(s), key(lossy));
}

// The map's hairpin is tuned through the same substitutes its runs give the
// engine; a map of telescoped elements is mapped whole, as its parts'
// records hold no tubes.
TEST(LeesonDesign, TheMapsHairpinIsTunedThroughTheSubstitutesAndItsMapIsWhole)
{
    Real_Engine_Runs real;
    const Design design = start_up_design();
    const auto antenna = [](const Design& d) { return leeson_design(d, telescoped(), telescoped()); };
    const Hairpin_Tuning tuned = tune_hairpin(design, Conditions{}, Run_Context::none(), 16, antenna);
    const Results own = run_request(antenna(placed(tuned.design, Conditions{})), single_request(design.frequency));
    EXPECT_EQ(tuned.feed, Impedance(own.points.at(0).resistance, own.points.at(0).reactance));
    const Hairpin_Tuning uniform = tune_hairpin(design, Conditions{});
    EXPECT_GT(std::fabs(tuned.design.de_half_length - uniform.design.de_half_length), 0.01);

    Conditions c;
    c.driven_tubes = telescoped();
    Map_Settings s = default_map_settings(design, c);
    EXPECT_EQ(failure_of([&] { check_map_settings(s); }), "(no failure)");
    s.shards = 2;
    EXPECT_TRUE(contains(failure_of([&] { check_map_settings(s); }), "A map of telescoped elements is mapped whole"));
}

TEST(Mechanics, AWallNotKnownLeavesTheWeightBlankAndTheWindAsItIs)
{
    const Tube_Schedule known = by_hand();
    const Tube_Schedule unknown = inches({{1, 24}, {0.875, 40}, {0.75, 30}}, 0, 3);
    const Build_Mechanics walls = build_mechanics(known, known, std::nullopt, 40);
    EXPECT_TRUE(walls.weight_unknown.empty());
    EXPECT_NEAR(walls.mechanics.mass, mechanics(known, known, std::nullopt, 40).mass, 1e-12);
    const Build_Mechanics blank = build_mechanics(known, unknown, std::nullopt, 40);
    EXPECT_TRUE(std::isnan(blank.mechanics.mass));
    EXPECT_TRUE(contains(blank.weight_unknown, "The wall of the tube of 25.4 mm across is not known"))
        << blank.weight_unknown;
    EXPECT_DOUBLE_EQ(blank.mechanics.wind_area, walls.mechanics.wind_area);
    EXPECT_DOUBLE_EQ(blank.mechanics.wind_load, walls.mechanics.wind_load);
}

TEST(CutList, TelescopedElementsAsBuilt)
{
    Design built = start_up_design();
    Tube_Schedule tubes = telescoped();
    tubes.sections.back().exposed_length = 1.5;
    built.de_half_length = tubes.half_length();
    const Cut_List list = cut_list(built, Length_Unit::mm, {}, std::nullopt, 50, "2.00 mm", Cut_Tubes{tubes, {}});
    const auto row = [&](const std::string& item) -> std::string {
        for (const Cut_Row& r : list.rows)
            if (r.item == item)
                return r.shown;
        return "(none)";
    };
    EXPECT_EQ(row("Driven element, tip to tip"), cut_length(2 * (138 * inch + 1.5), Length_Unit::mm));
    // Diameters to 0.01 mm: 7/8" and 1/2".
    EXPECT_EQ(row("Driven element tubes"), "4 tubes, 22.23 to 12.70 mm, tip 1500 mm in sight");
    EXPECT_EQ(row("Reflector tubes"), "(none)");
    EXPECT_EQ(row("Element conductor"), "2.00 mm");  // the parasitic element's
    const Cut_List both = cut_list(built, Length_Unit::mm, {}, std::nullopt, 50, "2.00 mm", Cut_Tubes{tubes, tubes});
    EXPECT_TRUE(std::none_of(both.rows.begin(), both.rows.end(), [](const Cut_Row& r) { return r.item == "Element conductor"; }));
}

} // namespace
