#pragma once

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/types.h"
#include "tuning/sweep.h"

// Lossless matching networks between the feed point and a line of real
// impedance z0. Only network arithmetic on the engine's impedance at each
// frequency: the antenna's own behaviour is always the engine's.

using Impedance = std::complex<double>;  // ohms, R + jX

// An impedance in words, to 0.01 ohm: "36.52 - j12.04 ohms".
std::string impedance_words(Impedance z);

inline constexpr double speed_of_light = 299792458.0;  // m/s
// The impedance of free space over pi: the scale of a two-wire line's
// impedance, 120 acosh(D/d) in round figures.
inline constexpr double two_wire_scale = 376.730313668 / 3.14159265358979323846;

// A shunt inductance straight across the feed (the hairpin or beta match).
// For a load R + jX with 0 < R < z0, the admittance 1/(R + jX) has the
// conductance 1/z0 when R^2 + X^2 = R z0, so X = -sqrt(R (z0 - R)): the
// element is shortened until it is that much capacitive, and the shunt
// inductance cancels the susceptance that is left, -X / (R^2 + X^2), which
// takes a reactance X_L = z0 sqrt(R / (z0 - R)).
struct Hairpin {
    double inductance_nh = 0;  // the lumped inductance across the feed
};

// A line of impedance zt and velocity factor vf, a quarter wave long at
// design_mhz, between the feed and the line of z0.
struct Quarter_Wave {
    double zt = 37.5;  // ohms, e.g. two 75 ohm cables in parallel
    double vf = 1.0;
    double design_mhz = 0;
};

// One lumped part of an L-network at the design frequency.
struct Lumped_Part {
    enum class Kind { none, inductor, capacitor };
    Kind kind = Kind::none;
    double value = 0;  // nH for an inductor, pF for a capacitor
    // Its reactance at a frequency; none has no reactance (an open when it
    // is shunt, a short when it is series).
    double reactance(double mhz) const;
};

// Two reactances: a series part next to the line and a shunt part across
// the load (shunt_at_load, for loads whose conductance is at most 1/z0,
// that is every load with R > z0), or a series part next to the load and
// a shunt part across the line (series_at_load, for every R <= z0).
struct L_Network {
    enum class Layout { shunt_at_load, series_at_load };
    Layout layout = Layout::series_at_load;
    Lumped_Part series;
    Lumped_Part shunt;
};

// The part that gives a reactance x ohms at a frequency: an inductor for
// x > 0, a capacitor for x < 0; none for 0 or an infinite x (in series
// none is a short, across the line an open).
Lumped_Part part_for_reactance(double x, double mhz);

using Match = std::variant<std::monostate, Hairpin, Quarter_Wave, L_Network>;

// The match's name in words: "none", "hairpin", "quarter-wave", "L-network".
std::string match_name(const Match& match);

// The impedance the line of z0 sees through the match, the load's being
// z at the frequency mhz; parts keep their values, so their reactances
// scale with frequency. A load that is a short (z = 0) through a shunt
// part, or a quarter wave, gives infinite or very large values as the
// arithmetic does; nothing fails.
Impedance through_match(const Match& match, Impedance z, double mhz);

// The standing-wave ratio of an impedance on a line of z0 (as swr()).
double swr_of(Impedance z, double z0);

// The points as the line sees them through the match: resistance,
// reactance and SWR (against z0) replaced, gains kept. With sweep_figures
// they give the matched 2:1 bandwidth.
std::vector<Sweep_Point> points_through_match(const std::vector<Sweep_Point>& points, const Match& match,
                                              double z0);

// A sweep's table (sweep_table) with the SWR through the match beside each
// point's, as `matched_swr`: the matched points are points_through_match's.
void add_matched_column(Table& table, const std::vector<Sweep_Point>& matched);

// The SWR against z0 through the match of a load R + jX at mhz.
double swr_through(const Match& match, double resistance, double reactance, double mhz, double z0);

// The sweep's figures through the match: the lowest matched SWR and the
// matched 2:1 bandwidth, beside sweep_figures(points) for the bare ones.
Sweep_Figures figures_through_match(const std::vector<Sweep_Point>& points, const Match& match, double z0);

// Fails in words on a match that cannot be used: an inductance or a part
// not above 0, a line impedance not above 0, a velocity factor outside
// (0, 1], a design frequency not above 0.
void check_match(const Match& match);

// A match as a user names it on a command line: "none", "hairpin",
// "l-network", or "quarter-wave:ZT[:VF]" (ohms; velocity factor 1 unless
// given), any case.
struct Match_Choice {
    enum class Kind { none, hairpin, quarter_wave, l_network };
    Kind kind = Kind::none;
    double zt = 0;   // quarter-wave only
    double vf = 1.0;
    bool operator==(const Match_Choice&) const = default;
};

// Fails in words, naming the text, on anything else.
Match_Choice read_match_choice(std::string_view text);

// The inductance that cancels the susceptance of z at mhz, from the arithmetic
// above; fails in words unless 0 < R and X < 0.
Hairpin hairpin_for(Impedance z, double mhz);

// The reactance the driven element needs for a hairpin match to z0, from
// its resistance: -sqrt(R (z0 - R)); fails in words when R >= z0 or R <= 0.
double hairpin_target_reactance(double resistance, double z0);

// A hairpin built as a shorted two-wire line of conductors of diameter d at
// centre spacing D (metres), air-spaced (velocity factor 1 unless given).
struct Hairpin_Line {
    double line_impedance = 0;  // ohms, two_wire_scale * acosh(D / d)
    double length = 0;          // m, from the feed to the short
    double electrical_degrees = 0;
};

// The shorted line whose input reactance tan(beta l) * Z0_line equals the
// inductance's at mhz. Fails in words when D is not above d or a value is
// not above 0.
Hairpin_Line hairpin_line(const Hairpin& hairpin, double mhz, double conductor_diameter, double spacing,
                          double vf = 1.0);

// The physical length of a quarter-wave line at its design frequency.
double quarter_wave_length(const Quarter_Wave& q);

// The quarter-wave line that matches a resistance r to z0: sqrt(r z0).
Quarter_Wave quarter_wave_for(double resistance, double z0, double design_mhz, double vf = 1.0);

// The L-network that presents z0 for the load z at mhz. Of the two
// solutions of its layout, the one with a series inductor (a low pass) is
// taken where there is one. Fails in words when R is not above 0 or a
// value is not finite.
L_Network l_network_for(Impedance z, double z0, double mhz);
