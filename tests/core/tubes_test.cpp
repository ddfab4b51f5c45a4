#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/link.h"
#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/construction.h"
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

} // namespace
