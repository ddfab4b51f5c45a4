#include "tuning/construction.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "engine/deck.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/sweep.h"

namespace {

constexpr double inch = 0.0254;

// Walls: 0.058" is the wall of the 6063-T832 drawn tube sold for antennas,
// which telescopes in 1/8" steps (two walls, 0.116", leave 0.009" of play);
// the two smallest sizes are commonly 0.035". The metric walls are those
// stockists commonly list for drawn 6060/6063 round tube: 1 mm to 20 mm,
// 1.5 mm to 30 mm, 2 mm above. Neither is a standard, so a builder types
// the wall of the tube in hand where it differs.
constexpr double inch_wall = 0.058 * inch;

constexpr Tubing inch_sizes[] = {
    {"1/4\"", 0.25 * inch, 0.035 * inch},  {"5/16\"", 0.3125 * inch, 0.035 * inch}, {"3/8\"", 0.375 * inch, inch_wall},
    {"7/16\"", 0.4375 * inch, inch_wall}, {"1/2\"", 0.5 * inch, inch_wall},          {"9/16\"", 0.5625 * inch, inch_wall},
    {"5/8\"", 0.625 * inch, inch_wall},   {"11/16\"", 0.6875 * inch, inch_wall},     {"3/4\"", 0.75 * inch, inch_wall},
    {"7/8\"", 0.875 * inch, inch_wall},   {"1\"", 1.0 * inch, inch_wall},            {"1 1/8\"", 1.125 * inch, inch_wall},
    {"1 1/4\"", 1.25 * inch, inch_wall},  {"1 3/8\"", 1.375 * inch, inch_wall},      {"1 1/2\"", 1.5 * inch, inch_wall},
    {"1 5/8\"", 1.625 * inch, inch_wall}, {"1 3/4\"", 1.75 * inch, inch_wall},       {"1 7/8\"", 1.875 * inch, inch_wall},
    {"2\"", 2.0 * inch, inch_wall},
};

constexpr Tubing metric_sizes[] = {
    {"6 mm", 0.006, 0.001},    {"8 mm", 0.008, 0.001},    {"10 mm", 0.010, 0.001},   {"12 mm", 0.012, 0.001},
    {"14 mm", 0.014, 0.001},   {"15 mm", 0.015, 0.001},   {"16 mm", 0.016, 0.001},   {"18 mm", 0.018, 0.001},
    {"20 mm", 0.020, 0.001},   {"22 mm", 0.022, 0.0015},  {"25 mm", 0.025, 0.0015},  {"28 mm", 0.028, 0.0015},
    {"30 mm", 0.030, 0.0015},  {"32 mm", 0.032, 0.002},   {"35 mm", 0.035, 0.002},   {"40 mm", 0.040, 0.002},
    {"45 mm", 0.045, 0.002},   {"50 mm", 0.050, 0.002},
};

constexpr Material material_table[] = {
    {"perfect", 0},
    {"aluminium", 3.0e7},
    {"copper", 5.8e7},
};

std::string part_text(const Lumped_Part& part)
{
    switch (part.kind) {
    case Lumped_Part::Kind::inductor:
        return fixed_number(part.value, 1) + " nH";
    case Lumped_Part::Kind::capacitor:
        return fixed_number(part.value, 1) + " pF";
    case Lumped_Part::Kind::none:
        break;
    }
    return "none";
}

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::span<const Tubing> inch_tubing() { return inch_sizes; }
std::span<const Tubing> metric_tubing() { return metric_sizes; }

double awg_diameter(int gauge)
{
    if (gauge < awg_thickest || gauge > awg_thinnest)
        throw Failure("There is no wire gauge " + std::to_string(gauge) +
                      "; American Wire Gauge runs from 0000 to 40.");
    return 0.127e-3 * std::pow(92.0, (36.0 - gauge) / 39.0);
}

std::string awg_name(int gauge)
{
    if (gauge <= 0)
        return std::string(static_cast<std::size_t>(1 - gauge), '0');
    return std::to_string(gauge);
}

std::string unit_name(Length_Unit unit)
{
    switch (unit) {
    case Length_Unit::mm:
        return "mm";
    case Length_Unit::cm:
        return "cm";
    case Length_Unit::m:
        return "m";
    case Length_Unit::in:
        return "in";
    case Length_Unit::ft:
        return "ft";
    }
    return "m";
}

std::optional<Length_Unit> unit_named(std::string_view name)
{
    for (Length_Unit u : {Length_Unit::mm, Length_Unit::cm, Length_Unit::m, Length_Unit::in, Length_Unit::ft})
        if (unit_name(u) == name)
            return u;
    return std::nullopt;
}

namespace {

double metres_per(Length_Unit unit)
{
    switch (unit) {
    case Length_Unit::mm:
        return 0.001;
    case Length_Unit::cm:
        return 0.01;
    case Length_Unit::m:
        return 1;
    case Length_Unit::in:
        return inch;
    case Length_Unit::ft:
        return 12 * inch;
    }
    return 1;
}

// Whole inches and sixteenths in lowest terms: "10 5/16", "10", "5/16".
std::string inches_text(long long sixteenths)
{
    const long long whole = sixteenths / 16;
    long long num = sixteenths % 16, den = 16;
    if (num == 0)
        return std::to_string(whole);
    const long long g = std::gcd(num, den);
    num /= g;
    den /= g;
    const std::string fraction = std::to_string(num) + "/" + std::to_string(den);
    return whole == 0 ? fraction : std::to_string(whole) + " " + fraction;
}

} // namespace

double to_metres(double value, Length_Unit unit) { return value * metres_per(unit); }
double from_metres(double metres, Length_Unit unit) { return metres / metres_per(unit); }

std::string cut_length(double metres, Length_Unit unit)
{
    if (!std::isfinite(metres))
        return "-";
    const std::string sign = metres < 0 ? "-" : "";
    const double m = std::fabs(metres);
    switch (unit) {
    case Length_Unit::mm:
        return sign + std::to_string(std::llround(m * 1000)) + " mm";
    case Length_Unit::cm:
        return sign + fixed_number(std::llround(m * 1000) / 10.0, 1) + " cm";
    case Length_Unit::m:
        return sign + fixed_number(std::llround(m * 1000) / 1000.0, 3) + " m";
    case Length_Unit::in:
        return sign + inches_text(std::llround(m / inch * 16)) + "\"";
    case Length_Unit::ft: {
        const long long sixteenths = std::llround(m / inch * 16);
        return sign + std::to_string(sixteenths / 192) + "' " + inches_text(sixteenths % 192) + "\"";
    }
    }
    return fixed_number(m, 3);
}

namespace {

// A diameter (m) in mm to 0.01, without the unit.
std::string hundredths_of_mm(double diameter) { return fixed_number(std::round(diameter * 1e5 + 1e-6) / 100, 2); }

} // namespace

std::string diameter_mm(double diameter) { return hundredths_of_mm(diameter) + " mm"; }

std::string tubing_words(const Tubing& tubing, double diameter)
{
    return tubing.name + std::string(" tubing, ") + diameter_mm(diameter);
}

std::string wire_gauge_words(int gauge, double diameter) { return "AWG " + awg_name(gauge) + " wire, " + diameter_mm(diameter); }

std::string diameter_words(double diameter)
{
    // A size whose diameter shows the same to 0.01 mm.
    const auto same = [&](double size) { return std::fabs(size - diameter) < 0.005e-3; };
    for (const std::span<const Tubing> list : {inch_tubing(), metric_tubing()})
        for (const Tubing& t : list)
            if (same(t.outside_diameter))
                return tubing_words(t, diameter);
    for (int g = awg_thickest; g <= awg_thinnest; ++g)
        if (same(awg_diameter(g)))
            return wire_gauge_words(g, diameter);
    return diameter_mm(diameter);
}

std::span<const Material> materials() { return material_table; }

const Material* material_named(std::string_view name)
{
    for (const Material& m : material_table) {
        const std::string_view n(m.name);
        if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return &m;
    }
    return nullptr;
}

std::string ld_cards(const Material& material) { return conductivity_cards(material.conductivity); }

Cut_List cut_list(const Design& design, Length_Unit unit, const Cut_Match& match, std::optional<Impedance> feed,
                  double z0, const std::string& conductor, const Cut_Tubes& tubes)
{
    Cut_List list;
    list.unit = unit;
    auto length = [&](std::string item, double metres) {
        list.rows.push_back({std::move(item), cut_length(metres, unit), metres});
    };
    auto figure = [&](std::string item, std::string shown) {
        list.rows.push_back({std::move(item), std::move(shown), std::nullopt});
    };
    // The parasitic element by what it does, as forward_phi tells the beam's way.
    const std::string parasitic = forward_phi(design) == 0 ? "Director" : "Reflector";
    length("Driven element, tip to tip", 2 * design.de_half_length);
    length("Driven element, each half, centre to tip", design.de_half_length);
    length(parasitic + ", tip to tip", 2 * design.parasitic_half_length);
    length(parasitic + ", each half, centre to tip", design.parasitic_half_length);
    length("Spacing, centre to centre", design.spacing);
    for (const auto& [schedule, name] : {std::pair{&tubes.driven, std::string("Driven element")}, std::pair{&tubes.parasitic, parasitic}})
        if (*schedule) {
            // Diameters to 0.01 mm, not a conditions line's tenths.
            const auto& sections = (*schedule)->sections;
            const std::string mm = sections.size() == 1
                                       ? "1 tube, " + diameter_mm(sections.front().outside_diameter)
                                       : std::to_string(sections.size()) + " tubes, " +
                                             hundredths_of_mm(sections.front().outside_diameter) + " to " +
                                             diameter_mm(sections.back().outside_diameter);
            list.rows.push_back({name + " tubes",
                                 mm + ", tip " + cut_length(sections.back().exposed_length, unit) + " in sight",
                                 std::nullopt});
        }
    if (!tubes.driven || !tubes.parasitic)
        list.rows.push_back({"Element conductor", conductor.empty() ? diameter_words(2 * design.wire_radius) : conductor,
                             2 * design.wire_radius});
    if (match.hairpin) {
        length("Hairpin length, feed to short", match.hairpin->length);
        length("Hairpin conductor spacing, centre to centre", match.hairpin_spacing);
        list.rows.push_back({"Hairpin conductor", diameter_words(match.hairpin_conductor_diameter),
                             match.hairpin_conductor_diameter});
    }
    if (const auto* q = std::get_if<Quarter_Wave>(&match.match))
        length("Quarter-wave line, physical length", quarter_wave_length(*q));

    figure("Design frequency", fixed_number(design.frequency, 3) + " MHz");
    figure("Match", match_name(match.match));
    if (const auto* h = std::get_if<Hairpin>(&match.match)) {
        figure("Hairpin inductance", fixed_number(h->inductance_nh, 1) + " nH");
        figure("Hairpin reactance",
               fixed_number(Lumped_Part{Lumped_Part::Kind::inductor, h->inductance_nh}.reactance(design.frequency), 2) + " ohms");
        if (match.hairpin)
            figure("Hairpin line impedance", fixed_number(match.hairpin->line_impedance, 1) + " ohms");
    }
    if (const auto* q = std::get_if<Quarter_Wave>(&match.match)) {
        figure("Quarter-wave line impedance", fixed_number(q->zt, 1) + " ohms");
        figure("Quarter-wave velocity factor", fixed_number(q->vf, 2));
    }
    if (const auto* l = std::get_if<L_Network>(&match.match)) {
        const bool series_first = l->layout == L_Network::Layout::series_at_load;
        figure(series_first ? "Series part, at the feed" : "Series part, toward the line", part_text(l->series));
        figure(series_first ? "Shunt part, across the line" : "Shunt part, across the feed", part_text(l->shunt));
    }
    if (feed) {
        figure("Feed impedance", impedance_words(*feed));
        figure("SWR against " + fixed_number(z0, 0) + " ohms, bare", swr_text(swr_of(*feed, z0)));
        if (!std::holds_alternative<std::monostate>(match.match)) {
            const Impedance matched = through_match(match.match, *feed, design.frequency);
            figure("Impedance through the match", impedance_words(matched));
            figure("SWR against " + fixed_number(z0, 0) + " ohms, through the match", swr_text(swr_of(matched, z0)));
        }
    }
    return list;
}

std::string cut_list_csv(const Cut_List& list)
{
    std::string csv = "item,length,metres\n";
    for (const Cut_Row& row : list.rows) {
        csv += csv_field(row.item) + "," + csv_field(row.shown) + ",";
        if (row.metres)
            csv += fixed_number(*row.metres, 4);
        csv += "\n";
    }
    return csv;
}
