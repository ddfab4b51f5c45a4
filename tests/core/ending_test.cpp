// Nothing left running, nothing left behind: a stopped private run, and an
// engine that leaves a process of its own behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/link.h"
#include "state/command.h"
#include "state/run_context.h"
#include "state/world.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An engine of a few shell lines called nec2++, first on the search path,
// and TMPDIR in the test's folder, so that private folders can be counted.
struct Scripted_Engine {
    explicit Scripted_Engine(const std::string& body)
        : bin(folder.path() + "/bin"), tmp(folder.path() + "/tmp"), made(make(bin, tmp, body)),
          path(bin + ":" + system_path()), tmpdir("TMPDIR", tmp)
    {
    }
    static bool make(const std::string& bin, const std::string& tmp, const std::string& body)
    {
        fs::create_directory(bin);
        fs::create_directory(tmp);
        write_file(bin + "/nec2++", "#!/bin/sh\n" + body);
        fs::permissions(bin + "/nec2++", fs::perms::owner_all);
        return true;
    }
    // The pid an engine wrote to `name` in the test's folder, once it is there.
    std::string pid(const std::string& name) const
    {
        const std::string file = folder.path() + "/" + name;
        for (int i = 0; i < 1000; ++i) {
            if (fs::exists(file)) {
                std::string text = read_file(file);
                if (!text.empty() && text.back() == '\n')
                    return text.substr(0, text.size() - 1);
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
    bool tmp_empty() const { return fs::is_empty(tmp); }

    Temp_Folder folder;
    std::string bin, tmp;
    bool made;
    Path_Guard path;
    Env_Guard tmpdir;
};

// Whether a process runs (a zombie waiting for whoever adopted it does not).
bool alive(const std::string& pid)
{
    const std::string stat = "/proc/" + pid + "/stat";
    if (pid.empty() || !fs::exists(stat))
        return false;
    return read_file(stat).find(") Z") == std::string::npos;
}

// Whether `done` comes to hold: within a few seconds, for what is checked
// is that nothing is left, not how fast it goes (the benchmark times the
// stop), and a loaded machine may take its time.
bool comes_to_hold(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(Ending, AStopEndsThePrivateRunsEngineGroupAndFolder)
{
    // The engine and a child of its own, both in its group, running on.
    Scripted_Engine engine("echo $$ > ../../engine.pid\nsleep 300 &\necho $! > ../../child.pid\nwait\n");
    Run_Context context;
    std::optional<std::string> failure;
    bool stopped = false;
    std::thread run([&] {
        try {
            run_request(start_up_design(), single_request(14.15), context);
            failure = "the run ended by itself";
        } catch (const Stopped&) {
            stopped = true;
        } catch (const Failure& f) {
            failure = f.what();
        }
    });
    const std::string leader = engine.pid("engine.pid");
    const std::string child = engine.pid("child.pid");
    context.stop();
    run.join();
    ASSERT_FALSE(failure) << *failure;
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(leader.empty());
    ASSERT_FALSE(child.empty());
    EXPECT_TRUE(comes_to_hold([&] { return !alive(leader) && !alive(child); }))
        << "the engine " << leader << " or its child " << child << " outlived the stop";
    EXPECT_TRUE(engine.tmp_empty()) << "a private folder was left behind";
}

// A process the engine left behind in its group would hold the working
// folder's lock (and a private folder's files): it is ended once the engine
// has ended, in the main window's evaluation and in a private run alike.
TEST(Ending, WhatTheEngineLeftInItsGroupIsEndedWithIt)
{
    const std::string body = "cp '" + fixture_path("report_nec2c.txt") +
                             "' o.txt\nsleep 300 > /dev/null 2>&1 &\necho $! > \"$HALVORN_TEST_CHILD\"\n";
    struct Face {
        const char* name;
        std::function<std::string(Scripted_Engine&)> run;  // the failure, if any
    };
    const Face faces[] = {
        {"the evaluation, twice in one folder",
         [](Scripted_Engine& engine) -> std::string {
             const fs::path work = engine.folder.path() + "/work";
             fs::create_directory(work);
             fs::current_path(work);
             // A short limit: a lock still held would fail the second run at once.
             Test_World tw(2000ms);
             std::string message;
             tw.w.panel.on_failure = [&](const std::string& m) { message = m; };
             start_up(tw.w);
             for (int i = 0; i < 2; ++i)
                 if (!run_command(tw.w.panel, [&] { run_once(tw.w); }))
                     return message;
             tw.engine.finish();
             fs::current_path(engine.folder.path());
             return tw.w.panel.text(Box::Text3) == "33.613" ? "" : "the results were not shown";
         }},
        {"a private run",
         [](Scripted_Engine&) -> std::string {
             try {
                 const Results r = run_request(start_up_design(), single_request(14.15));
                 return r.points.size() == 1 ? "" : "no point";
             } catch (const Failure& f) {
                 return f.what();
             }
         }},
    };
    for (const Face& face : faces) {
        SCOPED_TRACE(face.name);
        Scripted_Engine engine(body);
        const Env_Guard child_file("HALVORN_TEST_CHILD", engine.folder.path() + "/child.pid");
        EXPECT_EQ(face.run(engine), "");
        const std::string child = engine.pid("child.pid");
        ASSERT_FALSE(child.empty());
        EXPECT_TRUE(comes_to_hold([&] { return !alive(child); })) << "the engine's child " << child << " lives on";
        EXPECT_TRUE(engine.tmp_empty()) << "a private folder was left behind";
    }
}

} // namespace
