#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/deck_reader.h"
#include "support/design_world.h"

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> lines_of(const std::string& deck)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < deck.size()) {
        const auto end = deck.find("\r\n", at);
        lines.push_back(deck.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string with_line_ends(const std::vector<std::string>& lines, const std::string& end)
{
    std::string out;
    for (const auto& line : lines)
        out += line + end;
    return out;
}

// The five values as Open keeps them and shows them.
struct Five {
    std::string l, lp, s, f, wire;
};
const Five start_up_five{"5.0480", "5.3250", "2.6100", "14.150", ".0010"};

void expect_five(const Design_World& d, const Five& v, const std::string& context)
{
    const Work_State& ws = d.w.ws;
    EXPECT_EQ(ws.l.text(), v.l) << context;
    EXPECT_EQ(ws.lp.text(), v.lp) << context;
    EXPECT_EQ(ws.s.text(), v.s) << context;
    EXPECT_EQ(ws.f.text(), v.f) << context;
    EXPECT_EQ(ws.wire.text(), v.wire) << context;
    EXPECT_EQ(d.w.panel.text(Box::Text5), v.l) << context;
    EXPECT_EQ(d.w.panel.text(Box::Text6), v.lp) << context;
    EXPECT_EQ(d.w.panel.text(Box::Text7), v.s) << context;
    EXPECT_EQ(d.w.panel.text(Box::Text9), v.f) << context;
}

void fill_results(World& w)
{
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
        w.panel.set_text(box, "old");
}

bool results_cleared(const World& w)
{
    for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
        if (!w.panel.text(box).empty())
            return false;
    return true;
}

TEST(Open, ReadsTheSavedDeckAndTheTemporaryDeck)
{
    for (const char* deck : {"deck_saved.txt", "deck_start_up.txt"}) {
        Design_World d;
        write_file(d.in("design.nec"), fixture(deck));
        fill_results(d.w);
        d.w.ws.h = 10.6;
        ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();

        expect_five(d, start_up_five, deck);
        EXPECT_EQ(d.w.panel.text(Box::Text12), ".0010");
        EXPECT_EQ(d.w.panel.text(Box::Text11), "0.123");
        EXPECT_TRUE(results_cleared(d.w));
        EXPECT_EQ(d.w.panel.caption(), "Halvorn - design.nec");
        EXPECT_EQ(d.w.ws.h.number(), 10.6);  // the height is not read

        const Work_State& ws = d.w.ws;
        EXPECT_EQ(ws.GW_ct.number(), 2);
        EXPECT_EQ(ws.GW_last.number(), 4);
        EXPECT_EQ(ws.FR_line.number(), 7);
        EXPECT_TRUE(ws.nec_lines[0].is_empty());
        const auto lines = lines_of(fixture(deck));
        for (std::size_t n = 1; n <= lines.size(); ++n)
            EXPECT_EQ(ws.nec_lines[n].text(), lines[n - 1]) << n;
        EXPECT_TRUE(ws.nec_lines[12].is_empty());

        ASSERT_EQ(d.cd1.asked.size(), 1u);
        EXPECT_EQ(d.cd1.asked[0].mode, Common_Dialog::Mode::open);
        EXPECT_EQ(d.cd1.asked[0].FileName, "");
        EXPECT_EQ(d.cd1.asked[0].Filter, "nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|");
        EXPECT_EQ(d.cd1.asked[0].FilterIndex, 1);
        EXPECT_EQ(ws.necfilename.text(), d.in("design.nec"));
        EXPECT_EQ(d.cd1.InitDir, d.folder.path());
    }
}

TEST(Open, TakesEveryKindOfLineEnd)
{
    const auto lines = lines_of(fixture("deck_saved.txt"));
    const std::string lf = with_line_ends(lines, "\n");
    const std::string cases[] = {
        with_line_ends(lines, "\r"),
        lf,
        lf.substr(0, lf.size() - 1),  // the last line without an end
        "CM 2 el beam\rCE\n" + with_line_ends(lines, "\r\n").substr(18),
    };
    for (const std::string& deck : cases) {
        Design_World d;
        write_file(d.in("design.nec"), deck);
        ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();
        expect_five(d, start_up_five, deck);
        for (std::size_t n = 1; n <= lines.size(); ++n)
            EXPECT_EQ(d.w.ws.nec_lines[n].text(), lines[n - 1]) << n;
        EXPECT_TRUE(d.w.ws.nec_lines[12].is_empty()) << "a line end at the end starts no line";
    }
}

TEST(Open, EmptyLinesCountAndALineFeedAfterACarriageReturnIsOneLineEnd)
{
    Work_State ws;
    ws.GW_ct = ws.GW_last = ws.FR_line = 0;
    Deck_Reader reader(ws, "deck.nec");
    // "a\r\nb\n\n\r\r\nGW", in pieces cut between a carriage return and
    // its line feed.
    for (std::string_view piece : {"a\r", "\nb\n", "\n\r", "\r\n", "GW"})
        reader.take(piece);
    reader.finish();
    EXPECT_EQ(reader.lines(), 6);
    const char* expected[] = {"a", "b", "", "", "", "GW"};
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(ws.nec_lines[static_cast<std::size_t>(n)].text(), expected[n - 1]) << n;
    EXPECT_EQ(ws.GW_ct.number(), 1);
    EXPECT_EQ(ws.GW_last.number(), 6);
}

// A deck in which every field tells its line: line n reads
// "CARD n.1,n.2,...,n.9,", so field k of line n holds the number n.k.
// The map gives one character for each line: G a GW card, F an FR card,
// b a GW card with a blank before it, g one in lower case, . a comment.
std::string numbered_deck(const std::string& map)
{
    std::string deck;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const char c = map[i];
        deck += c == 'G' ? "GW " : c == 'F' ? "FR " : c == 'b' ? " GW " : c == 'g' ? "gw " : "CM ";
        for (int k = 1; k <= 9; ++k)
            deck += n + "." + std::to_string(k) + ",";
        deck += "\r\n";
    }
    return deck;
}

std::string four(int line, int field) { return std::to_string(line) + "." + std::to_string(field) + "000"; }

TEST(Open, ChoosesTheLinesOfTheValues)
{
    const struct {
        const char* map;
        int l, lp_s, f, wire;  // the lines the values come from
        int gw_ct, gw_last;
    } cases[] = {
        {"..GGG.F", 3, 4, 7, 3, 3, 5},     // three cards on lines 3 to 5
        {"...GGGF", 4, 6, 7, 4, 3, 6},     // three on lines 4 to 6
        {"..GG..F", 3, 4, 7, 3, 2, 4},
        {"FGGGG", 2, 4, 1, 2, 4, 5},       // four: the second half begins at line 4
        {"...G.F", 4, 4, 6, 4, 1, 4},      // a single card on an even line
        {"....G.F", 5, 6, 7, 5, 1, 5},     // on an odd line: the next line
        {"F..", 1, 1, 1, 1, 0, 0},         // none: line 1
        {"F.GGF.F", 3, 4, 7, 3, 2, 4},     // the last FR card counts
        {"..GbG.F", 4, 5, 7, 4, 2, 5},     // a blank before GW: no card, yet a line in the range
        {"..GgG.F", 4, 5, 7, 4, 2, 5},     // lower case: no card either
    };
    for (const auto& c : cases) {
        Design_World d;
        write_file(d.in("design.nec"), numbered_deck(c.map));
        ASSERT_TRUE(d.open(d.in("design.nec"))) << c.map << ": " << d.message();
        const Five expected{four(c.l, 4), four(c.lp_s, 4), four(c.lp_s, 3),
                            std::to_string(c.f) + ".500", four(c.wire, 9)};
        expect_five(d, expected, c.map);
        EXPECT_EQ(d.w.ws.GW_ct.number(), c.gw_ct) << c.map;
        EXPECT_EQ(d.w.ws.GW_last.number(), c.gw_last) << c.map;
    }
}

TEST(Open, EmptyFieldsAndTooFewCommas)
{
    const struct {
        const char* gw1;
        const char* gw2;
        const char* fr;
        Five expected;
    } cases[] = {
        // Two commas in a row: an empty field reads as 0.
        {"GW 1,25,0,,10,0,-1,10,,", "GW 2,25,,,10,1,-1,10,.001,", "FR 0,1,0,0,,",
         {".0000", ".0000", ".0000", ".000", ".0000"}},
        // Skipping four commas on a line of two ends after the first: its
        // second field is taken; eight on a line of five end after the
        // second, and its third field is taken.
        {"GW 1,25,7,2.5,10,", "GW 2,25,3,4,", "FR 5,6,", {"2.5000", "4.0000", "3.0000", "6.000", "7.0000"}},
    };
    for (const auto& c : cases) {
        Design_World d;
        write_file(d.in("design.nec"),
                   std::string("CM\r\nCE\r\n") + c.gw1 + "\r\n" + c.gw2 + "\r\n" + c.fr + "\r\nEN\r\n");
        ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();
        expect_five(d, c.expected, c.gw1);
    }
}

TEST(Open, AValueThatCannotBeTakenStopsWithTheValuesBeforeIt)
{
    const std::string gw1 = "GW 1,25,0,5.048,10.6,0,-5.048,10.6,.001,";
    const std::string gw2 = "GW 2,25,2.61,5.325,10.6,2.61,-5.325,10.6,.001,";
    const std::string fr = "FR 0,1,0,0,14.15,";
    const struct {
        std::string deck;
        int taken;            // how many of l, lp, s, f, wire
        const char* says[2];  // what the message tells
    } cases[] = {
        {"CM 2 el beam\r\nFR 0,1,0,0,14.15,\r\n", 0, {"line 1 ", "no GW card"}},
        {"CM\r\n" + gw1 + "\r\n" + gw2 + "\r\nEN\r\n", 3, {"no FR card", "Frequency Mhz"}},
        {"CM\r\nGW 1,25,0,5.048,10.6,0,-5.048,10.6,.001\r\n" + gw2 + "\r\n" + fr + "\r\n", 4,
         {"line 2 ", "Wire Radius m"}},
        {"CM\r\n" + gw1 + "\r\nGW 2,25,2.61,5.325\r\n" + fr + "\r\n", 1, {"line 3 ", "REF Half Length"}},
    };
    const std::string old[] = {"1.1", "2.2", "3.3", "4.4", "5.5"};
    for (const auto& c : cases) {
        Design_World d;
        Work_State& ws = d.w.ws;
        Work_Value* values[] = {&ws.l, &ws.lp, &ws.s, &ws.f, &ws.wire};
        for (int i = 0; i < 5; ++i)
            *values[i] = old[i];
        fill_results(d.w);
        write_file(d.in("design.nec"), c.deck);

        EXPECT_FALSE(d.open(d.in("design.nec")));
        const std::string taken[] = {"5.0480", "5.3250", "2.6100", "14.150", ".0010"};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(values[i]->text(), i < c.taken ? taken[i] : old[i]) << c.deck << " value " << i;
        EXPECT_EQ(d.w.panel.text(Box::Text5), c.taken > 0 ? "5.0480" : "5.048");
        EXPECT_EQ(d.w.panel.text(Box::Text9), c.taken > 3 ? "14.150" : "14.15");
        EXPECT_EQ(d.w.panel.text(Box::Text1), "old");
        EXPECT_EQ(d.w.panel.caption(), "Halvorn");
        for (const char* part : c.says)
            EXPECT_TRUE(contains(d.message(), part)) << part << " in: " << d.message();
        EXPECT_TRUE(contains(d.message(), d.in("design.nec"))) << d.message();
        }
}

TEST(Open, TheSpacingInWavelengthsFollowsBothChanges)
{
    Design_World d;
    write_file(d.in("design.nec"), "CM\r\nGW 1,25,0,2.5,5,0,-2.5,5,.001,\r\nGW 2,25,1.2,2.6,5,1.2,-2.6,5,.001,\r\n"
                                   "FR 0,1,0,0,28.5,\r\n");
    std::vector<std::string> ratios;
    d.w.panel.on_text_changed = [&](Box box) {
        if (box == Box::Text11)
            ratios.push_back(d.w.panel.text(Box::Text11));
    };
    ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();
    // First with the frequency held before (14.15), then with the deck's.
    EXPECT_EQ(ratios, (std::vector<std::string>{"0.057", "0.114"}));
}

TEST(Open, ADeckOfAHundredLinesOpensAndOneOfMoreFails)
{
    const std::string deck = fixture("deck_saved.txt");
    std::string hundred = deck;
    for (int n = 12; n <= 100; ++n)
        hundred += "CM filler " + std::to_string(n) + "\r\n";

    Design_World d;
    write_file(d.in("hundred.nec"), hundred);
    ASSERT_TRUE(d.open(d.in("hundred.nec"))) << d.message();
    EXPECT_EQ(d.w.ws.nec_lines[100].text(), "CM filler 100");
    EXPECT_TRUE(d.w.ws.nec_lines[0].is_empty());

    d.w.panel.set_text(Box::Text5, "1");
    write_file(d.in("more.nec"), hundred + "GW 1,25,0,9,9,0,-9,9,.1,\r\nFR 0,1,0,0,7,\r\n");
    EXPECT_FALSE(d.open(d.in("more.nec")));
    EXPECT_TRUE(contains(d.message(), "more than 100 lines")) << d.message();
    EXPECT_TRUE(contains(d.message(), d.in("more.nec"))) << d.message();
    EXPECT_EQ(d.w.panel.text(Box::Text5), "1");
    EXPECT_EQ(d.w.panel.caption(), "Halvorn - hundred.nec");
    EXPECT_EQ(d.w.ws.GW_last.number(), 4);
    EXPECT_EQ(d.w.ws.FR_line.number(), 7);
    EXPECT_EQ(d.w.ws.necfilename.text(), d.in("more.nec"));

    // One empty line too many fails as well; a line end at the end does not.
    write_file(d.in("blank.nec"), hundred + "\r\n");
    EXPECT_FALSE(d.open(d.in("blank.nec")));
}

TEST(Open, KeepsTheLinesBehindAShorterDeck)
{
    Design_World d;
    std::string longer = fixture("deck_saved.txt");
    for (int n = 12; n <= 20; ++n)
        longer += "CM " + std::to_string(n) + "\r\n";
    write_file(d.in("long.nec"), longer);
    write_file(d.in("short.nec"), fixture("deck_saved.txt"));
    ASSERT_TRUE(d.open(d.in("long.nec"))) << d.message();
    ASSERT_TRUE(d.open(d.in("short.nec"))) << d.message();
    EXPECT_EQ(d.w.ws.nec_lines[15].text(), "CM 15");
    EXPECT_EQ(d.w.ws.nec_lines[11].text(), "EN");
    EXPECT_EQ(d.cd1.asked[1].FileName, d.in("long.nec"));
}

TEST(Open, ARadiusAboveTheLimitStaysInTheDesignAndASaveWritesIt)
{
    Design_World d;
    std::string deck = fixture("deck_saved.txt");
    deck.replace(deck.find(".00100,"), 7, ".5,");
    write_file(d.in("thick.nec"), deck);
    ASSERT_TRUE(d.open(d.in("thick.nec"))) << d.message();
    EXPECT_EQ(d.w.ws.wire.text(), ".5000");
    EXPECT_EQ(d.w.panel.text(Box::Text12), "0.2");

    ASSERT_TRUE(d.save_as(d.in("saved.nec"))) << d.message();
    const std::string saved = read_file(d.in("saved.nec"));
    EXPECT_TRUE(contains(saved, "GW 1,25,0,5.0480,10.6007,0,-5.048 ,10.6007,.50000,\r\n")) << saved;
}

TEST(Open, SaveThenOpenGivesBackTheFiveValues)
{
    Design_World d;
    ASSERT_TRUE(d.run_once()) << d.message();
    const double before[] = {d.w.ws.l.number(), d.w.ws.lp.number(), d.w.ws.s.number(), d.w.ws.f.number(),
                             d.w.ws.wire.number()};
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    d.w.ws.l = d.w.ws.lp = d.w.ws.s = d.w.ws.f = d.w.ws.wire = 1;
    ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();
    const Work_Value* after[] = {&d.w.ws.l, &d.w.ws.lp, &d.w.ws.s, &d.w.ws.f, &d.w.ws.wire};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after[i]->operand(), before[i]) << i;
    EXPECT_EQ(d.cd1.asked[1].FileName, d.in("design.nec"));
}

TEST(Open, AFileThatCannotBeOpenedLeavesTheValues)
{
    const struct {
        const char* name;
        void (*make)(const std::string& path);
        const char* says;
    } cases[] = {
        {"missing.nec", [](const std::string&) {}, "No such file"},
        {"folder.nec", [](const std::string& p) { fs::create_directory(p); }, "a folder"},
        {"pipe.nec", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "a pipe"},
    };
    for (const auto& c : cases) {
        Design_World d;
        d.w.ws.GW_ct = d.w.ws.GW_last = d.w.ws.FR_line = 9;
        c.make(d.in(c.name));
        EXPECT_FALSE(d.open(d.in(c.name)));
        EXPECT_TRUE(contains(d.message(), c.says)) << d.message();
        EXPECT_TRUE(contains(d.message(), d.in(c.name))) << d.message();
        EXPECT_EQ(d.w.ws.necfilename.text(), d.in(c.name));
        EXPECT_EQ(d.cd1.InitDir, d.folder.path());
        EXPECT_EQ(d.w.ws.GW_ct.number(), 0);
        EXPECT_EQ(d.w.ws.FR_line.number(), 0);
        EXPECT_EQ(d.w.ws.l.text(), "5.048");
        EXPECT_EQ(d.w.panel.caption(), "Halvorn");
    }
}

TEST(Open, CancelChangesNothing)
{
    Design_World d;
    d.w.ws.GW_ct = 3;
    EXPECT_FALSE(d.cancel(files::open));
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(d.w.ws.GW_ct.number(), 3);
    EXPECT_TRUE(d.w.ws.necfilename.is_empty());
    EXPECT_EQ(d.w.panel.caption(), "Halvorn");
}

TEST(Open, AnyBytesGiveAResultOrAMessage)
{
    const std::string long_line(Deck_Reader::longest_line + 1, 'x');
    const struct {
        std::string deck;
        bool opens;
        const char* says;  // in the message, or in Text5 once opened
    } cases[] = {
        {"CM\r\nGW 1,25,0,1e999,1,0,-1,1,.001,\r\nFR 0,1,0,0,1,\r\n", true, "17976931348623157"},
        {"CM\r\nGW 1,25,0,-1e999,1,0,-1,1,.001,\r\nFR 0,1,0,0,1,\r\n", true, "-17976931348623157"},
        {"CM\r\nGW 1,25,0,1e-999,1,0,-1,1,.001,\r\nFR 0,1,0,0,1,\r\n", true, ".0000"},
        {std::string("GW 1,") + '\0' + "\x01\xff,0,\xfe\x80 7,,,,," + '\0' + ",\nFR ,,,,\x02,", true, ".0000"},
        {"CM\r\n" + long_line + "\r\n", false, "line 2 is longer than 65536"},
        {long_line, false, "line 1 is longer"},
        {"FR" + std::string(1000, ','), true, ".0000"},  // one line, no line end
        {"", false, "line 1 "},  // nothing to read: the lines are looked up all the same
    };
    for (const auto& c : cases) {
        Design_World d;
        write_file(d.in("bytes.nec"), c.deck);
        EXPECT_EQ(d.open(d.in("bytes.nec")), c.opens) << d.message();
        const std::string& shown = c.opens ? d.w.panel.text(Box::Text5) : d.message();
        EXPECT_TRUE(contains(shown, c.says)) << c.says << " in: " << shown;
    }
}

// A deck that scales its wires with a GS card is refused, naming the card;
// a scale of 1 changes nothing and opens as ever.
TEST(Open, AScaleCardIsRefusedNamingIt)
{
    const std::string deck = fixture("deck_saved.txt");
    const auto after_ce = deck.find("CE") + 4;
    const struct {
        const char* card;
        const char* said;  // empty: opens
    } cases[] = {
        {"GS 0,0,0.0254", "scales its wires with the card \"GS 0,0,0.0254\" on line 3"},
        {"GS 0 0 .001", "\"GS 0 0 .001\""},
        {"GS 0,0,", "\"GS 0,0,\""},
        {"GS 0,0,1.", ""},
    };
    for (const auto& c : cases) {
        Design_World d;
        write_file(d.in("scaled.nec"), std::string(deck).insert(after_ce, std::string(c.card) + "\r\n"));
        d.w.panel.set_text(Box::Text5, "1");
        const bool opened = d.open(d.in("scaled.nec"));
        if (*c.said == '\0') {
            EXPECT_TRUE(opened) << c.card << ": " << d.message();
            EXPECT_EQ(d.w.panel.text(Box::Text5), "5.0480") << c.card;
            continue;
        }
        EXPECT_FALSE(opened) << c.card;
        EXPECT_TRUE(contains(d.message(), c.said)) << d.message();
        EXPECT_EQ(d.w.panel.text(Box::Text5), "1") << c.card;
    }
}

} // namespace
