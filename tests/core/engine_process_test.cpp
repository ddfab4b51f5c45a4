#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runner.h"
#include "state/command.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"

namespace {

using namespace std::chrono_literals;

// Runs Halvorn's evaluations against the fake engine, scripted by fake.cfg.
class Engine_Process : public ::testing::Test {
protected:
    explicit Engine_Process(std::chrono::milliseconds limit = Engine_Runner::default_limit)
        : path_(fake_engine_dir() + ":" + system_path()), tw_(limit)
    {
        start_up(tw_.w);
        tw_.w.panel.on_repaint = [this] { ++repaints_; };
        tw_.w.panel.on_failure = [this](const std::string& m) { messages_.push_back(m); };
        write_file("report.txt", fixture("report_nec2c.txt"));
    }

    void script(const std::string& config) { write_file("fake.cfg", config + "\n"); }
    bool run() { return run_command(tw_.w.panel, [this] { run_once(tw_.w); }); }
    std::string message() const { return messages_.empty() ? std::string() : messages_.back(); }

    Temp_Folder folder_;
    Path_Guard path_;
    Test_World tw_;
    int repaints_ = 0;
    std::vector<std::string> messages_;
};

TEST_F(Engine_Process, WaitsForAReportThatIsNotThereYet)
{
    script("late report.txt 200");
    ASSERT_TRUE(run()) << message();
    EXPECT_EQ(tw_.w.panel.text(Box::Text3), "33.613");
    EXPECT_EQ(tw_.w.panel.text(Box::Text8), "11.18");
    EXPECT_GT(repaints_, 5);
    // The report may be read before the engine has ended; let it end first.
    tw_.engine.finish();
    EXPECT_EQ(engine_events(), "begin\nend\n");
}

TEST_F(Engine_Process, AHalfWrittenPatternRowIsNotRead)
{
    const std::string report = fixture("report_nec2c.txt");
    const auto cut = report.find("\n   90.00    180.00") + 1 + 45;
    script("slow report.txt " + std::to_string(cut) + " 300");
    ASSERT_TRUE(run()) << message();
    EXPECT_EQ(tw_.w.ws.fgain.number(), 6.29);
    EXPECT_EQ(tw_.w.panel.text(Box::Text1), "6.29");
}

TEST_F(Engine_Process, EngineEndingWithoutAReportFailsWithWhatItSaid)
{
    script("none 3 GEOMETRY DATA CARD ERROR");
    EXPECT_FALSE(run());
    EXPECT_NE(message().find("exit status 3"), std::string::npos) << message();
    EXPECT_NE(message().find("GEOMETRY DATA CARD ERROR"), std::string::npos) << message();
    EXPECT_FALSE(tw_.w.ws.ff == Work_Value(1));
    EXPECT_TRUE(tw_.engine.ended());
}

TEST_F(Engine_Process, TheNextRunStartsOnlyAfterThePreviousEnded)
{
    script("linger report.txt 300");
    ASSERT_TRUE(run()) << message();
    ASSERT_TRUE(run()) << message();
    const std::string log = engine_events();
    EXPECT_EQ(log.substr(0, 16), "begin\nend\nbegin\n") << log;
}

TEST_F(Engine_Process, AnEngineThatCannotStartIsTriedAgainOnlyAfterADeletedReport)
{
    const std::string bin = folder_.path() + "/broken";
    std::filesystem::create_directory(bin);
    write_file(bin + "/nec2++", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(bin + "/nec2++", std::filesystem::perms::owner_all);
    Path_Guard broken(bin + ":" + system_path());

    EXPECT_FALSE(run());
    EXPECT_EQ(tw_.engine.starts(), 1);
    EXPECT_NE(message().find("could not be started"), std::string::npos) << message();

    write_file("o.txt", "an old report");
    EXPECT_FALSE(run());
    EXPECT_EQ(tw_.engine.starts(), 3);
    EXPECT_FALSE(std::filesystem::exists("o.txt"));
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(Engine_Process, NoEngineAnywhereSaysWhatToInstall)
{
    const std::string empty = folder_.path() + "/empty";
    std::filesystem::create_directory(empty);
    Path_Guard nothing(empty);
    EXPECT_FALSE(run());
    EXPECT_NE(message().find("could not be started"), std::string::npos) << message();
    EXPECT_NE(message().find("nec2c"), std::string::npos) << message();
}

class Engine_Limit : public Engine_Process {
protected:
    Engine_Limit() : Engine_Process(400ms) {}
};

TEST_F(Engine_Limit, AnEngineThatHangsIsStoppedAtTheLimit)
{
    script("hang");
    EXPECT_FALSE(run());
    EXPECT_NE(message().find("did not finish within 0.4 seconds"), std::string::npos) << message();
    EXPECT_TRUE(tw_.engine.ended());

    // The next evaluation works as ever.
    script("copy report.txt");
    EXPECT_TRUE(run()) << message();
}

} // namespace
