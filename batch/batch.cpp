#include "batch/batch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <system_error>

#include "engine/runner.h"
#include "files/design_files.h"
#include "files/touchstone.h"
#include "files/whole_file.h"
#include "state/command.h"
#include "state/common_dialog.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/run_context.h"
#include "state/world.h"
#include "tuning/commands.h"
#include "tuning/evaluation.h"
#include "tuning/height.h"
#include "tuning/match.h"
#include "tuning/map.h"
#include "tuning/map_parts.h"
#include "tuning/pattern.h"
#include "tuning/sphere.h"
#include "tuning/sweep.h"
#include "tuning/tubes.h"

#include "tuning/workers.h"

namespace batch {

namespace {

// One more figure, in a column of its own, beside those a view shows.
void add_figure(Table& figures, Column column, double value)
{
    figures.columns.push_back(std::move(column));
    figures.rows.front().push_back(value);
}

void run_pattern_step(World& w, const Step_World& in, const Step& step, const Options&, Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Design design = design_of_boxes(w.panel);
    if (step.arguments[0] == "sphere") {
        int runs = 0;
        const Sphere sphere = run_sphere(design, conditions, in.tips, Run_Context::none(), &runs);
        result.private_runs = 1 + runs;
        result.table = sphere_table(sphere);
        result.figures = sphere_figures_table(sphere.figures);
        result.words = {{"direction", direction_words(sphere.figures.max_theta, sphere.figures.max_phi)},
                        {"ground", ground_words(conditions.ground, height_in(design, conditions))},
                        {"conditions", conditions_words(design, conditions)}};
        return;
    }
    const Plane plane = step.arguments[0] == "azimuth" ? Plane::azimuth : Plane::elevation;
    const Cut_Step cut = run_cut_step(design, plane, conditions, in.tips);
    result.private_runs = cut.engine_runs;
    result.table = cut_table(cut.cut);
    result.figures = figures_table(cut.cut, cut.figures);
    result.words = {{"ground", ground_words(conditions.ground, height_in(design, conditions))},
                    {"conditions", conditions_words(design, conditions)}};
}

// The match's parts as figures of their own: their values at the design
// frequency, named by what they are.
void add_match_figures(Table& figures, const Match& match, double mhz)
{
    using D = Column::Decimals;
    if (const auto* h = std::get_if<Hairpin>(&match)) {
        add_figure(figures, {"match_inductance", "nh", D::at_most, 2}, h->inductance_nh);
        add_figure(figures, {"match_reactance", "ohm", D::at_most, 3},
                   Lumped_Part{Lumped_Part::Kind::inductor, h->inductance_nh}.reactance(mhz));
    } else if (const auto* q = std::get_if<Quarter_Wave>(&match)) {
        add_figure(figures, {"match_line_impedance", "ohm", D::as_given, 0}, q->zt);
        add_figure(figures, {"match_velocity_factor", "", D::as_given, 0}, q->vf);
        add_figure(figures, {"match_line_length", "m", D::at_most, 4}, quarter_wave_length(*q));
    } else if (const auto* l = std::get_if<L_Network>(&match)) {
        for (const auto& [name, part] : {std::pair{"match_series", &l->series}, std::pair{"match_shunt", &l->shunt}}) {
            if (part->kind == Lumped_Part::Kind::none)
                continue;
            const bool inductor = part->kind == Lumped_Part::Kind::inductor;
            add_figure(figures, {name, inductor ? "nh" : "pf", D::at_most, 2}, part->value);
            add_figure(figures, {std::string(name) + "_reactance", "ohm", D::at_most, 3}, part->reactance(mhz));
        }
    }
}


void run_match_step(World& w, const Step_World& in, const Step&, const Options&, Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Hairpin_Tuning tuning = tune_hairpin(design_of_boxes(w.panel), conditions);
    result.private_runs = tuning.runs;
    // As the window does it: the new length typed into its box, then Run
    // once, so that the result boxes are those of the design as tuned.
    w.panel.set_text(Box::Text5, show_number(tuning.design.de_half_length));
    command_named("run-once")->procedure(w);
    using D = Column::Decimals;
    result.figures.rows.push_back({});
    add_match_figures(result.figures, tuning.hairpin, tuning.design.frequency);
    add_figure(result.figures, {"feed_resistance", "ohm", D::as_given, 0}, tuning.feed.real());
    add_figure(result.figures, {"feed_reactance", "ohm", D::as_given, 0}, tuning.feed.imag());
    add_figure(result.figures, {"matched_swr", "", D::fixed, 3, 99}, tuning.matched_swr);
    add_figure(result.figures, {"z0", "ohm", D::as_given, 0}, conditions.z0);
    Conditions tuned = conditions;
    tuned.match.kind = Match_Choice::Kind::hairpin;  // the world it leaves the design in
    result.words = {{"match", match_name(tuning.hairpin)}, {"conditions", conditions_words(tuning.design, tuned)}};
}

void run_sweep_step(World& w, const Step_World& in, const Step& step, const Options& options,
                    Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Sweep_Settings settings = in_world(
        read_settings(step.arguments[0], step.arguments[1], step.arguments[2], show_number(conditions.z0)), conditions);
    const Design design = design_of_boxes(w.panel);
    const bool matched = conditions.match.kind != Match_Choice::Kind::none;
    // The match's values for the design as it stands, before the sweep, so
    // that one that cannot be used costs no sweep.
    const Match_Solution solution = solve_match(design, conditions, in.tips);
    if (!solution.failure.empty())
        throw Failure(solution.failure);
    const Match& match = solution.match;
    const Sweep sweep = sweep_in_world(design, settings, conditions, in.tips);
    result.private_runs = sweep.engine_runs + solution.engine_runs;
    result.table = sweep_table(sweep.points);
    result.figures = figures_table(sweep.figures);
    using D = Column::Decimals;
    const Sweep_Figures& f = sweep.figures;
    const std::optional<Swr_Band>& band = f.bandwidth;
    add_figure(result.figures, {"height", "m", D::at_most, 3},
               settings.ground == Ground::free_space ? NAN : sweep.height);
    add_figure(result.figures, {"gains_elevation", "deg", D::at_most, 1}, sweep.elevation);
    add_figure(result.figures, {"uncomputed_points", "", D::fixed, 0}, f.uncomputed);
    result.flags = {{"lowest_swr_infinite", std::isinf(f.lowest_swr)},
                    {"swr_2_low_at_edge", band && band->low_at_edge},
                    {"swr_2_high_at_edge", band && band->high_at_edge}};
    result.words = {{"ground", ground_words(settings.ground, sweep.height)},
                    {"forward", forward_words(sweep.forward_phi)},
                    {"conditions", sweep_conditions(sweep)}};

    const std::vector<Sweep_Point> through = points_through_match(sweep.points, match, settings.z0);
    if (matched) {
        add_matched_column(result.table, through);
        const Sweep_Figures mf = sweep_figures(through);
        const Table mt = figures_table(mf);
        // The matched lowest SWR and 2:1 band, named as the bare ones.
        for (std::size_t c = 0; c < 5; ++c) {
            Column column = mt.columns[c];
            column.name = "matched_" + column.name;
            add_figure(result.figures, column, mt.rows.front()[c]);
        }
        add_match_figures(result.figures, match, design.frequency);
        result.flags.push_back({"matched_swr_2_low_at_edge", mf.bandwidth && mf.bandwidth->low_at_edge});
        result.flags.push_back({"matched_swr_2_high_at_edge", mf.bandwidth && mf.bandwidth->high_at_edge});
    }
    result.words.push_back({"match", match_name(match)});
    result.words.push_back({"world", conditions_words(design, conditions)});
    if (options.touchstone) {
        const std::string comment = "Halvorn band sweep at " + show_number(design.frequency) + " MHz, " +
                                    (matched ? "through the " + match_name(match) + " match" : "no match") + "; " +
                                    sweep_conditions(sweep);
        replace_whole_file(*options.touchstone, write_touchstone(impedances_of(through), settings.z0, comment));
    }
}

// The fit of a measured file in the world: its figures, the verdict as a
// flag, and the measurement beside the fitted model as the table.
void run_fit_step(World& w, const Step_World& in, const Step& step, const Options& options,
                  Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Design design = design_of_boxes(w.panel);
    const Touchstone file = read_touchstone_file(step.arguments[0]);
    Fit_Settings settings;
    settings.choice = options.fit.value_or(Fit_Choice{});
    settings.noise = options.noise.value_or(default_noise);
    settings.feed_line = options.feed_line;
    // The fit's runs are private: told to the step's progress after the
    // evaluations' own.
    Run_Context* outer = w.context;
    const long evaluations = w.engine ? w.engine->starts() : 0;
    Run_Context context([&](const Progress& p) {
        if (outer)
            outer->report(evaluations + p.done, evaluations + p.total, p.text);
    });
    const World_Fit fitted = fit_in_world(design, conditions, in.tips, measurement_of(file.z0, file.points), settings, context,
                                          std::filesystem::path(step.arguments[0]).filename().string());
    const Fit& fit = fitted.fit;
    result.private_runs = fit.engine_runs;
    result.table = fit_points_table(fit, fitted.measurement);
    // model_explains as a JSON boolean, among the flags.
    const Table all = fit_figures_table(fit);
    result.figures.rows.push_back({});
    for (std::size_t c = 0; c < all.columns.size(); ++c)
        if (all.columns[c].name != "model_explains")
            add_figure(result.figures, all.columns[c], all.rows.front()[c]);
    result.flags = {{"model_explains", fit.model_explains}, {"converged", fit.converged}};
    result.words = {{"verdict", fit_verdict(fit)}, {"conditions", conditions_words(design, conditions)}};
    if (!fit.trim && fit.advice.size() > 1) {
        std::string check;
        for (std::size_t i = 1; i < fit.advice.size(); ++i)
            check += (i > 1 ? "; " : "") + fit.advice[i];
        result.words.push_back({"check", check});
    }
}

void run_map_step(World& w, const Step_World& in, const Step&, const Options& options, Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Design design = design_of_boxes(w.panel);
    const Map_Settings settings = map_settings(design, conditions, options);
    const Map_Table map = run_map(settings);
    result.private_runs = static_cast<int>(map.figures.engine_runs);
    result.table = map_table(map.rows);
    result.record = map_record(settings, map.figures);
    using D = Column::Decimals;
    const Map_Figures& f = map.figures;
    result.figures.columns = {{"designs", "", D::fixed, 0},     {"front_designs", "", D::fixed, 0},
                              {"engine_runs", "", D::fixed, 0}, {"seconds", "", D::fixed, 3},
                              {"failed_designs", "", D::fixed, 0}, {"grid_designs", "", D::fixed, 0}};
    result.figures.rows = {{static_cast<double>(f.designs), static_cast<double>(f.front_designs),
                            static_cast<double>(f.engine_runs), f.seconds, static_cast<double>(f.failed),
                            static_cast<double>(f.grid_designs)}};
    result.words = {{"ground", map_ground_words(settings)},
                    {"conditions", conditions_words(design, conditions)}};
    if (f.failed > 0) {
        result.words.emplace_back("first_failure", f.first_failure);
        result.failure = "The map: " + failure_words(f) + " Its table holds the " + std::to_string(f.designs) +
                         " designs mapped.";
    }
}

// The parts of a map, each a file the map step printed, put together.
void run_merge_step(World&, const Step_World&, const Step& step, const Options&, Step_Result& result)
{
    std::vector<Map_Part> parts;
    for (const std::string& file : step.arguments)
        parts.push_back(read_map_part_file(file));
    const Map_Table merged = merge_parts(parts);
    Map_Settings whole = parts.front().settings;
    whole.shard = 0;
    whole.shards = 1;
    result.table = map_table(merged.rows);
    result.record = map_record(whole, merged.figures);
    using D = Column::Decimals;
    const Map_Figures& f = merged.figures;
    result.figures.columns = {{"designs", "", D::fixed, 0},
                              {"front_designs", "", D::fixed, 0},
                              {"failed_designs", "", D::fixed, 0},
                              {"parts", "", D::fixed, 0}};
    result.figures.rows = {{static_cast<double>(f.designs), static_cast<double>(f.front_designs),
                            static_cast<double>(f.failed), static_cast<double>(parts.size())}};
}

// Each element's substitute cylinder, the method's limits checked, for the
// tubes as given (the tip as its pairs give it), without an engine run.
void run_taper_step(World& w, const Step_World& in, const Step&, const Options&, Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Design design = design_of_boxes(w.panel);
    using D = Column::Decimals;
    result.figures.rows.push_back({});
    bool within = true;
    std::string limits;
    for (const auto& [kind, name] : {std::pair{Element_Kind::driven, "de"}, std::pair{Element_Kind::parasitic, "parasitic"}}) {
        const Taper t = taper(tubes_of(design, conditions, kind), design.frequency, kind);
        add_figure(result.figures, {std::string(name) + "_substitute_half_length", "m", D::at_most, 6},
                   t.substitute.half_length);
        add_figure(result.figures, {std::string(name) + "_substitute_diameter", "m", D::at_most, 6},
                   t.substitute.diameter);
        within = within && t.check.within_limits;
        limits += (limits.empty() ? "" : " ") + t.check.limits;
    }
    result.flags = {{"within_limits", within}};
    result.words = {{"limits", limits}, {"conditions", conditions_words(design, conditions)}};
}

// The tips solved for the design as it stands, through the engine, and the
// cut list per tube with its weight, wind area and wind load. Without tubes
// the elements are the design's, and no engine runs.
void run_cut_list_step(World& w, const Step_World& in, const Step&, const Options& options,
                       Step_Result& result)
{
    const Conditions& conditions = in.conditions;
    const Design design = design_of_boxes(w.panel);
    const Conductor& conductor = in.conductor;
    Tube_Schedule driven, parasitic;
    if (telescoped(conditions)) {
        const Telescoping_Store::Found found = in.tips.solve(design, conditions);
        result.private_runs = found.engine_runs;
        if (!found.telescoping->tips)
            throw Failure("The telescoped elements could not be computed: " + found.telescoping->failure);
        std::tie(driven, parasitic) = solved_tubes(*found.telescoping, conductor);
    } else {
        driven = tubes_of(design, conditions, Element_Kind::driven, conductor_wall(conductor, design.wire_radius));
        parasitic = tubes_of(design, conditions, Element_Kind::parasitic,
                             conductor_wall(conductor, parasitic_radius_of(design)));
    }
    const std::vector<Tube_Cut> cuts = tube_cuts(driven, parasitic);
    const Build_Mechanics built =
        build_mechanics(driven, parasitic, std::nullopt, options.wind_speed.value_or(default_wind_speed));
    const Mechanics& m = built.mechanics;
    result.table = tube_cut_table(cuts);
    using D = Column::Decimals;
    result.figures.rows.push_back({});
    add_figure(result.figures, {"de_tip_length", "m", D::fixed, 4}, driven.sections.back().exposed_length);
    add_figure(result.figures, {"parasitic_tip_length", "m", D::fixed, 4}, parasitic.sections.back().exposed_length);
    add_figure(result.figures, {"weight", "kg", D::fixed, 3}, m.mass);
    add_figure(result.figures, {"wind_area", "m2", D::fixed, 4}, m.wind_area);
    add_figure(result.figures, {"wind_load", "n", D::fixed, 1}, m.wind_load);
    add_figure(result.figures, {"wind_speed", "m_s", D::as_given, 0}, m.wind_speed);
    result.words = {{"mechanics", "aluminium 2.70 g/cm3; the wind load 1/2 rho v^2 Cd A with rho " +
                                      show_number(m.air_density) + " kg/m3 (air at sea level, 15 C) and Cd " +
                                      show_number(m.drag_coefficient) + " (a long round tube across the wind)"},
                    {"conditions", conditions_words(design, conditions)}};
    if (!built.weight_unknown.empty())
        result.words.emplace_back("weight_unknown", built.weight_unknown);
}

// The nine commands, each as its button runs it; then the steps that
// compute a table of their own (a pattern cut, a band sweep) in private
// folders, with their arguments, filling in the result's columns, rows and
// figures.
std::vector<Step_Kind> make_step_kinds()
{
    std::vector<Step_Kind> kinds;
    for (const Command& c : commands()) {
        const auto run = [procedure = c.procedure](World& w, const Step_World&, const Step&, const Options&,
                                                   Step_Result&) { procedure(w); };
        kinds.push_back({c.name, "", 0, c.caption, run});
    }
    kinds.push_back({"pattern", "azimuth|elevation|sphere", 1,
                     "a pattern cut as the pattern window draws it, or the full sphere as the 3-D pattern window "
                     "(--ground, --height, --material)",
                     run_pattern_step, [](const std::vector<std::string>& arguments) {
                         if (arguments[0] != "azimuth" && arguments[0] != "elevation" && arguments[0] != "sphere")
                             throw Usage_Error("the step pattern takes azimuth, elevation or sphere, not \"" +
                                               arguments[0] + "\".");
                     }});
    kinds.push_back({"sweep", "START STOP POINTS", 3,
                     "a band sweep from START to STOP MHz in POINTS points, as the sweep window (--z0, --ground, --height, "
                     "--material, --match, --touchstone)",
                     run_sweep_step});
    kinds.push_back({"match", "hairpin", 1,
                     "tune the driven element for a hairpin match to --z0 in the world (--ground, --height, --material), "
                     "set DE Half Length, then Run once",
                     run_match_step, [](const std::vector<std::string>& arguments) {
                         if (arguments[0] != "hairpin")
                             throw Usage_Error("the step match takes hairpin, not \"" + arguments[0] + "\".");
                     }});
    kinds.push_back({"fit", "FILE", 1,
                     "fit the built antenna's model to the measured .s1p FILE through the engine, in the world, and "
                     "give the trim list (--fit, --noise, --feedline, --z0, --ground, --height, --material)",
                     run_fit_step, {}, true});
    kinds.push_back({"map", "", 0,
                     "the trade-off map of every two-element design for a band (--band, --map-*, --shard, --jobs, "
                     "--z0, --ground, --height, --material)",
                     run_map_step});
    kinds.push_back({"taper", "", 0,
                     "each element's substitute cylinder for its tubes as given, the limits checked (--de-tubes, "
                     "--parasitic-tubes)",
                     run_taper_step});
    kinds.push_back({"cut-list", "", 0,
                     "the tips solved for the design in the world, the cut list per tube, weight, wind area and "
                     "load (--de-tubes, --parasitic-tubes, --wind-speed)",
                     run_cut_list_step});

    kinds.push_back({"merge", "FILE...", -1,
                     "the whole map from the files of its parts (map steps with --shard, CSV or JSON), the front "
                     "marked over all; the last step",
                     run_merge_step, {}, true});
    return kinds;
}

const Step_Kind* step_named(std::span<const Step_Kind> kinds, std::string_view name)
{
    for (const Step_Kind& kind : kinds)
        if (kind.name == name)
            return &kind;
    return nullptr;
}

// The options that set a box, as if the user had typed its text.
struct Typed_Option {
    std::string_view name;
    Box box;
    std::string_view example;  // for a message
};
constexpr Typed_Option typed_options[] = {
    {"--frequency", Box::Text9, "14.15"},
    {"--wire-radius", Box::Text12, ".001"},
    {"--de-half-length", Box::Text5, "5.048"},
    {"--parasitic-half-length", Box::Text6, "5.325"},
    {"--spacing", Box::Text7, "2.61"},
    {"--spacing-wl", Box::Text11, "0.123"},
};

// CD1 for the command line: the file is the one named on it.
class Named_File : public Common_Dialog {
public:
    std::string name;

protected:
    std::optional<std::string> ask(Mode) override { return name; }
};

// The dialog enters the design file's folder; the engine's files stay in
// the private one.
class Stay_In_Folder {
public:
    Stay_In_Folder() : folder_(std::filesystem::current_path()) {}
    ~Stay_In_Folder()
    {
        std::error_code ec;
        std::filesystem::current_path(folder_, ec);
    }
    Stay_In_Folder(const Stay_In_Folder&) = delete;
    Stay_In_Folder& operator=(const Stay_In_Folder&) = delete;

private:
    std::filesystem::path folder_;
};

// The boxes as the window would show them now.
void take_boxes(const Panel& panel, Step_Result& result)
{
    for (std::size_t i = 0; i < box_keys.size(); ++i)
        result.boxes[i] = panel.text(box_keys[i].box);
}

// The length of the well-formed UTF-8 sequence at the start of `text`, 0
// when there is none. By hand: the core has no text library, and the rules
// (no overlong forms, no surrogates, nothing above U+10FFFF) fit here.
std::size_t utf8_length(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(0);
    std::size_t n = c < 0x80 ? 1 : (c >= 0xc2 && c <= 0xdf) ? 2 : (c >= 0xe0 && c <= 0xef) ? 3 : (c >= 0xf0 && c <= 0xf4) ? 4 : 0;
    if (n == 0 || text.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    if ((c == 0xe0 && byte(1) < 0xa0) || (c == 0xed && byte(1) > 0x9f) || (c == 0xf0 && byte(1) < 0x90) ||
        (c == 0xf4 && byte(1) > 0x8f))
        return 0;
    return n;
}

// Always valid JSON in UTF-8: a byte that is not part of well-formed UTF-8
// (a typed Latin-1 byte, say) becomes U+FFFD, the replacement character.
std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) {
            const std::size_t n = utf8_length(text.substr(i));
            if (n == 0) {
                out += "\\ufffd";
            } else {
                out.append(text.substr(i, n));
                i += n - 1;
            }
        } else if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// The shortest text that reads back as the same double; null when there is
// no such number in JSON.
std::string json_number(std::optional<double> x)
{
    if (!x || !std::isfinite(*x))
        return "null";
    return shortest_number(*x);
}

// A row of a table as a JSON object, its headings as keys.
std::string json_row(const Table& table, const std::vector<double>& row)
{
    std::string out = "{";
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        out += (c ? ", " : "") + json_string(table.columns[c].heading()) + ": " +
               json_value(table.columns[c], c < row.size() ? row[c] : NAN);
    return out + "}";
}

std::string csv_field(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char ch : text)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// A whole number of the command line, or why not.
double number_of(const std::string& option, const std::string& text)
{
    const auto x = try_strict_number(text);
    if (!x || !std::isfinite(*x))
        throw Usage_Error("the option " + option + " takes a number, not \"" + text + "\".");
    return *x;
}

// Values joined by colons, as "14:14.35" or "0.04:0.30:0.005".
std::vector<double> numbers_of(const std::string& option, const std::string& text, std::size_t count,
                               std::string_view form)
{
    std::vector<double> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = text.find(':', from);
        out.push_back(number_of(option, text.substr(from, colon == std::string::npos ? colon : colon - from)));
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    if (out.size() != count)
        throw Usage_Error("the option " + option + " takes " + std::string(form) + ", not \"" + text + "\".");
    return out;
}

Grid_Range range_of(const std::string& option, const std::string& text)
{
    const auto v = numbers_of(option, text, 3, "FROM:TO:STEP");
    return {v[0], v[1], v[2]};
}

// Heights FROM:TO:STEP in metres, a unit after the last applying to all
// that have none ("10:20:2", "30:60:10 ft"), as the trade-offs window reads them.
Grid_Range heights_of(const std::string& option, const std::string& text)
{
    if (const std::optional<Grid_Range> heights = read_heights(text))
        return *heights;
    throw Usage_Error("the option " + option +
                      " takes FROM:TO:STEP in metres, or with a unit after them (m, cm, mm, ft or in), as "
                      "10:20:2 or \"30:60:10 ft\", not \"" + text + "\".");
}

int whole_of(const std::string& option, const std::string& text, int least)
{
    const double x = number_of(option, text);
    if (x != std::floor(x) || x < least || x > 1000000)
        throw Usage_Error("the option " + option + " takes a whole number from " + std::to_string(least) +
                          ", not \"" + text + "\".");
    return static_cast<int>(x);
}

// The map's options, checked as a map would check them, so that a wrong one
// ends the run before its first step. The design's own values stand in for
// what the options leave to it.
void check_map_options(const Options& o)
{
    Design stand_in;
    stand_in.frequency = o.band ? (o.band->first + o.band->second) / 2 : 14.175;
    stand_in.wire_radius = 0.001;
    stand_in.height = 10;
    Options checked = o;
    if (!checked.band)
        checked.band = {14, 14.35};
    try {
        Conditions conditions;
        conditions.ground = o.ground.value_or(Ground::free_space);
        conditions.driven_tubes = o.de_tubes.value_or(Tube_Schedule{});
        conditions.parasitic_tubes = o.parasitic_tubes.value_or(Tube_Schedule{});
        check_map_settings(map_settings(stand_in, conditions, checked));
    } catch (const Failure& failure) {
        throw Usage_Error(std::string("the map's options cannot be used: ") + failure.what());
    }
}

} // namespace

Conditions conditions_of(const Options& o, Conditions base)
{
    if (o.ground)
        base.ground = *o.ground;
    if (o.height)
        base.height = *o.height;
    if (o.material)
        base.material = *o.material;
    if (o.z0)
        base.z0 = *o.z0;
    if (o.match)
        base.match = *o.match;
    if (o.de_tubes)
        base.driven_tubes = *o.de_tubes;
    if (o.parasitic_tubes)
        base.parasitic_tubes = *o.parasitic_tubes;
    return base;
}

Map_Settings map_settings(const Design& design, const Conditions& conditions, const Options& o)
{
    Map_Settings s = default_map_settings(design, conditions);
    if (o.band) {
        s.low_mhz = o.band->first;
        s.high_mhz = o.band->second;
    }
    if (o.map_frequencies)
        s.frequencies = *o.map_frequencies;
    if (o.map_types)
        s.types = *o.map_types;
    if (o.map_spacing)
        s.spacing_wl = *o.map_spacing;
    if (o.map_reflector)
        s.reflector_wl = *o.map_reflector;
    if (o.map_director)
        s.director_wl = *o.map_director;
    s.heights = o.map_heights;
    s.feed = o.map_feed;
    s.hairpin = o.map_hairpin;
    s.knife_edges = true;
    s.shard = o.shard;
    s.shards = o.shards;
    s.workers = o.jobs;
    return s;
}

std::span<const Step_Kind> step_kinds()
{
    static const std::vector<Step_Kind> kinds = make_step_kinds();
    return kinds;
}

Options parse(std::span<const std::string> arguments, std::span<const Step_Kind> kinds)
{
    // By hand rather than getopt_long: steps and typed values keep the
    // order they are given in, and a step may take words of its own.
    Options o;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        std::optional<std::string> value;
        if (word.rfind("--", 0) == 0) {
            if (const auto eq = word.find('='); eq != std::string::npos) {
                value = word.substr(eq + 1);
                word.resize(eq);
            }
        }
        const auto take_value = [&]() -> std::string {
            if (value)
                return *value;
            if (i + 1 >= arguments.size())
                throw Usage_Error("the option " + word + " needs a value.");
            return arguments[++i];
        };
        const auto no_value = [&] {
            if (value)
                throw Usage_Error("the option " + word + " takes no value.");
        };

        if (word == "--help" || word == "-h") {
            no_value();
            o.help = true;
        } else if (word == "--csv") {
            no_value();
            o.csv = true;
        } else if (word == "--deck" || word == "--save") {
            std::optional<std::string>& file = word == "--deck" ? o.deck : o.save;
            if (file)
                throw Usage_Error("the option " + word + " may be given only once.");
            file = take_value();
            if (file->empty())
                throw Usage_Error("the option " + word + " needs a file name.");
        } else if (word == "--ground") {
            const std::string ground = take_value();
            o.ground = ground_named(ground);
            if (!o.ground)
                throw Usage_Error("the option --ground takes free, perfect or average, not \"" + ground + "\".");
        } else if (word == "--height") {
            const std::string text = take_value();
            const auto height = read_length(text);
            if (!height || !(*height > 0) || *height >= DBL_MAX)
                throw Usage_Error("the option --height takes a height above 0 in metres, or with its unit (m, cm, "
                                  "mm, ft or in), not \"" + text + "\".");
            o.height = *height;
        } else if (word == "--material") {
            const std::string text = take_value();
            const Material* material = material_named(text);
            if (!material)
                throw Usage_Error("the option --material takes perfect, aluminium or copper, not \"" + text + "\".");
            o.material = material->name;
        } else if (word == "--z0") {
            const std::string text = take_value();
            const auto z0 = try_strict_number(text);
            if (!z0 || !(*z0 > 0) || !std::isfinite(*z0))
                throw Usage_Error("the option --z0 takes a reference impedance in ohms above 0, not \"" + text + "\".");
            o.z0 = *z0;
        } else if (word == "--match") {
            const std::string text = take_value();
            try {
                o.match = read_match_choice(text);
            } catch (const Failure& failure) {
                throw Usage_Error("the option --match takes hairpin, quarter-wave:ZT[:VF], l-network or none. " +
                                  std::string(failure.what()));
            }
        } else if (word == "--touchstone") {
            if (o.touchstone)
                throw Usage_Error("the option --touchstone may be given only once.");
            o.touchstone = take_value();
            if (o.touchstone->empty())
                throw Usage_Error("the option --touchstone needs a file name.");
        } else if (word == "--de-tubes" || word == "--parasitic-tubes") {
            const bool driven = word == "--de-tubes";
            std::optional<Tube_Schedule>& tubes = driven ? o.de_tubes : o.parasitic_tubes;
            if (tubes)
                throw Usage_Error("the option " + word + " may be given only once.");
            const Element_Kind kind = driven ? Element_Kind::driven : Element_Kind::parasitic;
            try {
                tubes = read_tube_schedule(take_value(), kind);
                if (tubes->sections.size() > most_tubes)
                    throw Failure("The " + element_words(kind) + " has " + std::to_string(tubes->sections.size()) +
                                  " tubes; Halvorn takes at most " + std::to_string(most_tubes) + " an element.");
                check_tubes(*tubes, kind);
            } catch (const Failure& failure) {
                throw Usage_Error("the option " + word + " takes DIAMETER:LENGTH pairs from the centre to the tip. " +
                                  failure.what());
            }
        } else if (word == "--wind-speed") {
            const std::string text = take_value();
            const auto speed = try_strict_number(text);
            if (!speed || !std::isfinite(*speed) || *speed < 0)
                throw Usage_Error("the option --wind-speed takes a wind speed in metres a second, 0 or above, not \"" +
                                  text + "\".");
            o.wind_speed = *speed;

        } else if (word == "--fit") {
            const std::string text = take_value();
            try {
                o.fit = read_fit_choice(text);
            } catch (const Failure& failure) {
                throw Usage_Error(std::string("the option --fit takes lengths, lengths,spacing, lengths,height or "
                                              "lengths,spacing,height. ") +
                                  failure.what());
            }
        } else if (word == "--noise") {
            const std::string text = take_value();
            const auto noise = try_strict_number(text);
            if (!noise || !(*noise > 0) || !std::isfinite(*noise))
                throw Usage_Error("the option --noise takes the measurement's noise on the reflection coefficient, "
                                  "a number above 0 (0.005), not \"" + text + "\".");
            o.noise = *noise;
        } else if (word == "--feedline") {
            const std::string text = take_value();
            try {
                o.feed_line = read_feed_line(text);
            } catch (const Failure& failure) {
                throw Usage_Error(std::string("the option --feedline takes Z0:VF:LENGTH. ") + failure.what());
            }
        } else if (word == "--band") {
            const auto v = numbers_of(word, take_value(), 2, "START:STOP in MHz");
            o.band = {v[0], v[1]};
        } else if (word == "--map-frequencies") {
            o.map_frequencies = whole_of(word, take_value(), 2);
        } else if (word == "--map-type") {
            const std::string type = take_value();
            const auto types = word_index(map_types_words(), type);
            if (!types)
                throw Usage_Error("the option --map-type takes reflector, director or both, not \"" + type + "\".");
            o.map_types = static_cast<Map_Types>(*types);
        } else if (word == "--map-spacing") {
            o.map_spacing = range_of(word, take_value());
        } else if (word == "--map-reflector") {
            o.map_reflector = range_of(word, take_value());
        } else if (word == "--map-director") {
            o.map_director = range_of(word, take_value());
        } else if (word == "--map-heights") {
            o.map_heights = heights_of(word, take_value());
        } else if (word == "--map-feed") {
            const std::string feed = take_value();
            const auto feeds = word_index(map_feed_words(), feed);
            if (!feeds)
                throw Usage_Error("the option --map-feed takes resonant or best-swr, not \"" + feed + "\".");
            o.map_feed = static_cast<Map_Feed>(*feeds);
        } else if (word == "--map-match") {
            const std::string match = take_value();
            const auto matches = word_index(map_match_words(), match);
            if (!matches)
                throw Usage_Error("the option --map-match takes hairpin or none, not \"" + match + "\".");
            o.map_hairpin = *matches == 1;
        } else if (word == "--shard") {
            const std::string text = take_value();
            const std::size_t slash = text.find('/');
            const auto k = slash == std::string::npos ? std::nullopt : try_strict_number(text.substr(0, slash));
            const auto n = slash == std::string::npos ? std::nullopt : try_strict_number(text.substr(slash + 1));
            if (!k || !n || *k != std::floor(*k) || *n != std::floor(*n) || *n < 1 || *n > 1000000 || *k < 0 ||
                *k >= *n)
                throw Usage_Error("the option --shard takes K/N, the part K of N counted from 0 (0/4 to 3/4), not \"" +
                                  text + "\".");
            o.shard = static_cast<int>(*k);
            o.shards = static_cast<int>(*n);
        } else if (word == "--jobs") {
            const std::string text = take_value();
            o.jobs = whole_of(word, text, 1);
            if (o.jobs > most_workers())
                throw Usage_Error("the option --jobs takes at most " + std::to_string(most_workers()) +
                                  " engine runs at once, four times the " + std::to_string(default_workers()) +
                                  " CPUs this program may use, not \"" + text + "\".");
        } else if (word.rfind("-", 0) == 0 && word.size() > 1) {
            const Typed_Option* typed = nullptr;
            for (const Typed_Option& t : typed_options)
                if (t.name == word)
                    typed = &t;
            if (!typed)
                throw Usage_Error("unknown option " + word + ".");
            // The window reads "14,1" as 14, as its box always has; here no
            // box shows what was taken, so a text read only in part is refused.
            const std::string text = take_value();
            if (!reads_whole(text))
                throw Usage_Error("the option " + word + " takes one number, as " + std::string(typed->example) +
                                  ", not \"" + text + "\" (a box would read it only in part, or not at all).");
            o.typed.emplace_back(typed->box, text);
        } else {
            const Step_Kind* kind = step_named(kinds, word);
            if (!kind)
                throw Usage_Error("unknown step \"" + word + "\".");
            Step step{kind, {}};
            if (kind->argument_count < 0) {
                if (i + 1 >= arguments.size())
                    throw Usage_Error("the step " + word + " needs " + std::string(kind->arguments) + ".");
                while (i + 1 < arguments.size())
                    step.arguments.push_back(arguments[++i]);
            }
            for (int n = 0; n < kind->argument_count; ++n) {
                if (i + 1 >= arguments.size())
                    throw Usage_Error("the step " + word + " needs " + std::string(kind->arguments) + ".");
                step.arguments.push_back(arguments[++i]);
            }
            if (kind->check_arguments)
                kind->check_arguments(step.arguments);
            o.steps.push_back(std::move(step));
        }
    }
    // Every option is checked before the first step runs, whether or not a
    // step reads it.
    if (o.height && (!o.ground || *o.ground == Ground::free_space))
        throw Usage_Error("the option --height is a height over a ground, and free space has none: give "
                          "--ground perfect or --ground average with it.");
    if (o.touchstone) {
        const auto sweeps = std::count_if(o.steps.begin(), o.steps.end(),
                                          [](const Step& s) { return s.kind->name == "sweep"; });
        if (sweeps != 1)
            throw Usage_Error("the option --touchstone writes the file of one sweep step; give exactly one sweep "
                              "step with it.");
    }
    if (o.map_heights && (!o.ground || *o.ground == Ground::free_space))
        throw Usage_Error("the option --map-heights maps heights over a ground; give --ground perfect or average "
                          "with it.");
    check_map_options(o);
    return o;
}

std::string short_usage()
{
    std::string text = "Usage: halvorn-batch [OPTION]... [STEP]...\nSteps:";
    for (const Step_Kind& kind : step_kinds())
        text += " " + std::string(kind.name);
    return text + "\nRun halvorn-batch --help for the options.\n";
}

std::string usage()
{
    std::string text =
        "Usage: halvorn-batch [OPTION]... [STEP]...\n"
        "Runs the steps, in the order given, on a two-element Yagi design, as Halvorn's\n"
        "buttons do, and prints what the boxes then show: JSON, one step a line.\n"
        "\n"
        "The design is the one Halvorn starts with, or the deck of --deck; then each\n"
        "box option sets its box as if typed, in the order given, before the first step.\n"
        "  --deck FILE                    open the design FILE as Open File does\n"
        "  --frequency MHZ                Frequency Mhz\n"
        "  --wire-radius M                Wire Radius m\n"
        "  --de-half-length M             DE Half Length\n"
        "  --parasitic-half-length M      REF Half Length\n"
        "  --spacing M                    Spacing\n"
        "  --spacing-wl WL                Spacing WL\n"
        "  --save FILE                    after the last step, save the design as Save File does\n"
        "The world of every step but the nine commands (the deck's, else free space,\n"
        "a perfect conductor, 50 ohms and no match), each option replacing the deck's:\n"
        "  --ground free|perfect|average  the ground\n"
        "  --height M                     the height over it, with --ground (half a wavelength unless given;\n"
        "                                 a unit may follow)\n"
        "  --material perfect|aluminium|copper  the metal of the elements\n"
        "  --z0 OHMS                      the reference impedance of the line and every SWR (50)\n"
        "  --match hairpin|quarter-wave:ZT[:VF]|l-network|none\n"
        "                                 sweep steps also through this match (a hairpin's inductance\n"
        "                                 from the design as it stands: tune it with the step match hairpin)\n"
        "  --touchstone FILE              write the sweep step's S11 as a one-port Touchstone file\n"
        "  --de-tubes SPEC                the driven element telescoped: DIAMETER:LENGTH pairs from the centre\n"
        "                                 to the tip, separated by commas, each with a unit (mm, cm, m, in, ft;\n"
        "                                 metres when none), e.g. 0.875in:48in,0.75in:48in,0.5in:60in; every step\n"
        "                                 but the nine commands runs its substitute, its tip solved (taper: as given)\n"
        "  --parasitic-tubes SPEC         the same for the parasitic element\n"
        "  --wind-speed M/S               the wind of the cut-list step's load (40)\n"

        "  --fit lengths|lengths,spacing|lengths,height|lengths,spacing,height\n"
        "                                 what fit steps fit: both half lengths, and the spacing or height\n"
        "                                 when named (lengths)\n"
        "  --noise SIGMA                  the measurement's noise on each of Re and Im of S11 (0.005)\n"
        "  --feedline Z0:VF:LENGTH        a coax between the analyser and the feed, taken out by fit steps\n"
        "                                 (the length in metres, or with its unit)\n"
        "  --band START:STOP              the band of map steps in MHz (the amateur band holding the frequency)\n"
        "  --map-frequencies N            frequencies across it, both edges included (5)\n"
        "  --map-type reflector|director|both  the parasitic elements mapped (both)\n"
        "  --map-spacing FROM:TO:STEP     the spacings mapped, in wavelengths (0.04:0.30:0.005)\n"
        "  --map-reflector FROM:TO:STEP   full reflector lengths, in wavelengths at the band centre (0.47:0.55:0.001)\n"
        "  --map-director FROM:TO:STEP    full director lengths, likewise (0.40:0.50:0.001)\n"
        "  --map-heights FROM:TO:STEP     map at each height over --ground, in metres (a unit may follow)\n"
        "  --map-feed resonant|best-swr   the driven length: X = 0 at the centre, or the lowest worst SWR (resonant)\n"
        "  --map-match hairpin|none       also the worst SWR through a hairpin tuned for each design (none)\n"
        "  --shard K/N                    map the part K (from 0) of N parts of the grid, for merge\n"
        "  --jobs N                       engine runs at once in map steps (one a CPU the program may use,\n"
        "                                 at most four times that)\n"
        "  --csv                          print CSV with a header row instead of JSON\n"
        "  --help                         print this help and end\n"
        "\n"
        "Steps:\n";
    for (const Step_Kind& kind : step_kinds()) {
        std::string name(kind.name);
        if (!kind.arguments.empty())
            name += " " + std::string(kind.arguments);
        name.resize(std::max<std::size_t>(name.size() + 1, 31), ' ');
        text += "  " + name + std::string(kind.what) + "\n";
    }
    text +=
        "\n"
        "Exit status: 0 when every step ran, 1 when one failed (the steps before it are\n"
        "still printed, and nothing is saved; a map with designs that failed prints the\n"
        "rows that did not, then ends so), 2 for a wrong option or step.\n";
    return text;
}

Outcome run(const Options& options, const std::function<void(std::size_t, const Step_Result&)>& progress)
{
    Engine_Runner engine;
    Named_File cd1;
    World w;
    w.engine = &engine;
    w.cd1 = &cd1;
    cd1.CancelError = true;
    Outcome outcome;
    w.panel.on_failure = [&](const std::string& message) { outcome.failure = message; };

    const auto file_command = [&](const std::string& name, void (*command)(World&)) {
        const Stay_In_Folder stay;
        cd1.name = name;
        return run_command(w.panel, [&] { command(w); });
    };

    if (!run_command(w.panel, [&] { start_up(w); }))
        return outcome;
    if (options.deck && !file_command(*options.deck, files::open))
        return outcome;
    // The deck's world, if it carries one, under the options.
    Deck_World world;
    if (options.deck && !run_command(w.panel, [&] {
            if (const auto deck = world_of_opened(w))
                world = *deck;
        }))
        return outcome;
    const Conditions conditions = conditions_of(options, world.conditions);
    // Tubes from the deck and from the options are checked as the window checks them.
    if (!run_command(w.panel, [&] { check_conditions(conditions); }))
        return outcome;
    Telescoping_Store tips;
    const Step_World in{conditions, world.conductor, tips};
    for (const auto& [box, text] : options.typed)
        w.panel.set_text(box, text);

    for (std::size_t index = 0; index < options.steps.size(); ++index) {
        const Step& step = options.steps[index];
        const int before = engine.starts();
        Step_Result result;
        result.step = std::string(step.kind->name);
        // The evaluations report each engine start.
        Run_Context context([&](const Progress& p) {
            result.engine_runs = static_cast<int>(p.done) - before;
            progress(index, result);
        });
        if (progress) {
            progress(index, result);
            w.context = &context;
        }
        const bool done = run_command(w.panel, [&] { step.kind->run(w, in, step, options, result); });
        w.context = nullptr;
        if (!done)
            return outcome;
        result.engine_runs = engine.starts() - before + result.private_runs;
        take_boxes(w.panel, result);
        const std::optional<std::string> failure = result.failure;
        outcome.done.push_back(std::move(result));
        if (failure) {
            outcome.failure = failure;
            return outcome;
        }
    }
    if (options.save) {
        const Stay_In_Folder stay;
        cd1.name = *options.save;
        run_command(w.panel, [&] { files::save(w, world_lines(conditions, world.conductor)); });
    }
    return outcome;
}

std::string json(std::span<const Step_Result> done)
{
    std::string out = "{\"steps\": [";
    for (std::size_t s = 0; s < done.size(); ++s) {
        const Step_Result& r = done[s];
        out += s ? ",\n  " : "\n  ";
        out += "{\"step\": " + json_string(r.step) + ", \"engine_runs\": " + std::to_string(r.engine_runs);
        std::string boxes;
        std::string values;
        for (std::size_t i = 0; i < box_keys.size(); ++i) {
            const std::string key = (i ? ", " : "") + json_string(box_keys[i].key) + ": ";
            boxes += key + json_string(r.boxes[i]);
            values += key + json_number(try_strict_number(r.boxes[i]));
        }
        out += ", \"boxes\": {" + boxes + "}, \"values\": {" + values + "}";
        if (!r.figures.rows.empty()) {
            std::string figures = json_row(r.figures, r.figures.rows.front());
            figures.pop_back();  // its closing brace, after the flags and words
            for (const auto& [name, yes] : r.flags)
                figures += ", " + json_string(name) + ": " + (yes ? "true" : "false");
            for (const auto& [name, text] : r.words)
                figures += ", " + json_string(name) + ": " + json_string(text);
            out += ", \"figures\": " + figures + "}";
        }
        if (!r.record.rows.empty())
            out += ", \"settings\": " + json_row(r.record, r.record.rows.front());
        if (!r.table.columns.empty()) {
            out += ", \"points\": [";
            for (std::size_t p = 0; p < r.table.rows.size(); ++p)
                out += (p ? ", " : "") + json_row(r.table, r.table.rows[p]);
            out += "]";
        }
        out += "}";
    }
    out += done.empty() ? "]}\n" : "\n]}\n";
    return out;
}

std::string csv(std::span<const Step_Result> done)
{
    std::string out = "step,engine_runs";
    for (const Box_Key& k : box_keys)
        out += "," + std::string(k.key);
    out += "\n";
    for (const Step_Result& r : done) {
        out += csv_field(r.step) + "," + std::to_string(r.engine_runs);
        for (const std::string& text : r.boxes)
            out += "," + csv_field(text);
        out += "\n";
    }
    // A table as CSV after an empty line, each row led by its step's name.
    const auto block = [&](const std::string& step, const Table& table) {
        out += "\nstep";
        for (const Column& c : table.columns)
            out += "," + csv_field(c.heading());
        out += "\n";
        for (const auto& row : table.rows) {
            out += csv_field(step);
            for (std::size_t c = 0; c < table.columns.size(); ++c)
                out += "," + cell_text(table.columns[c], c < row.size() ? row[c] : NAN);
            out += "\n";
        }
    };
    for (const Step_Result& r : done) {
        if (r.table.columns.empty())
            continue;
        if (!r.record.rows.empty())
            block(r.step, r.record);
        block(r.step, r.table);
    }
    return out;
}

std::string valid_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i];
            continue;
        }
        const std::size_t n = utf8_length(text.substr(i));
        if (n == 0) {
            out += "\uFFFD";
        } else {
            out.append(text.substr(i, n));
            i += n - 1;
        }
    }
    return out;
}

} // namespace batch
