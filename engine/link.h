#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/failure.h"
#include "state/run_context.h"

// The typed engine link: a design and what a run must give, in numbers; the
// deck text for them; the results read back from a report. The main window's
// evaluation (i.txt, o.txt) is one use of it; sweeps, patterns and batch runs
// use it through run_request, each in a private folder.

class Panel;
struct Work_State;

struct Design {
    double frequency = 0;              // MHz
    double de_half_length = 0;         // m, the driven element (tag 1) at x = 0
    double parasitic_half_length = 0;  // m, the parasitic element (tag 2)
    double spacing = 0;                // m, x of the parasitic element
    double wire_radius = 0;            // m
    double height = 0;                 // m, z of both wires
};

enum class Ground { free_space, perfect, average };

// Directions as the engine's RP card steps them: theta from the zenith,
// phi from +x, each from its start by its step for its count; the engine
// varies theta fastest.
struct Directions {
    double theta_start = 90;
    double theta_step = 0;
    int theta_count = 1;
    double phi_start = 0;
    double phi_step = 180;
    int phi_count = 2;
};

// The main window's two directions: theta 90, phi 0 (toward the parasitic
// element) and phi 180.
inline constexpr Directions boom_directions{};

struct Request {
    double start_mhz = 0;  // the first (or only) frequency
    double step_mhz = 0;   // linear step; 0 for a single frequency
    int count = 1;         // frequencies
    Directions directions = boom_directions;
    Ground ground = Ground::free_space;
};

// One frequency's request of the main window: its two directions, free space.
Request single_request(double mhz);

struct Gain {
    double theta = 0;     // degrees
    double phi = 0;       // degrees
    double total_db = 0;  // total power gain, dBi
};

struct Point {
    double frequency = 0;   // MHz
    double resistance = 0;  // ohms, at the feed (segment 13 of tag 1)
    double reactance = 0;   // ohms
    std::vector<Gain> gains;  // in the order the engine prints them
};

struct Results {
    std::vector<Point> points;  // in frequency order
};

// The deck for a design and a request, eleven cards ended by CR LF. The
// frequency card comes from the request, the wires from the design. For
// single_request(f) and the height 0.5 * (300 / f) it is the evaluation deck
// i.txt byte for byte. Other ground cards: perfect "GN 1,"; average
// "GN 2,0,0,0,13,.005," (relative permittivity 13, 0.005 S/m, Sommerfeld).
std::string deck_for(const Design& design, const Request& request);

// The fail-fast check before any engine start: a frequency that is not above
// 0 or not finite, or a length, spacing, radius or height that is not finite
// or not above 0, fails with a message naming the value.
void check_design(const Design& design);
// As check_design, for a design read from the boxes of `typed`: a box whose
// text holds no number (read as 0) fails naming that text.
void check_design(const Design& design, const Panel& typed);

// The design that the main window's boxes show, read as Run once reads them
// (read_number); the height half a wavelength, as the evaluation writes it.
// Fails like check_design when a value cannot be used.
Design design_of_boxes(const Panel& panel);

// The design held in the working state (f, l, lp, s, wire, h), each taken
// as a number; fails on a text that is not one.
Design design_of_state(const Work_State& ws);

// What one reading of a report found. `results` holds the points read so
// far, the last one possibly in part; `done` says that every value the
// request asks for was found.
struct Reading {
    Results results;
    bool done = false;
};

// The directions a run of the request gives at each frequency, in the
// engine's order (theta fastest), with the angles as the engine computes
// them and no gains. Over a ground the engine leaves out every theta above
// 90 degrees (below the horizon).
std::vector<Gain> engine_directions(const Request& request);

// A result field of a report that is not blank yet holds no number: the
// engine printed "-NAN", "INF" or "****" for a design it cannot compute.
class Unreadable_Figure : public Failure {
public:
    Unreadable_Figure(std::string field, std::string printed);
    // The field in the user's words, e.g. "the feed-point resistance".
    const std::string& field() const { return field_; }
    // The field's characters as the engine printed them.
    const std::string& printed() const { return printed_; }

private:
    std::string field_;
    std::string printed_;
};

// The message for an unreadable figure: the field, what the engine printed
// there, the design values that caused it, and what to do.
std::string unreadable_figure_message(const Unreadable_Figure& figure, const Design& design);

// Reads a report for a request, the main window's character ranges and
// markers included. Per frequency: the first impedance header (as nec2++
// writes it, or as nec2c spells it, "No:" for "NO."), the impedance row
// right after it (R in characters 61-72, X in 73-85), then each direction's
// row in the engine's order, found by its first 18 characters (theta
// "%8.2f", phi "%10.2f"), its total gain in characters 38-46; the rows of a
// frequency before the next one's impedance header. While the engine may
// still be writing (`ended` false), a last line without a line end is not
// read. A blank field, or one beyond its line's end, reads as 0; a field
// holding no number fails with Unreadable_Figure.
Reading read_results(std::string_view report, bool ended, const Request& request);

// One engine run for a request in a private temporary folder of its own
// (under TMPDIR, else /tmp; removed when the run ends), through the same
// runner as an evaluation (bounded wait, messages on failure). It never
// touches the working folder's i.txt or o.txt, so runs on several threads
// at once are safe. It checks the design (check_design) and the request
// (1 to 10000 frequencies, each above 0; at least one direction, at most
// 200000 pattern rows in all) before the engine starts, and returns every
// point once the engine has ended; a report without every requested value,
// or with a figure that is not a number or beyond the range of numbers,
// fails with a message in the user's words. A stop asked for through the
// context ends the engine's process group within a few milliseconds and
// fails with Stopped; the private folder goes with it.
Results run_request(const Design& design, const Request& request, Run_Context& context = Run_Context::none());
