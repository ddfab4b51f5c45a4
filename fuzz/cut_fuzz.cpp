// libFuzzer target: any bytes as the report of a pattern cut or a band
// sweep. The first byte picks the request (an azimuth or elevation cut in
// free space or over ground, or a sweep of a few frequencies); the rest is
// the report. A reading gives points or fails with a message; what it gives
// a cut or a sweep is read as the windows read it, or fails with one.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/link.h"
#include "fuzz/check.h"
#include "state/failure.h"
#include "tuning/pattern.h"
#include "tuning/sweep.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned pick = data[0];
    const std::string_view report(reinterpret_cast<const char*>(data) + 1, size - 1);
    Design design{14.15, 5.048, 5.325, 2.61, 0.001, 10.6};
    const Plane plane = pick & 1 ? Plane::elevation : Plane::azimuth;
    const Ground ground = static_cast<Ground>(((pick >> 1) & 3) % 3);
    const bool sweep = pick & 8;
    const bool ended = pick & 16;
    Sweep_Settings settings;
    settings.start_mhz = 14;
    settings.stop_mhz = 14.35;
    settings.points = 2 + static_cast<int>((pick >> 5) & 3);
    const Request request = sweep ? sweep_request(settings) : cut_request(design, plane, ground);
    try {
        const Reading reading = read_results(report, ended, request);
        check(reading.results.points.size() <= static_cast<std::size_t>(request.count));
        if (!reading.done)
            return 0;
        check(reading.results.points.size() == static_cast<std::size_t>(request.count));
        if (sweep) {
            const auto points = sweep_points(reading.results, settings.z0);
            check(points.size() == reading.results.points.size());
        } else {
            const Cut cut = cut_of(reading.results, plane, ground);
            (void)figures_of(cut);
            (void)cut_csv(cut);
        }
    } catch (const Failure& failure) {
        check(*failure.what() != '\0');
    }
    return 0;
}
