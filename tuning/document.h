#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "state/run_context.h"
#include "state/world.h"
#include "tuning/construction.h"
#include "tuning/match.h"
#include "tuning/sweep.h"
#include "tuning/table.h"
#include "tuning/tubes.h"

// The design document: the design the main window's boxes hold, and the
// world every computation beyond the nine commands puts it in (the ground
// and the height over it, the metal, the line and its match). The nine
// commands keep their own world: free space and a perfect conductor.

// The element conductor as a builder buys it. The boxes' radius is the
// design's; a conductor names it only while its radius is that one.
struct Conductor {
    enum class Kind { radius, inch_tubing, metric_tubing, wire_gauge };
    Kind kind = Kind::radius;
    int size = 0;  // an index into inch_tubing() or metric_tubing(); the gauge of a wire
    bool operator==(const Conductor&) const = default;
};

// The outside diameter (m) of a listed size; 0 for a plain radius or a size
// that is not listed.
double conductor_diameter(const Conductor& conductor);

// The conductor a design's radius is: the chosen one where its radius is
// that radius (to 1 part in 10^9), else a plain radius, so a radius that is
// no listed size never shows as one.
Conductor conductor_of(const Conductor& chosen, double wire_radius);

// The conductor of that radius in words, as a cut list shows it: "1/2"
// tubing, 12.70 mm", "AWG 14 wire, 1.63 mm", or "2.00 mm" for a plain
// radius; the diameter to 0.01 mm.
std::string conductor_words(const Conductor& chosen, double wire_radius);

// The world of a design.
struct Conditions {
    Ground ground = Ground::free_space;
    // Metres over the ground; none: half a wavelength at the design
    // frequency, as the evaluation deck places the elements.
    std::optional<double> height;
    std::string material = "perfect";  // a name of materials()
    double z0 = default_z0;            // ohms, of the line and every SWR
    Match_Choice match;
    // The hairpin as built: a shorted line of two conductors of this
    // diameter at this centre spacing, both in metres.
    double hairpin_diameter = 0.00635;  // 1/4" tubing
    double hairpin_spacing = 0.05;
    // Each element's tubes from the centre out, the last the tip a builder
    // slides; none (no sections): a uniform element of the design's wire.
    // The tubes are the metal as the material is, so they belong to the
    // world: every private run, the match and the saved deck follow them.
    // The tips' lengths are not taken from here but solved for the design
    // (solve_telescoping).
    Tube_Schedule driven_tubes;
    Tube_Schedule parasitic_tubes;
    bool operator==(const Conditions&) const = default;
};

// Either element is telescoped: the conditions give it tubes.
bool telescoped(const Conditions& conditions);
// The most tubes an element takes (a saved deck holds at most 100 lines).
inline constexpr std::size_t most_tubes = 20;

// A ground as the command line and a saved deck name it: "free",
// "perfect", "average"; none for another word.
std::string_view ground_name(Ground ground);
std::optional<Ground> ground_named(std::string_view name);

// The conditions' material; fails in words on a name that is none.
const Material& material_of(const Conditions& conditions);

// Fails in words on conditions no computation can use: a height that is no
// length above 0, a Z0 not above 0, an unknown material, a quarter-wave
// line that cannot be used, hairpin conductors that do not make a line,
// tubes that cannot be built whatever the tip (check_tubes) or more than
// most_tubes of them.
void check_conditions(const Conditions& conditions);

// The height the design stands at in its world (m).
double height_in(const Design& design, const Conditions& conditions);
// The design at that height. Every private run in the world is given
// engine_design (below), which is this one unless the elements are
// telescoped.
Design placed(Design design, const Conditions& conditions);
// The request with the world's ground and the wires' conductivity.
Request in_world(Request request, const Conditions& conditions);
// A sweep's settings in the world: its Z0, ground, height and conductivity.
Sweep_Settings in_world(Sweep_Settings settings, const Conditions& conditions);

// The conditions in words, one line for a view's figures and every export:
// "Average ground, 12 m up; aluminium (3E7 S/m); Z0 50 ohms; hairpin match",
// then, for telescoped elements, "; telescoped: driven 4 tubes, 22.2 to
// 12.7 mm, parasitic uniform".
std::string conditions_words(const Design& design, const Conditions& conditions);
// What the nine commands compute in, for the main window's results.
inline constexpr std::string_view commands_world = "free space, perfect conductor";

// Appends the design and its world to every row of a table, as columns of
// their own (add_design_columns of height.h, then wire_radius_m, material,
// conductivity_s_per_m and z0_ohm): an exported table says what it shows.
void add_design_columns(Table& table, const Design& design, const Conditions& conditions);

// Two designs the engine cannot tell apart: the same numbers in its deck.
bool same_for_engine(const Design& a, const Design& b);

// ---- Telescoped elements, their tips solved once for a design in its world ----
//
// The rule: the boxes hold the designed antenna, uniform elements of Wire
// Radius; with tubes, the antenna built is the one whose tips solve_tips
// solves so that it behaves as the designed one at the design frequency in
// the world (the same feed impedance through the engine), and every private
// run gives the engine its substitute cylinders. That costs one solve per
// design and world (the design's run, or two with a loss, then about five),
// kept in a Telescoping_Store and shared by every face; the map, where one
// solve a design costs too much, takes Leeson's equations alone
// (leeson_design).

// An element as solve_tips takes it: its tubes, or, without, one tube of
// the design's wire (its diameter and half length; the wall given, 0 when
// not known).
Tube_Schedule tubes_of(const Design& design, const Conditions& conditions, Element_Kind kind,
                       double uniform_wall = 0);

// The tips solved for a design in its world, or why they cannot be.
struct Telescoping {
    Design design;          // as given (the boxes'), and the conditions, it was solved for
    Conditions conditions;
    std::optional<Tip_Solution> tips;  // none when it failed
    std::string failure;    // why not, in words: tubes, tips, or a correction the limits refuse
};

// The one place the tips are solved: solve_tips for the design placed in
// the world, over its ground and in its metal. A failure is kept in words;
// a stop goes up as Stopped. With no tubes, nothing to solve: no tips, no
// failure, no engine run.
Telescoping solve_telescoping(const Design& design, const Conditions& conditions,
                              Run_Context& context = Run_Context::none());
// The solution holds for that design and world (its ground, height, metal
// and tubes; Z0 and the match do not move the tips).
bool solved_for(const Telescoping& telescoping, const Design& design, const Conditions& conditions);

// Solutions kept for the faces, so that each design and world is solved
// once however many faces ask, from any thread.
class Telescoping_Store {
public:
    struct Found {
        std::shared_ptr<const Telescoping> telescoping;
        int engine_runs = 0;  // made by this call: 0 when it was kept
    };
    // The solution kept, or solved now through the context (its progress
    // and stop) and kept; a solve of the same under way on another thread
    // is waited for, the context's stop checked, and made again here if
    // that one stopped.
    Found solve(const Design& design, const Conditions& conditions, Run_Context& context = Run_Context::none());
    // The solution kept, if there is one.
    std::shared_ptr<const Telescoping> find(const Design& design, const Conditions& conditions) const;

private:
    struct Entry {
        Design design;
        Conditions conditions;
        std::shared_ptr<const Telescoping> done;  // none while it is being solved
    };
    static constexpr std::size_t most_kept = 16;
    mutable std::mutex mutex_;
    std::condition_variable solved_;
    std::vector<Entry> entries_;  // the newest last
};

// The design every private run in the world gives the engine: placed at
// its height, and, with tubes, each element replaced by its substitute at
// the tips solved for this design and world (through the store). Fails in
// words with the reason the tips cannot be solved, a correction the limits
// refuse among them: never computed silently without it. Adds to `runs`
// the engine runs it made; gives `solved` the tips it used (none without
// tubes).
Design engine_design(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                     Run_Context& context = Run_Context::none(), int* runs = nullptr,
                     std::shared_ptr<const Telescoping>* solved = nullptr);

// The wall of the conductor a uniform element is made of: its listed
// tubing's, a wire's (solid: half its diameter), 0 (not known) for a plain
// radius.
double conductor_wall(const Conductor& conductor, double wire_radius);

// The tubes of both elements as solved, an element without tubes one tube
// of the conductor, each with its wall (conductor_wall): what a cut list
// per tube lists.
std::pair<Tube_Schedule, Tube_Schedule> solved_tubes(const Telescoping& telescoping, const Conductor& conductor);

// Weight, wind area and load of the solved antenna. Where a wall is not
// known the masses are NaN and `weight_unknown` says which; the area and
// the load hold whatever the walls.
struct Build_Mechanics {
    Mechanics mechanics;
    std::string weight_unknown;
};
Build_Mechanics build_mechanics(const Tube_Schedule& driven, const Tube_Schedule& parasitic,
                                const std::optional<Boom_Tube>& boom, double wind_speed = default_wind_speed);

// A band sweep of the design in its world: the settings' frequencies,
// points and Z0 as typed, the world's ground, height and metal, the engine
// given engine_design. Fails as run_sweep and engine_design do.
Sweep sweep_in_world(const Design& design, const Sweep_Settings& settings, const Conditions& conditions,
                     Telescoping_Store& store, Run_Context& context = Run_Context::none());

// ---- The match, solved once for a design in its world ----

// The match's network for one design and its conditions, or why it has none.
struct Match_Solution {
    Design design;          // as given (the boxes'), and the conditions, it was solved for
    Conditions conditions;
    Match match;            // none when the choice is none or it failed
    std::optional<Impedance> feed;  // the engine's at the design frequency, where a run was made
    std::string failure;    // why the chosen match cannot be used for this design
    int engine_runs = 0;
};

// The one place a match is solved: none and a quarter wave need no run; a
// hairpin or an L-network takes one engine run at the design frequency in
// the world, of engine_design (so of the telescoped antenna where there are
// tubes, its tips through the store). A hairpin needs a feed capacitive
// enough for a hairpin that can be built (buildable_hairpin); a failure of
// the match is kept in the solution's words, an engine failure and tips
// that cannot be solved too. Stops with Stopped. engine_runs counts the
// tips' runs made for it.
Match_Solution solve_match(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                           Run_Context& context = Run_Context::none());
// The same with a store of its own: the tips, if any, solved anew.
Match_Solution solve_match(const Design& design, const Conditions& conditions,
                           Run_Context& context = Run_Context::none());
bool solved_for(const Match_Solution& solution, const Design& design, const Conditions& conditions);

// A hairpin is built as a shorted line of the conditions' conductors no
// longer than a twentieth of a wavelength (18 electrical degrees): a longer
// stub is no lumped inductance any more, and the feed that asks for one is
// too little capacitive. Fails in words saying to tune the hairpin first.
inline constexpr double longest_hairpin_wavelengths = 0.05;
void check_buildable(const Hairpin& hairpin, double mhz, const Conditions& conditions);

// The outcome of tune_hairpin: the design with the driven element
// shortened, the engine's impedance there, the inductance, its reactance,
// and the runs it took.
struct Hairpin_Tuning {
    Design design;          // as the boxes will hold it (the conditions' height not applied)
    Impedance feed;         // the engine's, at the design frequency, in the world
    Hairpin hairpin;
    double reactance = 0;   // ohms, of the inductance at the design frequency
    double matched_swr = 0; // against Z0 through the inductance
    int runs = 0;
};

// Shortens (or lengthens) the driven element through the engine, in the
// world, until its reactance is the hairpin target for its resistance
// against the conditions' Z0, by a secant search on X - X_target of the half
// length, one engine run at the design frequency each, at most `most_runs`,
// reporting progress and stopping through the context. Fails in words when
// the design's resistance is at or above Z0 (use a quarter wave or an
// L-network then), when the search does not settle, and when the hairpin
// found cannot be built. It tunes the design as the boxes hold it, uniform
// elements, as the nine commands tune it: with tubes, the telescoped
// antenna follows the tuned design through its tips (which give it the
// design's reactance, and without a loss its resistance), and its match is then solved for it by solve_match.
// `antenna`, where given, is the design each run gives the engine in place
// of the one tuned (the map's telescoped elements, by Leeson's equations).
Hairpin_Tuning tune_hairpin(const Design& design, const Conditions& conditions,
                            Run_Context& context = Run_Context::none(), int most_runs = 16,
                            const std::function<Design(const Design&)>& antenna = {});

// What a cut list shows of a solution: its network and, for a hairpin, the
// line of the conditions' conductors; none for a failed one.
Cut_Match cut_match_of(const Match_Solution& solution);

// The match a tuning leaves: the hairpin solved for the tuned design.
Match_Solution solution_of(const Hairpin_Tuning& tuning, const Conditions& conditions);

// ---- The world in a saved deck ----

// The document's world as comment cards after the deck's first, each ended
// by nothing (the deck writer ends lines): "CM halvorn.ground average",
// "CM halvorn.height 12", ... Every key is written, so a deck opened again
// is computed in the world it was saved in. nec2c and every NEC-2 engine
// pass over comment cards. The tubes as "CM halvorn.tubes driven uniform" or
// "CM halvorn.tubes driven 3", then a line a tube from the centre out, "CM
// halvorn.tube driven DIAMETER WALL EXPOSED OVERLAP" in metres, each number
// as the shortest text that reads back exactly.
std::vector<std::string> world_lines(const Conditions& conditions, const Conductor& conductor);

struct Deck_World {
    Conditions conditions;
    Conductor conductor;
};

// The world of a deck's lines, as world_lines writes it; a key not given
// keeps its default. None for a deck without such lines (one saved before,
// or by another program). Fails in words, naming the line, on one that
// cannot be read.
std::optional<Deck_World> world_of_deck(const std::vector<std::string>& lines);
// The world of the deck the last Open File read.
std::optional<Deck_World> world_of_opened(const World& w);

// The document as one value, as its owner keeps it.
struct Design_Document {
    Design design;  // the boxes', at half a wavelength
    Conditions conditions;
    Conductor conductor;
    std::optional<Match_Solution> match;  // as last solved; it holds while solved_for says so
};
