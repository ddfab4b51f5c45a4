// Prints what an evaluation costs against the engine alone, and what each
// tuning command does and costs on the start-up design.
//
//   halvorn_bench [RUNS [WINDOW_REPEATS]]
//
// One evaluation is write_input_file + get_output_data with the engine
// Halvorn finds (nec2c itself unless a nec2++ is on the search path), on the
// start-up design, in a temporary folder. The engine alone is nec2c started
// directly on the same deck (or, for a command, on each of the decks the
// command evaluated, one after another).
//
// Last, the window's path: the real main window (on the display when there
// is one, else offscreen), its Optimize X and FB Ref All buttons clicked,
// against the same bare nec2c runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/application.h"
#include "app/main_form.h"
#include "engine/runner.h"
#include "state/world.h"
#include "tuning/parasitic.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"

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

bool run_nec2c_alone(const char* deck = "-ii.txt")
{
    const char* args[] = {"nec2c", deck, "-oalone.txt", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "nec2c", nullptr, nullptr, const_cast<char**>(args), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_all(const std::string& name)
{
    std::string text;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void write_all(const std::string& name, const std::string& text)
{
    if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

struct Command {
    const char* caption;
    void (*procedure)(World&);
    bool against_engine;  // also timed against nec2c alone on its decks
};

// Runs a command on the start-up design; returns the world it leaves.
void run_command_on_start_up(World& w, Engine_Runner& engine, void (*procedure)(World&))
{
    w.engine = &engine;
    w.ws.vv_res = 1.00001;
    pre_calc(w);
    procedure(w);
}

void bench_commands()
{
    const Command commands[] = {
        {"Pre-calc", [](World&) {}, false}, {"Run once", run_once, false}, {"Optimize X", opt_x, true},     {"Opt F/B", opt_fb, false},         {"Opt Gain", opt_gain, false},
        {"Opt F/B (dir)", opt_fb_dir, false}, {"FB Ref All", fb_ref_all, true}, {"Gain Ref All", gain_ref_all, false},
        {"FB Dir All", fb_dir_all, false},
    };
    std::printf("\n%-14s %6s %9s  %-8s %-8s %-6s | %-8s %-8s %-9s %-9s %-8s\n", "command", "runs", "wall ms",
                "DE half", "REF half", "space", "fwd dB", "rev dB", "R ohm", "X ohm", "F/B dB");
    for (const Command& c : commands) {
        // Once to collect the decks it evaluates, once timed.
        std::vector<std::string> decks;
        {
            Engine_Runner engine;
            World w;
            int seen = 0;
            w.panel.on_repaint = [&] {
                if (engine.starts() != seen) {
                    seen = engine.starts();
                    decks.push_back(read_all("i.txt"));
                }
            };
            run_command_on_start_up(w, engine, c.procedure);
        }
        Engine_Runner engine;
        World w;
        const Cpu before = cpu_now();
        const auto start = Clock::now();
        run_command_on_start_up(w, engine, c.procedure);
        const double wall = ms_since(start);
        const Cpu after = cpu_now();
        const Panel& p = w.panel;
        std::printf("%-14s %6d %9.1f  %-8s %-8s %-6s | %-8s %-8s %-9s %-9s %-8s\n", c.caption, engine.starts(), wall,
                    p.text(Box::Text5).c_str(), p.text(Box::Text6).c_str(), p.text(Box::Text7).c_str(),
                    p.text(Box::Text1).c_str(), p.text(Box::Text2).c_str(), p.text(Box::Text3).c_str(),
                    p.text(Box::Text4).c_str(), p.text(Box::Text8).c_str());
        if (!c.against_engine)
            continue;
        const Cpu alone_before = cpu_now();
        const auto alone_start = Clock::now();
        for (std::size_t i = 0; i < decks.size(); ++i) {
            write_all("deck.txt", decks[i]);
            run_nec2c_alone("-ideck.txt");
        }
        const double alone = ms_since(alone_start);
        const Cpu alone_after = cpu_now();
        std::printf("    %s: %zu evaluations, %.1f ms; nec2c alone on the same decks %.1f ms; ratio %.2f "
                    "(goal: at most 1.5); Halvorn's own CPU %.1f ms = %.0f %% of nec2c's %.1f ms (goal: at most 20 %%)\n",
                    c.caption, decks.size(), wall, alone, wall / alone, after.self_ms - before.self_ms,
                    100.0 * (after.self_ms - before.self_ms) / (alone_after.children_ms - alone_before.children_ms),
                    alone_after.children_ms - alone_before.children_ms);
    }
}

// The decks a command evaluates on the start-up design, run in the core.
std::vector<std::string> decks_of(void (*procedure)(World&))
{
    std::vector<std::string> decks;
    Engine_Runner engine;
    World w;
    int seen = 0;
    w.panel.on_repaint = [&] {
        if (engine.starts() != seen) {
            seen = engine.starts();
            decks.push_back(read_all("i.txt"));
        }
    };
    run_command_on_start_up(w, engine, procedure);
    return decks;
}

// The main window's buttons, clicked as a user would, each a few times from
// the start-up design; after each, nec2c alone on the same decks.
void bench_window(const std::string& platform, int repeats)
{
    std::printf("\nwindow path: the main window on Qt's %s platform, each command %d times from the start-up "
                "design\n", platform.c_str(), repeats);
    Main_Form form;
    form.world().ws.vv_res = 1.00001;
    form.show();
    for (int i = 0; i < 200 && !(form.windowHandle() && form.windowHandle()->isExposed()); ++i) {
        QApplication::processEvents();
        ::usleep(10000);
    }
    const struct {
        const char* caption;
        int button;
        void (*procedure)(World&);
    } commands[] = {{"Optimize X", 7, opt_x}, {"FB Ref All", 6, fb_ref_all}};
    for (const auto& c : commands) {
        const std::vector<std::string> decks = decks_of(c.procedure);
        double wall = 0;
        double alone = 0;
        Cpu own{};
        Cpu engines{};
        double alone_cpu = 0;
        int runs = 0;
        for (int r = 0; r < repeats; ++r) {
            form.command(pre_calc);
            QApplication::processEvents();
            const int starts = form.world().engine->starts();
            Cpu before = cpu_now();
            auto start = Clock::now();
            form.button(c.button)->click();
            wall += ms_since(start);
            Cpu after = cpu_now();
            own.self_ms += after.self_ms - before.self_ms;
            engines.children_ms += after.children_ms - before.children_ms;
            runs += form.world().engine->starts() - starts;
            QApplication::processEvents();

            before = cpu_now();
            start = Clock::now();
            for (const std::string& deck : decks) {
                write_all("deck.txt", deck);
                // As an evaluation deletes o.txt: a report written over in
                // place costs the file system more than a new one.
                ::unlink("alone.txt");
                run_nec2c_alone("-ideck.txt");
            }
            alone += ms_since(start);
            after = cpu_now();
            alone_cpu += after.children_ms - before.children_ms;
        }
        std::printf("    %s: %d engine runs (%zu decks a click, the core's); window %.1f ms, nec2c alone %.1f ms, "
                    "ratio %.2f (goal: at most 1.1)\n",
                    c.caption, runs, decks.size(), wall, alone, wall / alone);
        std::printf("    %s: Halvorn's own CPU %.1f ms = %.1f %% of its engines' CPU %.1f ms (goal: at most 15 %%); "
                    "nec2c alone's CPU %.1f ms\n",
                    c.caption, own.self_ms, 100.0 * own.self_ms / engines.children_ms, engines.children_ms,
                    alone_cpu);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The window's path runs on the display when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    QApplication app(argc, argv);
    prepare_application();  // the fonts the window was drawn for, as Halvorn sets them
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int window_repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::printf("engine                                 %s\n", Engine_Runner::find_engine().c_str());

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
    std::printf("engine CPU per evaluation              %.3f ms\n", engine_cpu);
    std::printf("nec2c alone CPU per run                %.3f ms\n", nec2c_cpu);
    std::printf("Halvorn's own CPU / nec2c CPU          %.0f %%   (goal: at most 20 %%)\n",
                100.0 * own_cpu / nec2c_cpu);
    bench_commands();
    bench_window(platform, window_repeats);
    std::filesystem::current_path("/");
    return 0;
}
