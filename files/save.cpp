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
// frequency held, the radius in its box. So the engine can run any deck
// saved from a design that stands in the boxes.
void fill_unevaluated(World& w)
{
    Work_State& ws = w.ws;
    if (holds_nothing(ws.h)) {
        try {
            ws.h = Work_Value(0.5) * (Work_Value(300) / ws.f);
        } catch (const Work_Failure&) {
            // A frequency that is not a number has no height; it goes into
            // its card as the text it is, and the height stays empty.
        }
    }
    if (holds_nothing(ws.wire))
        ws.wire = read_number(w.panel.text(Box::Text12));
}

} // namespace

void save(World& w)
{
    choose_design(w, Common_Dialog::Mode::save, "Nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|", "new.nec");
    Work_State& ws = w.ws;
    fill_unevaluated(w);
    ws.l = format_number(ws.l, "###.0000");
    ws.lp = format_number(ws.lp, "###.0000");
    ws.s = format_number(ws.s, "###.0000");
    ws.wire = format_number(ws.wire, "##.00000");
    ws.f = format_number(ws.f, "###.0000");
    ws.h = format_number(ws.h, "###.0000");
    const std::string& title = w.cd1->FileTitle;
    replace_whole_file(title, deck_text(ws));
    w.panel.set_caption("Halvorn - " + title);
}

} // namespace files
