// libFuzzer target: any bytes as the engine's report, complete or still
// being written. A reading finds the results, ends silently, or fails with
// a message (a figure without a number, a report for another run); a report
// read while incomplete never yields what the complete one would not, but
// for a refusal that later lines reveal; a report counted whole ends
// with the engine's run time line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tuning/evaluation.h"
#include "engine/report.h"
#include "fuzz/check.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace {

bool ready(const World& w) { return w.ws.ff.is_number() && w.ws.ff.number() == 1; }

// Whether the reading failed; its message is never empty.
bool fails(World& w, std::string_view report, bool complete)
{
    try {
        read_report(w, report, complete);
        return false;
    } catch (const Failure& failure) {
        check(*failure.what() != '\0');
        check(!ready(w));
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view report(reinterpret_cast<const char*>(data), size);
    World complete, partial;
    const bool complete_fails = fails(complete, report, true);
    const bool partial_fails = fails(partial, report, false);
    // The lines read while the engine writes are the first lines of the whole.
    if (partial_fails)
        check(complete_fails);

    for (const World* w : {&complete, &partial}) {
        if (!ready(*w))
            continue;
        const Work_State& ws = w->ws;
        check(w->panel.text(Box::Text3) == show_number(ws.resist.number()));
        check(w->panel.text(Box::Text4) == show_number(ws.react.number()));
        check(w->panel.text(Box::Text2) == show_number(ws.rgain.number()));
        check(w->panel.text(Box::Text1) == show_number(ws.fgain.number()));
        check(ws.fb.number() == ws.fgain.number() - ws.rgain.number());
        check(ws.fbd.number() == -ws.fb.number());
    }
    // A whole report ends with its run time line; line ends after it change nothing.
    const bool whole = report_complete(report);
    check(whole == report_complete(std::string(report) + "\r\n"));
    if (whole) {
        const auto end = report.find_last_not_of(" \t\r\n");
        check(end != std::string_view::npos && report.substr(0, end + 1).ends_with(" msec"));
    }
    // Lines written later may show the report to be for another run (a
    // block or a row too many), which refuses it; otherwise the whole
    // report gives what its first lines gave.
    if (ready(partial)) {
        check(ready(complete) || complete_fails);
        if (ready(complete)) {
            check(complete.ws.fgain.number() == partial.ws.fgain.number());
            check(complete.ws.react.number() == partial.ws.react.number());
        }
    }
    return 0;
}
