// Prints what an evaluation costs against the engine alone, what each
// tuning command does and costs on the start-up design, and what a band
// sweep window's refresh costs.
//
//   halvorn_bench [RUNS [WINDOW_REPEATS]]
//   halvorn_bench --commands   (each command's runs and boxes, for tests)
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/application.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sweep_form.h"
#include "engine/link.h"
#include "engine/runner.h"
#include "state/world.h"
#include "tuning/commands.h"
#include "tuning/pattern.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"
#include "tuning/sweep.h"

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

// Runs a program to its end, its output thrown away; whether it succeeded.
bool run_quietly(const std::string& program, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_nec2c_alone(const char* deck = "-ii.txt") { return run_quietly("nec2c", {"nec2c", deck, "-oalone.txt"}); }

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

// Runs a command on the start-up design; returns the world it leaves.
void run_command_on_start_up(World& w, Engine_Runner& engine, void (*procedure)(World&))
{
    w.engine = &engine;
    start_up(w);
    procedure(w);
}

// The decks a command evaluates on the start-up design, in order.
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

// nec2c alone on each of the decks, one after another; wall time in ms.
double nec2c_alone_on(const std::vector<std::string>& decks)
{
    const auto start = Clock::now();
    for (const std::string& deck : decks) {
        write_all("deck.txt", deck);
        // As an evaluation deletes o.txt: a report written over in place
        // costs the file system more than a new one.
        ::unlink("alone.txt");
        run_nec2c_alone("-ideck.txt");
    }
    return ms_since(start);
}

// For the window tests: each command on the start-up design, one line each,
// tab-separated: its command-line name, its engine runs, then the texts of
// the boxes Text1 to Text12.
void print_commands()
{
    for (const Command& c : commands()) {
        Engine_Runner engine;
        World w;
        run_command_on_start_up(w, engine, c.procedure);
        std::printf("%.*s\t%d", static_cast<int>(c.name.size()), c.name.data(), engine.starts());
        for (Box b : all_boxes)
            std::printf("\t%s", w.panel.text(b).c_str());
        std::printf("\n");
    }
}

// What halvorn-batch costs an evaluation against nec2c alone: a command of
// many evaluations, then one evaluation a call, start-up of the program
// included.
void bench_batch(const std::string& batch, int runs)
{
    std::printf("\nhalvorn-batch (%s)\n", batch.c_str());
    const Command& many = *command_named("fb-ref-all");
    const std::vector<std::string> decks = decks_of(many.procedure);
    std::vector<double> batch_ms;
    std::vector<double> alone_ms;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        if (!run_quietly(batch, {batch, std::string(many.name)})) {
            std::printf("    halvorn-batch %.*s failed\n", static_cast<int>(many.name.size()), many.name.data());
            return;
        }
        batch_ms.push_back(ms_since(start));
        alone_ms.push_back(nec2c_alone_on(decks));
    }
    const double n = static_cast<double>(decks.size());
    std::printf("    %.*s: %zu evaluations; per evaluation %.3f ms, nec2c alone %.3f ms; ratio %.2f "
                "(goal: at most 1.2)\n",
                static_cast<int>(many.name.size()), many.name.data(), decks.size(), median(batch_ms) / n,
                median(alone_ms) / n, median(batch_ms) / median(alone_ms));

    std::vector<double> once_ms;
    std::vector<double> once_alone_ms;
    const int calls = std::min(runs, 100);
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        run_quietly(batch, {batch, "run-once"});
        once_ms.push_back(ms_since(start));
        const auto alone_start = Clock::now();
        run_nec2c_alone();
        once_alone_ms.push_back(ms_since(alone_start));
    }
    std::printf("    run-once, %d calls: median %.3f ms a call, nec2c alone %.3f ms; ratio %.2f "
                "(start-up of the program included)\n",
                calls, median(once_ms), median(once_alone_ms), median(once_ms) / median(once_alone_ms));
}

bool timed_against_engine(const Command& c) { return c.name == "optimize-x" || c.name == "fb-ref-all"; }

void bench_commands()
{
    std::printf("\n%-14s %6s %9s  %-8s %-8s %-6s | %-8s %-8s %-9s %-9s %-8s\n", "command", "runs", "wall ms",
                "DE half", "REF half", "space", "fwd dB", "rev dB", "R ohm", "X ohm", "F/B dB");
    for (const Command& c : commands()) {
        // Once to collect the decks it evaluates, once timed.
        const std::vector<std::string> decks = decks_of(c.procedure);
        Engine_Runner engine;
        World w;
        const Cpu before = cpu_now();
        const auto start = Clock::now();
        run_command_on_start_up(w, engine, c.procedure);
        const double wall = ms_since(start);
        const Cpu after = cpu_now();
        const Panel& p = w.panel;
        const std::string caption(c.caption);
        std::printf("%-14s %6d %9.1f  %-8s %-8s %-6s | %-8s %-8s %-9s %-9s %-8s\n", caption.c_str(),
                    engine.starts(), wall, p.text(Box::Text5).c_str(), p.text(Box::Text6).c_str(),
                    p.text(Box::Text7).c_str(), p.text(Box::Text1).c_str(), p.text(Box::Text2).c_str(),
                    p.text(Box::Text3).c_str(), p.text(Box::Text4).c_str(), p.text(Box::Text8).c_str());
        if (!timed_against_engine(c))
            continue;
        const Cpu alone_before = cpu_now();
        const double alone = nec2c_alone_on(decks);
        const Cpu alone_after = cpu_now();
        std::printf("    %s: %zu evaluations, %.1f ms; nec2c alone on the same decks %.1f ms; ratio %.2f "
                    "(goal: at most 1.5); Halvorn's own CPU %.1f ms = %.0f %% of nec2c's %.1f ms (goal: at most 20 %%)\n",
                    caption.c_str(), decks.size(), wall, alone, wall / alone, after.self_ms - before.self_ms,
                    100.0 * (after.self_ms - before.self_ms) / (alone_after.children_ms - alone_before.children_ms),
                    alone_after.children_ms - alone_before.children_ms);
    }
}

// One refresh of the pattern window (both cuts run, drawn and painted)
// against nec2c alone on the same two decks, one after the other; and the
// first drawing of a fresh window.
void bench_pattern(int runs)
{
    World w;
    w.ws.vv_res = 1.00001;
    pre_calc(w);
    const Design design = design_of_boxes(w.panel);
    std::printf("\npattern window, start-up design, %d refreshes\n", runs);
    for (Ground ground : {Ground::free_space, Ground::average}) {
        const Pattern pattern = run_pattern(design, ground);
        write_all("elevation.txt", deck_for(design, cut_request(design, Plane::elevation, ground)));
        write_all("azimuth.txt", deck_for(design, cut_request(design, Plane::azimuth, ground,
                                                               pattern.azimuth.elevation)));

        Pattern_Form form([&] { return design; });
        form.ground_box()->setCurrentIndex(ground == Ground::free_space ? 0 : 2);
        form.show();
        std::vector<double> refresh;
        std::vector<double> alone;
        std::vector<double> computed;  // the two runs without the window
        for (int i = 0; i < runs; ++i) {
            auto start = Clock::now();
            form.refresh();
            QCoreApplication::sendPostedEvents();  // the charts lay themselves out
            form.repaint();
            refresh.push_back(ms_since(start));

            start = Clock::now();
            run_pattern(design, ground);
            computed.push_back(ms_since(start));

            start = Clock::now();
            run_nec2c_alone("-ielevation.txt");
            run_nec2c_alone("-iazimuth.txt");
            alone.push_back(ms_since(start));
        }
        const bool drawn = form.message().isEmpty();
        std::printf("  %-12s refresh %8.3f ms; nec2c alone on both decks %8.3f ms; ratio %.2f (goal: at most 2)%s\n",
                    ground == Ground::free_space ? "free space" : "average gnd", median(refresh), median(alone),
                    median(refresh) / median(alone), drawn ? "" : "  NOT DRAWN");
        std::printf("  %-12s of it the two runs through the link %.3f ms, the window's drawing about %.3f ms\n", "",
                    median(computed), median(refresh) - median(computed));

        // A window built fresh, then its first drawing of the same cuts.
        std::vector<double> build;
        std::vector<double> first;
        for (int i = 0; i < std::max(3, runs / 4); ++i) {
            auto start = Clock::now();
            Pattern_Form fresh([&] { return design; });
            fresh.show();
            QCoreApplication::sendPostedEvents();
            build.push_back(ms_since(start));
            start = Clock::now();
            fresh.draw(pattern);
            QCoreApplication::sendPostedEvents();
            fresh.repaint();
            first.push_back(ms_since(start));
        }
        std::printf("  %-12s window built and shown %.3f ms; first drawing %.3f ms (goal: at most 25 ms)\n", "",
                    median(build), median(first));
    }
}

// The sweep window's Refresh on the start-up design over 20 m, 41 points:
// the click to the plots painted, and the engine run and reading alone,
// against nec2c started directly on the same deck.
void bench_sweep(int runs)
{
    Main_Form form;
    form.world().ws.vv_res = 1.00001;
    form.command(pre_calc);
    form.show_sweep();
    Sweep_Form& window = *form.sweep_form();
    QApplication::processEvents();
    if (!window.message().isEmpty()) {
        std::fprintf(stderr, "band sweep failed: %s\n", window.message().toLocal8Bit().constData());
        return;
    }
    const Design design = design_of_boxes(form.world().panel);
    const Sweep_Settings settings = default_settings(design.frequency);
    write_all("sweep.txt", deck_for(design, sweep_request(settings)));

    std::vector<double> refresh;
    std::vector<double> run_read;
    std::vector<double> alone;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        window.refresh_button()->click();
        QApplication::processEvents();  // the charts' scenes take their changes
        window.repaint();
        refresh.push_back(ms_since(start));

        start = Clock::now();
        run_sweep(design, settings);
        run_read.push_back(ms_since(start));

        start = Clock::now();
        run_nec2c_alone("-isweep.txt");
        alone.push_back(ms_since(start));
    }
    const double r = median(refresh);
    const double rr = median(run_read);
    const double a = median(alone);
    std::printf("\nband sweep, %d points, %d refreshes\n", settings.points, runs);
    std::printf("refresh, click to plots drawn, median   %.1f ms\n", r);
    std::printf("run and read alone, median               %.1f ms\n", rr);
    std::printf("drawing, the difference                  %.1f ms\n", r - rr);
    std::printf("nec2c alone on the same deck, median     %.1f ms\n", a);
    std::printf("ratio run and read / nec2c alone         %.2f\n", rr / a);
    std::printf("ratio refresh / nec2c alone              %.2f\n", r / a);

    // A 100 Hz zoom, then the band again and a range far wider: each
    // refresh, click to plots drawn, in the real window.
    const auto refresh_over = [&](const char* start, const char* stop) {
        window.start_box()->setText(QString::fromLatin1(start));
        window.stop_box()->setText(QString::fromLatin1(stop));
        const auto begin = Clock::now();
        window.refresh_button()->click();
        QApplication::processEvents();
        window.repaint();
        return ms_since(begin);
    };
    const double zoom = refresh_over("14.15", "14.1501");
    const double band = refresh_over("14", "14.35");
    const double wide = refresh_over("1.8", "29.7");
    std::printf("zoom 14.15-14.1501 %.1f ms, then 14-14.35 %.1f ms, then 1.8-29.7 %.1f ms (goal: each well under "
                "1 s)%s\n",
                zoom, band, wide, window.message().isEmpty() ? "" : " (the last one failed)");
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
    for (const char* name : {"optimize-x", "fb-ref-all"}) {
        const Command& c = *command_named(name);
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
            alone += nec2c_alone_on(decks);
            after = cpu_now();
            alone_cpu += after.children_ms - before.children_ms;
        }
        std::printf("    %s: %d engine runs (%zu decks a click, the core's); window %.1f ms, nec2c alone %.1f ms, "
                    "ratio %.2f (goal: at most 1.1)\n",
                    std::string(c.caption).c_str(), runs, decks.size(), wall, alone, wall / alone);
        std::printf("    %s: Halvorn's own CPU %.1f ms = %.1f %% of its engines' CPU %.1f ms (goal: at most 15 %%); "
                    "nec2c alone's CPU %.1f ms\n",
                    std::string(c.caption).c_str(), own.self_ms, 100.0 * own.self_ms / engines.children_ms, engines.children_ms,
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
    const bool commands_only = argc > 1 && std::string(argv[1]) == "--commands";
    const int runs = argc > 1 && !commands_only ? std::max(1, std::atoi(argv[1])) : 300;
    const int window_repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::printf("engine                                 %s\n", Engine_Runner::find_engine().c_str());

    QTemporaryDir folder;
    std::filesystem::current_path(folder.path().toStdString());
    if (commands_only) {
        print_commands();
        std::filesystem::current_path("/");
        return 0;
    }

    Engine_Runner engine;
    World w;
    w.engine = &engine;
    start_up(w);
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
    bench_batch(bin + "/halvorn-batch", runs);
    bench_pattern(std::max(5, runs / 10));
    bench_sweep(std::max(5, runs / 10));
    std::filesystem::current_path("/");
    return 0;
}
