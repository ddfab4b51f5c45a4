#include <cfloat>

#include "engine/deck.h"
#include "files/choose.h"
#include "files/design_files.h"
#include "files/whole_file.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace files {

namespace {

bool holds_nothing(const Work_Value& v) { return v.is_empty() || (v.is_text() && v.text().empty()); }

// Before the first evaluation nothing has stored a height or a radius. The
// deck then gets them as an evaluation would write them: the height for the
// frequency held, read as Run once reads its box ("14.15 MHz" is 14.15), and
// the radius in its box. So the engine can run any deck saved from a design
// that stands in the boxes; a frequency or radius it cannot run with fails,
// before the dialog asks for a file name.
Work_Value unevaluated_height(const World& w)
{
    const Work_Value& f = w.ws.f;
    const double mhz = f.is_text() ? read_number(f.text()) : f.operand();
    if (!(mhz > 0) || mhz >= DBL_MAX)
        throw Failure("The design could not be saved: its elements stand half a wavelength high, and the "
                      "frequency box (Frequency Mhz) holds \"" + w.panel.text(Box::Text9) +
                      "\", from which no height above 0 can be computed. Enter the frequency in MHz, for "
                      "example 14.15, and save again.");
    return half_wavelength_height(Work_Value(mhz));
}

Work_Value unevaluated_radius(const World& w)
{
    const double radius = read_number(w.panel.text(Box::Text12));
    if (!(radius > 0))
        throw Failure("The design could not be saved: the wire radius box (Wire Radius m) holds \"" +
                      w.panel.text(Box::Text12) + "\", and the NEC-2 engine can only compute a radius above 0. "
                      "Enter the radius in metres, for example .001, and save again.");
    return radius;
}

} // namespace

void save(World& w, const std::vector<std::string>& comments)
{
    Work_State& ws = w.ws;
    const bool no_height = holds_nothing(ws.h);
    const bool no_radius = holds_nothing(ws.wire);
    const Work_Value height = no_height ? unevaluated_height(w) : Work_Value();
    const Work_Value radius = no_radius ? unevaluated_radius(w) : Work_Value();
    choose_design(w, Common_Dialog::Mode::save, "Nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|", "new.nec");
    if (no_height)
        ws.h = height;
    if (no_radius)
        ws.wire = radius;
    ws.l = format_number(ws.l, "###.0000");
    ws.lp = format_number(ws.lp, "###.0000");
    ws.s = format_number(ws.s, "###.0000");
    ws.wire = format_number(ws.wire, "##.00000");
    ws.f = format_number(ws.f, "###.0000");
    ws.h = format_number(ws.h, "###.0000");
    const std::string& title = w.cd1->FileTitle;
    replace_whole_file(title, deck_text(ws, comments));
    w.panel.set_caption("Halvorn - " + title);
}

} // namespace files
