#include "engine/report.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/os.h"

namespace {

// The impedance header as nec2++ writes it, and as nec2c spells it.
constexpr std::string_view impedance_header =
    "  NO.   NO.     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
constexpr std::string_view nec2c_impedance_header =
    "  No:   No:     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";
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

bool is_impedance_header(std::string_view line)
{
    return starts_with(line, impedance_header) || starts_with(line, nec2c_impedance_header);
}

// A number as the engine reads it from the deck, which gives 15 digits.
double as_written(double x) { return read_number(show_number(x)); }

// The first 18 characters of a pattern row: theta in 8, phi in 10, two
// decimals. An angle that the engine's stepping brings to zero may come out
// as "-0.00"; a start angle of 0 is written as "0.00".
struct Row_Marker {
    std::string theta[2];  // the spelling, and the other spelling of a zero
    std::string phi[2];
};

// As "%*.2f" writes it; to_chars (under fixed_number) rounds the same way
// and costs far less than snprintf, which counts for a full cut read again
// at every look at the report.
std::string angle_text(double angle, int width)
{
    std::string text = fixed_number(angle, 2);
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

void spell(std::string (&out)[2], double angle, int width, bool stepped)
{
    out[0] = angle_text(angle, width);
    const std::string zero = angle_text(0.0, width);
    const std::string minus_zero = angle_text(-0.0, width);
    if (out[0] == zero || out[0] == minus_zero) {
        out[0] = zero;
        if (stepped)
            out[1] = minus_zero;
    }
}

Row_Marker row_marker(const Gain& direction, const Directions& d)
{
    Row_Marker m;
    spell(m.theta, direction.theta, 8, direction.theta != as_written(d.theta_start));
    spell(m.phi, direction.phi, 10, direction.phi != as_written(d.phi_start));
    return m;
}

bool matches(std::string_view line, const Row_Marker& m)
{
    if (line.size() < 18)
        return false;
    const auto either = [](std::string_view piece, const std::string (&spellings)[2]) {
        return piece == spellings[0] || (!spellings[1].empty() && piece == spellings[1]);
    };
    return either(line.substr(0, 8), m.theta) && either(line.substr(8, 10), m.phi);
}

// read_number reads a field without a leading number as 0 whether it is
// blank or holds "-NAN"; the two must be told apart here.
bool holds_no_number(std::string_view field)
{
    std::size_t i = 0;
    const auto blank = [&] { return i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == '\n'); };
    const auto skip_blanks = [&] {
        while (blank())
            ++i;
    };
    skip_blanks();
    if (i == field.size())
        return false;  // blank: read as 0, as it always was
    if (field[i] == '+' || field[i] == '-') {
        ++i;
        skip_blanks();
    }
    if (i < field.size() && field[i] == '.') {
        ++i;
        skip_blanks();
    }
    return !(i < field.size() && field[i] >= '0' && field[i] <= '9');
}

// The field's name is made only for the message.
template <class Name>
double figure(std::string_view field, const Name& name)
{
    if (holds_no_number(field))
        throw Unreadable_Figure(name(), std::string(field));
    return read_number(field);
}

std::string_view left_trimmed(std::string_view s)
{
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(' ')));
    return s;
}

std::string degrees(double angle) { return show_number(angle) + "\u00b0"; }

// The frequency a block's line "FREQUENCY : 1.4150E+01 MHz" (nec2c) or
// "FREQUENCY= 1.4150E+01 MHZ" prints; the frame line "--- FREQUENCY ---"
// holds none.
bool printed_frequency(std::string_view line, double& mhz)
{
    const auto at = line.find("FREQUENCY");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(at + 9);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    if (rest.empty() || (rest[0] != ':' && rest[0] != '='))
        return false;
    rest.remove_prefix(1);
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
    if (rest.empty() || holds_no_number(rest))
        return false;
    mhz = read_number(rest);
    return true;
}

// The impedance row of the next block; `mhz` is the last frequency printed
// before it, NaN when none is.
bool find_impedance_row(Report_Lines& lines, std::string_view& line, double& mhz)
{
    mhz = std::nan("");
    while (lines.next(line)) {
        if (is_impedance_header(line))
            return lines.next(line);
        printed_frequency(line, mhz);
    }
    return false;
}

// The engine prints a frequency with five digits; beyond that, the report
// is for another run than asked.
bool same_frequency(double printed, double asked) { return std::fabs(printed - asked) <= 1e-4 * std::fabs(asked); }

[[noreturn]] void refuse_report(const std::string& what)
{
    throw Failure("The NEC-2 engine's report " + what +
                  ", so its figures are not the ones asked for and are not shown. Check that the engine on the "
                  "search path (nec2++ or nec2c) is a working NEC-2 engine and try again.");
}

// The row of a direction; when `bounded`, only before the next frequency's
// impedance header.
bool find_row(Report_Lines& lines, std::string_view& line, const Row_Marker& marker, bool bounded)
{
    while (lines.next(line)) {
        if (matches(line, marker))
            return true;
        if (bounded && is_impedance_header(line))
            return false;
    }
    return false;
}

} // namespace

Unreadable_Figure::Unreadable_Figure(std::string field, std::string printed)
    : Failure("The NEC-2 engine gave no number for " + field + "."), field_(std::move(field)),
      printed_(std::move(printed))
{
}

std::string unreadable_figure_message(const Unreadable_Figure& figure, const Design& design)
{
    std::string printed;
    for (char c : figure.printed())
        if (c != ' ' && printed.size() < 24)
            printed += (c >= 0x21 && c <= 0x7e) ? c : '?';
    return "The NEC-2 engine gave no number for " + figure.field() + " (it printed \"" + printed +
           "\") for the design at " + show_number(design.frequency) + " MHz with the half lengths " +
           show_number(design.de_half_length) + " m (driven element) and " +
           show_number(design.parasitic_half_length) + " m (parasitic element), the spacing " +
           show_number(design.spacing) + " m and the wire radius " + show_number(design.wire_radius) +
           " m. The engine cannot compute this design. Check that each of these values is above 0 and of a "
           "sensible size, correct the boxes and try again.";
}

std::vector<Gain> engine_directions(const Request& request)
{
    const Directions& d = request.directions;
    std::vector<Gain> out;
    if (d.theta_count < 1 || d.phi_count < 1)
        return out;
    // The engine steps an angle by adding its step, as the deck writes it,
    // again and again; the same sums give the angles it prints.
    const double theta_step = as_written(d.theta_step);
    const double phi_step = as_written(d.phi_step);
    double phi = as_written(d.phi_start) - phi_step;
    for (int j = 0; j < d.phi_count; ++j) {
        phi += phi_step;
        double theta = as_written(d.theta_start) - theta_step;
        for (int i = 0; i < d.theta_count; ++i) {
            theta += theta_step;
            // Over a ground the engine computes no direction below it.
            if (request.ground != Ground::free_space && theta > 90.01)
                continue;
            out.push_back({theta, phi, 0});
        }
    }
    return out;
}

namespace {

// Lets a line's characters be looked up without a copy of them.
struct Text_Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// What a reading looks for, worked out once per request's directions: for
// the main window's it is the same at every look at every report.
struct Reading_Plan {
    std::vector<Gain> directions;
    std::vector<Row_Marker> markers;
    // Each spelling of a row's first 18 characters, with how many of the
    // asked directions are spelt so: a block with more such rows has a
    // direction printed twice.
    std::unordered_map<std::string, int, Text_Hash, std::equal_to<>> spellings;
};

Reading_Plan plan_of(const Request& request)
{
    Reading_Plan plan{engine_directions(request), {}, {}};
    for (const Gain& g : plan.directions) {
        plan.markers.push_back(row_marker(g, request.directions));
        const Row_Marker& m = plan.markers.back();
        for (const std::string& theta : m.theta)
            for (const std::string& phi : m.phi)
                if (!theta.empty() && !phi.empty())
                    ++plan.spellings[theta + phi];
    }
    return plan;
}

// Looks at the block after an impedance row, up to the next impedance
// header, without taking its lines: a direction row printed more often than
// asked is refused. Returns whether another block follows.
bool check_block(Report_Lines lines, const Reading_Plan& plan, const std::string& at)
{
    std::unordered_map<std::string_view, int> seen;
    std::string_view line;
    while (lines.next(line)) {
        if (is_impedance_header(line))
            return true;
        if (line.size() < 18)
            continue;
        const auto asked = plan.spellings.find(line.substr(0, 18));
        if (asked != plan.spellings.end() && ++seen[asked->first] > asked->second)
            refuse_report("prints the direction theta " + std::string(left_trimmed(line.substr(0, 8))) + "\u00b0, phi " +
                          std::string(left_trimmed(line.substr(8, 10))) + "\u00b0 twice" + at);
    }
    return false;
}

Reading read_planned(std::string_view report, bool ended, const Request& request, const Reading_Plan& plan)
{
    const std::vector<Gain>& directions = plan.directions;
    Reading reading;
    Report_Lines lines(report, ended);
    std::string_view line;
    const double step = as_written(request.step_mhz);
    double frequency = as_written(request.start_mhz);
    for (int k = 0; k < request.count; ++k, frequency += step) {
        double printed = 0;
        if (!find_impedance_row(lines, line, printed))
            return reading;
        const auto at = [&request, frequency] {
            return request.count > 1 ? " at " + show_number(frequency) + " MHz" : std::string();
        };
        // A request without a frequency (0) is not checked against one.
        if (!std::isnan(printed) && request.start_mhz > 0 && !same_frequency(printed, frequency))
            refuse_report("is for " + show_number(printed) + " MHz where " + show_number(frequency) +
                          " MHz was asked for" + (request.count > 1 ? " (frequency " + std::to_string(k + 1) +
                                                                         " of " + std::to_string(request.count) + ")"
                                                                   : std::string()));
        const bool more = check_block(lines, plan, at());
        if (more && k + 1 == request.count)
            refuse_report("holds more frequencies than the " + std::to_string(request.count) + " asked for");
        Point point;
        point.frequency = frequency;
        point.resistance = figure(chars(line, 61, 12), [&] { return "the feed-point resistance" + at(); });
        point.reactance = figure(chars(line, 73, 13), [&] { return "the feed-point reactance" + at(); });
        reading.results.points.push_back(point);
        const bool bounded = k + 1 < request.count;
        for (std::size_t i = 0; i < directions.size(); ++i) {
            if (!find_row(lines, line, plan.markers[i], bounded))
                return reading;
            Gain gain = directions[i];
            gain.total_db = figure(chars(line, 38, 9), [&] {
                return "the gain toward theta " + degrees(gain.theta) + ", phi " + degrees(gain.phi) + at();
            });
            reading.results.points.back().gains.push_back(gain);
        }
    }
    reading.done = true;
    return reading;
}

} // namespace

Reading read_results(std::string_view report, bool ended, const Request& request)
{
    // The main window's directions (both boom directions, in free space)
    // are read at every look of every evaluation: their plan is made once.
    static const Reading_Plan boom_plan = plan_of(Request{});
    if (request.directions == boom_directions && request.ground == Ground::free_space)
        return read_planned(report, ended, request, boom_plan);
    return read_planned(report, ended, request, plan_of(request));
}

std::string read_report_file(const std::string& path, bool& whole)
{
    return os::read_file(path, report_limit, whole);
}

bool Report_Lines::next(std::string_view& line)
{
    // memchr rather than a loop over characters: a report is read whole at
    // every look while the engine runs.
    if (rest_.empty())
        return false;
    const char* begin = rest_.data();
    const void* lf = std::memchr(begin, '\n', rest_.size());
    const std::size_t to_lf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : rest_.size();
    const void* cr = std::memchr(begin, '\r', to_lf);
    const std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : to_lf;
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
