#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/numbers.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/parasitic.h"
#include "tuning/reactance.h"
#include "tuning/runaway.h"

namespace {

// The tuning commands against the fake engine, whose figures are scripted
// functions of the deck's lengths (fake.cfg "model ...").
class Tuning : public ::testing::Test {
protected:
    Tuning() : path_(fake_engine_dir() + ":" + system_path())
    {
        start_up(tw_.w);  // Text5 5.048, Text6 5.325, Text7 2.610, Text9 14.15
        tw_.w.panel.on_failure = [this](const std::string& m) { messages_.push_back(m); };
    }

    void model(const std::string& parameters) { write_file("fake.cfg", "model " + parameters + "\n"); }
    bool run(void (*command)(World&)) { return run_command(tw_.w.panel, [&] { command(tw_.w); }); }
    Work_State& ws() { return tw_.w.ws; }
    const std::string& text(Box box) { return tw_.w.panel.text(box); }

    // The factor of the k-th shrink: 1.1 or 1.05 square-rooted k times, as the
    // searches compute it.
    static double shrunk(double factor, int k)
    {
        for (int i = 0; i < k; ++i)
            factor = std::pow(factor, 0.5);
        return factor;
    }

    // A length as the engine finds it in the deck: 15 significant digits.
    static double in_deck(double length) { return read_number(show_number(length)); }

    Temp_Folder folder_;
    Path_Guard path_;
    Test_World tw_;
    std::vector<std::string> messages_;
};

TEST_F(Tuning, OptimizeXEndsJustOnThePositiveSideAfter14Passes)
{
    model("x0=5.1 xk=80");
    ASSERT_TRUE(run(opt_x)) << messages_.front();
    const auto runs = engine_runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(ws().vv.number(), shrunk(1.1, 14));
    EXPECT_GT(ws().react.number(), 0);
    EXPECT_GT(runs.back().l, 5.1);
    // The last step came from a design whose reactance was not positive.
    EXPECT_LE(runs[runs.size() - 2].l, 5.1);
    EXPECT_NEAR(runs.back().l / runs[runs.size() - 2].l, shrunk(1.1, 14), 1e-13);
    EXPECT_EQ(text(Box::Text5), show_number(ws().l.number()));
    EXPECT_EQ(text(Box::Text4), show_number(ws().react.number()));
    EXPECT_EQ(in_deck(ws().l.number()), runs.back().l);
}

TEST_F(Tuning, NegativeFirstReactanceOnlyLengthensInTheFirstPass)
{
    model("x0=5.3 xk=80");  // 5.048 is short: reactance negative
    ASSERT_TRUE(run(opt_x));
    const auto runs = engine_runs();
    const double step = shrunk(1.1, 1);
    EXPECT_EQ(runs[0].l, 5.048);
    EXPECT_EQ(runs[1].l, in_deck(5.048 * step));
    EXPECT_EQ(runs[2].l, in_deck(5.048 * step * step));  // 5.048 * 1.0488^2 = 5.553 > 5.3
    EXPECT_GT(runs[2].l, 5.3);
    EXPECT_EQ(runs[3].l, in_deck(5.048 * step * step / shrunk(1.1, 2)));  // pass 2 shortens first
}

TEST_F(Tuning, PositiveFirstReactanceShortensThenLengthensWithTheSameFactor)
{
    model("x0=4.7 xk=80");
    ASSERT_TRUE(run(opt_x));
    const auto runs = engine_runs();
    const double step = shrunk(1.1, 1);
    EXPECT_EQ(runs[1].l, in_deck(5.048 / step));
    EXPECT_EQ(runs[2].l, in_deck(5.048 / step / step));  // 4.589 < 4.7
    EXPECT_EQ(runs[3].l, in_deck(5.048 / step / step * step));
    EXPECT_GT(ws().react.number(), 0);
}

TEST_F(Tuning, ZeroFirstReactanceLeavesTheDesignAsRead)
{
    model("x0=5.048 xk=80");
    ASSERT_TRUE(run(opt_x));
    EXPECT_EQ(engine_runs().size(), 1u);
    EXPECT_EQ(ws().react.number(), 0);
    EXPECT_EQ(ws().l.number(), 5.048);
    EXPECT_EQ(text(Box::Text5), "5.048");
    EXPECT_EQ(ws().vv.number(), shrunk(1.1, 14));
}

TEST_F(Tuning, ZeroReachedWhileSteppingDoesNotStopTheStepping)
{
    // The first step, to 5.048 x 1.1^(1/2) = 5.2944, meets a reactance of
    // exactly 0; the lengthening goes on to a positive one.
    model("x0=5.4 xk=80 zlo=5.2943 zhi=5.2945");
    ASSERT_TRUE(run(opt_x)) << messages_.front();
    const auto runs = engine_runs();
    const double step = shrunk(1.1, 1);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs[1].l, in_deck(5.048 * step));
    EXPECT_EQ(runs[2].l, in_deck(5.048 * step * step));
    EXPECT_GT(ws().react.number(), 0);
    EXPECT_GT(ws().l.number(), 5.4);
}

TEST_F(Tuning, LengthsAreReadBeforeEveryStep)
{
    model("x0=5.3 xk=80");
    bool changed = false;
    std::vector<std::string> shown;
    tw_.w.panel.on_repaint = [&] {
        shown.push_back(text(Box::Text5) + " " + ws().l.shown());
        // Boxes changed while the first step's engine runs count from the
        // next step on.
        if (!changed && ws().l != Work_Value(5.048)) {
            changed = true;
            tw_.w.panel.set_text(Box::Text7, "2.5");
            tw_.w.panel.set_text(Box::Text6, "5.4");
        }
    };
    ASSERT_TRUE(run(opt_x)) << messages_.front();
    const auto runs = engine_runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[1].s, 2.61);
    EXPECT_EQ(runs[1].lp, 5.325);
    EXPECT_EQ(runs[2].s, 2.5);
    EXPECT_EQ(runs[2].lp, 5.4);
    EXPECT_EQ(ws().f.number(), 14.15);
    // Text5 shows each step's half length while its engine runs.
    for (const std::string& seen : shown)
        EXPECT_EQ(seen.substr(0, seen.find(' ')), seen.substr(seen.find(' ') + 1));
}

TEST_F(Tuning, AReactanceThatNeverTurnsStopsTheStepping)
{
    for (const char* reactance : {"xc=-50 xk=0", "xc=50 xk=0"}) {
        write_file("engine.log", "");
        messages_.clear();
        model(reactance);
        EXPECT_FALSE(run(opt_x));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("driven element's half length (DE Half Length) ran away"), std::string::npos)
            << messages_[0];
        const auto runs = engine_runs();
        EXPECT_EQ(runs.size(), 1u + max_steps);
        EXPECT_EQ(in_deck(ws().l.number()), runs.back().l);
        EXPECT_EQ(text(Box::Text5), show_number(ws().l.number()));
        EXPECT_NE(messages_[0].find(show_number(ws().l.number()) + " m"), std::string::npos) << messages_[0];
    }
}

struct Search_Case {
    void (*command)(World&);
    double start_factor;  // of l, for the starting lp
};

TEST_F(Tuning, AConstantObjectiveMakesThirteenSearchSteps)
{
    for (const Search_Case c : {Search_Case{opt_fb, 1.2}, Search_Case{opt_gain, 1.2}, Search_Case{opt_fb_dir, 1 / 1.2}}) {
        write_file("engine.log", "");
        tw_.w.panel.set_text(Box::Text6, "5.325");
        model("gk=0 rk=0");
        std::vector<std::string> text6_while_own_evaluation;
        tw_.w.panel.on_repaint = [&] {
            if (engine_runs().size() == 1)
                text6_while_own_evaluation.push_back(text(Box::Text6));
        };
        ASSERT_TRUE(run(c.command));
        const auto runs = engine_runs();
        ASSERT_EQ(runs.size(), 14u);
        const double start = c.start_factor == 1.2 ? 5.048 * 1.2 : 5.048 / 1.2;
        EXPECT_EQ(runs[0].lp, in_deck(start));
        EXPECT_EQ(runs[1].lp, in_deck(start / 1.05));  // the first step shortens
        EXPECT_NEAR(runs.back().lp / start, std::pow(1.05, -2731.0 / 4096), 1e-12);
        EXPECT_NEAR(runs.back().lp / start, 0.96799, 1e-5);
        EXPECT_EQ(text(Box::Text6), show_number(ws().lp.number()));
        EXPECT_EQ(in_deck(ws().lp.number()), runs.back().lp);
        EXPECT_EQ(ws().vv.number(), shrunk(1.05, 13));
        ASSERT_FALSE(text6_while_own_evaluation.empty());
        for (const std::string& t : text6_while_own_evaluation)
            EXPECT_EQ(t, "5.325");
    }
}

TEST_F(Tuning, TheSearchClimbsToTheBestReflector)
{
    model("gk=1 rk=1 p0=5.6");
    ASSERT_TRUE(run(opt_fb));
    EXPECT_NEAR(ws().lp.number(), 5.6, 0.01);
    EXPECT_GT(engine_runs().size(), 14u);
    EXPECT_EQ(ws().fb.number(), ws().fgain.number() - ws().rgain.number());
}

TEST_F(Tuning, CombinedCommandsStartFromTheTunedDrivenElement)
{
    // A reflector's figures peak at 5.5 m, a director's at 4.5 m.
    const std::pair<void (*)(World&), const char*> cases[] = {
        {fb_ref_all, "gk=1 rk=1 p0=5.5"}, {gain_ref_all, "gk=1 rk=1 p0=5.5"}, {fb_dir_all, "gk=-1 rk=-1 p0=4.5"}};
    for (const auto& [command, figures] : cases) {
        write_file("engine.log", "");
        tw_.w.panel.set_text(Box::Text5, "5.048");
        tw_.w.panel.set_text(Box::Text6, "5.325");
        model(std::string("x0=5.2 xk=80 ") + figures);
        std::string tuned;
        tw_.w.panel.on_repaint = [&] {
            // The command's own evaluation is the first with the factor 1.05.
            if (tuned.empty() && ws().vv == Work_Value(1.05))
                tuned = text(Box::Text5);
        };
        ASSERT_TRUE(run(command)) << messages_.back();
        const auto runs = engine_runs();
        // The first tuning runs against Text6 as it was; then comes the
        // command's own evaluation.
        std::size_t own = 0;
        while (own < runs.size() && runs[own].lp == 5.325)
            ++own;
        ASSERT_GT(own, 1u);
        ASSERT_LT(own, runs.size());
        EXPECT_EQ(show_number(runs[own].l), tuned);
        EXPECT_GT(runs[own].l, 5.2);
        EXPECT_EQ(runs[own].lp, in_deck(command == fb_dir_all ? runs[own].l / 1.2 : runs[own].l * 1.2));
        EXPECT_GT(ws().react.number(), 0);
        EXPECT_GT(ws().l.number(), 5.2);
        EXPECT_EQ(ws().vv.number(), shrunk(1.1, 14));
        // The closing tuning reads lp back from Text6.
        EXPECT_EQ(runs.back().lp, read_number(text(Box::Text6)));
    }
}

TEST_F(Tuning, AnObjectiveThatKeepsImprovingStopsTheSearch)
{
    model("g1=-1 gk=0 rk=0");  // the forward gain grows as the reflector shrinks
    EXPECT_FALSE(run(opt_gain));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("parasitic element's half length (REF Half Length) ran away"), std::string::npos)
        << messages_[0];
    const auto runs = engine_runs();
    EXPECT_EQ(runs.size(), 1u + max_steps);
    EXPECT_EQ(text(Box::Text6), show_number(ws().lp.number()));
    EXPECT_EQ(in_deck(ws().lp.number()), runs.back().lp);
}

TEST_F(Tuning, AnEngineFailureEndsTheCommandWithTheLastStepShown)
{
    model("gk=1 rk=1 fail_at=6");
    EXPECT_FALSE(run(opt_fb));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("scripted failure of run 6"), std::string::npos) << messages_[0];
    auto runs = engine_runs();
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(read_number(text(Box::Text6)), runs[4].lp);
    EXPECT_NEAR(ws().fgain.number(), 6 - (runs[4].lp - 5.3) * (runs[4].lp - 5.3), 1e-4);
    EXPECT_FALSE(tw_.w.panel.busy());

    // In the reactance tuning, Text5 shows the step whose run failed: it is
    // written before the step is evaluated.
    write_file("engine.log", "");
    messages_.clear();
    model("x0=5.3 xk=80 fail_at=3");
    EXPECT_FALSE(run(opt_x));
    ASSERT_EQ(messages_.size(), 1u);
    runs = engine_runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(read_number(text(Box::Text5)), runs[2].l);
    EXPECT_NEAR(ws().react.number(), 80 * (runs[1].l - 5.3), 1e-5);
}

} // namespace
