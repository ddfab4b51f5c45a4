#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "batch/batch.h"
#include "files/touchstone.h"
#include "state/numbers.h"
#include "support/design_world.h"
#include "support/own_runs.h"
#include "tuning/commands.h"

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string batch_program() { return program_dir() + "/halvorn-batch"; }
std::string real_path() { return adapter_dir() + ":" + system_path(); }

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
    // The steps of the JSON output, by name.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> names;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
        for (const QJsonValue& step : doc.object().value("steps").toArray())
            names.push_back(step.toObject().value("step").toString().toStdString());
        return names;
    }
};

struct Environment {
    std::string path = real_path();
    std::string fake_config;  // FAKE_NEC_CONFIG, when set
    std::string tmpdir;       // TMPDIR, when set
};

QProcess* start_batch(const std::vector<std::string>& arguments, const Environment& env = {},
                      const std::string& program = batch_program())
{
    auto* p = new QProcess;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("PATH", QString::fromStdString(env.path));
    if (!env.fake_config.empty())
        e.insert("FAKE_NEC_CONFIG", QString::fromStdString(env.fake_config));
    if (!env.tmpdir.empty())
        e.insert("TMPDIR", QString::fromStdString(env.tmpdir));
    p->setProcessEnvironment(e);
    QStringList args;
    for (const std::string& a : arguments)
        args << QString::fromStdString(a);
    p->start(QString::fromStdString(program), args);
    return p;
}

Ran finish(QProcess* p)
{
    Ran r;
    if (p->waitForFinished(120000) && p->exitStatus() == QProcess::NormalExit)
        r.status = p->exitCode();
    r.out = p->readAllStandardOutput().toStdString();
    r.err = p->readAllStandardError().toStdString();
    delete p;
    return r;
}

Ran run_batch(const std::vector<std::string>& arguments, const Environment& env = {},
              const std::string& program = batch_program())
{
    return finish(start_batch(arguments, env, program));
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(BatchOptions, ParsesInTheOrderGiven)
{
    const std::vector<std::string> args{"--spacing",   "3",       "run-once",   "--frequency=28.5",
                                        "--deck",      "a.nec",   "--csv",      "fb-ref-all",
                                        "--save=b.nec", "pre-calc", "--spacing", "2"};
    const batch::Options o = batch::parse(args);
    EXPECT_TRUE(o.csv);
    EXPECT_FALSE(o.help);
    EXPECT_EQ(o.deck, "a.nec");
    EXPECT_EQ(o.save, "b.nec");
    const std::vector<std::pair<Box, std::string>> typed{
        {Box::Text7, "3"}, {Box::Text9, "28.5"}, {Box::Text7, "2"}};
    EXPECT_EQ(o.typed, typed);
    std::vector<std::string> steps;
    for (const batch::Step& s : o.steps)
        steps.emplace_back(s.kind->name);
    EXPECT_EQ(steps, (std::vector<std::string>{"run-once", "fb-ref-all", "pre-calc"}));
}

// A box option takes every text its box reads whole, as typed: blanks
// around it, an exponent (D as well as E), a sign.
TEST(BatchOptions, ABoxOptionTakesWhatItsBoxReadsWhole)
{
    for (const char* text : {" 14.1 ", "1.415D1", "1.415e+1", "+.5", "-3", "7."}) {
        const batch::Options o = batch::parse(std::vector<std::string>{"--frequency", text});
        ASSERT_EQ(o.typed.size(), 1u) << text;
        EXPECT_EQ(o.typed[0].second, text);
        EXPECT_TRUE(reads_whole(text)) << text;
    }
    for (const char* text : {"14,1", "5.2.1", "3e", "e3", ".", "-", "NaN", "", "1e5x"})
        EXPECT_FALSE(reads_whole(text)) << text;
}

// A step with arguments takes its words, whatever they look like.
TEST(BatchOptions, AStepTakesItsArguments)
{
    const batch::Step_Kind kinds[] = {{"run-once", "", 0, "Run once", {}},
                                      {"sweep", "START STOP POINTS", 3, "a band sweep", {}}};
    const std::vector<std::string> args{"sweep", "14", "-14.35", "8", "run-once", "sweep", "7", "7.2", "run-once"};
    const batch::Options o = batch::parse(args, kinds);
    ASSERT_EQ(o.steps.size(), 3u);
    EXPECT_EQ(o.steps[0].kind, &kinds[1]);
    EXPECT_EQ(o.steps[0].arguments, (std::vector<std::string>{"14", "-14.35", "8"}));
    EXPECT_EQ(o.steps[1].kind, &kinds[0]);
    EXPECT_TRUE(o.steps[1].arguments.empty());
    EXPECT_EQ(o.steps[2].arguments, (std::vector<std::string>{"7", "7.2", "run-once"}));

    const std::vector<std::string> short_of_one{"sweep", "14", "14.35"};
    try {
        batch::parse(short_of_one, kinds);
        ADD_FAILURE() << "a sweep without its points was taken";
    } catch (const batch::Usage_Error& e) {
        EXPECT_TRUE(contains(e.what(), "the step sweep needs START STOP POINTS")) << e.what();
    }
}

TEST(BatchOptions, EveryCommandIsAStepOfItsName)
{
    ASSERT_GE(batch::step_kinds().size(), commands().size());
    for (const Command& c : commands()) {
        const std::vector<std::string> args{std::string(c.name)};
        const batch::Options o = batch::parse(args);
        ASSERT_EQ(o.steps.size(), 1u);
        EXPECT_EQ(o.steps[0].kind->name, c.name);
        EXPECT_TRUE(contains(batch::usage(), "  " + std::string(c.name) + " ")) << c.name;
    }
}

// A wrong command line: the program says what is wrong, shows the usage and
// ends with status 2 before any engine run, printing no results.
TEST(BatchOptions, AWrongCommandLineEndsWithStatusTwo)
{
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"optimise-x"}, "unknown step \"optimise-x\""},
        {{"run-once", "--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--frequency"}, "--frequency needs a value"},
        {{"run-once", "--save"}, "--save needs a value"},
        {{"--deck="}, "--deck needs a file name"},
        {{"--deck", "a.nec", "--deck", "b.nec"}, "--deck may be given only once"},
        {{"--csv=yes"}, "--csv takes no value"},
        {{"--help=1"}, "--help takes no value"},
        {{"Run once"}, "unknown step \"Run once\""},
        {{"pattern", "north"}, "the step pattern takes azimuth, elevation or sphere, not \"north\""},
        {{"pattern", "Sphere"}, "the step pattern takes azimuth, elevation or sphere, not \"Sphere\""},
        {{"pattern"}, "the step pattern needs azimuth|elevation|sphere"},
        {{"sweep", "14", "14.35"}, "the step sweep needs START STOP POINTS"},
        {{"--ground", "mud", "pattern", "azimuth"}, "--ground takes free, perfect or average, not \"mud\""},
        // Checked before the first step, also where no step reads them.
        {{"sweep", "14", "14.3", "5", "--z0", "fifty"}, "--z0 takes a reference impedance in ohms above 0, not \"fifty\""},
        {{"run-once", "--z0", "abc"}, "--z0 takes a reference impedance"},
        {{"run-once", "--z0=-50"}, "not \"-50\""},
        {{"pattern", "azimuth", "--height", "-3"}, "--height takes a height above 0 in metres, or with its unit (m, cm, mm, ft or in), not \"-3\""},
        {{"optimize-x", "--height", "-1"}, "--height takes a height"},
        {{"--height", "1e400", "run-once"}, "not \"1e400\""},
        // A height is over a ground: without one it would be ignored.
        {{"pattern", "elevation", "--height", "12"}, "--height is a height over a ground, and free space has none"},
        {{"--ground", "free", "--height", "12", "run-once"}, "give --ground perfect or --ground average with it"},
        {{"--material", "gold", "pattern", "azimuth"}, "--material takes perfect, aluminium or copper, not \"gold\""},
        {{"--match", "gamma", "sweep", "14", "14.35", "8"}, "The match \"gamma\" is not known"},
        {{"--match", "quarter-wave:-37.5", "sweep", "14", "14.35", "8"}, "--match"},
        {{"--match", "quarter-wave:37.5:1.5", "sweep", "14", "14.35", "8"}, "--match"},
        {{"--touchstone", "a.s1p", "run-once"}, "give exactly one sweep step"},
        {{"--touchstone", "a.s1p", "sweep", "14", "14.35", "8", "sweep", "7", "7.3", "4"}, "exactly one sweep step"},
        {{"--touchstone="}, "--touchstone needs a file name"},
        {{"match", "gamma"}, "the step match takes hairpin, not \"gamma\""},
        {{"match"}, "the step match needs hairpin"},
        {{"run-once", "--band", "14"}, "--band takes START:STOP in MHz, not \"14\""},
        {{"map", "--band", "14.35:14"}, "band runs from 14.35 to 14"},
        {{"map", "--band", "a:b"}, "--band takes a number, not \"a\""},
        {{"map", "--map-frequencies", "1"}, "--map-frequencies takes a whole number from 2"},
        {{"map", "--map-frequencies", "2.5"}, "--map-frequencies takes a whole number from 2"},
        {{"map", "--map-type", "yagi"}, "--map-type takes reflector, director or both, not \"yagi\""},
        {{"map", "--map-spacing", "0.1:0.2"}, "--map-spacing takes FROM:TO:STEP"},
        {{"map", "--map-spacing", "0.2:0.1:0.01"}, "spacing runs from 0.2 to 0.1"},
        {{"map", "--map-reflector", "0.47:0.55:0"}, "reflector length runs from 0.47"},
        {{"map", "--map-director", "0.4:0.5:1e-9"}, "values; a map takes at most"},
        // Far more values than a count can hold.
        {{"map", "--map-spacing", "1e-300:1e300:1e-300"}, "more than 100000 values"},
        {{"map", "--jobs", "0"}, "--jobs takes a whole number from 1"},
        // A box option the box would read only in part, or not at all: no box
        // shows the user what was taken.
        {{"--frequency", "14,1", "run-once"}, "--frequency takes one number, as 14.15, not \"14,1\""},
        {{"--spacing", "5.2.1", "run-once"}, "--spacing takes one number"},
        {{"--wire-radius", "3e", "run-once"}, "not \"3e\""},
        {{"--spacing-wl=0.1 2x", "run-once"}, "--spacing-wl takes one number"},
        {{"--de-half-length", "NaN", "run-once"}, "not \"NaN\""},
        {{"--parasitic-half-length", "", "run-once"}, "--parasitic-half-length takes one number"},
        {{"fit"}, "the step fit needs FILE"},
        {{"--fit", "lengths,radius", "fit", "m.s1p"}, "the option --fit takes lengths, lengths,spacing"},
        {{"run-once", "--fit", "spacing"}, "is none of lengths"},
        {{"--noise", "0", "fit", "m.s1p"}, "the option --noise takes the measurement's noise"},
        {{"run-once", "--noise", "loud"}, "not \"loud\""},
        {{"--feedline", "50:0.66", "fit", "m.s1p"}, "the option --feedline takes Z0:VF:LENGTH"},
        {{"run-once", "--feedline", "50:1.5:3"}, "velocity factor is 1.5"},
        {{"map", "--map-heights", "10:20:2"}, "--map-heights maps heights over a ground; give --ground"},
        {{"--ground", "average", "map", "--map-heights", "10:20"}, "--map-heights takes FROM:TO:STEP in metres"},
        {{"--ground", "average", "map", "--map-heights", "10:20:2 furlong"}, "not \"10:20:2 furlong\""},
        {{"--ground", "average", "map", "--map-heights", "20:10:2"}, "height runs from 20 to 10 m"},
        {{"map", "--map-feed", "widest"}, "--map-feed takes resonant or best-swr, not \"widest\""},
        {{"map", "--map-match", "gamma"}, "--map-match takes hairpin or none, not \"gamma\""},
        {{"map", "--shard", "3/3"}, "--shard takes K/N, the part K of N counted from 0"},
        {{"map", "--shard", "1"}, "--shard takes K/N"},
        {{"map", "--shard", "-1/4"}, "not \"-1/4\""},
        {{"map", "--shard", "0.5/4"}, "not \"0.5/4\""},
        {{"merge"}, "the step merge needs FILE..."},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        EXPECT_THROW(batch::parse(c.args), batch::Usage_Error) << c.says;
        const Ran r = run_batch(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "Usage: halvorn-batch")) << r.err;
        EXPECT_TRUE(entries(folder.path()).empty()) << c.says;
    }
}

// --jobs takes at most four times the CPUs the program may use: a thousand
// would start a private folder and an engine each, all waiting for them.
TEST(BatchOptions, JobsAreBoundedByTheCpusTheProgramMayUse)
{
    const Temp_Folder folder;
    const Cpu_Guard two(2);  // the program started below inherits it
    if (!two.held())
        GTEST_SKIP() << "fewer than two CPUs to narrow to";
    for (const char* jobs : {"9", "1000"}) {
        const Ran r = run_batch({"--jobs", jobs, "map"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "--jobs takes at most 8 engine runs at once, four times the 2 CPUs this "
                                    "program may use, not \"" + std::string(jobs) + "\""))
            << r.err;
        EXPECT_TRUE(entries(folder.path()).empty());
    }
    EXPECT_NO_THROW(batch::parse(std::vector<std::string>{"--jobs", "8", "map"}));
}

// Heights as typed: metres, or a unit after them for all three.
TEST(BatchOptions, MapHeightsTakeAUnitForAllThree)
{
    const struct {
        const char* text;
        Grid_Range metres;
    } cases[] = {
        {"10:20:2", {10, 20, 2}},
        {"30:60:10 ft", {9.144, 18.288, 3.048}},
        {"30:60:10ft", {9.144, 18.288, 3.048}},
        {"9 m:12 m:150 cm", {9, 12, 1.5}},
    };
    for (const auto& c : cases) {
        const batch::Options o = batch::parse(std::vector<std::string>{"--ground", "average", "--map-heights", c.text, "map"});
        ASSERT_TRUE(o.map_heights) << c.text;
        EXPECT_NEAR(o.map_heights->from, c.metres.from, 1e-12) << c.text;
        EXPECT_NEAR(o.map_heights->to, c.metres.to, 1e-12) << c.text;
        EXPECT_NEAR(o.map_heights->step, c.metres.step, 1e-12) << c.text;
        Design d = start_up_design();
        EXPECT_TRUE(batch::map_settings(d, batch::conditions_of(o), o).heights) << c.text;
    }
    const batch::Options shard =
        batch::parse(std::vector<std::string>{"--shard", "2/5", "--map-feed", "best-swr", "--map-match", "hairpin", "map"});
    EXPECT_EQ(shard.shard, 2);
    EXPECT_EQ(shard.shards, 5);
    const Map_Settings s = batch::map_settings(start_up_design(), batch::conditions_of(shard), shard);
    EXPECT_EQ(s.shard, 2);
    EXPECT_EQ(s.shards, 5);
    EXPECT_EQ(s.feed, Map_Feed::best_swr);
    EXPECT_TRUE(s.hairpin);
    EXPECT_TRUE(s.knife_edges);
    // merge takes every word after it.
    const batch::Options merge = batch::parse(std::vector<std::string>{"--csv", "merge", "a.csv", "b.json", "--jobs"});
    ASSERT_EQ(merge.steps.size(), 1u);
    EXPECT_EQ(merge.steps[0].arguments, (std::vector<std::string>{"a.csv", "b.json", "--jobs"}));
}

TEST(BatchOptions, HelpListsEveryOptionAndStep)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"run-once", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, batch::usage());
    for (const char* option : {"--deck", "--frequency", "--wire-radius", "--de-half-length",
                               "--parasitic-half-length", "--spacing ", "--spacing-wl", "--save", "--csv",
                               "--ground", "--height", "--material", "--z0"})
        EXPECT_TRUE(contains(r.out, option)) << option;
    for (const batch::Step_Kind& kind : batch::step_kinds())
        EXPECT_TRUE(contains(r.out, std::string(kind.name))) << kind.name;
}

// The design as the boxes show it before the first step: the deck opened,
// then each box typed in the order given, its change rule included.
TEST(BatchRun, TheDeckAndTheTypedBoxesMakeTheDesign)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> shown;  // key, text after run-once
    } cases[] = {
        {{}, {{"frequency", "14.15"}, {"spacing", "2.610"}, {"spacing_wl", "0.123"}, {"wire_radius", ".001"}}},
        {{"--deck", "saved.nec"},
         {{"frequency", "14.150"}, {"de_half_length", "5.0480"}, {"parasitic_half_length", "5.3250"},
          {"spacing", "2.6100"}, {"wire_radius", ".0010"}}},
        {{"--wire-radius", "0.5"}, {{"wire_radius", "0.2"}}},
        {{"--wire-radius=.003"}, {{"wire_radius", ".003"}}},
        {{"--frequency", "28.5", "--spacing", "3"}, {{"frequency", "28.5"}, {"spacing_wl", "0.285"}}},
        {{"--spacing", "3", "--frequency", "28.5"}, {{"spacing", "3"}, {"spacing_wl", "0.285"}}},
        {{"--spacing", "3", "--spacing-wl", "9"}, {{"spacing_wl", "9"}}},
        {{"--spacing-wl", "9", "--spacing", "3"}, {{"spacing_wl", "0.142"}}},
        {{"--de-half-length", "5.1", "--parasitic-half-length", "5.4"},
         {{"de_half_length", "5.1"}, {"parasitic_half_length", "5.4"}}},
        {{"--deck", "saved.nec", "--frequency", "7.1"}, {{"frequency", "7.1"}, {"de_half_length", "5.0480"},
                                                          {"spacing_wl", "0.062"}}},
    };
    const Temp_Folder folder;
    write_file("saved.nec", fixture("deck_saved.txt"));
    const std::string config = folder.path() + ".cfg";
    // The real engine's report, for the frequency each case asks.
    write_file(config, "nec2c same\n");
    const Environment env{fake_engine_dir() + ":" + system_path(), config, ""};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--csv", "run-once"});
        const Ran r = run_batch(args, env);
        ASSERT_EQ(r.status, 0) << r.err;
        const QList<QByteArray> lines = QByteArray::fromStdString(r.out).split('\n');
        ASSERT_GE(lines.size(), 2);
        const QList<QByteArray> header = lines[0].split(',');
        const QList<QByteArray> row = lines[1].split(',');
        ASSERT_EQ(header.size(), row.size()) << r.out;
        for (const auto& [key, text] : c.shown) {
            const auto at = header.indexOf(QByteArray::fromStdString(key));
            ASSERT_GE(at, 0) << key;
            EXPECT_EQ(row[at].toStdString(), text) << key << " after " << joined(c.args);
        }
    }
    fs::remove(config);
}

// A failure ends the run with status 1 and the window's own words for it;
// the steps before it are still printed.
TEST(BatchRun, AFailureGivesTheWindowsMessageAndTheStepsDone)
{
    const QTemporaryDir lone_folder;  // for a copy of the program with nothing beside it
    const std::string lone = lone_folder.path().toStdString();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> done;  // steps printed
        Environment env;
        bool program_alone = false;     // nothing beside the program, no engine on the path
        // The same in the core, as the window runs it; leaves the message.
        std::function<void(Design_World&)> in_the_window;
    };
    const std::string fake = fake_engine_dir() + ":" + system_path();
    const Case cases[] = {
        // A search path with neither engine on it.
        {"engine missing", {"pre-calc", "run-once", "opt-fb"}, {"pre-calc"}, {lone, "", ""}, true,
         [&lone](Design_World& d) {
             const Path_Guard path(lone);
             run_command(d.w.panel, [&] { run_once(d.w); });
         }},
        {"engine failing", {"run-once", "run-once", "run-once"}, {"run-once"}, {fake, "model fail_at=2", ""}, false,
         [](Design_World& d) {
             write_file("fake.cfg", "model fail_at=2\n");
             run_command(d.w.panel, [&] { run_once(d.w); });
             run_command(d.w.panel, [&] { run_once(d.w); });
         }},
        {"unusable frequency", {"--frequency", "0", "pre-calc"}, {}, {fake, "", ""}, false,
         [](Design_World& d) {
             d.w.panel.set_text(Box::Text9, "0");
             run_command(d.w.panel, [&] { pre_calc(d.w); });
         }},
        {"deck missing", {"--deck", "missing.nec", "run-once"}, {}, {fake, "", ""}, false,
         [](Design_World& d) { d.open(d.in("missing.nec")); }},
        {"deck without FR card", {"--deck", "one_wire.nec", "run-once"}, {}, {fake, "", ""}, false,
         [](Design_World& d) { d.open(d.in("one_wire.nec")); }},
        {"deck with a scale card", {"--deck", "inches.nec", "run-once"}, {}, {fake, "", ""}, false,
         [](Design_World& d) { d.open(d.in("inches.nec")); }},
    };
    const std::string one_wire = "CM one wire\r\nCE\r\nGW 1,25,0,2.5,5,0,-2.5,5,.001,\r\nGE 0,\r\nEN\r\n";
    std::string inches = fixture("deck_saved.txt");
    inches.insert(inches.find("GE"), "GS 0,0,0.0254\r\n");
    for (const Case& c : cases) {
        // The window's message first, in the folder the program then runs in.
        Design_World d;
        write_file("one_wire.nec", one_wire);
        write_file("inches.nec", inches);
        c.in_the_window(d);
        const std::string expected = d.message();
        ASSERT_FALSE(expected.empty()) << c.what;
        const std::set<std::string> before = entries(d.folder.path());

        Environment env = c.env;
        std::string config;
        if (!env.fake_config.empty()) {
            config = d.folder.path() + ".cfg";
            write_file(config, env.fake_config + "\n");
            env.fake_config = config;
        }
        std::string program = batch_program();
        if (c.program_alone) {
            program = lone + "/halvorn-batch";
            fs::copy_file(batch_program(), program, fs::copy_options::overwrite_existing);
        }
        const Ran r = run_batch(c.args, env, program);
        if (!config.empty())
            fs::remove(config);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, expected)) << c.what << "\nsaid: " << r.err << "\nwindow: " << expected;
        EXPECT_EQ(r.steps(), c.done) << c.what << "\n" << r.out;
        EXPECT_EQ(entries(d.folder.path()), before) << c.what;
    }
}

// A deck opened, typed into, evaluated and saved: the saved deck is the one
// the window saves, and nothing else is left in the user's folder or in the
// temporary folder.
TEST(BatchRun, WritesOnlyTheSavedDeckInTheUsersFolder)
{
    std::string window_deck;
    {
        Design_World d;
        const Path_Guard path(real_path());
        write_file("deck.nec", fixture("deck_saved.txt"));
        ASSERT_TRUE(d.open(d.in("deck.nec"))) << d.message();
        d.w.panel.set_text(Box::Text9, "14.2");
        ASSERT_TRUE(run_command(d.w.panel, [&] { run_once(d.w); })) << d.message();
        // The window saves the world it computes in with the design.
        ASSERT_TRUE(d.save_as(d.in("out.nec"), world_lines(Conditions{}, Conductor{}))) << d.message();
        window_deck = read_file("out.nec");
    }

    const Temp_Folder folder;
    const QTemporaryDir tmp;
    fs::create_directory("designs");
    write_file("designs/deck.nec", fixture("deck_saved.txt"));
    Environment env;
    env.tmpdir = tmp.path().toStdString();
    const Ran r = run_batch({"--deck", "designs/deck.nec", "--frequency", "14.2", "run-once", "--save", "out.nec"},
                            env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress: standard error is no terminal here
    EXPECT_EQ(r.steps(), std::vector<std::string>{"run-once"});
    EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"designs", "out.nec"}));
    EXPECT_EQ(entries(folder.path() + "/designs"), std::set<std::string>{"deck.nec"});
    EXPECT_EQ(read_file("out.nec"), window_deck);
    EXPECT_TRUE(entries(env.tmpdir).empty());
}

// Runs side by side in one folder never see each other's engine files.
TEST(BatchRun, TwoRunsAtOnceInOneFolder)
{
    const Temp_Folder folder;
    const std::vector<std::string> a{"--frequency", "14.15", "fb-ref-all"};
    const std::vector<std::string> b{"--frequency", "28.5", "--csv", "gain-ref-all"};
    QProcess* pa = start_batch(a);
    QProcess* pb = start_batch(b);
    const Ran ra = finish(pa);
    const Ran rb = finish(pb);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(ra.out, run_batch(a).out);
    EXPECT_EQ(rb.out, run_batch(b).out);
    EXPECT_TRUE(contains(ra.out, "\"step\": \"fb-ref-all\", \"engine_runs\": 87,")) << ra.out;
    EXPECT_TRUE(contains(rb.out, "\ngain-ref-all,")) << rb.out;
    EXPECT_TRUE(entries(folder.path()).empty());
}

// Progress goes to standard error only when it is a terminal (here the one
// `script` makes); it ends by clearing its line.
TEST(BatchRun, ShowsProgressOnATerminal)
{
    const Temp_Folder folder;
    QProcess p;
    const QString command = QString::fromStdString(batch_program()) + " run-once optimize-x > out.json";
    p.start("script", {"-qec", command, "/dev/null"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const std::string said = p.readAllStandardOutput().toStdString();
    EXPECT_TRUE(contains(said, "step 1 of 2, run-once: 1 engine runs")) << said;
    EXPECT_TRUE(contains(said, "step 2 of 2, optimize-x: 30 engine runs")) << said;
    EXPECT_TRUE(said.ends_with("\r\033[K")) << said;
    EXPECT_TRUE(contains(read_file("out.json"), "\"optimize-x\", \"engine_runs\": 30,"));
}

// Stopped in the middle of an engine run, the program leaves no private
// folder behind.
TEST(BatchRun, AStopLeavesNoPrivateFolder)
{
    const Temp_Folder folder;
    const QTemporaryDir tmp;
    const std::string config = folder.path() + ".cfg";
    write_file(config, "late " + fixture_path("report_nec2c.txt") + " 2000\n");
    Environment env{fake_engine_dir() + ":" + system_path(), config, tmp.path().toStdString()};
    QProcess* p = start_batch({"run-once"}, env);
    // Wait for the engine to have its deck, in the one private folder.
    const auto has_deck = [&] {
        for (const auto& e : fs::directory_iterator(env.tmpdir))
            if (fs::exists(e.path() / "i.txt"))
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !has_deck(); ++i)
        p->waitForFinished(25);
    ASSERT_TRUE(has_deck());
    p->terminate();
    ASSERT_TRUE(p->waitForFinished(10000));
    EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(entries(env.tmpdir).empty());
    EXPECT_TRUE(entries(folder.path()).empty());
    delete p;
    fs::remove(config);
}

// Whether a process runs (a zombie waiting for whoever adopted it does not).
bool alive(const std::string& pid)
{
    const std::string stat = "/proc/" + pid + "/stat";
    if (pid.empty() || !fs::exists(stat))
        return false;
    return read_file(stat).find(") Z") == std::string::npos;
}

// Every way the program is ended that it can see ends its engine and removes
// its private folders; killed outright, it still takes its engine with it.
// The engine writes its pid where the test finds it and runs on.
TEST(BatchRun, EndedByASignalItLeavesNoEngineAndNoFolder)
{
    using namespace std::chrono_literals;
    const Temp_Folder folder;
    const QTemporaryDir tmp;
    const std::string bin = folder.path() + "/bin";
    fs::create_directory(bin);
    // The engine dies with the program whatever happens (its pid in
    // engine.pid); a process it started in its group (child.pid) goes only
    // if the program ends the group.
    const std::string to = " > '" + folder.path() + "/";
    write_file(bin + "/nec2++", "#!/bin/sh\nsleep 300 &\necho $!" + to + "child.pid'\necho $$" + to +
                                    "engine.pid.new'\nmv '" + folder.path() + "/engine.pid.new' '" +
                                    folder.path() + "/engine.pid'\nwait\n");
    fs::permissions(bin + "/nec2++", fs::perms::owner_all);
    const Environment env{bin + ":" + system_path(), "", tmp.path().toStdString()};
    struct Case {
        int signal;
        std::vector<std::string> steps;  // the main window's evaluation, or a private run
    };
    const Case cases[] = {
        {SIGINT, {"run-once"}}, {SIGTERM, {"run-once"}}, {SIGHUP, {"run-once"}}, {SIGKILL, {"run-once"}},
        {SIGINT, {"pattern", "azimuth"}},          {SIGTERM, {"sweep", "14", "14.3", "3"}},
        {SIGHUP, {"pattern", "elevation"}},        {SIGKILL, {"sweep", "14", "14.3", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " in " + c.steps[0]);
        fs::remove(folder.path() + "/engine.pid");
        QProcess* p = start_batch(c.steps, env);
        for (int i = 0; i < 2000 && !fs::exists(folder.path() + "/engine.pid"); ++i)
            p->waitForFinished(10);
        std::string pid = fs::exists(folder.path() + "/engine.pid") ? read_file(folder.path() + "/engine.pid") : "";
        pid.erase(pid.find_last_not_of('\n') + 1);
        ASSERT_FALSE(pid.empty()) << "the engine did not start";
        ASSERT_GT(p->processId(), 0);
        ::kill(static_cast<pid_t>(p->processId()), c.signal);
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitStatus(), QProcess::CrashExit);
        delete p;
        std::string child = read_file(folder.path() + "/child.pid");
        child.erase(child.find_last_not_of('\n') + 1);
        // Whether anything is left, not how fast it goes (the benchmark
        // times the stop): a loaded machine may take its time.
        const auto until = std::chrono::steady_clock::now() + 5s;
        const bool reaches_group = c.signal != SIGKILL;  // a kill outright ends only the engine itself
        while ((alive(pid) || (reaches_group && alive(child))) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        EXPECT_FALSE(alive(pid)) << "the engine " << pid << " runs on";
        if (reaches_group) {
            EXPECT_FALSE(alive(child)) << "the engine's child " << child << " runs on";
        }
        for (const std::string& left : {pid, child})
            if (alive(left))
                ::kill(std::stoi(left), SIGKILL);
        if (reaches_group) {
            EXPECT_TRUE(entries(env.tmpdir).empty());
        }
        for (const std::string& name : entries(env.tmpdir))
            fs::remove_all(fs::path(env.tmpdir) / name);  // what a kill outright cannot remove
    }
}

// A signal inherited as ignored (nohup, an interrupt in a background job)
// stays ignored: the run goes on to its end.
TEST(BatchRun, ASignalInheritedAsIgnoredStaysIgnored)
{
    const Temp_Folder folder;
    const std::string config = folder.path() + ".cfg";
    write_file(config, "late " + fixture_path("report_nec2c.txt") + " 600\n");
    struct Case {
        const char* how;
        int signal;
    };
    for (const Case c : {Case{"exec nohup \"$0\" run-once", SIGHUP}, Case{"trap '' INT; exec \"$0\" run-once", SIGINT}}) {
        SCOPED_TRACE(c.how);
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PATH", QString::fromStdString(fake_engine_dir() + ":" + system_path()));
        e.insert("FAKE_NEC_CONFIG", QString::fromStdString(config));
        p.setProcessEnvironment(e);
        p.start("/bin/sh", {"-c", c.how, QString::fromStdString(batch_program())});
        ASSERT_TRUE(p.waitForStarted());
        // Once the program runs (nohup and sh have made way for it), the signal.
        const std::string exe = "/proc/" + std::to_string(p.processId()) + "/exe";
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            if (fs::read_symlink(exe, ec).filename() == "halvorn-batch")
                break;
            p.waitForFinished(5);
        }
        p.waitForFinished(100);  // into the engine's run
        ASSERT_GT(p.processId(), 0) << "the program ended before the signal";
        ::kill(static_cast<pid_t>(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(contains(p.readAllStandardOutput().toStdString(), "\"resistance\": \"33.613\""));
    }
    fs::remove(config);
}

// A file size limit on the output: a write error with a message, not the
// end of the program by a signal.
TEST(BatchRun, AFileSizeLimitGivesAWriteError)
{
    const Temp_Folder folder;
    QProcess p;
    p.start("/bin/sh", {"-c", "ulimit -f 0; exec \"$0\" pre-calc > out.json", QString::fromStdString(batch_program())});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(contains(p.readAllStandardError().toStdString(), "the results could not be written"));
}

// JSON is always valid UTF-8: a byte that is no part of UTF-8 becomes
// U+FFFD; well-formed text, however far beyond ASCII, is kept.
TEST(BatchOutput, JsonIsValidUtf8WhateverWasTyped)
{
    const struct {
        std::string typed;
        QString read;
    } cases[] = {
        {"14.1\xff", QStringLiteral("14.1\ufffd")},
        {"\xc3\xa9t\xc3", QStringLiteral("\u00e9t\ufffd")},             // a sequence cut short
        {"\xc0\xaf \xed\xa0\x80", QStringLiteral("\ufffd\ufffd \ufffd\ufffd\ufffd")},  // overlong, surrogate
        {"\xe2\x82\xac \xf0\x9f\x93\xa1", QStringLiteral("\u20ac \U0001F4E1")},
    };
    for (const auto& c : cases) {
        batch::Step_Result r;
        r.step = "run-once";
        r.boxes[0] = c.typed;
        const std::string text = batch::json(std::vector<batch::Step_Result>{r});
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
        EXPECT_EQ(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString(), text);
        EXPECT_EQ(doc.object().value("steps").toArray()[0].toObject().value("boxes").toObject().value("frequency")
                      .toString(),
                  c.read)
            << c.typed;
    }
    // The program takes no such box text (it is read only in part), and its
    // message quotes it as valid UTF-8 too.
    const Temp_Folder folder;
    const Ran r = run_batch({"--frequency", "14.1\xff", "run-once"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(QString::fromUtf8(r.err.data(), static_cast<qsizetype>(r.err.size())).toUtf8().toStdString(), r.err);
    EXPECT_TRUE(contains(r.err, "not \"14.1\xef\xbf\xbd\"")) << r.err;
}

// A value far beyond any design's still reaches its message as its digits,
// in valid UTF-8, and the message goes on past it: no stray bytes of a
// buffer too small for the number.
TEST(BatchOutput, MessagesHoldEveryNumberAsValidText)
{
    const Temp_Folder folder;
    const struct {
        std::vector<std::string> args;
        int status;
        const char* number;  // the number as the message writes it, with the words around it
    } cases[] = {
        {{"--z0", "1e300", "match", "hairpin"}, 1, "misses its target by [0-9.]+E\\+[0-9]+ ohms\\. Check"},
        {{"--match", "quarter-wave:-1e100", "sweep", "14.0", "14.3", "5"}, 2, "impedance is -1E\\+100 ohms;"},
    };
    for (const auto& c : cases) {
        const Ran r = run_batch(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(QString::fromUtf8(r.err.data(), static_cast<qsizetype>(r.err.size())).toUtf8().toStdString(), r.err);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.number))) << r.err;
    }
}

TEST(BatchOutput, JsonKeepsEveryTextAndItsNumber)
{
    batch::Step_Result r;
    r.step = "run-once";
    r.engine_runs = 1;
    r.boxes = {"14.15", ".001", "5.048", "say \"hi\"", "a\\b", "tab\there", "6.29", "-4.89", "", "1E-05", "x\ny"};
    batch::Step_Result table = r;
    table.step = "sweep";
    table.engine_runs = 3;
    table.table.columns = {{"frequency", "", Column::Decimals::as_given, 0}, {"swr", "", Column::Decimals::as_given, 0}};
    table.table.rows = {{14.0, 1.5}, {14.1, 1.25}};
    const std::vector<batch::Step_Result> done{r, table};

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(batch::json(done)), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << batch::json(done);
    const QJsonArray steps = doc.object().value("steps").toArray();
    ASSERT_EQ(steps.size(), 2);
    for (int s = 0; s < 2; ++s) {
        const QJsonObject step = steps[s].toObject();
        EXPECT_EQ(step.value("step").toString().toStdString(), done[s].step);
        EXPECT_EQ(step.value("engine_runs").toInt(), done[s].engine_runs);
        for (std::size_t i = 0; i < batch::box_keys.size(); ++i) {
            const QString key = QString::fromLatin1(batch::box_keys[i].key.data(), batch::box_keys[i].key.size());
            const std::string& text = r.boxes[i];
            EXPECT_EQ(step.value("boxes").toObject().value(key).toString().toStdString(), text) << text;
            const QJsonValue value = step.value("values").toObject().value(key);
            const auto number = try_strict_number(text);
            if (number)
                EXPECT_EQ(value.toDouble(), *number) << text;
            else
                EXPECT_TRUE(value.isNull()) << text;
        }
    }
    EXPECT_FALSE(steps[0].toObject().contains("points"));
    const QJsonArray points = steps[1].toObject().value("points").toArray();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[1].toObject().value("frequency").toDouble(), 14.1);
    EXPECT_EQ(points[1].toObject().value("swr").toDouble(), 1.25);

    EXPECT_EQ(batch::json({}), "{\"steps\": []}\n");
}

TEST(BatchOutput, CsvHasAHeaderAndARowAStepThenEachTable)
{
    batch::Step_Result r;
    r.step = "opt-fb";
    r.engine_runs = 27;
    r.boxes = {"14.15", ".001", "5.048", "5,3", "say \"hi\"", "0.123", "6.27", "-4.91", "33.86", "0.21528", "11.18"};
    batch::Step_Result table;
    table.step = "sweep";
    table.engine_runs = 2;
    table.table.columns = {{"frequency", "", Column::Decimals::as_given, 0}, {"swr", "", Column::Decimals::as_given, 0}};
    table.table.rows = {{14.0, 1.5}, {14.1, 1.25}};
    const std::vector<batch::Step_Result> done{r, table};
    EXPECT_EQ(batch::csv(done),
              "step,engine_runs,frequency,wire_radius,de_half_length,parasitic_half_length,spacing,spacing_wl,"
              "forward_gain,reverse_gain,resistance,reactance,front_to_back\n"
              "opt-fb,27,14.15,.001,5.048,\"5,3\",\"say \"\"hi\"\"\",0.123,6.27,-4.91,33.86,0.21528,11.18\n"
              "sweep,2,,,,,,,,,,,\n"
              "\n"
              "step,frequency,swr\n"
              "sweep,14,1.5\n"
              "sweep,14.1,1.25\n");
}

namespace {

QJsonObject step_object(const Ran& r, int index)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.out))
        .object()
        .value("steps")
        .toArray()
        .at(index)
        .toObject();
}

// The gain of a table's row whose first column is `at`.
double gain_at(const QJsonObject& step, const QString& angle, double at)
{
    for (const QJsonValue& p : step.value("points").toArray())
        if (p.toObject().value(angle).toDouble() == at)
            return p.toObject().value("gain_dbi").toDouble();
    ADD_FAILURE() << "no point at " << at;
    return 0;
}

// The text a JSON output gives for the first key of that name.
std::string raw_value(const std::string& out, const std::string& key)
{
    const auto at = out.find("\"" + key + "\": ");
    if (at == std::string::npos)
        return "(no " + key + ")";
    const auto start = at + key.size() + 4;
    return out.substr(start, out.find_first_of(",}", start) - start);
}

// --save replaces only a regular file; a named pipe stays one.
TEST(BatchRun, SaveLeavesANamedPipe)
{
    const Temp_Folder folder;
    ASSERT_EQ(::mkfifo("p.nec", 0644), 0);
    const Ran r = run_batch({"run-once", "--save", "p.nec"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "\"p.nec\" in the folder " + folder.path() + " is a named pipe")) << r.err;
    EXPECT_TRUE(fs::is_fifo("p.nec"));
}

// A link to a file in a folder that is not there: the deck and the
// Touchstone file fail naming the link, and the link stays a link.
TEST(BatchRun, SavingThroughADanglingLinkFailsAndKeepsTheLink)
{
    const Temp_Folder folder;
    const std::string lost = "/nonexistent-halvorn/x";
    fs::create_symlink(lost + ".nec", "l.nec");
    fs::create_symlink(lost + ".s1p", "l.s1p");
    const struct {
        std::vector<std::string> args;
        std::string link;
    } cases[] = {
        {{"--save", "l.nec", "run-once"}, "l.nec"},
        {{"--touchstone", "l.s1p", "sweep", "14", "14.35", "3"}, "l.s1p"},
    };
    for (const auto& c : cases) {
        const Ran r = run_batch(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, c.link + "\"")) << r.err;
        EXPECT_TRUE(contains(r.err, "(a link to \"" + lost)) << r.err;
        EXPECT_TRUE(contains(r.err, "No such file or directory")) << r.err;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.link;
        EXPECT_EQ(fs::read_symlink(c.link).string().rfind(lost, 0), 0u);
    }
    EXPECT_EQ(entries(folder.path()), (std::set<std::string>{"l.nec", "l.s1p"}));
}

} // namespace

// The pattern and sweep steps are the windows' runs: with the real engine
// their boom directions and design frequency meet Run once's boxes.
TEST(BatchRun, PatternAndSweepStepsMeetRunOnce)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"run-once", "pattern", "azimuth", "sweep", "14.05", "14.25", "3", "--z0", "35"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(entries(folder.path()).empty());
    const QJsonObject once = step_object(r, 0);
    const QJsonObject values = once.value("values").toObject();

    const QJsonObject azimuth = step_object(r, 1);
    EXPECT_EQ(azimuth.value("engine_runs").toInt(), 1);
    EXPECT_EQ(azimuth.value("points").toArray().size(), 361);
    EXPECT_EQ(gain_at(azimuth, "phi_deg", 180), values.value("forward_gain").toDouble());
    EXPECT_EQ(gain_at(azimuth, "phi_deg", 0), values.value("reverse_gain").toDouble());
    const QJsonObject figures = azimuth.value("figures").toObject();
    EXPECT_EQ(figures.value("max_angle_deg").toDouble(), 180);
    EXPECT_NEAR(figures.value("front_to_back_db").toDouble(), values.value("front_to_back").toDouble(), 1e-9);

    // The middle of the three points is the design frequency.
    const QJsonObject sweep = step_object(r, 2);
    EXPECT_EQ(sweep.value("engine_runs").toInt(), 1);
    const QJsonArray points = sweep.value("points").toArray();
    ASSERT_EQ(points.size(), 3);
    const QJsonObject middle = points.at(1).toObject();
    EXPECT_NEAR(middle.value("frequency_mhz").toDouble(), 14.15, 1e-9);
    for (const auto& [column, box] : {std::pair{"resistance_ohm", "resistance"}, std::pair{"reactance_ohm", "reactance"},
                                      std::pair{"forward_gain_dbi", "forward_gain"},
                                      std::pair{"reverse_gain_dbi", "reverse_gain"}})
        EXPECT_EQ(show_number(middle.value(column).toDouble()),
                  once.value("boxes").toObject().value(box).toString().toStdString())
            << column;
    for (const char* figure : {"lowest_swr", "lowest_swr_mhz", "swr_2_low_mhz", "swr_2_high_mhz",
                               "front_to_back_start_db", "front_to_back_stop_db"})
        EXPECT_TRUE(sweep.value("figures").toObject().contains(figure)) << figure;
    EXPECT_LT(sweep.value("figures").toObject().value("lowest_swr").toDouble(), 1.5);  // 33 ohms against 35
    // The figures are written as the windows show them, not with every
    // binary digit of a difference.
    for (const auto& [key, value, decimals] :
         {std::tuple{"front_to_back_db", figures.value("front_to_back_db").toDouble(), 2},
          {"front_to_rear_db", figures.value("front_to_rear_db").toDouble(), 2},
          {"max_gain_dbi", figures.value("max_gain_dbi").toDouble(), 2},
          {"lowest_swr", sweep.value("figures").toObject().value("lowest_swr").toDouble(), 2},
          {"lowest_swr_mhz", sweep.value("figures").toObject().value("lowest_swr_mhz").toDouble(), 3},
          {"front_to_back_start_db", sweep.value("figures").toObject().value("front_to_back_start_db").toDouble(), 2}})
        EXPECT_EQ(raw_value(r.out, key), QString::number(value, 'f', decimals).toStdString()) << key;

    // The ground and height hold for every pattern step of the run.
    const Ran over_ground = run_batch({"pattern", "elevation", "--ground", "average", "--height", "12"});
    ASSERT_EQ(over_ground.status, 0) << over_ground.err;
    const QJsonObject elevation = step_object(over_ground, 0);
    EXPECT_EQ(elevation.value("points").toArray().size(), 181);
    const double take_off = elevation.value("figures").toObject().value("take_off_deg").toDouble();
    EXPECT_GT(take_off, 10);
    EXPECT_LT(take_off, 45);

    const Ran csv = run_batch({"--csv", "sweep", "14", "14.3", "4"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(contains(csv.out, "\nstep,frequency_mhz,")) << csv.out;
}

// The step pattern sphere is the 3-D pattern window's run: one engine run,
// every direction, its figures; its gain along the boom is the cut's.
TEST(BatchRun, PatternSphereGivesEveryDirectionAndItsFigures)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"pattern", "sphere", "pattern", "azimuth"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(entries(folder.path()).empty());
    const QJsonObject sphere = step_object(r, 0);
    const QJsonObject azimuth = step_object(r, 1);
    EXPECT_EQ(sphere.value("step").toString(), QStringLiteral("pattern"));
    EXPECT_EQ(sphere.value("engine_runs").toInt(), 1);
    const QJsonArray points = sphere.value("points").toArray();
    ASSERT_EQ(points.size(), 91 * 180);
    double boom_gain = NAN;
    for (const QJsonValue& p : points) {
        const QJsonObject o = p.toObject();
        if (o.value("theta_deg").toDouble() == 90 && o.value("phi_deg").toDouble() == 180)
            boom_gain = o.value("gain_dbi").toDouble();
    }
    EXPECT_EQ(boom_gain, gain_at(azimuth, "phi_deg", 180));
    const QJsonObject f = sphere.value("figures").toObject();
    EXPECT_EQ(f.value("max_gain_dbi").toDouble(), azimuth.value("figures").toObject().value("max_gain_dbi").toDouble());
    EXPECT_EQ(f.value("max_theta_deg").toDouble(), 90);
    EXPECT_EQ(f.value("max_phi_deg").toDouble(), 180);
    EXPECT_EQ(f.value("theta_step_deg").toDouble(), 2);
    EXPECT_EQ(f.value("phi_step_deg").toDouble(), 2);
    EXPECT_NEAR(f.value("average_gain").toDouble(), 1, 0.01);  // lossless, in free space
    EXPECT_EQ(raw_value(r.out, "average_gain").size(), 5u) << raw_value(r.out, "average_gain");  // "0.999"
    EXPECT_EQ(f.value("direction").toString(), QStringLiteral("along the horizon, toward phi 180 (past the driven element)"));
    EXPECT_EQ(f.value("ground").toString(), QStringLiteral("free space"));

    // Over ground the half above it; along the ground no gain, as null.
    const Ran over = run_batch({"--csv", "--ground", "perfect", "--height", "35 ft", "pattern", "sphere"});
    ASSERT_EQ(over.status, 0) << over.err;
    EXPECT_TRUE(contains(over.out, "\nstep,theta_deg,phi_deg,gain_dbi\n")) << over.out.substr(0, 400);
    EXPECT_TRUE(contains(over.out, "\npattern,90,180,\n")) << "the horizon's gain is blank";
    EXPECT_FALSE(contains(over.out, "-999.99"));
    const Ran json = run_batch({"--ground", "perfect", "--height", "35 ft", "pattern", "sphere"});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject half = step_object(json, 0);
    EXPECT_EQ(half.value("points").toArray().size(), 46 * 180);
    EXPECT_TRUE(half.value("points").toArray().at(45).toObject().value("gain_dbi").isNull());
    for (const QJsonValue& p : half.value("points").toArray())
        ASSERT_LE(p.toObject().value("theta_deg").toDouble(), 90);  // nothing below the horizon
    const QJsonObject hf = half.value("figures").toObject();
    EXPECT_NEAR(hf.value("average_gain").toDouble(), 1, 0.01);  // perfect ground takes nothing
    EXPECT_GT(hf.value("max_theta_deg").toDouble(), 45);
    EXPECT_LT(hf.value("max_theta_deg").toDouble(), 80);
    EXPECT_EQ(hf.value("ground").toString(), QStringLiteral("perfect ground, 10.668 m up"));
}

TEST(BatchRun, ASweepOrPatternValueThatCannotBeUsedEndsWithStatusOne)
{
    const Temp_Folder folder;
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"sweep", "14", "13", "5"}, "is not above its start"},
        {{"sweep", "14", "14.3", "500"}, "The number of points must be a whole number"},
        {{"--frequency", "-14", "pattern", "azimuth"}, "frequency"},
        {{"sweep", "14", "14.35", "8", "--match", "hairpin"}, "A hairpin needs a capacitive feed"},
        {{"--z0", "20", "match", "hairpin"}, "not below Z0"},
        {{"--touchstone", "/nonexistent-folder/a.s1p", "sweep", "14", "14.35", "3"}, "nonexistent-folder"},
    };
    for (const auto& c : cases) {
        const Ran r = run_batch(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(entries(folder.path()).empty());
    }
}

// A user puts bin/ on the search path to reach halvorn-batch; the engine
// must stay the real one, so the nec2++ stand-in lives where only tests look.
TEST(BatchRun, TheProgramsFolderHoldsNoEngineStandIn)
{
    EXPECT_TRUE(fs::exists(batch_program()));
    EXPECT_FALSE(fs::exists(program_dir() + "/nec2++"));
    EXPECT_TRUE(fs::exists(adapter_dir() + "/nec2++"));
    EXPECT_NE(fs::path(adapter_dir()), fs::path(program_dir()));
}

// A sweep step says whether each end of its 2:1 band is the sweep's edge,
// over which ground it was computed and which way is forward; its figures
// are rounded as the window shows them.
TEST(BatchRun, ASweepStepKeepsItsEdgesAndItsGround)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"sweep", "14.1", "14.2", "5", "sweep", "13.5", "15", "31", "fb-dir-all", "sweep", "14.1",
                             "14.2", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject inside = step_object(r, 0).value("figures").toObject();
    EXPECT_TRUE(inside.value("swr_2_low_at_edge").toBool());
    EXPECT_TRUE(inside.value("swr_2_high_at_edge").toBool());
    EXPECT_EQ(inside.value("ground").toString(), QStringLiteral("free space"));
    EXPECT_EQ(inside.value("forward").toString(), QStringLiteral("toward phi 180, past the driven element"));
    EXPECT_TRUE(inside.value("height_m").isNull());
    EXPECT_EQ(inside.value("uncomputed_points").toDouble(), 0);
    const QJsonObject wide = step_object(r, 1).value("figures").toObject();
    EXPECT_FALSE(wide.value("swr_2_low_at_edge").toBool());
    EXPECT_FALSE(wide.value("swr_2_high_at_edge").toBool());
    EXPECT_TRUE(wide.value("swr_2_low_at_edge").isBool());
    for (const char* figure : {"lowest_swr", "front_to_back_start_db", "front_to_back_stop_db"}) {
        const double x = wide.value(figure).toDouble();
        EXPECT_EQ(x, std::round(x * 100) / 100) << figure;
    }
    // Far from resonance the SWR is a number still, and no infinity.
    EXPECT_FALSE(wide.value("lowest_swr_infinite").toBool());

    // After FB Dir All forward points toward the director and the F/B at
    // the design frequency is Text8's.
    const QJsonObject director = step_object(r, 3);
    EXPECT_EQ(director.value("figures").toObject().value("forward").toString(),
              QStringLiteral("toward phi 0, the director"));
    const QJsonArray points = director.value("points").toArray();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(show_number(points.at(1).toObject().value("front_to_back_db").toDouble()),
              step_object(r, 2).value("boxes").toObject().value("front_to_back").toString().toStdString());

    // Over ground at the height given, with its unit.
    const Ran over = run_batch({"--ground", "average", "--height", "17.377 ft", "sweep", "14", "14.35", "8"});
    ASSERT_EQ(over.status, 0) << over.err;
    const QJsonObject figures = step_object(over, 0).value("figures").toObject();
    EXPECT_EQ(figures.value("ground").toString(), QStringLiteral("average ground, 5.297 m up"));
    EXPECT_NEAR(figures.value("height_m").toDouble(), 5.2965, 1e-3);
    EXPECT_TRUE(figures.value("conditions").toString().startsWith(QStringLiteral("Average ground")));

    const Ran bad = run_batch({"--ground", "perfect", "--height", "15,5", "sweep", "14", "14.35", "8"});
    // Checked before the first step, as every option is.
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(contains(bad.err, "--height takes a height above 0 in metres, or with its unit")) << bad.err;
}

namespace {

using Z = std::complex<double>;

double swr_by_hand(Z z, double z0)
{
    const double g = std::abs((z - z0) / (z + z0));
    return (1 + g) / (1 - g);
}

Z point_z(const QJsonObject& point)
{
    return {point.value("resistance_ohm").toDouble(), point.value("reactance_ohm").toDouble()};
}

} // namespace

// On the start-up design after FB Ref All: the match step shortens the
// driven element until a hairpin matches it, and a sweep through that
// hairpin gives at each point what the inductance and the engine's R and
// X give by hand; its Touchstone file holds the matched impedances.
TEST(BatchRun, TheHairpinStepAndASweepThroughIt)
{
    const Temp_Folder folder;
    const std::string s1p = folder.path() + "/matched.s1p";
    const Ran r = run_batch({"fb-ref-all", "match", "hairpin", "sweep", "14", "14.35", "15", "--match", "hairpin",
                             "--touchstone", s1p});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject tuned = step_object(r, 0);
    const QJsonObject step = step_object(r, 1);
    const QJsonObject figures = step.value("figures").toObject();
    EXPECT_EQ(figures.value("match").toString(), QStringLiteral("hairpin"));
    const double nh = figures.value("match_inductance_nh").toDouble();
    EXPECT_GT(nh, 100);
    EXPECT_LT(nh, 5000);
    EXPECT_LE(figures.value("matched_swr").toDouble(), 1.05);
    // The driven element is shorter, the boxes are those of Run once on it.
    const double before = tuned.value("values").toObject().value("de_half_length").toDouble();
    const QJsonObject values = step.value("values").toObject();
    EXPECT_LT(values.value("de_half_length").toDouble(), before);
    EXPECT_EQ(values.value("resistance").toDouble(), figures.value("feed_resistance_ohm").toDouble());
    EXPECT_EQ(values.value("reactance").toDouble(), figures.value("feed_reactance_ohm").toDouble());
    EXPECT_LT(values.value("reactance").toDouble(), -5);
    EXPECT_NEAR(figures.value("match_reactance_ohm").toDouble(), 2 * M_PI * 14.15e6 * nh * 1e-9, 1e-3);

    const QJsonObject sweep = step_object(r, 2);
    const QJsonObject sf = sweep.value("figures").toObject();
    EXPECT_EQ(sf.value("match").toString(), QStringLiteral("hairpin"));
    EXPECT_EQ(sf.value("match_inductance_nh").toDouble(), nh);
    EXPECT_LT(sf.value("matched_lowest_swr").toDouble(), 1.05);
    EXPECT_GT(sf.value("matched_swr_2_bandwidth_mhz").toDouble(), sf.value("swr_2_bandwidth_mhz").toDouble());
    const QJsonArray points = sweep.value("points").toArray();
    ASSERT_EQ(points.size(), 15);
    const Touchstone file = read_touchstone_file(s1p);
    ASSERT_EQ(file.points.size(), 15u);
    EXPECT_EQ(file.z0, 50);
    for (int i = 0; i < points.size(); ++i) {
        const QJsonObject p = points.at(i).toObject();
        const double mhz = p.value("frequency_mhz").toDouble();
        const Z inductor(0, 2 * M_PI * mhz * 1e6 * nh * 1e-9);
        const Z matched = 1.0 / (1.0 / point_z(p) + 1.0 / inductor);
        EXPECT_NEAR(p.value("matched_swr").toDouble(), swr_by_hand(matched, 50), 1.5e-3) << mhz;
        EXPECT_NEAR(file.points[i].mhz, mhz, 1e-9);
        EXPECT_LT(std::abs(impedance_of(file.points[i].s11, 50) - matched), 1e-4 * std::abs(matched)) << mhz;
    }
}

// A quarter wave of two 75 ohm cables in parallel: its length and the SWR
// through it as the line's equation gives them.
TEST(BatchRun, ASweepThroughAQuarterWave)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"--match", "quarter-wave:37.5:0.66", "--z0", "50", "sweep", "14", "14.35", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject sweep = step_object(r, 0);
    EXPECT_EQ(sweep.value("engine_runs").toInt(), 1);
    const QJsonObject f = sweep.value("figures").toObject();
    EXPECT_EQ(f.value("match").toString(), QStringLiteral("quarter-wave"));
    EXPECT_EQ(f.value("match_line_impedance_ohm").toDouble(), 37.5);
    EXPECT_NEAR(f.value("match_line_length_m").toDouble(), 0.66 * 299.792458 / 14.15 / 4, 1e-4);
    const double zt = 37.5;
    for (const QJsonValue& v : sweep.value("points").toArray()) {
        const QJsonObject p = v.toObject();
        const double mhz = p.value("frequency_mhz").toDouble();
        const double t = std::tan(M_PI / 2 * mhz / 14.15);
        const Z zl = point_z(p);
        const Z zin = zt * (zl + Z(0, zt * t)) / (zt + Z(0, 1) * zl * t);
        EXPECT_NEAR(p.value("matched_swr").toDouble(), swr_by_hand(zin, 50), 1e-3) << mhz;
    }
    // Without a match the table has no matched column.
    const Ran bare = run_batch({"sweep", "14", "14.35", "3"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_FALSE(step_object(bare, 0).value("points").toArray().at(0).toObject().contains("matched_swr"));
    EXPECT_EQ(step_object(bare, 0).value("figures").toObject().value("match").toString(), QStringLiteral("none"));
}

// The map step on a small grid with the real engine: the 19 columns in
// order, the front marked by its rule, the knife edge of every row no
// other beats, the settings beside the table, and the figures counting
// what the table holds and the runs made.
TEST(BatchRun, AMapStepGivesEveryDesignOfItsGridAndItsFront)
{
    const Temp_Folder folder;
    const std::vector<std::string> args{"--band",         "14:14.35",    "--map-frequencies", "3",
                                        "--map-spacing",  "0.1:0.2:0.05", "--map-reflector",  "0.49:0.51:0.01",
                                        "--map-director", "0.46:0.48:0.01", "--jobs",          "3", "map"};
    batch::Outcome outcome;
    {
        const Path_Guard path(real_path());
        outcome = batch::run(batch::parse(args));
    }
    ASSERT_FALSE(outcome.failure) << *outcome.failure;
    ASSERT_EQ(outcome.done.size(), 1u);
    const batch::Step_Result& map = outcome.done[0];
    ASSERT_EQ(map.table.columns.size(), map_columns.size());
    for (std::size_t c = 0; c < map_columns.size(); ++c)
        EXPECT_EQ(map.table.columns[c].heading(), map_columns[c]);
    const auto& rows = map.table.rows;
    ASSERT_EQ(rows.size(), 18u);  // two types, three spacings, three lengths
    constexpr std::size_t radius = 5, height = 6, gain = 12, front_to_back = 13, knife = 17, pareto = 18;
    std::vector<std::array<double, 3>> figures_of_rows;
    for (const auto& row : rows)
        figures_of_rows.push_back({row[height], row[gain], row[front_to_back]});
    const std::vector<bool> by_rule = front_by_rule(figures_of_rows);
    long front = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][pareto], by_rule[i] ? 1.0 : 0.0) << "row " << i;
        front += by_rule[i] ? 1 : 0;
        EXPECT_EQ(rows[i][0], i < 9 ? 0.0 : 1.0);  // reflectors first
        EXPECT_EQ(rows[i][radius], 0.001);
        EXPECT_TRUE(std::isnan(rows[i][height]));  // free space
        if (by_rule[i]) {
            EXPECT_TRUE(rows[i][knife] == 0 || rows[i][knife] == 1) << "row " << i;
        }
    }
    ASSERT_EQ(map.record.rows.size(), 1u);
    EXPECT_EQ(map.record.columns.front().heading(), "band_low_mhz");
    EXPECT_GE(front, 2);
    ASSERT_EQ(map.figures.rows.size(), 1u);
    const std::vector<double>& figures = map.figures.rows[0];
    EXPECT_EQ(map.figures.columns[0].heading(), "designs");
    EXPECT_EQ(figures[0], 18);
    EXPECT_EQ(figures[1], front);
    // A solve takes at least one run a design, then one band run.
    EXPECT_EQ(figures[2], map.engine_runs);
    EXPECT_GE(map.engine_runs, 2 * 18);
    EXPECT_GT(figures[3], 0);  // seconds

    // The program prints the same table: the type by name, the front as 1 or 0.
    const Ran csv = run_batch([&] {
        auto a = args;
        a.insert(a.begin(), "--csv");
        return a;
    }());
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(contains(csv.out, "\nstep,type,spacing_wl,spacing_m,de_half_length_m,parasitic_half_length_m,"
                                  "wire_radius_m,height_m,take_off_deg,"
                                  "centre_resistance_ohm,centre_reactance_ohm,centre_gain_dbi,centre_front_to_back_db,"
                                  "worst_gain_dbi,worst_front_to_back_db,worst_front_to_rear_db,worst_swr,"
                                  "worst_matched_swr,knife_edge,pareto\n"
                                  "map,reflector,0.1,"))
        << csv.out;
    // The settings come before the table, so that its rows end the output.
    EXPECT_TRUE(contains(csv.out, "\nstep,band_low_mhz,band_high_mhz,frequencies,types,"));
    EXPECT_LT(csv.out.find("step,band_low_mhz"), csv.out.find("step,type,"));
    const Ran json = run_batch(args);
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject step = step_object(json, 0);
    EXPECT_EQ(step.value("points").toArray().size(), 18);
    EXPECT_EQ(step.value("points").toArray().at(17).toObject().value("type").toString(), "director");
    EXPECT_EQ(step.value("figures").toObject().value("designs").toInt(), 18);
    EXPECT_EQ(step.value("settings").toObject().value("shards").toInt(), 1);
    EXPECT_EQ(step.value("settings").toObject().value("ground").toString(), "free");
    EXPECT_TRUE(entries(folder.path()).empty());
}

namespace {

// A step's figures in the JSON output.
QJsonObject figures_of_step(const Ran& r, int index)
{
    const QJsonArray steps = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value("steps").toArray();
    return steps.at(index).toObject().value("figures").toObject();
}

} // namespace

// The world options apply alike to every step beyond the nine commands, say
// so in their figures, and are saved with the design: the deck opened again
// without options computes in the world it was saved in.
TEST(BatchRun, TheWorldAppliesToEveryStepAndTravelsWithTheDeck)
{
    const Temp_Folder folder;
    const std::vector<std::string> world{"--ground", "perfect", "--height", "12", "--material", "aluminium",
                                         "--z0", "75"};
    std::vector<std::string> args = world;
    for (const char* step : {"pattern", "elevation", "sweep", "14", "14.35", "3", "match", "hairpin", "map"})
        args.emplace_back(step);
    for (const char* option : {"--band", "14:14.35", "--map-frequencies", "2", "--map-type", "reflector",
                               "--map-spacing", "0.15:0.15:0.05", "--map-reflector", "0.50:0.50:0.01"})
        args.emplace_back(option);
    const Ran r = run_batch(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* said = "Perfect ground, 12 m up; aluminium (3E7 S/m); Z0 75 ohms; no match";
    EXPECT_EQ(figures_of_step(r, 0).value("conditions").toString().toStdString(), said);
    EXPECT_TRUE(contains(figures_of_step(r, 1).value("world").toString().toStdString(), said));
    EXPECT_EQ(figures_of_step(r, 1).value("height_m").toDouble(), 12);
    EXPECT_EQ(figures_of_step(r, 2).value("z0_ohm").toDouble(), 75);
    EXPECT_EQ(figures_of_step(r, 3).value("conditions").toString().toStdString(), said);

    args = world;
    for (const char* word : {"pattern", "elevation", "--save", "garden.nec"})
        args.emplace_back(word);
    const Ran saving = run_batch(args);
    ASSERT_EQ(saving.status, 0) << saving.err;
    const double saved_gain = figures_of_step(saving, 0).value("max_gain_dbi").toDouble();

    // The same pattern in a perfect conductor has more gain; opened again
    // without options, the deck's world gives the saved run's figures.
    const Ran perfect = run_batch({"--ground", "perfect", "--height", "12", "pattern", "elevation"});
    ASSERT_EQ(perfect.status, 0) << perfect.err;
    EXPECT_GT(figures_of_step(perfect, 0).value("max_gain_dbi").toDouble(), saved_gain);
    const Ran again = run_batch({"--deck", "garden.nec", "pattern", "elevation"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(figures_of_step(again, 0).value("max_gain_dbi").toDouble(), saved_gain);
    EXPECT_EQ(figures_of_step(again, 0).value("conditions").toString().toStdString(),
              "Perfect ground, 12 m up; aluminium (3E7 S/m); Z0 75 ohms; no match");
    // An option given replaces the deck's own.
    const Ran copper = run_batch({"--deck", "garden.nec", "--material", "copper", "pattern", "elevation"});
    ASSERT_EQ(copper.status, 0) << copper.err;
    EXPECT_TRUE(contains(figures_of_step(copper, 0).value("conditions").toString().toStdString(),
                         "Perfect ground, 12 m up; copper"));
}

// A barely capacitive feed (X about -0.05 ohms) asks for a hairpin metres
// long: refused with what to do, never offered as a match.
TEST(BatchRun, AHairpinThatCannotBeBuiltIsRefused)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"--frequency", "14.175", "--wire-radius", "0.0125", "--de-half-length", "4.895861",
                             "--parasitic-half-length", "5.322751", "--spacing", "2.962963", "--match", "hairpin",
                             "run-once", "sweep", "14", "14.35", "3"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.err, "too little capacitive for a hairpin that can be built")) << r.err;
    EXPECT_TRUE(contains(r.err, "Tune the hairpin match first")) << r.err;
    EXPECT_EQ(r.steps(), std::vector<std::string>{"run-once"});
}

// A map whose designs fail in part: the rows that did not are printed, the
// run ends with status 1, and the count and the first failure's cause, in
// the engine's own words, are on standard error and among the figures.
TEST(BatchRun, AMapWithFailedDesignsPrintsTheRestAndEndsWithStatusOne)
{
    const Temp_Folder folder;
    const std::string bin = folder.path() + "/bin";
    fs::create_directory(bin);
    // Refuses the designs 0.15 wavelengths apart (3.175 m), nec2c for the rest.
    write_file(bin + "/nec2++", "#!/bin/sh\nif grep '^GW 2' i.txt | grep -q '3\\.1746'; then\n"
                                "  echo 'SEGMENT CONNECTION ERROR' >&2; exit 3\nfi\nexec nec2c -ii.txt -oo.txt\n");
    fs::permissions(bin + "/nec2++", fs::perms::owner_all);
    const Environment env{bin + ":" + system_path(), "", ""};
    const std::vector<std::string> args{"--band", "14:14.35", "--map-frequencies", "3", "--map-type", "reflector",
                                        "--map-spacing", "0.1:0.2:0.05", "--map-reflector", "0.49:0.51:0.01",
                                        "--jobs", "2", "map", "run-once"};
    const std::string said = "The map: 3 of the 9 designs failed; the first: The NEC-2 engine ended with exit status 3";

    auto csv_args = args;
    csv_args.insert(csv_args.begin(), "--csv");
    const Ran csv = run_batch(csv_args, env);
    EXPECT_EQ(csv.status, 1) << csv.err;
    EXPECT_TRUE(contains(csv.err, said)) << csv.err;
    EXPECT_TRUE(contains(csv.err, "It said: SEGMENT CONNECTION ERROR.")) << csv.err;
    EXPECT_TRUE(contains(csv.err, "Its table holds the 6 designs mapped.")) << csv.err;
    EXPECT_TRUE(contains(csv.err, "1 of the 2 steps ran")) << csv.err;  // no run-once after it
    // The steps' rows, the map's settings, then its table.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 1 + 1 + 2 + 1 + 1 + 6) << csv.out;
    EXPECT_TRUE(contains(csv.out, "\nmap,reflector,0.1,")) << csv.out;
    EXPECT_TRUE(contains(csv.out, "\nmap,reflector,0.2,")) << csv.out;
    EXPECT_FALSE(contains(csv.out, "\nmap,reflector,0.15,")) << csv.out;

    const Ran json = run_batch(args, env);
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.steps(), std::vector<std::string>{"map"});
    const QJsonObject figures = step_object(json, 0).value("figures").toObject();
    EXPECT_EQ(figures.value("designs").toInt(), 6);
    EXPECT_EQ(figures.value("failed_designs").toInt(), 3);
    EXPECT_EQ(figures.value("grid_designs").toInt(), 9);
    EXPECT_TRUE(figures.value("first_failure").toString().contains(QStringLiteral("SEGMENT CONNECTION ERROR")))
        << figures.value("first_failure").toString().toStdString();
    EXPECT_EQ(step_object(json, 0).value("points").toArray().size(), 6);
    EXPECT_EQ(entries(folder.path()), std::set<std::string>{"bin"});
}

namespace {

// The start-up design after FB Ref All at 14.2 MHz, typed as boxes.
const std::vector<std::string> designed_boxes = {"--frequency", "14.2", "--wire-radius", "0.001", "--de-half-length",
                                                 "5.02929778797902", "--parasitic-half-length", "5.30977883205832",
                                                 "--spacing", "2.6"};

// That design built 0.5 % long on the driven element and 0.8 % short on the
// reflector, at `height`.
Design built_off(double height)
{
    return {14.2, 5.02929778797902 * 1.005, 5.30977883205832 * 0.992, 2.6, 0.001, height};
}

// A vector analyser's file of the antenna `built` over `ground` from the
// test's own engine runs, at 25 points 13.6-14.8 MHz (write_own_s1p).
void write_measurement(const std::string& name, const Design& built, Ground ground, double noise, unsigned seed,
                       double line_z0 = 0, double line_vf = 1, double line_length = 0)
{
    ASSERT_TRUE(write_own_s1p(name, built, ground, 13.6, 0.05, 25, noise, seed, line_z0, line_vf, line_length));
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

// The fit step on measurements made by the test's own engine runs: the
// lengths as built found within three sigma, the trim that takes them back
// to the design, the verdict as a JSON boolean; an unmodelled height
// flagged with no trim, and found when fitted; a feed line taken out; the
// spacing fitted when asked.
TEST(BatchRun, AFitStepFindsTheBuiltLengthsAndTheTrim)
{
    const Temp_Folder folder;
    const double half_wave = 0.5 * 300 / 14.2;
    write_measurement("free.s1p", built_off(half_wave), Ground::free_space, 0.005, 7);
    write_measurement("high.s1p", built_off(14), Ground::perfect, 0.005, 11);
    write_measurement("coax.s1p", built_off(half_wave), Ground::free_space, 0, 3, 75, 0.66, 7.3);
    const Design built = built_off(half_wave);
    const double de_trim = (5.02929778797902 - built.de_half_length) * 1000;      // mm, -25.1
    const double parasitic_trim = (5.30977883205832 - built.parasitic_half_length) * 1000;  // mm, 42.5
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool explains;
        double height;  // the height as built, when fitted
        bool spacing;   // the spacing fitted
        double within;  // m, the most a length may be off beside three sigma
    } cases[] = {
        {"free space, noise 0.005", {"fit", "free.s1p"}, true, 0, false, 0.0001},
        {"14 m up, 12 m in the model", {"--ground", "perfect", "--height", "12", "fit", "high.s1p"}, false, 0, false, 0},
        {"14 m up, the height fitted",
         {"--ground", "perfect", "--height", "12", "--fit", "lengths,height", "fit", "high.s1p"}, true, 14, false,
         0.0001},
        {"through 7.3 m of 75 ohm coax", {"--feedline", "75:0.66:7.3", "fit", "coax.s1p"}, true, 0, false, 0.0006},
        {"the coax left out", {"fit", "coax.s1p"}, false, 0, false, 0},
        {"the spacing fitted", {"--fit", "lengths,spacing", "--noise", "0.005", "fit", "free.s1p"}, true, 0, true,
         0.0001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran r = run_batch(with(designed_boxes, c.args));
        ASSERT_EQ(r.status, 0) << r.err;
        const QJsonObject step = step_object(r, 0);
        EXPECT_EQ(step.value("step").toString(), QStringLiteral("fit"));
        const QJsonObject f = step.value("figures").toObject();
        ASSERT_TRUE(f.value("model_explains").isBool());
        EXPECT_EQ(f.value("model_explains").toBool(), c.explains) << f.value("chi2_per_dof").toDouble();
        EXPECT_EQ(f.value("engine_runs").toInt(), step.value("engine_runs").toInt());
        EXPECT_GE(step.value("engine_runs").toInt(), 3);
        EXPECT_LE(step.value("engine_runs").toInt(), 130);
        EXPECT_EQ(f.contains("fitted_height_m"), c.height > 0);
        EXPECT_EQ(f.contains("fitted_height_sigma_m"), c.height > 0);
        EXPECT_EQ(f.contains("fitted_spacing_m"), c.spacing);
        EXPECT_EQ(f.contains("fitted_spacing_sigma_m"), c.spacing);
        EXPECT_EQ(step.value("points").toArray().size(), 25);
        // The boxes are the design's still.
        EXPECT_EQ(step.value("boxes").toObject().value("de_half_length").toString(),
                  QStringLiteral("5.02929778797902"));
        if (!c.explains) {
            EXPECT_GT(f.value("chi2_per_dof").toDouble(), f.value("chi2_per_dof_bound").toDouble());
            EXPECT_TRUE(f.value("de_trim_mm").isNull());
            EXPECT_TRUE(f.value("parasitic_trim_mm").isNull());
            EXPECT_TRUE(f.value("check").toString().contains(QStringLiteral("feed line"))) << f.value("check").toString().toStdString();
            continue;
        }
        const double truth[] = {built.de_half_length, built.parasitic_half_length};
        const char* keys[] = {"fitted_de_half_length", "fitted_parasitic_half_length"};
        for (int v = 0; v < 2; ++v) {
            const double fitted = f.value(QString::fromLatin1(keys[v]) + "_m").toDouble();
            const double sigma = f.value(QString::fromLatin1(keys[v]) + "_sigma_m").toDouble();
            EXPECT_GT(sigma, 0) << keys[v];
            EXPECT_LT(std::fabs(fitted - truth[v]), 3 * sigma + c.within) << keys[v];
        }
        if (c.height > 0) {
            EXPECT_LT(std::fabs(f.value("fitted_height_m").toDouble() - c.height),
                      3 * f.value("fitted_height_sigma_m").toDouble());
        }
        if (c.spacing) {
            EXPECT_LT(std::fabs(f.value("fitted_spacing_m").toDouble() - 2.6),
                      3 * f.value("fitted_spacing_sigma_m").toDouble());
        }
        EXPECT_NEAR(f.value("de_trim_mm").toDouble(), de_trim,
                    3000 * f.value("fitted_de_half_length_sigma_m").toDouble() + 1000 * c.within + 0.1);
        EXPECT_NEAR(f.value("parasitic_trim_mm").toDouble(), parasitic_trim,
                    3000 * f.value("fitted_parasitic_half_length_sigma_m").toDouble() + 1000 * c.within + 0.1);
        EXPECT_LT(f.value("chi2_per_dof").toDouble(), f.value("chi2_per_dof_bound").toDouble());
        EXPECT_EQ(f.value("verdict").toString(), QStringLiteral("The model explains the measurement."));
    }

    // As CSV the measurement and the fitted model follow the step's row.
    const Ran csv = run_batch(with(designed_boxes, {"--csv", "fit", "free.s1p"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_TRUE(contains(csv.out, "\nstep,frequency_mhz,measured_re,measured_im,model_re,model_im,measured_swr,"
                                  "model_swr\nfit,13.600000,"))
        << csv.out;

    // A file that cannot be read is named with its line; nothing ran.
    write_file("bad.s1p", "# MHZ S RI R 50\n13.6 0.1 0.2\n13.65 0.1 zero\n");
    const Ran bad = run_batch(with(designed_boxes, {"fit", "bad.s1p"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "line 3")) << bad.err;
    EXPECT_TRUE(contains(bad.err, "0 of the 1 steps ran")) << bad.err;
    // The height of a world in free space cannot be fitted.
    const Ran free_height = run_batch(with(designed_boxes, {"--fit", "lengths,height", "fit", "free.s1p"}));
    EXPECT_EQ(free_height.status, 1);
    EXPECT_TRUE(contains(free_height.err, "In free space the height changes nothing")) << free_height.err;
}

// The table of a CSV's map or merge step: its lines from the header on.
std::string map_rows(const std::string& csv)
{
    const std::size_t at = csv.find("\nstep,type,");
    if (at == std::string::npos)
        return {};
    std::string rows = csv.substr(at + 1);
    for (std::size_t p; (p = rows.find("\nmerge,")) != std::string::npos;)
        rows.replace(p, 7, "\nmap,");
    return rows;
}

// A map in parts, each a file of the program's own, put together by the
// program: the same table row for row as the whole map, the front and the
// knife edges included, from CSV and JSON parts alike; the same rows with 1
// and with 4 jobs; a part missing, given twice or of another map refused,
// naming it, with status 1.
TEST(BatchRun, MapPartsMergedAreTheWholeMap)
{
    const Temp_Folder folder;
    const std::vector<std::string> grid{"--csv", "--band", "14:14.35", "--map-frequencies", "3",
                                        "--map-spacing", "0.08:0.2:0.03", "--map-reflector", "0.49:0.51:0.005",
                                        "--map-director", "0.44:0.46:0.01"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = grid;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Ran whole = run_batch(with({"--jobs", "4", "map"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Ran one_job = run_batch(with({"--jobs", "1", "map"}));
    ASSERT_EQ(one_job.status, 0) << one_job.err;
    EXPECT_EQ(map_rows(one_job.out), map_rows(whole.out));
    EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 2 + 3 + 2 + 40);

    for (int k = 0; k < 4; ++k) {
        std::vector<std::string> a = with({"--shard", std::to_string(k) + "/4", "--jobs", "2", "map"});
        if (k == 2)
            a.erase(a.begin());  // one part as JSON
        const Ran part = run_batch(a);
        ASSERT_EQ(part.status, 0) << part.err;
        write_file("part" + std::to_string(k) + (k == 2 ? ".json" : ".csv"), part.out);
    }
    const Ran merged = run_batch({"--csv", "merge", "part0.csv", "part1.csv", "part2.json", "part3.csv"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    ASSERT_FALSE(map_rows(whole.out).empty());
    EXPECT_EQ(map_rows(merged.out), map_rows(whole.out));
    EXPECT_TRUE(contains(merged.out, "\nmerge,0,")) << merged.out;  // no engine runs
    // Its settings are the whole map's: the row after their header, but
    // the step's name.
    const auto settings = [](const std::string& csv) {
        const std::size_t row = csv.find('\n', csv.find("step,band_low_mhz")) + 1;
        const std::size_t cells = csv.find(',', row) + 1;
        return csv.substr(cells, csv.find('\n', row) - cells);
    };
    EXPECT_EQ(settings(merged.out), settings(whole.out));
    EXPECT_TRUE(settings(whole.out).ends_with(",0,1,40,0")) << settings(whole.out);  // part 0 of 1, 40 designs
    // In another order, as JSON.
    const Ran json = run_batch({"merge", "part3.csv", "part1.csv", "part2.json", "part0.csv"});
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject step = step_object(json, 0);
    EXPECT_EQ(step.value("points").toArray().size(), 40);
    EXPECT_EQ(step.value("figures").toObject().value("parts").toInt(), 4);

    write_file("other.csv", run_batch(with({"--z0", "75", "--shard", "1/4", "map"})).out);
    const struct {
        std::vector<std::string> files;
        std::string says;
    } refused[] = {
        {{"part0.csv", "part1.csv", "part3.csv"}, "The map's part 2 of 4 is missing"},
        {{"part0.csv", "part1.csv", "part2.json", "part3.csv", "part1.csv"},
         "part 1 of 4 is given twice: \"" + folder.path() + "/part1.csv\" and \"" + folder.path() + "/part1.csv\""},
        {{"part0.csv", "other.csv", "part2.json", "part3.csv"}, "its z0_ohm is 75 where the other's is 50"},
        {{"part0.csv", "missing.csv"}, "missing.csv\" could not be read (No such file or directory)"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> a{"--csv", "merge"};
        a.insert(a.end(), c.files.begin(), c.files.end());
        const Ran r = run_batch(a);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

// Over a ground at two heights, parts as JSON and CSV: the merge is the
// whole map again, each height's front and take-off angles included.
TEST(BatchRun, MapPartsOverGroundAtHeightsMergedAreTheWholeMap)
{
    const Temp_Folder folder;
    const std::vector<std::string> grid{"--ground", "average", "--map-heights", "25:40:15 ft", "--band", "14:14.35",
                                        "--map-frequencies", "3", "--map-type", "reflector", "--map-spacing",
                                        "0.15:0.15:0.05", "--map-reflector", "0.49:0.51:0.01"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = grid;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const Ran whole = run_batch(with({"--csv", "map"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const Ran first = run_batch(with({"--shard", "0/2", "map"}));
    const Ran second = run_batch(with({"--csv", "--shard", "1/2", "map"}));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    write_file("first.json", first.out);
    write_file("second.csv", second.out);
    const Ran merged = run_batch({"--csv", "merge", "second.csv", "first.json"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    const std::string rows = map_rows(whole.out);
    EXPECT_EQ(map_rows(merged.out), rows);
    EXPECT_TRUE(contains(rows, ",7.62,")) << rows;  // 25 ft
    EXPECT_TRUE(contains(rows, ",12.192,")) << rows;  // 40 ft
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 6);
}

// ---- Telescoped elements: --de-tubes, --parasitic-tubes, taper, cut-list ----

namespace {

constexpr double inch = 0.0254;
// Cebik's "Tapering to perfection", example 1, with a 60" tip.
const std::string cebik_tubes = "0.875in:48in,0.75in:48in,0.625in:42in,0.5in:60in";

double figure(const QJsonObject& step, const char* name) { return step.value("figures").toObject().value(name).toDouble(); }

// A telescoped element from the rows of the cut-list step's table: the
// centre tube's half, then each tube's length in sight.
Tube_Schedule element_of(const QJsonObject& cut_list, const QString& element)
{
    Tube_Schedule s;
    for (const QJsonValue& v : cut_list.value("points").toArray()) {
        const QJsonObject row = v.toObject();
        if (row.value("element").toString() != element)
            continue;
        const double exposed = row.value("exposed_length_m").toDouble();
        s.sections.push_back({row.value("outside_diameter_mm").toDouble() / 1000, row.value("wall_mm").toDouble() / 1000,
                              row.value("pieces").toInt() == 1 ? exposed / 2 : exposed,
                              row.value("overlap_m").toDouble()});
    }
    return s;
}

// The gain toward phi 180 in free space of two wires of this test's own deck,
// nec2c run on it in the current folder.
double own_gain_180(double l, double a, double lp, double ap, double spacing, double mhz)
{
    const auto n = [](double x) { return QString::number(x, 'g', 10).toStdString(); };
    const std::string deck = "CM own\nCE\nGW 1 25 0 " + n(l) + " 10 0 " + n(-l) + " 10 " + n(a) + "\nGW 2 25 " + n(spacing) +
                             " " + n(lp) + " 10 " + n(spacing) + " " + n(-lp) + " 10 " + n(ap) +
                             "\nGE 0\nFR 0 1 0 0 " + n(mhz) + " 0\nEX 0 1 13 0 1 0\nRP 0 1 1 1000 90 180 0 0\nEN\n";
    write_file("own.nec", deck);
    EXPECT_EQ(std::system("nec2c -iown.nec -oown.out > /dev/null 2>&1"), 0);
    const std::string report = read_file("own.out");
    const auto at = report.find("RADIATION PATTERNS");
    EXPECT_NE(at, std::string::npos);
    std::istringstream rows(report.substr(at));
    std::string line;
    for (int i = 0; i < 6; ++i)
        std::getline(rows, line);
    std::istringstream row(line);
    double theta = 0, phi = 0, vertical = 0, horizontal = 0, total = 0;
    row >> theta >> phi >> vertical >> horizontal >> total;
    EXPECT_EQ(phi, 180) << line;
    return total;
}

} // namespace

TEST(BatchTubes, AWrongTubeOptionEndsWithStatusTwo)
{
    std::string many;
    for (int i = 0; i < 21; ++i)
        many += (i ? "," : "") + std::to_string(40 - i) + "mm:0.2";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--de-tubes", "", "taper"}, "The driven element's tubes \"\" could not be read: no tube is given"},
        {{"--de-tubes", "1in:2:3", "run-once"}, "tube 1, \"1in:2:3\", has more than one colon"},
        {{"--parasitic-tubes", "0.5in:40in,0.875in:40in", "taper"},
         "The parasitic element's tube 2 (22.225 mm across) does not slide into tube 1"},
        {{"--de-tubes", cebik_tubes, "--de-tubes", cebik_tubes}, "--de-tubes may be given only once"},
        {{"--de-tubes", many, "taper"}, "The driven element has 21 tubes; Halvorn takes at most 20"},
        {{"--wind-speed", "-3", "cut-list"}, "--wind-speed takes a wind speed in metres a second, 0 or above, not \"-3\""},
        {{"--wind-speed", "fast", "run-once"}, "not \"fast\""},
        {{"--de-tubes", cebik_tubes, "--shard", "0/2", "map"}, "A map of telescoped elements is mapped whole"},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        EXPECT_THROW(batch::parse(c.args), batch::Usage_Error) << c.says;
        const Ran r = run_batch(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "Usage: halvorn-batch")) << r.err;
    }
    const Ran help = run_batch({"--help"});
    for (const char* option : {"--de-tubes", "--parasitic-tubes", "--wind-speed"})
        EXPECT_TRUE(contains(help.out, option)) << option;
}

// The taper step against the published figures: Leeson's worked example at
// the frequency where its 100" half element is a quarter wave, and Cebik's;
// the parasitic element without tubes its own substitute; the correction
// refused where the element is far from resonance.
TEST(BatchTubes, TheTaperStepGivesThePublishedSubstitutes)
{
    const Temp_Folder folder;
    const Ran leeson = run_batch({"--frequency", "29.5", "--de-tubes", "0.8in:50in,0.4in:50in", "taper"});
    ASSERT_EQ(leeson.status, 0) << leeson.err;
    const QJsonObject step = step_object(leeson, 0);
    EXPECT_EQ(step.value("engine_runs").toInt(), 0);
    EXPECT_NEAR(figure(step, "de_substitute_half_length_m") / inch, 95.70, 0.1);
    EXPECT_NEAR(figure(step, "de_substitute_diameter_m") / inch, 0.594, 0.002);
    EXPECT_EQ(figure(step, "parasitic_substitute_half_length_m"), 5.325);
    EXPECT_EQ(figure(step, "parasitic_substitute_diameter_m"), 0.002);
    const QJsonObject figures = step.value("figures").toObject();
    EXPECT_TRUE(figures.value("within_limits").toBool());
    const std::string limits = figures.value("limits").toString().toStdString();
    EXPECT_TRUE(contains(limits, "The driven element's half length, 2.540 m, is 1.000 of a quarter wave")) << limits;
    EXPECT_TRUE(contains(limits, "The parasitic element is uniform, its own substitute")) << limits;

    const Ran cebik = run_batch({"--parasitic-tubes", "0.875in:48in,0.75in:48in,0.625in:42in,0.5in:75in", "taper"});
    ASSERT_EQ(cebik.status, 0) << cebik.err;
    EXPECT_NEAR(figure(step_object(cebik, 0), "parasitic_substitute_diameter_m") / inch, 0.670, 0.002);

    // At 14.15 MHz Leeson's element is 0.48 of a quarter wave.
    const Ran refused = run_batch({"--de-tubes", "0.8in:50in,0.4in:50in", "taper"});
    ASSERT_EQ(refused.status, 0) << refused.err;
    const QJsonObject far = step_object(refused, 0).value("figures").toObject();
    EXPECT_FALSE(far.value("within_limits").toBool());
    EXPECT_TRUE(contains(far.value("limits").toString().toStdString(),
                         "more than 15 % from half-wave resonance, where the substitute cylinder does not hold"));
    EXPECT_TRUE(entries(folder.path()).empty());
}

// The cut-list step solves the tips through the engine and lists every tube;
// its figures are the table's sums, and the wind load the formula's.
TEST(BatchTubes, TheCutListStepSolvesTheTipsAndWeighsTheTubes)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"--de-tubes", cebik_tubes, "--parasitic-tubes", cebik_tubes, "--wind-speed", "30", "cut-list"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonObject step = step_object(r, 0);
    EXPECT_GE(step.value("engine_runs").toInt(), 3);
    EXPECT_LE(step.value("engine_runs").toInt(), 10);
    const QJsonArray rows = step.value("points").toArray();
    ASSERT_EQ(rows.size(), 8);
    double mass = 0, area = 0;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        mass += row.value("mass_kg").toDouble();
        area += row.value("outside_diameter_mm").toDouble() / 1000 * row.value("exposed_length_m").toDouble() *
                row.value("pieces").toInt();
        if (row.value("tip").toInt() == 1) {
            const char* tip = row.value("element").toString() == "driven" ? "de_tip_length_m" : "parasitic_tip_length_m";
            EXPECT_EQ(row.value("exposed_length_m").toDouble(), figure(step, tip)) << tip;
            EXPECT_NEAR(row.value("cut_length_m").toDouble(), figure(step, tip) + 3 * inch, 1e-4) << tip;
        }
    }
    // The spec's tubes as cut, by hand: the centre tube whole, 2 x 48"; tube 2
    // two pieces of 48" and 3" inside the centre tube.
    const QJsonObject centre = rows.at(0).toObject(), second = rows.at(1).toObject();
    EXPECT_EQ(centre.value("pieces").toInt(), 1);
    EXPECT_EQ(centre.value("cut_length_m").toDouble(), 2.4384);
    EXPECT_EQ(second.value("pieces").toInt(), 2);
    EXPECT_EQ(second.value("cut_length_m").toDouble(), 1.2954);
    EXPECT_EQ(second.value("wall_mm").toDouble(), 1.473);
    EXPECT_NEAR(figure(step, "weight_kg"), mass, 0.005);
    EXPECT_NEAR(figure(step, "wind_area_m2"), area, 0.0005);
    EXPECT_NEAR(figure(step, "wind_load_n"), 0.5 * 1.225 * 900 * 1.2 * figure(step, "wind_area_m2"), 0.2);
    EXPECT_EQ(figure(step, "wind_speed_m_s"), 30);
    EXPECT_TRUE(contains(step.value("figures").toObject().value("mechanics").toString().toStdString(),
                         "rho 1.225 kg/m3 (air at sea level, 15 C) and Cd 1.2"));

    // Without tubes: the design's own elements, no engine run, and no
    // weight where Wire Radius names no tube.
    const Ran plain = run_batch({"cut-list"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const QJsonObject uniform = step_object(plain, 0);
    EXPECT_EQ(uniform.value("engine_runs").toInt(), 0);
    EXPECT_EQ(figure(uniform, "de_tip_length_m"), 5.048);
    EXPECT_EQ(figure(uniform, "parasitic_tip_length_m"), 5.325);
    EXPECT_TRUE(uniform.value("figures").toObject().value("weight_kg").isNull());
    EXPECT_TRUE(contains(uniform.value("figures").toObject().value("weight_unknown").toString().toStdString(),
                         "is not known"));
    EXPECT_NEAR(figure(uniform, "wind_area_m2"), 0.002 * 2 * (5.048 + 5.325), 0.00005);
}

// The nine commands keep the specified deck; every step beyond them runs the
// telescoped antenna: the pattern's gain is that of a deck of this test's
// own, nec2c run on the substitutes of the cut list's rows.
TEST(BatchTubes, EveryStepBeyondTheNineRunsTheSubstitutes)
{
    const Temp_Folder folder;
    const Ran plain = run_batch({"run-once"});
    const Ran r = run_batch({"--de-tubes", cebik_tubes, "--parasitic-tubes", cebik_tubes, "run-once", "cut-list",
                             "pattern", "azimuth", "sweep", "14.15", "14.25", "2", "pattern", "sphere"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(step_object(r, 0).value("boxes"), step_object(plain, 0).value("boxes"));
    EXPECT_EQ(step_object(r, 0).value("engine_runs").toInt(), 1);
    // The tips once, for the cut list; the pattern and the sweep find them.
    EXPECT_EQ(step_object(r, 2).value("engine_runs").toInt(), 1);
    EXPECT_EQ(step_object(r, 3).value("engine_runs").toInt(), 1);
    EXPECT_EQ(step_object(r, 4).value("engine_runs").toInt(), 1);
    // The 3-D pattern alone solves them first: the tips' runs and its own.
    const Ran sphere = run_batch({"--de-tubes", cebik_tubes, "--parasitic-tubes", cebik_tubes, "pattern", "sphere"});
    ASSERT_EQ(sphere.status, 0) << sphere.err;
    EXPECT_EQ(step_object(sphere, 0).value("engine_runs").toInt(), 1 + step_object(r, 1).value("engine_runs").toInt());

    const QJsonObject cut_list = step_object(r, 1);
    const Substitute d = leeson_substitute(element_of(cut_list, "driven"));
    const Substitute p = leeson_substitute(element_of(cut_list, "parasitic"));
    const double own = own_gain_180(d.half_length, d.diameter / 2, p.half_length, p.diameter / 2, 2.61, 14.15);
    EXPECT_NEAR(gain_at(step_object(r, 2), "phi_deg", 180), own, 0.011);
    const double uniform = own_gain_180(5.048, 0.001, 5.325, 0.001, 2.61, 14.15);
    EXPECT_GT(std::fabs(uniform - own), 0.02);  // the tubes are not the design's wire
    EXPECT_TRUE(contains(step_object(r, 3).value("figures").toObject().value("world").toString().toStdString(),
                         "telescoped: driven 4 tubes, 22.2 to 12.7 mm, parasitic 4 tubes, 22.2 to 12.7 mm"));
}

TEST(BatchTubes, ACorrectionTheLimitsRefuseEndsTheStepWithItsReason)
{
    const Temp_Folder folder;
    const Ran r = run_batch({"--de-half-length", "3", "--de-tubes", "0.875in:20in,0.75in:20in,0.5in:40in", "taper",
                             "pattern", "azimuth"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.steps(), std::vector<std::string>{"taper"});
    EXPECT_TRUE(contains(r.err, "The telescoped elements could not be computed: The driven element's half length, "))
        << r.err;
    EXPECT_TRUE(contains(r.err, "more than 15 % from half-wave resonance")) << r.err;
    EXPECT_TRUE(contains(r.err, "the correction for its taper is not applied")) << r.err;
}

// The tubes are the world's: saved with the deck, opened again by --deck,
// and an option given replaces the deck's.
TEST(BatchTubes, TheTubesAreSavedWithTheDeckAndOpenedAgain)
{
    const Temp_Folder folder;
    const Ran saved = run_batch({"--de-tubes", cebik_tubes, "taper", "--save", "t.nec"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string deck = read_file("t.nec");
    EXPECT_TRUE(contains(deck, "\r\nCM halvorn.tubes driven 4\r\nCM halvorn.tube driven 0.022225 0.0014732 1.2192 0.0762\r\n"))
        << deck;
    EXPECT_TRUE(contains(deck, "\r\nCM halvorn.tubes parasitic uniform\r\n")) << deck;
    const Ran opened = run_batch({"--deck", "t.nec", "taper"});
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(step_object(opened, 0).value("figures"), step_object(saved, 0).value("figures"));
    const Ran replaced = run_batch({"--deck", "t.nec", "--de-tubes", "0.0254:5", "taper"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(figure(step_object(replaced, 0), "de_substitute_diameter_m"), 0.0254);
}
