#pragma once

#include <chrono>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include <sched.h>

#include "engine/link.h"
#include "engine/runner.h"
#include "state/world.h"
#include "tuning/commands.h"

// A fresh folder as the current working directory for the life of a test.
class Temp_Folder {
public:
    Temp_Folder();
    ~Temp_Folder();
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;
    std::string path() const;

private:
    QTemporaryDir dir_;
    std::string previous_;
};

// Sets an environment variable for the life of a test; it is restored, or
// unset again, after.
class Env_Guard {
public:
    Env_Guard(const char* name, const std::string& value);
    ~Env_Guard();
    Env_Guard(const Env_Guard&) = delete;
    Env_Guard& operator=(const Env_Guard&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string previous_;
};

// Sets PATH for the life of a test.
class Path_Guard : public Env_Guard {
public:
    explicit Path_Guard(const std::string& path) : Env_Guard("PATH", path) {}
};

// The CPUs the process may use narrowed to the first `count` of those it
// may use now, for the life of a test: the main thread's mask, which is the
// process's (and what threads and programs started after it inherit).
// held() is false where there are not that many; the mask is then as it was.
class Cpu_Guard {
public:
    explicit Cpu_Guard(int count);
    ~Cpu_Guard();
    Cpu_Guard(const Cpu_Guard&) = delete;
    Cpu_Guard& operator=(const Cpu_Guard&) = delete;
    bool held() const { return held_; }

private:
    cpu_set_t before_{};
    bool held_ = false;
};

// A world with its own engine runner, boxes as the program starts.
struct Test_World {
    explicit Test_World(std::chrono::milliseconds limit = Engine_Runner::default_limit) : engine(limit)
    {
        w.engine = &engine;
    }
    Engine_Runner engine;
    World w;
};

// The design of the boxes after start-up, as numbers, at half a wavelength.
Design start_up_design();

std::string read_file(const std::string& name);
void write_file(const std::string& name, const std::string& content);
// A file of tests/fixtures.
std::string fixture(const std::string& name);
// Full path of a file of tests/fixtures.
std::string fixture_path(const std::string& name);

// The runs of the fake engine, from its log "engine.log" in the current
// folder: the design each run was given, and whether it ended by itself.
struct Engine_Run {
    double l = 0, lp = 0, s = 0;
    bool ended = false;
};
std::vector<Engine_Run> engine_runs();
// The log's events in order, "begin" and "end".
std::string engine_events();

// Folders of the fake engine, of the nec2++ stand-in (test-engines/), and of
// Halvorn's own programs (bin/).
std::string fake_engine_dir();
std::string adapter_dir();
std::string program_dir();
// The folders of the system's programs (nec2c among them), without the
// project's own.
std::string system_path();

// The feed impedance of a design over a ground, from the test's own deck:
// written here card by card (not by Halvorn's deck writer), the wires of
// `conductivity` (S/m; 0 for a perfect conductor) on LD cards of its own,
// and run through nec2c by the test itself in the current folder, at
// `count` frequencies from `start_mhz` in steps of `step_mhz`. R and X come
// from the report's antenna input parameters (the row of tag 1, segment
// 13). Fewer than `count` when the engine failed.
std::vector<std::complex<double>> own_feed_impedances(const Design& design, Ground ground, double start_mhz,
                                                      double step_mhz, int count, double conductivity = 0);

// A vector analyser's one-port file ("# MHZ S RI R 50") of the antenna
// `built` over `ground`, from own_feed_impedances at `count` frequencies
// from `start_mhz` in steps of `step_mhz`, with Gaussian noise of `noise` on
// each of Re and Im of S11 (seeded), seen through a lossless coax of
// impedance `line_z0`, velocity factor `line_vf` and length `line_length`
// (m) as a textbook gives it, when line_z0 is above 0. False when the
// engine failed.
bool write_own_s1p(const std::string& name, const Design& built, Ground ground, double start_mhz, double step_mhz,
                   int count, double noise, unsigned seed, double line_z0 = 0, double line_vf = 1,
                   double line_length = 0);

// The message of the Failure that `f` ends with, or "(no failure)".
std::string failure_of(const std::function<void()>& f);

// The private folders (halvorn-run...) left in a TMPDIR.
int private_folders_in(const std::string& tmpdir);
// The process ids the fake engine wrote to `file` (FAKE_NEC_PIDS), in order.
std::vector<long> pids_in(const std::string& file);

// Private runs counted in a folder of the test's own, for its life: TMPDIR
// is its "tmp", the fake engine writes its process ids to its "pids" and
// reads its script from its "slow.cfg" (named in full, for the engine reads
// it in a private folder).
class Counted_Runs {
public:
    explicit Counted_Runs(const std::string& folder);
    std::string tmp() const { return folder_ + "/tmp"; }
    std::string pid_file() const { return folder_ + "/pids"; }
    // The private folders left, and the engines started so far.
    int private_folders() const { return private_folders_in(tmp()); }
    std::vector<long> engine_pids() const { return pids_in(pid_file()); }

private:
    std::string folder_;
    Env_Guard tmpdir_;
    Env_Guard pids_;
    Env_Guard config_;
};
