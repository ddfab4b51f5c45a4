// Prints what an evaluation costs against the engine alone, what each
// tuning command does and costs on the start-up design, what the views'
// refreshes cost against the engine alone on the decks they ran, and what
// the trade-off map costs, in the core and in its window against
// halvorn-batch.
//
//   halvorn_bench [RUNS [WINDOW_REPEATS]]
//   halvorn_bench --commands   (each command's runs and boxes, for tests)
//   halvorn_bench --map        (the trade-off map's section alone)
//   halvorn_bench --pattern [N], --sweep [N], --batch [N], --window [N],
//                 --tradeoffs [N]  (that section alone, N times)
//
// It runs with settings of its own in a private configuration folder, so
// that no view starts from what a user last chose.
//
// One evaluation is write_input_file + get_output_data with the engine
// Halvorn finds (nec2c itself unless a nec2++ is on the search path), on the
// start-up design, in a temporary folder. The engine alone is nec2c started
// directly on the same deck (or, for a command or a view, on each of the
// decks it ran, one after another).
//
// The window's path: the real main window (on the display when there is
// one, else offscreen), its Optimize X and FB Ref All buttons clicked,
// against the same bare nec2c runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app/application.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sweep_form.h"
#include "app/tradeoff_form.h"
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

// Runs a program to its end, its standard output into the file `out`;
// whether it succeeded.
bool run_into(const std::string& program, std::vector<std::string> args, const std::string& out)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The same, its output thrown away.
bool run_quietly(const std::string& program, std::vector<std::string> args)
{
    return run_into(program, std::move(args), "/dev/null");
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
// The decks are written before the clock starts, as a view's job has its
// decks in hand.
double nec2c_alone_on(const std::vector<std::string>& decks)
{
    for (std::size_t i = 0; i < decks.size(); ++i)
        write_all("deck" + std::to_string(i) + ".txt", decks[i]);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < decks.size(); ++i) {
        // As an evaluation deletes o.txt: a report written over in place
        // costs the file system more than a new one.
        ::unlink("alone.txt");
        run_nec2c_alone(("-ideck" + std::to_string(i) + ".txt").c_str());
    }
    return ms_since(start);
}

// The decks of the private runs made while it lives (views, maps), in the
// order they went to the engine: what a view ran, not what the bench
// supposes it ran.
class Deck_Recorder {
public:
    Deck_Recorder()
    {
        watch_private_decks([this](const std::string& deck) {
            std::lock_guard lock(mutex_);
            decks_.push_back(deck);
        });
    }
    ~Deck_Recorder() { watch_private_decks({}); }
    Deck_Recorder(const Deck_Recorder&) = delete;
    Deck_Recorder& operator=(const Deck_Recorder&) = delete;
    // The decks since the last take.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(decks_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> decks_;
};

// The fields of a card, after its two letters.
std::vector<std::string> card_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t from = 3;
    while (from < line.size()) {
        const std::size_t comma = line.find(',', from);
        std::string field = line.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        field.erase(0, field.find_first_not_of(' '));
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return fields;
}

// The world a deck computes in, as its cards state it: the ground (GN), the
// wires' height over it (GW) and their conductivity (LD 5).
std::string world_of(const std::string& deck)
{
    std::string ground = "free space";
    std::string height;
    std::string conductivity;
    std::size_t from = 0;
    while (from < deck.size()) {
        std::size_t end = deck.find('\n', from);
        if (end == std::string::npos)
            end = deck.size();
        std::string line = deck.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> f = card_fields(line);
        if (line.rfind("GN 1,", 0) == 0)
            ground = "perfect ground";
        else if (line.rfind("GN 2,", 0) == 0 && f.size() > 5)
            ground = "Sommerfeld-Norton ground (GN 2), relative permittivity " + f[4] + ", conductivity " + f[5] +
                     " S/m";
        else if (line.rfind("GN ", 0) == 0 && line.rfind("GN -1,", 0) != 0)
            ground = "ground " + line;
        else if (line.rfind("GW 1,", 0) == 0 && f.size() > 4)
            height = f[4];
        else if (line.rfind("LD 5,", 0) == 0 && f.size() > 4)
            conductivity = f[4];
    }
    std::string words = ground;
    if (ground != "free space")
        words += ", the wires " + height + " m up";
    words += conductivity.empty() ? ", perfect conductors" : ", wires of " + conductivity + " S/m";
    return words;
}

// The worlds of the decks, each once, in the order met.
std::string worlds_of(const std::vector<std::string>& decks)
{
    std::vector<std::string> worlds;
    for (const std::string& deck : decks)
        if (const std::string w = world_of(deck); std::find(worlds.begin(), worlds.end(), w) == worlds.end())
            worlds.push_back(w);
    std::string words;
    for (const std::string& w : worlds)
        words += (words.empty() ? "" : "; ") + w;
    return words.empty() ? std::string("no deck") : words;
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

// The decks' count and world, for a line that says what a view ran.
std::string decks_words(const std::vector<std::string>& decks)
{
    return std::to_string(decks.size()) + (decks.size() == 1 ? " deck" : " decks") + ", " + worlds_of(decks);
}

// One refresh of the pattern window (its runs, both cuts drawn and
// painted) against nec2c alone on the decks that refresh ran, one after the
// other; and the first drawing of a fresh window.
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
        const Pattern pattern = run_pattern(start_up_design, ground);

        int shown = 0;
        Document document;
        Conditions over;
        over.ground = ground;
        document.set_conditions(over);
        Pattern_Form form(document);
        form.show();
        Deck_Recorder recorder;
        std::vector<double> refresh;
        std::vector<double> alone;
        std::vector<double> computed;  // the core's runs without the window
        std::vector<std::string> ran;  // the decks of the last refresh
        bool same_decks = true;        // the core's runs ran the window's decks
        for (int i = 0; i < runs; ++i) {
            ++shown;
            const Design& design = designs[shown % 2];
            recorder.take();
            auto start = Clock::now();
            // As after a command of the main window: the view follows it.
            document.set_design(design, Document::Change::evaluated);
            wait_for_job(form);
            QCoreApplication::sendPostedEvents();  // the charts lay themselves out
            form.repaint();
            refresh.push_back(ms_since(start));
            ran = recorder.take();

            start = Clock::now();
            run_pattern(design, ground);
            computed.push_back(ms_since(start));
            std::vector<std::string> core = recorder.take();
            std::vector<std::string> window = ran;
            std::sort(core.begin(), core.end());
            std::sort(window.begin(), window.end());
            same_decks = same_decks && core == window;

            alone.push_back(nec2c_alone_on(ran));
        }
        const bool drawn = form.message().isEmpty();
        const char* name = ground == Ground::free_space ? "free space" : "over ground";
        std::printf("  %-12s the window's runs: %s\n", name, decks_words(ran).c_str());
        std::printf("  %-12s refresh %8.3f ms; nec2c alone on the same %zu decks %8.3f ms; ratio %.2f (goal: at most "
                    "2)%s\n",
                    "", median(refresh), ran.size(), median(alone), median(refresh) / median(alone),
                    drawn ? "" : "  NOT DRAWN");
        std::printf("  %-12s of it the runs through the core's run_pattern %.3f ms (%s; %s), the window's drawing "
                    "about %.3f ms\n",
                    "", median(computed), ground == Ground::free_space ? "both at once" : "in turn",
                    same_decks ? "the same decks" : "NOT the window's decks", median(refresh) - median(computed));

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

// The sweep window's Refresh on the start-up design over 20 m, 41 points,
// as a new user's window sweeps it: the click to the plots painted, against
// nec2c started directly on the decks that refresh ran; and the core's run
// and reading alone.
void bench_sweep(int runs)
{
    Main_Form form;
    form.world().ws.vv_res = 1.00001;
    form.command(pre_calc);
    Deck_Recorder recorder;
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

    std::vector<double> refresh;
    std::vector<double> run_read;
    std::vector<double> alone;
    std::vector<double> core_alone;  // nec2c alone on the core's decks, where they differ
    std::vector<std::string> ran;
    bool same_decks = true;
    for (int i = 0; i < runs; ++i) {
        recorder.take();
        auto start = Clock::now();
        window.refresh_button()->click();
        wait_for_job(window);
        QApplication::processEvents();  // the charts' scenes take their changes
        window.repaint();
        refresh.push_back(ms_since(start));
        ran = recorder.take();

        start = Clock::now();
        run_sweep(design, settings);
        run_read.push_back(ms_since(start));
        const std::vector<std::string> core = recorder.take();
        same_decks = same_decks && core == ran;

        alone.push_back(nec2c_alone_on(ran));
        if (core != ran)
            core_alone.push_back(nec2c_alone_on(core));
    }
    const double r = median(refresh);
    const double rr = median(run_read);
    const double a = median(alone);
    const double ca = core_alone.empty() ? a : median(core_alone);
    std::printf("\nband sweep, %d points, %d refreshes\n", settings.points, runs);
    std::printf("the window's runs                        %s\n", decks_words(ran).c_str());
    std::printf("the window's figures                     %s\n",
                window.figures().split(QLatin1Char('\n')).join(QStringLiteral(" | ")).toLocal8Bit().constData());
    std::printf("refresh, click to plots drawn, median   %.1f ms\n", r);
    std::printf("nec2c alone on the same decks, median    %.1f ms\n", a);
    std::printf("ratio refresh / nec2c alone              %.2f   (goal: at most 1.5)\n", r / a);
    std::printf("the core's run_sweep and reading, median %.1f ms (%s)\n", rr,
                same_decks ? "the same decks" : "other decks: the core's default sweep");
    std::printf("ratio run and read / nec2c alone         %.2f%s\n", rr / ca,
                same_decks ? "" : " (against nec2c alone on the core's own decks)");
    if (same_decks)
        std::printf("drawing, the difference                  %.1f ms\n", r - rr);
    else
        std::printf("drawing, the difference                  none: the core's run is not the window's\n");

    // A 100 Hz zoom, then the band again and a range far wider: each
    // refresh, click to plots drawn, in the real window.
    const auto refresh_over = [&](const char* start, const char* stop) {
        window.start_box()->setText(QString::fromLatin1(start));
        window.stop_box()->setText(QString::fromLatin1(stop));
        const auto begin = Clock::now();
        window.refresh_button()->click();
        wait_for_job(window);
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
        // The decks of one click, untimed, each read as its engine starts:
        // what the window evaluates, from the state each timed click starts.
        std::vector<std::string> decks;
        {
            Run_Context recording([&](const Progress&) { decks.push_back(read_all("i.txt")); });
            form.command(pre_calc);
            QApplication::processEvents();
            form.world().context = &recording;
            form.button(c.button)->click();
            form.world().context = nullptr;
            QApplication::processEvents();
        }
        std::printf("    %s: its decks, %s\n", std::string(c.caption).c_str(), decks_words(decks).c_str());
        bool same_runs = true;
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
            same_runs = same_runs && form.world().engine->starts() - starts == static_cast<int>(decks.size());
            QApplication::processEvents();

            before = cpu_now();
            alones.push_back(nec2c_alone_on(decks));
            after = cpu_now();
            alone_cpu += after.children_ms - before.children_ms;
            ratios.push_back(walls.back() / alones.back());
        }
        std::printf("    %s: %d engine runs (%zu decks a click, those of an untimed click%s); a click %.1f ms, "
                    "nec2c alone %.1f ms (medians); ratio, the median of %d clicks', %.2f (goal: at most 1.1)\n",
                    std::string(c.caption).c_str(), runs, decks.size(),
                    same_runs ? "" : "; NOT every click ran as many", median(walls), median(alones), repeats,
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
            if (workers == counts.front())
                std::printf("    the map's runs: %s\n", worlds_of(decks).c_str());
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

// A number as the command line reads it back, to the last bit.
std::string exact(double x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The value after `"name": ` in a JSON text, or NaN.
double json_number(const std::string& json, const std::string& name)
{
    const std::size_t at = json.find("\"" + name + "\": ");
    return at == std::string::npos ? std::nan("") : std::atof(json.c_str() + at + name.size() + 4);
}

// What one map of the trade-offs window did and cost.
struct Window_Map {
    double ms = 0;               // Start clicked to the map's end (its cutting errors, as halvorn-batch's), drawn
    double longest_gap_ms = 0;   // the longest the window's thread went without a 10 ms tick
    double longest_hover_ms = 0; // the longest a hover took
    int hovers = 0;
    double thread_cpu_ms = 0;    // the CPU the window's thread used while mapping
    double cpu_ms = 0;           // the CPU of the program's threads and its engines while mapping
    std::size_t rows = 0;
    QString status;              // the window's line once the map ended
    Map_Settings settings;
};

// The CPU time this thread has used, in ms.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void wait_exposed(QWidget& widget)
{
    for (int i = 0; i < 200 && !(widget.windowHandle() && widget.windowHandle()->isExposed()); ++i) {
        QApplication::processEvents();
        ::usleep(10000);
    }
}

// The trade-offs window of a fresh main window (so that no cache of an
// earlier map serves it), its map started with the settings it fills in
// and, when `stop_after_ms`, stopped then. While it maps, a 10 ms timer
// measures how long the window's thread is kept from its events, and every
// quarter second a hover over a point of the scatter is timed.
Window_Map window_map(int stop_after_ms = 0)
{
    Window_Map out;
    Main_Form form;
    form.show_tradeoffs();
    Tradeoff_Form& t = *form.tradeoff_form();
    wait_exposed(t);
    QApplication::processEvents();

    QEventLoop loop;
    bool mapping = true;
    auto last_tick = Clock::now();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (mapping)
            out.longest_gap_ms =
                std::max(out.longest_gap_ms, std::chrono::duration<double, std::milli>(now - last_tick).count());
        last_tick = now;
    });
    QTimer hover;
    hover.setInterval(250);
    QObject::connect(&hover, &QTimer::timeout, [&] {
        for (int b = 0; b < 4; ++b) {
            QScatterSeries* series = t.band_series(b);
            if (series->count() == 0)
                continue;
            // The pointer moved onto a point, as the window finds it.
            auto* view = t.findChild<QChartView*>(QStringLiteral("scatter"));
            const QPointF at = t.chart()->mapToPosition(series->at(series->count() / 2), series);
            const QPointF pixel = view->mapFromScene(t.chart()->mapToScene(at));
            QMouseEvent move(QEvent::MouseMove, pixel, view->viewport()->mapToGlobal(pixel), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            const auto start = Clock::now();
            QApplication::sendEvent(view->viewport(), &move);
            out.longest_hover_ms = std::max(out.longest_hover_ms, ms_since(start));
            // Counted where it found the design (a redraw since the last
            // hover lets the same point be found again).
            out.hovers += t.hover_text().contains(QStringLiteral("half lengths")) ? 1 : 0;
            return;
        }
    });
    Clock::time_point map_end{};
    double thread_cpu_at_start = 0;
    Cpu cpu_at_start{};
    QObject::connect(&t, &Tradeoff_Form::map_ended, [&] {
        map_end = Clock::now();
        mapping = false;
        out.status = t.status();
        const Cpu cpu = cpu_now();
        out.cpu_ms = cpu.self_ms - cpu_at_start.self_ms + cpu.children_ms - cpu_at_start.children_ms;
        out.rows = t.rows().size();
        out.thread_cpu_ms = thread_cpu_ms() - thread_cpu_at_start;
        loop.quit();
    });
    QTimer stopper;
    stopper.setSingleShot(true);
    Clock::time_point stop_clicked{};
    double stop_ms = 0;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        stop_clicked = Clock::now();
        t.stop_button()->click();
        stop_ms = ms_since(stop_clicked);
    });

    thread_cpu_at_start = thread_cpu_ms();
    cpu_at_start = cpu_now();
    const auto start = Clock::now();
    last_tick = start;
    tick.start();
    hover.start();
    if (stop_after_ms > 0)
        stopper.start(stop_after_ms);
    t.start_button()->click();
    out.settings = t.settings();
    loop.exec();
    out.ms = std::chrono::duration<double, std::milli>(map_end - start).count();
    if (stop_after_ms > 0)
        out.ms = stop_ms;  // for a stopped map: the click on Stop to its end
    return out;
}

// halvorn-batch map on the settings of a window's map, the same grid and
// workers; its wall time from its start to its end, and its figures.
struct Batch_Map {
    double ms = 0;
    double designs = 0, engine_runs = 0, seconds = 0;
    double cpu_ms = 0;  // its own and its engines' CPU
    bool ran = false;
    std::string differs;  // what of the window's world it cannot be given
};

Batch_Map batch_map(const std::string& batch, const Map_Settings& s)
{
    Batch_Map out;
    const auto range = [](const Grid_Range& r) { return exact(r.from) + ":" + exact(r.to) + ":" + exact(r.step); };
    std::vector<std::string> args{batch,
                                  "--jobs", std::to_string(s.workers > 0 ? s.workers : default_workers()),
                                  "--z0", exact(s.z0),
                                  "--band", exact(s.low_mhz) + ":" + exact(s.high_mhz),
                                  "--map-frequencies", std::to_string(s.frequencies),
                                  "--map-type", map_types_words()[static_cast<std::size_t>(s.types)],
                                  "--map-spacing", range(s.spacing_wl),
                                  "--map-reflector", range(s.reflector_wl),
                                  "--map-director", range(s.director_wl)};
    if (s.ground != Ground::free_space) {
        args.insert(args.end(), {"--ground", std::string(ground_name(s.ground)), "--height", exact(s.height)});
    }
    if (s.heights)
        args.insert(args.end(), {"--map-heights", range(*s.heights)});
    if (s.feed == Map_Feed::best_swr)
        args.insert(args.end(), {"--map-feed", map_feed_words()[static_cast<std::size_t>(s.feed)]});
    if (s.hairpin)
        args.insert(args.end(), {"--map-match", map_match_words()[1]});
    if (s.conductivity != 0)
        out.differs = "the window's wires are of " + exact(s.conductivity) + " S/m, halvorn-batch's perfect";
    if (s.knife_edges && s.cutting_error != default_cutting_error)
        out.differs += (out.differs.empty() ? "" : "; ") + std::string("the window's cutting error is ") +
                       exact(s.cutting_error * 100) + " %, halvorn-batch's 0.1 %";
    args.push_back("map");
    const auto start = Clock::now();
    const Cpu before = cpu_now();
    out.ran = run_into(batch, args, "map.json");
    out.ms = ms_since(start);
    out.cpu_ms = cpu_now().children_ms - before.children_ms;
    const std::string json = read_all("map.json");
    out.designs = json_number(json, "designs");
    out.engine_runs = json_number(json, "engine_runs");
    out.seconds = json_number(json, "seconds");
    return out;
}

// The trade-offs window's map against halvorn-batch map on the same grid
// and workers, in turn (the order swapped each time, so that a change in the
// machine's load touches both alike); then a map stopped in the window.
void bench_tradeoffs(const std::string& batch, int repeats)
{
    std::printf("\ntrade-offs window (Qt's %s platform) against halvorn-batch map: the window's default map of the "
                "start-up design, %d times each in turn\n",
                QGuiApplication::platformName().toLocal8Bit().constData(), repeats);
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    std::vector<double> gaps;
    std::vector<double> hovers;
    Map_Settings settings;  // the window's, as the first pair's window mapped
    for (int r = 0; r < repeats; ++r) {
        Window_Map w;
        Batch_Map b;
        if (r % 2 == 0) {
            w = window_map();
            settings = w.settings;
            b = batch_map(batch, settings);
        } else {
            b = batch_map(batch, settings);
            w = window_map();
        }
        if (!b.ran) {
            std::printf("    halvorn-batch map failed\n");
            return;
        }
        ratios.push_back(w.ms / b.ms);
        cpu_ratios.push_back(w.cpu_ms / b.cpu_ms);
        gaps.push_back(w.longest_gap_ms);
        hovers.push_back(w.longest_hover_ms);
        std::printf("    %d: window %.2f s (%zu designs; its line: %s), halvorn-batch %.2f s (%.0f designs, %.0f engine "
                    "runs; its map %.2f s); ratio %.2f%s%s\n",
                    r + 1, w.ms / 1000, w.rows, w.status.toLocal8Bit().constData(), b.ms / 1000, b.designs,
                    b.engine_runs, b.seconds, w.ms / b.ms, b.differs.empty() ? "" : "; NOT alike: ",
                    b.differs.c_str());
        std::printf("       CPU, the window's program and its engines %.1f s, halvorn-batch and its engines %.1f s; "
                    "ratio %.3f\n",
                    w.cpu_ms / 1000, b.cpu_ms / 1000, w.cpu_ms / b.cpu_ms);
        std::printf("       the window's thread: %.2f s of CPU; longest without its 10 ms tick %.1f ms; %d hovers, "
                    "longest %.1f ms\n",
                    w.thread_cpu_ms / 1000, w.longest_gap_ms, w.hovers, w.longest_hover_ms);
    }
    std::printf("trade-offs window map / halvorn-batch map   %.2f   (median of %d pairs, %.2f to %.2f; goal: at most "
                "1.1)\n",
                median(ratios), repeats, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("    the same in CPU, the programs' own and their engines': %.3f (median, %.3f to %.3f); the window "
                "live all the while: its thread kept from its events at most %.1f ms, a hover at most %.1f ms\n",
                median(cpu_ratios), *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
                *std::max_element(cpu_ratios.begin(), cpu_ratios.end()), *std::max_element(gaps.begin(), gaps.end()),
                *std::max_element(hovers.begin(), hovers.end()));
    const Window_Map stopped = window_map(1000);
    std::printf("    Stop 1 s into a map: the window stopped in %.1f ms, %zu designs kept; its line: %s\n", stopped.ms,
                stopped.rows, stopped.status.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    // The window's path runs on the display when there is one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    // Settings of its own, whatever the user's: the views keep their ground,
    // height, match and typed ranges in the user's configuration folder, and
    // what a user last clicked must not move a figure. Set before anything
    // reads a setting.
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/halvorn-bench-settings-XXXXXX"));
    if (!config.isValid()) {
        std::fprintf(stderr, "halvorn_bench: no private configuration folder could be made in %s (%s)\n",
                     QDir::tempPath().toLocal8Bit().constData(), config.errorString().toLocal8Bit().constData());
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    prepare_application();  // the fonts the window was drawn for, as Halvorn sets them
    const bool commands_only = argc > 1 && std::string(argv[1]) == "--commands";
    const int runs = argc > 1 && !commands_only ? std::max(1, std::atoi(argv[1])) : 300;
    const int window_repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    std::printf("engine                                 %s\n", Engine_Runner::find_engine().c_str());
    const QString views_file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"),
                                         QStringLiteral("views"))
                                   .fileName();
    std::printf("settings                               the bench's own, as at a first start: a private "
                "configuration folder (XDG_CONFIG_HOME), not the user's\n");
    std::printf("                                       the views read and keep theirs in %s\n",
                views_file.toLocal8Bit().constData());

    QTemporaryDir folder;
    std::filesystem::current_path(folder.path().toStdString());
    if (argc > 1 && std::string(argv[1]) == "--map") {
        bench_map();
        std::filesystem::current_path("/");
        return 0;
    }
    // One section alone, to measure it steadily, many times over.
    if (argc > 1 && (std::string(argv[1]) == "--pattern" || std::string(argv[1]) == "--batch" ||
                     std::string(argv[1]) == "--window" || std::string(argv[1]) == "--sweep" ||
                     std::string(argv[1]) == "--tradeoffs")) {
        const int times = argc > 2 ? std::max(1, std::atoi(argv[2])) : std::string(argv[1]) == "--tradeoffs" ? 3 : 100;
        if (std::string(argv[1]) == "--pattern") {
            bench_pattern(times);
        } else if (std::string(argv[1]) == "--sweep") {
            bench_sweep(times);
        } else if (std::string(argv[1]) == "--tradeoffs") {
            bench_tradeoffs(bin + "/halvorn-batch", times);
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
    bench_tradeoffs(bin + "/halvorn-batch", 3);
    std::filesystem::current_path("/");
    return 0;
}
