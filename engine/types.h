#pragma once

#include <cmath>
#include <complex>
#include <optional>
#include <vector>

// The values the engine link trades in: a design and what a run must give,
// in numbers, and the results read back from a report.

struct Design {
    double frequency = 0;              // MHz
    double de_half_length = 0;         // m, the driven element (tag 1) at x = 0
    double parasitic_half_length = 0;  // m, the parasitic element (tag 2)
    double spacing = 0;                // m, x of the parasitic element
    double wire_radius = 0;            // m, the driven element's, and the parasitic's unless:
    double height = 0;                 // m, z of both wires
    // The parasitic element's own radius, where it differs (a telescoped
    // element's substitute); none for wire_radius.
    std::optional<double> parasitic_radius = std::nullopt;
};

inline double parasitic_radius_of(const Design& design)
{
    return design.parasitic_radius.value_or(design.wire_radius);
}

// Both elements stand half a wavelength high: 0.5 * (300 / f) m for f in MHz,
// in whichever arithmetic the caller works (a double, a working value).
template <class Number>
Number half_wavelength_height(const Number& mhz)
{
    return Number(0.5) * (Number(300) / mhz);
}

enum class Ground { free_space, perfect, average };

// Directions as the engine's RP card steps them: theta from the zenith,
// phi from +x, each from its start by its step for its count; the engine
// varies theta fastest.
struct Directions {
    double theta_start = 90;
    double theta_step = 0;
    int theta_count = 1;
    double phi_start = 0;
    double phi_step = 180;
    int phi_count = 2;
    bool operator==(const Directions&) const = default;
};

// The main window's two directions: theta 90, phi 0 (toward the parasitic
// element) and phi 180.
inline constexpr Directions boom_directions{};

struct Request {
    double start_mhz = 0;  // the first (or only) frequency
    double step_mhz = 0;   // linear step; 0 for a single frequency
    int count = 1;         // frequencies
    Directions directions = boom_directions;
    Ground ground = Ground::free_space;
    // S/m of every wire, loaded through the engine (LD type 5); 0 for a
    // perfect conductor, which adds no card.
    double conductivity = 0;
    bool operator==(const Request&) const = default;
};

// One frequency's request of the main window: its two directions, free space.
inline Request single_request(double mhz)
{
    Request request;
    request.start_mhz = mhz;
    return request;
}

struct Gain {
    double theta = 0;     // degrees
    double phi = 0;       // degrees
    double total_db = 0;  // total power gain, dBi
};

// The engine prints -999.99 dBi for a gain it could not compute: none.
inline double gain_or_nan(double db) { return db <= -999.99 ? NAN : db; }

struct Point {
    double frequency = 0;   // MHz
    double resistance = 0;  // ohms, at the feed (segment 13 of tag 1)
    double reactance = 0;   // ohms
    std::vector<Gain> gains;  // in the order the engine prints them
};

struct Results {
    std::vector<Point> points;  // in frequency order
};

// An impedance at a frequency: a sweep's feed point, or a measured one.
struct Impedance_Point {
    double mhz = 0;
    std::complex<double> z;
};

// What one reading of a report found. `results` holds the points read so
// far, the last one possibly in part; `done` says that every value the
// request asks for was found.
struct Reading {
    Results results;
    bool done = false;
};
