#include <optional>
#include <string>
#include <string_view>

#include "files/choose.h"
#include "files/deck_reader.h"
#include "files/design_files.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace files {

namespace {

enum class Card { first_gw, second_gw, fr };

// The five values and where a deck holds them: the line, the commas before
// the value's field, the pattern it is kept in, its box.
struct Row {
    Work_Value Work_State::*value;
    Card line;
    int commas;
    const char* pattern;
    Box box;
    const char* what;   // for the user, with the label of its box
    const char* label;
};

constexpr Row rows[] = {
    {&Work_State::l, Card::first_gw, 3, "###.0000", Box::Text5, "driven element half length", "DE Half Length"},
    {&Work_State::lp, Card::second_gw, 3, "###.0000", Box::Text6, "parasitic element half length", "REF Half Length"},
    {&Work_State::s, Card::second_gw, 2, "###.0000", Box::Text7, "spacing", "Spacing"},
    {&Work_State::f, Card::fr, 4, "###.000", Box::Text9, "frequency", "Frequency Mhz"},
    {&Work_State::wire, Card::first_gw, 8, "###.0000", Box::Text12, "wire radius", "Wire Radius m"},
};

// A line counter as a whole number; anything but a line number of a deck
// (which only a test could put there) points at no line.
long counter(const Work_Value& v)
{
    const double x = v.is_number() ? v.number() : 0.0;
    return x >= 0 && x <= 1000 ? static_cast<long>(x) : -1000;
}

// The line GW_last - GW_ct / 2 + 1; a half goes to the even one of its
// two neighbours.
long second_gw_line(long gw_last, long gw_ct)
{
    const long twice = 2 * gw_last - gw_ct + 2;
    if (twice % 2 == 0)
        return twice / 2;
    const long below = (twice - 1) / 2;
    return below % 2 == 0 ? below : below + 1;
}

long line_of(const Work_State& ws, Card card)
{
    const long gw_ct = counter(ws.GW_ct);
    const long gw_last = counter(ws.GW_last);
    switch (card) {
    case Card::first_gw:
        return gw_last - gw_ct + 1;
    case Card::second_gw:
        return second_gw_line(gw_last, gw_ct);
    case Card::fr:
        break;
    }
    return counter(ws.FR_line);
}

std::string_view line_text(const Work_State& ws, long n)
{
    if (n < 0 || n >= static_cast<long>(ws.nec_lines.size()))
        return {};
    const Work_Value& line = ws.nec_lines[static_cast<std::size_t>(n)];
    return line.is_text() ? std::string_view(line.text()) : std::string_view();
}

// The field after `commas` commas, up to the next comma. Counting past the
// last comma goes on from the start of the line; a field with no comma after
// it cannot be taken.
std::optional<std::string_view> field(std::string_view line, int commas)
{
    std::size_t p = 0;
    for (int i = 0; i < commas; ++i) {
        const std::size_t comma = line.find(',', p);
        p = comma == std::string_view::npos ? 0 : comma + 1;
    }
    const std::size_t comma = line.find(',', p);
    if (comma == std::string_view::npos)
        return std::nullopt;
    return line.substr(p, comma - p);
}

std::string list(const Row* first, const Row* last)
{
    std::string out;
    for (const Row* r = first; r != last; ++r)
        out += (out.empty() ? "" : ", ") + std::string(r->label);
    return out;
}

[[noreturn]] void cannot_take(const Work_State& ws, const Row& row, long line)
{
    const std::string deck = "\"" + ws.necfilename.shown() + "\"";
    const std::string what = std::string(row.what) + " (" + row.label + ")";
    std::string message;
    if (row.line == Card::fr && line == 0) {
        message = "The design " + deck + " has no FR card, so its " + what + " could not be taken.";
    } else {
        message = "The " + what + " could not be taken from line " + std::to_string(line) +
                  " of the design " + deck + ": ";
        message += line_text(ws, line).find(',') == std::string_view::npos
            ? "the line has no comma, and each value must end with one."
            : "no comma follows the value at that place on the line.";
        if (row.line != Card::fr && counter(ws.GW_ct) == 0)
            message += " The deck has no GW card, so that line was read in its place.";
    }
    const Row* at = &row;
    if (at != rows)
        message += " Taken from the deck: " + list(rows, at) + ".";
    message += " Not taken (these keep their earlier values): " + list(at, std::end(rows)) + ".";
    message += " Check the deck's GW and FR cards and open it again.";
    throw Failure(message);
}

} // namespace

void parse_values(World& w)
{
    Work_State& ws = w.ws;
    for (const Row& row : rows) {
        const long line = line_of(ws, row.line);
        const std::optional<std::string_view> text = field(line_text(ws, line), row.commas);
        if (!text)
            cannot_take(ws, row, line);
        ws.*row.value = format_number(read_number(*text), row.pattern);
        w.panel.show(row.box, ws.*row.value);
    }
}

void open(World& w)
{
    choose_design(w, Common_Dialog::Mode::open, "nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|", "");
    Work_State& ws = w.ws;
    ws.GW_ct = 0;
    ws.GW_last = 0;
    ws.FR_line = 0;
    const std::string& title = w.cd1->FileTitle;
    w.deck_lines = 0;
    w.deck_lines = read_deck_file(ws, title, ws.necfilename.shown());
    parse_values(w);
    clear_results(w.panel);
    w.panel.set_caption("Halvorn - " + title);
}

} // namespace files
