#pragma once

#include "state/panel.h"
#include "state/work_state.h"

class Common_Dialog;
class Engine_Runner;

// What every procedure works on: the working state, the main window's boxes,
// its file dialog and the engine link. The window (or a test) owns the
// dialog and the engine runner.
struct World {
    Work_State ws;
    Panel panel{ws};
    Common_Dialog* cd1 = nullptr;
    Engine_Runner* engine = nullptr;
};
