#include "tuning/parasitic.h"

#include "tuning/evaluation.h"
#include "state/numbers.h"
#include "state/world.h"
#include "tuning/reactance.h"
#include "tuning/runaway.h"

namespace {

using Objective = Work_Value Work_State::*;

// One block: steps lp in the direction dir while each step strictly raises
// the objective, then turns round and shrinks the factor.
void block(World& w, Objective objective)
{
    Work_State& ws = w.ws;
    const bool lengthen = ws.dir == Work_Value(1);
    for (int steps = 1;; ++steps) {
        ws.flast = ws.*objective;
        ws.lp = lengthen ? ws.lp * ws.vv : ws.lp / ws.vv;
        evaluate(w);
        w.panel.show(Box::Text6, ws.lp);
        if (!(ws.*objective > ws.flast))
            break;
        if (steps == max_steps)
            ran_away("parasitic element's half length (REF Half Length)",
                     "the search was still improving the design", ws.lp.operand());
    }
    ws.dir = lengthen ? -1 : 1;
    ws.vv = pow(ws.vv, 0.5);
}

void search(World& w, Objective objective)
{
    Work_State& ws = w.ws;
    do {
        if (ws.dir == Work_Value(1))
            block(w, objective);
        // A separate test: a lengthening block hands over to a shortening one.
        if (ws.dir == Work_Value(-1))
            block(w, objective);
    } while (!(ws.vv < ws.vv_res));
}

enum class Element { reflector, director };

void parasitic_command(World& w, bool combined, Element element, void (*search_procedure)(World&))
{
    Work_State& ws = w.ws;
    const Panel& panel = w.panel;
    if (combined)
        opt_x(w);
    ws.vv = 1.05;
    ws.dir = -1;
    ws.f = read_number(panel.text(Box::Text9));
    ws.l = read_number(panel.text(Box::Text5));
    ws.lp = element == Element::reflector ? ws.l * 1.2 : ws.l / 1.2;
    ws.s = read_number(panel.text(Box::Text7));
    evaluate(w);
    search_procedure(w);
    if (combined)
        opt_x(w);
}

} // namespace

void opt_lp_ref(World& w) { search(w, &Work_State::fb); }
void opt_lp_ref_gain(World& w) { search(w, &Work_State::fgain); }
void opt_lp_dir(World& w) { search(w, &Work_State::fbd); }

void opt_fb(World& w) { parasitic_command(w, false, Element::reflector, opt_lp_ref); }
void opt_gain(World& w) { parasitic_command(w, false, Element::reflector, opt_lp_ref_gain); }
void opt_fb_dir(World& w) { parasitic_command(w, false, Element::director, opt_lp_dir); }
void fb_ref_all(World& w) { parasitic_command(w, true, Element::reflector, opt_lp_ref); }
void gain_ref_all(World& w) { parasitic_command(w, true, Element::reflector, opt_lp_ref_gain); }
void fb_dir_all(World& w) { parasitic_command(w, true, Element::director, opt_lp_dir); }
