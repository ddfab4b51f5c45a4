#include "files/touchstone.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/os.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr std::size_t most_bytes = 64u << 20;

std::string general(double value, int digits)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, r.ptr);
}

std::string upper(std::string_view text)
{
    std::string u(text);
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// A field as a message quotes it: at most 24 characters, control bytes
// shown as "?".
std::string quoted(std::string_view field)
{
    std::string q;
    for (char c : field.substr(0, 24))
        q += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) ? '?' : c;
    if (field.size() > 24)
        q += "...";
    return "\"" + q + "\"";
}

// A whole field as a finite number, "+" allowed in front; from_chars
// because strtod follows the locale.
std::optional<double> number(std::string_view field)
{
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty() || field.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto r = std::from_chars(field.data(), field.data() + field.size(), value);
    if (r.ec != std::errc() || r.ptr != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && blank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !blank(line[at]))
            ++at;
        if (at > start)
            out.push_back(line.substr(start, at - start));
    }
    return out;
}

enum class Format { ri, ma, db };
enum class Parameter { s, z, y };

struct Options {
    double mhz_per_unit = 1000;  // GHz unless the option line says otherwise
    Parameter parameter = Parameter::s;
    Format format = Format::ma;
    double z0 = 50;
};

class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    Touchstone read(std::string_view text)
    {
        // Notepad and some analysers' software start a file with the
        // byte-order mark; it is no part of the first line.
        constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
        if (text.starts_with(byte_order_mark))
            text.remove_prefix(byte_order_mark.size());
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find_first_of("\r\n", at);
            if (end == std::string_view::npos)
                end = text.size();
            ++line_;
            take_line(text.substr(at, end - at));
            // CR LF ends one line, as a CR or an LF alone does.
            at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        }
        if (pending_count_ > 0)
            fail(record_line_, "the frequency " + general(pending_[0], 12) + " has " +
                                   std::to_string(pending_count_ - 1) +
                                   " of its 2 values, and the file ends there. A one-port file gives each "
                                   "frequency with two numbers.");
        if (result_.points.empty())
            throw Failure("The Touchstone file " + name_ +
                          " holds no measured points: after its option line there must be lines of a "
                          "frequency and two numbers. Choose a one-port (.s1p) file.");
        result_.z0 = options_.z0;
        return result_;
    }

private:
    [[noreturn]] void fail(long line, const std::string& what) const
    {
        throw Failure("The Touchstone file " + name_ + " cannot be read: in line " + std::to_string(line) + ", " +
                      what);
    }

    void take_line(std::string_view line)
    {
        const std::size_t bang = line.find('!');
        if (bang != std::string_view::npos)
            line = line.substr(0, bang);
        const std::vector<std::string_view> f = fields(line);
        if (f.empty())
            return;
        if (f[0].front() == '#') {
            take_options(f);
            return;
        }
        if (f[0].front() == '[')
            fail(line_, "the keyword " + quoted(f[0]) +
                            " belongs to Touchstone 2.0, which is not read. Save the measurement as a version 1 "
                            ".s1p file.");
        if (!seen_options_)
            fail(line_, "data come before the option line (\"# MHZ S RI R 50\" or the like). The option line "
                        "must come first.");
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (pending_count_ == 0) {
                if (i > 0)
                    fail(line_, "there are " + std::to_string(f.size()) +
                                    " numbers for one frequency; a one-port file has the frequency and two "
                                    "numbers. Is this a file of more than one port?");
                record_line_ = line_;
            }
            const std::optional<double> x = number(f[i]);
            if (!x)
                fail(line_, quoted(f[i]) + " is not a number.");
            pending_[pending_count_++] = *x;
            if (pending_count_ == 3) {
                take_point();
                pending_count_ = 0;
            }
        }
    }

    void take_options(const std::vector<std::string_view>& f)
    {
        if (seen_options_)
            return;  // only the first option line counts
        if (!result_.points.empty() || pending_count_ > 0)
            fail(line_, "the option line comes after data; it must come before them.");
        seen_options_ = true;
        std::vector<std::string> words;
        if (f[0].size() > 1)
            words.push_back(upper(f[0].substr(1)));
        for (std::size_t i = 1; i < f.size(); ++i)
            words.push_back(upper(f[i]));
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            if (w == "HZ")
                options_.mhz_per_unit = 1e-6;
            else if (w == "KHZ")
                options_.mhz_per_unit = 1e-3;
            else if (w == "MHZ")
                options_.mhz_per_unit = 1;
            else if (w == "GHZ")
                options_.mhz_per_unit = 1e3;
            else if (w == "S")
                options_.parameter = Parameter::s;
            else if (w == "Z")
                options_.parameter = Parameter::z;
            else if (w == "Y")
                options_.parameter = Parameter::y;
            else if (w == "H" || w == "G")
                fail(line_, "the file holds " + w + " parameters, which belong to two-ports. Choose a one-port "
                            "(.s1p) file of S, Z or Y parameters.");
            else if (w == "RI")
                options_.format = Format::ri;
            else if (w == "MA")
                options_.format = Format::ma;
            else if (w == "DB")
                options_.format = Format::db;
            else if (w == "R") {
                const std::optional<double> r = i + 1 < words.size() ? number(words[i + 1]) : std::nullopt;
                if (!r || !(*r > 0))
                    fail(line_, "the option line's R is not followed by a reference resistance above 0.");
                options_.z0 = *r;
                ++i;
            } else
                fail(line_, "the option line's field " + quoted(w) +
                                " is not known; it takes a unit (HZ, KHZ, MHZ, GHZ), a parameter (S, Z, Y), a "
                                "format (RI, MA, DB) and R with the reference resistance.");
        }
    }

    void take_point()
    {
        const double mhz = pending_[0] * options_.mhz_per_unit;
        if (!std::isfinite(mhz) || mhz < 0)
            fail(record_line_, "the frequency " + general(pending_[0], 12) + " is not a frequency of 0 or above.");
        if (!result_.points.empty() && !(mhz > result_.points.back().mhz))
            fail(record_line_, "the frequency " + general(pending_[0], 12) +
                                   " is not above the one before it; the frequencies must rise.");
        std::complex<double> value;
        switch (options_.format) {
        case Format::ri:
            value = {pending_[1], pending_[2]};
            break;
        case Format::ma:
            if (pending_[1] < 0)
                fail(record_line_, "the magnitude " + general(pending_[1], 12) + " is below 0.");
            value = std::polar(pending_[1], pending_[2] * pi / 180);
            break;
        case Format::db:
            value = std::polar(std::pow(10.0, pending_[1] / 20), pending_[2] * pi / 180);
            break;
        }
        std::complex<double> s = value;
        if (options_.parameter == Parameter::z)
            s = (value - 1.0) / (value + 1.0);
        else if (options_.parameter == Parameter::y)
            s = (1.0 - value) / (1.0 + value);
        if (!std::isfinite(s.real()) || !std::isfinite(s.imag()))
            fail(record_line_, "the values " + general(pending_[1], 12) + " and " + general(pending_[2], 12) +
                                   " give no reflection coefficient.");
        result_.points.push_back({mhz, s});
    }

    const std::string& name_;
    long line_ = 0;
    long record_line_ = 0;
    bool seen_options_ = false;
    Options options_;
    double pending_[3] = {};
    int pending_count_ = 0;
    Touchstone result_;
};

} // namespace

std::complex<double> s11_of(std::complex<double> z, double z0) { return (z - z0) / (z + z0); }

std::complex<double> impedance_of(std::complex<double> s11, double z0)
{
    if (s11 == 1.0)
        return {INFINITY, INFINITY};
    return z0 * (1.0 + s11) / (1.0 - s11);
}

std::string write_touchstone(const std::vector<Impedance_Point>& points, double z0, std::string_view comment)
{
    std::string text;
    std::size_t at = 0;
    while (!comment.empty() && at <= comment.size()) {
        std::size_t end = comment.find('\n', at);
        if (end == std::string_view::npos)
            end = comment.size();
        text += "! " + std::string(comment.substr(at, end - at)) + "\r\n";
        at = end + 1;
    }
    text += "# MHZ S RI R " + general(z0, 12) + "\r\n";
    for (const Impedance_Point& p : points) {
        const std::complex<double> s = s11_of(p.z, z0);
        text += general(p.mhz, 12) + " " + general(s.real(), 12) + " " + general(s.imag(), 12) + "\r\n";
    }
    return text;
}

Touchstone read_touchstone(std::string_view text, const std::string& name) { return Reader(name).read(text); }

Touchstone read_touchstone_file(const std::string& path, Run_Context& context)
{
    const std::string file = "The Touchstone file \"" + path + "\"";
    const auto not_a_file = [&](mode_t mode) {
        const char* what = S_ISDIR(mode)                     ? "a folder"
                           : S_ISFIFO(mode)                  ? "a named pipe"
                           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                           : S_ISSOCK(mode)                  ? "a socket"
                                                             : "not a file";
        return Failure(file + " is " + what + ", not a regular file, so it was not read. Choose a measured .s1p "
                                              "file.");
    };
    // A named pipe would hold the reading open until something writes into
    // it: look before opening, then open without waiting for a writer and
    // look again at what was opened, in case the name changed meanwhile.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw Failure(file + " could not be opened (" + std::strerror(errno) +
                      "). Check that it exists and can be read.");
    if (!S_ISREG(st.st_mode))
        throw not_a_file(st.st_mode);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw Failure(file + " could not be opened (" + std::strerror(errno) +
                      "). Check that it exists and can be read.");
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{fd};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw not_a_file(st.st_mode);
    std::string text;
    char buffer[65536];
    for (;;) {
        context.check();
        const ssize_t n = os::read_some(fd, buffer, sizeof buffer);
        if (n < 0)
            throw Failure(file + " could not be read to its end (" + std::strerror(errno) + ").");
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > most_bytes)
            throw Failure(file + " is larger than 64 MB, far beyond a one-port measurement. Choose a .s1p file.");
    }
    return read_touchstone(text, "\"" + path + "\"");
}

std::vector<std::string> measured_notes(const Touchstone& file, double start_mhz, double stop_mhz)
{
    std::vector<std::string> notes;
    if (file.points.empty())
        return notes;
    const auto mhz = [](double f) { return fixed_number(f, 3) + " MHz"; };
    const std::size_t count = file.points.size();
    const std::string of = std::to_string(count) + (count == 1 ? " point" : " points");
    const double low = std::min(start_mhz, stop_mhz), high = std::max(start_mhz, stop_mhz);
    bool inside = false;
    std::size_t beyond_one = 0;
    double largest = 0;
    for (const Touchstone_Point& p : file.points) {
        inside = inside || (p.mhz >= low && p.mhz <= high);
        const double magnitude = std::abs(p.s11);
        if (magnitude > 1) {
            ++beyond_one;
            largest = std::max(largest, magnitude);
        }
    }
    if (!inside)
        notes.push_back("Measured: none of its " + of + " lies within the sweep's " + mhz(low) + " to " + mhz(high) +
                        " (the file runs from " + mhz(file.points.front().mhz) + " to " +
                        mhz(file.points.back().mhz) + "), so none is drawn against it");
    if (beyond_one > 0)
        notes.push_back("Measured: " + std::to_string(beyond_one) + " of its " + of +
                        (beyond_one == 1 ? " has" : " have") + " |S11| above 1 (up to " +
                        fixed_number(largest, 3) +
                        "), which no passive antenna reflects; " + (beyond_one == 1 ? "it lies" : "they lie") +
                        " outside the Smith chart's circle. Check the analyser's calibration and the file's format");
    return notes;
}
