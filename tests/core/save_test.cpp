#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/design_world.h"

namespace {

namespace fs = std::filesystem;

const std::string saved_deck = fixture("deck_saved.txt");
const std::string earlier_deck = "CM an earlier design\r\nEN\r\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Files the folder holds besides those named.
int strays(const std::string& folder)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        n += name.rfind(".halvorn-", 0) == 0 ? 1 : 0;
    }
    return n;
}

TEST(Save, AfterRunOnceWritesTheDesignDeck)
{
    Design_World d;
    ASSERT_TRUE(d.run_once()) << d.message();
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();

    EXPECT_EQ(read_file(d.in("design.nec")), saved_deck);
    EXPECT_EQ(d.w.panel.caption(), "Halvorn - design.nec");
    ASSERT_EQ(d.cd1.asked.size(), 1u);
    EXPECT_EQ(d.cd1.asked[0].mode, Common_Dialog::Mode::save);
    EXPECT_EQ(d.cd1.asked[0].FileName, "new.nec");
    EXPECT_EQ(d.cd1.asked[0].Filter, "Nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|");
    EXPECT_EQ(d.cd1.asked[0].FilterIndex, 1);
    EXPECT_EQ(d.w.ws.necfilename.text(), d.in("design.nec"));
    EXPECT_EQ(d.cd1.InitDir, d.folder.path());

    const Work_State& ws = d.w.ws;
    for (const auto& [value, text] : {std::pair{&ws.l, "5.0480"}, {&ws.lp, "5.3250"}, {&ws.s, "2.6100"},
                                      {&ws.wire, ".00100"}, {&ws.f, "14.1500"}, {&ws.h, "10.6007"}}) {
        ASSERT_TRUE(value->is_text()) << text;
        EXPECT_EQ(value->text(), text);
    }
    // Save changes no box.
    EXPECT_EQ(d.w.panel.text(Box::Text5), "5.048");
    EXPECT_EQ(d.w.panel.text(Box::Text1), "6.29");
}

TEST(Save, BeforeAnyEvaluationWritesTheSameRunnableDeck)
{
    Design_World d;
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    EXPECT_EQ(read_file(d.in("design.nec")), saved_deck);
}

TEST(Save, BeforeAnyEvaluationTakesTheRadiusFromItsBox)
{
    Design_World d;
    d.w.panel.set_text(Box::Text12, ".002");
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    const std::string deck = read_file(d.in("design.nec"));
    EXPECT_TRUE(contains(deck, "GW 1,25,0,5.0480,10.6007,0,-5.048 ,10.6007,.00200,\r\n")) << deck;
    EXPECT_TRUE(contains(deck, ",10.6007,.00200,\r\nGE")) << deck;
}

// The cards of a deck, each without its CR LF; a stray line break makes more.
std::vector<std::string> cards(const std::string& deck)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < deck.size();) {
        const std::size_t end = deck.find("\r\n", at);
        out.push_back(deck.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? deck.size() : end + 2;
    }
    return out;
}

// Saved before any evaluation, from what stands in the frequency box (pasted
// line breaks included), a deck has its eleven cards and a height, opens
// again and runs in the real engine.
TEST(Save, BeforeAnyEvaluationWritesTheHeightOfTheFrequencyAsRead)
{
    const struct {
        const char* frequency;  // as typed or pasted
        const char* fr;         // the FR card
        const char* height;
    } cases[] = {
        {"28.5\n", "FR 0,1,0,0,28.5000,", "5.2632"},
        {"28.5\r\nEN\r\n", "FR 0,1,0,0,28.5000,", "5.2632"},
        {"14.15 MHz", "FR 0,1,0,0,14.15 MHz,", "10.6007"},  // a text goes in as it stands
    };
    for (const auto& c : cases) {
        Design_World d;
        d.w.panel.set_text(Box::Text9, c.frequency);
        ASSERT_TRUE(d.save_as(d.in("design.nec"))) << c.frequency << ": " << d.message();
        const std::string deck = read_file(d.in("design.nec"));
        const std::vector<std::string> card = cards(deck);
        ASSERT_EQ(card.size(), 11u) << deck;
        EXPECT_EQ(card[2], std::string("GW 1,25,0,5.0480,") + c.height + ",0,-5.048 ," + c.height + ",.00100,");
        EXPECT_EQ(card[6], c.fr);

        ASSERT_TRUE(d.open(d.in("design.nec"))) << d.message();
        EXPECT_EQ(d.w.panel.text(Box::Text5), "5.0480");
        QProcess engine;
        engine.start(QString::fromStdString(adapter_dir() + "/nec2++"),
                     {QStringLiteral("-i"), QStringLiteral("design.nec"), QStringLiteral("-o"), QStringLiteral("o.txt")});
        ASSERT_TRUE(engine.waitForFinished(30000));
        EXPECT_EQ(engine.exitCode(), 0) << c.frequency << ": " << engine.readAllStandardError().toStdString();
        EXPECT_TRUE(contains(read_file("o.txt"), "   90.00    180.00")) << c.frequency;
    }
}

// A deck the engine could not run is not written: the message names the box.
TEST(Save, BeforeAnyEvaluationAFrequencyOrRadiusTheEngineCannotUseFailsAndWritesNothing)
{
    const struct {
        Box box;
        const char* text;
        const char* label;
    } cases[] = {
        {Box::Text9, "", "Frequency Mhz"},      {Box::Text9, "abc", "Frequency Mhz"},
        {Box::Text9, "0", "Frequency Mhz"},     {Box::Text9, "-14.15", "Frequency Mhz"},
        {Box::Text9, "1e400", "Frequency Mhz"}, {Box::Text12, "0", "Wire Radius m"},
        {Box::Text12, "abc", "Wire Radius m"},  {Box::Text12, "-.001", "Wire Radius m"},
    };
    for (const auto& c : cases) {
        Design_World d;
        write_file(d.in("design.nec"), earlier_deck);
        d.w.panel.set_text(c.box, c.text);
        EXPECT_FALSE(d.save_as(d.in("design.nec"))) << c.text;
        EXPECT_EQ(read_file(d.in("design.nec")), earlier_deck);
        ASSERT_EQ(d.messages.size(), 1u) << c.text;
        EXPECT_TRUE(contains(d.message(), std::string("\"") + c.text + "\"")) << d.message();
        EXPECT_TRUE(contains(d.message(), c.label)) << d.message();
        EXPECT_EQ(d.w.panel.caption(), "Halvorn");
        EXPECT_TRUE(d.cd1.asked.empty()) << "asked for a file name first";
        EXPECT_TRUE(d.w.ws.h.is_empty());
        EXPECT_TRUE(d.w.ws.wire.is_empty());
    }
}

TEST(Save, TwiceWritesTheSameDeck)
{
    Design_World d;
    ASSERT_TRUE(d.run_once()) << d.message();
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    const Work_State first = d.w.ws;
    ASSERT_TRUE(d.save_as(d.in("again.nec"))) << d.message();

    EXPECT_EQ(read_file(d.in("again.nec")), saved_deck);
    EXPECT_EQ(d.cd1.asked[1].FileName, d.in("design.nec"));
    for (auto member : {&Work_State::l, &Work_State::lp, &Work_State::s, &Work_State::wire, &Work_State::f,
                        &Work_State::h})
        EXPECT_EQ((d.w.ws.*member).text(), (first.*member).text());
    EXPECT_EQ(d.w.panel.caption(), "Halvorn - again.nec");
}

TEST(Save, CarriesTheEditedFrequencyWithTheHeightOfTheLastEvaluation)
{
    const struct {
        const char* frequency;
        const char* card;
    } cases[] = {
        {"21.2", "FR 0,1,0,0,21.2000,\r\n"},
        {"7", "FR 0,1,0,0,7.0000,\r\n"},
        {"abc", "FR 0,1,0,0,abc,\r\n"},  // no number: the text goes in as it stands
        {"", "FR 0,1,0,0,,\r\n"},
    };
    for (const auto& c : cases) {
        Design_World d;
        ASSERT_TRUE(d.run_once()) << d.message();
        d.w.panel.set_text(Box::Text9, c.frequency);
        d.w.panel.set_text(Box::Text5, "9");  // not read: the deck has the length of the last run
        ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
        const std::string deck = read_file(d.in("design.nec"));
        EXPECT_TRUE(contains(deck, c.card)) << c.frequency << "\n" << deck;
        EXPECT_TRUE(contains(deck, "GW 1,25,0,5.0480,10.6007,0,-5.048 ,10.6007,.00100,\r\n")) << deck;
    }
}

TEST(Save, CancelChangesNothing)
{
    Design_World d;
    ASSERT_TRUE(d.run_once()) << d.message();
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    d.w.ws.l = 5.5;
    d.w.ws.h = 10.6;

    EXPECT_FALSE(d.cancel([](World& w) { files::save(w); }));
    EXPECT_TRUE(d.messages.empty()) << d.message();
    EXPECT_EQ(d.w.ws.l.number(), 5.5);
    EXPECT_EQ(d.w.ws.h.number(), 10.6);
    EXPECT_EQ(d.w.ws.necfilename.text(), d.in("design.nec"));
    EXPECT_EQ(d.w.panel.caption(), "Halvorn - design.nec");
    EXPECT_EQ(read_file(d.in("design.nec")), saved_deck);
}

TEST(Save, ReplacesAnExistingFileWholeKeepingItsPermissions)
{
    Design_World d;
    write_file(d.in("design.nec"), earlier_deck + std::string(2000, 'x'));
    ASSERT_EQ(::chmod(d.in("design.nec").c_str(), 0640), 0);
    ASSERT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
    EXPECT_EQ(read_file(d.in("design.nec")), saved_deck);
    EXPECT_EQ(fs::status(d.in("design.nec")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(strays(d.folder.path()), 0);
}

TEST(Save, ThroughALinkReplacesTheFileItPointsTo)
{
    Design_World d;
    write_file(d.in("real.nec"), earlier_deck);
    fs::create_symlink("real.nec", d.in("link.nec"));
    ASSERT_TRUE(d.save_as(d.in("link.nec"))) << d.message();
    EXPECT_TRUE(fs::is_symlink(d.in("link.nec")));
    EXPECT_EQ(read_file(d.in("real.nec")), saved_deck);
}

// A link whose file is not there yet: where the file can be made, Save
// makes it and the link stays; where it cannot (its folder is missing, the
// links lead round in a circle), Save fails naming the link, which stays as
// it was, never replaced by a file of its own.
TEST(Save, ThroughADanglingLinkMakesItsFileOrFailsAndKeepsTheLink)
{
    Design_World d;
    fs::create_symlink("/nonexistent-halvorn/x.nec", d.in("lost.nec"));
    fs::create_symlink("round-b.nec", d.in("round-a.nec"));
    fs::create_symlink("round-a.nec", d.in("round-b.nec"));
    const struct {
        std::string name;
        std::vector<std::string> said;  // empty: it saves
    } cases[] = {
        {"lost.nec",
         {"Saving \"lost.nec\" in the folder " + d.folder.path() + " (a link to \"/nonexistent-halvorn/x.nec\") failed",
          "No such file or directory", "The link and the file it points to, if there is one, are unchanged"}},
        {"round-a.nec", {"round-a.nec", "a link that leads to links without end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path before = fs::read_symlink(d.in(c.name));
        EXPECT_FALSE(d.save_as(d.in(c.name)));
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(d.message(), part)) << d.message();
        EXPECT_TRUE(fs::is_symlink(d.in(c.name)));
        EXPECT_EQ(fs::read_symlink(d.in(c.name)), before);
        EXPECT_EQ(d.w.panel.caption(), "Halvorn");
    }
    EXPECT_FALSE(fs::exists("/nonexistent-halvorn"));

    // Through two links, to a file not yet there in a folder that is.
    fs::create_directory(d.in("decks"));
    fs::create_symlink("decks/new.nec", d.in("first.nec"));
    fs::create_symlink("first.nec", d.in("outer.nec"));
    ASSERT_TRUE(d.save_as(d.in("outer.nec"))) << d.message();
    EXPECT_TRUE(fs::is_symlink(d.in("outer.nec")));
    EXPECT_TRUE(fs::is_symlink(d.in("first.nec")));
    EXPECT_EQ(read_file(d.in("decks/new.nec")), saved_deck);
    EXPECT_EQ(strays(d.folder.path()), 0);
    EXPECT_EQ(strays(d.in("decks")), 0);
}

TEST(Save, IntoAnotherFolderMakesItTheWorkingFolder)
{
    Design_World d;
    fs::create_directory(d.in("designs"));
    ASSERT_TRUE(d.save_as(d.in("designs/yagi"))) << d.message();  // no extension is added
    EXPECT_EQ(read_file(d.in("designs/yagi")), saved_deck);
    EXPECT_EQ(fs::current_path(), fs::path(d.in("designs")));
    EXPECT_EQ(d.cd1.InitDir, d.in("designs"));
    EXPECT_EQ(d.w.panel.caption(), "Halvorn - yagi");
}

// The state a failed save leaves: the steps before the file are done, the
// caption is not, and the earlier deck is untouched.
void expect_failed_save(const Design_World& d, const std::string& name, const std::string& folder)
{
    EXPECT_EQ(read_file(folder + "/" + name), earlier_deck);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_TRUE(contains(d.message(), "\"" + name + "\"")) << d.message();
    EXPECT_TRUE(contains(d.message(), folder)) << d.message();
    EXPECT_EQ(d.w.panel.caption(), "Halvorn");
    EXPECT_EQ(d.w.ws.necfilename.text(), folder + "/" + name);
    EXPECT_EQ(d.cd1.InitDir, folder);
    EXPECT_EQ(d.w.ws.l.text(), "5.0480");
    EXPECT_EQ(d.w.ws.h.text(), "10.6007");
    EXPECT_EQ(strays(folder), 0);
}

// Files may grow only so far while it lives; the writes beyond fail. The
// signal such a write raises is left as start-up set it.
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~File_Size_Limit() { ::setrlimit(RLIMIT_FSIZE, &previous_); }
    File_Size_Limit(const File_Size_Limit&) = delete;
    File_Size_Limit& operator=(const File_Size_Limit&) = delete;

private:
    rlimit previous_{};
};

TEST(Save, AWriteThatFailsMidwayLeavesTheEarlierDeck)
{
    // 0 as under "ulimit -f 0"; the deck is some 330 bytes.
    for (const rlim_t bytes : {rlim_t{0}, rlim_t{100}}) {
        Design_World d;
        write_file(d.in("design.nec"), earlier_deck);
        bool saved = true;
        {
            const File_Size_Limit limit(bytes);
            saved = d.save_as(d.in("design.nec"));
        }
        EXPECT_FALSE(saved) << bytes;
        expect_failed_save(d, "design.nec", d.folder.path());
        EXPECT_TRUE(contains(d.message(), "File too large")) << d.message();

        // Once the limit is gone, the same save goes through.
        EXPECT_TRUE(d.save_as(d.in("design.nec"))) << d.message();
        EXPECT_EQ(read_file(d.in("design.nec")), saved_deck);
    }
}

// The temporary deck meets the same limit: the evaluation fails, the
// program goes on.
TEST(Save, AFileSizeLimitFailsAnEvaluationWithAMessageToo)
{
    Design_World d;
    write_file("fake.cfg", "copy " + fixture_path("report_nec2c.txt") + "\n");
    bool ran = true;
    {
        const File_Size_Limit limit(0);
        ran = run_command(d.w.panel, [&] { run_once(d.w); });
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(contains(d.message(), "\"i.txt\"")) << d.message();
    EXPECT_TRUE(contains(d.message(), "File too large")) << d.message();
    EXPECT_EQ(d.tw.engine.starts(), 0);
    EXPECT_TRUE(d.run_once()) << d.message();
    EXPECT_EQ(d.w.panel.text(Box::Text1), "6.29");
}

// Acts as an unprivileged user while it lives, so that permissions hold
// for a test run as root.
class Unprivileged {
public:
    Unprivileged()
    {
        if (::geteuid() != 0)
            return;
        switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
        if (!switched_)
            (void)::setegid(0);
    }
    ~Unprivileged()
    {
        if (switched_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    bool bound_by_permissions() const { return switched_ || ::geteuid() != 0; }

private:
    bool switched_ = false;
};

TEST(Save, AFolderThatCannotBeWrittenLeavesTheEarlierDeck)
{
    Design_World d;
    const std::string locked = d.in("locked");
    fs::create_directory(locked);
    write_file(locked + "/design.nec", earlier_deck);
    ASSERT_EQ(::chmod(d.folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    bool saved = true;
    {
        const Unprivileged user;
        if (!user.bound_by_permissions())
            GTEST_SKIP() << "running as root without the right to act as another user";
        saved = d.save_as(locked + "/design.nec");
    }
    ::chmod(locked.c_str(), 0755);
    EXPECT_FALSE(saved);
    expect_failed_save(d, "design.nec", locked);
    EXPECT_TRUE(contains(d.message(), "Permission denied")) << d.message();
}

TEST(Save, AReadOnlyFileIsNotReplaced)
{
    Design_World d;
    write_file(d.in("design.nec"), earlier_deck);
    ASSERT_EQ(::chmod(d.in("design.nec").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(d.folder.path().c_str(), 0777), 0);  // the folder would let it be replaced
    bool saved = true;
    {
        const Unprivileged user;
        if (!user.bound_by_permissions())
            GTEST_SKIP() << "running as root without the right to act as another user";
        saved = d.save_as(d.in("design.nec"));
    }
    EXPECT_FALSE(saved);
    expect_failed_save(d, "design.nec", d.folder.path());
    EXPECT_TRUE(contains(d.message(), "may not be written")) << d.message();
}

TEST(Save, ANameThatIsAFolderFailsAndLeavesIt)
{
    Design_World d;
    fs::create_directory(d.in("design.nec"));
    write_file(d.in("design.nec/inside.nec"), earlier_deck);
    EXPECT_FALSE(d.save_as(d.in("design.nec")));
    EXPECT_TRUE(contains(d.message(), "\"design.nec\"")) << d.message();
    EXPECT_EQ(read_file(d.in("design.nec/inside.nec")), earlier_deck);
    EXPECT_EQ(d.w.panel.caption(), "Halvorn");
    EXPECT_EQ(strays(d.folder.path()), 0);
}

TEST(Save, AFolderReplacedByAFileFailsInTheDialogAndChangesNothing)
{
    Design_World d;
    write_file(d.in("designs"), earlier_deck);
    EXPECT_FALSE(d.save_as(d.in("designs/design.nec")));
    EXPECT_TRUE(contains(d.message(), d.in("designs"))) << d.message();
    EXPECT_EQ(read_file(d.in("designs")), earlier_deck);
    EXPECT_TRUE(d.w.ws.necfilename.is_empty());
    EXPECT_EQ(d.w.ws.l.text(), "5.048");  // as pre_calc left it
    EXPECT_EQ(d.w.panel.caption(), "Halvorn");
}

// Save replaces only a regular file: a named pipe or a device of that name
// is left as it is, with a message.
TEST(Save, WhatIsNotAFileIsNotReplaced)
{
    Design_World d;
    ASSERT_EQ(::mkfifo(d.in("pipe.nec").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", d.in("null.nec"));
    const struct {
        std::string name;
        const char* said;
    } cases[] = {{d.in("pipe.nec"), "is a named pipe, not a regular file"},
                 {d.in("null.nec"), "is a device, not a regular file"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(d.save_as(c.name)) << c.name;
        EXPECT_TRUE(contains(d.message(), c.said)) << d.message();
        EXPECT_EQ(d.w.panel.caption(), "Halvorn");
    }
    EXPECT_TRUE(fs::is_fifo(d.in("pipe.nec")));
    EXPECT_TRUE(fs::is_symlink(d.in("null.nec")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(strays(d.folder.path()), 0);
}

} // namespace
