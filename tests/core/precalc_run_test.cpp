/*
 * Runs pre_calc on a World and checks what one frequency text in Text9 does to the boxes and to
 * the working values in ws. The tests cover three outcomes: dimensions written in a fixed order, a
 * frequency that reads as zero, and results that must survive. Only the second goes through
 * run_command, which turns the failure into a message; the others call pre_calc directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/command.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"

namespace {

TEST(PreCalc, StartingDimensionsFromTheFrequency)
{
    const struct {
        const char* frequency;
        const char* ref;
        const char* de;
        const char* spacing;
    } cases[] = {
        {"14.15", "5.325", "5.048", "2.610"},
        {"28.5", "2.644", "2.506", "1.296"},
        {"144", ".523", ".496", ".256"},
        {"14.15 MHz", "5.325", "5.048", "2.610"},
    };
    for (const auto& c : cases) {
        World w;
        std::vector<Box> order;
        w.panel.on_text_changed = [&](Box box) { order.push_back(box); };
        w.panel.set_text(Box::Text9, c.frequency);
        // Writing Text9 may itself be reported as a change, so the list is emptied here and holds
        // just what pre_calc writes.
        order.clear();
        pre_calc(w);
        EXPECT_EQ(w.panel.text(Box::Text6), c.ref) << c.frequency;
        EXPECT_EQ(w.panel.text(Box::Text5), c.de) << c.frequency;
        EXPECT_EQ(w.panel.text(Box::Text7), c.spacing) << c.frequency;
        EXPECT_EQ(w.panel.text(Box::Text11), "0.123") << c.frequency;
        EXPECT_EQ(order, (std::vector<Box>{Box::Text6, Box::Text5, Box::Text7, Box::Text11}));
        EXPECT_TRUE(w.ws.f.is_number());
        // The lengths are compared as text: ws keeps the same digits as the boxes, such as "2.610"
        // with its last zero or ".523" with none before the point, while ws.f is a number.
        EXPECT_EQ(w.ws.l.text(), c.de);
        EXPECT_EQ(w.ws.lp.text(), c.ref);
        EXPECT_EQ(w.ws.s.text(), c.spacing);
    }
}

TEST(PreCalc, FrequencyReadingAsZeroFailsWithAMessageAndChangesNoBox)
{
    for (const char* frequency : {"0", "", "abc"}) {
        World w;
        start_up(w);
        w.panel.set_text(Box::Text9, frequency);
        std::string message;
        w.panel.on_failure = [&](const std::string& m) { message = m; };
        EXPECT_FALSE(run_command(w.panel, [&] { pre_calc(w); }));
        EXPECT_NE(message.find("Division by zero"), std::string::npos) << frequency;
        EXPECT_EQ(w.panel.text(Box::Text5), "5.048");
        EXPECT_EQ(w.panel.text(Box::Text6), "5.325");
        EXPECT_EQ(w.panel.text(Box::Text7), "2.610");
        // The frequency is already stored as 0 when the division fails, so ws.f changes although
        // the three dimension boxes still hold the start-up values.
        EXPECT_EQ(w.ws.f.number(), 0);
    }
}

TEST(PreCalc, LeavesTheResultsAlone)
{
    World w;
    start_up(w);
    w.panel.set_text(Box::Text1, "6.29");
    w.ws.fgain = 6.29;
    w.panel.set_text(Box::Text9, "28.5");
    pre_calc(w);
    EXPECT_EQ(w.panel.text(Box::Text1), "6.29");
    EXPECT_EQ(w.ws.fgain.number(), 6.29);
}

} // namespace
