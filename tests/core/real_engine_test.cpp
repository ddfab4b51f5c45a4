#include <string>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"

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

} // namespace
