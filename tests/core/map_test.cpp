#include <atomic>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

#include "state/failure.h"
#include "support/test_support.h"
#include "tuning/map.h"
#include "tuning/polish.h"
#include "tuning/workers.h"

namespace {

// ---- the grid and its settings ----

TEST(MapGrid, DefaultTwentyMetreMapIsTheIssuesNineThousandSixHundredAndFortySix)
{
    const Map_Settings s = default_map_settings(start_up_design());
    EXPECT_DOUBLE_EQ(s.low_mhz, 14.0);
    EXPECT_DOUBLE_EQ(s.high_mhz, 14.35);
    EXPECT_EQ(s.frequencies, 5);
    EXPECT_EQ(s.types, Map_Types::both);
    EXPECT_DOUBLE_EQ(s.wire_radius, 0.001);
    EXPECT_DOUBLE_EQ(s.z0, 50);
    EXPECT_EQ(s.ground, Ground::free_space);

    const std::vector<double> spacings = range_values(s.spacing_wl);
    ASSERT_EQ(spacings.size(), 53u);
    EXPECT_NEAR(spacings.back(), 0.30, 1e-12);
    EXPECT_EQ(range_values(s.reflector_wl).size(), 81u);
    EXPECT_EQ(range_values(s.director_wl).size(), 101u);

    const std::vector<Map_Row> grid = map_grid(s);
    ASSERT_EQ(grid.size(), 9646u);
    // Reflectors first, then directors; lengths in metres at the centre's wavelength.
    const double lambda = 300 / 14.175;
    EXPECT_EQ(grid.front().type, Element_Type::reflector);
    EXPECT_NEAR(grid.front().spacing_m, 0.04 * lambda, 1e-12);
    EXPECT_NEAR(grid.front().parasitic_half_length_m, 0.47 * lambda / 2, 1e-12);
    EXPECT_EQ(grid.back().type, Element_Type::director);
    EXPECT_NEAR(grid.back().parasitic_half_length_m, 0.50 * lambda / 2, 1e-12);
    EXPECT_EQ(grid[53 * 81].type, Element_Type::director);

    // Outside every band: 2 % either side, as the band sweep.
    Design odd = start_up_design();
    odd.frequency = 16;
    const Map_Settings off = default_map_settings(odd);
    EXPECT_DOUBLE_EQ(off.low_mhz, 16 * 0.98);
    EXPECT_DOUBLE_EQ(off.high_mhz, 16 * 1.02);
}

TEST(MapGrid, DirectionsHoldForwardBackAndTheRearArc)
{
    const Map_Settings s = default_map_settings(start_up_design());
    for (Element_Type t : {Element_Type::reflector, Element_Type::director}) {
        const Request r = band_request(s, t);
        EXPECT_DOUBLE_EQ(r.start_mhz, 14.0);
        EXPECT_DOUBLE_EQ(r.start_mhz + (r.count - 1) * r.step_mhz, 14.35);
        EXPECT_EQ(r.count, 5);
        EXPECT_DOUBLE_EQ(r.directions.phi_start, t == Element_Type::reflector ? 180 : 0);
        EXPECT_EQ(r.directions.phi_count, 49);
        EXPECT_EQ(r.directions.theta_count, 1);
        EXPECT_DOUBLE_EQ(centre_request(s, t).start_mhz, 14.175);
    }
}

TEST(MapGrid, SettingsThatCannotBeMappedSayWhich)
{
    const Map_Settings good = default_map_settings(start_up_design());
    const struct {
        std::function<void(Map_Settings&)> change;
        const char* said;
    } cases[] = {
        {[](Map_Settings& s) { s.high_mhz = s.low_mhz; }, "band"},
        {[](Map_Settings& s) { s.frequencies = 1; }, "frequencies"},
        {[](Map_Settings& s) { s.frequencies = 202; }, "frequencies"},
        {[](Map_Settings& s) { s.spacing_wl.step = 0; }, "spacing"},
        {[](Map_Settings& s) { s.reflector_wl.to = 0.3; }, "reflector length"},
        {[](Map_Settings& s) { s.director_wl.step = 1e-9; }, "director length"},
        {[](Map_Settings& s) { s.wire_radius = 0; }, "wire radius"},
        {[](Map_Settings& s) { s.z0 = -50; }, "reference impedance"},
        {[](Map_Settings& s) { s.reactance_tolerance = 0; }, "tolerance"},
        {[](Map_Settings& s) { s.rear_step_deg = 7; }, "azimuth step"},
        {[](Map_Settings& s) {
             s.rear_step_deg = 0.1;
             s.frequencies = 201;
         },
         "pattern rows"},
        {[](Map_Settings& s) { s.workers = -1; }, "workers"},
    };
    EXPECT_EQ(failure_of([&] { check_map_settings(good); }), "(no failure)");
    for (const auto& c : cases) {
        Map_Settings s = good;
        c.change(s);
        EXPECT_NE(failure_of([&] { check_map_settings(s); }).find(c.said), std::string::npos) << c.said;
    }
    // A range only matters when its type is mapped.
    Map_Settings directors = good;
    directors.types = Map_Types::director;
    directors.reflector_wl.step = 0;
    EXPECT_EQ(failure_of([&] { check_map_settings(directors); }), "(no failure)");
}

// ---- the front ----

Map_Row row_of(double gain, double fb)
{
    Map_Row r;
    r.worst_gain_dbi = gain;
    r.worst_front_to_back_db = fb;
    r.pareto = true;  // marked wrongly on purpose: mark_pareto must set every row
    return r;
}

// Every pair compared: the front by its definition.
std::vector<bool> front_by_pairs(const std::vector<Map_Row>& rows)
{
    std::vector<bool> front;
    for (const Map_Row& a : rows) {
        bool dominated = std::isnan(a.worst_gain_dbi) || std::isnan(a.worst_front_to_back_db);
        for (const Map_Row& b : rows)
            dominated = dominated || (b.worst_gain_dbi >= a.worst_gain_dbi &&
                                      b.worst_front_to_back_db >= a.worst_front_to_back_db &&
                                      (b.worst_gain_dbi > a.worst_gain_dbi ||
                                       b.worst_front_to_back_db > a.worst_front_to_back_db));
        front.push_back(!dominated);
    }
    return front;
}

TEST(MapFront, MarksExactlyTheNonDominatedRows)
{
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> rows;  // worst gain, worst F/B
        std::vector<bool> front;
    } cases[] = {
        {"none", {}, {}},
        {"one", {{6, 10}}, {true}},
        {"a staircase and what lies under it",
         {{6.8, 0.5}, {6.0, 10.6}, {5.8, 13.4}, {5.9, 10.0}, {5.7, 13.4}, {6.8, 0.4}},
         {true, true, true, false, false, false}},
        {"equal rows are both on the front", {{6, 10}, {6, 10}, {5, 9}}, {true, true, false}},
        {"equal gain, higher F/B wins; equal F/B, higher gain wins",
         {{6, 9}, {6, 10}, {5, 10}, {7, 2}},
         {false, true, false, true}},
        {"a figure that is not a number is never on the front", {{nan, 30}, {5, nan}, {4, 1}}, {false, false, true}},
        {"minus infinity F/B, a null that never forms", {{7, -INFINITY}, {6, 3}}, {true, true}},
    };
    for (const auto& c : cases) {
        std::vector<Map_Row> rows;
        for (auto [g, fb] : c.rows)
            rows.push_back(row_of(g, fb));
        const long marked = mark_pareto(rows);
        std::vector<bool> got;
        for (const Map_Row& r : rows)
            got.push_back(r.pareto);
        EXPECT_EQ(got, c.front) << c.name;
        EXPECT_EQ(got, front_by_pairs(rows)) << c.name;
        EXPECT_EQ(marked, std::count(c.front.begin(), c.front.end(), true)) << c.name;
    }
    // A larger table of ties on a coarse lattice, against every pair.
    std::vector<Map_Row> lattice;
    for (int i = 0; i < 400; ++i)
        lattice.push_back(row_of((i * 7919 % 13) * 0.5, (i * 104729 % 11) * 1.0));
    mark_pareto(lattice);
    std::vector<bool> got;
    for (const Map_Row& r : lattice)
        got.push_back(r.pareto);
    EXPECT_EQ(got, front_by_pairs(lattice));
}

// ---- the workers ----

TEST(MapWorkers, EveryJobOnceAndAJobsFailureComesBack)
{
    for (int workers : {1, 3, 16}) {
        std::vector<std::atomic<int>> runs(50);
        run_on_workers(50, workers, Run_Context::none(), [&](long i) { ++runs[static_cast<std::size_t>(i)]; });
        for (const auto& r : runs)
            EXPECT_EQ(r.load(), 1) << workers;
    }
    std::atomic<int> started{0};
    EXPECT_EQ(failure_of([&] {
                  run_on_workers(1000, 4, Run_Context::none(), [&](long i) {
                      ++started;
                      if (i == 3)
                          throw Failure("job 3 failed");
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  });
              }),
              "job 3 failed");
    EXPECT_LT(started.load(), 1000);

    Run_Context stopped;
    stopped.stop();
    EXPECT_THROW(run_on_workers(10, 2, stopped, [](long) {}), Stopped);
}

// The workers of a map are those of the CPUs the process may use, not the
// machine's: under taskset or a container's CPU set the default is no more
// than it may run, and no map takes more than four times that.
TEST(MapWorkers, TheDefaultIsTheCpusTheProcessMayUse)
{
    const Cpu_Guard two(2);
    if (!two.held())
        GTEST_SKIP() << "fewer than two CPUs to narrow to";
    EXPECT_EQ(default_workers(), 2);
    EXPECT_EQ(most_workers(), 8);
    // A thread started now (a window's job) counts the same.
    int on_a_thread = 0;
    std::thread([&] { on_a_thread = default_workers(); }).join();
    EXPECT_EQ(on_a_thread, 2);
    Map_Settings s = default_map_settings(start_up_design());
    EXPECT_EQ(s.workers, 0);
    s.workers = 8;
    EXPECT_NO_THROW(check_map_settings(s));
    s.workers = 9;
    EXPECT_NE(failure_of([&] { check_map_settings(s); }).find("from 1 to 8, four times the CPUs"), std::string::npos)
        << failure_of([&] { check_map_settings(s); });
}

// ---- with the real engine ----

// The figures of a design as the test works them out itself: one engine run
// a frequency, the whole azimuth circle every 5 degrees, its own SWR.
struct Own_Figures {
    double centre_r = 0, centre_x = 0, centre_gain = 0, centre_fb = 0;
    double worst_gain = INFINITY, worst_fb = INFINITY, worst_fr = INFINITY, worst_swr = 0;
};

double own_swr(double r, double x, double z0)
{
    const std::complex<double> z(r, x);
    const double gamma = std::abs((z - z0) / (z + z0));
    return gamma >= 1 ? INFINITY : (1 + gamma) / (1 - gamma);
}

struct Own_Point {
    double r, x, gain, fb, fr;
};

Own_Point own_point(const Design& d, double mhz, Element_Type type, Ground ground = Ground::free_space)
{
    Request request = single_request(mhz);
    request.directions = {90, 0, 1, 0, 5, 72};
    request.ground = ground;
    const Results results = run_request(d, request);
    std::map<int, double> by_phi;
    for (const Gain& g : results.points.at(0).gains)
        by_phi[static_cast<int>(std::lround(g.phi))] = g.total_db;
    const int forward = type == Element_Type::reflector ? 180 : 0;
    const int back = (forward + 180) % 360;
    double rear = -INFINITY;
    for (int k = -60; k <= 60; k += 5)
        rear = std::max(rear, by_phi.at((back + k + 360) % 360));
    const double gain = by_phi.at(forward);
    return {results.points[0].resistance, results.points[0].reactance, gain, gain - by_phi.at(back), gain - rear};
}

Own_Figures own_figures(const Design& d, const Map_Settings& s, Element_Type type)
{
    Own_Figures f;
    const Own_Point centre = own_point(d, (s.low_mhz + s.high_mhz) / 2, type);
    f.centre_r = centre.r;
    f.centre_x = centre.x;
    f.centre_gain = centre.gain;
    f.centre_fb = centre.fb;
    for (int i = 0; i < s.frequencies; ++i) {
        const Own_Point p = own_point(d, s.low_mhz + i * (s.high_mhz - s.low_mhz) / (s.frequencies - 1), type);
        f.worst_gain = std::min(f.worst_gain, p.gain);
        f.worst_fb = std::min(f.worst_fb, p.fb);
        f.worst_fr = std::min(f.worst_fr, p.fr);
        f.worst_swr = std::max(f.worst_swr, own_swr(p.r, p.x, s.z0));
    }
    return f;
}

// Engine processes still running under this test program.
std::vector<std::string> engines_left()
{
    std::map<long, long> parent;
    std::map<long, std::string> name;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        name[std::stol(pid)] = line.substr(open + 1, close - open - 1);
        char state = 0;
        long ppid = 0;
        std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid);
        parent[std::stol(pid)] = ppid;
    }
    std::vector<std::string> left;
    for (const auto& [pid, n] : name) {
        for (long p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == getpid()) {
                left.push_back(std::to_string(pid) + " " + n);
                break;
            }
    }
    return left;
}

struct Real_Map : ::testing::Test {
    Temp_Folder folder;
    Path_Guard path{system_path()};

    // 20 m, 3 frequencies, 3 spacings by 3 lengths of each type, 2 workers.
    static Map_Settings small()
    {
        Map_Settings s = default_map_settings(start_up_design());
        s.frequencies = 3;
        s.spacing_wl = {0.08, 0.20, 0.06};
        s.reflector_wl = {0.49, 0.51, 0.01};
        s.director_wl = {0.44, 0.46, 0.01};
        s.workers = 2;
        return s;
    }
};

TEST_F(Real_Map, EveryRowIsWhatItsOwnRunsGive)
{
    const Map_Settings s = small();
    std::mutex mutex;
    std::vector<Map_Row> streamed;
    long runs_seen = 0;
    std::vector<Progress> progress;
    Run_Context context([&](const Progress& p) {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    });
    Map_Hooks hooks;
    hooks.on_row = [&](const Map_Row& r) { streamed.push_back(r); };
    hooks.on_run = [&](const Design&, const Request&) { ++runs_seen; };
    const Map_Table table = run_map(s, context, hooks);

    ASSERT_EQ(table.rows.size(), 18u) << table.figures.first_failure;
    EXPECT_EQ(table.figures.designs, 18);
    EXPECT_EQ(table.figures.failed, 0);
    EXPECT_FALSE(table.figures.stopped);
    EXPECT_EQ(table.figures.engine_runs, runs_seen);
    // At least one solve run and the band run a design.
    EXPECT_GE(table.figures.engine_runs, 2 * 18);
    EXPECT_EQ(streamed.size(), 18u);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, 18);
    EXPECT_EQ(progress.back().total, 18);

    for (const Map_Row& row : table.rows) {
        const Design d = design_of_row(s, row);
        const std::string name = std::string(type_name(row.type)) + " s=" + std::to_string(row.spacing_wl) +
                                 " lp=" + std::to_string(row.parasitic_half_length_m);
        const Own_Figures own = own_figures(d, s, row.type);
        EXPECT_LE(std::fabs(own.centre_x), 0.5) << name;
        EXPECT_DOUBLE_EQ(row.centre_reactance_ohm, own.centre_x) << name;
        EXPECT_DOUBLE_EQ(row.centre_resistance_ohm, own.centre_r) << name;
        EXPECT_DOUBLE_EQ(row.centre_gain_dbi, own.centre_gain) << name;
        EXPECT_NEAR(row.centre_front_to_back_db, own.centre_fb, 1e-9) << name;
        // The map's one run steps its frequencies; the test's runs name each.
        EXPECT_NEAR(row.worst_gain_dbi, own.worst_gain, 0.0101) << name;
        EXPECT_NEAR(row.worst_front_to_back_db, own.worst_fb, 0.0201) << name;
        EXPECT_NEAR(row.worst_front_to_rear_db, own.worst_fr, 0.0201) << name;
        EXPECT_NEAR(row.worst_swr, own.worst_swr, own.worst_swr * 1e-4) << name;
        EXPECT_NEAR(row.spacing_m, row.spacing_wl * 300 / 14.175, 1e-12);
    }
    std::vector<Map_Row> rows = table.rows;
    std::vector<bool> marked;
    for (const Map_Row& r : rows)
        marked.push_back(r.pareto);
    EXPECT_EQ(marked, front_by_pairs(rows));
    EXPECT_EQ(table.figures.front_designs, std::count(marked.begin(), marked.end(), true));
    EXPECT_GE(table.figures.front_designs, 1);
}

TEST_F(Real_Map, TheCacheRunsNoDesignTwice)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    Map_Cache cache;
    const Map_Table first = run_map(s, Run_Context::none(), {}, &cache);
    ASSERT_EQ(first.rows.size(), 9u);
    EXPECT_EQ(cache.size(), 9u);
    const Map_Table again = run_map(s, Run_Context::none(), {}, &cache);
    EXPECT_EQ(again.figures.engine_runs, 0);
    EXPECT_EQ(again.figures.from_cache, 9);
    ASSERT_EQ(again.rows.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(again.rows[i].de_half_length_m, first.rows[i].de_half_length_m);
        EXPECT_EQ(again.rows[i].worst_swr, first.rows[i].worst_swr);
        EXPECT_EQ(again.rows[i].pareto, first.rows[i].pareto);
    }
    // Another reference impedance is another design's figures: run again.
    s.z0 = 75;
    const Map_Table other = run_map(s, Run_Context::none(), {}, &cache);
    EXPECT_EQ(other.figures.from_cache, 0);
    EXPECT_GT(other.figures.engine_runs, 0);
    EXPECT_EQ(cache.size(), 18u);
    EXPECT_EQ(run_map(s, Run_Context::none(), {}, &cache).figures.from_cache, 9);
}

TEST_F(Real_Map, DesignsThatCannotBeSolvedAreLeftOutCountedAndSaid)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    s.spacing_wl = {0.10, 0.10, 0.01};
    s.reflector_wl = {0.49, 0.50, 0.01};
    // Beyond any element 30 runs of at most 10 % shorter can reach.
    s.target_reactance = -1e6;
    std::vector<Progress> progress;
    Run_Context context([&](const Progress& p) { progress.push_back(p); });
    const Map_Table table = run_map(s, context);
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(table.figures.failed, 2);
    EXPECT_FALSE(table.figures.stopped);
    EXPECT_EQ(table.figures.engine_runs, 60);
    EXPECT_NE(table.figures.first_failure.find("could not be brought to a reactance of -1000000 ohms"), std::string::npos)
        << table.figures.first_failure;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, 2);
}

// Designs whose engine runs fail are left out, counted against the grid,
// and the first is told in the engine's own words; the rest are mapped.
TEST_F(Real_Map, DesignsWhoseRunsFailAreCountedWithTheEnginesWords)
{
    // An engine that refuses the designs 0.14 wavelengths apart (2.963 m),
    // and is nec2c for the rest.
    const std::string bin = folder.path() + "/bin";
    std::filesystem::create_directory(bin);
    write_file(bin + "/nec2++", "#!/bin/sh\nif grep '^GW 2' i.txt | grep -q '2\\.96296'; then\n"
                                "  echo 'SEGMENT CONNECTION ERROR' >&2; exit 3\nfi\nexec nec2c -ii.txt -oo.txt\n");
    std::filesystem::permissions(bin + "/nec2++", std::filesystem::perms::owner_all);
    const Path_Guard engine(bin + ":" + system_path());
    const Map_Table table = run_map(small());
    EXPECT_EQ(table.figures.grid_designs, 18);
    EXPECT_EQ(table.figures.failed, 6);  // both types at that spacing
    EXPECT_EQ(table.rows.size(), 12u);
    for (const Map_Row& row : table.rows)
        EXPECT_GT(std::fabs(row.spacing_wl - 0.14), 1e-9);
    EXPECT_FALSE(table.figures.stopped);
    const std::string words = failure_words(table.figures);
    EXPECT_EQ(words.rfind("6 of the 18 designs failed; the first: The NEC-2 engine ended with exit status 3", 0), 0u)
        << words;
    EXPECT_NE(words.find("It said: SEGMENT CONNECTION ERROR."), std::string::npos) << words;
    EXPECT_EQ(failure_words(Map_Figures{}), "");
}

// A TMPDIR where no folder can be made (a file system without a free
// inode, where the test may mount one): every design is counted as failed,
// with that cause, and the map still ends with its figures.
TEST_F(Real_Map, WorkersWithoutAFolderLeaveTheirDesignsCountedWithTheCause)
{
    const std::string full = folder.path() + "/full";
    std::filesystem::create_directory(full);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,nr_inodes=1") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{full};
    const Env_Guard tmpdir("TMPDIR", full);
    for (int workers : {1, 3}) {
        Map_Settings s = small();
        s.workers = workers;
        Map_Table table;
        EXPECT_NO_THROW(table = run_map(s)) << workers;
        EXPECT_TRUE(table.rows.empty());
        EXPECT_EQ(table.figures.failed, 18);
        EXPECT_EQ(table.figures.engine_runs, 0);
        EXPECT_NE(failure_words(table.figures).find("18 of the 18 designs failed; the first: Halvorn could not make "
                                                    "a temporary folder for the engine's files in " + full),
                  std::string::npos)
            << failure_words(table.figures);
    }
}

TEST_F(Real_Map, DrivenElementReachesANonZeroTargetForAMatch)
{
    Map_Settings s = small();
    s.target_reactance = -20;  // a hairpin's shortened driven element
    const Design start = design_of_row(s, map_grid(s)[4]);
    Design d = start;
    d.de_half_length = 71.424 / 14.175;
    const Driven_Solution solution = solve_driven(d, s, Element_Type::reflector, 0);
    EXPECT_LE(std::fabs(solution.centre.reactance + 20), 0.5);
    d.de_half_length = solution.de_half_length;
    EXPECT_DOUBLE_EQ(own_point(d, 14.175, Element_Type::reflector).x, solution.centre.reactance);
    EXPECT_GT(solution.slope, 0);
    // From the solution's own length and slope: one run.
    EXPECT_EQ(solve_driven(d, s, Element_Type::reflector, solution.slope).runs, 1);
}

TEST_F(Real_Map, StopLeavesNoEngineAndNoFolderAndKeepsTheRowsSoFar)
{
    const std::string tmp = folder.path() + "/tmp";
    std::filesystem::create_directory(tmp);
    Env_Guard tmpdir("TMPDIR", tmp);
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    s.spacing_wl = {0.05, 0.30, 0.01};
    s.reflector_wl = {0.47, 0.55, 0.002};
    s.workers = 4;
    Run_Context context;
    std::atomic<int> rows{0};
    Map_Hooks hooks;
    hooks.on_row = [&](const Map_Row&) {
        if (++rows == 5)
            context.stop();
    };
    const Map_Table table = run_map(s, context, hooks);
    EXPECT_TRUE(table.figures.stopped);
    EXPECT_GE(table.rows.size(), 5u);
    EXPECT_LT(table.rows.size(), map_grid(s).size());
    EXPECT_EQ(table.figures.designs, static_cast<long>(table.rows.size()));
    for (const Map_Row& r : table.rows)
        EXPECT_LE(std::fabs(r.centre_reactance_ohm), 0.5);
    EXPECT_GE(table.figures.front_designs, 1);
    EXPECT_TRUE(engines_left().empty()) << engines_left().front();
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Real_Map, CuttingErrorsSpreadTheFrontsFigures)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    const Map_Table table = run_map(s);
    const auto spread = front_robustness(s, table, 0.01);
    ASSERT_EQ(static_cast<long>(spread.size()), table.figures.front_designs);
    for (const auto& [index, r] : spread) {
        const Map_Row& row = table.rows[index];
        ASSERT_TRUE(row.pareto);
        // The test's own runs of the four cut designs.
        double fb_low = row.worst_front_to_back_db, fb_high = fb_low, gain_low = row.worst_gain_dbi,
               gain_high = gain_low;
        const Design d = design_of_row(s, row);
        for (double Design::*element : {&Design::de_half_length, &Design::parasitic_half_length})
            for (double factor : {1.01, 0.99}) {
                Design cut = d;
                cut.*element *= factor;
                const Own_Figures own = own_figures(cut, s, row.type);
                fb_low = std::min(fb_low, own.worst_fb);
                fb_high = std::max(fb_high, own.worst_fb);
                gain_low = std::min(gain_low, own.worst_gain);
                gain_high = std::max(gain_high, own.worst_gain);
            }
        EXPECT_NEAR(r.front_to_back_low, fb_low, 0.0201);
        EXPECT_NEAR(r.front_to_back_high, fb_high, 0.0201);
        EXPECT_NEAR(r.gain_low, gain_low, 0.0101);
        EXPECT_NEAR(r.gain_high, gain_high, 0.0101);
        EXPECT_GT(r.front_to_back_high, r.front_to_back_low);  // 1 % moves the F/B
        EXPECT_EQ(r.knife_edge, r.largest_front_to_back_change > 3);
    }
    EXPECT_NE(failure_of([&] { robustness_of(s, table.rows[0], 0); }).find("cutting error"), std::string::npos);
}

TEST_F(Real_Map, PolishFromAMapPointNeverEndsWorseOnItsOwnGoal)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    const Map_Table table = run_map(s);
    ASSERT_EQ(table.rows.size(), 9u);
    const struct {
        const char* name;
        std::vector<Polish_Goal> goals;
        std::optional<double> ceiling;
    } cases[] = {
        {"worst F/B, SWR at most 2", {{Band_Figure::front_to_back, Band_Statistic::worst, {}}}, 2.0},
        {"average gain with worst F/R of 12 dB",
         {{Band_Figure::gain, Band_Statistic::average, {}}, {Band_Figure::front_to_rear, Band_Statistic::worst, 12.0}},
         {}},
    };
    for (const auto& c : cases) {
        for (const Map_Row& row : {table.rows[0], table.rows[4]}) {
            Polish_Settings ps;
            ps.band = s;
            ps.type = row.type;
            ps.goals = c.goals;
            ps.swr_ceiling = c.ceiling;
            ps.max_evaluations = 25;
            const Polish_Result r = polish(design_of_row(s, row), ps);
            EXPECT_GE(r.best_score, r.start_score) << c.name;
            EXPECT_LE(r.evaluations, 25) << c.name;
            EXPECT_FALSE(r.stopped);
            // The start's score from the map's own row, for the first goal set.
            if (c.ceiling) {
                EXPECT_NEAR(r.start_score,
                            row.worst_front_to_back_db - 10 * std::max(0.0, row.worst_swr - *c.ceiling), 1e-9)
                    << c.name;
            }
            // The best design's figures as the test's own runs give them.
            const Own_Figures own = own_figures(r.best, s, row.type);
            EXPECT_NEAR(r.best_figures.worst_front_to_back, own.worst_fb, 0.0201) << c.name;
            EXPECT_NEAR(r.best_figures.worst_front_to_rear, own.worst_fr, 0.0201) << c.name;
            EXPECT_NEAR(r.best_figures.worst_swr, own.worst_swr, own.worst_swr * 1e-4) << c.name;
        }
    }
}

TEST_F(Real_Map, StoppedPolishKeepsTheBestSoFar)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    s.spacing_wl = {0.12, 0.12, 0.01};
    s.reflector_wl = {0.50, 0.50, 0.01};
    const Map_Table table = run_map(s);
    ASSERT_EQ(table.rows.size(), 1u);
    Polish_Settings ps;
    ps.band = s;
    Run_Context* self = nullptr;
    Run_Context context([&](const Progress& p) {
        if (p.done >= 6)
            self->stop();
    });
    self = &context;
    const Polish_Result r = polish(design_of_row(s, table.rows[0]), ps, context);
    EXPECT_TRUE(r.stopped);
    EXPECT_LE(r.evaluations, 7);
    EXPECT_GE(r.best_score, r.start_score);
    EXPECT_TRUE(engines_left().empty());

    Run_Context before;
    before.stop();
    EXPECT_THROW(polish(design_of_row(s, table.rows[0]), ps, before), Stopped);
    ps.goals.clear();
    EXPECT_NE(failure_of([&] { polish(design_of_row(s, table.rows[0]), ps); }).find("no goal"), std::string::npos);
}

} // namespace
