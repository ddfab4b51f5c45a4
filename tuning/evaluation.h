#pragma once

#include <chrono>
#include <string_view>

#include "engine/types.h"

class Panel;
struct Work_State;
struct World;

// The main window's evaluation: the design in the working state written as
// "i.txt" in the current folder, the engine run on it, its report "o.txt"
// read into the working state and the result boxes as it comes.

// How long a wait for the engine lasts before the window is repainted: at
// about 30 paints a second nothing a person can see is lost.
inline constexpr std::chrono::milliseconds repaint_period{30};

// The design that the main window's boxes show, read as Run once reads them
// (read_number); the height half a wavelength, as the evaluation writes it.
// Fails like check_boxes when a value cannot be used.
Design design_of_boxes(const Panel& panel);

// check_design for a design read from the boxes of `typed`: a box whose text
// holds no number (read as 0) fails naming that text as typed.
void check_boxes(const Design& design, const Panel& typed);

// The design held in the working state (f, l, lp, s, wire, h), each taken
// as a number; fails on a text that is not one.
Design design_of_state(const Work_State& ws);

// Stores h and wire and writes the temporary deck "i.txt".
void write_input_file(World& w);

// One attempt to read the results from a report: each result is stored and
// shown as soon as it has been read; ff becomes 1 once both pattern rows are
// found. An attempt that runs out of lines ends silently. A result field
// that holds no number ends the evaluation: it fails with a message naming
// the field and the design (f, l, lp, s, wire).
void read_report(World& w, std::string_view report, bool complete);

// One attempt on the report "o.txt" in the current folder. Once the engine
// has ended (`ended`), a report that is not whole fails the evaluation
// (refuse_unfinished).
void readvalues(World& w, bool ended);

// Deletes "o.txt", starts the engine on "i.txt" and returns once a reading
// of its report has found every result. Each start is reported to the
// world's run context, if it has one, as the engine runs so far.
void get_output_data(World& w);

// One evaluation of the design in the working state: write_input_file, then
// get_output_data, with the folder held for them. A design the engine cannot
// compute (check_design) fails in between, before any engine start.
void evaluate(World& w);
