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
        {Box::Text5, "NaN", "(DE Half Length) box holds \"NaN\", which is no number"},
        {Box::Text12, "abc", "(Wire Radius m) box holds \"abc\", which is no number"},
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
    // The check is on the design's proportions, not on its size: the same
    // design a million times smaller, at a million times the frequency, passes.
    Design tiny{14.15e6, 5.048e-6, 5.325e-6, 2.61e-6, 1e-9, 10.6e-6};
    EXPECT_NO_THROW(check_design(tiny));
}

// Designs no wire model can hold are refused before the engine starts,
// naming the value and what cannot touch or what the model cannot hold.
TEST(UnusableDesign, WhatNoWireModelHoldsIsRefusedFirst)
{
    const Design good{14.15, 5.048, 5.325, 2.61, 0.001, 10.6};
    const struct {
        const char* what;
        std::vector<std::pair<double Design::*, double>> set;
        const char* named;  // empty: passes
    } cases[] = {
        {"overlapping wires", {{&Design::spacing, 0.0005}}, "The spacing (Spacing) is 0.0005 m, but two wires of radius 0.001 m touch or overlap"},
        {"touching wires", {{&Design::spacing, 0.002}}, "at a spacing of 0.002 m or less"},
        {"wires just apart", {{&Design::spacing, 0.0021}}, ""},
        {"segments no longer than the radius", {{&Design::de_half_length, 0.0125}},
         "(DE Half Length) is 0.0125 m, so each of its 25 segments is 0.001 m long, no longer than the wire radius"},
        {"segments just longer than the radius", {{&Design::parasitic_half_length, 0.013}}, ""},
        {"a half length that kept the engine spinning", {{&Design::parasitic_half_length, 1e-300}},
         "(REF Half Length) is 1E-300 m"},
        {"segments of thousands of wavelengths", {{&Design::frequency, 1e6}}, "more than a thousand wavelengths"},
        {"segments of a wavelength, which the engine computes", {{&Design::frequency, 750}}, ""},
        {"segments too short for the engine", {{&Design::de_half_length, 1e-250}, {&Design::wire_radius, 1e-302}},
         "less than a hundred-thousandth of a wavelength"},
    };
    for (const auto& c : cases) {
        Design design = good;
        for (const auto& [value, to] : c.set)
            design.*value = to;
        try {
            check_design(design);
            EXPECT_STREQ(c.named, "") << c.what << ": passed the check";
        } catch (const Failure& failure) {
            EXPECT_NE(std::string(c.named), "") << c.what << ": " << failure.what();
            EXPECT_TRUE(contains(failure.what(), c.named)) << failure.what();
            EXPECT_TRUE(contains(failure.what(), "not started")) << failure.what();
        }
    }

    // A run checks its own frequencies and, over a ground, the height.
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    write_file("script.cfg", "none 1 started\n");  // a started engine fails otherwise
    Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
    Request high = single_request(14.15);
    high.count = 2;
    high.step_mhz = 1e6;
    Request perfect = single_request(14.15);
    perfect.ground = Ground::perfect;
    Design low = good;
    low.height = 0.001;
    const struct {
        Request request;
        Design design;
        const char* named;
    } runs[] = {
        {high, good, "more than a thousand wavelengths"},
        {perfect, low, "The height of the elements is 0.001 m, no more than the wire radius 0.001 m"},
    };
    for (const auto& r : runs) {
        try {
            run_request(r.design, r.request);
            ADD_FAILURE() << r.named << ": ran";
        } catch (const Failure& failure) {
            EXPECT_TRUE(contains(failure.what(), r.named)) << failure.what();
        }
    }
}

} // namespace
