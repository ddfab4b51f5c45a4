#include <string>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/numbers.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/parasitic.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

namespace {

// Halvorn with its adapter and Debian's nec2c: the physics is the engine's.
TEST(RealEngine, RunOnceOnTheStartUpDesign)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    Test_World tw;
    start_up(tw.w);
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    ASSERT_TRUE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << message;

    EXPECT_EQ(read_file("i.txt"), fixture("deck_start_up.txt"));
    EXPECT_EQ(tw.w.panel.text(Box::Text3), "33.613");
    EXPECT_EQ(tw.w.panel.text(Box::Text4), "0.14494");
    EXPECT_EQ(tw.w.panel.text(Box::Text2), "-4.89");
    EXPECT_EQ(tw.w.panel.text(Box::Text1), "6.29");
    EXPECT_EQ(tw.w.panel.text(Box::Text8), "11.18");
    EXPECT_EQ(tw.w.ws.react.number(), 0.14494);
}

// Plausibility of the physics: each tuning command on the start-up design.
TEST(RealEngine, TuningCommandsOnTheStartUpDesign)
{
    const struct {
        const char* caption;
        void (*command)(World&);
        Box box;          // a result box to check, with its least value
        double at_least;
    } cases[] = {
        {"Optimize X", opt_x, Box::Text4, 0},
        {"FB Ref All", fb_ref_all, Box::Text8, 11},
        {"Gain Ref All", gain_ref_all, Box::Text1, 7},
        {"FB Dir All", fb_dir_all, Box::Text8, 10.5},
    };
    for (const auto& c : cases) {
        Temp_Folder folder;
        Path_Guard path(adapter_dir() + ":" + system_path());
        Test_World tw;
        start_up(tw.w);
        std::string message;
        tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
        ASSERT_TRUE(run_command(tw.w.panel, [&] { c.command(tw.w); })) << c.caption << ": " << message;
        const double react = read_number(tw.w.panel.text(Box::Text4));
        EXPECT_GT(react, 0) << c.caption;
        EXPECT_LT(react, 0.1) << c.caption;
        EXPECT_EQ(react, tw.w.ws.react.number()) << c.caption;
        if (c.box == Box::Text1)
            EXPECT_GT(read_number(tw.w.panel.text(c.box)), c.at_least) << c.caption;
        else
            EXPECT_GE(read_number(tw.w.panel.text(c.box)), c.at_least) << c.caption;
    }
}

} // namespace
