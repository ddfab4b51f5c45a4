#pragma once

#include <string>
#include <vector>

#include "engine/types.h"
#include "state/work_value.h"

struct Work_State;

// The deck's text for the engine, from values alone.

// The rendering of a value in a deck line: a text unchanged; a number as
// show_number gives it, without the "0" before the point and with a blank
// after it, and a blank before it unless it is negative.
std::string print_number(const Work_Value& v);

// The values of a deck's wire and frequency cards as its writer renders
// them; the negated half lengths are rendered from the negated values.
struct Deck_Texts {
    std::string l, minus_l, lp, minus_lp, s, h, wire, f;
    std::string parasitic_wire;  // the parasitic's own radius; empty for `wire`
};

// The one card layout of every deck: eleven cards, each ended by CR LF,
// with the rendered values in their places (two LD cards after GE for a
// request with a conductivity). The frequency card starts at
// `texts.f` and takes its count and step from the request, which gives the
// ground and pattern cards too; for one frequency in free space toward the
// two boom directions these are the evaluation's literal cards.
std::string deck_cards(const Deck_Texts& texts, const Request& request);

// A conductivity as its cards write it: "3E7", "5.8E7", the shortest
// mantissa that reads back and the exponent bare.
std::string conductivity_text(double siemens_per_metre);

// The wire conductivity cards of both tags for `siemens_per_metre`, each
// ended by CR LF: "LD 5,1,0,0,3E7," and "LD 5,2,0,0,3E7,"; empty for 0.
std::string conductivity_cards(double siemens_per_metre);

// The eleven cards of a deck of the design held in the working state
// (l, lp, s, h, wire, f), each line ended by CR LF; the `comments` lines
// (whole comment cards, "CM ...") stand after the first card.
std::string deck_text(const Work_State& ws, const std::vector<std::string>& comments = {});

// The deck for a design and a request, eleven cards ended by CR LF (and the
// two wires' LD cards after GE when the request has a conductivity). The
// frequency card comes from the request, the wires from the design, each
// with its own radius (parasitic_radius_of). For
// single_request(f) and the height half_wavelength_height(f) it is the
// evaluation deck i.txt byte for byte. Other ground cards: perfect "GN 1,";
// average "GN 2,0,0,0,13,.005," (relative permittivity 13, 0.005 S/m,
// Sommerfeld).
std::string deck_for(const Design& design, const Request& request);

// Replaces the file `name` (in the current folder unless it holds a path)
// by `content`, as a whole.
// Fails, with a message naming the file, when it cannot be written.
void write_text_file(const std::string& name, const std::string& content);
