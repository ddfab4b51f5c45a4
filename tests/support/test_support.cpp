#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

Temp_Folder::Temp_Folder() : previous_(std::filesystem::current_path().string())
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    std::filesystem::current_path(dir_.path().toStdString());
}

Temp_Folder::~Temp_Folder() { std::filesystem::current_path(previous_); }

std::string Temp_Folder::path() const { return dir_.path().toStdString(); }

Env_Guard::Env_Guard(const char* name, const std::string& value) : name_(name)
{
    if (const char* old = std::getenv(name)) {
        previous_ = old;
        had_ = true;
    }
    ::setenv(name, value.c_str(), 1);
}

Env_Guard::~Env_Guard()
{
    if (had_)
        ::setenv(name_, previous_.c_str(), 1);
    else
        ::unsetenv(name_);
}

Cpu_Guard::Cpu_Guard(int count)
{
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0 || CPU_COUNT(&before_) < count)
        return;
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &before_)) {
            CPU_SET(cpu, &fewer);
            ++taken;
        }
    held_ = ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
}

Cpu_Guard::~Cpu_Guard()
{
    if (held_)
        ::sched_setaffinity(0, sizeof before_, &before_);
}

Design start_up_design()
{
    Design d;
    d.frequency = 14.15;
    d.de_half_length = 5.048;
    d.parasitic_half_length = 5.325;
    d.spacing = 2.61;
    d.wire_radius = 0.001;
    d.height = 0.5 * (300 / 14.15);
    return d;
}

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& name, const std::string& content)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + name);
}

std::string fixture_path(const std::string& name) { return std::string(HALVORN_FIXTURES) + "/" + name; }
std::string fixture(const std::string& name) { return read_file(fixture_path(name)); }

std::vector<Engine_Run> engine_runs()
{
    std::vector<Engine_Run> runs;
    std::istringstream log(read_file("engine.log"));
    for (std::string word; log >> word;) {
        if (word == "begin") {
            Engine_Run run;
            log >> run.l >> run.lp >> run.s;
            runs.push_back(run);
        } else if (word == "end" && !runs.empty()) {
            runs.back().ended = true;
        }
    }
    return runs;
}

std::string engine_events()
{
    std::string events;
    std::istringstream log(read_file("engine.log"));
    for (std::string line; std::getline(log, line);)
        events += line.substr(0, line.find(' ')) + "\n";
    return events;
}

std::string fake_engine_dir() { return HALVORN_FAKE_ENGINE_DIR; }
std::string adapter_dir() { return HALVORN_ADAPTER_DIR; }
std::string program_dir() { return HALVORN_PROGRAM_DIR; }
std::string system_path() { return "/usr/local/bin:/usr/bin:/bin"; }

std::string failure_of(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

int private_folders_in(const std::string& tmpdir)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmpdir))
        n += entry.path().filename().string().starts_with("halvorn-run");
    return n;
}

std::vector<long> pids_in(const std::string& file)
{
    std::vector<long> pids;
    if (!std::filesystem::exists(file))
        return pids;
    std::istringstream in(read_file(file));
    for (long pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

Counted_Runs::Counted_Runs(const std::string& folder)
    : folder_(folder), tmpdir_("TMPDIR", tmp()), pids_("FAKE_NEC_PIDS", pid_file()),
      config_("FAKE_NEC_CONFIG", folder + "/slow.cfg")
{
    std::filesystem::create_directories(tmp());
}
