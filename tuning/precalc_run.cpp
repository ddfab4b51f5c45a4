#include "tuning/precalc_run.h"

#include "tuning/evaluation.h"
#include "state/numbers.h"
#include "state/world.h"

void pre_calc(World& w)
{
    Work_State& ws = w.ws;
    Panel& panel = w.panel;
    ws.f = read_number(panel.text(Box::Text9));
    ws.l = Work_Value(71.424) / ws.f;
    ws.lp = Work_Value(1.055) * ws.l;
    ws.s = Work_Value(0.517) * ws.l;
    ws.l = format_number(ws.l, "###.000");
    ws.lp = format_number(ws.lp, "###.000");
    ws.s = format_number(ws.s, "###.000");
    // Text7 last: its rule brings the spacing in wavelengths up to date.
    panel.show(Box::Text6, ws.lp);
    panel.show(Box::Text5, ws.l);
    panel.show(Box::Text7, ws.s);
}

void run_once(World& w)
{
    Work_State& ws = w.ws;
    const Panel& panel = w.panel;
    ws.f = read_number(panel.text(Box::Text9));
    ws.l = read_number(panel.text(Box::Text5));
    ws.lp = read_number(panel.text(Box::Text6));
    ws.s = read_number(panel.text(Box::Text7));
    evaluate(w);
}
