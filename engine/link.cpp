#include "engine/link.h"

#include <cfloat>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/check.h"
#include "engine/deck.h"
#include "engine/engine_end.h"
#include "engine/report.h"
#include "engine/runner.h"

#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"

namespace {

void check_value(double value, const char* what, const char* unit, const char* fix)
{
    // read_number takes a text beyond the range of numbers as the largest
    // one: no more a length than infinity is.
    const bool huge = std::isinf(value) || std::fabs(value) >= DBL_MAX;
    if (!std::isnan(value) && !huge && value > 0)
        return;
    const std::string shown = std::isnan(value) ? std::string("not a number")
                              : huge            ? std::string("beyond the range of numbers")
                                                : show_number(value) + unit;
    throw Failure(std::string("The ") + what + " is " + shown +
                  ", but the NEC-2 engine can only compute with a number above 0, so it was not started. " + fix);
}

// Far beyond a pattern plot or a band sweep; the report of a larger request
// would be too long to read.
constexpr long most_frequencies = 10000;
constexpr long most_rows = 200000;

void check_request(const Request& r)
{
    const Directions& d = r.directions;
    const auto fail = [](const std::string& what) {
        throw Failure("The engine run asked for " + what + ". Ask for fewer or other values and try again.");
    };
    if (r.count < 1 || r.count > most_frequencies)
        fail(std::to_string(r.count) + " frequencies; a run takes from 1 to " + std::to_string(most_frequencies));
    const double last = r.start_mhz + (r.count - 1) * r.step_mhz;
    if (!std::isfinite(r.start_mhz) || !std::isfinite(r.step_mhz) || !(r.start_mhz > 0) || !(last > 0))
        fail("the frequencies from " + show_number(r.start_mhz) + " MHz in steps of " + show_number(r.step_mhz) +
             " MHz; each must be above 0");
    if (d.theta_count < 1 || d.phi_count < 1)
        fail(std::to_string(d.theta_count) + " by " + std::to_string(d.phi_count) +
             " directions; at least one of each angle is needed");
    for (double angle : {d.theta_start, d.theta_step, d.phi_start, d.phi_step})
        if (!std::isfinite(angle) || std::fabs(angle) > 100000)
            fail("the angle " + show_number(angle) + " degrees");
    if (static_cast<long>(d.theta_count) * d.phi_count * r.count > most_rows)
        fail(std::to_string(static_cast<long>(d.theta_count) * d.phi_count * r.count) +
             " pattern rows; a run gives at most " + std::to_string(most_rows));
    if (!std::isfinite(r.conductivity) || r.conductivity < 0)
        fail("a wire conductivity of " + show_number(r.conductivity) + " S/m; it must be 0 (perfect) or above");
}

constexpr const char* correct_box = "Correct the value in its box and try again.";

// Each element is cut into this many segments (the GW cards).
constexpr int segments_per_wire = 25;

// What no wire model can hold, and the limits of NEC-2's thin-wire model
// beyond which the engine fails, hangs or prints nonsense, over the
// frequencies from `low` to `high` MHz. NEC-2 asks for segments shorter than
// about a tenth of a wavelength and much longer than the radius; the limits
// here are looser, so that what the engine computes soundly still runs (and
// a search that runs away is still told as such).
void check_wire_model(const Design& d, double low, double high)
{
    const double parasitic_radius = parasitic_radius_of(d);
    const std::string radius = show_number(d.wire_radius) + " m";
    const std::string radii = parasitic_radius == d.wire_radius
                                  ? "two wires of radius " + radius
                                  : "wires of radius " + radius + " and " + show_number(parasitic_radius) + " m";
    const double touching = d.wire_radius + parasitic_radius;
    if (d.spacing <= touching)
        throw Failure("The spacing (Spacing) is " + show_number(d.spacing) + " m, but " + radii +
                      " touch or overlap at a spacing of " + show_number(touching) +
                      " m or less, and no wire model can compute wires that touch, so the engine was not "
                      "started. Make the spacing larger or the wire radius smaller and try again.");
    const struct {
        double half_length;
        double radius;
        const char* what;
    } elements[] = {{d.de_half_length, d.wire_radius, "driven element's half length (DE Half Length)"},
                    {d.parasitic_half_length, parasitic_radius, "parasitic element's half length (REF Half Length)"}};
    for (const auto& e : elements) {
        const double segment = 2 * e.half_length / segments_per_wire;
        const std::string start = std::string("The ") + e.what + " is " + show_number(e.half_length) +
                                  " m, so each of its " + std::to_string(segments_per_wire) + " segments is " +
                                  show_number(segment) + " m long";
        const std::string end = ", so the engine was not started. " + std::string(correct_box);
        if (segment <= e.radius)
            throw Failure(start + ", no longer than the wire radius " + show_number(e.radius) + " m" +
                          ", but NEC-2's thin-wire model needs segments far longer than the wire is thick" + end);
        const double shortest_wavelength = 299.792458 / high;
        if (segment > 1000 * shortest_wavelength)
            throw Failure(start + ", more than a thousand wavelengths (" + show_number(shortest_wavelength) + " m at " +
                          show_number(high) +
                          " MHz), but NEC-2 needs segments shorter than about a tenth of a wavelength" + end);
        const double longest_wavelength = 299.792458 / low;
        if (segment < 1e-5 * longest_wavelength)
            throw Failure(start + ", less than a hundred-thousandth of a wavelength (" +
                          show_number(longest_wavelength) + " m at " + show_number(low) +
                          " MHz), which NEC-2 cannot compute" + end);
    }
}

} // namespace

void check_design(const Design& design)
{
    check_value(design.frequency, "frequency (Frequency Mhz)", " MHz", correct_box);
    check_value(design.de_half_length, "driven element's half length (DE Half Length)", " m", correct_box);
    check_value(design.parasitic_half_length, "parasitic element's half length (REF Half Length)", " m",
                correct_box);
    check_value(design.spacing, "spacing (Spacing)", " m", correct_box);
    check_value(design.wire_radius, "wire radius (Wire Radius m)", " m", correct_box);
    if (design.parasitic_radius)
        check_value(*design.parasitic_radius, "parasitic element's radius", " m",
                    "Check the parasitic element's tubes and try again.");
    check_value(design.height, "height of the elements, half a wavelength,", " m",
                "Correct the frequency (Frequency Mhz) and try again.");
    check_wire_model(design, design.frequency, design.frequency);
}

namespace {

// What every private run checks before the engine starts.
void check_run(const Design& design, const Request& request, Run_Context& context)
{
    context.check();
    check_design(design);
    check_request(request);
    const double last = request.start_mhz + (request.count - 1) * request.step_mhz;
    check_wire_model(design, std::min(request.start_mhz, last), std::max(request.start_mhz, last));
    const double thickest = std::max(design.wire_radius, parasitic_radius_of(design));
    if (request.ground != Ground::free_space && design.height <= thickest)
        throw Failure("The height of the elements is " + show_number(design.height) + " m, no more than the wire radius " +
                      show_number(thickest) +
                      " m, so the wires would touch or go into the ground, which no wire model can compute; the "
                      "engine was not started. Make the height larger and try again.");
}

// The watcher of the private decks; the flag spares the runs its lock
// while nobody watches.
std::mutex deck_watch_mutex;
std::function<void(const std::string&)> deck_watcher;
std::atomic<bool> decks_watched{false};

// One run in a private folder, the design and request checked.
Results run_in(const Design& design, const Request& request, Run_Context& context, const std::string& path)
{
    const std::string deck = deck_for(design, request);
    if (decks_watched.load(std::memory_order_acquire)) {
        std::lock_guard lock(deck_watch_mutex);
        if (deck_watcher)
            deck_watcher(deck);
    }
    write_text_file(path + "/i.txt", deck);

    Engine_Runner engine;  // ended before its folder is removed
    // Short waits, so that a stop is seen within a few milliseconds.
    constexpr std::chrono::milliseconds look{5};
    engine.start(path);
    while (!engine.ended()) {
        if (context.stop_requested()) {
            engine.abandon();
            throw Stopped();
        }
        engine.pause(look);
    }

    bool whole = false;
    const std::string report = read_report_file(path + "/o.txt", whole);
    if (report.empty() && !whole)  // no report at all; an empty one is one cut short
        fail_without_report(engine, {}, path);
    refuse_unfinished(engine, report, path);
    Reading reading;
    try {
        reading = read_results(report, whole, request);
    } catch (const Unreadable_Figure& figure) {
        throw Failure(unreadable_figure_message(figure, design));
    }
    if (!reading.done)
        fail_short_of_figures(engine, report, path);
    // read_number takes a figure beyond the range of numbers as the largest
    // number; no engine computes that.
    for (const Point& p : reading.results.points) {
        bool huge = std::fabs(p.resistance) >= DBL_MAX || std::fabs(p.reactance) >= DBL_MAX;
        for (const Gain& g : p.gains)
            huge = huge || std::fabs(g.total_db) >= DBL_MAX;
        if (huge)
            throw Failure("The NEC-2 engine gave a figure beyond the range of numbers at " +
                          show_number(p.frequency) +
                          " MHz. The engine cannot compute this design; check its dimensions and try again.");
    }
    return std::move(reading.results);
}

} // namespace

void watch_private_decks(std::function<void(const std::string& deck)> watcher)
{
    std::lock_guard lock(deck_watch_mutex);
    decks_watched.store(static_cast<bool>(watcher), std::memory_order_release);
    deck_watcher = std::move(watcher);
}

Results run_request(const Design& design, const Request& request, Run_Context& context)
{
    check_run(design, request, context);
    Private_Folder folder("halvorn-run");
    return run_in(design, request, context, folder.path());
}

Results run_request(const Design& design, const Request& request, Run_Context& context, const std::string& folder)
{
    check_run(design, request, context);
    // A report left by the run before must never be read as this run's.
    std::error_code ec;
    std::filesystem::remove(folder + "/o.txt", ec);
    if (ec)
        throw Failure("Halvorn could not remove the engine's last report in " + folder + " (" + ec.message() +
                      "). Check the temporary folder, then try again.");
    return run_in(design, request, context, folder);
}
