#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/link.h"
#include "state/command.h"
#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Designs the engine cannot model end before it starts: it would compute
// some of them without end, others it rejects after a while.
TEST(UnusableDesign, EndsRunOnceBeforeTheEngineStartsAndNamesTheValue)
{
    const struct {
        Box box;
        const char* text;
        const char* named;  // in the message
    } cases[] = {
        {Box::Text9, "-14.15", "frequency (Frequency Mhz) is -14.15 MHz"},
        {Box::Text9, "1e400", "frequency (Frequency Mhz) is beyond the range of numbers"},
        {Box::Text5, "1e400", "half length (DE Half Length) is beyond the range of numbers"},
        {Box::Text5, "-1e400", "half length (DE Half Length) is beyond the range of numbers"},
        {Box::Text6, "-5.3", "half length (REF Half Length) is -5.3 m"},
        {Box::Text7, "0", "spacing (Spacing) is 0 m"},
        {Box::Text7, "", "spacing (Spacing) is 0 m"},
        {Box::Text12, "0", "wire radius (Wire Radius m) is 0 m"},
        {Box::Text12, "-.001", "wire radius (Wire Radius m) is -0.001 m"},
    };
    for (const auto& c : cases) {
        Temp_Folder folder;
        Path_Guard path(fake_engine_dir() + ":" + system_path());
        write_file("fake.cfg", "copy " + fixture_path("report_nec2c.txt") + "\n");
        Test_World tw;
        std::vector<std::string> messages;
        tw.w.panel.on_failure = [&](const std::string& m) { messages.push_back(m); };
        start_up(tw.w);
        tw.w.panel.set_text(c.box, c.text);

        EXPECT_FALSE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << c.text;
        EXPECT_EQ(tw.engine.starts(), 0) << c.text;
        EXPECT_FALSE(std::filesystem::exists("engine.log")) << c.text;
        ASSERT_EQ(messages.size(), 1u) << c.text;
        EXPECT_TRUE(contains(messages[0], c.named)) << messages[0];
        EXPECT_TRUE(contains(messages[0], "above 0")) << messages[0];
        EXPECT_EQ(tw.w.panel.text(Box::Text1), "") << c.text;
        EXPECT_FALSE(tw.w.panel.busy());

        // The program goes on: the start-up design runs as ever.
        tw.w.panel.set_text(Box::Text9, "14.15");
        tw.w.panel.set_text(Box::Text12, ".001");
        start_up(tw.w);
        EXPECT_TRUE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << c.text << ": " << messages.back();
        EXPECT_EQ(tw.w.panel.text(Box::Text1), "6.29") << c.text;
        EXPECT_EQ(tw.engine.starts(), 1) << c.text;
    }
}

TEST(UnusableDesign, AFrequencyOfZeroKeepsItsDivisionByZero)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    Test_World tw;
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    start_up(tw.w);
    tw.w.panel.set_text(Box::Text9, "0");
    EXPECT_FALSE(run_command(tw.w.panel, [&] { run_once(tw.w); }));
    EXPECT_TRUE(contains(message, "Division by zero")) << message;
    EXPECT_EQ(tw.engine.starts(), 0);
}

// A tuning command evaluates through the same check: its first step fails.
TEST(UnusableDesign, EndsATuningCommandAtItsFirstStep)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    write_file("fake.cfg", "copy " + fixture_path("report_nec2c.txt") + "\n");
    Test_World tw;
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    start_up(tw.w);
    tw.w.panel.set_text(Box::Text12, "0");
    EXPECT_FALSE(run_command(tw.w.panel, [&] { opt_x(tw.w); }));
    EXPECT_TRUE(contains(message, "wire radius (Wire Radius m) is 0 m")) << message;
    EXPECT_EQ(tw.engine.starts(), 0);
}

TEST(UnusableDesign, TheCheckNamesEachValueOfADesign)
{
    const Design good{14.15, 5.048, 5.325, 2.61, 0.001, 10.6};
    const double nan = std::nan("");
    const struct {
        double Design::*value;
        double set;
        const char* named;
    } cases[] = {
        {&Design::frequency, nan, "frequency (Frequency Mhz) is not a number"},
        {&Design::frequency, -INFINITY, "frequency (Frequency Mhz) is beyond the range of numbers"},
        {&Design::de_half_length, nan, "(DE Half Length) is not a number"},
        {&Design::parasitic_half_length, INFINITY, "(REF Half Length) is beyond the range of numbers"},
        {&Design::spacing, -DBL_MAX, "spacing (Spacing) is beyond the range of numbers"},
        {&Design::wire_radius, -0.0, "wire radius (Wire Radius m) is 0 m"},
        {&Design::height, DBL_MAX, "height of the elements, half a wavelength, is beyond the range of numbers"},
        {&Design::height, 0, "height of the elements, half a wavelength, is 0 m"},
    };
    EXPECT_NO_THROW(check_design(good));
    for (const auto& c : cases) {
        Design design = good;
        design.*c.value = c.set;
        try {
            check_design(design);
            ADD_FAILURE() << c.named << ": passed the check";
        } catch (const Failure& failure) {
            EXPECT_TRUE(contains(failure.what(), c.named)) << failure.what();
        }
    }
    // The smallest numbers above 0 pass: the check is no limit on size.
    Design tiny{DBL_MIN, DBL_MIN, DBL_MIN, DBL_MIN, DBL_MIN, DBL_MIN};
    EXPECT_NO_THROW(check_design(tiny));
}

} // namespace
