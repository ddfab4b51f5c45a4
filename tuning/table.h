#pragma once

#include <string>
#include <vector>

// A table of numbers as every face shows it (the windows' CSV export,
// halvorn-batch's CSV and JSON): named columns with their units, rows of
// numbers, and how many decimals each column shows. A blank is NaN.

struct Column {
    // How a column's numbers are written.
    enum class Decimals {
        fixed,    // always `places` decimals, as the sweep's frequency
        at_most,  // rounded to `places`, without trailing zeros, as a cut's angle
        as_given  // every digit the value holds, as the main window's boxes show it
    };
    std::string name;  // "frequency"
    std::string unit;  // "mhz"; empty for a pure ratio, as the SWR
    Decimals decimals = Decimals::as_given;
    int places = 0;
    // Above 0, the largest value a cell shows as a number: beyond it "> 99",
    // an infinite one the infinity sign (an SWR far from resonance).
    double shown_up_to = 0;
    // When not empty, a cell shows the word its whole number names (0 the
    // first), as the map's element type: a JSON string, not a number.
    std::vector<std::string> labels = {};

    // The column's name with its unit, as headers and keys show it:
    // "frequency_mhz".
    std::string heading() const { return unit.empty() ? name : name + "_" + unit; }
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<double>> rows;  // each as long as columns
};

// The value's text in its column, "." whatever the locale: blank for NaN,
// "inf" or "-inf" for an infinite value (or as the column caps it).
std::string cell_text(const Column& column, double value);
// The value as a JSON number, the same text as its cell (a capped value
// with its own digits); null when it is not finite; a labelled column's
// word in quotes.
std::string json_value(const Column& column, double value);

// The table as CSV: a header row of headings, then one row a row, lines
// ended by a line feed.
std::string table_csv(const Table& table);
