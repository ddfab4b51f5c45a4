#include "tuning/polish.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <string>

#include <nlopt.h>

#include "state/failure.h"
#include "state/numbers.h"

namespace {

double figure_of(const Band_Figures& f, const Polish_Goal& goal)
{
    const bool worst = goal.statistic == Band_Statistic::worst;
    switch (goal.figure) {
    case Band_Figure::gain:
        return worst ? f.worst_gain : f.average_gain;
    case Band_Figure::front_to_rear:
        return worst ? f.worst_front_to_rear : f.average_front_to_rear;
    case Band_Figure::front_to_back:
        break;
    }
    return worst ? f.worst_front_to_back : f.average_front_to_back;
}

// The search works on each dimension divided by its start's, so that one
// step size suits all three.
struct Search {
    const Polish_Settings& settings;
    Run_Context& context;
    Design start;
    Polish_Result result;
    std::map<std::vector<double>, double> scores;  // NLopt may ask for a point twice
    nlopt_opt opt = nullptr;
    std::exception_ptr unexpected{};  // kept from crossing NLopt's C frames

    Design design_at(const double* x) const
    {
        Design d = start;
        d.de_half_length = start.de_half_length * x[0];
        d.parasitic_half_length = start.parasitic_half_length * x[1];
        d.spacing = start.spacing * x[2];
        return d;
    }

    double score_at(const double* x)
    {
        const std::vector<double> key(x, x + 3);
        if (const auto it = scores.find(key); it != scores.end())
            return it->second;
        if (result.evaluations >= settings.max_evaluations) {
            nlopt_force_stop(opt);
            return result.best_score;
        }
        const Design d = design_at(x);
        double score = -std::numeric_limits<double>::max();
        try {
            ++result.evaluations;
            const Band_Figures f = run_band(d, settings.band, settings.type, context, &result.engine_runs);
            score = polish_score(f, settings);
            if (score > result.best_score) {
                result.best_score = score;
                result.best = d;
                result.best_figures = f;
            }
        } catch (const Stopped&) {
            result.stopped = true;
            nlopt_force_stop(opt);
            return result.best_score;
        } catch (const Failure&) {
            // A design the engine cannot compute scores as the worst of all.
            ++result.failed;
        } catch (...) {
            unexpected = std::current_exception();
            nlopt_force_stop(opt);
            return result.best_score;
        }
        scores.emplace(key, score);
        context.report(result.evaluations, settings.max_evaluations,
                       "Polishing: best score " + show_number(std::round(result.best_score * 100) / 100));
        return score;
    }
};

double objective(unsigned n, const double* x, double* gradient, void* data)
{
    (void)n;
    (void)gradient;  // derivative-free: never asked for
    return static_cast<Search*>(data)->score_at(x);
}

} // namespace

double polish_score(const Band_Figures& f, const Polish_Settings& s)
{
    double score = 0;
    for (const Polish_Goal& goal : s.goals) {
        const double value = figure_of(f, goal);
        score += goal.threshold ? -s.penalty * std::max(0.0, *goal.threshold - value) : value;
    }
    if (s.swr_ceiling)
        score -= s.penalty * std::max(0.0, std::min(f.worst_swr, 1e6) - *s.swr_ceiling);
    return score;
}

void check_polish_settings(const Polish_Settings& s)
{
    check_map_settings(s.band);
    if (s.goals.empty())
        throw Failure("The polish has no goal. Choose a figure to maximise or a threshold to reach.");
    for (const Polish_Goal& g : s.goals)
        if (g.threshold && !std::isfinite(*g.threshold))
            throw Failure("A threshold of the polish is not a number. Correct it and try again.");
    if (s.swr_ceiling && !(*s.swr_ceiling >= 1))
        throw Failure("The SWR ceiling of the polish is " + show_number(*s.swr_ceiling) +
                      "; an SWR is never below 1. Correct it and try again.");
    if (s.max_evaluations < 1 || s.max_evaluations > 100000)
        throw Failure("The polish may make from 1 to 100000 engine runs, not " + std::to_string(s.max_evaluations) +
                      ". Correct it and try again.");
    if (!(s.penalty > 0) || !std::isfinite(s.penalty) || !(s.reach > 0) || !(s.reach < 0.3))
        throw Failure("The polish's penalty must be above 0 and its reach between 0 and 0.3. Correct them and "
                      "try again.");
}

Polish_Result polish(const Design& start, const Polish_Settings& s, Run_Context& context)
{
    check_polish_settings(s);
    context.check();
    Design first = start;
    first.frequency = centre_mhz(s.band);
    check_design(first);

    Search search{s, context, first, {}, {}, nullptr};
    Polish_Result& r = search.result;
    r.start = r.best = first;
    r.start_figures = r.best_figures = run_band(first, s.band, s.type, context, &r.engine_runs);  // Stopped and failures go up
    r.evaluations = 1;
    r.start_score = r.best_score = polish_score(r.start_figures, s);
    const double x0[3] = {1, 1, 1};
    search.scores.emplace(std::vector<double>(x0, x0 + 3), r.start_score);
    context.report(1, s.max_evaluations, "Polishing");
    if (s.max_evaluations == 1)
        return r;

    // Nelder-Mead: the scores are read from a printed report (gains to
    // 0.01 dB), a worst-in-band figure has a kink wherever the worst
    // frequency changes, and the SWR ceiling is a penalty with a kink at the
    // ceiling. A simplex needs no smooth model; BOBYQA's quadratic and
    // COBYLA's linear models are misled by such steps and kinks.
    nlopt_opt opt = nlopt_create(NLOPT_LN_NELDERMEAD, 3);
    if (!opt)
        throw Failure("The optimiser could not be set up (out of memory). Close other programs and try again.");
    search.opt = opt;
    const double wavelength = centre_wavelength(s.band);
    const double lower[3] = {1 - s.reach, 1 - s.reach,
                             std::max(1 - 3 * s.reach, 0.01 * wavelength / first.spacing)};
    const double upper[3] = {1 + s.reach, 1 + s.reach, std::max(1 + 3 * s.reach, lower[2] + s.reach)};
    const double step[3] = {0.01, 0.01, 0.05};
    nlopt_set_lower_bounds(opt, lower);
    nlopt_set_upper_bounds(opt, upper);
    nlopt_set_initial_step(opt, step);
    nlopt_set_max_objective(opt, objective, &search);
    nlopt_set_maxeval(opt, s.max_evaluations);  // the cache's repeats included, so also counted in score_at
    nlopt_set_xtol_rel(opt, 1e-5);
    double x[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i)
        x[i] = std::clamp(x[i], lower[i], upper[i]);
    double best = 0;
    nlopt_optimize(opt, x, &best);  // the best point is kept by the search itself, whatever the code returned
    nlopt_destroy(opt);
    if (search.unexpected)
        std::rethrow_exception(search.unexpected);
    return r;
}
