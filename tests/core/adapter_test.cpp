/*
 * Starts the nec2++ program as a child process and checks its exit status, its error text and the
 * report it leaves behind. The search path picks the engine: a scripted nec2c in bin(), none at
 * all, or the installed one. A test that scripts the engine must call fake_nec2c() before run() or
 * start(). run() waits for the end and keeps the error text in said_ for the checks that follow.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Both headers have the same length and differ only in "No:" against "NO.", so swapping one for
// the other moves no column.
const std::string nec2c_header = "  No:   No:     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
const std::string nec2pp_header = "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";

// Runs the adapter with the given arguments and search path.
class Adapter : public ::testing::Test {
protected:
    Adapter() { std::filesystem::create_directory(bin()); }

    std::string bin() const { return folder_.path() + "/bin"; }

    // A stand-in for nec2c in bin/, a shell script.
    void fake_nec2c(const std::string& body)
    {
        const std::string name = bin() + "/nec2c";
        // The loop reads only the joined form: "-oa.txt" sets out to "a.txt", while a separate
        // "-o" would leave it empty. The body can then write to $out.
        write_file(name, "#!/bin/sh\nfor a; do case $a in -o*) out=${a#-o};; esac; done\n" + body + "\n");
        std::filesystem::permissions(name, std::filesystem::perms::owner_all);
    }

    void start(const QStringList& args, const std::string& path)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", QString::fromStdString(path));
        process_.setProcessEnvironment(env);
        process_.start(QString::fromStdString(adapter_dir() + "/nec2++"), args);
        // A failed ASSERT leaves only this function, so run() and the test carry on after it.
        ASSERT_TRUE(process_.waitForStarted());
    }

    int run(const QStringList& args, const std::string& path)
    {
        start(args, path);
        EXPECT_TRUE(process_.waitForFinished(30000));
        said_ = process_.readAllStandardError().toStdString();
        // A crash gives -1, so a check for "not 0" accepts it too, while a check for 2 does not.
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    bool leftovers() const
    {
        // Looks at the top level only; rfind with position 0 matches just names that begin with
        // the prefix.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (entry.path().filename().string().rfind(".nec2pp-", 0) == 0)
                return true;
        return false;
    }

    // Declared before process_, so it is destroyed after it: QProcess ends a child still running
    // before the folder object goes.
    Temp_Folder folder_;
    QProcess process_;
    std::string said_;
};

TEST_F(Adapter, CorrectsTheImpedanceHeaderAndNothingElse)
{
    std::string raw = fixture("report_nec2c.txt");
    // The fixture holds the corrected header. Putting the engine's own header back makes the raw
    // input, so the fixture itself is the expected output, byte for byte.
    raw.replace(raw.find(nec2pp_header), nec2pp_header.size(), nec2c_header);
    write_file("raw.txt", raw);
    fake_nec2c("cat raw.txt > \"$out\"");
    write_file("i.txt", "deck");

    for (const QStringList& args : {QStringList{"-i", "i.txt", "-o", "o.txt"}, QStringList{"-ii.txt", "-oo.txt"}}) {
        // Without this the second round could pass on the report of the first.
        std::filesystem::remove("o.txt");
        EXPECT_EQ(run(args, bin() + ":" + system_path()), 0) << said_;
        EXPECT_EQ(read_file("o.txt"), fixture("report_nec2c.txt"));
        EXPECT_FALSE(leftovers());
    }
}

TEST_F(Adapter, WritesNoReportWhenTheEngineIsMissingOrFails)
{
    write_file("i.txt", "deck");
    EXPECT_NE(run({"-i", "i.txt", "-o", "o.txt"}, bin()), 0);
    EXPECT_NE(said_.find("nec2c"), std::string::npos) << said_;
    EXPECT_FALSE(std::filesystem::exists("o.txt"));
    EXPECT_FALSE(leftovers());

    // Uses only shell built-ins, so bin() alone is enough as the search path. Half a report is
    // written before the failure, and it must not reach o.txt.
    fake_nec2c("echo half > \"$out\"; echo 'GEOMETRY DATA CARD ERROR' >&2; exit 255");
    EXPECT_NE(run({"-i", "i.txt", "-o", "o.txt"}, bin()), 0);
    EXPECT_NE(said_.find("GEOMETRY DATA CARD ERROR"), std::string::npos) << said_;
    EXPECT_NE(said_.find("exit status 255"), std::string::npos) << said_;
    EXPECT_FALSE(std::filesystem::exists("o.txt"));
    EXPECT_FALSE(leftovers());
}

TEST_F(Adapter, RefusesOtherArguments)
{
    EXPECT_EQ(run({}, bin()), 2);
    EXPECT_EQ(run({"-i", "i.txt"}, bin()), 2);
    EXPECT_EQ(run({"-x", "i.txt", "-o", "o.txt"}, bin()), 2);
    // said_ holds the text of the last run only, here the one with -x.
    EXPECT_NE(said_.find("usage"), std::string::npos);
}

TEST_F(Adapter, StoppedItStopsTheEngineAndLeavesNothing)
{
    // exec keeps the process number, so engine.pid names the sleep itself and not a shell that has
    // a child.
    fake_nec2c("echo $$ > engine.pid; exec sleep 30");
    write_file("i.txt", "deck");
    start({"-i", "i.txt", "-o", "o.txt"}, bin() + ":" + system_path());
    while (!std::filesystem::exists("engine.pid"))
        std::this_thread::sleep_for(10ms);
    // The shell creates engine.pid before echo fills it; the pause gives it time to write the
    // number and reach exec.
    std::this_thread::sleep_for(50ms);
    process_.terminate();
    ASSERT_TRUE(process_.waitForFinished(10000));
    EXPECT_FALSE(std::filesystem::exists("o.txt"));
    EXPECT_FALSE(leftovers());
    std::string pid = read_file("engine.pid");
    // For "1234\n" the last other character is at 3, so erasing from 4 drops the newline, which
    // would spoil the /proc path.
    pid.erase(pid.find_last_not_of("\n") + 1);
    // A killed process keeps its /proc entry until it is reaped, so a dead but unreaped engine
    // fails here as well.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "the engine outlived the adapter";
}

TEST_F(Adapter, RunsTheRealEngine)
{
    write_file("i.txt", fixture("deck_start_up.txt"));
    ASSERT_EQ(run({"-i", "i.txt", "-o", "o.txt"}, system_path()), 0) << said_;
    const std::string report = read_file("o.txt");
    EXPECT_NE(report.find("\n" + nec2pp_header), std::string::npos);
    EXPECT_EQ(report.find(nec2c_header), std::string::npos);
    EXPECT_NE(report.find("3.3613E+01  1.4494E-01"), std::string::npos);

    // A wire of radius 0 is an error for nec2c: no report.
    std::string bad = fixture("deck_start_up.txt");
    // The replacement keeps a space on both sides, so in " .001 .001 " the second value still
    // matches after the first has become 0.
    for (auto at = bad.find(" .001 "); at != std::string::npos; at = bad.find(" .001 "))
        bad.replace(at, 6, " 0 ");
    write_file("i.txt", bad);
    std::filesystem::remove("o.txt");
    EXPECT_NE(run({"-i", "i.txt", "-o", "o.txt"}, system_path()), 0);
    EXPECT_FALSE(std::filesystem::exists("o.txt"));
    EXPECT_FALSE(leftovers());
}

} // namespace

namespace {

TEST_F(Adapter, PassesOnNoReportThatIsCutShort)
{
    const std::string report = fixture("report_nec2c.txt");
    write_file("i.txt", "deck");
    // Cuts before the closing run time line, inside the last two characters, and after 300
    // characters. The engine reports success each time, so only the content can show the loss.
    for (const std::size_t cut : {report.rfind("TOTAL RUN TIME"), report.size() - 2, std::size_t{300}}) {
        write_file("raw.txt", report.substr(0, cut));
        fake_nec2c("cat raw.txt > \"$out\"");  // exits 0, as nec2c does on a full disk
        std::filesystem::remove("o.txt");
        EXPECT_NE(run({"-i", "i.txt", "-o", "o.txt"}, bin() + ":" + system_path()), 0) << cut;
        EXPECT_NE(said_.find("cut short"), std::string::npos) << said_;
        EXPECT_FALSE(std::filesystem::exists("o.txt")) << cut;
        EXPECT_FALSE(leftovers()) << cut;
    }
}

} // namespace
