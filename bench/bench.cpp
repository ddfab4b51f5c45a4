// Prints what an evaluation costs against the engine alone, what each
// tuning command does and costs on the start-up design, and what a band
// sweep window's refresh costs.
//
//   halvorn_bench [RUNS [WINDOW_REPEATS]]
//   halvorn_bench --commands   (each command's runs and boxes, for tests)
//   halvorn_bench --map        (the trade-off map's section alone)
//   halvorn_bench --pattern [N], --batch [N], --window [N]
//                              (that section alone, N times)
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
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
#include "state/os.h"
#include "state/run_context.h"
#include "state/world.h"
#include "tuning/commands.h"
#include "tuning/evaluation.h"
#include "tuning/map.h"
#include "tuning/pattern.h"
#include "tuning/precalc_run.h"
#include "tuning/reactance.h"
#include "tuning/sweep.h"
#include "tuning/workers.h"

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
    bool whole = false;
    return os::read_file(name, std::size_t(1) << 26, whole);
}

void write_all(const std::string& name, const std::string& text) { (void)os::write_file(name, text); }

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
    // Each engine start is reported, its deck i.txt in place.
    Run_Context context([&](const Progress&) { decks.push_back(read_all("i.txt")); });
    w.context = &context;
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
    std::vector<double> help_ms;  // the program's own start and end, no engine
    const int calls = std::min(runs, 100);
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        run_quietly(batch, {batch, "run-once"});
        once_ms.push_back(ms_since(start));
        start = Clock::now();
        run_nec2c_alone();
        once_alone_ms.push_back(ms_since(start));
        start = Clock::now();
        run_quietly(batch, {batch, "--help"});
        help_ms.push_back(ms_since(start));
    }
    std::printf("    run-once, %d calls: median %.3f ms a call, nec2c alone %.3f ms; ratio %.2f "
                "(start-up of the program included; goal: at most 1.3)\n",
                calls, median(once_ms), median(once_alone_ms), median(once_ms) / median(once_alone_ms));
    std::printf("    of it halvorn-batch's own start and end (--help) %.3f ms, %.2f of nec2c alone; the rest "
                "(private folder, deck, engine's start, report, output) %.3f ms\n",
                median(help_ms), median(help_ms) / median(once_alone_ms),
                median(once_ms) - median(once_alone_ms) - median(help_ms));
}

// How soon a stop ends a private run while its engine computes: a long band
// sweep stopped after a moment, from the stop to the run's end as Stopped,
// with no engine and no private folder left.
void bench_stop(int repeats)
{
    std::vector<double> ms;
    World w;
    start_up(w);
    const Design design = design_of_boxes(w.panel);
    Request request = single_request(10);
    request.step_mhz = 0.01;
    request.count = 2000;  // far longer than the wait below
    for (int i = 0; i < repeats; ++i) {
        Run_Context context;
        Clock::time_point stopped_at{};
        bool stopped = false;
        std::thread run([&] {
            try {
                run_request(design, request, context);
            } catch (const Stopped&) {
                stopped = true;
            } catch (const Failure&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = Clock::now();
        context.stop();
        run.join();
        stopped_at = Clock::now();
        if (!stopped) {
            std::printf("\nstop of a private run: the run was not stopped\n");
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(stopped_at - start).count());
    }
    std::printf("\nstop of a private run (a 2000-point sweep, %d times): median %.3f ms, longest %.3f ms "
                "from the stop to its end as Stopped (goal: a few ms)\n",
                repeats, median(ms), *std::max_element(ms.begin(), ms.end()));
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

// Until a view's job has ended and its end is drawn.
void wait_for_job(View_Form& view)
{
    if (!view.computing())
        return;
    QEventLoop loop;
    QObject::connect(&view, &View_Form::recomputed, &loop, &QEventLoop::quit);
    loop.exec();
}

// One refresh of the pattern window (its runs, both cuts drawn and
// painted) against nec2c alone on the same decks, one after the other; and
// the first drawing of a fresh window.
void bench_pattern(int runs)
{
    World w;
    w.ws.vv_res = 1.00001;
    pre_calc(w);
    // Each refresh draws another design, as after a main-window command: two
    // designs in turn, a few millimetres apart.
    const Design start_up_design = design_of_boxes(w.panel);
    Design longer = start_up_design;
    longer.parasitic_half_length += 0.005;
    const Design designs[] = {start_up_design, longer};
    std::printf("\npattern window, start-up design and one 5 mm longer in turn, %d refreshes\n", runs);
    for (Ground ground : {Ground::free_space, Ground::average}) {
        // Over ground the elevation cut's fine points are a third run.
        const bool fine = ground != Ground::free_space;
        std::vector<Pattern> patterns;
        for (int d = 0; d < 2; ++d) {
            const Design& design = designs[d];
            patterns.push_back(run_pattern(design, ground));
            const std::string n = std::to_string(d);
            write_all("elevation" + n + ".txt", deck_for(design, cut_request(design, Plane::elevation, ground)));
            write_all("azimuth" + n + ".txt",
                      deck_for(design, cut_request(design, Plane::azimuth, ground, patterns[d].azimuth.elevation)));
            if (fine)
                write_all("fine" + n + ".txt", deck_for(design, fine_elevation_request(design, ground)));
        }
        const Pattern& pattern = patterns[0];

        int shown = 0;
        Document document;
        Conditions over;
        over.ground = ground;
        document.set_conditions(over);
        Pattern_Form form(document);
        form.show();
        std::vector<double> refresh;
        std::vector<double> alone;
        std::vector<double> computed;  // the runs without the window
        for (int i = 0; i < runs; ++i) {
            ++shown;
            const Design& design = designs[shown % 2];
            const std::string n = std::to_string(shown % 2);
            auto start = Clock::now();
            document.set_design(design, Document::Change::edited);
            form.recompute();
            wait_for_job(form);
            QCoreApplication::sendPostedEvents();  // the charts lay themselves out
            form.repaint();
            refresh.push_back(ms_since(start));

            start = Clock::now();
            run_pattern(design, ground);
            computed.push_back(ms_since(start));

            start = Clock::now();
            run_nec2c_alone(("-ielevation" + n + ".txt").c_str());
            run_nec2c_alone(("-iazimuth" + n + ".txt").c_str());
            if (fine)
                run_nec2c_alone(("-ifine" + n + ".txt").c_str());
            alone.push_back(ms_since(start));
        }
        const bool drawn = form.message().isEmpty();
        std::printf("  %-12s refresh %8.3f ms; nec2c alone on the same %d decks %8.3f ms; ratio %.2f (goal: at most 2)%s\n",
                    ground == Ground::free_space ? "free space" : "average gnd", median(refresh), fine ? 3 : 2,
                    median(alone), median(refresh) / median(alone), drawn ? "" : "  NOT DRAWN");
        std::printf("  %-12s of it the %d runs through the link %.3f ms (%s), the window's drawing about %.3f ms\n",
                    "", fine ? 3 : 2, median(computed), fine ? "in turn" : "both at once",
                    median(refresh) - median(computed));

        // A window built fresh, then its first drawing of the same cuts.
        std::vector<double> build;
        std::vector<double> first;
        for (int i = 0; i < std::max(3, runs / 4); ++i) {
            auto start = Clock::now();
            Document fresh_document;
            fresh_document.set_design(start_up_design, Document::Change::edited);
            Pattern_Form fresh(fresh_document);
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
    wait_for_job(window);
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
        wait_for_job(window);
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
        // Each click against nec2c alone right after it, and the median of
        // those: one click slowed by the machine moves a sum, not a median.
        std::vector<double> walls;
        std::vector<double> alones;
        std::vector<double> ratios;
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
            walls.push_back(ms_since(start));
            Cpu after = cpu_now();
            own.self_ms += after.self_ms - before.self_ms;
            engines.children_ms += after.children_ms - before.children_ms;
            runs += form.world().engine->starts() - starts;
            QApplication::processEvents();

            before = cpu_now();
            alones.push_back(nec2c_alone_on(decks));
            after = cpu_now();
            alone_cpu += after.children_ms - before.children_ms;
            ratios.push_back(walls.back() / alones.back());
        }
        std::printf("    %s: %d engine runs (%zu decks a click, the core's); a click %.1f ms, nec2c alone %.1f ms "
                    "(medians); ratio, the median of %d clicks', %.2f (goal: at most 1.1)\n",
                    std::string(c.caption).c_str(), runs, decks.size(), median(walls), median(alones), repeats,
                    median(ratios));
        std::printf("    %s: Halvorn's own CPU %.1f ms = %.1f %% of its engines' CPU %.1f ms (goal: at most 15 %%); "
                    "nec2c alone's CPU %.1f ms\n",
                    std::string(c.caption).c_str(), own.self_ms, 100.0 * own.self_ms / engines.children_ms, engines.children_ms,
                    alone_cpu);
    }
}

// nec2c started directly on each deck, by `loops` threads at once, each on
// every loops-th deck in a folder of its own; wall time in ms.
double nec2c_loops_on(const std::vector<std::string>& decks, int loops)
{
    const std::string base = std::filesystem::current_path().string();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < loops; ++t)
        threads.emplace_back([&, t] {
            const std::string dir = base + "/loop" + std::to_string(t);
            std::filesystem::create_directories(dir);
            for (std::size_t i = static_cast<std::size_t>(t); i < decks.size(); i += static_cast<std::size_t>(loops)) {
                write_all(dir + "/deck.txt", decks[i]);
                ::unlink((dir + "/out.txt").c_str());
                run_quietly("nec2c", {"nec2c", "-i" + dir + "/deck.txt", "-o" + dir + "/out.txt"});
            }
        });
    for (std::thread& t : threads)
        t.join();
    return ms_since(start);
}

// The design of the boxes at start-up.
Design start_up_design_of_bench()
{
    World w;
    start_up(w);
    return design_of_boxes(w.panel);
}

// The trade-off map on a fixed grid with 1 worker, 8 and one a core, each
// against as many nec2c loops on the decks it ran, in free space and over
// average ground (a smaller grid there: a run costs ten times as much);
// then the default 20 m map in both.
void bench_map()
{
    const int cores = default_workers();
    std::printf("\ntrade-off map (%d cores; the machine may be shared: loaded figures)\n", cores);
    std::vector<int> counts{1};
    if (cores >= 8)
        counts.push_back(8);
    if (cores != 1 && cores != 8)
        counts.push_back(cores);
    for (const Ground ground : {Ground::free_space, Ground::average}) {
        Map_Settings s = default_map_settings(start_up_design_of_bench());
        s.ground = ground;
        const bool free = ground == Ground::free_space;
        s.spacing_wl = {0.06, 0.26, free ? 0.02 : 0.04};
        s.reflector_wl = {0.48, 0.52, free ? 0.002 : 0.004};
        s.director_wl = {0.42, 0.46, free ? 0.002 : 0.004};
        double one_worker_ms = 0;
        for (int workers : counts) {
            s.workers = workers;
            std::vector<std::string> decks;
            Map_Hooks hooks;
            hooks.on_run = [&](const Design& d, const Request& r) { decks.push_back(deck_for(d, r)); };
            const Cpu before = cpu_now();
            const auto start = Clock::now();
            const Map_Table table = run_map(s, Run_Context::none(), hooks);
            const double map_ms = ms_since(start);
            const Cpu after = cpu_now();
            const double loops_ms = nec2c_loops_on(decks, workers);
            if (workers == 1)
                one_worker_ms = map_ms;
            const long runs = std::max(1L, table.figures.engine_runs);
            std::printf("    %s, fixed grid, %2d worker(s): %ld designs (%ld on the front, %ld failed), %ld engine "
                        "runs (%.2f a design); map %.0f ms, %d bare nec2c loops %.0f ms; %.1f runs/s against %.1f; "
                        "ratio %.2f (goal: at most 1.1)",
                        free ? "free space" : "average ground", workers, table.figures.designs,
                        table.figures.front_designs, table.figures.failed, table.figures.engine_runs,
                        static_cast<double>(table.figures.engine_runs) / std::max(1L, table.figures.designs), map_ms,
                        workers, loops_ms, 1000.0 * runs / map_ms, 1000.0 * runs / loops_ms, map_ms / loops_ms);
            std::printf("; Halvorn's own CPU %.2f ms a run, the engine's %.2f ms",
                        (after.self_ms - before.self_ms) / runs, (after.children_ms - before.children_ms) / runs);
            if (workers > 1)
                std::printf("; %.2fx one worker%s", one_worker_ms / map_ms,
                            workers == 8 ? " (goal: at least 6x with 8 or more cores)" : "");
            std::printf("\n");
        }
    }

    for (const Ground ground : {Ground::free_space, Ground::average}) {
        Map_Settings full = default_map_settings(start_up_design_of_bench());
        full.ground = ground;
        const Cpu before = cpu_now();
        const auto start = Clock::now();
        const Map_Table table = run_map(full);
        const double seconds = ms_since(start) / 1000;
        const Cpu after = cpu_now();
        // The CPU it took, spread over every core, is its time on a machine of its own.
        const double cpu_s = (after.self_ms - before.self_ms + after.children_ms - before.children_ms) / 1000;
        std::printf("    default 20 m map, %s, %d workers: %ld designs (%ld on the front, %ld failed), %ld engine "
                    "runs (%.2f a design), %.1f s (goal: under %s on 15 cores); its CPU %.0f s, %.1f s on %d "
                    "cores of its own\n",
                    ground == Ground::free_space ? "free space" : "average ground half a wavelength up", cores,
                    table.figures.designs, table.figures.front_designs, table.figures.failed,
                    table.figures.engine_runs,
                    static_cast<double>(table.figures.engine_runs) / std::max(1L, table.figures.designs), seconds,
                    ground == Ground::free_space ? "20 s" : "180 s", cpu_s, cpu_s / cores, cores);
        if (!table.figures.first_failure.empty())
            std::printf("    first failure: %s\n", table.figures.first_failure.c_str());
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
    if (argc > 1 && std::string(argv[1]) == "--map") {
        bench_map();
        std::filesystem::current_path("/");
        return 0;
    }
    // One section alone, to measure it steadily, many times over.
    if (argc > 1 && (std::string(argv[1]) == "--pattern" || std::string(argv[1]) == "--batch" ||
                     std::string(argv[1]) == "--window")) {
        const int times = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
        if (std::string(argv[1]) == "--pattern") {
            bench_pattern(times);
        } else if (std::string(argv[1]) == "--window") {
            bench_window(QGuiApplication::platformName().toStdString(), times);
        } else {
            Engine_Runner engine;
            World start;
            start.engine = &engine;
            start_up(start);
            run_once(start);  // leaves i.txt for nec2c alone
            bench_batch(bin + "/halvorn-batch", times);
        }
        std::filesystem::current_path("/");
        return 0;
    }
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
    bench_stop(10);
    bench_map();
    std::filesystem::current_path("/");
    return 0;
}
