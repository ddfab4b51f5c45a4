#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deck.h"
#include "state/command.h"
#include "state/failure.h"
#include "support/design_world.h"
#include "support/test_support.h"
#include "tuning/document.h"
#include "tuning/evaluation.h"
#include "tuning/pattern.h"

namespace {

using cd = std::complex<double>;

// What the test's own deck of a design gives: the feed impedance and the
// total gains of its pattern rows, in the report's order.
struct Own_Run {
    cd feed;
    std::vector<double> gains;
};

// The test's own deck, written here card by card: the design at its height
// over the ground, every wire loaded with `siemens` (0: none), a pattern of
// `pattern` (an RP card), run through nec2c by the test itself.
Own_Run own_run(const Design& d, Ground ground, double siemens, const std::string& pattern)
{
    char wires[1024];
    std::snprintf(wires, sizeof wires,
                  "GW 1,25,0,%.12g,%.12g,0,%.12g,%.12g,%.12g\nGW 2,25,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height, d.wire_radius);
    std::string deck = std::string("CM own deck\nCE\n") + wires + (ground == Ground::free_space ? "GE 0\n" : "GE 1\n");
    if (siemens > 0)
        for (int tag : {1, 2})
            deck += "LD 5," + std::to_string(tag) + ",0,0," + std::to_string(siemens) + "\n";
    char fr[64];
    std::snprintf(fr, sizeof fr, "FR 0,1,0,0,%.12g\n", d.frequency);
    deck += fr;
    deck += ground == Ground::perfect ? "GN 1\n" : ground == Ground::average ? "GN 2,0,0,0,13,0.005\n" : "GN -1\n";
    deck += "EX 0,1,13,0,1.0,0.0\n" + pattern + "\nEN\n";
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);

    Own_Run run;
    std::istringstream report(read_file("own.out"));
    std::string line;
    bool in_pattern = false;
    while (std::getline(report, line)) {
        if (line.find("ANTENNA INPUT PARAMETERS") != std::string::npos) {
            for (int skip = 0; skip < 3 && std::getline(report, line); ++skip) {
            }
            int tag = 0, seg = 0;
            double v[6];
            if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &tag, &seg, &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5]) == 8)
                run.feed = cd(v[4], v[5]);
        }
        if (line.find("RADIATION PATTERNS") != std::string::npos)
            in_pattern = true;
        double theta, phi, vertical, horizontal, total;
        if (in_pattern &&
            std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &theta, &phi, &vertical, &horizontal, &total) == 5)
            run.gains.push_back(total);
    }
    return run;
}

double hand_swr(cd z, double z0)
{
    const double g = std::abs((z - z0) / (z + z0));
    return (1 + g) / (1 - g);
}

// A mast of 12 m over average ground, with aluminium elements: the world
// of a builder's back garden.
Conditions garden()
{
    Conditions c;
    c.ground = Ground::average;
    c.height = 12;
    c.material = "aluminium";
    return c;
}

struct Real_Engine {
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
};

TEST(DesignWorld, PlacesTheDesignAndItsRequestsInTheWorld)
{
    const Design boxes = start_up_design();
    Conditions c;
    EXPECT_EQ(placed(boxes, c).height, boxes.height);  // half a wavelength unless given
    c = garden();
    EXPECT_EQ(placed(boxes, c).height, 12);
    const Request r = in_world(single_request(14.15), c);
    EXPECT_EQ(r.ground, Ground::average);
    EXPECT_EQ(r.conductivity, 3.0e7);
    const Sweep_Settings s = in_world(Sweep_Settings{14, 14.35, 8, 0}, c);
    EXPECT_EQ(s.z0, 50);
    EXPECT_EQ(s.height, std::optional<double>(12));
    EXPECT_EQ(conditions_words(boxes, c), "Average ground, 12 m up; aluminium (3E7 S/m); Z0 50 ohms; no match");
    EXPECT_EQ(conditions_words(boxes, Conditions{}), "Free space; perfect conductor; Z0 50 ohms; no match");

    // What no computation can use is refused in words.
    const struct {
        const char* what;
        void (*spoil)(Conditions&);
        const char* said;
    } bad[] = {
        {"a height of 0", [](Conditions& w) { w.height = 0; }, "is no height"},
        {"a Z0 of 0", [](Conditions& w) { w.z0 = 0; }, "Z0 is 0 ohms"},
        {"an unknown metal", [](Conditions& w) { w.material = "gold"; }, "\"gold\" is not known"},
        {"a line of velocity factor 2", [](Conditions& w) { w.match = {Match_Choice::Kind::quarter_wave, 50, 2}; },
         "velocity factor"},
        {"hairpin conductors that touch", [](Conditions& w) { w.hairpin_spacing = w.hairpin_diameter; },
         "spacing above it"},
    };
    for (const auto& b : bad) {
        Conditions w;
        b.spoil(w);
        EXPECT_NE(failure_of([&] { check_conditions(w); }).find(b.said), std::string::npos) << b.what;
    }
}

TEST(DesignWorld, ConductorsNameOnlyTheirOwnRadius)
{
    const Conductor half_inch{Conductor::Kind::inch_tubing, 4};  // 1/2"
    EXPECT_EQ(conductor_words(half_inch, 0.00635), "1/2\" tubing, 12.70 mm");
    // Another radius is no 1/2" tube: it shows as itself.
    EXPECT_EQ(conductor_words(half_inch, 0.001), "2.00 mm");
    EXPECT_EQ(conductor_words({Conductor::Kind::wire_gauge, 14}, awg_diameter(14) / 2), "AWG 14 wire, 1.63 mm");
    EXPECT_EQ(conductor_words({Conductor::Kind::metric_tubing, 10}, 0.0125), "25 mm tubing, 25.00 mm");
    EXPECT_EQ(conductor_of(half_inch, 0.00635000000001).kind, Conductor::Kind::inch_tubing);
    EXPECT_EQ(conductor_of(half_inch, 0.00636).kind, Conductor::Kind::radius);
}

TEST(DesignWorld, TheWorldLinesReadBackAsWritten)
{
    Conditions c = garden();
    c.z0 = 75;
    c.hairpin_diameter = 0.004;
    c.hairpin_spacing = 0.03;
    const struct {
        Match_Choice match;
        Conductor conductor;
    } cases[] = {
        {{}, {}},
        {{Match_Choice::Kind::hairpin}, {Conductor::Kind::inch_tubing, 8}},
        {{Match_Choice::Kind::quarter_wave, 37.5, 0.66}, {Conductor::Kind::metric_tubing, 10}},
        {{Match_Choice::Kind::l_network}, {Conductor::Kind::wire_gauge, -3}},
    };
    for (const auto& k : cases) {
        c.match = k.match;
        const std::vector<std::string> lines = world_lines(c, k.conductor);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind("CM halvorn.", 0), 0u) << line;
            EXPECT_LE(line.size(), 80u) << line;  // within a card's columns
        }
        const auto back = world_of_deck(lines);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->conditions, c);
        EXPECT_EQ(back->conductor, k.conductor);
    }
    EXPECT_FALSE(world_of_deck({"CM 2 el beam", "CE", "GW 1,25,0,5,10,0,-5,10,.001,"}).has_value());
    // A key left out keeps its default; one that cannot be read is named by its line.
    const auto ground_only = world_of_deck({"CM 2 el beam", "CM halvorn.ground perfect"});
    ASSERT_TRUE(ground_only.has_value());
    EXPECT_EQ(ground_only->conditions.ground, Ground::perfect);
    EXPECT_EQ(ground_only->conditions.z0, 50);
    for (const char* line : {"CM halvorn.ground marsh", "CM halvorn.z0 fifty", "CM halvorn.colour red",
                             "CM halvorn.conductor inch-tubing 0.0123", "CM halvorn.z0 -5"})
        EXPECT_NE(failure_of([&] { world_of_deck({"CM 2 el beam", line}); }).find(line), std::string::npos) << line;
    EXPECT_NE(failure_of([&] { world_of_deck({"CM halvorn.z0 -5"}); }).find("Line 1 of the deck"), std::string::npos);
}

// A deck saved with its world opens again with every value and the world,
// and the engine runs it as it runs the deck without the world's lines.
TEST(DesignWorld, ADeckWithItsWorldOpensAndRuns)
{
    Design_World d;
    const Path_Guard path(adapter_dir() + ":" + system_path());
    ASSERT_TRUE(d.run_once()) << d.message();
    const std::vector<std::string> world = world_lines(garden(), Conductor{Conductor::Kind::inch_tubing, 4});
    ASSERT_TRUE(d.save_as(d.in("garden.nec"), world)) << d.message();
    const std::string saved = read_file("garden.nec");
    ASSERT_TRUE(d.open(d.in("garden.nec"))) << d.message();
    const auto back = world_of_opened(d.w);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->conditions, garden());
    EXPECT_EQ(d.w.panel.text(Box::Text5), "5.0480");

    // A shorter deck opened after it has no world: nothing of the longer one's stays.
    write_file("plain.nec", fixture("deck_saved.txt"));
    ASSERT_TRUE(d.open(d.in("plain.nec"))) << d.message();
    EXPECT_FALSE(world_of_opened(d.w).has_value());

    // nec2c passes over the world's comment cards.
    const std::string plain = fixture("deck_saved.txt");
    write_file("with.nec", saved);
    write_file("without.nec", plain);
    const std::string run = "PATH='" + system_path() + "' nec2c -i%s -o%s > /dev/null 2>&1";
    for (const char* name : {"with", "without"}) {
        char command[512];
        std::snprintf(command, sizeof command, run.c_str(), (std::string(name) + ".nec").c_str(),
                      (std::string(name) + ".out").c_str());
        ASSERT_EQ(std::system(command), 0) << name;
    }
    const auto impedance = [](const std::string& report) {
        const std::size_t at = report.find("ANTENNA INPUT PARAMETERS");
        return report.substr(at, report.find("POWER BUDGET", at) - at);
    };
    EXPECT_EQ(impedance(read_file("with.out")), impedance(read_file("without.out")));
}

// A hairpin is only offered where one can be built: a barely capacitive
// feed asks for a stub longer than a twentieth of a wavelength.
TEST(DesignWorld, OnlyHairpinsThatCanBeBuilt)
{
    const Conditions c;
    const double mhz = 14.175;
    const Hairpin barely = hairpin_for(cd(33.6, -0.05), mhz);
    EXPECT_GT(barely.inductance_nh, 100000);  // a stub metres long
    const std::string said = failure_of([&] { check_buildable(barely, mhz, c); });
    EXPECT_NE(said.find("too little capacitive"), std::string::npos) << said;
    EXPECT_NE(said.find("Tune the hairpin match first"), std::string::npos) << said;
    // The hairpin of a tuned design, about 770 nH, is a stub of a few per cent of a wavelength.
    EXPECT_NO_THROW(check_buildable(Hairpin{770}, 14.15, c));
    // The bound: 18 electrical degrees of the conditions' line.
    const double z_line = two_wire_scale * std::acosh(c.hairpin_spacing / c.hairpin_diameter);
    const double x_bound = z_line * std::tan(2 * M_PI * longest_hairpin_wavelengths);
    const double nh_bound = x_bound / (2 * M_PI * mhz * 1e6) * 1e9;
    EXPECT_NO_THROW(check_buildable(Hairpin{nh_bound * 0.999}, mhz, c));
    EXPECT_THROW(check_buildable(Hairpin{nh_bound * 1.001}, mhz, c), Failure);

    // No match chosen needs no run; a quarter wave none either.
    Real_Engine real;
    Conditions quarter;
    quarter.match = {Match_Choice::Kind::quarter_wave, 37.5, 0.66};
    const Match_Solution q = solve_match(start_up_design(), quarter);
    EXPECT_EQ(q.engine_runs, 0);
    EXPECT_TRUE(std::holds_alternative<Quarter_Wave>(q.match));
    EXPECT_TRUE(solved_for(q, start_up_design(), quarter));
    EXPECT_FALSE(solved_for(q, start_up_design(), Conditions{}));
    // The start-up design's feed is inductive: the hairpin is refused in words.
    Conditions hairpin;
    hairpin.match.kind = Match_Choice::Kind::hairpin;
    const Match_Solution h = solve_match(start_up_design(), hairpin);
    EXPECT_EQ(h.engine_runs, 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.match));
    EXPECT_NE(h.failure.find("Tune the hairpin match first"), std::string::npos) << h.failure;
}

// Tuned over average ground at 12 m in aluminium, the hairpin matches there:
// the SWR through it at the design frequency, on the test's own deck of that
// world, is at most 1.02; the same hairpin in free space and a perfect
// conductor would not be.
TEST(DesignWorld, AHairpinTunedInItsWorldMatchesThere)
{
    Real_Engine real;
    const Conditions world = garden();
    const Design start = start_up_design();
    const Hairpin_Tuning t = tune_hairpin(start, world);
    EXPECT_LE(t.matched_swr, 1.02);
    const double x_l = 2 * M_PI * start.frequency * 1e6 * t.hairpin.inductance_nh * 1e-9;
    const auto through = [&](cd z) { return z * cd(0, x_l) / (z + cd(0, x_l)); };
    const Own_Run there = own_run(placed(t.design, world), Ground::average, 3.0e7, "RP 0,1,1,1000,90,0,0,0");
    EXPECT_LE(hand_swr(through(there.feed), 50), 1.02);
    EXPECT_NEAR(t.feed.real(), there.feed.real(), 1e-3 * std::abs(there.feed));
    EXPECT_NEAR(t.feed.imag(), there.feed.imag(), 1e-3 * std::abs(there.feed));
    // Its solution is the one the views find solved for the tuned design.
    Conditions with_hairpin = world;
    with_hairpin.match.kind = Match_Choice::Kind::hairpin;
    EXPECT_TRUE(solved_for(solution_of(t, world), t.design, with_hairpin));
    const Own_Run free = own_run(placed(t.design, Conditions{}), Ground::free_space, 0, "RP 0,1,1,1000,90,0,0,0");
    EXPECT_GT(hand_swr(through(free.feed), 50), 1.02);
}

// A pattern in the world is the engine's for that world: the elevation cut
// over average ground at 12 m with aluminium equals the test's own deck of it.
TEST(DesignWorld, APatternInTheWorldIsThatWorldsEngineRun)
{
    Real_Engine real;
    const Design design = start_up_design();
    const Cut_Step step = run_cut_step(design, Plane::elevation, garden());
    const Own_Run own = own_run(placed(design, garden()), Ground::average, 3.0e7, "RP 0,181,1,1000,90,0,-1,0");
    ASSERT_EQ(own.gains.size(), step.cut.points.size());
    double own_max = -1e9;
    for (double g : own.gains)
        own_max = std::max(own_max, g);
    EXPECT_NEAR(step.figures.max_gain, own_max, 0.006);
    // The same design in free space and a perfect conductor is another pattern.
    EXPECT_GT(std::fabs(run_cut_step(design, Plane::elevation, Conditions{}).figures.max_gain - step.figures.max_gain),
              1);
}

} // namespace
