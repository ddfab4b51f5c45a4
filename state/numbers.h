#pragma once

#include <optional>
#include <string>
#include <string_view>

class Work_Value;

// Lenient reading of a leading number; never fails. Blanks, tabs and line
// feeds are ignored wherever they stand; a text without a leading number
// reads as 0. A number beyond the range of doubles reads as the largest
// double of its sign (or as 0 when it is too small).
double read_number(std::string_view text);

// Whether read_number reads the whole text as its number: one number,
// blanks, tabs and line feeds anywhere, nothing else ("14,1", "5.2.1" and
// "3e" are read only in part, "NaN" and "" not at all).
bool reads_whole(std::string_view text);

// The text a box receives for a number: 15 significant digits, plain
// notation for powers of ten from -4 to 14, exponent notation otherwise.
std::string show_number(double x);

// A number with exactly `places` decimals (0 to 100), rounded as "%.*f"
// rounds it, "." whatever the locale: the one way the core writes a number
// to a fixed count of decimals. From 1e21 in magnitude on it is written as
// show_number writes it, as JavaScript's toFixed does: the digits of %f
// beyond the 17th are noise. "inf", "-inf" and "nan" for the rest.
std::string fixed_number(double value, int places);

// fixed_number without the zeros that end its decimals, nor a point left
// bare: "22.225", "25.4", "12". Exponent notation (from 1e21 on) and
// "inf", "nan" come back as fixed_number gives them.
std::string trimmed_fixed(double value, int places);

// x rounded to that many significant digits (1 to 17): the same double
// however x was reached, where the digits beyond tell nothing.
double significant(double x, int digits);

// The shortest text that reads back as the same double ("inf", "-inf",
// "nan" for the rest).
std::string shortest_number(double x);

// Whether x is a number above 0, finite.
bool positive_finite(double x);

// The text without the blanks and tabs at its ends.
std::string_view trimmed(std::string_view text);

// Formats a number, or a text that is a number, with one of the patterns
// "###.000", "###.0000", "##.00000" and "##0.000". Any other text comes back
// unchanged; an empty value gives the empty text.
std::string format_number(const Work_Value& value, std::string_view pattern);

// Conversion of a whole text; fails (type mismatch, or overflow beyond the
// range of doubles) on a text that is not a number.
double strict_number(std::string_view text);
std::optional<double> try_strict_number(std::string_view text);
