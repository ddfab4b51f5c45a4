#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"
#include "support/test_support.h"

namespace {

TEST(Panel, StartsWithTheInitialTexts)
{
    World w;
    EXPECT_EQ(w.panel.text(Box::Text9), "14.15");
    EXPECT_EQ(w.panel.text(Box::Text12), ".001");
    EXPECT_EQ(w.panel.text(Box::Text5), "2.668");
    EXPECT_EQ(w.panel.text(Box::Text6), "2.8154");
    EXPECT_EQ(w.panel.text(Box::Text7), "3");
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8, Box::Text11})
        EXPECT_EQ(w.panel.text(box), "") << box_name(box);
    EXPECT_EQ(w.panel.caption(), "Halvorn");
    EXPECT_TRUE(w.ws.f.is_empty());
}

TEST(Panel, FrequencyTypedKeyByKeyIsStoredAndFollowedBySpacingInWavelengths)
{
    World w;
    start_up(w);
    w.panel.set_text(Box::Text9, "");
    EXPECT_EQ(w.ws.f.text(), "");
    EXPECT_EQ(w.panel.text(Box::Text11), "0.123");

    const struct {
        const char* typed;
        const char* ratio;
    } keys[] = {{"1", "0.009"}, {"14", "0.122"}, {"14.", "0.122"}, {"14.2", "0.124"}};
    for (const auto& key : keys) {
        w.panel.set_text(Box::Text9, key.typed);
        ASSERT_TRUE(w.ws.f.is_text());
        EXPECT_EQ(w.ws.f.text(), key.typed);
        EXPECT_EQ(w.panel.text(Box::Text11), key.ratio) << key.typed;
    }
}

TEST(Panel, RatioStaysWhenFrequencyOrSpacingIsNoNumber)
{
    for (const char* frequency : {"", "0", "abc"}) {
        World w;
        start_up(w);
        w.panel.set_text(Box::Text9, frequency);
        EXPECT_EQ(w.ws.f.text(), frequency);
        EXPECT_EQ(w.panel.text(Box::Text11), "0.123") << frequency;
    }
    for (const char* spacing : {"", "3m"}) {
        World w;
        start_up(w);
        w.panel.set_text(Box::Text7, spacing);
        EXPECT_EQ(w.panel.text(Box::Text11), "0.123") << spacing;
    }
    World w;
    start_up(w);
    w.panel.set_text(Box::Text7, "-2");
    EXPECT_EQ(w.panel.text(Box::Text11), "-0.094");
}

TEST(Panel, SpacingRuleUsesTheFrequencyHeldNotTheBox)
{
    World w;
    w.ws.f = 28.5;
    w.panel.set_text(Box::Text7, "1.296");
    EXPECT_EQ(w.panel.text(Box::Text11), "0.123");
    EXPECT_EQ(w.panel.text(Box::Text9), "14.15");
}

TEST(Panel, WireRadiusAbove02IsLimited)
{
    // Each key typed into an empty box, and the text the box then holds.
    const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
        {{"1", "0.2"}},
        {{".", "."}, {".2", ".2"}, {".25", "0.2"}},
        {{"0.2", "0.2"}},
        {{"-1", "-1"}},
        {{"abc", "abc"}},
        {{"0.2000001", "0.2"}},
    };
    for (const auto& keys : cases) {
        World w;
        w.panel.set_text(Box::Text12, "");
        for (const auto& [typed, shown] : keys) {
            w.panel.set_text(Box::Text12, typed);
            EXPECT_EQ(w.panel.text(Box::Text12), shown) << typed;
        }
        EXPECT_TRUE(w.ws.wire.is_empty());
    }
}

// A box holds one line, as a pasted text's first line: no line break gets
// through a box into a deck card.
TEST(Panel, ABoxKeepsOnlyTheFirstLineOfAText)
{
    const struct {
        Box box;
        const char* text;
        const char* kept;
        const char* ratio;  // Text11 afterwards
    } cases[] = {
        {Box::Text9, "28.5\n", "28.5", "0.248"},
        {Box::Text9, "28.5\r\n", "28.5", "0.248"},
        {Box::Text9, "28.5\r\nEN\r\n", "28.5", "0.248"},
        {Box::Text9, "\n28.5", "", "0.123"},
        {Box::Text7, "1.3\r2", "1.3", "0.061"},
        {Box::Text12, "1\n", "0.2", "0.123"},  // the rules see what is kept
        {Box::Text5, "5.1\n\n\n", "5.1", "0.123"},
    };
    for (const auto& c : cases) {
        World w;
        start_up(w);
        std::vector<std::string> told;
        w.panel.on_text_changed = [&](Box box) {
            if (box == c.box)
                told.push_back(w.panel.text(box));
        };
        w.panel.set_text(c.box, c.text);
        EXPECT_EQ(w.panel.text(c.box), c.kept) << c.text;
        EXPECT_EQ(w.panel.text(Box::Text11), c.ratio) << c.text;
        ASSERT_FALSE(told.empty()) << c.text;
        EXPECT_EQ(told.back(), c.kept) << c.text;
        if (c.box == Box::Text9) {
            EXPECT_EQ(w.ws.f.text(), c.kept);
        }
    }
}

TEST(Panel, ClearResultsEmptiesOnlyTheResultBoxes)
{
    World w;
    start_up(w);
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
        w.panel.set_text(box, "7");
    w.ws.fgain = 6.29;
    w.ws.fb = 11.18;
    clear_results(w.panel);
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
        EXPECT_EQ(w.panel.text(box), "");
    EXPECT_EQ(w.panel.text(Box::Text11), "0.123");
    EXPECT_EQ(w.panel.text(Box::Text5), "5.048");
    EXPECT_EQ(w.ws.fgain.number(), 6.29);
    EXPECT_EQ(w.ws.fb.number(), 11.18);
}

TEST(Command, AFailureIsShownAndTheProgramGoesOn)
{
    World w;
    std::vector<std::string> messages;
    w.panel.on_failure = [&](const std::string& m) {
        EXPECT_FALSE(w.panel.busy());
        messages.push_back(m);
    };
    bool busy_inside = false;
    const bool finished = run_command(w.panel, [&] {
        busy_inside = w.panel.busy();
        w.panel.set_text(Box::Text5, "1");
        (void)(Work_Value(1) / Work_Value(0));
        w.panel.set_text(Box::Text5, "2");
    });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(busy_inside);
    EXPECT_FALSE(w.panel.busy());
    EXPECT_EQ(w.panel.text(Box::Text5), "1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Division by zero"), std::string::npos);

    EXPECT_TRUE(run_command(w.panel, [] {}));
    EXPECT_FALSE(run_command(w.panel, [] { throw std::runtime_error("boom"); }));
    EXPECT_EQ(messages.size(), 2u);
}

} // namespace
