#pragma once

#include <array>

#include "state/work_value.h"

// The main window's record of working values, shared by every procedure.
struct Work_State {
    Work_Value h;            // height of both wires, metres
    Work_Value f;            // frequency, MHz
    Work_Value ff;           // result-ready flag
    Work_Value l;            // driven element half length, metres
    Work_Value lp;           // parasitic element half length, metres
    Work_Value s;            // spacing, metres
    Work_Value vv;           // step factor of the running search
    Work_Value react;        // feed-point reactance, ohms
    Work_Value resist;       // feed-point resistance, ohms
    Work_Value fgain;        // gain toward phi 180, dB
    Work_Value rgain;        // gain toward phi 0, dB
    Work_Value flast;        // objective before the current search step
    Work_Value dir;          // direction of the parasitic search, 1 or -1
    Work_Value fb;           // fgain - rgain
    Work_Value fbd;          // rgain - fgain
    Work_Value wire;         // wire radius, metres
    Work_Value necfilename;  // full name of the file last chosen
    Work_Value GW_ct;        // GW lines of the deck last opened
    Work_Value GW_last;      // line number of its last GW line
    Work_Value FR_line;      // line number of its last FR line
    Work_Value vv_res;       // end threshold of every search step

    // Deck lines of the last opening, entries 1 to 100; entry 0 stays empty.
    std::array<Work_Value, 101> nec_lines;
};
