#pragma once

struct World;

// "Optimize X": tunes the driven element's half length until the feed-point
// reactance has just turned positive, in 14 passes of a shrinking factor.
void opt_x(World& w);

// Lengthens the driven element step by step until the reactance is positive.
void increase_l(World& w);

// Shortens the driven element step by step until the reactance is negative.
void decrease_l(World& w);
