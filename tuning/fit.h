#pragma once

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/link.h"
#include "state/run_context.h"
#include "tuning/construction.h"
#include "tuning/document.h"
#include "tuning/table.h"

// Measure, fit, trim: the built antenna's model fitted through the engine to
// a measured reflection coefficient, the fitted lengths with their
// uncertainties, whether the model explains the measurement at all, and what
// to cut off or add at each end of each element to reach the design.

// One frequency of a measurement: the reflection coefficient a vector
// analyser read there, against the measurement's reference impedance.
struct Measured_Point {
    double mhz = 0;
    std::complex<double> gamma;
    bool operator==(const Measured_Point&) const = default;
};

struct Measurement {
    double z0 = 50;  // ohms, the reference of every gamma (a Touchstone file's R)
    std::vector<Measured_Point> points;  // in rising frequency
    bool operator==(const Measurement&) const = default;
};

// A measurement of points that hold a frequency `mhz` and a reflection
// coefficient `s11` (a Touchstone file's, which this layer does not see),
// against `z0`.
template <class Points>
Measurement measurement_of(double z0, const Points& points)
{
    Measurement m;
    m.z0 = z0;
    for (const auto& p : points)
        m.points.push_back({p.mhz, p.s11});
    return m;
}

// A coax between the analyser and the feed point, taken as lossless: its
// loss is left out (a few tenths of a dB on a short HF cable, which would
// shrink the measured |gamma| a little and read as a slightly lower Q).
struct Feed_Line {
    double z0 = 50;                // ohms
    double velocity_factor = 0.66;  // in (0, 1]
    double length = 0;             // m; 0 for none
};

// Fails in words on a line that cannot be used: an impedance not above 0, a
// velocity factor outside (0, 1], a length below 0 (any value not finite).
void check_feed_line(const Feed_Line& line);

// A line as a user names it: "Z0:VF:LENGTH", the length in metres or with
// its unit as a height is typed ("50:0.66:12.5", "75:0.82:30 ft"). Fails in
// words, naming the text, on anything else or as check_feed_line.
Feed_Line read_feed_line(std::string_view text);

// The impedance at the analyser's end of the line for the load z at the
// feed, and back: the impedance at the feed for z read at the analyser.
std::complex<double> through_line(const Feed_Line& line, std::complex<double> z, double mhz);
std::complex<double> back_through_line(const Feed_Line& line, std::complex<double> z, double mhz);

// The measurement as it would read at the feed, the line taken out (for
// showing it beside the model's feed impedance; the fit itself puts the
// line into the model instead).
Measurement at_feed(const Measurement& measurement, const Feed_Line& line);

// What a fit may move. Never the wire radius: it trades against the length
// and the measurement cannot tell them apart.
enum class Fit_Value { de_half_length, parasitic_half_length, spacing, height };

// Both half lengths always; the spacing and the height when asked for.
struct Fit_Choice {
    bool spacing = false;
    bool height = false;
    bool operator==(const Fit_Choice&) const = default;
};

// "lengths", "lengths,spacing", "lengths,height" or "lengths,spacing,height"
// (any order and case after "lengths", blanks around the commas allowed).
// Fails in words, naming the text, on anything else.
Fit_Choice read_fit_choice(std::string_view text);

// The values of a choice in the order a fit holds them.
std::vector<Fit_Value> fit_values(const Fit_Choice& choice);

// The value in a design, and the design with it set.
double value_of(const Design& design, Fit_Value value);
Design with_value(Design design, Fit_Value value, double x);

// "driven element's half length", "parasitic element's half length",
// "spacing", "height".
std::string value_words(Fit_Value value);

inline constexpr double default_noise = 0.005;  // sigma of each of Re and Im of gamma

struct Fit_Settings {
    Fit_Choice choice;
    // The measurement's noise: the standard deviation of the real and of the
    // imaginary part of each gamma, each on its own.
    double noise = default_noise;
    std::optional<Feed_Line> feed_line;  // between the analyser and the feed
    double z0 = 50;                      // ohms, the reference of the predicted SWR
    int most_runs = 300;                 // engine runs the fit may take before it gives up
};

// How the measured frequencies are put to the engine: each request one FR
// card of evenly spaced frequencies, and for each measured point the request
// and the frequency of it that stands for it. Evenly spaced frequencies (to
// within a millionth of the highest, far below what changes an impedance)
// are one request. Otherwise, when they all lie on the grid of the smallest
// gap and that grid holds at most four times as many frequencies, still one
// request over that grid (the frequencies between are computed and left
// unused: a run's cost grows far less with its frequencies than with its
// start). Otherwise each stretch of evenly spaced frequencies is a request
// of its own, one engine run each: never an interpolation between runs.
struct Frequency_Plan {
    std::vector<Request> requests;
    std::vector<std::pair<int, int>> where;  // per measured point: request, frequency index
};

// The plan for the frequencies (above 0, rising), each request with the
// ground, conductivity and directions of `world`.
Frequency_Plan frequency_plan(const std::vector<double>& mhz, const Request& world);

// What a design gives at its design frequency, at the feed: from one engine
// run in free space, two over ground (the first for the take-off angle, at
// which the gains are taken, as a band sweep takes them).
struct Prediction {
    double mhz = 0;
    double resistance = 0;  // ohms
    double reactance = 0;
    double swr = 0;            // against the fit settings' z0
    double forward_gain = 0;   // dBi toward the design's beam (forward_phi of the design)
    double front_to_back = 0;  // dB
    double elevation = 0;      // degrees up the gains are taken at (0 in free space)
};

Prediction run_prediction(const Design& design, const Request& world, double z0, double forward_phi,
                          Run_Context& context = Run_Context::none());

// The change at each end of each element that takes the built antenna to the
// design: below 0, cut that much off each end; above 0, add it at each end.
struct Trim {
    double de_end = 0;         // m
    double parasitic_end = 0;  // m
    Prediction as_built;       // the built antenna, as fitted
    Prediction after_trim;     // the same with the design's half lengths
    double z0 = 50;            // ohms, the predictions' SWR is against
};

struct Fit {
    Design design;  // the design the antenna was built to, as given
    Design built;   // the same with the fitted values
    std::vector<Fit_Value> values;  // what was fitted, in this order
    std::vector<double> fitted;     // m, each value as fitted
    std::vector<double> sigma;      // m, its standard uncertainty against the stated noise
    std::vector<std::vector<double>> correlation;  // between the fitted values, 1 on the diagonal
    double noise = default_noise;
    int dof = 0;             // 2 numbers a frequency, less the fitted values
    double chi2_per_dof = 0;
    double chi2_bound = 0;   // chi2_bound(dof)
    bool converged = false;  // the fit settled (else it ran out of engine runs)
    bool model_explains = false;  // converged, and chi2_per_dof within the bound
    std::vector<std::string> advice;  // when not explained: what to check, one line each
    std::optional<Trim> trim;         // only when the model explains the measurement
    std::vector<std::complex<double>> model;  // the fitted model's gamma at each measured point, at the analyser
    int iterations = 0;
    int runs_per_model = 1;  // engine runs of one evaluation of the model (the plan's requests)
    int engine_runs = 0;     // in all, the trim's predictions included
};

// The most chi^2/dof that a model still explains a measurement with: four
// standard deviations of chi^2/dof above 1 for `dof` degrees of freedom, and
// never below 2, so that a noise stated a little low does not withhold the
// trim list. 2 for dof 32 and more.
double chi2_bound(int dof);

inline constexpr int least_fit_points = 5;

// Fits the built antenna's model to the measurement by Levenberg-Marquardt
// through the engine. `design` is the design it was built to, placed at its
// height; `world` gives the ground and the wires' conductivity (its
// frequencies and directions are not used). The fit starts from the design
// and moves the values of the choice; each evaluation of the model is one
// engine run of every measured frequency (see Frequency_Plan), the
// Jacobian forward differences of 0.1 % of each value (the engine prints
// five significant digits: smaller steps drown in its rounding). The
// residuals are the differences of the model's gamma (carried through the
// feed line to the analyser, against the measurement's z0) from the
// measured, over the noise; the uncertainties and correlations are from
// the Jacobian at the result, against the stated noise (not rescaled by
// chi^2). When the model explains the measurement, the trim follows from
// four more engine runs over ground (two in free space); when it does not,
// no trim and the advice say what to check.
// Fails in words on a measurement of fewer than least_fit_points
// frequencies, with a frequency not above 0 or not rising, a gamma or z0
// that is not a number; on a noise or z0 not above 0, a feed line that
// cannot be used; on a height to fit in free space; when the measurement
// cannot tell the fitted values apart; and as run_request on an engine
// fault. Progress counts engine runs against settings.most_runs; a stop
// through the context ends it with Stopped.
Fit run_fit(const Design& design, const Request& world, const Measurement& measurement,
            const Fit_Settings& settings = {}, Run_Context& context = Run_Context::none());

// The fit's figures as one row, as every face shows them:
// fitted_de_half_length_m, fitted_de_half_length_sigma_m,
// fitted_parasitic_half_length_m, fitted_parasitic_half_length_sigma_m,
// then fitted_spacing_m and fitted_height_m with their _sigma_m when fitted
// (to 0.1 mm); chi2_per_dof and chi2_per_dof_bound (2 decimals);
// model_explains ("true" or "false"); de_trim_mm and parasitic_trim_mm at
// each end, to 0.1 mm, blank (null) when the model does not explain the
// measurement; engine_runs.
Table fit_figures_table(const Fit& fit);

// The fit in words, one line each, lengths in mm: each value with its
// uncertainty and the design's value, each correlation, chi^2/dof against
// its bound; then either the verdict, the trim of each element and the
// predictions as built and after trimming, or the advice.
std::vector<std::string> fit_lines(const Fit& fit);
// The first part of fit_lines: the values, their correlations and chi^2/dof.
std::vector<std::string> fit_honesty_lines(const Fit& fit);
// The verdict in one line: that the model explains the measurement, or the
// first line of the advice.
std::string fit_verdict(const Fit& fit);

// The trim list as a cut list shows it, in the builder's unit: for each
// element the change at each end ("Trim the driven element, at each end",
// "-25 mm, cut off"; its metres below 0 to cut, above 0 to add), rounded as
// a builder cuts, then the SWR, forward gain and F/B as built and after
// trimming. None when the fit gives no trim.
std::vector<Cut_Row> trim_rows(const Fit& fit, Length_Unit unit);

// The measurement beside the fitted model, one row a measured frequency:
// frequency_mhz, measured_re, measured_im, model_re, model_im (gamma at the
// analyser against the measurement's z0, 6 decimals), measured_swr and
// model_swr (against that z0, 3 decimals, beyond 99 as "> 99").
Table fit_points_table(const Fit& fit, const Measurement& measurement);

// ---- The fit of the design in its world ----

// A fit and what it belongs to: the design as the boxes hold it, the world
// it was fitted in, the measurement and the settings.
struct World_Fit {
    Design design;  // as the boxes hold it (the world's height not applied)
    Conditions conditions;
    Measurement measurement;
    std::string measurement_name;  // the file's name, as the faces show it
    Fit_Settings settings;
    Fit fit;
};

// The one entry every face fits through: the model is engine_design(design,
// conditions) (placed, and with tubes the telescoped antenna's substitutes)
// run with in_world's ground and metal (and whatever else the world puts on
// every run), the predictions' SWR against the conditions' Z0 (settings.z0
// is replaced by it). With tubes the fitted half lengths are the
// substitutes', and a telescoped element's trim is its tip's: the change of
// tip (by Leeson's equations) that brings its substitute from the fitted
// length back to the one its solved tip gives. Fails in words on conditions
// that cannot be used, tips that cannot be solved, and as run_fit. The tips
// through the store where one is given, else solved anew.
World_Fit fit_in_world(const Design& design, const Conditions& conditions, const Measurement& measurement,
                       Fit_Settings settings = {}, Run_Context& context = Run_Context::none(),
                       std::string measurement_name = {});
World_Fit fit_in_world(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                       const Measurement& measurement, Fit_Settings settings = {},
                       Run_Context& context = Run_Context::none(), std::string measurement_name = {});

// Two worlds the same for a fit: all but the match and the hairpin's
// conductors, which change no engine run and no bare SWR.
bool same_fit_world(const Conditions& a, const Conditions& b);
// The fit belongs to the design (the same for the engine) in that world.
bool fit_belongs_to(const World_Fit& fit, const Design& design, const Conditions& conditions);
