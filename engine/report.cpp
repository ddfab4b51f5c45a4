#include "engine/report.h"

#include <fstream>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace {

constexpr std::string_view impedance_header =
    "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
constexpr std::string_view phi_0_row = "   90.00      0.00";
constexpr std::string_view phi_180_row = "   90.00    180.00";

// Characters `first` to `first + count - 1`, counted from 1, as far as the
// line has them.
std::string_view chars(std::string_view line, std::size_t first, std::size_t count)
{
    if (line.size() < first)
        return {};
    return line.substr(first - 1, count);
}

bool starts_with(std::string_view line, std::string_view marker) { return line.substr(0, marker.size()) == marker; }

bool find_line(Report_Lines& lines, std::string& line, std::string_view marker)
{
    while (lines.next(line))
        if (starts_with(line, marker))
            return true;
    return false;
}

void read_results(World& w, std::istream& in, bool complete)
{
    Work_State& ws = w.ws;
    Panel& panel = w.panel;
    Report_Lines lines(in, complete);
    std::string line;

    if (!find_line(lines, line, impedance_header) || !lines.next(line))
        return;
    ws.resist = read_number(chars(line, 61, 12));
    panel.show(Box::Text3, ws.resist);
    ws.react = read_number(chars(line, 73, 13));
    panel.show(Box::Text4, ws.react);

    if (!find_line(lines, line, phi_0_row))
        return;
    ws.rgain = read_number(chars(line, 38, 9));
    panel.show(Box::Text2, ws.rgain);

    if (!find_line(lines, line, phi_180_row))
        return;
    ws.fgain = read_number(chars(line, 38, 9));
    panel.show(Box::Text1, ws.fgain);

    ws.fb = ws.fgain - ws.rgain;
    ws.fbd = ws.rgain - ws.fgain;
    panel.show(Box::Text8, abs(ws.fb));
    ws.ff = 1;
}

} // namespace

bool Report_Lines::next(std::string& line)
{
    line.clear();
    std::streambuf* buffer = in_.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof())
            return complete_ && !line.empty();
        if (c == '\n')
            return true;
        if (c == '\r') {
            if (buffer->sgetc() == '\n')
                buffer->sbumpc();
            return true;
        }
        line += static_cast<char>(c);
    }
}

void read_report(World& w, std::istream& in, bool complete)
{
    try {
        read_results(w, in, complete);
    } catch (const Failure&) {
        // A figure beyond the range of numbers: this attempt fails like any other.
    }
}

void readvalues(World& w, bool complete)
{
    std::ifstream report("o.txt", std::ios::binary);
    if (!report)
        return;
    read_report(w, report, complete);
}
