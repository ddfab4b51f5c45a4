// libFuzzer target: any bytes as a measured one-port Touchstone file.
// Reading must end in points or in a failure with a message naming the
// file, never in a crash or a hang; the points it gives are usable as they
// are, and line ends of either kind read alike.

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

    // The same file with CR LF line ends reads the same.
    std::string crlf;
    crlf.reserve(size + size / 8);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const Outcome dos = read(crlf);
    check(dos.read == whole.read && dos.message == whole.message);
    if (dos.read) {
        check(dos.t.z0 == whole.t.z0 && dos.t.points.size() == whole.t.points.size());
        for (std::size_t i = 0; i < dos.t.points.size(); ++i)
            check(dos.t.points[i].mhz == whole.t.points[i].mhz && dos.t.points[i].s11 == whole.t.points[i].s11);
    }
    return 0;
}
