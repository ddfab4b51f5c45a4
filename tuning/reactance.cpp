#include "tuning/reactance.h"

#include "tuning/evaluation.h"
#include "state/numbers.h"
#include "state/world.h"
#include "tuning/runaway.h"

namespace {

enum class Way { lengthen, shorten };

// increase_l and decrease_l: steps l by vv until the reactance has the sign
// sought. A reactance of exactly 0 does not end the stepping.
void step_l(World& w, Way way)
{
    Work_State& ws = w.ws;
    Panel& panel = w.panel;
    const auto done = [&] { return way == Way::lengthen ? ws.react > 0 : ws.react < 0; };
    for (int steps = 0; !done(); ++steps) {
        if (steps == max_steps)
            ran_away("driven element's half length (DE Half Length)",
                     way == Way::lengthen ? "the reactance was still not positive"
                                          : "the reactance was still not negative",
                     ws.l.operand());
        ws.l = way == Way::lengthen ? ws.l * ws.vv : ws.l / ws.vv;
        ws.lp = read_number(panel.text(Box::Text6));
        ws.s = read_number(panel.text(Box::Text7));
        panel.show(Box::Text5, ws.l);
        evaluate(w);
    }
}

} // namespace

void increase_l(World& w) { step_l(w, Way::lengthen); }

void decrease_l(World& w) { step_l(w, Way::shorten); }

void opt_x(World& w)
{
    Work_State& ws = w.ws;
    const Panel& panel = w.panel;
    ws.vv = 1.1;
    ws.f = read_number(panel.text(Box::Text9));
    ws.l = read_number(panel.text(Box::Text5));
    ws.lp = read_number(panel.text(Box::Text6));
    ws.s = read_number(panel.text(Box::Text7));
    evaluate(w);
    do {
        ws.vv = pow(ws.vv, 0.5);
        if (ws.react > 0)
            decrease_l(w);
        // A separate test: after decrease_l the reactance is negative.
        if (ws.react < 0)
            increase_l(w);
    } while (ws.vv > ws.vv_res);
}
