#include "engine/report.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace {

constexpr std::string_view impedance_header =
    "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
// nec2c's spelling of the same header.
constexpr std::string_view nec2c_impedance_header =
    "  No:   No:     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
constexpr std::string_view phi_0_row = "   90.00      0.00";
constexpr std::string_view phi_180_row = "   90.00    180.00";
// Far beyond any report of a two-wire deck; a runaway engine's output is not
// read any further.
constexpr std::size_t report_limit = 64u << 20;

// Characters `first` to `first + count - 1`, counted from 1, as far as the
// line has them.
std::string_view chars(std::string_view line, std::size_t first, std::size_t count)
{
    if (line.size() < first)
        return {};
    return line.substr(first - 1, count);
}

bool starts_with(std::string_view line, std::string_view marker) { return line.substr(0, marker.size()) == marker; }

bool find_line(Report_Lines& lines, std::string_view& line, std::string_view marker,
               std::string_view other = {})
{
    while (lines.next(line))
        if (starts_with(line, marker) || (!other.empty() && starts_with(line, other)))
            return true;
    return false;
}

void read_results(World& w, std::string_view report, bool complete)
{
    Work_State& ws = w.ws;
    Panel& panel = w.panel;
    Report_Lines lines(report, complete);
    std::string_view line;

    if (!find_line(lines, line, impedance_header, nec2c_impedance_header) || !lines.next(line))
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

bool Report_Lines::next(std::string_view& line)
{
    std::size_t end = 0;
    while (end < rest_.size() && rest_[end] != '\n' && rest_[end] != '\r')
        ++end;
    if (end == rest_.size()) {
        line = rest_;
        rest_ = {};
        return complete_ && !line.empty();
    }
    line = rest_.substr(0, end);
    const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
    return true;
}

void read_report(World& w, std::string_view report, bool complete)
{
    try {
        read_results(w, report, complete);
    } catch (const Failure&) {
        // A figure beyond the range of numbers: this attempt fails like any other.
    }
}

void readvalues(World& w, bool complete)
{
    const int fd = ::open("o.txt", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::string report;
    char buffer[16384];
    bool whole = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
        if (report.size() >= report_limit) {
            whole = false;  // the lines behind it are not read
            break;
        }
    }
    ::close(fd);
    read_report(w, report, complete && whole);
}

bool report_complete(std::string_view report)
{
    const auto end = report.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos)
        return false;
    report = report.substr(0, end + 1);
    const auto start = report.find_last_of("\r\n") + 1;  // npos + 1 is 0
    std::string_view last = report.substr(start);
    last.remove_prefix(std::min(last.size(), last.find_first_not_of(' ')));
    return starts_with(last, "TOTAL RUN TIME:") && last.size() > 5 && last.substr(last.size() - 5) == " msec";
}
