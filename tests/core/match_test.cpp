#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/link.h"
#include "state/command.h"
#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/document.h"
#include "tuning/evaluation.h"
#include "tuning/match.h"
#include "tuning/parasitic.h"
#include "tuning/sweep.h"

namespace {

using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// The SWR as a textbook gives it, written out here apart from the code.
double hand_swr(cd z, double z0)
{
    const double g = std::abs((z - z0) / (z + z0));
    return (1 + g) / (1 - g);
}

// The start-up design after FB Ref All, through the window's command with
// the real engine, as the user gets it.
Design fb_ref_all_design()
{
    static const Design design = [] {
        Temp_Folder folder;
        Path_Guard path{adapter_dir() + ":" + system_path()};
        Test_World tw;
        start_up(tw.w);
        std::string message;
        tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
        if (!run_command(tw.w.panel, [&] { fb_ref_all(tw.w); }))
            ADD_FAILURE() << message;
        return design_of_boxes(tw.w.panel);
    }();
    return design;
}

struct Own_Point {
    double mhz, r, x;
};

// The test's own deck of a design, written here card by card, run through
// nec2c by the test itself; the feed impedance of each frequency read from
// the report's input parameters (R and X in the seventh and eighth
// numbers of the row of tag 1, segment 13).
std::vector<Own_Point> own_nec2c_run(const Design& d, double start_mhz, double step_mhz, int count)
{
    char deck[2048];
    std::snprintf(deck, sizeof deck,
                  "CM own deck\nCE\n"
                  "GW 1,25,0,%.12g,%.12g,0,%.12g,%.12g,%.12g\n"
                  "GW 2,25,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g\n"
                  "GE 0\nFR 0,%d,0,0,%.12g,%.12g\nGN -1\nEX 0,1,13,0,1.0,0.0\n"
                  "RP 0,1,1,1000,90,0,0,0\nEN\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height, d.wire_radius,
                  count, start_mhz, step_mhz);
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::istringstream report(read_file("own.out"));
    std::vector<Own_Point> points;
    std::string line;
    double mhz = 0;
    while (std::getline(report, line)) {
        if (std::sscanf(line.c_str(), " FREQUENCY : %lf", &mhz) == 1)
            continue;
        if (line.find("ANTENNA INPUT PARAMETERS") == std::string::npos)
            continue;
        for (int skip = 0; skip < 3 && std::getline(report, line); ++skip) {
        }
        int tag = 0, seg = 0;
        double v[8];
        if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &tag, &seg, &v[0], &v[1], &v[2], &v[3],
                        &v[4], &v[5]) == 8)
            points.push_back({mhz, v[4], v[5]});
    }
    EXPECT_EQ(points.size(), static_cast<std::size_t>(count));
    return points;
}

// Through the whole band, the SWR through a match, from the code's own
// sweep, against the test's hand formula on the test's own nec2c run.
void expect_band_matches_hand(const Design& design, const Match& match, const std::function<cd(cd, double)>& hand)
{
    Sweep_Settings settings{14.0, 14.35, 36, 50};
    const Sweep sweep = run_sweep(design, settings);
    const std::vector<Sweep_Point> matched = points_through_match(sweep.points, match, 50);
    const std::vector<Own_Point> own = own_nec2c_run(design, 14.0, 0.01, 36);
    ASSERT_EQ(matched.size(), own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        const cd z_hand = hand(cd(own[i].r, own[i].x), own[i].mhz);
        EXPECT_NEAR(matched[i].frequency, own[i].mhz, 1e-9);
        EXPECT_NEAR(matched[i].swr, hand_swr(z_hand, 50), 1e-3 * hand_swr(z_hand, 50)) << own[i].mhz;
        EXPECT_NEAR(matched[i].resistance, z_hand.real(), 1e-3 * std::abs(z_hand) + 1e-3) << own[i].mhz;
        EXPECT_NEAR(matched[i].reactance, z_hand.imag(), 1e-3 * std::abs(z_hand) + 1e-3) << own[i].mhz;
    }
}

// A line of z0 ohms with no match, in free space.
Conditions line_of(double z0)
{
    Conditions c;
    c.z0 = z0;
    return c;
}

// The same through the match of that name.
Conditions matched_by(const char* match, double z0)
{
    Conditions c = line_of(z0);
    c.match = read_match_choice(match);
    return c;
}

struct Real_Engine_Path {
    Temp_Folder folder;
    Path_Guard path{adapter_dir() + ":" + system_path()};
};

TEST(HairpinMatch, TunedFbRefAllDesignMatches50OhmAcrossTheBandAsByHand)
{
    const Design start = fb_ref_all_design();
    Real_Engine_Path real;
    std::vector<Progress> seen;
    Run_Context context([&](const Progress& p) { seen.push_back(p); });
    const Hairpin_Tuning tuned = tune_hairpin(start, line_of(50), context);

    // The element is shortened to a capacitive feed; few runs.
    EXPECT_LT(tuned.design.de_half_length, start.de_half_length);
    EXPECT_LT(tuned.feed.imag(), -10);
    EXPECT_LE(tuned.runs, 8);
    EXPECT_EQ(static_cast<int>(seen.size()), tuned.runs);
    EXPECT_EQ(seen.back().done, tuned.runs);
    EXPECT_EQ(tuned.design.parasitic_half_length, start.parasitic_half_length);
    EXPECT_LE(tuned.matched_swr, 1.05);

    // The reported reactance is the reported inductance's at the design frequency.
    const double w = 2 * pi * start.frequency * 1e6;
    const double x_l = w * tuned.hairpin.inductance_nh * 1e-9;
    EXPECT_NEAR(tuned.reactance, x_l, 1e-9 * x_l);

    // At the design frequency, by hand from the test's own run: the feed in
    // parallel with j X_L.
    const std::vector<Own_Point> own = own_nec2c_run(tuned.design, start.frequency, 0, 1);
    const cd z(own[0].r, own[0].x), zl(0, x_l);
    EXPECT_LE(hand_swr(z * zl / (z + zl), 50), 1.05);

    expect_band_matches_hand(tuned.design, tuned.hairpin, [&](cd z, double mhz) {
        const cd zl(0, 2 * pi * mhz * 1e6 * tuned.hairpin.inductance_nh * 1e-9);
        return z * zl / (z + zl);
    });

    // Both 2:1 bandwidths: matched wider than bare, each inside the sweep.
    const Sweep sweep = run_sweep(tuned.design, Sweep_Settings{14.0, 14.35, 36, 50});
    const Sweep_Figures matched = sweep_figures(points_through_match(sweep.points, tuned.hairpin, 50));
    ASSERT_TRUE(matched.bandwidth.has_value());
    EXPECT_LT(matched.lowest_swr, 1.05);
    EXPECT_NEAR(matched.lowest_swr_mhz, start.frequency, 0.02);
    const Sweep_Figures through = figures_through_match(sweep.points, tuned.hairpin, 50);
    EXPECT_EQ(through.lowest_swr, matched.lowest_swr);
    EXPECT_GT(through.bandwidth->high_mhz - through.bandwidth->low_mhz, 0.3);

    // The command line's "--match hairpin" on the tuned design finds the same inductance.
    const Match again = solve_match(tuned.design, matched_by("hairpin", 50)).match;
    ASSERT_TRUE(std::holds_alternative<Hairpin>(again));
    EXPECT_NEAR(std::get<Hairpin>(again).inductance_nh, tuned.hairpin.inductance_nh, 1e-6 * tuned.hairpin.inductance_nh);
    // The untuned design is inductive: a hairpin needs tuning first.
    EXPECT_NE(solve_match(start, matched_by("hairpin", 50)).failure.find("Tune the hairpin"), std::string::npos);
}

TEST(HairpinMatch, RefusesWhatItCannotMatchAndStops)
{
    const Design start = fb_ref_all_design();  // R about 34 ohms
    Real_Engine_Path real;
    EXPECT_NE(failure_of([&] { tune_hairpin(start, line_of(25)); }).find("not below Z0 (25.00 ohms)"), std::string::npos);
    EXPECT_NE(failure_of([&] { tune_hairpin(start, line_of(25)); }).find("Use a quarter-wave line or an L-network"),
              std::string::npos);

    Run_Context stopped;
    stopped.stop();
    EXPECT_THROW(tune_hairpin(start, line_of(50), stopped), Stopped);

    EXPECT_NE(failure_of([&] { hairpin_target_reactance(0, 50); }).find("above 0"), std::string::npos);
    EXPECT_NE(failure_of([&] { hairpin_for(cd(30, 5), 14); }).find("capacitive"), std::string::npos);
}

TEST(HairpinMatch, TheArithmeticMatchesAnyCapacitiveLoadBelowZ0)
{
    const struct {
        double r, z0;
    } cases[] = {{33.9, 50}, {20, 50}, {1, 50}, {49.9, 50}, {12.5, 75}};
    for (const auto& c : cases) {
        const double x = hairpin_target_reactance(c.r, c.z0);
        EXPECT_NEAR(c.r * c.r + x * x, c.r * c.z0, 1e-9 * c.r * c.z0);
        const Hairpin h = hairpin_for(cd(c.r, x), 14.15);
        const cd zl(0, 2 * pi * 14.15e6 * h.inductance_nh * 1e-9);
        const cd z(c.r, x);
        EXPECT_NEAR(std::abs(z * zl / (z + zl) - c.z0), 0, 1e-9 * c.z0) << c.r;
        EXPECT_NEAR(swr_of(through_match(h, z, 14.15), c.z0), 1, 1e-9) << c.r;
    }
}

TEST(HairpinLine, ShortedTwoWireLineGivesTheInductancesReactance)
{
    const struct {
        double nh, d, spacing;
    } cases[] = {{300, 0.005, 0.05}, {500, 0.004, 0.1}, {150, 0.00635, 0.0381}};
    for (const auto& c : cases) {
        const Hairpin_Line line = hairpin_line(Hairpin{c.nh}, 14.15, c.d, c.spacing);
        // The common approximation 276 log10(2D/d) lies within 1 % for these.
        EXPECT_NEAR(line.line_impedance, 276 * std::log10(2 * c.spacing / c.d), 0.01 * line.line_impedance);
        const double lambda = 299792458.0 / 14.15e6;
        const double x = line.line_impedance * std::tan(2 * pi * line.length / lambda);
        EXPECT_NEAR(x, 2 * pi * 14.15e6 * c.nh * 1e-9, 1e-6 * x);
        EXPECT_GT(line.length, 0);
        EXPECT_LT(line.length, lambda / 4);
    }
    EXPECT_NE(failure_of([] { hairpin_line(Hairpin{300}, 14.15, 0.01, 0.01); }).find("more than the diameter"),
              std::string::npos);
    EXPECT_NE(failure_of([] { hairpin_line(Hairpin{0}, 14.15, 0.01, 0.05); }).find("above 0"), std::string::npos);
}

TEST(QuarterWave, MatchesAcrossTheBandAsByHand)
{
    const Design design = fb_ref_all_design();
    Real_Engine_Path real;
    const Quarter_Wave q{37.5, 0.66, design.frequency};
    EXPECT_NEAR(quarter_wave_length(q), 0.66 * 299792458.0 / 14.15e6 / 4, 1e-12);
    expect_band_matches_hand(design, q, [&](cd z, double mhz) {
        const double t = std::tan(pi / 2 * mhz / q.design_mhz);
        const cd j(0, 1);
        return q.zt * (z + j * q.zt * t) / (q.zt + j * z * t);
    });
    // At the design frequency a quarter wave presents zt^2 / z.
    const cd z(33.9, 0.1);
    EXPECT_NEAR(std::abs(through_match(q, z, q.design_mhz) - q.zt * q.zt / z), 0, 1e-9);
    const Quarter_Wave best = quarter_wave_for(33.9, 50, 14.15);
    EXPECT_NEAR(swr_of(through_match(best, cd(33.9, 0), 14.15), 50), 1, 1e-9);
}

// The L-network's parts give back its impedance, by hand from the values
// it reports (nH, pF) and the layout.
cd l_network_by_hand(const L_Network& n, cd z, double mhz)
{
    const double w = 2 * pi * mhz * 1e6;
    const auto x_of = [&](const Lumped_Part& p) {
        return p.kind == Lumped_Part::Kind::inductor ? w * p.value * 1e-9 : -1 / (w * p.value * 1e-12);
    };
    const auto par = [](cd a, cd b) { return a * b / (a + b); };
    const cd j(0, 1);
    if (n.layout == L_Network::Layout::series_at_load) {
        cd z1 = z + (n.series.kind == Lumped_Part::Kind::none ? 0.0 : j * x_of(n.series));
        return n.shunt.kind == Lumped_Part::Kind::none ? z1 : par(z1, j * x_of(n.shunt));
    }
    cd z1 = n.shunt.kind == Lumped_Part::Kind::none ? z : par(z, j * x_of(n.shunt));
    return z1 + (n.series.kind == Lumped_Part::Kind::none ? 0.0 : j * x_of(n.series));
}

TEST(LNetwork, MatchesAnyLoadAtTheDesignFrequency)
{
    const struct {
        cd z;
        L_Network::Layout layout;
    } cases[] = {
        {{33.9, 0.003}, L_Network::Layout::series_at_load}, {{20, 30}, L_Network::Layout::series_at_load},
        {{5, -200}, L_Network::Layout::series_at_load},     {{200, -100}, L_Network::Layout::shunt_at_load},
        {{1000, 0}, L_Network::Layout::shunt_at_load},      {{50, 40}, L_Network::Layout::series_at_load},
        {{50, 0}, L_Network::Layout::series_at_load},       {{60, 300}, L_Network::Layout::shunt_at_load},
    };
    for (const auto& c : cases) {
        const L_Network n = l_network_for(c.z, 50, 14.15);
        EXPECT_EQ(n.layout, c.layout) << c.z;
        const cd hand = l_network_by_hand(n, c.z, 14.15);
        EXPECT_NEAR(std::abs(hand - 50.0), 0, 1e-6) << c.z;
        EXPECT_NEAR(std::abs(through_match(n, c.z, 14.15) - hand), 0, 1e-9) << c.z;
    }
    // A matched load needs no parts; a low pass is taken where there is one.
    const L_Network none = l_network_for(cd(50, 0), 50, 14.15);
    EXPECT_EQ(none.series.kind, Lumped_Part::Kind::none);
    EXPECT_EQ(none.shunt.kind, Lumped_Part::Kind::none);
    const L_Network low = l_network_for(cd(20, 0), 50, 14.15);
    EXPECT_EQ(low.series.kind, Lumped_Part::Kind::inductor);
    EXPECT_EQ(low.shunt.kind, Lumped_Part::Kind::capacitor);

    EXPECT_NE(failure_of([] { l_network_for(cd(0, 10), 50, 14.15); }).find("no resistance above 0"),
              std::string::npos);
    EXPECT_NE(failure_of([] { l_network_for(cd(30, 10), 0, 14.15); }).find("Z0"), std::string::npos);
}

TEST(LNetwork, MatchesAcrossTheBandAsByHand)
{
    const Design design = fb_ref_all_design();
    Real_Engine_Path real;
    const Results at_design = run_request(design, single_request(design.frequency));
    const Point& p = at_design.points.at(0);
    const L_Network n = l_network_for(cd(p.resistance, p.reactance), 50, design.frequency);
    EXPECT_NEAR(swr_of(through_match(n, cd(p.resistance, p.reactance), design.frequency), 50), 1, 1e-6);
    expect_band_matches_hand(design, n, [&](cd z, double mhz) { return l_network_by_hand(n, z, mhz); });
}

TEST(Match, ChoicesAsACommandLineNamesThem)
{
    const struct {
        const char* text;
        Match_Choice::Kind kind;
        double zt, vf;
    } good[] = {{"none", Match_Choice::Kind::none, 0, 1},
                {"Hairpin", Match_Choice::Kind::hairpin, 0, 1},
                {"l-network", Match_Choice::Kind::l_network, 0, 1},
                {"quarter-wave:37.5", Match_Choice::Kind::quarter_wave, 37.5, 1},
                {"quarter-wave:35.36:0.66", Match_Choice::Kind::quarter_wave, 35.36, 0.66}};
    for (const auto& c : good) {
        const Match_Choice m = read_match_choice(c.text);
        EXPECT_EQ(m.kind, c.kind) << c.text;
        EXPECT_EQ(m.zt, c.zt) << c.text;
        EXPECT_EQ(m.vf, c.vf) << c.text;
    }
    const struct {
        const char* text;
        const char* expected;
    } bad[] = {{"gamma", "The match \"gamma\" is not known"},
               {"quarter-wave", "is not known"},
               {"quarter-wave:abc", "is not known"},
               {"quarter-wave:37.5:", "is not known"},
               {"quarter-wave:0", "line's impedance is 0.0 ohms"},
               {"quarter-wave:50:1.2", "velocity factor is 1.20"}};
    for (const auto& c : bad)
        EXPECT_NE(failure_of([&] { read_match_choice(c.text); }).find(c.expected), std::string::npos) << c.text;
    const Match q = solve_match(start_up_design(), matched_by("quarter-wave:37.5:0.8", 50)).match;
    ASSERT_TRUE(std::holds_alternative<Quarter_Wave>(q));
    EXPECT_EQ(std::get<Quarter_Wave>(q).design_mhz, 14.15);
    EXPECT_THROW(check_match(Hairpin{0}), Failure);
    EXPECT_THROW(check_match(Quarter_Wave{50, 1, 0}), Failure);
}

TEST(Match, NoneLeavesTheImpedanceAndNamesAreWords)
{
    const cd z(33.9, -4);
    EXPECT_EQ(through_match(Match{}, z, 14.15), z);
    EXPECT_EQ(match_name(Match{}), "none");
    EXPECT_EQ(match_name(Hairpin{100}), "hairpin");
    EXPECT_EQ(match_name(Quarter_Wave{}), "quarter-wave");
    EXPECT_EQ(match_name(L_Network{}), "L-network");
    // A short through a shunt part stays a short; nothing fails.
    EXPECT_EQ(through_match(Hairpin{100}, cd(0, 0), 14.15), cd(0, 0));
}

} // namespace
