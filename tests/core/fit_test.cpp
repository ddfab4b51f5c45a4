#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/construction.h"
#include "tuning/fit.h"
#include "tuning/sweep.h"

namespace {

using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// The start-up design after FB Ref All at 14.2 MHz (as halvorn-batch gives
// it), half a wavelength up.
Design designed()
{
    Design d{14.2, 5.02929778797902, 5.30977883205832, 2.6, 0.001, 0};
    d.height = half_wavelength_height(d.frequency);
    return d;
}

// Built 0.5 % long on the driven element and 0.8 % short on the reflector.
Design built_off(Design d)
{
    d.de_half_length *= 1.005;
    d.parasitic_half_length *= 0.992;
    return d;
}

Request world_of(Ground ground)
{
    Request world;
    world.ground = ground;
    return world;
}

// The test's own engine runs of a design over a ground (own_feed_impedances),
// all `count` frequencies of them.
std::vector<cd> own_impedances(const Design& d, Ground ground, double start_mhz, double step_mhz, int count,
                               double conductivity = 0)
{
    std::vector<cd> z = own_feed_impedances(d, ground, start_mhz, step_mhz, count, conductivity);
    EXPECT_EQ(z.size(), static_cast<std::size_t>(count));
    return z;
}

// A lossless line's input impedance, as a textbook gives it.
cd hand_line(cd load, double z0, double vf, double length, double mhz)
{
    const double beta_l = 2 * pi * mhz * 1e6 / (vf * 299792458.0) * length;
    const cd j(0, 1);
    return z0 * (load + j * z0 * std::tan(beta_l)) / (z0 + j * load * std::tan(beta_l));
}

struct Sweep_Plan {
    double start_mhz, step_mhz;
    int count;
};

// The 25 points 13.6-14.8 MHz of the study.
const std::vector<Sweep_Plan> band = {{13.6, 0.05, 25}};

struct Synthetic {
    Measurement measurement;
    std::vector<cd> at_feed;  // gamma at the feed, before the line and the noise
};

// A measurement of the antenna `built` made from the test's own engine runs:
// through a line when one is given, against 50 ohms, with Gaussian noise of
// `noise` on each of Re and Im of gamma.
Synthetic measure(const Design& built, Ground ground, const std::vector<Sweep_Plan>& plans, double noise,
                  unsigned seed, std::optional<Feed_Line> line = std::nullopt, double conductivity = 0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, noise > 0 ? noise : 1);
    Synthetic s;
    s.measurement.z0 = 50;
    for (const Sweep_Plan& plan : plans) {
        const std::vector<cd> z =
            own_impedances(built, ground, plan.start_mhz, plan.step_mhz, plan.count, conductivity);
        for (std::size_t i = 0; i < z.size(); ++i) {
            const double mhz = plan.start_mhz + static_cast<double>(i) * plan.step_mhz;
            s.at_feed.push_back((z[i] - 50.0) / (z[i] + 50.0));
            const cd seen = line ? hand_line(z[i], line->z0, line->velocity_factor, line->length, mhz) : z[i];
            cd gamma = (seen - 50.0) / (seen + 50.0);
            if (noise > 0)
                gamma += cd(normal(random), normal(random));
            s.measurement.points.push_back({mhz, gamma});
        }
    }
    return s;
}

double swr_by_hand(cd z, double z0)
{
    const double g = std::abs((z - z0) / (z + z0));
    return (1 + g) / (1 - g);
}

// What a fit cost and found, for the log: each value's error and sigma in mm.
std::string summary(const Fit& fit, const double* truth)
{
    char text[160];
    std::snprintf(text, sizeof text, "%d iterations, %d engine runs, chi2/dof %.3f;", fit.iterations, fit.engine_runs,
                  fit.chi2_per_dof);
    std::string line = text;
    for (std::size_t v = 0; v < fit.values.size(); ++v) {
        std::snprintf(text, sizeof text, " %s off %.3f mm, sigma %.3f mm;", value_words(fit.values[v]).c_str(),
                      1000 * (fit.fitted[v] - truth[v]), 1000 * fit.sigma[v]);
        line += text;
    }
    std::snprintf(text, sizeof text, " correlation of the lengths %.2f", fit.correlation[0][1]);
    return line + text;
}

std::vector<std::string> headings(const Table& t)
{
    std::vector<std::string> h;
    for (const Column& c : t.columns)
        h.push_back(c.heading());
    return h;
}

// The JSON value of the column headed `heading` in a one-row table.
std::string json_of(const Table& t, const std::string& heading)
{
    for (std::size_t c = 0; c < t.columns.size(); ++c)
        if (t.columns[c].heading() == heading)
            return json_value(t.columns[c], t.rows.front()[c]);
    return "(no column " + heading + ")";
}

// Round trips through the test's own engine runs, in free space: the fit
// finds the lengths the antenna was built with, and the trim takes them
// back to the design.
TEST(Fit, RoundTripsRecoverTheBuiltLengths)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design design = designed();
    const Design built = built_off(design);
    const struct {
        const char* what;
        double noise;
        std::vector<Sweep_Plan> plans;
        int runs_per_model;
        double spacing_error = 0;  // m, built wider than designed; fitted when not 0
    } cases[] = {
        {"noise 0.005, 25 points", 0.005, band, 1},
        {"no noise", 0, band, 1},
        // One frequency missing: still one engine run on the grid.
        {"no noise, a point missing", 0, {{13.6, 0.05, 9}, {14.1, 0.05, 15}}, 1},
        // Two stretches of different steps: two runs for each model.
        {"no noise, two stretches", 0, {{13.6, 0.05, 10}, {14.2, 0.12, 6}}, 2},
        {"noise 0.005, the spacing 2 cm wide and fitted", 0.005, band, 1, 0.02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Design as_built = built;
        as_built.spacing += c.spacing_error;
        const Synthetic s = measure(as_built, Ground::free_space, c.plans, c.noise, 7);
        Fit_Settings settings;
        settings.choice.spacing = c.spacing_error != 0;
        const Fit fit = run_fit(design, world_of(Ground::free_space), s.measurement, settings);
        ASSERT_EQ(fit.values.size(), settings.choice.spacing ? 3u : 2u);
        EXPECT_EQ(fit.runs_per_model, c.runs_per_model);
        const double truth[] = {as_built.de_half_length, as_built.parasitic_half_length, as_built.spacing};
        for (std::size_t v = 0; v < fit.values.size(); ++v) {
            EXPECT_GT(fit.sigma[v], 0);
            if (c.noise > 0)
                EXPECT_LT(std::fabs(fit.fitted[v] - truth[v]), 3 * fit.sigma[v]) << value_words(fit.values[v]);
            else
                EXPECT_LT(std::fabs(fit.fitted[v] - truth[v]), 0.0005) << value_words(fit.values[v]);
        }
        EXPECT_NEAR(fit.correlation[0][1], fit.correlation[1][0], 1e-12);
        EXPECT_LT(std::fabs(fit.correlation[0][1]), 1);
        EXPECT_TRUE(fit.converged);
        if (c.noise > 0)
            EXPECT_NEAR(fit.chi2_per_dof, 1, 0.6);
        else
            EXPECT_LT(fit.chi2_per_dof, 0.05);
        ASSERT_TRUE(fit.model_explains);
        ASSERT_TRUE(fit.trim);
        // Built 25 mm long at each end of the driven element, 42 mm short on the reflector.
        EXPECT_NEAR(fit.trim->de_end, design.de_half_length - built.de_half_length, 3 * fit.sigma[0] + 0.0005);
        EXPECT_NEAR(fit.trim->parasitic_end, design.parasitic_half_length - built.parasitic_half_length,
                    3 * fit.sigma[1] + 0.0005);
        EXPECT_LT(fit.trim->de_end, 0);
        EXPECT_GT(fit.trim->parasitic_end, 0);
        EXPECT_GE(fit.engine_runs, 3 * fit.runs_per_model + 2);
        EXPECT_LE(fit.engine_runs, 130);
        ASSERT_EQ(fit.model.size(), s.measurement.points.size());
        std::printf("[ fit      ] %s: %s\n", c.what, summary(fit, truth).c_str());

        if (c.noise == 0 && c.runs_per_model == 1 && c.plans.size() == 1) {
            // Trimmed, it is the design: the prediction is the engine's
            // impedance of the design at its frequency, from the test's own run.
            const cd own = own_impedances(design, Ground::free_space, design.frequency, 0, 1).front();
            EXPECT_NEAR(fit.trim->after_trim.resistance, own.real(), 1e-9);
            EXPECT_NEAR(fit.trim->after_trim.reactance, own.imag(), 1e-9);
            EXPECT_NEAR(fit.trim->after_trim.swr, swr_by_hand(own, 50), 1e-9);
            const cd own_built = own_impedances(fit.built, Ground::free_space, design.frequency, 0, 1).front();
            EXPECT_NEAR(fit.trim->as_built.swr, swr_by_hand(own_built, 50), 1e-9);
            EXPECT_GT(fit.trim->after_trim.front_to_back, 5);
            EXPECT_EQ(fit.trim->as_built.elevation, 0);
            // In free space two prediction runs follow the fit.
            const Table t = fit_figures_table(fit);
            EXPECT_EQ(headings(t), (std::vector<std::string>{
                                       "fitted_de_half_length_m", "fitted_de_half_length_sigma_m",
                                       "fitted_parasitic_half_length_m", "fitted_parasitic_half_length_sigma_m",
                                       "chi2_per_dof", "chi2_per_dof_bound", "model_explains", "de_trim_mm",
                                       "parasitic_trim_mm", "engine_runs"}));
            EXPECT_EQ(json_of(t, "model_explains"), "\"true\"");
            EXPECT_EQ(json_of(t, "de_trim_mm"), "-25.1");
            EXPECT_EQ(json_of(t, "parasitic_trim_mm"), "42.5");
            EXPECT_EQ(json_of(t, "engine_runs"), std::to_string(fit.engine_runs));
            const std::vector<std::string> lines = fit_lines(fit);
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Driven element: cut 25.1 mm off each end"), lines.end());
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Parasitic element: add 42.5 mm at each end"),
                      lines.end());
        }
    }
}

// The uncertainties are what they say: over eight seeds of noise the fitted
// lengths scatter about the truth by their sigma, and chi^2/dof about 1.
TEST(Fit, UncertaintiesMatchTheScatter)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design design = designed();
    const Design built = built_off(design);
    const std::vector<cd> z = own_impedances(built, Ground::free_space, 13.6, 0.05, 25);
    double squares = 0, chi2 = 0;
    int values = 0;
    constexpr int seeds = 8;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> normal(0, default_noise);
        Measurement m;
        for (std::size_t i = 0; i < z.size(); ++i)
            m.points.push_back({13.6 + 0.05 * static_cast<double>(i),
                                (z[i] - 50.0) / (z[i] + 50.0) + cd(normal(random), normal(random))});
        const Fit fit = run_fit(design, world_of(Ground::free_space), m);
        const double truth[] = {built.de_half_length, built.parasitic_half_length};
        for (std::size_t v = 0; v < 2; ++v, ++values)
            squares += std::pow((fit.fitted[v] - truth[v]) / fit.sigma[v], 2);
        chi2 += fit.chi2_per_dof;
    }
    // A sigma off by a factor of two would give 4 or 0.25 here.
    EXPECT_GT(squares / values, 0.3);
    EXPECT_LT(squares / values, 2.2);
    EXPECT_NEAR(chi2 / seeds, 1, 0.2);
    std::printf("[ fit      ] over %d seeds: mean squared error over sigma %.2f, mean chi2/dof %.3f\n", seeds,
                squares / values, chi2 / seeds);
}

// Over perfect ground (whose image runs are quick), the antenna stands 2 m
// higher than the model says: the fit of the lengths alone is flagged and
// gives no trim; fitting the height too finds it and explains the
// measurement.
TEST(Fit, AnUnmodelledHeightIsFlaggedAndAFittedOneFound)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design design = designed();
    Design built = built_off(design);
    built.height = design.height + 2;
    const Synthetic s = measure(built, Ground::perfect, band, 0.005, 11);

    const Fit lengths = run_fit(design, world_of(Ground::perfect), s.measurement);
    EXPECT_FALSE(lengths.model_explains);
    EXPECT_GT(lengths.chi2_per_dof, lengths.chi2_bound);
    EXPECT_FALSE(lengths.trim);
    ASSERT_FALSE(lengths.advice.empty());
    bool names_height = false;
    for (const std::string& line : lengths.advice)
        names_height = names_height || line.find("height") != std::string::npos;
    EXPECT_TRUE(names_height);
    const Table t = fit_figures_table(lengths);
    EXPECT_EQ(json_of(t, "model_explains"), "\"false\"");
    EXPECT_EQ(json_of(t, "de_trim_mm"), "null");
    EXPECT_EQ(json_of(t, "parasitic_trim_mm"), "null");

    Fit_Settings with_height;
    with_height.choice.height = true;
    const Fit fit = run_fit(design, world_of(Ground::perfect), s.measurement, with_height);
    ASSERT_EQ(fit.values.size(), 3u);
    EXPECT_EQ(fit.values[2], Fit_Value::height);
    EXPECT_TRUE(fit.model_explains) << fit.chi2_per_dof;
    const double truth[] = {built.de_half_length, built.parasitic_half_length, built.height};
    for (std::size_t v = 0; v < 3; ++v)
        EXPECT_LT(std::fabs(fit.fitted[v] - truth[v]), 3 * fit.sigma[v]) << value_words(fit.values[v]);
    EXPECT_DOUBLE_EQ(fit.built.height, fit.fitted[2]);
    ASSERT_TRUE(fit.trim);
    // Over ground each prediction is two runs: the take-off angle, then the point.
    EXPECT_GT(fit.trim->as_built.elevation, 0);
    const Table ft = fit_figures_table(fit);
    EXPECT_EQ(headings(ft)[4], "fitted_height_m");
    EXPECT_EQ(headings(ft)[5], "fitted_height_sigma_m");
    std::printf("[ fit      ] lengths alone: %s\n", summary(lengths, truth).c_str());
    std::printf("[ fit      ] with the height: %s\n", summary(fit, truth).c_str());
}

// A 75 ohm coax between a 50 ohm analyser and the feed: taken out, the fit
// finds the lengths; left out, the model does not explain what was measured.
TEST(Fit, AFeedLineIsTakenOut)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design design = designed();
    const Design built = built_off(design);
    const Feed_Line line{75, 0.66, 7.3};
    const Synthetic s = measure(built, Ground::free_space, band, 0, 3, line);

    // The measurement read back to the feed is what the feed gave.
    const Measurement feed = at_feed(s.measurement, line);
    for (std::size_t i = 0; i < s.at_feed.size(); ++i)
        EXPECT_LT(std::abs(feed.points[i].gamma - s.at_feed[i]), 1e-9) << feed.points[i].mhz;

    Fit_Settings settings;
    settings.feed_line = line;
    const Fit fit = run_fit(design, world_of(Ground::free_space), s.measurement, settings);
    EXPECT_TRUE(fit.model_explains);
    EXPECT_LT(std::fabs(fit.fitted[0] - built.de_half_length), 0.0005);
    EXPECT_LT(std::fabs(fit.fitted[1] - built.parasitic_half_length), 0.0005);
    for (std::size_t i = 0; i < s.measurement.points.size(); ++i)
        EXPECT_LT(std::abs(fit.model[i] - s.measurement.points[i].gamma), 0.002);

    const Fit without = run_fit(design, world_of(Ground::free_space), s.measurement);
    EXPECT_FALSE(without.model_explains);
    EXPECT_FALSE(without.trim);
}

// Asked to stop, the fit ends with Stopped after the run under way; out of
// engine runs, it says it did not settle and gives no trim.
TEST(Fit, StopsWhenAskedOrOutOfRuns)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design design = designed();
    const Synthetic s = measure(built_off(design), Ground::free_space, band, 0.005, 5);
    std::vector<Progress> seen;
    Run_Context* self = nullptr;
    Run_Context context([&](const Progress& p) {
        seen.push_back(p);
        if (p.done >= 2)
            self->stop();
    });
    self = &context;
    EXPECT_THROW(run_fit(design, world_of(Ground::free_space), s.measurement, {}, context), Stopped);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().done, 2);
    EXPECT_EQ(seen.back().total, Fit_Settings{}.most_runs);

    Fit_Settings few;
    few.most_runs = 4;  // the model and its slopes, then one trial step
    const Fit fit = run_fit(design, world_of(Ground::free_space), s.measurement, few);
    EXPECT_EQ(fit.engine_runs, 4);
    EXPECT_FALSE(fit.converged);
    EXPECT_FALSE(fit.model_explains);
    EXPECT_FALSE(fit.trim);
    ASSERT_FALSE(fit.advice.empty());
    EXPECT_EQ(fit.advice.front(), "The fit did not settle after 4 engine runs, so no trim is given. Check:");
}

// Inputs that cannot be fitted fail in words before any engine run (no
// engine on the search path here).
TEST(Fit, UnusableInputsFailInWords)
{
    Temp_Folder folder;
    Path_Guard path{"/nonexistent"};
    const Design design = designed();
    Measurement good;
    for (int i = 0; i < 25; ++i)
        good.points.push_back({13.6 + 0.05 * i, {0.1, 0.2}});
    const auto with = [&](auto change) {
        Measurement m = good;
        Fit_Settings s;
        Request world = world_of(Ground::free_space);
        change(m, s, world);
        return failure_of([&] { run_fit(design, world, m, s); });
    };
    const struct {
        const char* what;
        std::string message;
        const char* expected;
    } cases[] = {
        {"four points", with([](Measurement& m, Fit_Settings&, Request&) { m.points.resize(4); }),
         "holds 4 frequencies, but a fit needs at least 5"},
        {"not rising", with([](Measurement& m, Fit_Settings&, Request&) { m.points[3].mhz = 13.6; }),
         "frequency 13.6 MHz is not above 0 and above the one before it"},
        {"gamma not a number", with([](Measurement& m, Fit_Settings&, Request&) { m.points[2].gamma = {NAN, 0}; }),
         "is not a number"},
        {"z0 0", with([](Measurement& m, Fit_Settings&, Request&) { m.z0 = 0; }), "reference impedance is 0 ohms"},
        {"noise 0", with([](Measurement&, Fit_Settings& s, Request&) { s.noise = 0; }), "noise is 0"},
        {"height in free space", with([](Measurement&, Fit_Settings& s, Request&) { s.choice.height = true; }),
         "In free space the height changes nothing"},
        {"a velocity factor above 1",
         with([](Measurement&, Fit_Settings& s, Request&) { s.feed_line = Feed_Line{50, 1.2, 3}; }),
         "velocity factor is 1.2"},
    };
    for (const auto& c : cases)
        EXPECT_NE(c.message.find(c.expected), std::string::npos) << c.what << ": " << c.message;
}

TEST(Fit, ChoicesAndFeedLinesReadAsTyped)
{
    EXPECT_EQ(read_fit_choice("lengths"), Fit_Choice{});
    EXPECT_EQ(read_fit_choice("lengths,spacing"), (Fit_Choice{true, false}));
    EXPECT_EQ(read_fit_choice("Lengths, height"), (Fit_Choice{false, true}));
    EXPECT_EQ(read_fit_choice("height,lengths,spacing"), (Fit_Choice{true, true}));
    EXPECT_EQ(fit_values({true, true}), (std::vector<Fit_Value>{Fit_Value::de_half_length,
                                                                Fit_Value::parasitic_half_length, Fit_Value::spacing,
                                                                Fit_Value::height}));
    for (const char* bad : {"", "spacing", "lengths,radius", "lengths,height,height", "lengths,,spacing"})
        EXPECT_NE(failure_of([&] { read_fit_choice(bad); }).find("is none of lengths"), std::string::npos) << bad;

    const Feed_Line line = read_feed_line("75:0.82:30 ft");
    EXPECT_EQ(line.z0, 75);
    EXPECT_EQ(line.velocity_factor, 0.82);
    EXPECT_NEAR(line.length, 9.144, 1e-12);
    EXPECT_EQ(read_feed_line(" 50 : .66 : 12.5 ").length, 12.5);
    for (const char* bad : {"50:0.66", "50:0.66:12:1", "fifty:0.66:12", "50:0.66:12 yards"})
        EXPECT_NE(failure_of([&] { read_feed_line(bad); }).find("is not Z0:VF:LENGTH"), std::string::npos) << bad;
    EXPECT_NE(failure_of([&] { read_feed_line("50:0:12"); }).find("velocity factor is 0"), std::string::npos);
    EXPECT_NE(failure_of([&] { read_feed_line("-50:0.66:12"); }).find("impedance is -50"), std::string::npos);

    // Through a line and back is where one started; a half wave repeats the load.
    const Feed_Line half{75, 0.66, 0.5 * 0.66 * 299792458.0 / 14e6};
    const cd load(30, -12);
    EXPECT_LT(std::abs(through_line(half, load, 14) - load), 1e-9);
    EXPECT_LT(std::abs(back_through_line(line, through_line(line, load, 14.1), 14.1) - load), 1e-9);
    EXPECT_LT(std::abs(through_line(line, load, 14.1) - hand_line(load, 75, 0.82, line.length, 14.1)), 1e-9);
}

// With telescoped elements the fit's model is the telescoped antenna, run as
// its substitutes: the measurement of one built with the driven tip 2 cm
// long (the test's own deck of its substitutes) is explained, its fitted
// half lengths are the substitutes', and the trim is the tip's.
TEST(Fit, TelescopedElementsAreFittedAsTheirSubstitutesAndTrimmedAtTheTip)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    const Design boxes = designed();
    Conditions world;
    world.driven_tubes = read_tube_schedule("0.875in:48in,0.75in:48in,0.625in:42in,0.5in:60in", Element_Kind::driven);
    Telescoping_Store store;
    const Tip_Solution tips = *store.solve(boxes, world).telescoping->tips;
    Tube_Schedule long_tip = tips.driven;
    long_tip.sections.back().exposed_length += 0.02;
    const Design built = substitute_design(placed(boxes, world), long_tip, tips.parasitic);
    const Synthetic s = measure(built, Ground::free_space, band, 0, 1);

    const World_Fit w = fit_in_world(boxes, world, store, s.measurement);
    const Fit& fit = w.fit;
    ASSERT_TRUE(fit.model_explains) << fit.chi2_per_dof;
    EXPECT_TRUE(same_for_engine(fit.design, tips.substitute));
    EXPECT_LT(std::fabs(fit.fitted[0] - built.de_half_length), 0.0005);
    EXPECT_LT(std::fabs(fit.fitted[1] - built.parasitic_half_length), 0.0005);
    ASSERT_TRUE(fit.trim);
    EXPECT_NEAR(fit.trim->de_end, -0.02, 0.001);  // cut 2 cm off each tip
    EXPECT_NEAR(fit.trim->parasitic_end, 0, 0.001);
    // The substitute's own trim would be shorter than the tip's.
    EXPECT_GT(std::fabs(fit.trim->de_end), std::fabs(tips.substitute.de_half_length - fit.fitted[0]) * 1.01);
}

// The fit of the design in its world: the boxes' design placed at the
// world's height over its ground, in its metal, the predictions against
// its Z0. The measurement is the test's own deck with LD cards of its own;
// fitted in free space and a perfect conductor it is not explained.
TEST(Fit, InItsWorldTheDesignIsPlacedOverItsGroundInItsMetal)
{
    Temp_Folder folder;
    Path_Guard path{system_path()};
    Design boxes = designed();  // at half a wavelength, as the boxes hold it
    Conditions world;
    world.ground = Ground::perfect;
    world.height = 12;
    world.material = "aluminium";
    world.z0 = 75;
    Design built = built_off(boxes);
    built.height = 12;
    const double aluminium = material_named("aluminium")->conductivity;
    const Synthetic s = measure(built, Ground::perfect, band, 0, 1, std::nullopt, aluminium);

    const World_Fit in_world = fit_in_world(boxes, world, s.measurement, {}, Run_Context::none(), "vna.s1p");
    const Fit& fit = in_world.fit;
    EXPECT_EQ(in_world.measurement_name, "vna.s1p");
    EXPECT_EQ(in_world.measurement, s.measurement);
    EXPECT_EQ(in_world.settings.z0, 75);
    EXPECT_EQ(fit.design.height, 12);
    EXPECT_EQ(fit.built.height, 12);
    ASSERT_TRUE(fit.model_explains) << fit.chi2_per_dof;
    EXPECT_LT(std::fabs(fit.fitted[0] - built.de_half_length), 0.0005);
    EXPECT_LT(std::fabs(fit.fitted[1] - built.parasitic_half_length), 0.0005);
    ASSERT_TRUE(fit.trim);
    EXPECT_EQ(fit.trim->z0, 75);
    // As built: the test's own run of the fitted antenna, in aluminium at 12 m, against 75 ohms.
    const cd own = own_impedances(fit.built, Ground::perfect, boxes.frequency, 0, 1, aluminium).front();
    EXPECT_NEAR(fit.trim->as_built.resistance, own.real(), 1e-9);
    EXPECT_NEAR(fit.trim->as_built.reactance, own.imag(), 1e-9);
    EXPECT_NEAR(fit.trim->as_built.swr, swr_by_hand(own, 75), 1e-9);

    // The same measurement in free space and a perfect conductor.
    const World_Fit elsewhere = fit_in_world(boxes, Conditions{}, s.measurement);
    EXPECT_FALSE(elsewhere.fit.model_explains) << elsewhere.fit.chi2_per_dof;
    EXPECT_FALSE(elsewhere.fit.trim);

    // What the fit belongs to: the design and the world of its runs and
    // predictions, not the match.
    const auto with = [&](auto change) {
        Conditions c = world;
        change(c);
        return c;
    };
    Design other = boxes;
    other.spacing += 0.01;
    const struct {
        const char* what;
        Design design;
        Conditions conditions;
        bool belongs;
    } cases[] = {
        {"as fitted", boxes, world, true},
        {"a hairpin chosen", boxes, with([](Conditions& c) { c.match.kind = Match_Choice::Kind::hairpin; }), true},
        {"other hairpin conductors", boxes, with([](Conditions& c) { c.hairpin_spacing = 0.08; }), true},
        {"another design", other, world, false},
        {"another height", boxes, with([](Conditions& c) { c.height = 13; }), false},
        {"half a wavelength up", boxes, with([](Conditions& c) { c.height.reset(); }), false},
        {"another ground", boxes, with([](Conditions& c) { c.ground = Ground::average; }), false},
        {"copper", boxes, with([](Conditions& c) { c.material = "copper"; }), false},
        {"another Z0", boxes, with([](Conditions& c) { c.z0 = 50; }), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_belongs_to(in_world, c.design, c.conditions), c.belongs) << c.what;

    Conditions unusable = world;
    unusable.material = "gold";
    EXPECT_NE(failure_of([&] { fit_in_world(boxes, unusable, s.measurement); }).find("\"gold\" is not known"),
              std::string::npos);
}

// The trim list as a cut list shows it, in the builder's units and
// rounding, with the predictions as built and trimmed.
TEST(Fit, TheTrimListInABuildersUnits)
{
    Fit fit;
    Trim trim;
    trim.de_end = -0.0251;
    trim.parasitic_end = 0.0424;
    trim.z0 = 50;
    trim.as_built = {14.2, 25, -30, 2.31, 6.11, 9.876, 0};
    trim.after_trim = {14.2, 34, 0, 1.47, 6.26, 11.18, 0};
    trim.after_trim.front_to_back = NAN;
    fit.trim = trim;
    const std::vector<Cut_Row> mm = trim_rows(fit, Length_Unit::mm);
    ASSERT_EQ(mm.size(), 8u);
    EXPECT_EQ(mm[0].item, "Trim the driven element, at each end");
    EXPECT_EQ(mm[0].shown, "-25 mm, cut off");
    EXPECT_EQ(mm[0].metres, -0.0251);
    EXPECT_EQ(mm[1].item, "Trim the parasitic element, at each end");
    EXPECT_EQ(mm[1].shown, "+42 mm, add");
    EXPECT_EQ(mm[1].metres, 0.0424);
    const std::vector<std::pair<std::string, std::string>> figures = {
        {"SWR against 50 ohms as built", "2.31"},      {"Forward gain as built", "6.11 dBi"},
        {"F/B as built", "9.88 dB"},                   {"SWR against 50 ohms after trimming", "1.47"},
        {"Forward gain after trimming", "6.26 dBi"},   {"F/B after trimming", "not computed"}};
    for (std::size_t i = 0; i < figures.size(); ++i) {
        EXPECT_EQ(mm[2 + i].item, figures[i].first);
        EXPECT_EQ(mm[2 + i].shown, figures[i].second);
        EXPECT_FALSE(mm[2 + i].metres);
    }
    const std::vector<Cut_Row> inches = trim_rows(fit, Length_Unit::in);
    EXPECT_EQ(inches[0].shown, "-1\", cut off");
    EXPECT_EQ(inches[1].shown, "+1 11/16\", add");
    // What rounds to nothing is left alone.
    fit.trim->de_end = -0.0004;
    EXPECT_EQ(trim_rows(fit, Length_Unit::mm)[0].shown, "0 mm, leave it");
    EXPECT_EQ(trim_rows(fit, Length_Unit::cm)[0].shown, "0.0 cm, leave it");
    // A fit that gives no trim gives no list.
    fit.trim.reset();
    EXPECT_TRUE(trim_rows(fit, Length_Unit::mm).empty());
}

// The measurement beside the model, as halvorn-batch prints it.
TEST(Fit, ThePointsTableHoldsTheMeasurementAndTheModel)
{
    Measurement m;
    m.points = {{14.0, {0.5, 0}}, {14.1, {0.1, -0.2}}};
    Fit fit;
    fit.model = {{0.4, 0.3}, {1, 0}};
    const Table t = fit_points_table(fit, m);
    EXPECT_EQ(headings(t), (std::vector<std::string>{"frequency_mhz", "measured_re", "measured_im", "model_re",
                                                     "model_im", "measured_swr", "model_swr"}));
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(cell_text(t.columns[5], t.rows[0][5]), "3.000");
    EXPECT_EQ(cell_text(t.columns[6], t.rows[0][6]), "3.000");  // |0.4 + j0.3| is 0.5 too
    EXPECT_EQ(cell_text(t.columns[4], t.rows[0][4]), "0.300000");
    EXPECT_EQ(cell_text(t.columns[2], t.rows[1][2]), "-0.200000");
    EXPECT_EQ(cell_text(t.columns[6], t.rows[1][6]), "\u221E");  // a model open at the analyser
}

// How measured frequencies become engine runs: one FR card when they are
// evenly spaced, or lie on a grid not much larger; else one run a stretch.
TEST(Fit, FrequenciesBecomeFewEvenlySpacedRuns)
{
    const Request world = world_of(Ground::average);
    const struct {
        const char* what;
        std::vector<double> mhz;
        std::vector<std::vector<double>> runs;  // start, step, count
        std::vector<std::pair<int, int>> where;
    } cases[] = {
        {"one", {14.1}, {{14.1, 0, 1}}, {{0, 0}}},
        {"evenly spaced", {14.0, 14.1, 14.2, 14.3}, {{14.0, 0.1, 4}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        // A file's frequencies rounded to the hertz.
        {"rounded to the hertz", {14.0, 14.0333333, 14.0666667, 14.1}, {{14.0, 0.1 / 3, 4}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {"one missing", {14.0, 14.1, 14.3, 14.4}, {{14.0, 0.1, 5}}, {{0, 0}, {0, 1}, {0, 3}, {0, 4}}},
        {"on the grid of the smallest gap", {14.0, 14.1, 14.2, 14.5, 14.8, 15.1}, {{14.0, 0.1, 12}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 5}, {0, 8}, {0, 11}}},
        {"two stretches", {14.0, 14.1, 14.2, 14.55, 14.9, 15.25}, {{14.0, 0.1, 3}, {14.55, 0.35, 3}},
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {"a grid too sparse", {14.0, 14.01, 15.0}, {{14.0, 0.01, 2}, {15.0, 0, 1}}, {{0, 0}, {0, 1}, {1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Frequency_Plan plan = frequency_plan(c.mhz, world);
        ASSERT_EQ(plan.requests.size(), c.runs.size());
        for (std::size_t r = 0; r < c.runs.size(); ++r) {
            EXPECT_NEAR(plan.requests[r].start_mhz, c.runs[r][0], 1e-9);
            EXPECT_NEAR(plan.requests[r].step_mhz, c.runs[r][1], 1e-7);
            EXPECT_EQ(plan.requests[r].count, c.runs[r][2]);
            EXPECT_EQ(plan.requests[r].ground, Ground::average);
        }
        EXPECT_EQ(plan.where, c.where);
    }
}

} // namespace
