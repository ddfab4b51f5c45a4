/*
 * Fits a computed antenna model to an analyser's reflection coefficients and, when the model
 * explains them within the stated noise, derives how much to trim from each element. The entry
 * with conditions turns the design into the one the engine computes, then hands it to a
 * Levenberg-Marquardt search over two to four dimensions. The search checks its input, packs the
 * measured frequencies into engine requests, and compares model and measurement as the analyser
 * sees them, counting engine runs against a budget. Its result carries either a trim with two
 * predictions or a list of advice, and the tables and text lines further down only format that
 * result.
 */
#include "tuning/fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/pattern.h"
#include "tuning/sweep.h"

namespace {

using cd = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr double light = 299792458.0;  // m/s

// Shows one decimal, so 0.01234 m reads as 12.3 mm.
std::string mm(double metres) { return fixed_number(metres * 1000, 1) + " mm"; }

// Keeps empty pieces, so a separator too many shows in the count: "50::12" gives three parts with
// an empty middle one, and an empty text gives one empty part. The parts are copies and may
// outlive the text.
std::vector<std::string> split(std::string_view text, char at)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find(at, from);
        parts.emplace_back(trimmed(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from)));
        if (to == std::string_view::npos)
            return parts;
        from = to + 1;
    }
}

// Reflection coefficient of z against the reference z0: 50 ohms against 50 gives 0, 100 ohms gives
// 1/3.
cd gamma_of(cd z, double z0) { return (z - z0) / (z + z0); }
// The inverse of gamma_of for the same z0: 1/3 against 50 ohms gives 100 ohms again.
cd impedance_from(cd gamma, double z0) { return z0 * (1.0 + gamma) / (1.0 - gamma); }

// tan of the line's electrical length at mhz.
double line_tan(const Feed_Line& line, double mhz)
{
    // The wave travels at velocity_factor times the speed of light, so at 14 MHz and 0.66 it is
    // 14.13 m long in the cable, and 12.5 m of coax make about 0.884 of a full turn.
    return std::tan(2 * pi * mhz * 1e6 * line.length / (line.velocity_factor * light));
}

} // namespace

// The impedance and the velocity factor are divided by later, so zero must not get through. A
// length of 0 is allowed: its tangent is 0, and both line transformations then return the
// impedance unchanged.
void check_feed_line(const Feed_Line& line)
{
    if (!std::isfinite(line.z0) || !(line.z0 > 0))
        throw Failure("The feed line's impedance is " + show_number(line.z0) +
                      " ohms; give the impedance of the coax in ohms, above 0, as 50.");
    if (!std::isfinite(line.velocity_factor) || !(line.velocity_factor > 0) || line.velocity_factor > 1)
        throw Failure("The feed line's velocity factor is " + show_number(line.velocity_factor) +
                      "; give it from above 0 to 1, as 0.66 for solid polyethylene coax.");
    if (!std::isfinite(line.length) || line.length < 0)
        throw Failure("The feed line's length is " + show_number(line.length) +
                      " m; give the length of the coax from the analyser to the feed point, 0 or more.");
}

// Separates two kinds of mistake: text that does not have three readable fields fails on its form,
// while "50:1.2:10" parses and is then refused by check_feed_line with the message about the
// velocity factor.
Feed_Line read_feed_line(std::string_view text)
{
    const std::vector<std::string> parts = split(text, ':');
    // Builds the failure without throwing it, so that both checks below throw the same message.
    const auto wrong = [&] {
        return Failure("The feed line \"" + std::string(text) +
                       "\" is not Z0:VF:LENGTH. Give the coax's impedance in ohms, its velocity factor and its "
                       "length, as 50:0.66:12.5 (the length in metres, or with its unit: 40 ft).");
    };
    if (parts.size() != 3)
        throw wrong();
    const std::optional<double> z0 = try_strict_number(parts[0]);
    const std::optional<double> vf = try_strict_number(parts[1]);
    const std::optional<double> length = read_length(parts[2]);
    if (!z0 || !vf || !length)
        throw wrong();
    const Feed_Line line{*z0, *vf, *length};
    check_feed_line(line);
    return line;
}

// Impedance at the analyser's end of a lossless line that ends in z. With a line an eighth of a
// wave long the tangent is 1, and 100 ohms behind 50 ohm coax appears as 40 - j30.
cd through_line(const Feed_Line& line, cd z, double mhz)
{
    const cd jt(0, line_tan(line, mhz));
    return line.z0 * (z + line.z0 * jt) / (line.z0 + z * jt);
}

// Undoes through_line by changing the sign of the tangent: 40 - j30 seen through the same eighth
// of a wave of 50 ohm coax comes back as 100 ohms.
cd back_through_line(const Feed_Line& line, cd z, double mhz)
{
    const cd jt(0, line_tan(line, mhz));
    return line.z0 * (z - line.z0 * jt) / (line.z0 - z * jt);
}

// Moves a measurement from the analyser to the feed point, point by point, by way of impedances.
// The result stays referred to the measurement's own z0, not the line's. The fit goes the other
// way: it carries the model out through the line and leaves the measurement as read.
Measurement at_feed(const Measurement& measurement, const Feed_Line& line)
{
    Measurement feed = measurement;
    for (Measured_Point& p : feed.points)
        p.gamma = gamma_of(back_through_line(line, impedance_from(p.gamma, feed.z0), p.mhz), feed.z0);
    return feed;
}

// Order and letter case do not matter, so "Height,lengths" is accepted. An unknown, repeated or
// empty word fails, and so does a text without "lengths".
Fit_Choice read_fit_choice(std::string_view text)
{
    Fit_Choice choice;
    bool lengths = false;
    bool ok = true;
    for (std::string word : split(text, ',')) {
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char may hold.
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Points at the flag the word sets, or at nothing for an unknown word; a flag already set
        // marks a repetition. "lengths" has only a local flag, since both half lengths are fitted
        // whatever the choice says.
        bool* seen = word == "lengths" ? &lengths : word == "spacing" ? &choice.spacing : word == "height" ? &choice.height : nullptr;
        if (!seen || *seen)
            ok = false;
        else
            *seen = true;
    }
    if (!ok || !lengths)
        throw Failure("What to fit, \"" + std::string(text) +
                      "\", is none of lengths, lengths,spacing, lengths,height and lengths,spacing,height. Give one "
                      "of them: both half lengths are always fitted, the spacing and the height when named.");
    return choice;
}

// The order given here is the order of the search vector and of the fitted values, sigmas and
// correlation rows in the result, so code that reads those must index them through Fit::values.
std::vector<Fit_Value> fit_values(const Fit_Choice& choice)
{
    std::vector<Fit_Value> values{Fit_Value::de_half_length, Fit_Value::parasitic_half_length};
    if (choice.spacing)
        values.push_back(Fit_Value::spacing);
    if (choice.height)
        values.push_back(Fit_Value::height);
    return values;
}

double value_of(const Design& design, Fit_Value value)
{
    switch (value) {
    case Fit_Value::de_half_length:
        return design.de_half_length;
    case Fit_Value::parasitic_half_length:
        return design.parasitic_half_length;
    case Fit_Value::spacing:
        return design.spacing;
    // Height leaves the switch for the return after it, so the function has a value to return on
    // every path.
    case Fit_Value::height:
        break;
    }
    return design.height;
}

// Works on its own copy, so the caller's design is unchanged and calls can be chained to set
// several values.
Design with_value(Design design, Fit_Value value, double x)
{
    switch (value) {
    case Fit_Value::de_half_length:
        design.de_half_length = x;
        break;
    case Fit_Value::parasitic_half_length:
        design.parasitic_half_length = x;
        break;
    case Fit_Value::spacing:
        design.spacing = x;
        break;
    case Fit_Value::height:
        design.height = x;
        break;
    }
    return design;
}

// Phrases for the middle of a sentence, hence lower case; a line that begins with one passes it
// through capitalised.
std::string value_words(Fit_Value value)
{
    switch (value) {
    case Fit_Value::de_half_length:
        return "driven element's half length";
    case Fit_Value::parasitic_half_length:
        return "parasitic element's half length";
    case Fit_Value::spacing:
        return "spacing";
    case Fit_Value::height:
        break;
    }
    return "height";
}

// Tries three groupings in turn: one even sweep, one sweep on a finer grid, then a request per
// evenly spaced stretch. Entry i of where names the request and the place within it that hold the
// i-th frequency. The frequencies must rise strictly, which check_inputs ensures for the fit; an
// empty list gives an empty plan.
Frequency_Plan frequency_plan(const std::vector<double>& mhz, const Request& world)
{
    Frequency_Plan plan;
    const int n = static_cast<int>(mhz.size());
    if (n == 0)
        return plan;
    const auto add = [&](double start, double step, int count) {
        Request r = world;
        r.start_mhz = start;
        // A single frequency has no spacing, so its step is written as 0.
        r.step_mhz = count > 1 ? step : 0;
        r.count = count;
        plan.requests.push_back(r);
    };
    // A millionth of the highest frequency: 14 Hz at 14 MHz, beyond the
    // rounding of a file's frequencies and far below what moves an impedance.
    const double tolerance = 1e-6 * mhz.back();
    // Multiplies the step from the start instead of adding it up, so rounding errors do not
    // accumulate along the sweep.
    const auto on = [&](int i, double start, double step, long k) {
        return std::fabs(mhz[i] - (start + static_cast<double>(k) * step)) <= tolerance;
    };

    // Evenly spaced: one request.
    if (n == 1) {
        add(mhz[0], 0, 1);
        plan.where = {{0, 0}};
        return plan;
    }
    // The step comes from the whole span, not from the first gap: 14.0, 14.1, 14.2 and 14.3 give
    // 0.3 / 3 = 0.1, and every point is then checked against that line.
    const double step = (mhz.back() - mhz.front()) / (n - 1);
    bool even = true;
    for (int i = 0; i < n && even; ++i)
        even = on(i, mhz.front(), step, i);
    if (even) {
        add(mhz.front(), step, n);
        for (int i = 0; i < n; ++i)
            plan.where.push_back({0, i});
        return plan;
    }

    // On the grid of the smallest gap, not much larger than the measurement:
    // one request, the frequencies between left unused.
    double gap = mhz[1] - mhz[0];
    for (int i = 2; i < n; ++i)
        gap = std::min(gap, mhz[i] - mhz[i - 1]);
    // The span in grid steps; the grid has one frequency more than that. For 14.0, 14.1 and 14.3
    // the gap is 0.1 and the span 3, so the engine computes 4 frequencies, within the limit of 4
    // times 3. A gap must exceed twice the tolerance, or one frequency could match two
    // neighbouring places.
    const double grid_span = (mhz.back() - mhz.front()) / gap;
    // (10000 frequencies are the most one run takes.)
    if (gap > 2 * tolerance && grid_span + 1 <= 4.0 * n && grid_span + 1 <= 10000) {
        const long last = std::lround(grid_span);
        // Recomputed from the whole span so that the last grid frequency meets the last measured
        // one; an error in the smallest gap would otherwise be multiplied by the number of steps.
        const double grid_step = (mhz.back() - mhz.front()) / static_cast<double>(last);
        std::vector<std::pair<int, int>> where;
        long before = -1;
        for (int i = 0; i < n; ++i) {
            // The nearest grid place. It must lie beyond the previous one, so that two measured
            // frequencies never share a place, and within the tolerance; for 14.0, 14.1 and 14.3
            // the places are 0, 1 and 3.
            const long k = std::lround((mhz[i] - mhz.front()) / grid_step);
            if (k <= before || !on(i, mhz.front(), grid_step, k))
                break;
            where.push_back({0, static_cast<int>(k)});
            before = k;
        }
        // A shorter list means that some frequency missed the grid. The plan is still untouched
        // then, because the places were gathered in a local list, and the stretches below start
        // afresh.
        if (static_cast<int>(where.size()) == n) {
            add(mhz.front(), grid_step, static_cast<int>(last) + 1);
            plan.where = std::move(where);
            return plan;
        }
    }

    // Stretches of evenly spaced frequencies, one request each.
    for (int i = 0; i < n;) {
        // The index the next request will have, taken before add appends it.
        const int r = static_cast<int>(plan.requests.size());
        // A last frequency left over by the stretch before it gets a request of its own.
        if (i == n - 1) {
            add(mhz[i], 0, 1);
            plan.where.push_back({r, 0});
            break;
        }
        // Two neighbours set the step, and the stretch grows while further points keep to it.
        // 14.0, 14.1, 14.2, 21.0, 21.2, 21.4 would need 75 grid places where 24 are allowed, so it
        // becomes two requests of three frequencies, with steps of 0.1 and 0.2.
        const double stretch_step = mhz[i + 1] - mhz[i];
        int j = i + 1;
        while (j + 1 < n && on(j + 1, mhz[i], stretch_step, j + 1 - i))
            ++j;
        add(mhz[i], stretch_step, j - i + 1);
        for (int k = i; k <= j; ++k)
            plan.where.push_back({r, k - i});
        i = j + 1;
    }
    return plan;
}

// Computes one design at its own frequency. Over ground the take-off run has to come first, since
// its angle decides where the second run looks; run_fit counts two runs for this case and one for
// free space.
Prediction run_prediction(const Design& design, const Request& world, double z0, double forward,
                          Run_Context& context)
{
    Prediction prediction;
    prediction.mhz = design.frequency;
    // When the run yields no take-off angle, the prediction is made for an elevation of 0.
    if (world.ground != Ground::free_space)
        prediction.elevation = run_take_off(design, world.ground, context, world.conductivity).value_or(0);
    Request request = world;
    request.start_mhz = design.frequency;
    request.step_mhz = 0;
    request.count = 1;
    request.directions = boom_directions;
    // Theta is counted from the zenith, so a beam 30 degrees up is asked for as 60.
    request.directions.theta_start = 90 - prediction.elevation;
    const std::vector<Sweep_Point> points =
        sweep_points(run_request(design, request, context), z0, forward, prediction.elevation);
    const Sweep_Point& p = points.front();
    prediction.resistance = p.resistance;
    prediction.reactance = p.reactance;
    prediction.swr = p.swr;
    prediction.forward_gain = p.forward_gain;
    prediction.front_to_back = p.front_to_back;
    return prediction;
}

// The scatter of chi^2/dof around 1 is sqrt(2/dof), so this allows four such deviations, but never
// less than 2 in all. With 8 degrees of freedom the bound is 1 + 4 * 0.5 = 3; from 32 upward it is
// 2.
double chi2_bound(int dof) { return std::max(2.0, 1 + 4 * std::sqrt(2.0 / std::max(dof, 1))); }

namespace {

using Matrix = std::vector<std::vector<double>>;

// The Cholesky factor L of a symmetric matrix (A = L L^T), or none when the
// matrix is not positive definite.
std::optional<Matrix> cholesky(const Matrix& a)
{
    const std::size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    // Goes row by row and reads only the lower triangle of a. Each entry needs the rows above it
    // and the entries to its left, so the order of the loops cannot be changed freely.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = a[i][j];
            for (std::size_t k = 0; k < j; ++k)
                sum -= l[i][k] * l[j][k];
            if (i == j) {
                // Written as a negation so that NaN is refused along with zero and negative
                // values.
                if (!(sum > 0))
                    return std::nullopt;
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    return l;
}

// x solving L L^T x = b.
std::vector<double> solve(const Matrix& l, std::vector<double> b)
{
    const std::size_t n = l.size();
    // First L y = b from the top down, overwriting b with y.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < i; ++k)
            b[i] -= l[i][k] * b[k];
        b[i] /= l[i][i];
    }
    // Then L^T x = y from the bottom up, with l[k][i] read as the transposed entry. The index is
    // unsigned, so it is tested before it is decremented and the loop ends after 0 instead of
    // wrapping round.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = i + 1; k < n; ++k)
            b[i] -= l[k][i] * b[k];
        b[i] /= l[i][i];
    }
    return b;
}

// Takes the Cholesky factor, not the matrix itself, and solves for one unit vector per column of
// the inverse.
Matrix inverse(const Matrix& l)
{
    const std::size_t n = l.size();
    Matrix inv(n, std::vector<double>(n));
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<double> e(n, 0.0);
        e[j] = 1;
        const std::vector<double> column = solve(l, e);
        for (std::size_t i = 0; i < n; ++i)
            inv[i][j] = column[i];
    }
    return inv;
}

double sum_of_squares(const std::vector<double>& r)
{
    double sum = 0;
    for (double v : r)
        sum += v * v;
    return sum;
}

// Runs before the first engine start, so that unusable input costs no run. Later steps rely on
// what it establishes: strictly rising frequencies for the plan, and a noise and reference
// impedances that can be divided by.
void check_inputs(const Design& design, const Request& world, const Measurement& m, const Fit_Settings& s)
{
    const int n = static_cast<int>(m.points.size());
    if (n < least_fit_points)
        throw Failure("The measurement holds " + std::to_string(n) + " frequencies, but a fit needs at least " +
                      std::to_string(least_fit_points) +
                      ". Sweep the antenna across a little more than the band, with 25 points or more, and try "
                      "again.");
    if (!std::isfinite(m.z0) || !(m.z0 > 0))
        throw Failure("The measurement's reference impedance is " + show_number(m.z0) +
                      " ohms, which no analyser measures against. Check the file's option line (R 50).");
    for (int i = 0; i < n; ++i) {
        const Measured_Point& p = m.points[i];
        // A repeated frequency is refused too: it would make the smallest gap in frequency_plan
        // zero, and that gap is a divisor there.
        if (!std::isfinite(p.mhz) || !(p.mhz > 0) || (i > 0 && !(p.mhz > m.points[i - 1].mhz)))
            throw Failure("The measurement's frequency " + show_number(p.mhz) +
                          " MHz is not above 0 and above the one before it. Check the measured file.");
        if (!std::isfinite(p.gamma.real()) || !std::isfinite(p.gamma.imag()))
            throw Failure("The measurement at " + show_number(p.mhz) +
                          " MHz holds a reflection coefficient that is not a number. Check the measured file.");
    }
    if (!std::isfinite(s.noise) || !(s.noise > 0))
        throw Failure("The measurement noise is " + show_number(s.noise) +
                      "; give the analyser's noise on the reflection coefficient above 0, as 0.005.");
    if (!std::isfinite(s.z0) || !(s.z0 > 0))
        throw Failure("The reference impedance is " + show_number(s.z0) + " ohms; give one above 0, as 50.");
    if (s.feed_line)
        check_feed_line(*s.feed_line);
    // A value with no effect gives a column of zero slopes, which the fit could not solve for;
    // refusing it here gives a clearer message than the one about values that cannot be told
    // apart.
    if (s.choice.height && world.ground == Ground::free_space)
        throw Failure("In free space the height changes nothing, so it cannot be fitted. Choose the ground the "
                      "antenna stands over, or fit the lengths alone.");
    check_design(design);
    if (world.ground != Ground::free_space)
        check_height(design, world.ground, "Give the height the antenna stands at and try again.");
}

// The model's gamma at each measured point for a design, as the analyser
// reads it, from one engine run per request of the plan.
class Model {
public:
    Model(const Measurement& m, const Fit_Settings& s, const Frequency_Plan& plan, Run_Context& context)
        : m_(m), s_(s), plan_(plan), context_(context)
    {
    }

    int runs() const { return runs_; }
    int runs_per_model() const { return static_cast<int>(plan_.requests.size()); }
    // Asked in whole models, because a model cut off halfway is of no use. With 3 requests per
    // model, 10 runs done and 20 allowed, three more models fit (19 runs) and a fourth does not
    // (22).
    bool affordable(int models) const { return runs_ + models * runs_per_model() <= s_.most_runs; }
    // What the fit is doing, reported now and after each engine run.
    void report(std::string text)
    {
        // Kept so that gammas can repeat the same words with the new count after each engine run.
        doing_ = std::move(text);
        context_.report(runs_, s_.most_runs, doing_);
    }

    // Runs the whole plan first and then picks out the measured frequencies in their order, so
    // entry i of the result belongs to measured point i. Grid frequencies that were not measured
    // are computed but dropped.
    std::vector<cd> gammas(const Design& design)
    {
        std::vector<Results> results;
        for (const Request& request : plan_.requests) {
            results.push_back(run_request(design, request, context_));
            ++runs_;
            context_.report(runs_, s_.most_runs, doing_);
            // The places in the plan index straight into these points, so a shorter report would
            // be read past its end.
            if (results.back().points.size() != static_cast<std::size_t>(request.count))
                throw Failure("The engine's report holds " + std::to_string(results.back().points.size()) + " of the " +
                              std::to_string(request.count) + " frequencies asked for. Try again.");
        }
        std::vector<cd> model;
        for (std::size_t i = 0; i < m_.points.size(); ++i) {
            const auto [r, k] = plan_.where[i];
            const Point& p = results[r].points[k];
            const double mhz = m_.points[i].mhz;
            // The negated comparison refuses NaN as well as a negative resistance.
            if (!(p.resistance >= 0))
                throw Failure("At " + show_number(mhz) +
                              " MHz the engine could not compute the feed impedance of the model while fitting. "
                              "Check that the design is the one the antenna was built to and try again.");
            cd z(p.resistance, p.reactance);
            // The model is carried out to the analyser and not the measurement in to the feed
            // point, so the stated noise on the analyser's reading applies to the difference as it
            // stands.
            if (s_.feed_line)
                z = through_line(*s_.feed_line, z, mhz);
            // Referred to the measurement's z0, since two reflection coefficients can only be
            // compared against the same reference; the z0 in the settings serves the predictions.
            model.push_back(gamma_of(z, m_.z0));
        }
        return model;
    }

    // Two residuals per point, real part then imaginary part, in units of the noise, so that their
    // sum of squares is chi^2. A real part off by 0.01 with a noise of 0.005 gives a residual of 2
    // and adds 4.
    std::vector<double> residuals(const std::vector<cd>& model) const
    {
        std::vector<double> r;
        for (std::size_t i = 0; i < model.size(); ++i) {
            const cd d = (model[i] - m_.points[i].gamma) / s_.noise;
            r.push_back(d.real());
            r.push_back(d.imag());
        }
        return r;
    }

private:
    // References, not copies: the measurement, settings, plan and context must outlive the model.
    const Measurement& m_;
    const Fit_Settings& s_;
    const Frequency_Plan& plan_;
    Run_Context& context_;
    int runs_ = 0;
    std::string doing_;
};

std::string chi_text(double chi2_per_dof) { return fixed_number(chi2_per_dof, 2); }

// The first entry is the verdict, which fit_verdict shows alone; the others are the things to
// check, so a new entry must not go in front. The run count and chi^2 figures in the fit have to
// be filled in before the call.
std::vector<std::string> advice_for(const Fit& fit, const Request& world, const Fit_Settings& s)
{
    std::vector<std::string> advice;
    if (!fit.converged)
        advice.push_back("The fit did not settle after " + std::to_string(fit.engine_runs) +
                         " engine runs, so no trim is given. Check:");
    else
        advice.push_back("\u03C7\u00B2/dof is " + chi_text(fit.chi2_per_dof) + ", above the " +
                         chi_text(fit.chi2_bound) + " that the stated noise allows: the model does not explain the "
                         "measurement, so no trim is given. Check:");
    if (world.ground == Ground::free_space)
        advice.push_back("the ground: the model is in free space, and an antenna within a few wavelengths of the "
                         "ground is not; give the ground and the height it stands at");
    else {
        if (!s.choice.height)
            advice.push_back("the height: measure it to the elements, or fit the height too");
        advice.push_back("the ground: its kind, and what lies under the antenna (a roof, a wet field)");
    }
    advice.push_back(s.feed_line ? "the feed line: its length and velocity factor, and the analyser's calibration"
                                 : "the feed line: give the coax between the analyser and the feed point, or "
                                   "calibrate the analyser at the feed point");
    advice.push_back("objects near the antenna: the mast, guy wires, gutters, other antennas and cables running "
                     "alongside the elements");
    advice.push_back("the stated noise (\u03C3|\u0393| " + show_number(s.noise) +
                     "): an analyser noisier than that raises \u03C7\u00B2/dof too");
    return advice;
}

} // namespace

// Returns normally even when the model does not explain the measurement: the fitted values, sigmas
// and figures are then filled in, with advice in place of a trim. Bad input, a failing engine run
// and values that cannot be told apart end it with an exception.
Fit run_fit(const Design& design, const Request& world, const Measurement& measurement, const Fit_Settings& settings,
            Run_Context& context)
{
    check_inputs(design, world, measurement, settings);
    context.check();

    Request base = world;
    base.directions = boom_directions;
    std::vector<double> mhz;
    for (const Measured_Point& p : measurement.points)
        mhz.push_back(p.mhz);
    const Frequency_Plan plan = frequency_plan(mhz, base);
    Model model(measurement, settings, plan, context);

    Fit fit;
    fit.design = design;
    fit.values = fit_values(settings.choice);
    fit.noise = settings.noise;
    fit.runs_per_model = model.runs_per_model();
    const std::size_t p = fit.values.size();
    // Each point contributes two numbers and each fitted value takes one away: 25 points and three
    // values leave 47.
    fit.dof = 2 * static_cast<int>(measurement.points.size()) - static_cast<int>(p);
    fit.chi2_bound = chi2_bound(fit.dof);

    // Starts from the design each time, so whatever is not fitted keeps its designed value.
    const auto design_at = [&](const std::vector<double>& x) {
        Design d = design;
        for (std::size_t j = 0; j < p; ++j)
            d = with_value(d, fit.values[j], x[j]);
        return d;
    };
    // Forward differences of 0.1 % of each value: the engine prints five
    // significant digits, and smaller steps drown in its rounding.
    const auto jacobian = [&](const std::vector<double>& x, const std::vector<double>& r) {
        // One row per residual and one column per fitted value. r must be the residuals at this
        // same x, as they serve as the base of the differences. Each column costs one whole model:
        // four values with three requests per model take 12 engine runs.
        Matrix j(r.size(), std::vector<double>(p));
        for (std::size_t c = 0; c < p; ++c) {
            std::vector<double> moved = x;
            // The step scales with the value: a half length of 5.2 m is moved by 5.2 mm.
            const double h = 1e-3 * x[c];
            moved[c] += h;
            const std::vector<double> rh = model.residuals(model.gammas(design_at(moved)));
            for (std::size_t i = 0; i < r.size(); ++i)
                j[i][c] = (rh[i] - r[i]) / h;
        }
        return j;
    };
    // Forms the normal equations, a = J^T J and g = J^T r. Here g is half the slope of chi^2, and
    // the search solves the damped a times step = -g.
    const auto normal = [&](const Matrix& j, const std::vector<double>& r, Matrix& a, std::vector<double>& g) {
        a.assign(p, std::vector<double>(p, 0.0));
        g.assign(p, 0.0);
        for (std::size_t i = 0; i < r.size(); ++i)
            for (std::size_t c = 0; c < p; ++c) {
                g[c] += j[i][c] * r[i];
                for (std::size_t k = 0; k < p; ++k)
                    a[c][k] += j[i][c] * j[i][k];
            }
    };
    const auto cannot_tell = [&] {
        std::string names;
        // Puts commas between the names and "and" before the last, so that two, three or four of
        // them read as a phrase.
        for (std::size_t j = 0; j < p; ++j)
            names += (j == 0 ? "" : j + 1 == p ? " and " : ", ") + value_words(fit.values[j]);
        return Failure("The measurement cannot tell the " + names +
                       " apart: they change it alike, or not at all. Fit fewer values, or measure across a wider "
                       "band.");
    };

    std::vector<double> x(p);
    for (std::size_t j = 0; j < p; ++j)
        x[j] = value_of(design, fit.values[j]);
    model.report("the model as designed");
    // From here on x, gammas, r and chi2 describe the same design and must be replaced together;
    // the loop does so only when it accepts a step.
    std::vector<cd> gammas = model.gammas(design_at(x));
    std::vector<double> r = model.residuals(gammas);
    double chi2 = sum_of_squares(r);
    model.report("the model's slopes");
    Matrix j = jacobian(x, r);

    // Levenberg-Marquardt with Marquardt's scaling by the diagonal, so that
    // lengths, a spacing and a height of different sizes step alike. Written
    // here rather than taken from a library: it is a few lines for two to
    // four values, and every evaluation is an engine run that may stop or
    // fail with an exception, which must not unwind through a C solver's
    // frames (GSL's, MINPACK's), nor be counted and reported by one.
    constexpr int most_iterations = 50;
    constexpr double most_lambda = 1e8;
    // The damping: a larger lambda gives a shorter step. Each refused step multiplies it by ten,
    // so about a dozen refusals in a row from here reach the limit.
    double lambda = 1e-3;
    Matrix a;
    std::vector<double> g;
    normal(j, r, a, g);
    // A zero on the diagonal means that a value leaves every residual unchanged. Damping cannot
    // repair that, since it multiplies the diagonal and zero stays zero.
    for (std::size_t c = 0; c < p; ++c)
        if (!(a[c][c] > 0))
            throw cannot_tell();
    // Only accepted steps are counted. Refused ones are bounded by the limit on lambda, so the
    // loop ends either way.
    while (fit.iterations < most_iterations) {
        Matrix damped = a;
        for (std::size_t c = 0; c < p; ++c)
            damped[c][c] += lambda * a[c][c];
        const std::optional<Matrix> l = cholesky(damped);
        if (!l)
            throw cannot_tell();
        std::vector<double> minus_g(p);
        for (std::size_t c = 0; c < p; ++c)
            minus_g[c] = -g[c];
        const std::vector<double> step = solve(*l, minus_g);
        // Settled when the step asked for is a hundredth of each value's
        // uncertainty: nothing a run could show, only the engine's rounding.
        if (const std::optional<Matrix> la = cholesky(a)) {
            // Because the residuals are in units of the noise, the inverse of J^T J is the
            // covariance of the values, and the root of its diagonal is their uncertainty. With 2
            // mm of uncertainty a step under 0.02 mm counts as settled. If a itself has no factor,
            // the test is skipped and the damped step is still tried.
            const Matrix covariance = inverse(*la);
            bool all_small = true;
            for (std::size_t c = 0; c < p; ++c)
                all_small = all_small && std::fabs(step[c]) < 0.01 * std::sqrt(covariance[c][c]);
            if (all_small) {
                fit.converged = true;
                break;
            }
        }
        // No step of more than a tenth of a value: beyond it the model is
        // far from linear, and a wire may reach into the other or the ground.
        bool too_far = false;
        // A value of 5 m may move by at most 0.5 m. The negated comparison also sends a NaN step
        // back.
        for (std::size_t c = 0; c < p; ++c)
            too_far = too_far || !(std::fabs(step[c]) <= 0.1 * x[c]);
        if (too_far) {
            // Costs no engine run: slopes and residuals stay, and only the damped equations are
            // solved again for a shorter step.
            lambda *= 10;
            // Leaves converged false, unlike the same limit further down: here the equations still
            // ask for a long step, so no minimum has been reached.
            if (lambda > most_lambda)
                break;
            continue;
        }
        // Out of budget: x holds the best values so far, and converged stays false, so no trim is
        // given.
        if (!model.affordable(1))
            break;
        std::vector<double> trial = x;
        for (std::size_t c = 0; c < p; ++c)
            trial[c] += step[c];
        std::vector<cd> trial_gammas = model.gammas(design_at(trial));
        std::vector<double> trial_r = model.residuals(trial_gammas);
        const double trial_chi2 = sum_of_squares(trial_r);
        // An equal or NaN chi^2 is refused as well. Nothing but lambda changes, so the next
        // attempt starts from the same x with the slopes already computed.
        if (!(trial_chi2 < chi2)) {
            lambda *= 10;
            // No step, however short, lowers chi^2: the minimum, as far as
            // the engine's digits tell.
            if (lambda > most_lambda) {
                fit.converged = true;
                break;
            }
            continue;
        }
        ++fit.iterations;
        // Settled, too, when chi^2 hardly falls.
        const bool small = (chi2 - trial_chi2) <= 1e-6 * chi2;
        x = trial;
        gammas = std::move(trial_gammas);
        r = std::move(trial_r);
        chi2 = trial_chi2;
        // A successful step loosens the damping. The floor keeps lambda from shrinking so far that
        // it takes many refusals to bring it back.
        lambda = std::max(lambda / 10, 1e-9);
        model.report("iteration " + std::to_string(fit.iterations) + ", \u03C7\u00B2/dof " +
                     chi_text(chi2 / std::max(fit.dof, 1)));
        // The slopes where the last step began stand for those at its end
        // when it was that small.
        if (small) {
            fit.converged = true;
            break;
        }
        // New slopes need one model per fitted value, so the budget is checked for all of them
        // before the first is run.
        if (!model.affordable(static_cast<int>(p)))
            break;
        // The slopes and the normal equations belong together; refreshing one without the other
        // would aim the next step from the wrong point.
        j = jacobian(x, r);
        normal(j, r, a, g);
    }

    // Factors the undamped matrix: lambda is a device of the search, and leaving it in would make
    // the uncertainties look smaller than they are.
    const std::optional<Matrix> la = cholesky(a);
    if (!la)
        throw cannot_tell();
    const Matrix covariance = inverse(*la);
    fit.built = design_at(x);
    fit.fitted = x;
    for (std::size_t c = 0; c < p; ++c)
        fit.sigma.push_back(std::sqrt(covariance[c][c]));
    fit.correlation.assign(p, std::vector<double>(p));
    // Covariance divided by both sigmas, from -1 to 1; near either end the measurement hardly
    // separates the two values. The diagonal is set to exactly 1 and not left to rounding.
    for (std::size_t c = 0; c < p; ++c)
        for (std::size_t k = 0; k < p; ++k)
            fit.correlation[c][k] = c == k ? 1.0 : covariance[c][k] / (fit.sigma[c] * fit.sigma[k]);
    fit.chi2_per_dof = chi2 / std::max(fit.dof, 1);
    fit.model = std::move(gammas);
    // Both conditions are needed: a search that stopped early may have a low chi^2 by chance, and
    // a settled one may still sit at a poor match. advice_for words the two cases differently.
    fit.model_explains = fit.converged && fit.chi2_per_dof <= fit.chi2_bound;
    fit.engine_runs = model.runs();

    // Without an explanation there is no trim and no prediction, so the runs made so far are
    // reported as the full count.
    if (!fit.model_explains) {
        fit.advice = advice_for(fit, world, settings);
        context.report(fit.engine_runs, fit.engine_runs);
        return fit;
    }

    // The trim, and what the antenna gives as built and trimmed, toward the
    // design's beam at its frequency, at the feed point.
    const int prediction_runs = world.ground == Ground::free_space ? 1 : 2;
    // Two predictions follow, built and trimmed: after 40 runs over ground the total is 40 + 2 * 2
    // = 44.
    const int total = fit.engine_runs + 2 * prediction_runs;
    // Taken from the design and used for both predictions, so that gain and F/B refer to the same
    // direction before and after the trim.
    const double forward = forward_phi(design);
    Trim trim;
    trim.z0 = settings.z0;
    // Designed minus built, and per end because these are half lengths. An element fitted at 5.010
    // m and designed at 5.000 m gives -0.010, which means cutting 10 mm off each end.
    trim.de_end = design.de_half_length - fit.built.de_half_length;
    trim.parasitic_end = design.parasitic_half_length - fit.built.parasitic_half_length;
    context.report(fit.engine_runs, total, "the antenna as built");
    trim.as_built = run_prediction(fit.built, world, settings.z0, forward, context);
    context.report(fit.engine_runs + prediction_runs, total, "the antenna trimmed");
    // Trimming changes only the two lengths, so spacing and height stay as fitted.
    Design trimmed_design = fit.built;
    trimmed_design.de_half_length = design.de_half_length;
    trimmed_design.parasitic_half_length = design.parasitic_half_length;
    trim.after_trim = run_prediction(trimmed_design, world, settings.z0, forward, context);
    fit.trim = trim;
    fit.engine_runs = total;
    context.report(total, total);
    return fit;
}

// A single row whose width depends on the choice: two columns for each fitted value and six more,
// so ten for the lengths alone.
Table fit_figures_table(const Fit& fit)
{
    using D = Column::Decimals;
    Table table;
    // The row has to exist first, because add appends each value to it along with the column.
    table.rows.push_back({});
    const auto add = [&](Column column, double value) {
        table.columns.push_back(std::move(column));
        table.rows.front().push_back(value);
    };
    const auto name = [](Fit_Value v) -> std::string {
        switch (v) {
        case Fit_Value::de_half_length:
            return "fitted_de_half_length";
        case Fit_Value::parasitic_half_length:
            return "fitted_parasitic_half_length";
        case Fit_Value::spacing:
            return "fitted_spacing";
        case Fit_Value::height:
            break;
        }
        return "fitted_height";
    };
    for (std::size_t c = 0; c < fit.values.size(); ++c) {
        add({name(fit.values[c]), "m", D::at_most, 4}, fit.fitted[c]);
        add({name(fit.values[c]) + "_sigma", "m", D::at_most, 4}, fit.sigma[c]);
    }
    add({"chi2_per_dof", "", D::fixed, 2}, fit.chi2_per_dof);
    add({"chi2_per_dof_bound", "", D::fixed, 2}, fit.chi2_bound);
    add({"model_explains", "", D::fixed, 0, 0, {"false", "true"}}, fit.model_explains ? 1 : 0);
    // Without a trim the column stays and holds NaN, so the table's layout does not depend on the
    // outcome.
    add({"de_trim", "mm", D::at_most, 1}, fit.trim ? fit.trim->de_end * 1000 : NAN);
    add({"parasitic_trim", "mm", D::at_most, 1}, fit.trim ? fit.trim->parasitic_end * 1000 : NAN);
    add({"engine_runs", "", D::fixed, 0}, fit.engine_runs);
    return table;
}

namespace {

std::string capitalised(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// 0.00005 m is half of the last digit that mm prints, so a trim that would read as 0.0 mm is
// worded as leaving the element alone.
std::string trim_words(const char* element, double end)
{
    // A tenth of a millimetre is beyond a hacksaw.
    if (std::fabs(end) < 0.00005)
        return std::string(element) + ": leave it as it is";
    // The sign turns into the verb and the figure is shown positive: -0.0123 reads "cut 12.3 mm
    // off each end".
    return std::string(element) + (end < 0 ? ": cut " + mm(-end) + " off each end" : ": add " + mm(end) + " at each end");
}

// A gain or F/B of NaN is shown as "not computed", and an elevation of 0 is not mentioned.
std::string prediction_words(const char* when, const Prediction& p)
{
    std::string text = std::string(when) + ": SWR " + swr_text(p.swr) + ", forward gain " +
                       (std::isnan(p.forward_gain) ? std::string("not computed") : fixed_number(p.forward_gain, 2) + " dBi") +
                       ", F/B " +
                       (std::isnan(p.front_to_back) ? std::string("not computed") : fixed_number(p.front_to_back, 2) + " dB") +
                       " at " + show_number(p.mhz) + " MHz";
    if (p.elevation != 0)
        text += ", " + fixed_number(p.elevation, 1) + " degrees up";
    return text;
}

} // namespace

// Says how far the fit can be relied on: each value with its uncertainty, how strongly the values
// are tied together, and chi^2/dof beside its bound. It needs no trim, so it also serves a fit
// that failed to explain the measurement.
std::vector<std::string> fit_honesty_lines(const Fit& fit)
{
    std::vector<std::string> lines;
    for (std::size_t c = 0; c < fit.values.size(); ++c) {
        const double designed = value_of(fit.design, fit.values[c]);
        lines.push_back(capitalised(value_words(fit.values[c])) + " " + mm(fit.fitted[c]) + " \u00B1 " +
                        mm(fit.sigma[c]) + " (designed " + mm(designed) + ")");
    }
    // The correlation matrix is symmetric, so each pair is listed once: one line for two values,
    // three for three, six for four.
    for (std::size_t c = 0; c < fit.values.size(); ++c)
        for (std::size_t k = c + 1; k < fit.values.size(); ++k)
            lines.push_back("Correlation of the " + value_words(fit.values[c]) + " and the " +
                            value_words(fit.values[k]) + ": " + fixed_number(fit.correlation[c][k], 2));
    lines.push_back("\u03C7\u00B2/dof " + chi_text(fit.chi2_per_dof) + " for " + std::to_string(fit.dof) +
                    " degrees of freedom (at most " + chi_text(fit.chi2_bound) + " for the stated noise \u03C3|\u0393| " +
                    show_number(fit.noise) + "), " + std::to_string(fit.engine_runs) + " engine runs");
    return lines;
}

// One sentence for the outcome. Without a trim it is the first entry of the advice, with a plain
// sentence as a fallback when the advice is empty.
std::string fit_verdict(const Fit& fit)
{
    if (fit.trim)
        return "The model explains the measurement.";
    return fit.advice.empty() ? std::string("The model does not explain the measurement.") : fit.advice.front();
}

std::vector<std::string> fit_lines(const Fit& fit)
{
    std::vector<std::string> lines = fit_honesty_lines(fit);
    if (fit.trim) {
        lines.push_back("The model explains the measurement. To reach the design:");
        lines.push_back(trim_words("Driven element", fit.trim->de_end));
        lines.push_back(trim_words("Parasitic element", fit.trim->parasitic_end));
        lines.push_back(prediction_words("As built", fit.trim->as_built));
        lines.push_back(prediction_words("After trimming", fit.trim->after_trim));
    } else {
        lines.insert(lines.end(), fit.advice.begin(), fit.advice.end());
    }
    return lines;
}

// Gives no rows when there is no trim. The trim rows carry the signed length in metres beside
// their text, while the rows for SWR, gain and F/B carry no length.
std::vector<Cut_Row> trim_rows(const Fit& fit, Length_Unit unit)
{
    std::vector<Cut_Row> rows;
    if (!fit.trim)
        return rows;
    const Trim& t = *fit.trim;
    const auto change = [&](const char* element, double end) {
        // The builder's rounding decides: what rounds to nothing is left alone.
        const std::string shown = cut_length(std::fabs(end), unit);
        // Compares the shown text with that of zero in the same unit, so a unit with coarser
        // rounding leaves alone a trim that a finer one would still show.
        const bool nothing = cut_length(0, unit) == shown;
        rows.push_back({std::string("Trim the ") + element + ", at each end",
                        nothing ? shown + ", leave it" : (end < 0 ? "-" + shown + ", cut off" : "+" + shown + ", add"),
                        end});
    };
    change("driven element", t.de_end);
    change("parasitic element", t.parasitic_end);
    const auto figures = [&](const char* when, const Prediction& p) {
        const auto db = [](double x, const char* unit_text) {
            return std::isnan(x) ? std::string("not computed") : fixed_number(x, 2) + unit_text;
        };
        rows.push_back({"SWR against " + show_number(t.z0) + " ohms " + when, swr_text(p.swr), std::nullopt});
        rows.push_back({std::string("Forward gain ") + when, db(p.forward_gain, " dBi"), std::nullopt});
        rows.push_back({std::string("F/B ") + when, db(p.front_to_back, " dB"), std::nullopt});
    };
    figures("as built", t.as_built);
    figures("after trimming", t.after_trim);
    return rows;
}

// Lists measured and modelled coefficients side by side, both as the analyser sees them. Row i
// pairs point i with entry i of the model, so the measurement must be the one the fit was made
// from.
Table fit_points_table(const Fit& fit, const Measurement& measurement)
{
    using D = Column::Decimals;
    Table table;
    table.columns = {{"frequency", "mhz", D::fixed, 6},     {"measured_re", "", D::fixed, 6},
                     {"measured_im", "", D::fixed, 6},      {"model_re", "", D::fixed, 6},
                     {"model_im", "", D::fixed, 6},         {"measured_swr", "", D::fixed, 3, 99},
                     {"model_swr", "", D::fixed, 3, 99}};
    // A coefficient of 0.2 gives 1.2 / 0.8 = 1.5. At 1 or above the formula would divide by zero
    // or turn negative, so the ratio is given as infinite.
    const auto swr = [](cd gamma) {
        const double g = std::abs(gamma);
        return g < 1 ? (1 + g) / (1 - g) : INFINITY;
    };
    // Stops at the shorter of the two lists, so a fit without a model gives a table with columns
    // and no rows.
    for (std::size_t i = 0; i < measurement.points.size() && i < fit.model.size(); ++i) {
        const Measured_Point& p = measurement.points[i];
        const cd m = fit.model[i];
        table.rows.push_back({p.mhz, p.gamma.real(), p.gamma.imag(), m.real(), m.imag(), swr(p.gamma), swr(m)});
    }
    return table;
}

// For a caller that has no store to share: the one made here lasts for this fit only.
World_Fit fit_in_world(const Design& design, const Conditions& conditions, const Measurement& measurement,
                       Fit_Settings settings, Run_Context& context, std::string measurement_name)
{
    Telescoping_Store store;
    return fit_in_world(design, conditions, store, measurement, std::move(settings), context,
                        std::move(measurement_name));
}

// Fits in the terms of the engine's design, in which a telescoped element is replaced by a
// substitute length, and afterwards translates the trim back to the tubes.
World_Fit fit_in_world(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                       const Measurement& measurement, Fit_Settings settings, Run_Context& context,
                       std::string measurement_name)
{
    check_conditions(conditions);
    // The conditions decide which impedance the predicted SWR refers to, whatever the caller's
    // settings held. The measurement keeps its own reference.
    settings.z0 = conditions.z0;
    World_Fit w;
    std::shared_ptr<const Telescoping> kept;  // the tips of the model, with tubes
    w.fit = run_fit(engine_design(design, conditions, store, context, nullptr, &kept),
                    in_world(Request{}, conditions), measurement, settings, context);
    // A telescoped element is trimmed at its tip: from the tip that gives the
    // fitted substitute to the one solved for the design.
    if (w.fit.trim && kept) {
        // run_fit has expressed the trims in substitute lengths, which are not what a builder
        // cuts, so they are overwritten below once the fit is known.
        const Tip_Solution& tips = *kept->tips;
        // Keeps the sign used by run_fit, designed minus built: a tip solved at 0.800 m and fitted
        // at 0.812 m gives -0.012, so 12 mm come off. The last section of a schedule is the tip.
        const auto tip_trim = [](const Tube_Schedule& solved, double fitted, Element_Kind kind) {
            return solved.sections.back().exposed_length -
                   with_substitute_length(solved, fitted, kind).sections.back().exposed_length;
        };
        // Each element is looked at separately, since one may be telescoped and the other not; one
        // without tubes keeps the trim from run_fit.
        if (!conditions.driven_tubes.sections.empty())
            w.fit.trim->de_end = tip_trim(tips.driven, w.fit.built.de_half_length, Element_Kind::driven);
        if (!conditions.parasitic_tubes.sections.empty())
            w.fit.trim->parasitic_end =
                tip_trim(tips.parasitic, w.fit.built.parasitic_half_length, Element_Kind::parasitic);
    }
    // Stores the design as the caller gave it, not the engine's version with substitute lengths,
    // because fit_belongs_to later compares it with a design of that same kind.
    w.design = design;
    w.conditions = conditions;
    w.measurement = measurement;
    w.measurement_name = std::move(measurement_name);
    w.settings = settings;
    return w;
}

bool same_fit_world(const Conditions& a, const Conditions& b)
{
    // Compared whole but for what no run of the fit reads, so that whatever
    // the world comes to hold counts too.
    const auto runs_see = [](Conditions c) {
        // Setting these fields to the same values in both copies takes them out of the comparison,
        // so changing the match or the hairpin does not make a fit outdated. A field added to
        // Conditions is compared until it is reset here as well.
        c.match = {};
        c.hairpin_diameter = Conditions{}.hairpin_diameter;
        c.hairpin_spacing = Conditions{}.hairpin_spacing;
        return c;
    };
    return runs_see(a) == runs_see(b);
}

// Tells whether a stored fit still applies: both the conditions and what the engine sees of the
// design must be unchanged.
bool fit_belongs_to(const World_Fit& fit, const Design& design, const Conditions& conditions)
{
    return same_fit_world(fit.conditions, conditions) && same_for_engine(fit.design, design);
}
