#pragma once

struct World;

// Starting dimensions from the frequency box; no engine run.
void pre_calc(World& w);

// One evaluation of the design as the boxes show it.
void run_once(World& w);
