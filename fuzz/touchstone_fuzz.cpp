// libFuzzer target: any bytes as a measured one-port Touchstone file.
// Reading must end in points or in a failure with a message naming the
// file, never in a crash or a hang; the points it gives are usable as they
// are, line ends of every kind (CR LF, LF, CR) read alike, and a leading
// byte-order mark changes nothing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/touchstone.h"
#include "fuzz/check.h"
#include "state/failure.h"

namespace {

struct Outcome {
    bool read = false;
    Touchstone t;
    std::string message;
};

Outcome read(std::string_view text)
{
    Outcome r;
    try {
        r.t = read_touchstone(text, "\"fuzz.s1p\"");
        r.read = true;
    } catch (const Failure& failure) {
        r.message = failure.what();
    }
    return r;
}

// The text with each line end (CR LF, CR or LF) written as `end`.
std::string with_line_ends(std::string_view text, std::string_view end)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += end;
        } else {
            out += text[i];
        }
    }
    return out;
}

void check_same(const Outcome& other, const Outcome& whole)
{
    check(other.read == whole.read && other.message == whole.message);
    if (other.read) {
        check(other.t.z0 == whole.t.z0 && other.t.points.size() == whole.t.points.size());
        for (std::size_t i = 0; i < other.t.points.size(); ++i)
            check(other.t.points[i].mhz == whole.t.points[i].mhz && other.t.points[i].s11 == whole.t.points[i].s11);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Outcome whole = read(text);
    if (whole.read) {
        check(!whole.t.points.empty());
        check(std::isfinite(whole.t.z0) && whole.t.z0 > 0);
        for (std::size_t i = 0; i < whole.t.points.size(); ++i) {
            const Touchstone_Point& p = whole.t.points[i];
            check(std::isfinite(p.mhz) && p.mhz >= 0);
            check(std::isfinite(p.s11.real()) && std::isfinite(p.s11.imag()));
            check(i == 0 || p.mhz > whole.t.points[i - 1].mhz);
        }
    } else {
        check(whole.message.find("The Touchstone file \"fuzz.s1p\"") == 0);
    }

    // The same file with every line end made CR LF, or CR alone, reads the
    // same; so does it with a byte-order mark before it, or without the one
    // it starts with.
    for (const std::string_view end : {std::string_view("\r\n"), std::string_view("\r")})
        check_same(read(with_line_ends(text, end)), whole);
    // One mark is let pass, not two: the property holds for a text that
    // does not start with one.
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (!text.starts_with(mark))
        check_same(read(std::string(mark) + std::string(text)), whole);
    else if (!text.substr(mark.size()).starts_with(mark))
        check_same(read(text.substr(mark.size())), whole);
    return 0;
}
