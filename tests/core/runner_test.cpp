#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tuning/evaluation.h"
#include "engine/report.h"
#include "engine/runner.h"
#include "state/command.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

namespace {

using namespace std::chrono_literals;

const std::string nec2c_header = "  No:   No:     REAL      IMAGINARY";

// One world of Halvorn's with its messages, on the search path given.
struct Runner_World {
    explicit Runner_World(std::chrono::milliseconds limit = Engine_Runner::default_limit) : tw(limit)
    {
        start_up(tw.w);
        tw.w.panel.on_failure = [this](const std::string& m) { messages.push_back(m); };
    }
    bool run(void (*command)(World&) = run_once) { return run_command(tw.w.panel, [&] { command(tw.w); }); }
    std::string message() const { return messages.empty() ? std::string() : messages.back(); }
    std::string text(Box box) const { return tw.w.panel.text(box); }
    // The five result boxes, one after another.
    std::string results() const
    {
        std::string all;
        for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
            all += text(box) + " ";
        return all;
    }

    Test_World tw;
    std::vector<std::string> messages;
};

void script(const std::string& config) { write_file("fake.cfg", config + "\n"); }

bool found(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Marks a file or folder immutable for the life of a test, where chattr can.
class Immutable {
public:
    explicit Immutable(std::string path) : path_(std::move(path))
    {
        made_ = std::system(("chattr +i '" + path_ + "' 2>/dev/null").c_str()) == 0;
    }
    ~Immutable()
    {
        if (made_)
            std::system(("chattr -i '" + path_ + "'").c_str());
    }
    bool made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
};

// ---- Which engine is started

TEST(Engine_Choice, ANec2ppOnThePathIsStartedEvenWithNec2cThere)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    ASSERT_EQ(Engine_Runner::find_engine(), fake_engine_dir() + "/nec2++");
    write_file("report.txt", fixture("report_nec2c.txt"));
    script("copy report.txt");
    Runner_World rw;
    ASSERT_TRUE(rw.run()) << rw.message();
    rw.tw.engine.finish();
    EXPECT_EQ(engine_events(), "begin\nend\n");  // the fake's own log: it was the one started
    EXPECT_EQ(rw.text(Box::Text3), "33.613");
}

TEST(Engine_Choice, WithoutANec2ppNec2cItselfIsStartedAndItsReportRead)
{
    Temp_Folder folder;
    Path_Guard path(system_path());
    ASSERT_EQ(std::filesystem::path(Engine_Runner::find_engine()).filename(), "nec2c");
    Runner_World rw;
    ASSERT_TRUE(rw.run()) << rw.message();
    EXPECT_EQ(read_file("i.txt"), fixture("deck_start_up.txt"));
    EXPECT_TRUE(found(read_file("o.txt"), "\n" + nec2c_header)) << "not nec2c's own report";
    EXPECT_EQ(rw.results(), "6.29 -4.89 33.613 0.14494 11.18 ");
}

TEST(Engine_Choice, TheEngineIsLookedUpOncePerCommand)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    script("model x0=5.1 xk=80");
    Runner_World rw;
    ASSERT_TRUE(rw.run(opt_x)) << rw.message();
    EXPECT_GT(rw.tw.engine.starts(), 3);
    EXPECT_EQ(rw.tw.engine.look_ups(), 1);
    ASSERT_TRUE(rw.run()) << rw.message();
    EXPECT_EQ(rw.tw.engine.look_ups(), 2);

    // Evaluations outside a command keep what the last one found; the next
    // command looks again, so a changed search path counts from then on.
    run_once(rw.tw.w);
    EXPECT_EQ(rw.tw.engine.look_ups(), 2);
    const std::string empty = folder.path() + "/empty";
    std::filesystem::create_directory(empty);
    Path_Guard nothing(empty);
    const int starts_before = rw.tw.engine.starts();
    EXPECT_FALSE(rw.run());
    // Nothing found is no finding to keep: the guard's second start looks too.
    EXPECT_EQ(rw.tw.engine.starts() - starts_before, 2);
    EXPECT_EQ(rw.tw.engine.look_ups(), 4);
    EXPECT_TRUE(found(rw.message(), "neither")) << rw.message();
}

TEST(Report_Reader, ReadsBothSpellingsOfTheImpedanceHeader)
{
    const struct {
        const char* name;
        const char* header;
    } cases[] = {
        {"report_nec2c.txt", "  NO.   NO."},      // as nec2++ writes it
        {"report_nec2c_raw.txt", "  No:   No:"},  // as nec2c writes it, saved; one unread heading reworded
    };
    for (const auto& c : cases) {
        const std::string report = fixture(c.name);
        ASSERT_TRUE(found(report, std::string("\n") + c.header)) << c.name;
        World w;
        w.ws.ff = 0;
        read_report(w, report, true);
        EXPECT_EQ(w.ws.ff.number(), 1) << c.name;
        EXPECT_EQ(w.panel.text(Box::Text3), "33.613") << c.name;
        EXPECT_EQ(w.panel.text(Box::Text4), "0.14494") << c.name;
        EXPECT_EQ(w.panel.text(Box::Text8), "11.18") << c.name;
        EXPECT_TRUE(report_complete(report)) << c.name;
    }
}

TEST(Report_Reader, AReportIsCompleteOnlyWithItsRunTimeLine)
{
    const std::string report = fixture("report_nec2c_raw.txt");
    const auto last = report.rfind("  TOTAL RUN TIME:");
    const struct {
        std::string text;
        bool complete;
    } cases[] = {
        {report, true},
        {report + "\n\n", true},
        {report.substr(0, last), false},                 // cut before the line
        {report.substr(0, last + 12), false},            // cut inside it
        {report.substr(0, report.size() - 3), false},    // "0 m"
        {report.substr(0, report.find("   90.00    180.00") + 40), false},
        {"", false},
        {"  TOTAL RUN TIME: 3 msec", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report_complete(c.text), c.complete) << c.text.substr(c.text.size() > 60 ? c.text.size() - 60 : 0);
}

// ---- Reports that are not this run's, or not whole

TEST(Engine_Reports, AnOldReportThatCannotBeRemovedEndsTheEvaluation)
{
    for (const bool whole_folder : {false, true}) {
        Temp_Folder folder;
        Path_Guard path(fake_engine_dir() + ":" + system_path());
        write_file("report.txt", fixture("report_nec2c.txt"));
        script("copy report.txt");
        Runner_World rw;
        ASSERT_TRUE(rw.run()) << rw.message();  // leaves i.txt and o.txt
        rw.tw.engine.finish();
        std::filesystem::remove("engine.log");
        clear_results(rw.tw.w.panel);
        Immutable fixed(whole_folder ? folder.path() : folder.path() + "/o.txt");
        if (!fixed.made())
            GTEST_SKIP() << "chattr +i is not possible here (not root, or a file system without it)";

        EXPECT_FALSE(rw.run());
        EXPECT_TRUE(found(rw.message(), "old engine report o.txt")) << rw.message();
        EXPECT_TRUE(found(rw.message(), "could not be removed")) << rw.message();
        EXPECT_TRUE(found(rw.message(), "writable")) << rw.message();
        EXPECT_FALSE(std::filesystem::exists("engine.log")) << "the engine was started";
        EXPECT_EQ(rw.text(Box::Text3), "") << "the old report was read";
        EXPECT_EQ(rw.tw.engine.starts(), 1);
    }
}

TEST(Engine_Reports, ACutReportFromAnEngineThatEndedWellIsRefused)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    const std::string report = fixture("report_nec2c.txt");
    write_file("report.txt", report);
    const std::size_t cuts[] = {
        report.find("   90.00    180.00") + 40,  // inside the forward gain: "6."
        report.find("   90.00    180.00") + 100, // behind both pattern rows
        report.rfind("TOTAL RUN TIME"),
        200,                                      // before any result
    };
    for (const std::size_t cut : cuts) {
        script("cut report.txt " + std::to_string(cut));
        // A cut that leaves every figure in may be read, and taken, while the
        // engine still runs; this runner looks only once it has ended.
        Runner_World rw;
        rw.tw.engine.set_pause(Engine_Runner::default_limit);
        EXPECT_FALSE(rw.run()) << cut;
        EXPECT_TRUE(found(rw.message(), "cut short")) << cut << ": " << rw.message();
        EXPECT_FALSE(rw.tw.w.ws.ff == Work_Value(1)) << cut;
    }
}

// A small file system that the report does not fit into, where the test may
// mount one.
class Full_Disk : public ::testing::Test {
protected:
    void SetUp() override
    {
        mount_ = folder_.path() + "/small";
        std::filesystem::create_directory(mount_);
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=8k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
        mounted_ = true;
        std::filesystem::current_path(mount_);
    }
    void TearDown() override
    {
        if (mounted_) {
            std::filesystem::current_path(folder_.path());
            ::umount(mount_.c_str());
        }
    }

    Temp_Folder folder_;
    std::string mount_;
    bool mounted_ = false;
};

TEST_F(Full_Disk, AReportCutByAFullDiskSaysSo)
{
    const struct {
        const char* engine;
        std::string path;
    } cases[] = {
        {"nec2c itself", system_path()},
        {"the nec2++ adapter", adapter_dir() + ":" + system_path()},
    };
    for (const auto& c : cases) {
        Path_Guard path(c.path);
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove(entry.path());
        Runner_World rw;
        EXPECT_FALSE(rw.run()) << c.engine;
        EXPECT_TRUE(found(rw.message(), "no space left on device")) << c.engine << ": " << rw.message();
        EXPECT_EQ(rw.text(Box::Text1), "") << c.engine;
    }
}

// ---- Two Halvorns in one folder

TEST(Engine_Folder, TwoRunnersInOneFolderEachGetTheirOwnResults)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    script("model x0=5 xk=100 late=20");
    Runner_World a;
    Runner_World b;
    b.tw.w.panel.set_text(Box::Text5, "5.5");
    // The model's reactance is 100 (l - 5).
    const std::string own_a = "4.8";
    const std::string own_b = "50";
    std::atomic<int> wrong{0};
    auto presses = [&wrong](Runner_World& rw, const std::string& own) {
        for (int i = 0; i < 15; ++i)
            if (!rw.run() || rw.text(Box::Text4) != own)
                ++wrong;
    };
    std::thread other([&] { presses(b, own_b); });
    presses(a, own_a);
    other.join();
    EXPECT_EQ(wrong, 0) << a.message() << " / " << b.message();
    EXPECT_EQ(a.text(Box::Text4), own_a);
    EXPECT_EQ(b.text(Box::Text4), own_b);
}

TEST(Engine_Folder, TwoWindowsOfTheRealEngineEachGetTheirOwnDesign)
{
    Temp_Folder folder;
    Path_Guard path(system_path());
    Runner_World a;
    Runner_World b;
    b.tw.w.panel.set_text(Box::Text6, "5.1");
    b.tw.w.panel.set_text(Box::Text7, "2.2");
    ASSERT_TRUE(a.run()) << a.message();
    ASSERT_TRUE(b.run()) << b.message();
    const std::string own_a = a.results();
    const std::string own_b = b.results();
    ASSERT_NE(own_a, own_b);

    std::atomic<int> wrong{0};
    auto presses = [&wrong](Runner_World& rw, const std::string& own) {
        for (int i = 0; i < 40; ++i)
            if (!rw.run() || rw.results() != own)
                ++wrong;
    };
    std::thread other([&] { presses(b, own_b); });
    presses(a, own_a);
    other.join();
    EXPECT_EQ(wrong, 0) << a.message() << " / " << b.message();
}

TEST(Engine_Folder, AFolderHeldPastTheLimitNamesTheOtherHalvorn)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    write_file("report.txt", fixture("report_nec2c.txt"));
    script("copy report.txt");
    const int held = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Runner_World rw(300ms);
    EXPECT_FALSE(rw.run());
    EXPECT_TRUE(found(rw.message(), "Another Halvorn is using the folder")) << rw.message();
    EXPECT_FALSE(std::filesystem::exists("engine.log")) << "the engine was started";

    ::close(held);
    EXPECT_TRUE(rw.run()) << rw.message();
}

// The engine keeps the folder held after the evaluation has read its report,
// until it ends: once with the runner's hold on another descriptor, once on
// descriptor 3 already, which must not be lost at the exec.
TEST(Engine_Folder, TheEngineHoldsTheFolderUntilItEnds)
{
    for (const bool on_3 : {false, true}) {
        Temp_Folder folder;
        Path_Guard path(fake_engine_dir() + ":" + system_path());
        write_file("report.txt", fixture("report_nec2c.txt"));
        script("linger report.txt 400");
        // Descriptor 3 is left free for the runner's hold, and given back after.
        const int kept_3 = on_3 ? ::fcntl(3, F_DUPFD_CLOEXEC, 10) : -1;
        if (kept_3 >= 0)
            ::close(3);
        Runner_World rw;
        const bool ran = rw.run();
        const bool running = !rw.tw.engine.ended();
        const int other = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool held = ::flock(other, LOCK_EX | LOCK_NB) != 0;
        rw.tw.engine.finish();
        const bool free = ::flock(other, LOCK_EX | LOCK_NB) == 0;
        ::close(other);
        if (kept_3 >= 0) {
            ::dup2(kept_3, 3);
            ::close(kept_3);
        }
        ASSERT_TRUE(ran) << rw.message();
        ASSERT_TRUE(running) << "the engine ended before the test could look";
        EXPECT_TRUE(held) << "the running engine did not hold the folder, on_3 " << on_3;
        EXPECT_TRUE(free) << std::strerror(errno);
    }
}

// ---- The engine's end and what it said

TEST(Engine_Stop, TheLimitStopsTheEnginesWholeProcessGroup)
{
    Temp_Folder folder;
    const std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    write_file(bin + "/nec2++", "#!/bin/sh\nsleep 60 &\necho $! > child.pid\nwait\n");
    std::filesystem::permissions(bin + "/nec2++", std::filesystem::perms::owner_all);
    Path_Guard path(bin + ":" + system_path());
    Runner_World rw(400ms);
    EXPECT_FALSE(rw.run());
    EXPECT_TRUE(found(rw.message(), "did not finish within 0.4 seconds")) << rw.message();

    std::string pid = read_file("child.pid");
    pid.erase(pid.find_last_not_of('\n') + 1);
    // The wrapper's child may take a moment to be reaped by whoever adopts it.
    auto alive = [&] {
        const std::string stat = "/proc/" + pid + "/stat";
        if (!std::filesystem::exists(stat))
            return false;
        const std::string fields = read_file(stat);
        return fields.find(") Z") == std::string::npos;
    };
    for (int i = 0; i < 500 && alive(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive()) << "the wrapper's child " << pid << " outlived the stop";
}

TEST(Engine_Stop, ControlCharactersInWhatTheEngineSaidAreShownEscaped)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    static constexpr char said[] = "CARD\0ERROR\x01 at\x1b[31m GW\n";
    write_file("said.txt", std::string(said, sizeof said - 1));
    script("said said.txt 3");
    Runner_World rw;
    EXPECT_FALSE(rw.run());
    EXPECT_TRUE(found(rw.message(), "It said: CARD\\x00ERROR\\x01 at\\x1B[31m GW.")) << rw.message();
    EXPECT_FALSE(found(rw.message(), std::string(1, '\0')));

    // The engine writes ASCII: every byte beyond it is shown escaped too.
    write_file("said.txt", "bad \xff\x80 byte, del \x7f, a \xc3\xa9\n");
    Runner_World bytes;
    EXPECT_FALSE(bytes.run());
    EXPECT_TRUE(found(bytes.message(), "It said: bad \\xFF\\x80 byte, del \\x7F, a \\xC3\\xA9.")) << bytes.message();
}

// What the engine's end tells is said as it is: a file size limit is no
// fault of the design, and nec2c's reason for giving up stands in its
// report's last line.
TEST(Engine_Stop, TheEnginesEndIsToldInItsOwnWords)
{
    Temp_Folder folder;
    Path_Guard path(fake_engine_dir() + ":" + system_path());
    script("signal " + std::to_string(SIGXFSZ));
    Runner_World limited;
    EXPECT_FALSE(limited.run());
    EXPECT_TRUE(found(limited.message(), "stopped by the file size limit (signal 25)")) << limited.message();
    EXPECT_FALSE(found(limited.message(), "dimensions")) << limited.message();

    write_file("broken.txt", "\n  ---- ANTENNA ENVIRONMENT ----\n  FREE SPACE\n  SBF - SEGMENT CONNECTION ERROR FOR SEGMENT 23\n");
    script("broken broken.txt 255");
    Runner_World broken;
    EXPECT_FALSE(broken.run());
    EXPECT_TRUE(found(broken.message(), "ended with exit status 255")) << broken.message();
    EXPECT_TRUE(found(broken.message(), "Its report ends: SBF - SEGMENT CONNECTION ERROR FOR SEGMENT 23.")) << broken.message();
}

} // namespace
