#include "engine/link.h"

#include <cfloat>
#include <cmath>

#include "state/failure.h"
#include "state/numbers.h"
#include "state/panel.h"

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

constexpr const char* correct_box = "Correct the value in its box and try again.";

} // namespace

Request single_request(double mhz)
{
    Request request;
    request.start_mhz = mhz;
    return request;
}

void check_design(const Design& design)
{
    check_value(design.frequency, "frequency (Frequency Mhz)", " MHz", correct_box);
    check_value(design.de_half_length, "driven element's half length (DE Half Length)", " m", correct_box);
    check_value(design.parasitic_half_length, "parasitic element's half length (REF Half Length)", " m",
                correct_box);
    check_value(design.spacing, "spacing (Spacing)", " m", correct_box);
    check_value(design.wire_radius, "wire radius (Wire Radius m)", " m", correct_box);
    check_value(design.height, "height of the elements, half a wavelength,", " m",
                "Correct the frequency (Frequency Mhz) and try again.");
}

Design design_of_boxes(const Panel& panel)
{
    Design design;
    design.frequency = read_number(panel.text(Box::Text9));
    design.de_half_length = read_number(panel.text(Box::Text5));
    design.parasitic_half_length = read_number(panel.text(Box::Text6));
    design.spacing = read_number(panel.text(Box::Text7));
    design.wire_radius = read_number(panel.text(Box::Text12));
    check_value(design.frequency, "frequency (Frequency Mhz)", " MHz", correct_box);
    design.height = 0.5 * (300 / design.frequency);
    check_design(design);
    return design;
}
