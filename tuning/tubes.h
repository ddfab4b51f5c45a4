#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/link.h"
#include "state/run_context.h"
#include "tuning/table.h"

// Telescoped elements: the tubes of a half element from the centre to the
// tip, Leeson's substitute uniform cylinder that the engine runs in their
// place, the tips solved so that the telescoped antenna behaves as the
// designed one, the cut list per tube, weight and wind load. Every length is
// in metres.

// One tube of a half element.
struct Tube_Section {
    double outside_diameter = 0;  // m
    double wall = 0;              // m; 0 when not known (no weight, no fit checked)
    // m, its length in sight: from the outer end of the tube before it (the
    // element's centre for the first) to its own outer end.
    double exposed_length = 0;
    // m, how far the next tube slides into this one; the tip's is not used.
    double overlap = 0;
    bool operator==(const Tube_Section&) const = default;
};

// A half element from the centre out; the last section is the tip, the one
// a builder slides. The element is symmetric: the other half mirrors it,
// and the first tube (the centre tube) spans both halves.
struct Tube_Schedule {
    std::vector<Tube_Section> sections;
    // The sum of the exposed lengths: the element's half length.
    double half_length() const;
    // All sections of one diameter: a uniform element.
    bool uniform() const;
    bool operator==(const Tube_Schedule&) const = default;
};

// A tube's size or length as a schedule keeps it: to the nanometre, far
// below any tube's tolerance, so that a size typed in inches is kept as its
// decimal metres (0.875" as 0.022225 m) and a saved deck holds that text.
double tube_metres(double metres);

// A uniform element: one tube of that diameter, half length and wall.
Tube_Schedule uniform_schedule(double outside_diameter, double half_length, double wall = 0);

// What a tube schedule takes when nothing else is said: a joint's overlap of
// 3" (76.2 mm), a common length for telescoping joints, and the 0.058" wall
// of telescoping 6063-T832 tube for a diameter the tube tables do not hold.
// Both in decimal metres, as tube_metres keeps them.
inline constexpr double default_overlap = 0.0762;
inline constexpr double default_wall = 0.0014732;

// The common wall of tubing of that outside diameter, from the inch and
// metric tables of tuning/construction.h (to a micrometre); none for a size
// they do not hold.
std::optional<double> common_wall(double outside_diameter);

// The element in the user's words for messages: "driven element",
// "parasitic element".
enum class Element_Kind { driven, parasitic };
std::string element_words(Element_Kind kind);

// A half element as the command line takes it: DIAMETER:LENGTH pairs
// separated by commas, from the centre out, the last pair the tip; each
// number with an optional unit (mm, cm, m, in, ft; metres when none), as
// read_length reads a height: "0.875in:48in,0.75in:48in,0.625in:42in,0.5in:75in".
// LENGTH is the tube's exposed length. Every value is kept as tube_metres. Each wall is common_wall's for the
// diameter, else `wall`; each overlap is `overlap` (the tip's 0). Fails in
// words, naming `kind`, the pair and what is wrong, on anything else: an
// empty spec or pair, a pair without exactly one colon, a number that is
// unreadable, not above 0 or beyond the range of numbers.
Tube_Schedule read_tube_schedule(std::string_view spec, Element_Kind kind, double overlap = default_overlap,
                                 double wall = default_wall);

// Fails in words, naming the element and tube, unless the schedule has a
// section and every diameter and exposed length is a finite number above 0,
// every wall finite, at least 0 and at most half its diameter (a solid rod),
// every overlap finite and at least 0.
void check_schedule(const Tube_Schedule& schedule, Element_Kind kind);

// As check_schedule, and the tubes can be built: each tube slides into the
// one before it (its diameter at most the inside diameter of the one before,
// where that one's wall is known), and each overlap is at most the length
// of the tube it goes into (the centre tube's half, for the centre tube).
void check_telescoping(const Tube_Schedule& schedule, Element_Kind kind);

// As check_telescoping, with a tip of any length: the tubes before the tip
// of a schedule whose tip is yet to be solved.
void check_tubes(const Tube_Schedule& schedule, Element_Kind kind);

// The schedule in words, for a conditions line: "4 tubes, 22.2 to 12.7 mm".
std::string schedule_words(const Tube_Schedule& schedule);

// Leeson's substitute uniform cylinder (D. B. Leeson, Physical Design of
// Yagi Antennas, ARRL 1992, ch. 8, Eqs 8-44 to 8-59): the uniform element
// that behaves near half-wave resonance as the telescoped one does.
struct Substitute {
    double half_length = 0;      // m, l'
    double diameter = 0;         // m, 2 a'
    double frequency_ratio = 1;  // f'/f of the method
};

// The method's equations as published, for any schedule check_schedule
// takes (its messages naming `kind`); it fails in words where they give no
// cylinder (an element so
// thick for its length that f'/f or a' is not a positive number). It holds
// no limits: see check_taper.
Substitute leeson_substitute(const Tube_Schedule& schedule, Element_Kind kind = Element_Kind::driven);

// The method's limits for an element at the design frequency. It holds for
// an element within about 15 % of half-wave resonance: it is expanded about
// the frequency where the half length is a quarter wave, so the half
// length must be 0.85 to 1.15 of a quarter wave at `mhz` (quarter_wave_ratio).
// The others hold by construction here, and the words say so: an element is
// symmetric about its centre (one schedule for both halves), its tubes are
// collinear (one axis), and it is fed or loaded only at its centre (the
// driven element's source is its centre segment; a material's loss is spread
// along the wire, not a load).
struct Taper_Check {
    bool within_limits = false;
    std::string limits;            // the check in words, passed or failed
    double quarter_wave_ratio = 0; // half length / quarter wavelength
};
Taper_Check check_taper(const Tube_Schedule& schedule, double mhz, Element_Kind kind);

// What a face shows of one element: the substitute the engine runs in its
// place and the limits checked. A uniform element is its own substitute
// (its exact dimensions: the method's fitted constants would move it by up
// to 0.3 %), within the limits whatever its length, as nothing is
// corrected. Fails in words only where check_schedule or leeson_substitute
// do; outside the limits it returns the figures with within_limits false.
struct Taper {
    Substitute substitute;
    Taper_Check check;
};
Taper taper(const Tube_Schedule& schedule, double mhz, Element_Kind kind);

// The design the engine runs for telescoped elements: the placed design
// (frequency, spacing, height kept) with each element replaced by its
// substitute (de_half_length and wire_radius from the driven element's,
// parasitic_half_length and parasitic_radius from the parasitic's). Fails
// with the limits in words when an element is outside them: the correction
// is refused, never applied silently.
Design substitute_design(const Design& placed, const Tube_Schedule& driven, const Tube_Schedule& parasitic);

// The schedule with its tip's exposed length set so that its substitute is
// `half_length` long, by Leeson's equations alone (a uniform schedule: so
// that it is that long). Fails in words, naming `kind`, when no tip reaches
// it: the tubes before the tip are already longer.
Tube_Schedule with_substitute_length(Tube_Schedule schedule, double half_length, Element_Kind kind);

// The design the engine runs for telescoped elements by Leeson's equations
// alone, without an engine run, where one solve through the engine for each
// design costs too much (the map): each element with tubes gets the tip that
// makes its substitute as long as the design's half length, and runs as
// that substitute (its half length, its own radius); an element without
// tubes (no sections) stays the design's. Fails as with_substitute_length
// and substitute_design do, the limits in words.
Design leeson_design(const Design& placed, const Tube_Schedule& driven, const Tube_Schedule& parasitic);

// From the design to the metal: each tip solved so that the telescoped
// antenna behaves as the designed uniform one.
//
// The rule: at the design frequency, over the ground of the request (its
// frequencies and directions are not used), the telescoped antenna run
// through the engine with each element's substitute has the designed
// antenna's feed impedance, R and X, to 0.01 ohm. The driven element's
// input impedance is its self-impedance less what the parasitic's current
// brings back, Z11 - Z12^2 / Z22, and the mutual Z12 hardly changes with the
// radii: so both tips together fix the driven element's self-reactance and
// the parasitic's, which set the parasitic's current and with it the
// pattern. The driven tip moves X most, the parasitic's R; both are solved
// together by Newton steps on a finite-difference Jacobian (two runs),
// updated after each step (Broyden), each step at most 5 % of the element's
// half length. This tuning is matched without the conductor's loss: the
// design's wire and the tubes lose differently, and that difference is no
// tuning. With a conductivity in the request, the driven tip is then moved
// again, by secant steps, until X with the loss is the design's with the
// loss (the parasitic's tip kept). A design tuned to resonance stays at
// resonance. The design's runs first (one, or two with a loss), then about
// five, and two or three more with a loss.
//
// The schedules' tip exposed lengths are not used: the search starts where
// each substitute's half length equals the designed half length (Leeson's
// equations alone). The schedules must be buildable (check_telescoping,
// the tip's length aside). Reports progress (runs of at most `most_runs`,
// each with the impedance it found) and stops through the context. Fails in
// words when the tubes before the tip are already too long (the tip would
// go to 0), when an element leaves the method's limits (substitute_design),
// when the impedance does not change with the tips, or when `most_runs`
// runs do not settle it.
struct Tip_Solution {
    Tube_Schedule driven, parasitic;  // the tips' exposed lengths solved
    Taper driven_taper, parasitic_taper;
    Design substitute;     // the design the engine ran last, at the solved tips
    Point designed;        // the engine's figures of the uniform design, in the world (loss included)
    Point telescoped;      // and of the telescoped antenna (its substitute), in the world
    int runs = 0;          // engine runs, the design's included
};
Tip_Solution solve_tips(const Design& placed, const Request& world, const Tube_Schedule& driven,
                        const Tube_Schedule& parasitic, Run_Context& context = Run_Context::none(),
                        int most_runs = 30);

// One line of the cut list: a tube of an element.
struct Tube_Cut {
    Element_Kind element = Element_Kind::driven;
    int tube = 1;                 // 1 the centre tube, counted outward
    bool tip = false;             // the last tube, the one slid to tune
    int pieces = 2;               // 1 for the centre tube, which spans both halves; 2 for the others
    double outside_diameter = 0;  // m
    double wall = 0;              // m; 0 when not known
    // m, each piece as cut: its exposed length and the overlap inside the
    // tube before it; the centre tube whole, tip to tip of it.
    double cut_length = 0;
    // m, each piece's length in sight; the centre tube's both halves.
    double exposed_length = 0;
    double overlap = 0;           // m, the next tube's length inside this one; 0 for the tip
    double outer_end = 0;         // m, from the element's centre to this tube's outer end
    double mass = 0;              // kg, all its pieces; NaN when the wall is not known
};

// The tubes of both elements, driven then parasitic, each from its centre
// tube out. Fails in words as check_telescoping does.
std::vector<Tube_Cut> tube_cuts(const Tube_Schedule& driven, const Tube_Schedule& parasitic);

// The cut list as a table: element (driven, parasitic), tube, tip (1 for the
// tip), pieces, outside_diameter_mm and wall_mm (to 0.001 mm, blank for an
// unknown wall), cut_length_m, exposed_length_m, overlap_m, outer_end_m
// (to 0.1 mm), mass_kg (to 1 g).
Table tube_cut_table(const std::vector<Tube_Cut>& cuts);
// The same table as CSV (table_csv).
std::string tube_cut_csv(const std::vector<Tube_Cut>& cuts);

// Mechanics. The figures, stated: aluminium 2.70 g/cm3; air at sea level
// and 15 C, 1.225 kg/m3; the drag coefficient of a long round cylinder
// across the wind, 1.2.
inline constexpr double aluminium_density = 2700;     // kg/m3
inline constexpr double sea_level_air_density = 1.225; // kg/m3
inline constexpr double cylinder_drag = 1.2;
inline constexpr double default_wind_speed = 40;      // m/s

// The mass in kg of an aluminium tube of that outside diameter, wall and
// length (a wall of half the diameter is a rod). Fails in words when the
// wall is not known (0) or a value cannot be used.
double tube_mass(double outside_diameter, double wall, double length);

// The boom, when a builder gives one: a tube of that outside diameter, wall
// and length.
struct Boom_Tube {
    double outside_diameter = 0;  // m
    double wall = 0;              // m
    double length = 0;            // m
};

// The area the wind sees of the tubes as cut (m2): each outside diameter
// times the length in sight, both halves; an overlap is inside the tube
// before it. Walls play no part.
double wind_area(const std::vector<Tube_Cut>& cuts);

// 1/2 rho v^2 Cd A, in newtons, for an area in m2 and a speed in m/s.
double wind_load(double area, double speed, double air_density = sea_level_air_density,
                 double drag_coefficient = cylinder_drag);

// Weight, projected wind area and wind load of the antenna from its tubes:
// each element's mass is every piece as cut (overlaps included), its area
// the sum of outside diameter times exposed length over both halves (what
// the wind sees; an overlap is inside the tube before it); the boom's mass
// and area its tube's, 0 without one. The wind area adds elements and boom,
// each broadside to the wind, the worst a builder plans for. Fails in words
// when a wall is not known, as tube_mass does, or a schedule cannot be
// built (check_telescoping).
struct Mechanics {
    double driven_mass = 0, parasitic_mass = 0, boom_mass = 0, mass = 0;  // kg
    double element_area = 0, boom_area = 0, wind_area = 0;                // m2
    double wind_speed = 0;                                                // m/s
    double air_density = 0;                                               // kg/m3
    double drag_coefficient = 0;
    double wind_load = 0;  // N, on the wind area
};
// The wind's part of mechanics alone, which needs no wall: the areas, the
// speed, air density, drag coefficient and load as mechanics gives them; the
// masses 0. Checks nothing.
Mechanics wind_figures(const std::vector<Tube_Cut>& cuts, const std::optional<Boom_Tube>& boom,
                       double wind_speed = default_wind_speed, double air_density = sea_level_air_density,
                       double drag_coefficient = cylinder_drag);
Mechanics mechanics(const Tube_Schedule& driven, const Tube_Schedule& parasitic, const std::optional<Boom_Tube>& boom,
                    double wind_speed = default_wind_speed, double air_density = sea_level_air_density,
                    double drag_coefficient = cylinder_drag);
