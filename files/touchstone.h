#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "state/run_context.h"

// One-port Touchstone files (.s1p, version 1.1): S11 written from a
// sweep's impedances, and a measured file read as a vector analyser writes
// it.

struct Touchstone_Point {
    double mhz = 0;
    std::complex<double> s11;  // against the file's reference resistance
};

struct Touchstone {
    double z0 = 50;  // ohms, the reference resistance (R on the option line)
    std::vector<Touchstone_Point> points;  // in the file's order
};

// The reflection coefficient of z against z0, and the impedance of a
// reflection coefficient (infinite parts for s11 = 1, an open).
std::complex<double> s11_of(std::complex<double> z, double z0);
std::complex<double> impedance_of(std::complex<double> s11, double z0);

// A one-port file "# MHZ S RI R <z0>" with S11 of each impedance, a comment
// line first (`comment`, if any, each of its lines after "! "), one line
// per frequency "<MHz> <re> <im>" with 12 significant digits, "." whatever
// the locale, lines ended by CR LF as analysers write them.
std::string write_touchstone(const std::vector<Impedance_Point>& points, double z0,
                             std::string_view comment = {});

// Reads a one-port file, its lines ended by CR LF, LF or CR alone, a UTF-8
// byte-order mark at its start let pass. The option line "# [unit] [parameter] [format]
// [R n]" takes its fields in any order and case, each defaulting as
// Touchstone 1.1 has it (GHZ, S, MA, R 50); only the first option line
// counts. Units HZ, KHZ, MHZ, GHZ; formats RI (real, imaginary), MA
// (magnitude, angle in degrees), DB (20 log10 of the magnitude, angle);
// parameters S, and Z or Y normalised to R, converted to S11. "!" starts a
// comment anywhere; numbers are separated by blanks or tabs, three to a
// frequency, possibly spread over lines. Frequencies must rise. Anything
// else fails with a Failure naming `name`, the line and what is wrong in
// it; nothing in the text can crash the reader.
Touchstone read_touchstone(std::string_view text, const std::string& name = "the file");

// Reads the file at `path` as read_touchstone; fails in words when it
// cannot be read, is larger than 64 MB, or is no regular file (a named pipe
// or a device would be read without end, a folder not at all): that is
// refused before the file is opened, and what is opened is checked again.
// A stop through the context ends the read with Stopped.
Touchstone read_touchstone_file(const std::string& path, Run_Context& context = Run_Context::none());

// What a figures line says of a measured file laid over a sweep from
// `start_mhz` to `stop_mhz`: that none of its points lies within the
// sweep's range (so none is drawn against it), and how many have |S11|
// above 1, which no passive load reflects (they lie outside the Smith
// chart's circle). Nothing when neither holds.
std::vector<std::string> measured_notes(const Touchstone& file, double start_mhz, double stop_mhz);
