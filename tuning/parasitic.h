#pragma once

struct World;

// The searches over the parasitic element's half length: 7 passes of
// blocks that step while the objective strictly improves.
void opt_lp_ref(World& w);       // best fb of a reflector design
void opt_lp_ref_gain(World& w);  // best fgain of a reflector design
void opt_lp_dir(World& w);       // best fbd of a director design

// The commands of the six buttons.
void opt_fb(World& w);        // "Opt F/B"
void opt_gain(World& w);      // "Opt Gain"
void opt_fb_dir(World& w);    // "Opt F/B (dir)"
void fb_ref_all(World& w);    // "FB Ref All"
void gain_ref_all(World& w);  // "Gain Ref All"
void fb_dir_all(World& w);    // "FB Dir All"
