#include "tuning/table.h"

#include <cmath>

#include "state/numbers.h"

namespace {

// A finite value's digits as its column writes them.
std::string number_text(const Column& column, double value)
{
    switch (column.decimals) {
    case Column::Decimals::fixed:
        return fixed_number(value, column.places);
    case Column::Decimals::at_most:
        return trimmed_fixed(value, column.places);
    case Column::Decimals::as_given:
        break;
    }
    return show_number(value);
}

// The word a labelled column's value names, if it names one.
const std::string* label_of(const Column& column, double value)
{
    if (column.labels.empty() || !(value >= 0) || value != std::floor(value) ||
        value >= static_cast<double>(column.labels.size()))
        return nullptr;
    return &column.labels[static_cast<std::size_t>(value)];
}

} // namespace

std::string cell_text(const Column& column, double value)
{
    if (std::isnan(value))
        return {};
    if (const std::string* label = label_of(column, value))
        return *label;
    if (column.shown_up_to > 0 && value > column.shown_up_to)
        return std::isinf(value) ? "\u221E" : "> " + show_number(column.shown_up_to);
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    return number_text(column, value);
}

std::string json_value(const Column& column, double value)
{
    // Every finite number's text is a JSON number already: digits, a sign,
    // a point, an exponent. A label is a plain word of the program's own,
    // with nothing to escape.
    if (const std::string* label = label_of(column, value))
        return "\"" + *label + "\"";
    return std::isfinite(value) ? number_text(column, value) : "null";
}

std::string table_csv(const Table& table)
{
    std::string text;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        text += (c ? "," : "") + table.columns[c].heading();
    text += '\n';
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            text += (c ? "," : "") + cell_text(table.columns[c], c < row.size() ? row[c] : NAN);
        text += '\n';
    }
    return text;
}
