#pragma once

#include "state/panel.h"
#include "state/work_state.h"

class Common_Dialog;
class Engine_Runner;
class Run_Context;

// What every procedure works on: the working state, the main window's boxes,
// its file dialog and the engine link, and the run context (if any) that
// hears of the evaluations' progress. The window (or a test) owns the
// dialog, the engine runner and the context.
struct World {
    Work_State ws;
    Panel panel{ws};
    Common_Dialog* cd1 = nullptr;
    Engine_Runner* engine = nullptr;
    Run_Context* context = nullptr;
    // The lines of the deck the last Open File read whole (nec_lines 1 to
    // this); 0 until one is read. Entries beyond keep an older deck's.
    int deck_lines = 0;
};
