#include "support/test_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

std::vector<std::complex<double>> own_feed_impedances(const Design& d, Ground ground, double start_mhz,
                                                      double step_mhz, int count, double conductivity)
{
    const char* gn = ground == Ground::free_space ? "GN -1" : ground == Ground::perfect ? "GN 1" : "GN 2,0,0,0,13,.005";
    std::string loads;
    if (conductivity > 0) {
        char ld[128];
        for (int tag = 1; tag <= 2; ++tag) {
            std::snprintf(ld, sizeof ld, "LD 5,%d,0,0,%.6g\n", tag, conductivity);
            loads += ld;
        }
    }
    char deck[2048];
    std::snprintf(deck, sizeof deck,
                  "CM own deck\nCE\n"
                  "GW 1,25,0,%.12g,%.12g,0,%.12g,%.12g,%.12g\n"
                  "GW 2,25,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g,%.12g\n"
                  "GE 0\n%sFR 0,%d,0,0,%.12g,%.12g\n%s\nEX 0,1,13,0,1.0,0.0\n"
                  "RP 0,1,1,1000,90,0,0,0\nEN\n",
                  d.de_half_length, d.height, -d.de_half_length, d.height, d.wire_radius, d.spacing,
                  d.parasitic_half_length, d.height, d.spacing, -d.parasitic_half_length, d.height,
                  parasitic_radius_of(d), loads.c_str(), count, start_mhz, step_mhz, gn);
    write_file("own.nec", deck);
    const std::string command = "PATH='" + system_path() + "' nec2c -iown.nec -oown.out > /dev/null 2>&1";
    std::vector<std::complex<double>> z;
    if (std::system(command.c_str()) != 0)
        return z;
    std::istringstream report(read_file("own.out"));
    std::string line;
    while (std::getline(report, line)) {
        if (line.find("ANTENNA INPUT PARAMETERS") == std::string::npos)
            continue;
        for (int skip = 0; skip < 3 && std::getline(report, line); ++skip) {
        }
        int tag = 0, seg = 0;
        double v[6];
        if (std::sscanf(line.c_str(), "%d %d %lf %lf %lf %lf %lf %lf", &tag, &seg, &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5]) == 8)
            z.push_back({v[4], v[5]});
    }
    return z;
}

bool write_own_s1p(const std::string& name, const Design& built, Ground ground, double start_mhz, double step_mhz,
                   int count, double noise, unsigned seed, double line_z0, double line_vf, double line_length)
{
    using Z = std::complex<double>;
    const std::vector<Z> z = own_feed_impedances(built, ground, start_mhz, step_mhz, count);
    if (z.size() != static_cast<std::size_t>(count))
        return false;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, noise > 0 ? noise : 1);
    std::string text = "! the test's own runs\n# MHZ S RI R 50\n";
    for (std::size_t i = 0; i < z.size(); ++i) {
        const double mhz = start_mhz + step_mhz * static_cast<double>(i);
        Z seen = z[i];
        if (line_z0 > 0) {
            const double t = std::tan(2 * 3.14159265358979323846 * mhz * 1e6 * line_length / (line_vf * 299792458.0));
            seen = line_z0 * (z[i] + Z(0, line_z0 * t)) / (line_z0 + Z(0, t) * z[i]);
        }
        Z gamma = (seen - 50.0) / (seen + 50.0);
        if (noise > 0)
            gamma += Z(normal(random), normal(random));
        char line[128];
        std::snprintf(line, sizeof line, "%.6f %.12g %.12g\n", mhz, gamma.real(), gamma.imag());
        text += line;
    }
    write_file(name, text);
    return true;
}
