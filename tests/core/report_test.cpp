/*
 * Checks how read_report carries the figures of an engine report into the work values and text
 * boxes of a World. Most tests take one recorded report, change or cut it as text, and pass it to
 * a Reading, whose constructor presets the targets, clears ws.ff and reads once. A target still at
 * 99 or "old" afterwards was left alone, and ready() tells whether that attempt set ws.ff to 1.
 * Rows are found by their leading text and edited at fixed offsets, so the tests depend on the
 * fixture's exact layout.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tuning/evaluation.h"
#include "engine/report.h"
#include "state/world.h"
#include "support/test_support.h"

namespace {

// A report as nec2c writes it, lone line feeds included, with the impedance
// header in the form nec2++ writes. One heading that nothing reads, above
// the wire table, is reworded from nec2c's own.
std::string real_report() { return fixture("report_nec2c.txt"); }

// The line feed in the search ties the match to a line start, so the report's very first line
// cannot be found; of several matches the first is replaced, and its line end stays.
std::string replace_line(std::string report, const std::string& starting, const std::string& by)
{
    const auto at = report.find("\n" + starting);
    EXPECT_NE(at, std::string::npos) << starting;
    const auto end = report.find('\n', at + 1);
    return report.replace(at + 1, end - at - 1, by);
}

std::string line_starting(const std::string& report, const std::string& starting)
{
    const auto at = report.find("\n" + starting) + 1;
    return report.substr(at, report.find('\n', at) - at);
}

const std::string header = "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
const std::string phi_0 = "   90.00      0.00";
const std::string phi_180 = "   90.00    180.00";

// The real report with the total gains of its two pattern rows replaced,
// each a text of 9 characters.
std::string with_gains(const std::string& rgain, const std::string& fgain)
{
    std::string report = real_report();
    // The total gain fills offsets 37 to 45 of a row; a text of another length would shift the
    // columns behind it.
    for (const auto& [row, gain] : {std::pair{phi_0, rgain}, std::pair{phi_180, fgain}})
        report = replace_line(report, row, line_starting(report, row).replace(37, 9, gain));
    return report;
}

// A world whose results are set to figures no report holds, so that what
// an attempt leaves unchanged shows.
struct Reading {
    explicit Reading(const std::string& report, bool complete = true)
    {
        w.ws.resist = w.ws.react = w.ws.rgain = w.ws.fgain = w.ws.fb = w.ws.fbd = 99;
        for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
            w.panel.set_text(box, "old");
        w.ws.ff = 0;
        read_report(w, report, complete);
    }
    bool ready() const { return w.ws.ff == Work_Value(1); }
    World w;
};

void expect_start_up_results(const Reading& r)
{
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.w.ws.resist.number(), 33.613);
    EXPECT_EQ(r.w.ws.react.number(), 0.14494);
    EXPECT_EQ(r.w.ws.rgain.number(), -4.89);
    EXPECT_EQ(r.w.ws.fgain.number(), 6.29);
    // Compared as the same subtraction of doubles, since a literal 11.18 may differ from it in the
    // last bit.
    EXPECT_EQ(r.w.ws.fb.number(), 6.29 - -4.89);
    EXPECT_EQ(r.w.ws.fbd.number(), -4.89 - 6.29);
    EXPECT_EQ(r.w.panel.text(Box::Text3), "33.613");
    EXPECT_EQ(r.w.panel.text(Box::Text4), "0.14494");
    EXPECT_EQ(r.w.panel.text(Box::Text2), "-4.89");
    EXPECT_EQ(r.w.panel.text(Box::Text1), "6.29");
    EXPECT_EQ(r.w.panel.text(Box::Text8), "11.18");
}

void replace_all(std::string& s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text; with "\r\n" put in for "\n" it would otherwise
    // find the same line feed again and never end.
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

TEST(Report, ReadsTheEnginesReportWhateverItsLineEnds)
{
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string report = real_report();
        replace_all(report, "\n", end);
        expect_start_up_results(Reading(report));
        expect_start_up_results(Reading(report + end, false));
    }
}

TEST(Report, CutBeforeThePatternRowsGivesTheImpedanceOnly)
{
    const std::string report = real_report();
    const Reading r(report.substr(0, report.find("RADIATION PATTERNS")));
    EXPECT_FALSE(r.ready());
    EXPECT_EQ(r.w.ws.resist.number(), 33.613);
    EXPECT_EQ(r.w.ws.react.number(), 0.14494);
    EXPECT_EQ(r.w.panel.text(Box::Text3), "33.613");
    EXPECT_EQ(r.w.panel.text(Box::Text4), "0.14494");
    EXPECT_EQ(r.w.ws.rgain.number(), 99);
    EXPECT_EQ(r.w.ws.fgain.number(), 99);
    for (Box box : {Box::Text1, Box::Text2, Box::Text8})
        EXPECT_EQ(r.w.panel.text(box), "old");
}

TEST(Report, Phi180RowCountsOnlyAfterThePhi0Row)
{
    std::string report = real_report();
    const std::string row_0 = line_starting(report, phi_0);
    const std::string row_180 = line_starting(report, phi_180);
    // For a moment two rows start with phi_0; the next call replaces the earlier of them, which
    // leaves the pair swapped.
    report = replace_line(report, phi_180, row_0);
    report = replace_line(report, phi_0, row_180);
    const Reading r(report);
    EXPECT_FALSE(r.ready());
    EXPECT_EQ(r.w.ws.fgain.number(), 99);
    EXPECT_EQ(r.w.panel.text(Box::Text1), "old");
}

TEST(Report, HeaderMustHoldAll83Characters)
{
    const Reading r(replace_line(real_report(), header, header.substr(0, 82)));
    EXPECT_FALSE(r.ready());
    EXPECT_EQ(r.w.ws.resist.number(), 99);
    EXPECT_EQ(r.w.panel.text(Box::Text3), "old");

    // Exactly the 83 characters, nothing after them, still match.
    expect_start_up_results(Reading(replace_line(real_report(), header, header)));
}

TEST(Report, ShortImpedanceRowReadsAsZero)
{
    // The row ends after its third figure, before the columns that resistance and reactance come
    // from; both become 0 instead of staying 99, and the gains are still read.
    const Reading r(replace_line(real_report(), "    1    13", "    1    13  1.0000E+00  0.0000E+00  2.9750E-02"));
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.w.ws.resist.number(), 0);
    EXPECT_EQ(r.w.ws.react.number(), 0);
    EXPECT_EQ(r.w.panel.text(Box::Text3), "0");
    EXPECT_EQ(r.w.ws.fgain.number(), 6.29);
}

TEST(Report, FrontToBackOfBothDirections)
{
    // With phi 0 the stronger direction, fb is 5.1 - 7.3 = -2.2 and fbd is 2.2. The box shows the
    // positive one, here fbd, where the unedited report shows fb.
    const Reading r(with_gains("     7.30", "     5.10"));
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.w.ws.fb.number(), 5.1 - 7.3);
    EXPECT_EQ(r.w.ws.fbd.number(), 7.3 - 5.1);
    EXPECT_EQ(r.w.panel.text(Box::Text8), "2.2");
}

TEST(Report, ARowCutInTheMiddleIsNoLineWhileTheEngineRuns)
{
    const std::string report = real_report();
    // The step of 1 leaves the line feed out; 45 characters from there keep offsets 0 to 44, all
    // but the last digit of the gain: 6.29 becomes 6.2.
    const auto row = report.find("\n" + phi_180) + 1;
    const std::string cut = report.substr(0, row + 45);  // "... -999.99     6.2"

    const Reading running(cut, false);
    EXPECT_FALSE(running.ready());
    EXPECT_EQ(running.w.panel.text(Box::Text1), "old");
    EXPECT_EQ(running.w.ws.rgain.number(), -4.89);

    const Reading ended(cut, true);
    EXPECT_TRUE(ended.ready());
    EXPECT_EQ(ended.w.ws.fgain.number(), 6.2);
}

TEST(Report, NoReportYetIsASilentFailure)
{
    Temp_Folder folder;
    World w;
    w.ws.ff = 0;
    readvalues(w, true);
    EXPECT_EQ(w.ws.ff.number(), 0);
    EXPECT_EQ(w.panel.text(Box::Text3), "");
}

TEST(Report, FiguresBeyondRangeFailTheAttemptQuietly)
{
    // Both texts are 9 characters wide and far beyond the range of a double, which ends near
    // 1.8e308.
    const Reading r(with_gains("  -1e9999", "   1e9999"));
    EXPECT_FALSE(r.ready());
}

} // namespace
