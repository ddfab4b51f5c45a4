#pragma once

#include <string>

#include "state/work_value.h"

struct Work_State;
struct World;

// The rendering of a value in a deck line: a text unchanged; a number as
// show_number gives it, without the "0" before the point and with a blank
// after it, and a blank before it unless it is negative.
std::string print_number(const Work_Value& v);

// The eleven cards of a deck of the design held in the working state
// (l, lp, s, h, wire, f), each line ended by CR LF.
std::string deck_text(const Work_State& ws);

// Replaces the file `name` in the current folder by `content`, as a whole.
// Fails, with a message naming the file, when it cannot be written.
void write_text_file(const std::string& name, const std::string& content);

// Stores h and wire and writes the temporary deck "i.txt".
void write_input_file(World& w);
