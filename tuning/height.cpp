#include "tuning/height.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "state/failure.h"
#include "state/numbers.h"

namespace {

std::string metres(double value)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::round(value * 1000) / 1000).ptr;
    return std::string(buffer, end) + " m";
}

} // namespace

std::optional<double> read_length(std::string_view text)
{
    static constexpr struct {
        std::string_view unit;
        double metres;
    } units[] = {{"mm", 0.001}, {"cm", 0.01}, {"ft", 0.3048}, {"in", 0.0254}, {"m", 1}};
    text = trimmed(text);
    double scale = 1;
    for (const auto& u : units) {
        if (text.size() > u.unit.size() && text.ends_with(u.unit)) {
            text = trimmed(text.substr(0, text.size() - u.unit.size()));
            scale = u.metres;
            break;
        }
    }
    // The number itself must be the whole rest: no second unit, no comma.
    if (text.empty() || text.find_first_of(" \t") != std::string_view::npos)
        return std::nullopt;
    const auto value = try_strict_number(text);
    if (!value) {
        // A number beyond the range of numbers is a length too large to use
        // (infinite), not a typing error.
        double huge = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), huge);
        if (read.ec == std::errc::result_out_of_range && read.ptr == text.data() + text.size() && text[0] != '-')
            return HUGE_VAL;
        return std::nullopt;
    }
    if (!std::isfinite(*value))
        return std::nullopt;
    return *value * scale;
}

void check_height(const Design& design, Ground ground, const std::string& what_to_do)
{
    if (ground == Ground::free_space)
        return;
    if (!std::isfinite(design.height) || !(design.height > 0))
        throw Failure("The height of the elements, " + show_number(design.height) +
                      " m, is no height above the ground. " + what_to_do);
    const double thickest = std::max(design.wire_radius, parasitic_radius_of(design));
    if (!(design.height > thickest))
        throw Failure("The height of the elements, " + show_number(design.height) +
                      " m, is not above the wire radius (" + show_number(thickest) +
                      " m): the wires would lie in the ground. " + what_to_do);
}

std::string ground_words(Ground ground, double height)
{
    switch (ground) {
    case Ground::perfect:
        return "perfect ground, " + metres(height) + " up";
    case Ground::average:
        return "average ground, " + metres(height) + " up";
    default:
        return "free space";
    }
}

void add_design_columns(Table& table, const Design& design, Ground ground, double height)
{
    using D = Column::Decimals;
    const bool over_ground = ground != Ground::free_space;
    const double permittivity = ground == Ground::average ? 13 : NAN;
    const double conductivity = ground == Ground::average ? 0.005 : ground == Ground::perfect ? INFINITY : NAN;
    const std::vector<std::pair<Column, double>> added = {
        {{"design", "mhz", D::as_given, 0}, design.frequency},
        {{"driven_half_length", "m", D::as_given, 0}, design.de_half_length},
        {{"parasitic_half_length", "m", D::as_given, 0}, design.parasitic_half_length},
        {{"spacing", "m", D::as_given, 0}, design.spacing},
        {{"height", "m", D::as_given, 0}, over_ground ? height : NAN},
        {{"ground_permittivity", "", D::as_given, 0}, permittivity},
        {{"ground_conductivity", "s_per_m", D::as_given, 0}, conductivity},
    };
    for (const auto& [column, value] : added) {
        table.columns.push_back(column);
        for (std::vector<double>& row : table.rows)
            row.push_back(value);
    }
}
