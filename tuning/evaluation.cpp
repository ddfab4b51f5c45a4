// The main window's evaluation: i.txt written from the working state, the
// engine run on it, o.txt read into the working state and the result boxes.

#include "tuning/evaluation.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/check.h"
#include "engine/deck.h"
#include "engine/engine_end.h"
#include "engine/report.h"
#include "engine/runner.h"
#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "state/run_context.h"
#include "state/panel.h"
#include "state/world.h"

namespace {

// Deletes the old report; fails when one is there and stays, since it could
// not be told from this run's. Returns whether the deletion failed (as a
// rule: there was no report).
bool delete_old_report()
{
    if (::unlink("o.txt") == 0)
        return false;
    const int error = errno;
    struct stat st {};
    if (error == ENOENT || ::lstat("o.txt", &st) != 0)
        return true;
    throw Failure("The old engine report o.txt in the folder " + current_folder() + " could not be removed (" +
                  std::strerror(error) +
                  "), so this run's report could not be told from it. Make o.txt and its folder writable, "
                  "or remove o.txt yourself, then try again.");
}

void store_results(World& w, const Reading& reading)
{
    if (reading.results.points.empty())
        return;
    const Point& point = reading.results.points.front();
    Work_State& ws = w.ws;
    Panel& panel = w.panel;

    ws.resist = point.resistance;
    panel.show(Box::Text3, ws.resist);
    ws.react = point.reactance;
    panel.show(Box::Text4, ws.react);

    if (point.gains.empty())
        return;
    ws.rgain = point.gains[0].total_db;
    panel.show(Box::Text2, ws.rgain);

    if (point.gains.size() < 2)
        return;
    ws.fgain = point.gains[1].total_db;
    panel.show(Box::Text1, ws.fgain);

    ws.fb = ws.fgain - ws.rgain;
    ws.fbd = ws.rgain - ws.fgain;
    panel.show(Box::Text8, abs(ws.fb));
    ws.ff = 1;
}

} // namespace

void check_boxes(const Design& design, const Panel& typed)
{
    // A box's text that holds no number reads as 0; saying "is 0 m" of
    // "NaN" would mislead.
    const struct {
        double value;
        Box box;
        const char* what;
    } boxes[] = {
        {design.frequency, Box::Text9, "frequency (Frequency Mhz)"},
        {design.de_half_length, Box::Text5, "driven element's half length (DE Half Length)"},
        {design.parasitic_half_length, Box::Text6, "parasitic element's half length (REF Half Length)"},
        {design.spacing, Box::Text7, "spacing (Spacing)"},
        {design.wire_radius, Box::Text12, "wire radius (Wire Radius m)"},
    };
    for (const auto& b : boxes) {
        const std::string& text = typed.text(b.box);
        if (b.value == 0 && text.find_first_not_of(" \t") != std::string::npos && !try_strict_number(text))
            throw Failure(std::string("The ") + b.what + " box holds \"" + text +
                          "\", which is no number, so the NEC-2 engine was not started. Type a number above 0 "
                          "and try again.");
    }
    check_design(design);
}

Design design_of_boxes(const Panel& panel)
{
    Design design;
    design.frequency = read_number(panel.text(Box::Text9));
    design.de_half_length = read_number(panel.text(Box::Text5));
    design.parasitic_half_length = read_number(panel.text(Box::Text6));
    design.spacing = read_number(panel.text(Box::Text7));
    design.wire_radius = read_number(panel.text(Box::Text12));
    design.height = half_wavelength_height(design.frequency);
    check_boxes(design, panel);
    return design;
}

Design design_of_state(const Work_State& ws)
{
    Design design;
    design.frequency = ws.f.operand();
    design.de_half_length = ws.l.operand();
    design.parasitic_half_length = ws.lp.operand();
    design.spacing = ws.s.operand();
    design.wire_radius = ws.wire.operand();
    design.height = ws.h.operand();
    return design;
}

void write_input_file(World& w)
{
    Work_State& ws = w.ws;
    ws.h = half_wavelength_height(ws.f);
    ws.wire = read_number(w.panel.text(Box::Text12));
    // Every caller has stored numbers in f, l, lp and s.
    const Design design = design_of_state(ws);
    write_text_file("i.txt", deck_for(design, single_request(design.frequency)));
}

void read_report(World& w, std::string_view report, bool complete)
{
    Reading reading;
    try {
        // The frequency as the deck gives it to the engine.
        reading = read_results(report, complete, single_request(read_number(w.ws.f.shown())));
    } catch (const Unreadable_Figure& figure) {
        throw Failure(unreadable_figure_message(figure, design_of_state(w.ws)));
    }
    try {
        store_results(w, reading);
    } catch (const Failure&) {
        // A figure beyond the range of numbers: this attempt fails like any other.
    }
}

void readvalues(World& w, bool ended)
{
    bool whole = false;
    const std::string report = read_report_file("o.txt", whole);
    if (report.empty() && !whole)
        return;  // no report yet
    if (ended)
        refuse_unfinished(*w.engine, report);
    read_report(w, report, ended && whole);
}

void get_output_data(World& w)
{
    Engine_Runner& engine = *w.engine;
    engine.finish();
    engine.look_up_for(w.panel.command_serial());
    if (w.context != nullptr)
        w.context->check();

    // A failed deletion (as a rule: no report yet) is let pass once, and so
    // is a failed start after a deletion; the next failure escapes.
    const bool caught = delete_old_report();
    try {
        engine.start();
    } catch (const Failure&) {
        if (caught)
            throw;
        engine.start();
    }
    if (w.context != nullptr)
        w.context->report(engine.starts(), 0, "engine runs");

    w.ws.ff = 0;
    // A report read at once would be empty or a first fragment: the first
    // read waits for the engine's end or for a repaint to be due.
    w.panel.repaint();
    engine.pause(repaint_period);
    for (;;) {
        const bool ended = engine.ended();
        w.panel.repaint();
        readvalues(w, ended);
        if (w.ws.ff == Work_Value(1))
            return;
        if (ended)
            fail_without_report(engine);
        engine.pause(repaint_period);
    }
}

void evaluate(World& w)
{
    Engine_Runner& engine = *w.engine;
    // Our own engine of the last evaluation holds the folder until it ends.
    engine.finish();
    engine.hold_folder();
    struct Let_Go {
        Engine_Runner& engine;
        ~Let_Go() { engine.let_go_folder(); }
    } let_go{engine};
    write_input_file(w);
    // The engine computes without end on some designs it cannot model (a
    // negative frequency, a huge length): they never reach it.
    check_boxes(design_of_state(w.ws), w.panel);
    get_output_data(w);
}
