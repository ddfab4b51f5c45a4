#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/link.h"
#include "tuning/document.h"
#include "tuning/fit.h"
#include "tuning/match.h"
#include "tuning/map.h"
#include "tuning/table.h"
#include "state/panel.h"

struct World;

// halvorn-batch: the main window's commands run from a command line, on
// the same core, one design at a time.
namespace batch {

// The boxes as the output names them, in the order it prints them.
struct Box_Key {
    std::string_view key;
    Box box;
};
inline constexpr std::array<Box_Key, 11> box_keys{{
    {"frequency", Box::Text9},
    {"wire_radius", Box::Text12},
    {"de_half_length", Box::Text5},
    {"parasitic_half_length", Box::Text6},
    {"spacing", Box::Text7},
    {"spacing_wl", Box::Text11},
    {"forward_gain", Box::Text1},
    {"reverse_gain", Box::Text2},
    {"resistance", Box::Text3},
    {"reactance", Box::Text4},
    {"front_to_back", Box::Text8},
}};

// What one step gave: the boxes as the window would show them after it,
// and, for a step that computes a table of points, that table.
struct Step_Result {
    std::string step;
    int engine_runs = 0;
    std::array<std::string, box_keys.size()> boxes;  // in box_keys order
    Table table;  // of points; none for the nine commands
    // What the step reads off its table (the pattern's and the sweep's
    // figures), one row, as the window shows them; none for the commands.
    Table figures;
    // Yes-or-no figures (the sweep's "still below 2 at the sweep's edge")
    // and figures in words (the ground), printed among the figures.
    std::vector<std::pair<std::string, bool>> flags;
    std::vector<std::pair<std::string, std::string>> words;
    int private_runs = 0;  // engine runs in private folders of the step's own
    // A step that ran in part (a map with designs that failed): its rows
    // are printed, then the run ends as after a failed step, with this.
    std::optional<std::string> failure;
    // What a map's rows depend on (map_record), one row, printed before its
    // table in the CSV and as "settings" in the JSON; none for other steps.
    Table record;
};

struct Options;
struct Step;

// What a step runs in: the design's world (the deck's under the options),
// the deck's conductor, and the tips of telescoped elements this run has
// solved, which its steps share (each design and world solved once).
struct Step_World {
    const Conditions& conditions;
    Conductor conductor;
    Telescoping_Store& tips;
};

// A kind of step as the command line names it. A step with arguments takes
// that many words after its name; one of -1 takes every word after it (at
// least one), so it is the last step.
struct Step_Kind {
    std::string_view name;
    std::string_view arguments;  // as the help names them, e.g. "START STOP POINTS"
    int argument_count = 0;
    std::string_view what;       // one line for the help
    // Runs the step on the world, filling in what it computes beyond the
    // boxes, the design in `in`'s conditions; a failure throws, as a
    // command's does.
    std::function<void(World&, const Step_World& in, const Step&, const Options&, Step_Result&)> run;
    // Throws a Usage_Error for arguments the step cannot take.
    std::function<void(const std::vector<std::string>&)> check_arguments = {};
    // Its arguments name the user's files (made absolute before the steps
    // run in the private folder).
    bool files = false;
};

// Every step the command line knows: the nine commands first.
std::span<const Step_Kind> step_kinds();

struct Step {
    const Step_Kind* kind = nullptr;
    std::vector<std::string> arguments;
};

// What the command line asks for. Settings that only some steps read (a
// ground, a reference impedance) belong here too, beside the steps.
struct Options {
    bool help = false;
    bool csv = false;
    std::optional<std::string> deck;                 // a design file to open first
    std::vector<std::pair<Box, std::string>> typed;  // box texts, in the order given
    std::vector<Step> steps;
    std::optional<std::string> save;                 // written after the last step
    // The world of every step but the nine commands; each one given
    // replaces the deck's own (free space, half a wavelength, perfect, 50
    // ohms, no match when the deck has none).
    std::optional<Ground> ground;
    std::optional<double> height;                    // metres over the ground (only with a ground)
    std::optional<std::string> material;             // a name of materials()
    std::optional<double> z0;                        // ohms
    std::optional<Match_Choice> match;               // the match the line sees the steps through
    std::optional<std::string> touchstone;           // the sweep step's .s1p, written after it
    // Telescoped elements (--de-tubes, --parasitic-tubes), each replacing
    // the deck's; and the wind of the cut-list step's load, m/s.
    std::optional<Tube_Schedule> de_tubes, parasitic_tubes;
    std::optional<double> wind_speed;

    // Of fit steps: what is fitted (both lengths unless given), the
    // measurement's noise and a coax between the analyser and the feed.
    std::optional<Fit_Choice> fit;
    std::optional<double> noise;
    std::optional<Feed_Line> feed_line;
    // Of map steps: what the command line changes in the map's settings
    // (the rest is the design's: its band, wire radius and height), checked
    // before the first step.
    std::optional<std::pair<double, double>> band;  // MHz
    std::optional<int> map_frequencies;
    std::optional<Map_Types> map_types;
    std::optional<Grid_Range> map_spacing, map_reflector, map_director;  // wavelengths
    std::optional<Grid_Range> map_heights;  // metres
    Map_Feed map_feed = Map_Feed::resonant;
    bool map_hairpin = false;
    int shard = 0, shards = 1;  // the part of the grid mapped
    int jobs = 0;  // 0: one a CPU the process may use
};

// The world of the steps: `base` (the deck's, or the defaults) with each
// world option given put in its place.
Conditions conditions_of(const Options& options, Conditions base = {});

// The map settings of a design in its world under the command line's options.
Map_Settings map_settings(const Design& design, const Conditions& conditions, const Options& options);

// A wrong option, value or step name; the message says which.
class Usage_Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the command line's arguments (without the program's name), with
// the steps of `kinds`.
Options parse(std::span<const std::string> arguments, std::span<const Step_Kind> kinds = step_kinds());

// The help text, which lists every option and step.
std::string usage();
// A few lines for a wrong command line: the form and the steps.
std::string short_usage();

// The steps done, and the window's message of the failure that ended the
// run early, if one did.
struct Outcome {
    std::vector<Step_Result> done;
    std::optional<std::string> failure;
};

// Runs the options on the start-up design, in the current folder, which
// should be a private one: the engine's files go there. A design file is
// opened and saved where its (full) name says, and the current folder is
// entered again afterwards. `progress` hears of each step as it starts and
// of each engine run it makes, with the step's index in options.steps.
Outcome run(const Options& options,
            const std::function<void(std::size_t index, const Step_Result&)>& progress = {});

// The steps as JSON: {"steps": [{"step": ..., "engine_runs": ..., "boxes":
// {...}, "values": {...}}, ...]}, one step a line.
std::string json(std::span<const Step_Result> done);

// The steps as CSV: a header row, then one row a step. The table of a step
// that has one follows, after an empty line, with a header row of its own.
std::string csv(std::span<const Step_Result> done);

// The text with each byte that is no part of well-formed UTF-8 (a typed
// Latin-1 byte, say) replaced by U+FFFD, as every message is printed.
std::string valid_utf8(std::string_view text);

} // namespace batch
