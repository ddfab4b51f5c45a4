#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/link.h"
#include "tuning/match.h"
#include "tuning/tubes.h"

// From the model to metal: tubing and wire sizes, lengths in a builder's
// units, conductor materials, and the cut list.

// Tubing sold by its outside diameter, and wire by its gauge.
struct Tubing {
    const char* name;         // "1/2\"", "12 mm"
    double outside_diameter;  // m
    double wall = 0;          // m, the size's common wall
};

// Common aluminium tubing in inch sizes, 1/4" to 2" (the telescoping
// series in 1/8" steps, with the 1/16" sizes below 3/4"), smallest first;
// 0.058" walls (6063-T832 telescoping tube), 0.035" for 1/4" and 5/16".
std::span<const Tubing> inch_tubing();
// Common metric aluminium tubing, 6 mm to 50 mm, smallest first; walls of
// 1 mm to 20 mm, 1.5 mm to 30 mm, 2 mm above.
std::span<const Tubing> metric_tubing();

// American Wire Gauge: 0000 (written -3) to 40; the diameter
// 0.127 mm * 92^((36 - n) / 39). Fails in words outside -3..40.
double awg_diameter(int gauge);
// "0000", "000", "00", "0", "1" ... "40".
std::string awg_name(int gauge);
inline constexpr int awg_thickest = -3;
inline constexpr int awg_thinnest = 40;

// The engine's wire radius (m) of a conductor of that outside diameter (m).
inline double wire_radius_of(double outside_diameter) { return outside_diameter / 2; }

enum class Length_Unit { mm, cm, m, in, ft };

// "mm", "cm", "m", "in", "ft".
std::string unit_name(Length_Unit unit);
// The unit of that name (as unit_name gives it); none for another text.
std::optional<Length_Unit> unit_named(std::string_view name);

double to_metres(double value, Length_Unit unit);
double from_metres(double metres, Length_Unit unit);

// A length as a cut list shows it, rounded as a builder cuts: to 1 mm in
// mm, cm and m ("2540 mm", "254.0 cm", "2.540 m"), to 1/16 inch in inches
// and feet, the fraction in lowest terms ("118 5/16\"", "9' 10 5/16\"").
std::string cut_length(double metres, Length_Unit unit);

// A conductor's diameter (m) as a cut list shows it, never rounded as a cut
// length: to 0.01 mm, with its size's name where it is a listed tube or wire
// size to that 0.01 mm ("1/4\" tubing, 6.35 mm", "AWG 14 wire, 1.63 mm"),
// else alone ("2.00 mm").
std::string diameter_words(double diameter);
// The words of a listed size, its diameter (m) as diameter_mm gives it
// after: "1/2\" tubing, 12.70 mm", "AWG 14 wire, 1.63 mm".
std::string tubing_words(const Tubing& tubing, double diameter);
std::string wire_gauge_words(int gauge, double diameter);
// The diameter (m) alone, in mm to 0.01 mm, a half hundredth rounded up
// however the binary fraction falls (7/8" is 22.23 mm): "22.23 mm".
std::string diameter_mm(double diameter);

// Conductors the engine can load its wires with (NEC-2's LD card type 5:
// a wire conductivity on every segment of a tag).
struct Material {
    const char* name;
    double conductivity;  // S/m; 0 for a perfect conductor
};

// Perfect (no loss); aluminium tubing 6063-T832, about 53 % IACS, taken as
// 3.0e7 S/m; copper, 100 % IACS, 5.8e7 S/m.
std::span<const Material> materials();
// The material of that name (as the table spells it, any case); none for
// another text.
const Material* material_named(std::string_view name);

// The LD cards a deck of this design needs for the material, one per tag,
// each ended by CR LF ("LD 5,1,0,0,3E7,"); none for a perfect conductor.
// A request whose conductivity is the material's gets exactly these.
std::string ld_cards(const Material& material);

// A request with the material's conductivity: the way a view or the map
// applies the material to its own runs (the evaluation deck never has it).
inline Request with_material(Request request, const Material& material)
{
    request.conductivity = material.conductivity;
    return request;
}

// What the cut list shows of the match.
struct Cut_Match {
    Match match;                          // none, hairpin, quarter wave, L-network
    std::optional<Hairpin_Line> hairpin;  // the hairpin as built, with:
    double hairpin_conductor_diameter = 0;  // m
    double hairpin_spacing = 0;             // m, centre to centre
};

// One row of the cut list: a length (in metres, shown in the list's unit
// and rounding) or a figure (no metres, shown as it is).
struct Cut_Row {
    std::string item;
    std::string shown;
    std::optional<double> metres;
};

struct Cut_List {
    Length_Unit unit = Length_Unit::mm;
    std::vector<Cut_Row> rows;
};

// The lengths to cut: both elements tip to tip and each half (from the
// element's centre to its tip, the model's half length), named driven and
// reflector or director (forward_phi's side: a parasitic element shorter
// than the driven one directs), the spacing, the conductors (diameter_words),
// the hairpin's or the quarter-wave line's dimensions; then the
// figures: the design frequency, and with a feed impedance (the engine's,
// at the design frequency) the impedance and SWR against z0, bare and
// through the match, and the match's parts. With the conductor in words
// (its size name), the conductor's row shows them rather than a length cut
// to a builder's rounding.
//
// With telescoped elements (`tubes`, each element's tubes with its tip
// solved; none for an element of the design's wire), the design's half
// lengths are the elements' as built and each telescoped element gets a
// row naming its tubes and its tip; the conductor's row stays only for an
// element without tubes.
struct Cut_Tubes {
    std::optional<Tube_Schedule> driven, parasitic;
};
Cut_List cut_list(const Design& design, Length_Unit unit, const Cut_Match& match = {},
                  std::optional<Impedance> feed = std::nullopt, double z0 = default_z0,
                  const std::string& conductor = {}, const Cut_Tubes& tubes = {});

// The cut list as CSV: "item,length,metres", then one line per row (metres
// blank for a figure), fields quoted where they hold a comma or a quote,
// lines ended by a line feed; "." whatever the locale.
std::string cut_list_csv(const Cut_List& list);
