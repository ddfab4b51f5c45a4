#pragma once

#include <functional>
#include <string>
#include <vector>

#include "files/design_files.h"
#include "state/command.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "tuning/precalc_run.h"

// The program as start-up leaves it, in a fresh folder, with a scripted
// CD1 and the fake engine, which answers every run with the report of the
// start-up design.
class Design_World {
public:
    Design_World() : path_(fake_engine_dir() + ":" + system_path())
    {
        w.cd1 = &cd1;
        cd1.InitDir = folder.path();
        cd1.CancelError = true;
        w.panel.on_failure = [this](const std::string& m) { messages.push_back(m); };
        start_up(w);
    }

    // A full name in the test's folder.
    std::string in(const std::string& name) const { return folder.path() + "/" + name; }

    // The commands as the menu runs them, each with its dialog's answer.
    bool save_as(const std::string& full_name, const std::vector<std::string>& comments = {})
    {
        cd1.answers.push_back(full_name);
        return run_command(w.panel, [&] { files::save(w, comments); });
    }
    bool open(const std::string& full_name)
    {
        cd1.answers.push_back(full_name);
        return run_command(w.panel, [this] { files::open(w); });
    }
    bool cancel(const std::function<void(World&)>& command)
    {
        cd1.answers.push_back(std::nullopt);
        return run_command(w.panel, [&] { command(w); });
    }
    // Run once in the current folder.
    bool run_once()
    {
        write_file("fake.cfg", "copy " + fixture_path("report_nec2c.txt") + "\n");
        return run_command(w.panel, [this] { ::run_once(w); });
    }

    std::string message() const { return messages.empty() ? std::string() : messages.back(); }

    Temp_Folder folder;
    Scripted_Dialog cd1;
    Test_World tw;
    World& w = tw.w;
    std::vector<std::string> messages;

private:
    Path_Guard path_;
};
