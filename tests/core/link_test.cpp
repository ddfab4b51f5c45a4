#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/deck.h"
#include "engine/link.h"
#include "engine/report.h"
#include "state/command.h"
#include "state/folder.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/evaluation.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

namespace {

// The boxes after start-up as numbers, the height half a wavelength.
std::vector<std::string> lines_of(const std::string& deck)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < deck.size();) {
        const auto end = deck.find("\r\n", at);
        if (end == std::string::npos)
            break;
        lines.push_back(deck.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

Directions azimuth_cut(double step, int count)
{
    Directions d;
    d.phi_step = step;
    d.phi_count = count;
    return d;
}

// The run the fixture report_band_cut.txt answers: 14 MHz on in three
// steps of 0.15, each with an azimuth cut of 36 directions 10 degrees apart.
Request band_cut_request()
{
    Request request = single_request(14);
    request.step_mhz = 0.15;
    request.count = 3;
    request.directions = azimuth_cut(10, 36);
    return request;
}

Directions elevation_cut(double start, double step, int count)
{
    Directions d;
    d.theta_start = start;
    d.theta_step = step;
    d.theta_count = count;
    d.phi_step = 0;
    d.phi_count = 1;
    return d;
}

// ---- The deck writer ----

TEST(LinkDeck, StartUpDesignGivesTheEvaluationDeck)
{
    EXPECT_EQ(deck_for(start_up_design(), single_request(14.15)), fixture("deck_start_up.txt"));
}

TEST(LinkDeck, RequestsChangeOnlyTheirOwnCards)
{
    const std::vector<std::string> base = lines_of(fixture("deck_start_up.txt"));
    ASSERT_EQ(base.size(), 11u);
    struct Case {
        const char* what;
        Request request;
        std::size_t line;  // from 0: FR 6, GN 7, RP 9
        const char* card;
    };
    Request band = single_request(14);
    band.step_mhz = 0.15;
    band.count = 3;
    Request azimuth = single_request(14.15);
    azimuth.directions = azimuth_cut(10, 36);
    Request elevation = single_request(14.15);
    elevation.directions = elevation_cut(90, -1, 181);
    Request perfect = single_request(14.15);
    perfect.ground = Ground::perfect;
    Request average = single_request(14.15);
    average.ground = Ground::average;
    Request small_step = single_request(14.15);
    small_step.directions = azimuth_cut(0.5, 720);
    const Case cases[] = {
        {"band", band, 6, "FR 0,3,0,0, 14 , .15 ,"},
        {"azimuth cut", azimuth, 9, "RP 0,1,36,1000,90,0,0,10,0,1000,"},
        {"elevation cut", elevation, 9, "RP 0,181,1,1000,90,0,-1,0,0,1000,"},
        {"half-degree cut", small_step, 9, "RP 0,1,720,1000,90,0,0,0.5,0,1000,"},
        {"perfect ground", perfect, 7, "GN 1,"},
        {"average ground", average, 7, "GN 2,0,0,0,13,.005,"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> deck = lines_of(deck_for(start_up_design(), c.request));
        ASSERT_EQ(deck.size(), 11u) << c.what;
        for (std::size_t i = 0; i < deck.size(); ++i) {
            if (i == c.line)
                EXPECT_EQ(deck[i], c.card) << c.what;
            else
                EXPECT_EQ(deck[i], base[i]) << c.what << ", line " << i + 1;
        }
    }
}

// A telescoped element's substitute has a radius of its own: only the
// parasitic wire's card carries it; the same radius given twice is the
// evaluation deck as it was.
TEST(LinkDeck, EachElementWithItsOwnRadius)
{
    const std::vector<std::string> base = lines_of(fixture("deck_start_up.txt"));
    Design same = start_up_design();
    same.parasitic_radius = same.wire_radius;
    EXPECT_EQ(deck_for(same, single_request(14.15)), fixture("deck_start_up.txt"));

    Design own = start_up_design();
    own.wire_radius = 0.0095;
    own.parasitic_radius = 0.0081;
    const std::vector<std::string> deck = lines_of(deck_for(own, single_request(14.15)));
    ASSERT_EQ(deck.size(), base.size());
    EXPECT_EQ(deck[2], "GW 1,25,0, 5.048 , 10.6007067137809 ,0,-5.048 , 10.6007067137809 , .0095 ,");
    EXPECT_EQ(deck[3], "GW 2,25, 2.61 , 5.325 , 10.6007067137809 , 2.61 ,-5.325 , 10.6007067137809 , .0081 ,");
    for (std::size_t i = 4; i < deck.size(); ++i)
        EXPECT_EQ(deck[i], base[i]) << "line " << i + 1;
}

// nec2c fails on a card longer than 133 characters: six solved lengths and a
// substitute's radius in full make a wire card longer, so such a deck is
// written to 12 significant digits, and nec2c runs it; a deck that fits keeps
// every digit.
TEST(LinkDeck, AWireCardTheEngineCannotReadWholeIsWrittenShorter)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    Design full{14.175, 5.03873015873016, 5.18518518518519, 2.11640211640212, 0.00863817270288764, 10.6007067137809};
    full.parasitic_radius = 0.00855824068571256;
    const std::vector<std::string> deck = lines_of(deck_for(full, single_request(14.175)));
    for (const std::string& line : deck)
        EXPECT_LE(line.size(), 133u) << line;
    EXPECT_EQ(deck[3], "GW 2,25, 2.1164021164 , 5.18518518519 , 10.6007067138 , 2.1164021164 ,-5.18518518519 , "
                       "10.6007067138 , .00855824068571 ,");
    const Results results = run_request(full, single_request(14.175));
    ASSERT_EQ(results.points.size(), 1u);
    EXPECT_GT(results.points[0].resistance, 5);

    Design fits = full;
    fits.parasitic_radius.reset();
    fits.wire_radius = 0.001;
    EXPECT_EQ(lines_of(deck_for(fits, single_request(14.175)))[2],
              "GW 1,25,0, 5.03873015873016 , 10.6007067137809 ,0,-5.03873015873016 , 10.6007067137809 , .001 ,");
}

// Each element is checked with its own radius: the wires touch at the sum
// of both, each element's segments against its own radius, the height over a
// ground against the thicker.
TEST(LinkDeck, EachElementIsCheckedWithItsOwnRadius)
{
    Design good{14.15, 5.048, 5.325, 2.61, 0.001, 10.6};
    good.parasitic_radius = 0.02;
    EXPECT_NO_THROW(check_design(good));
    const struct {
        const char* what;
        double Design::*value;
        double set;
        double parasitic_radius;
        const char* named;
    } cases[] = {
        {"touching at the sum of the radii", &Design::spacing, 0.021, 0.02,
         "but wires of radius 0.001 m and 0.02 m touch or overlap at a spacing of 0.021 m or less"},
        {"apart by more than the sum", &Design::spacing, 0.0211, 0.02, ""},
        {"parasitic segments no longer than its own radius", &Design::parasitic_half_length, 0.25, 0.02,
         "(REF Half Length) is 0.25 m, so each of its 25 segments is 0.02 m long, no longer than the wire radius 0.02 m"},
        {"driven segments against the driven radius alone", &Design::de_half_length, 0.25, 0.02, ""},
        {"a parasitic radius that is no number", &Design::spacing, 2.61, std::nan(""),
         "parasitic element's radius is not a number"},
        {"a parasitic radius of 0", &Design::spacing, 2.61, 0, "parasitic element's radius is 0 m"},
    };
    for (const auto& c : cases) {
        Design design = good;
        design.*c.value = c.set;
        design.parasitic_radius = c.parasitic_radius;
        const std::string message = failure_of([&] { check_design(design); });
        if (std::string(c.named).empty())
            EXPECT_EQ(message, "(no failure)") << c.what;
        else
            EXPECT_NE(message.find(c.named), std::string::npos) << c.what << ": " << message;
    }

    Design low = good;
    low.height = 0.015;  // above the driven radius, below the parasitic's
    Request perfect = single_request(14.15);
    perfect.ground = Ground::perfect;
    const std::string message = failure_of([&] { run_request(low, perfect); });
    EXPECT_NE(message.find("The height of the elements is 0.015 m, no more than the wire radius 0.02 m"),
              std::string::npos)
        << message;
}

// Save File renders its values itself and shares the layout: for the same
// numbers both writers give the same deck.
TEST(LinkDeck, SavedLayoutIsTheWritersLayout)
{
    World w;
    w.ws.f = 7.1;
    w.ws.l = 10.06;
    w.ws.lp = -10.61;  // a negated negative value
    w.ws.s = 0.0001;
    w.ws.wire = 0.00001;
    w.ws.h = 21.126760563380282;
    Design d;
    d.frequency = 7.1;
    d.de_half_length = 10.06;
    d.parasitic_half_length = -10.61;
    d.spacing = 0.0001;
    d.wire_radius = 0.00001;
    d.height = 21.126760563380282;
    EXPECT_EQ(deck_text(w.ws), deck_for(d, single_request(7.1)));
    EXPECT_NE(deck_text(w.ws).find("GW 2,25, .0001 ,-10.61 , 21.1267605633803 , .0001 , 10.61 ,"), std::string::npos)
        << deck_text(w.ws);
}

// ---- The report reader ----

struct Expected_Point {
    double resistance, reactance, rgain, fgain;
};

void expect_boom_point(const Reading& r, double mhz, const Expected_Point& e)
{
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.results.points.size(), 1u);
    const Point& p = r.results.points[0];
    EXPECT_EQ(p.frequency, mhz);
    EXPECT_EQ(p.resistance, e.resistance);
    EXPECT_EQ(p.reactance, e.reactance);
    ASSERT_EQ(p.gains.size(), 2u);
    EXPECT_EQ(p.gains[0].theta, 90);
    EXPECT_EQ(p.gains[0].phi, 0);
    EXPECT_EQ(p.gains[0].total_db, e.rgain);
    EXPECT_EQ(p.gains[1].theta, 90);
    EXPECT_EQ(p.gains[1].phi, 180);
    EXPECT_EQ(p.gains[1].total_db, e.fgain);
}

// The raw report is nec2c's own, but for one heading that nothing reads,
// above the wire table, reworded.
TEST(LinkReport, BothHeaderSpellingsGiveTodaysFigures)
{
    for (const char* name : {"report_nec2c.txt", "report_nec2c_raw.txt"}) {
        SCOPED_TRACE(name);
        const std::string report = fixture(name);
        expect_boom_point(read_results(report, true, single_request(14.15)), 14.15, {33.613, 0.14494, -4.89, 6.29});

        // Through the main window's reader, as Run once shows them.
        World w;
        w.ws.ff = 0;
        read_report(w, report, true);
        EXPECT_EQ(w.ws.ff.number(), 1);
        EXPECT_EQ(w.panel.text(Box::Text3), "33.613");
        EXPECT_EQ(w.panel.text(Box::Text4), "0.14494");
        EXPECT_EQ(w.panel.text(Box::Text2), "-4.89");
        EXPECT_EQ(w.panel.text(Box::Text1), "6.29");
        EXPECT_EQ(w.panel.text(Box::Text8), "11.18");
    }
    // Only the two spellings: a header of another case is no header.
    std::string other = fixture("report_nec2c_raw.txt");
    other.replace(other.find("  No:   No:"), 11, "  no:   no:");
    EXPECT_TRUE(read_results(other, true, single_request(14.15)).results.points.empty());
}

// The pattern rows of the report, taken in order by their look alone: every
// line that starts with theta 90.00 after the pattern headings, 36 a
// frequency. An independent way to the rows the reader must find.
std::vector<std::vector<double>> rows_in_order(const std::string& report)
{
    std::vector<std::vector<double>> out;
    std::istringstream in(report);
    bool in_pattern = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("DEGREES   DEGREES") != std::string::npos) {
            in_pattern = true;
            out.emplace_back();
        } else if (in_pattern && line.rfind("   90.00", 0) == 0) {
            out.back().push_back(std::strtod(line.substr(37, 9).c_str(), nullptr));
        } else {
            in_pattern = false;
        }
    }
    return out;
}

TEST(LinkReport, SeveralFrequenciesAndAFullCutGiveEveryRow)
{
    const std::string report = fixture("report_band_cut.txt");
    Request request = band_cut_request();
    const Reading r = read_results(report, true, request);
    ASSERT_TRUE(r.done);
    ASSERT_EQ(r.results.points.size(), 3u);

    const auto rows = rows_in_order(report);
    ASSERT_EQ(rows.size(), 3u);
    const Expected_Point impedances[] = {{25.667, -19.217, 0, 0}, {33.613, 0.14494, 0, 0}, {41.07, 17.448, 0, 0}};
    for (std::size_t k = 0; k < 3; ++k) {
        const Point& p = r.results.points[k];
        EXPECT_DOUBLE_EQ(p.frequency, 14 + 0.15 * static_cast<double>(k));
        EXPECT_EQ(p.resistance, impedances[k].resistance) << k;
        EXPECT_EQ(p.reactance, impedances[k].reactance) << k;
        ASSERT_EQ(p.gains.size(), 36u);
        ASSERT_EQ(rows[k].size(), 36u);
        for (std::size_t j = 0; j < 36; ++j) {
            EXPECT_EQ(p.gains[j].theta, 90);
            EXPECT_DOUBLE_EQ(p.gains[j].phi, 10.0 * static_cast<double>(j));
            EXPECT_EQ(p.gains[j].total_db, rows[k][j]) << "frequency " << k << ", phi " << p.gains[j].phi;
        }
    }
    // The middle frequency is the start-up design: the boom directions agree
    // with the single run's report.
    EXPECT_EQ(r.results.points[1].gains[0].total_db, -4.89);
    EXPECT_EQ(r.results.points[1].gains[18].total_db, 6.29);
}

TEST(LinkReport, ACutReportGivesThePointsSoFar)
{
    const std::string report = fixture("report_band_cut.txt");
    Request request = band_cut_request();

    // Cut inside the second frequency's row for phi 50, while the engine runs.
    const auto second = report.find("  No:   No:", report.find("  No:   No:") + 1);
    const auto row = report.find("\n   90.00     50.00", second) + 1;
    const Reading running = read_results(report.substr(0, row + 30), false, request);
    EXPECT_FALSE(running.done);
    ASSERT_EQ(running.results.points.size(), 2u);
    EXPECT_EQ(running.results.points[0].gains.size(), 36u);
    EXPECT_EQ(running.results.points[1].resistance, 33.613);
    EXPECT_EQ(running.results.points[1].gains.size(), 5u);  // phi 0 to 40

    // A row missing in the first frequency is not taken from the second.
    std::string gap = report;
    const auto first_50 = gap.find("\n   90.00     50.00") + 1;
    gap.erase(first_50, gap.find('\n', first_50) + 1 - first_50);
    const Reading missing = read_results(gap, true, request);
    EXPECT_FALSE(missing.done);
    ASSERT_EQ(missing.results.points.size(), 1u);
    EXPECT_EQ(missing.results.points[0].gains.size(), 5u);
}

// A small report of the reader's lines only, with chosen pattern rows.
std::string report_with_rows(const std::vector<std::string>& angles)
{
    std::string r = "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY\n";
    r += "    1    13  1.0000E+00  0.0000E+00  2.9750E-02 -1.2829E-04  3.3613E+01  1.4494E-01\n";
    double gain = 1;
    for (const std::string& a : angles) {
        char rest[64];
        std::snprintf(rest, sizeof rest, "   -999.99     1.00 %8.2f      0.0000", gain++);
        r += a + rest + "\n";
    }
    return r;
}

TEST(LinkReport, RowsAreFoundByTheirAnglesAsTheEnginePrintsThem)
{
    Request descending = single_request(14.15);
    descending.directions = elevation_cut(10, -10, 3);  // 10, 0, -10
    Request stepped_phi = single_request(14.15);
    stepped_phi.directions = azimuth_cut(-90, 3);  // 0, -90, -180
    stepped_phi.directions.phi_start = 90;         // 90, 0, -90
    const struct {
        const char* what;
        Request request;
        std::vector<std::string> rows;
        bool done;
    } cases[] = {
        {"negative theta", descending, {"   10.00      0.00", "    0.00      0.00", "  -10.00      0.00"}, true},
        {"a stepped theta of zero as -0.00", descending,
         {"   10.00      0.00", "   -0.00      0.00", "  -10.00      0.00"}, true},
        {"a stepped phi of zero as -0.00", stepped_phi,
         {"   90.00     90.00", "   90.00     -0.00", "   90.00    -90.00"}, true},
        {"the main window's phi 0 exactly", single_request(14.15), {"   90.00     -0.00", "   90.00    180.00"}, false},
        {"the main window's rows", single_request(14.15), {"   90.00      0.00", "   90.00    180.00"}, true},
        {"another theta", single_request(14.15), {"   90.01      0.00", "   90.00    180.00"}, false},
        {"rows out of the engine's order", descending,
         {"  -10.00      0.00", "    0.00      0.00", "   10.00      0.00"}, false},
    };
    for (const auto& c : cases) {
        const Reading r = read_results(report_with_rows(c.rows), true, c.request);
        EXPECT_EQ(r.done, c.done) << c.what;
        if (c.done) {
            ASSERT_EQ(r.results.points.size(), 1u);
            const auto& gains = r.results.points[0].gains;
            ASSERT_EQ(gains.size(), c.rows.size()) << c.what;
            for (std::size_t i = 0; i < gains.size(); ++i)
                EXPECT_EQ(gains[i].total_db, static_cast<double>(i + 1)) << c.what << ", row " << i;
        }
    }
}

TEST(LinkReport, OverAGroundNoRowIsExpectedBelowTheHorizon)
{
    Request request = single_request(14.15);
    request.directions = elevation_cut(60, 15, 5);  // 60, 75, 90, 105, 120
    EXPECT_EQ(engine_directions(request).size(), 5u);
    for (Ground g : {Ground::perfect, Ground::average}) {
        request.ground = g;
        const auto directions = engine_directions(request);
        ASSERT_EQ(directions.size(), 3u);
        EXPECT_EQ(directions.back().theta, 90);
    }
}

// ---- A result field that holds no number ----

std::string with_field(std::string report, const std::string& row_start, std::size_t first, std::size_t count,
                       const std::string& text)
{
    const auto at = report.find("\n" + row_start) + 1;
    std::string field = text;
    field.insert(0, count - std::min(count, text.size()), ' ');
    report.replace(at + first - 1, count, field);
    return report;
}

TEST(LinkReport, AFieldWithoutANumberIsNamed)
{
    const std::string report = fixture("report_nec2c_raw.txt");
    const struct {
        const char* line;
        std::size_t first, count;
        const char* field;
    } fields[] = {
        {"    1    13", 61, 12, "the feed-point resistance"},
        {"    1    13", 73, 13, "the feed-point reactance"},
        {"   90.00      0.00", 38, 9, "the gain toward theta 90\u00b0, phi 0\u00b0"},
        {"   90.00    180.00", 38, 9, "the gain toward theta 90\u00b0, phi 180\u00b0"},
    };
    for (const auto& f : fields) {
        for (const char* printed : {"-NAN", "NAN", "-nan", "INF", "*********", "- .", "E+00"}) {
            SCOPED_TRACE(std::string(f.field) + " printed as " + printed);
            try {
                read_results(with_field(report, f.line, f.first, f.count, printed), true, single_request(14.15));
                ADD_FAILURE() << "read as a number";
            } catch (const Unreadable_Figure& figure) {
                EXPECT_EQ(figure.field(), f.field);
                EXPECT_NE(figure.printed().find(printed), std::string::npos) << figure.printed();
            }
        }
        // Blank stays 0, as does a number with text after it.
        for (const char* readable : {"", "-.5x"}) {
            const Reading r =
                read_results(with_field(report, f.line, f.first, f.count, readable), true, single_request(14.15));
            EXPECT_TRUE(r.done) << f.field << " as \"" << readable << "\"";
        }
    }
}

TEST(LinkReport, AFieldWithoutANumberInABandNamesItsFrequency)
{
    std::string report = fixture("report_band_cut.txt");
    const auto third = report.find("  No:   No:", report.find("  No:   No:", report.find("  No:   No:") + 1) + 1);
    const auto row = report.find('\n', third) + 1;
    report.replace(row + 72, 13, "         -NAN");
    Request request = band_cut_request();
    try {
        read_results(report, true, request);
        FAIL() << "read as a number";
    } catch (const Unreadable_Figure& figure) {
        EXPECT_EQ(figure.field(), "the feed-point reactance at 14.3 MHz");
    }
}

TEST(LinkReport, TheMainWindowsReaderNamesTheFieldAndTheDesign)
{
    World w;
    w.ws.f = 14.15;
    w.ws.l = 0;
    w.ws.lp = 5.325;
    w.ws.s = 2.61;
    w.ws.wire = 0.001;
    w.ws.ff = 0;
    const std::string report =
        with_field(fixture("report_nec2c_raw.txt"), "    1    13", 61, 12, "-NAN");
    try {
        read_report(w, report, true);
        FAIL() << "the reading succeeded";
    } catch (const Failure& failure) {
        const std::string m = failure.what();
        for (const char* part : {"feed-point resistance", "\"-NAN\"", "14.15 MHz", "0 m (driven element)",
                                 "5.325 m (parasitic element)", "spacing 2.61 m", "wire radius 0.001 m", "try again"})
            EXPECT_NE(m.find(part), std::string::npos) << part << " in: " << m;
    }
    EXPECT_EQ(w.ws.ff.number(), 0);
}

// Optimize X against an engine that prints -NAN, as nec2c does for empty
// half lengths: the command fails at its first evaluation.
TEST(LinkReport, OptimizeXDoesNotSucceedOnAFigureWithoutANumber)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    write_file("nan.txt", with_field(fixture("report_nec2c.txt"), "    1    13", 73, 13, "-NAN"));
    write_file("fake.cfg", "copy nan.txt\n");
    Test_World tw;
    start_up(tw.w);
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    EXPECT_FALSE(run_command(tw.w.panel, [&] { opt_x(tw.w); }));
    EXPECT_NE(message.find("feed-point reactance"), std::string::npos) << message;
    EXPECT_NE(message.find("5.048 m (driven element)"), std::string::npos) << message;
    EXPECT_EQ(engine_runs().size(), 1u);
}

// nec2c itself prints NAN for a wire far thinner than an atom; a driven
// element of a picometre or a wire as thick as a planet, which it printed
// INF and -NAN for, no longer reach it.
TEST(LinkReport, TheRealEnginesUnreadableFiguresNameTheDesign)
{
    Temp_Folder folder;
    Path_Guard path(adapter_dir() + ":" + system_path());
    Test_World tw;
    start_up(tw.w);
    tw.w.panel.set_text(Box::Text12, "1E-200");
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    EXPECT_FALSE(run_command(tw.w.panel, [&] { run_once(tw.w); }));
    EXPECT_NE(message.find("gave no number for the feed-point resistance (it printed \"NAN\")"), std::string::npos)
        << message;
    EXPECT_NE(message.find("wire radius 1E-200 m"), std::string::npos) << message;

    Design thin = start_up_design();
    thin.wire_radius = 1e-200;
    Design picometre = start_up_design();
    picometre.de_half_length = 1e-12;
    Design thick = start_up_design();
    thick.wire_radius = 1e30;
    const struct {
        Design design;
        const char* message;
    } cases[] = {
        {thin, "the feed-point resistance (it printed \"NAN\")"},
        {picometre, "is 1E-12 m, so each of its 25 segments is 8E-14 m long, no longer than the wire radius"},
        {thick, "two wires of radius 1E+30 m touch or overlap"},
    };
    for (const auto& c : cases) {
        try {
            run_request(c.design, single_request(14.15));
            ADD_FAILURE() << c.message << ": a result was read";
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << f.what();
        }
    }
}

// ---- Runs in a private folder ----

struct Real_Run {
    Path_Guard path{adapter_dir() + ":" + system_path()};
};

// A report is read against the run that asked for it: its frequencies, the
// number of its frequency blocks and its direction rows.
TEST(LinkReport, AReportForAnotherRunIsRefused)
{
    const std::string band = fixture("report_band_cut.txt");
    Request request = band_cut_request();
    Request fewer = request;
    fewer.count = 2;
    Request shifted = request;
    shifted.start_mhz = 14.01;
    Request finer = request;
    finer.step_mhz = 0.1;
    std::string doubled = band;
    const auto row = doubled.find("\n   90.00     20.00", doubled.find("FREQUENCY : 1.4150E+01")) + 1;
    doubled.insert(row, doubled.substr(row, doubled.find('\n', row) + 1 - row));
    const struct {
        const char* what;
        const std::string& report;
        Request request;
        const char* message;  // empty: read as ever
    } cases[] = {
        {"the run asked for", band, request, ""},
        {"more blocks than asked", band, fewer, "more frequencies than the 2 asked for"},
        {"another start", band, shifted, "is for 14 MHz where 14.01 MHz was asked for (frequency 1 of 3)"},
        {"another step", band, finer, "is for 14.15 MHz where 14.1 MHz was asked for (frequency 2 of 3)"},
        {"a row twice", doubled, request, "prints the direction theta 90.00\u00b0, phi 20.00\u00b0 twice at 14.15 MHz"},
        {"the main window's run at another frequency", fixture("report_nec2c.txt"), single_request(14.2),
         "is for 14.15 MHz where 14.2 MHz was asked for"},
        {"the main window's run", fixture("report_nec2c.txt"), single_request(14.15), ""},
    };
    for (const auto& c : cases) {
        try {
            const Reading r = read_results(c.report, true, c.request);
            EXPECT_STREQ(c.message, "") << c.what;
            EXPECT_TRUE(r.done) << c.what;
        } catch (const Failure& f) {
            EXPECT_NE(std::string(c.message), "") << c.what << ": " << f.what();
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << c.what << ": " << f.what();
        }
    }
}

// An engine that computes another run than asked, in every face of the
// core: the main window's evaluation and a private run.
TEST(LinkRun, AnEngineThatComputesAnotherRunIsRefused)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
    Request band = single_request(14);
    band.step_mhz = 0.0875;
    band.count = 5;
    const struct {
        const char* how;
        Request request;
        const char* message;
    } cases[] = {
        {"raise", single_request(14.15), "is for 17.688 MHz where 14.15 MHz was asked for"},
        {"flat", band, "is for 14 MHz where 14.0875 MHz was asked for (frequency 2 of 5)"},
        {"double", single_request(14.15), "prints the direction theta 90.00\u00b0, phi 0.00\u00b0 twice"},
        {"double", band, "prints the direction theta 90.00\u00b0, phi 0.00\u00b0 twice at 14 MHz"},
    };
    for (const auto& c : cases) {
        write_file("script.cfg", std::string("nec2c ") + c.how + "\n");
        try {
            run_request(start_up_design(), c.request);
            ADD_FAILURE() << c.how << ": no failure";
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << c.how << ": " << f.what();
        }
        if (c.request.count > 1)
            continue;
        Test_World tw;
        start_up(tw.w);
        std::string message;
        tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
        EXPECT_FALSE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << c.how;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.how << ": " << message;
        EXPECT_EQ(tw.w.panel.text(Box::Text1), "") << c.how;
    }
    // The same engine, asked what it computes, is read as ever.
    write_file("script.cfg", "nec2c same\n");
    EXPECT_EQ(run_request(start_up_design(), band).points.size(), 5u);
}

TEST(LinkRun, StartUpDesignGivesRunOncesFigures)
{
    Temp_Folder folder;
    Real_Run real;
    Test_World tw;
    start_up(tw.w);
    std::string message;
    tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
    ASSERT_TRUE(run_command(tw.w.panel, [&] { run_once(tw.w); })) << message;

    const Design design = design_of_boxes(tw.w.panel);
    const Results results = run_request(design, single_request(design.frequency));
    ASSERT_EQ(results.points.size(), 1u);
    const Point& p = results.points[0];
    EXPECT_EQ(p.frequency, 14.15);
    EXPECT_EQ(p.resistance, tw.w.ws.resist.number());
    EXPECT_EQ(p.reactance, tw.w.ws.react.number());
    ASSERT_EQ(p.gains.size(), 2u);
    EXPECT_EQ(p.gains[0].total_db, tw.w.ws.rgain.number());
    EXPECT_EQ(p.gains[1].total_db, tw.w.ws.fgain.number());
}

TEST(LinkRun, LeavesTheWorkingFolderAndRemovesItsOwn)
{
    Temp_Folder folder;
    Real_Run real;
    std::filesystem::create_directory("tmp");
    Env_Guard tmpdir("TMPDIR", folder.path() + "/tmp");
    write_file("i.txt", "the user's deck");
    write_file("o.txt", "the last report");
    const Results results = run_request(start_up_design(), single_request(14.15));
    EXPECT_EQ(results.points.size(), 1u);
    EXPECT_EQ(read_file("i.txt"), "the user's deck");
    EXPECT_EQ(read_file("o.txt"), "the last report");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("."))
        ++files;
    EXPECT_EQ(files, 3u);  // i.txt, o.txt, tmp
    EXPECT_TRUE(std::filesystem::is_empty("tmp"));
}

// Where the private folders go: a usable TMPDIR; else a folder in memory
// (XDG_RUNTIME_DIR, then /dev/shm); else /tmp. A TMPDIR that names no
// folder is passed over, as before, rather than failing every run.
TEST(LinkRun, PrivateFoldersGoWhereTheUserAndTheMachineSay)
{
    Temp_Folder folder;
    const std::string mine = folder.path() + "/mine";
    const std::string runtime = folder.path() + "/runtime";
    std::filesystem::create_directory(mine);
    std::filesystem::create_directory(runtime);
    const std::string missing = folder.path() + "/missing";
    const bool shm = ::access("/dev/shm", W_OK | X_OK) == 0 && std::filesystem::is_directory("/dev/shm");
    const std::string last = shm ? "/dev/shm" : "/tmp";
    const struct {
        std::string tmpdir, xdg_runtime_dir, expected;
    } cases[] = {
        {mine, runtime, mine},
        {"", runtime, runtime},
        {missing, runtime, runtime},
        {missing, missing, last},
        {"relative", "also/relative", last},
    };
    for (const auto& c : cases) {
        Env_Guard tmpdir("TMPDIR", c.tmpdir);
        Env_Guard xdg("XDG_RUNTIME_DIR", c.xdg_runtime_dir);
        std::string made;
        {
            const Private_Folder made_folder("halvorn-run");
            made = made_folder.path();
            EXPECT_EQ(std::filesystem::path(made).parent_path().string(), c.expected)
                << "TMPDIR=" << c.tmpdir << " XDG_RUNTIME_DIR=" << c.xdg_runtime_dir;
            EXPECT_TRUE(std::filesystem::is_directory(made));
        }
        EXPECT_FALSE(std::filesystem::exists(made));
    }
}

TEST(LinkRun, TwoRunsAtOnceGetTheirOwnResults)
{
    Temp_Folder folder;
    Real_Run real;
    Design other = start_up_design();
    other.parasitic_half_length = 4.8;  // a director
    const Design designs[] = {start_up_design(), other};
    Request request = single_request(14.15);
    request.directions = azimuth_cut(30, 12);
    Results alone[2], together[2];
    for (int i = 0; i < 2; ++i)
        alone[i] = run_request(designs[i], request);
    ASSERT_NE(alone[0].points[0].resistance, alone[1].points[0].resistance);

    for (int round = 0; round < 5; ++round) {
        std::string failures[2];
        std::thread threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                try {
                    together[i] = run_request(designs[i], request);
                } catch (const Failure& f) {
                    failures[i] = f.what();
                }
            });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(failures[i], "") << "design " << i;
            ASSERT_EQ(together[i].points.size(), 1u);
            EXPECT_EQ(together[i].points[0].resistance, alone[i].points[0].resistance) << "design " << i;
            ASSERT_EQ(together[i].points[0].gains.size(), 12u);
            for (std::size_t j = 0; j < 12; ++j)
                EXPECT_EQ(together[i].points[0].gains[j].total_db, alone[i].points[0].gains[j].total_db);
        }
    }
}

TEST(LinkRun, AnElevationCutMeetsTheBoomDirections)
{
    Real_Run real;
    Request request = single_request(14.15);
    request.directions = elevation_cut(90, -10, 19);  // over the zenith to the other horizon
    const Results r = run_request(start_up_design(), request);
    ASSERT_EQ(r.points.size(), 1u);
    const auto& gains = r.points[0].gains;
    ASSERT_EQ(gains.size(), 19u);
    EXPECT_EQ(gains.front().theta, 90);
    EXPECT_EQ(gains.back().theta, -90);
    // theta -90 at phi 0 is theta 90 at phi 180: the forward direction.
    EXPECT_EQ(gains.front().total_db, -4.89);
    EXPECT_EQ(gains.back().total_db, 6.29);
}

// At a step of 0.005 degrees half the angles lie on a rounding boundary of
// the report's two decimals; the rows are found only by summing the steps as
// the engine does (start + i * step misses 20 of these 400).
TEST(LinkRun, AFineCutIsFoundRowByRow)
{
    Real_Run real;
    Request request = single_request(14.15);
    request.directions = azimuth_cut(0.005, 400);
    const Results r = run_request(start_up_design(), request);
    ASSERT_EQ(r.points.size(), 1u);
    const auto& gains = r.points[0].gains;
    ASSERT_EQ(gains.size(), 400u);
    EXPECT_EQ(gains.front().total_db, -4.89);
    EXPECT_NEAR(gains.back().phi, 1.995, 1e-12);
    for (const Gain& g : gains)
        EXPECT_NEAR(g.total_db, -4.89, 0.02) << "phi " << g.phi;  // two degrees off the back
}

TEST(LinkRun, GroundsGiveSaneFigures)
{
    Real_Run real;
    Request request = single_request(14.15);
    request.directions = elevation_cut(60, 15, 5);  // 60 to 120: the last two below the horizon
    request.directions.phi_start = 180;
    const Results free = run_request(start_up_design(), request);
    ASSERT_EQ(free.points[0].gains.size(), 5u);
    for (Ground g : {Ground::perfect, Ground::average}) {
        request.ground = g;
        const Results r = run_request(start_up_design(), request);
        ASSERT_EQ(r.points.size(), 1u);
        const Point& p = r.points[0];
        ASSERT_EQ(p.gains.size(), 3u);
        // Half a wavelength up, the ground changes the feed point's resistance
        // by some ohms, and reflects the forward lobe up to 15 degrees of
        // elevation with some dB of gain over free space.
        EXPECT_GT(std::fabs(p.resistance - free.points[0].resistance), 1);
        EXPECT_LT(std::fabs(p.resistance - free.points[0].resistance), 15);
        EXPECT_GT(p.gains[1].total_db, free.points[0].gains[1].total_db + 2) << "theta 75";
        EXPECT_LT(p.gains[1].total_db, 15);
        EXPECT_LT(p.gains[2].total_db, -100) << "along the ground";
    }
}

TEST(LinkRun, FailuresAreToldInTheUsersWords)
{
    Temp_Folder folder;
    Design zero_radius = start_up_design();
    zero_radius.wire_radius = 0;
    Request no_frequencies = single_request(14.15);
    no_frequencies.count = 0;
    Request falling_below_zero = single_request(1);
    falling_below_zero.count = 3;
    falling_below_zero.step_mhz = -1;
    Request too_many = single_request(14.15);
    too_many.directions = azimuth_cut(0.001, 360000);
    const struct {
        const char* what;
        std::string path;
        std::string script;  // of the fake engine; empty: none
        Design design;
        Request request;
        const char* message;
    } cases[] = {
        {"no engine", "", "", start_up_design(), single_request(14.15), "nor \"nec2c\" was found on the search path"},
        {"a design that cannot be computed", fake_engine_dir(), "hang", zero_radius, single_request(14.15),
         "wire radius"},
        {"no frequencies", fake_engine_dir(), "hang", start_up_design(), no_frequencies, "0 frequencies"},
        {"a frequency below zero", fake_engine_dir(), "hang", start_up_design(), falling_below_zero,
         "each must be above 0"},
        {"too many rows", fake_engine_dir(), "hang", start_up_design(), too_many, "360000 pattern rows"},
        {"an engine that fails", fake_engine_dir(), "none 3 bad deck", start_up_design(), single_request(14.15),
         "exit status 3 without writing a report"},
        {"a report without the pattern", fake_engine_dir(), "copy " + folder.path() + "/cut.txt", start_up_design(),
         single_request(14.15), "is cut short"},
        {"a figure beyond the range of numbers", fake_engine_dir(), "copy " + folder.path() + "/huge.txt",
         start_up_design(), single_request(14.15), "beyond the range of numbers at 14.15 MHz"},
        {"a figure without a number", fake_engine_dir(), "copy " + folder.path() + "/nan.txt", start_up_design(),
         single_request(14.15), "no number for the gain toward theta 90\u00b0, phi 180\u00b0 (it printed \"-NAN\") "
                                "for the design at 14.15 MHz"},
    };
    const std::string report = fixture("report_nec2c.txt");
    write_file("cut.txt", report.substr(0, report.find("RADIATION PATTERNS")));
    write_file("nan.txt", with_field(report, "   90.00    180.00", 38, 9, "-NAN"));
    write_file("huge.txt", with_field(report, "    1    13", 73, 13, "1E+999"));
    write_file("fake.cfg", "copy nothing\n");  // not read: the run has a folder of its own
    for (const auto& c : cases) {
        // No folder at all: neither engine is to be found.
        Path_Guard path(c.path.empty() ? folder.path() + "/none" : c.path + ":" + system_path());
        write_file("script.cfg", c.script + "\n");
        Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
        try {
            run_request(c.design, c.request);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const Failure& f) {
            EXPECT_NE(std::string(f.what()).find(c.message), std::string::npos) << c.what << ": " << f.what();
        }
    }
}

// A report that cannot be read is said as what it is, from what happened:
// what the report holds, how the engine ended, what it said. A disk with
// room is never blamed, nor a design's dimensions for an engine that ended
// well.
TEST(LinkRun, AnUnreadableReportIsToldByWhatItHolds)
{
    Temp_Folder folder;
    const std::string report = fixture("report_nec2c.txt");
    write_file("garbage.txt", "this is no report\n\x01 and this neither\n");
    write_file("empty.txt", "");
    write_file("whole.txt", "  NO FIGURES HERE\n\n  TOTAL RUN TIME: 0 msec\n");
    const struct {
        const char* what;
        std::string script;
        std::vector<std::string> said;
    } cases[] = {
        {"an engine printing garbage", "copy " + folder.path() + "/garbage.txt",
         {"is cut short: it does not end as the engine's reports end", "the disk there has room",
          "Its last line: \"\\x01 and this neither\""}},
        {"an empty report", "copy " + folder.path() + "/empty.txt",
         {"is empty, though the engine ended well and the disk there has room"}},
        {"a whole report without figures", "copy " + folder.path() + "/whole.txt",
         {"ends as its reports end, but it does not hold every figure asked for",
          "Its last line: \"TOTAL RUN TIME: 0 msec\""}},
        {"a failing engine's report", "broken " + folder.path() + "/garbage.txt 4",
         {"ended with exit status 4 without writing a report", "Its report ends: \\x01 and this neither"}},
    };
    const Path_Guard path(fake_engine_dir() + ":" + system_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("script.cfg", c.script + "\n");
        const Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
        const std::string message = failure_of([] { run_request(start_up_design(), single_request(14.15)); });
        for (const std::string& part : c.said)
            EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_EQ(message.find("free space"), std::string::npos) << message;
        EXPECT_EQ(message.find("no space left"), std::string::npos) << message;
        if (c.script.rfind("copy", 0) == 0) {
            EXPECT_EQ(message.find("dimensions"), std::string::npos) << message;
        }
    }
}

// A private folder on a disk that the engine fills: the cause is the disk,
// whether the report is empty or cut, never the design (a small tmpfs,
// where the test may mount one).
TEST(LinkRun, AReportOnAFullDiskSaysSo)
{
    Temp_Folder folder;
    const std::string small = folder.path() + "/small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{small};
    const Env_Guard tmpdir("TMPDIR", small);
    const std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    const Path_Guard path(bin + ":" + system_path());
    const struct {
        const char* what;
        std::string report;  // what the engine writes before the disk is full
        const char* said;
    } cases[] = {
        {"an empty report", ": > o.txt", "is empty: no space left on device"},
        {"a report cut", "head -c 300 '" + fixture_path("report_nec2c.txt") + "' > o.txt",
         "is cut short: no space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // nec2c, as stdio, ends with status 0 when its writes fail.
        write_file(bin + "/nec2++", "#!/bin/sh\n" + c.report + "\ncat /dev/zero > fill 2>/dev/null\nexit 0\n");
        std::filesystem::permissions(bin + "/nec2++", std::filesystem::perms::owner_all);
        const std::string message = failure_of([] { run_request(start_up_design(), single_request(14.15)); });
        EXPECT_NE(message.find(c.said), std::string::npos) << message;
        EXPECT_NE(message.find(small), std::string::npos) << message;
        EXPECT_EQ(message.find("dimensions"), std::string::npos) << message;
        EXPECT_EQ(private_folders_in(small), 0);
    }
}

// A folder reused for many runs, as a map's worker holds one: each run
// gives its own design's figures, the report of the run before is never
// read as the next one's, and the folder stays the caller's.
TEST(LinkRun, AReusedFolderGivesEachRunItsOwnFigures)
{
    Temp_Folder folder;
    Real_Run real;
    std::filesystem::create_directory("reused");
    const std::string reused = folder.path() + "/reused";
    Design other = start_up_design();
    other.parasitic_half_length = 4.8;
    const Request request = single_request(14.15);
    const Results first = run_request(start_up_design(), request, Run_Context::none(), reused);
    const Results second = run_request(other, request, Run_Context::none(), reused);
    EXPECT_EQ(first.points.at(0).resistance, run_request(start_up_design(), request).points.at(0).resistance);
    EXPECT_EQ(second.points.at(0).resistance, run_request(other, request).points.at(0).resistance);
    EXPECT_NE(first.points[0].resistance, second.points[0].resistance);
    EXPECT_TRUE(std::filesystem::exists(reused + "/o.txt"));

    // An engine that writes no report: the last one is gone, not read again.
    const Path_Guard fake(fake_engine_dir() + ":" + system_path());
    write_file("script.cfg", "none 3 bad deck\n");
    const Env_Guard script("FAKE_NEC_CONFIG", folder.path() + "/script.cfg");
    try {
        run_request(start_up_design(), request, Run_Context::none(), reused);
        ADD_FAILURE() << "the report of the run before was read";
    } catch (const Failure& f) {
        EXPECT_NE(std::string(f.what()).find("without writing a report"), std::string::npos) << f.what();
    }
    EXPECT_FALSE(std::filesystem::exists(reused + "/o.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(reused));
}

// The decks a watcher is handed are the very decks the engine computed:
// nec2c run on each of them by the test gives that run's figures. Two runs
// at once, one in a folder of its own and one in a reused folder, are each
// handed over once; once the watch ends, a run is handed to nobody.
TEST(LinkRun, AWatcherIsHandedTheDeckOfEveryPrivateRun)
{
    Temp_Folder folder;
    Real_Run real;
    std::filesystem::create_directory("reused");
    const std::string reused = folder.path() + "/reused";
    Design other = start_up_design();
    other.parasitic_half_length = 4.8;  // a director
    const Design designs[] = {start_up_design(), other};
    Request request = single_request(14.15);
    request.directions = azimuth_cut(30, 12);

    std::mutex mutex;
    std::vector<std::string> decks;
    watch_private_decks([&](const std::string& deck) {
        std::lock_guard lock(mutex);
        decks.push_back(deck);
    });
    Results results[2];
    std::string failures[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i)
        threads[i] = std::thread([&, i] {
            try {
                results[i] = i == 0 ? run_request(designs[i], request)
                                    : run_request(designs[i], request, Run_Context::none(), reused);
            } catch (const Failure& f) {
                failures[i] = f.what();
            }
        });
    for (auto& t : threads)
        t.join();
    watch_private_decks({});
    run_request(start_up_design(), request);
    ASSERT_EQ(failures[0], "");
    ASSERT_EQ(failures[1], "");
    ASSERT_EQ(decks.size(), 2u);

    // Each run's resistance and gains, as the engine gave them.
    const auto figures = [](const Results& r) {
        std::vector<double> f{r.points.at(0).resistance};
        for (const Gain& g : r.points[0].gains)
            f.push_back(g.total_db);
        return f;
    };
    std::vector<std::vector<double>> handed;
    for (const std::string& deck : decks) {
        write_file("handed.txt", deck);
        ASSERT_EQ(std::system("nec2c -ihanded.txt -ohanded.out > /dev/null 2>&1"), 0);
        const Reading reading = read_results(read_file("handed.out"), true, request);
        ASSERT_TRUE(reading.done);
        handed.push_back(figures(reading.results));
    }
    std::vector<std::vector<double>> ran{figures(results[0]), figures(results[1])};
    ASSERT_NE(ran[0], ran[1]);
    ASSERT_EQ(ran[0].size(), 13u);
    std::sort(handed.begin(), handed.end());
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(handed, ran);
}

} // namespace
