// Prints what an evaluation costs against the engine alone.
//
//   halvorn_bench [RUNS]
//
// One evaluation is write_input_file + get_output_data with the nec2++
// adapter and nec2c, on the start-up design, in a temporary folder. The
// engine alone is nec2c started directly on the same deck.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/runner.h"
#include "state/world.h"
#include "tuning/precalc_run.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Cpu {
    double self_ms;
    double children_ms;
};

Cpu cpu_now()
{
    auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {ms(self), ms(children)};
}

bool run_nec2c_alone()
{
    const char* args[] = {"nec2c", "-ii.txt", "-oalone.txt", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "nec2c", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    // The adapter beside this program goes first on the search path.
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    const char* old_path = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + (old_path ? old_path : "/usr/bin:/bin")).c_str(), 1);

    QTemporaryDir folder;
    std::filesystem::current_path(folder.path().toStdString());

    Engine_Runner engine;
    World w;
    w.engine = &engine;
    w.ws.vv_res = 1.00001;
    pre_calc(w);
    run_once(w);  // warms the caches and leaves i.txt for nec2c alone

    // Interleaved, so that a change in the machine's load touches both alike.
    std::vector<double> evaluation;
    std::vector<double> alone;
    Cpu evaluation_cpu{};
    Cpu alone_cpu{};
    for (int i = 0; i < runs; ++i) {
        Cpu before = cpu_now();
        auto start = Clock::now();
        run_once(w);
        evaluation.push_back(ms_since(start));
        Cpu after = cpu_now();
        evaluation_cpu.self_ms += after.self_ms - before.self_ms;
        evaluation_cpu.children_ms += after.children_ms - before.children_ms;

        before = after;
        start = Clock::now();
        if (!run_nec2c_alone()) {
            std::fprintf(stderr, "nec2c failed\n");
            return 1;
        }
        alone.push_back(ms_since(start));
        after = cpu_now();
        alone_cpu.children_ms += after.children_ms - before.children_ms;
    }

    const double own_cpu = evaluation_cpu.self_ms / runs;
    const double engine_cpu = evaluation_cpu.children_ms / runs;
    const double nec2c_cpu = alone_cpu.children_ms / runs;
    const double eval_ms = median(evaluation);
    const double alone_ms = median(alone);

    std::printf("runs                                   %d\n", runs);
    std::printf("evaluation, median wall time           %.3f ms\n", eval_ms);
    std::printf("nec2c alone, median wall time          %.3f ms\n", alone_ms);
    std::printf("ratio evaluation / nec2c alone         %.2f   (goal: at most 1.5)\n", eval_ms / alone_ms);
    std::printf("Halvorn's own CPU per evaluation       %.3f ms\n", own_cpu);
    std::printf("adapter + nec2c CPU per evaluation     %.3f ms\n", engine_cpu);
    std::printf("nec2c alone CPU per run                %.3f ms\n", nec2c_cpu);
    std::printf("Halvorn's own CPU / nec2c CPU          %.0f %%   (goal: at most 20 %%)\n",
                100.0 * own_cpu / nec2c_cpu);
    std::filesystem::current_path("/");
    return 0;
}
