#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
#include "support/own_runs.h"
#include "support/test_support.h"
#include "tuning/map.h"
#include "tuning/map_parts.h"
#include "tuning/match.h"
#include "tuning/pattern.h"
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
        {[](Map_Settings& s) { s.heights = Grid_Range{5, 10, 1}; }, "Heights are mapped over a ground"},
        {[](Map_Settings& s) {
             s.ground = Ground::average;
             s.heights = Grid_Range{0.0005, 10, 1};
         },
         "lowest height"},
        {[](Map_Settings& s) {
             s.ground = Ground::perfect;
             s.heights = Grid_Range{10, 5, 1};
         },
         "height runs from 10 to 5 m"},
        {[](Map_Settings& s) {
             s.ground = Ground::average;
             s.height = 0.0005;
         },
         "not above the wire radius"},
        {[](Map_Settings& s) { s.shard = 3, s.shards = 3; }, "part 3 of 3 does not exist"},
        {[](Map_Settings& s) { s.shards = 0; }, "part 0 of 0 does not exist"},
        {[](Map_Settings& s) {
             s.knife_edges = true;
             s.cutting_error = 0.6;
         },
         "cutting error"},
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

// Over a ground every height is a map of the whole grid, the heights
// outermost; each value of a range is one number however it is reached.
TEST(MapGrid, HeightsRepeatTheGridAndRangesGiveOneNumberAValue)
{
    Map_Settings s = default_map_settings(start_up_design());
    s.types = Map_Types::reflector;
    s.spacing_wl = {0.1, 0.2, 0.05};
    s.reflector_wl = {0.49, 0.51, 0.01};
    s.ground = Ground::average;
    s.heights = Grid_Range{10, 20, 2.5};
    EXPECT_EQ(map_heights(s), (std::vector<double>{10, 12.5, 15, 17.5, 20}));
    const std::vector<Map_Row> grid = map_grid(s);
    ASSERT_EQ(grid.size(), 5u * 9u);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_EQ(grid[i].height_m, 10 + 2.5 * static_cast<double>(i / 9));
        EXPECT_EQ(grid[i].wire_radius_m, s.wire_radius);
        EXPECT_EQ(design_of_row(s, grid[i]).height, grid[i].height_m);
    }
    // In free space a row has no height; its design stands at the settings'.
    s.ground = Ground::free_space;
    s.heights.reset();
    EXPECT_TRUE(std::isnan(map_grid(s).front().height_m));
    EXPECT_EQ(design_of_row(s, map_grid(s).front()).height, s.height);

    EXPECT_EQ(range_values({0.04, 0.30, 0.005})[3], 0.055);
    EXPECT_EQ(range_values({0.47, 0.55, 0.001})[20], 0.49);
    EXPECT_EQ(range_values({0.04, 0.30, 0.005}).back(), 0.3);
}

// Heights as a user types them, in every face: metres, or a unit after the
// last for those without one; anything else none.
TEST(MapGrid, HeightsAreReadInMetresWithAUnitForAll)
{
    const struct {
        const char* text;
        std::optional<Grid_Range> metres;
    } cases[] = {
        {"10:20:2", Grid_Range{10, 20, 2}},
        {" 10 : 20 : 2 ", Grid_Range{10, 20, 2}},
        {"30:60:10 ft", Grid_Range{9.144, 18.288, 3.048}},
        {"9 m:12 m:150 cm", Grid_Range{9, 12, 1.5}},
        {"10:20", std::nullopt},
        {"10:20:2:1", std::nullopt},
        {"10:20:2 furlong", std::nullopt},
        {"ten:20:2", std::nullopt},
        {"10:1e400:2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Grid_Range> read = read_heights(c.text);
        ASSERT_EQ(read.has_value(), c.metres.has_value()) << c.text;
        if (!read)
            continue;
        EXPECT_NEAR(read->from, c.metres->from, 1e-12) << c.text;
        EXPECT_NEAR(read->to, c.metres->to, 1e-12) << c.text;
        EXPECT_NEAR(read->step, c.metres->step, 1e-12) << c.text;
    }
}

// A design mapped through a hairpin of other conductors is another row:
// the cache must not give the old one; without a hairpin they do not matter.
TEST(MapGrid, TheCacheKeysTheHairpinsConductorsWhereThereIsOne)
{
    Map_Settings s = default_map_settings(start_up_design());
    const Map_Row row = map_grid(s).front();
    Map_Settings other = s;
    other.hairpin_diameter *= 2;
    EXPECT_EQ(Map_Cache::key(s, row), Map_Cache::key(other, row));
    s.hairpin = other.hairpin = true;
    EXPECT_NE(Map_Cache::key(s, row), Map_Cache::key(other, row));
    other = s;
    other.hairpin_spacing *= 2;
    EXPECT_NE(Map_Cache::key(s, row), Map_Cache::key(other, row));
}

// The parts of a grid cover it once, in order, as even as whole designs
// make them.
TEST(MapGrid, ShardsCoverTheGridOnceInOrder)
{
    for (const long total : {0L, 1L, 7L, 9646L, 1000001L})
        for (const int shards : {1, 2, 3, 8, 15, 64}) {
            long next = 0;
            for (int k = 0; k < shards; ++k) {
                const auto [from, to] = shard_span(total, k, shards);
                EXPECT_EQ(from, next) << total << " in " << shards;
                EXPECT_LE(to - from, total / shards + 1);
                EXPECT_GE(to - from, total / shards);
                next = to;
            }
            EXPECT_EQ(next, total) << total << " in " << shards;
        }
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

// Every pair compared: the front by its rule.
std::vector<bool> front_by_pairs(const std::vector<Map_Row>& rows)
{
    std::vector<std::array<double, 3>> figures;
    for (const Map_Row& r : rows)
        figures.push_back({r.height_m, r.worst_gain_dbi, r.worst_front_to_back_db});
    return front_by_rule(figures);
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
        {"equal rows are one point of the front, the first", {{6, 10}, {6, 10}, {5, 9}}, {true, false, false}},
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
    // The rule's own cases: the figures as printed, within 0.01 dB on both
    // one point, each height a front of its own.
    const struct {
        const char* name;
        std::vector<std::array<double, 3>> rows;  // height, worst gain, worst F/B
        std::vector<bool> front;
    } within[] = {
        {"within 0.01 dB on both: the higher gain only", {{nan, 5.00, 10.00}, {nan, 4.99, 10.01}}, {true, false}},
        {"0.02 dB apart on one: two points", {{nan, 5.00, 10.00}, {nan, 4.99, 10.02}}, {true, true}},
        {"a run 0.01 dB apart: every other one",
         {{nan, 5.00, 10.00}, {nan, 4.99, 10.01}, {nan, 4.98, 10.02}, {nan, 4.97, 10.03}},
         {true, false, true, false}},
        {"equal as printed: the first",
         {{nan, 5.004, 9.996}, {nan, 5.0049, 10.0049}, {nan, 4.996, 10.004}},
         {true, false, false}},
        {"another height, another front",
         {{10, 5.00, 10.00}, {12, 4.99, 10.01}, {12, 4.00, 9.00}},
         {true, true, false}},
    };
    for (const auto& c : within) {
        std::vector<Map_Row> rows;
        for (const auto& [h, g, fb] : c.rows) {
            rows.push_back(row_of(g, fb));
            rows.back().height_m = h;
        }
        mark_pareto(rows);
        std::vector<bool> got;
        for (const Map_Row& r : rows)
            got.push_back(r.pareto);
        EXPECT_EQ(got, c.front) << c.name;
        EXPECT_EQ(got, front_by_pairs(rows)) << c.name;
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
    // And a fine one, where the 0.01 dB rule thins the front.
    std::vector<Map_Row> fine;
    for (int i = 0; i < 600; ++i) {
        fine.push_back(row_of(5 + (i * 7919 % 37) * 0.01, 10 - (i * 7919 % 37) * 0.01 + (i * 104729 % 5) * 0.01));
        fine.back().height_m = i % 3 == 0 ? 10.0 : 20.0;
    }
    mark_pareto(fine);
    got.clear();
    for (const Map_Row& r : fine)
        got.push_back(r.pareto);
    EXPECT_EQ(got, front_by_pairs(fine));
    const std::vector<bool> open = undominated(fine);
    for (std::size_t i = 0; i < fine.size(); ++i)
        EXPECT_TRUE(!fine[i].pareto || open[i]) << "a front row that another beats, " << i;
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

// The spreads the map gives with its knife edges, one for each row whose
// knife edge it computed, against the test's own runs of the four cuts.
TEST_F(Real_Map, CuttingErrorsSpreadTheFrontsFigures)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    s.knife_edges = true;
    s.cutting_error = 0.01;
    const Map_Table table = run_map(s);
    const std::vector<bool> open = undominated(table.rows);
    ASSERT_EQ(table.cuts.size(), static_cast<std::size_t>(std::count(open.begin(), open.end(), true)));
    ASSERT_GE(table.cuts.size(), static_cast<std::size_t>(table.figures.front_designs));
    for (const auto& [index, r] : table.cuts) {
        const Map_Row& row = table.rows[index];
        ASSERT_TRUE(open[index]);
        EXPECT_EQ(row.knife_edge, r.knife_edge ? 1 : 0);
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

// The runs a polish says it made are the engine runs it made: one band run
// an evaluation, and over a ground a take-off run before each.
TEST_F(Real_Map, PolishSaysItsEngineRuns)
{
    for (const Ground ground : {Ground::free_space, Ground::perfect}) {
        Polish_Settings ps;
        ps.band = small();
        ps.band.ground = ground;
        ps.band.height = 10;
        ps.max_evaluations = 4;
        std::mutex mutex;
        long decks = 0;
        watch_private_decks([&](const std::string&) {
            std::lock_guard lock(mutex);
            ++decks;
        });
        const Polish_Result r = polish(start_up_design(), ps);
        watch_private_decks({});
        EXPECT_EQ(r.engine_runs, decks) << ground_name(ground);
        EXPECT_EQ(r.engine_runs, (ground == Ground::free_space ? 1 : 2) * r.evaluations) << ground_name(ground);
        EXPECT_GT(r.evaluations, 1) << ground_name(ground);
    }
}

// ---- over ground, the feed, the hairpin, reproducible rows, parts ----

// The printed cells of a row, but the front's mark and the knife edge,
// which depend on the rows around it.
std::vector<std::string> printed(const Map_Row& row)
{
    const Table t = map_table({row});
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < t.columns.size(); ++c)
        if (t.columns[c].heading() != "pareto" && t.columns[c].heading() != "knife_edge")
            cells.push_back(t.columns[c].heading() + "=" + cell_text(t.columns[c], t.rows[0][c]));
    return cells;
}

std::string name_of(const Map_Row& row)
{
    return std::string(type_name(row.type)) + " s=" + std::to_string(row.spacing_wl) +
           " lp=" + std::to_string(row.parasitic_half_length_m) + " h=" + std::to_string(row.height_m);
}

// The take-off angle of the test's own elevation cut every 0.1 degree: the
// middle of the highest points on the side the beam points to, as
// degrees above that horizon.
double own_take_off(const Design& d, Element_Type type)
{
    const std::vector<Own_Frequency> cut =
        own_run(own_deck(d, d.frequency, 0, 1, "GN 2,0,0,0,13,.005", "RP 0,1801,1,1000,90,0,-.1,0"));
    if (cut.size() != 1 || cut[0].gains.size() != 1801)
        return NAN;
    // Counted from the horizon past the parasitic element: 90 - theta.
    double best = -INFINITY, first = 0, last = 0;
    for (const Own_Gain& g : cut[0].gains) {
        const double angle = 90 - g.theta;
        const bool forward = type == Element_Type::reflector ? angle > 90 : angle < 90;
        if (!forward)
            continue;
        if (g.total_db > best) {
            best = g.total_db;
            first = last = angle;
        } else if (g.total_db == best && std::fabs(angle - last) < 0.15) {
            last = angle;
        }
    }
    const double middle = std::round((first + last) / 2 * 10) / 10;
    return std::min(middle, 180 - middle);
}

// The band's figures from the test's own runs over average ground, one a
// frequency, the whole circle every 5 degrees at `elevation` degrees up.
Own_Figures own_figures_over_ground(const Design& d, const Map_Settings& s, Element_Type type, double elevation)
{
    Own_Figures f;
    char pattern[128];
    std::snprintf(pattern, sizeof pattern, "RP 0,1,72,1000,%.17g,0,0,5", 90 - elevation);
    const int forward = type == Element_Type::reflector ? 180 : 0;
    const int back = (forward + 180) % 360;
    for (int i = 0; i < s.frequencies; ++i) {
        const double mhz = s.low_mhz + i * (s.high_mhz - s.low_mhz) / (s.frequencies - 1);
        const std::vector<Own_Frequency> run = own_run(own_deck(d, mhz, 0, 1, "GN 2,0,0,0,13,.005", pattern));
        if (run.size() != 1 || run[0].gains.size() != 72)
            return {};
        std::map<int, double> by_phi;
        for (const Own_Gain& g : run[0].gains)
            by_phi[static_cast<int>(std::lround(g.phi))] = g.total_db;
        double rear = -INFINITY;
        for (int k = -60; k <= 60; k += 5)
            rear = std::max(rear, by_phi.at((back + k + 360) % 360));
        const double gain = by_phi.at(forward);
        f.worst_gain = std::min(f.worst_gain, gain);
        f.worst_fb = std::min(f.worst_fb, gain - by_phi.at(back));
        f.worst_fr = std::min(f.worst_fr, gain - rear);
        f.worst_swr = std::max(f.worst_swr, own_swr(run[0].r, run[0].x, s.z0));
    }
    return f;
}

// Over average ground at each of two heights: every frequency's figures at
// the centre's take-off angle, which the band sweep reads alike, each as
// the test's own decks through nec2c give them; no gain the engine could not
// compute; a front of each height.
TEST_F(Real_Map, OverGroundEachHeightIsItsOwnRunsAtTheTakeOffAngle)
{
    Map_Settings s = small();
    s.types = Map_Types::both;
    s.spacing_wl = {0.12, 0.18, 0.06};
    s.reflector_wl = {0.50, 0.505, 0.005};
    s.director_wl = {0.45, 0.45, 0.01};
    s.ground = Ground::average;
    s.heights = Grid_Range{8, 14, 6};
    const Map_Table table = run_map(s);
    ASSERT_EQ(table.rows.size(), 12u) << table.figures.first_failure;
    std::set<double> heights;
    for (const Map_Row& row : table.rows) {
        const std::string name = name_of(row);
        heights.insert(row.height_m);
        const Design d = design_of_row(s, row);
        EXPECT_EQ(d.height, row.height_m);
        ASSERT_FALSE(std::isnan(row.take_off_deg)) << name;
        EXPECT_GT(row.take_off_deg, 10) << name;
        EXPECT_EQ(row.take_off_deg, *run_take_off(d, Ground::average)) << name;
        EXPECT_NEAR(row.take_off_deg, own_take_off(d, row.type), 0.051) << name;
        for (const double figure : {row.centre_gain_dbi, row.centre_front_to_back_db, row.worst_gain_dbi,
                                    row.worst_front_to_back_db, row.worst_front_to_rear_db})
            EXPECT_TRUE(std::isfinite(figure) && figure > -999) << name;

        // The centre's figures from its own run at the take-off angle.
        const std::vector<Own_Frequency> centre =
            own_run(own_deck(d, d.frequency, 0, 1, "GN 2,0,0,0,13,.005", "RP 0,1801,1,1000,90,0,-.1,0"));
        ASSERT_EQ(centre.size(), 1u);
        EXPECT_DOUBLE_EQ(row.centre_resistance_ohm, centre[0].r) << name;
        EXPECT_DOUBLE_EQ(row.centre_reactance_ohm, centre[0].x) << name;
        EXPECT_LE(std::fabs(centre[0].x), 0.5) << name;
        const Own_Figures own = own_figures_over_ground(d, s, row.type, row.take_off_deg);
        EXPECT_NEAR(row.worst_gain_dbi, own.worst_gain, 0.0101) << name;
        EXPECT_NEAR(row.worst_front_to_back_db, own.worst_fb, 0.0201) << name;
        EXPECT_NEAR(row.worst_front_to_rear_db, own.worst_fr, 0.0201) << name;
        EXPECT_NEAR(row.worst_swr, own.worst_swr, own.worst_swr * 1e-4) << name;
    }
    EXPECT_EQ(heights, (std::set<double>{8, 14}));
    // The mast moves the take-off angle.
    EXPECT_GT(table.rows.front().take_off_deg, table.rows.back().take_off_deg + 5);
    std::vector<bool> marked;
    for (const Map_Row& r : table.rows)
        marked.push_back(r.pareto);
    EXPECT_EQ(marked, front_by_pairs(table.rows));
    EXPECT_GE(std::count(marked.begin(), marked.begin() + 6, true), 1);
    EXPECT_GE(std::count(marked.begin() + 6, marked.end(), true), 1);
}

// A design's row is the same to every printed digit whatever grid holds
// it, however many workers map it and in whichever part.
TEST_F(Real_Map, RowsAreTheSameWhateverTheGridTheWorkersOrThePart)
{
    Map_Settings a = small();
    a.spacing_wl = {0.10, 0.16, 0.03};
    a.reflector_wl = {0.485, 0.515, 0.005};
    a.director_wl = {0.44, 0.45, 0.005};
    a.workers = 1;
    Map_Settings b = a;
    b.spacing_wl = {0.07, 0.16, 0.03};
    b.reflector_wl = {0.495, 0.525, 0.005};
    b.director_wl = {0.435, 0.455, 0.01};
    b.workers = 4;
    std::map<std::string, std::vector<std::string>> seen;
    for (const Map_Row& r : run_map(a).rows)
        seen[name_of(r)] = printed(r);
    long common = 0;
    const auto compare = [&](const std::vector<Map_Row>& rows, const char* how) {
        for (const Map_Row& r : rows)
            if (const auto it = seen.find(name_of(r)); it != seen.end()) {
                EXPECT_EQ(printed(r), it->second) << name_of(r) << ", " << how;
                ++common;
            }
    };
    compare(run_map(b).rows, "another grid, 4 workers");
    const long in_whole = common;
    EXPECT_EQ(in_whole, 3 * 5 + 3 * 1);  // three spacings, five reflectors and one director in common
    common = 0;
    for (int k = 0; k < 3; ++k) {
        Map_Settings part = b;
        part.shard = k;
        part.shards = 3;
        part.workers = 3;
        compare(run_map(part).rows, "a part of the other grid");
    }
    EXPECT_EQ(common, in_whole);
}

// The driven length of the lowest worst SWR: never worse than the
// resonant one, better where resonance is not the best, what the test's
// own runs give at its length, and no worse than the test's own runs half
// a millimetre either side.
TEST_F(Real_Map, BestSwrIsNeverWorseThanResonantAndIsItsOwnRuns)
{
    Map_Settings s = small();
    s.frequencies = 5;
    s.spacing_wl = {0.10, 0.20, 0.05};
    s.reflector_wl = {0.49, 0.51, 0.02};
    s.director_wl = {0.44, 0.46, 0.02};
    const Map_Table resonant = run_map(s);
    s.feed = Map_Feed::best_swr;
    const Map_Table best = run_map(s);
    ASSERT_EQ(best.rows.size(), resonant.rows.size());
    ASSERT_EQ(best.rows.size(), 12u);
    long better = 0;
    for (std::size_t i = 0; i < best.rows.size(); ++i) {
        const Map_Row& b = best.rows[i];
        const std::string name = name_of(b);
        EXPECT_EQ(name, name_of(resonant.rows[i]));
        EXPECT_LE(b.worst_swr, resonant.rows[i].worst_swr) << name;
        better += b.worst_swr < resonant.rows[i].worst_swr - 0.01 ? 1 : 0;
        Design d = design_of_row(s, b);
        const Own_Figures own = own_figures(d, s, b.type);
        EXPECT_DOUBLE_EQ(b.centre_reactance_ohm, own.centre_x) << name;
        EXPECT_NEAR(b.worst_swr, own.worst_swr, own.worst_swr * 1e-4) << name;
        EXPECT_NEAR(b.worst_gain_dbi, own.worst_gain, 0.0101) << name;
        for (const double step : {-0.0005, 0.0005}) {
            Design beside = d;
            beside.de_half_length += step;
            EXPECT_GE(own_figures(beside, s, b.type).worst_swr, b.worst_swr - 0.002) << name << " " << step;
        }
    }
    EXPECT_GE(better, 6);
    EXPECT_GT(best.figures.engine_runs, resonant.figures.engine_runs);
}

// Each design through a hairpin tuned for it by the core's hairpin tuning:
// the worst SWR through it across the band, from the test's own run of the
// design so tuned and the shunt inductance's own arithmetic; blank where no
// hairpin matches (a resistance at or above Z0), which costs no run. The
// engine runs are the tuning's and one band run a design more.
TEST_F(Real_Map, TheHairpinOfEachDesignIsTheCoresTuning)
{
    Map_Settings s = small();
    s.types = Map_Types::reflector;
    const long plain_runs = run_map(s).figures.engine_runs;
    s.hairpin = true;
    const Map_Table table = run_map(s);
    ASSERT_EQ(table.rows.size(), 9u);
    long matched = 0, unmatched = 0, tuning_runs = 0;
    for (const Map_Row& row : table.rows) {
        const std::string name = name_of(row);
        if (!(row.centre_resistance_ohm < s.z0)) {
            EXPECT_TRUE(std::isnan(row.worst_matched_swr)) << name;
            ++unmatched;
            continue;
        }
        Conditions line;
        line.z0 = s.z0;
        // A hairpin that cannot be built is none: the tuning's runs count,
        // and no band run follows.
        long made = 0;
        Run_Context counted([&](const Progress& p) { made = p.done; });
        std::optional<Hairpin_Tuning> tuned;
        try {
            tuned = tune_hairpin(design_of_row(s, row), line, counted);
        } catch (const Failure&) {
        }
        tuning_runs += made;
        if (!tuned) {
            EXPECT_TRUE(std::isnan(row.worst_matched_swr)) << name;
            ++unmatched;
            continue;
        }
        ++matched;
        const Hairpin_Tuning& tuning = *tuned;
        tuning_runs += 1;
        double worst = 0;
        const std::vector<Own_Frequency> own = own_run(
            own_deck(tuning.design, s.low_mhz, (s.high_mhz - s.low_mhz) / (s.frequencies - 1), s.frequencies,
                     "GN -1", "RP 0,1,1,1000,90,0,0,0"));
        ASSERT_EQ(own.size(), static_cast<std::size_t>(s.frequencies));
        for (const Own_Frequency& p : own) {
            const std::complex<double> shunt(0, 2 * M_PI * p.mhz * 1e6 * tuning.hairpin.inductance_nh * 1e-9);
            const std::complex<double> z = 1.0 / (1.0 / std::complex<double>(p.r, p.x) + 1.0 / shunt);
            worst = std::max(worst, own_swr(z.real(), z.imag(), s.z0));
        }
        EXPECT_NEAR(row.worst_matched_swr, worst, worst * 1e-3) << name;
    }
    EXPECT_GE(matched, 3);
    EXPECT_GE(unmatched, 1);
    EXPECT_EQ(table.figures.engine_runs, plain_runs + tuning_runs);
}

// The knife edge of every row no other beats, as robustness_of gives it,
// four band runs each; no other row has one.
TEST_F(Real_Map, KnifeEdgesOfEveryUndominatedRowAlone)
{
    Map_Settings s = small();
    const Map_Table plain = run_map(s);
    s.knife_edges = true;
    const Map_Table table = run_map(s);
    ASSERT_EQ(table.rows.size(), plain.rows.size());
    const std::vector<bool> open = undominated(table.rows);
    long computed = 0;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const Map_Row& row = table.rows[i];
        if (!open[i]) {
            EXPECT_TRUE(std::isnan(row.knife_edge)) << name_of(row);
            continue;
        }
        ++computed;
        EXPECT_EQ(row.knife_edge, robustness_of(s, row, s.cutting_error).knife_edge ? 1 : 0) << name_of(row);
    }
    EXPECT_GE(computed, 2);
    EXPECT_EQ(table.figures.engine_runs, plain.figures.engine_runs + 4 * computed);
}

// The whole map from its parts: row for row the same, the front and the
// knife edges included; a part missing, given twice, of other settings,
// short of a design or holding another part's is refused, naming it.
TEST_F(Real_Map, PartsMergedAreTheWholeMapRowForRow)
{
    Map_Settings s = small();
    s.spacing_wl = {0.08, 0.20, 0.03};
    s.knife_edges = true;
    const Map_Table whole = run_map(s);
    std::vector<Map_Part> parts;
    long local_front = 0;
    for (int k = 0; k < 3; ++k) {
        Map_Settings part = s;
        part.shard = k;
        part.shards = 3;
        const Map_Table t = run_map(part);
        local_front += t.figures.front_designs;
        parts.push_back({"part" + std::to_string(k) + ".csv", part, t.rows, t.figures.grid_designs, t.figures.failed,
                         map_record(part, t.figures)});
    }
    const Map_Table merged = merge_parts(parts);
    const Table a = map_table(whole.rows), b = map_table(merged.rows);
    ASSERT_EQ(b.rows.size(), a.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i)
        for (std::size_t c = 0; c < a.columns.size(); ++c)
            EXPECT_EQ(cell_text(b.columns[c], b.rows[i][c]), cell_text(a.columns[c], a.rows[i][c]))
                << "row " << i << " " << a.columns[c].heading();
    EXPECT_EQ(merged.figures.front_designs, whole.figures.front_designs);
    EXPECT_GT(local_front, whole.figures.front_designs);  // each part's own front is not the map's
    EXPECT_EQ(merged.figures.engine_runs, 0);

    const struct {
        const char* name;
        std::function<void(std::vector<Map_Part>&)> change;
        const char* said;
    } refused[] = {
        {"a part missing", [](auto& p) { p.erase(p.begin() + 1); }, "part 1 of 3 is missing"},
        {"a part twice", [](auto& p) { p.push_back(p[2]); },
         "part 2 of 3 is given twice: \"part2.csv\" and \"part2.csv\""},
        {"other settings",
         [](auto& p) {
             p[1].settings.z0 = 75;
             p[1].record = map_record(p[1].settings, Map_Figures{});
         },
         "\"part1.csv\" is a part of another map than \"part0.csv\": its z0_ohm is 75 where the other's is 50"},
        {"a design short", [](auto& p) { p[0].rows.pop_back(); },
         "\"part0.csv\", part 0 of 3, holds 9 designs and 0 the engine could not compute, where its part of the "
         "grid has 10"},
        {"another part's design", [](auto& p) { p[0].rows.back() = p[1].rows.front(); },
         "which is not of its part of the grid"},
        {"a design twice", [](auto& p) { p[0].rows.back() = p[0].rows.front(); }, "twice"},
    };
    for (const auto& c : refused) {
        std::vector<Map_Part> changed = parts;
        c.change(changed);
        EXPECT_NE(failure_of([&] { merge_parts(changed); }).find(c.said), std::string::npos)
            << c.name << ": " << failure_of([&] { merge_parts(changed); });
    }
}

} // namespace
