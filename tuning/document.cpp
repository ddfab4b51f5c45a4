/*
 * Joins a design to the conditions it is worked out under: ground, height, material, match and
 * tubes. An engine run takes its antenna from engine_design, which sets the height or puts the
 * solved substitute in place of telescoped elements, and its request from in_world, which sets
 * ground and conductivity. Telescoping_Store shares solved tips between threads, so a sweep and a
 * match of the same antenna need not solve them twice. The solvers for tips and match keep a
 * Failure as words in their result but let Stopped through. world_lines and world_of_deck carry
 * the conditions through a saved deck and must agree on every key.
 */
#include "tuning/document.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>

#include "engine/link.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

std::string capitalised(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

// ---- The conductor ----

namespace {

// The listed tube a conductor names, if it names one.
const Tubing* listed_tubing(const Conductor& c)
{
    // The span stays empty for a wire gauge or a plain radius, so the bounds test below then gives
    // null whatever the size says.
    std::span<const Tubing> sizes;
    if (c.kind == Conductor::Kind::inch_tubing)
        sizes = inch_tubing();
    else if (c.kind == Conductor::Kind::metric_tubing)
        sizes = metric_tubing();
    return c.size >= 0 && c.size < static_cast<int>(sizes.size()) ? &sizes[static_cast<std::size_t>(c.size)] : nullptr;
}

} // namespace

// Gives 0 where the conductor names no listed size, be it a plain radius or an index or gauge out
// of range. The gauge is tested here because awg_diameter throws outside its range.
double conductor_diameter(const Conductor& c)
{
    if (const Tubing* t = listed_tubing(c))
        return t->outside_diameter;
    if (c.kind == Conductor::Kind::wire_gauge && c.size >= awg_thickest && c.size <= awg_thinnest)
        return awg_diameter(c.size);
    return 0;
}

// A chosen size counts only while the design still has its radius, to one part in 1e9. With 12 mm
// tube chosen, a radius of 0.006 m keeps the choice; once the radius becomes 0.0061 m the result
// is a plain radius without a name.
Conductor conductor_of(const Conductor& chosen, double wire_radius)
{
    const double d = conductor_diameter(chosen);
    if (d > 0 && std::fabs(wire_radius_of(d) - wire_radius) <= 1e-9 * wire_radius)
        return chosen;
    return {};
}

// Names only the size that was chosen and still fits. Unlike diameter_words it does not search the
// lists, so a typed radius that happens to equal a listed size is shown as a diameter alone.
std::string conductor_words(const Conductor& chosen, double wire_radius)
{
    const Conductor c = conductor_of(chosen, wire_radius);
    if (const Tubing* t = listed_tubing(c))
        return tubing_words(*t, 2 * wire_radius);
    if (c.kind == Conductor::Kind::wire_gauge)
        return wire_gauge_words(c.size, 2 * wire_radius);
    return diameter_mm(2 * wire_radius);
}

// ---- The conditions ----

std::string_view ground_name(Ground g)
{
    // These names are also the words world_lines saves and ground_named reads back, so a changed
    // name makes decks already saved unreadable.
    switch (g) {
    case Ground::perfect:
        return "perfect";
    case Ground::average:
        return "average";
    case Ground::free_space:
        break;
    }
    return "free";
}

std::optional<Ground> ground_named(std::string_view name)
{
    for (Ground g : {Ground::free_space, Ground::perfect, Ground::average})
        if (ground_name(g) == name)
            return g;
    return std::nullopt;
}

// Returns a reference into the constant material table, so it outlives the conditions passed in.
// An unknown name throws, which is why check_conditions can call this just for its effect.
const Material& material_of(const Conditions& c)
{
    const Material* m = material_named(c.material);
    if (!m)
        throw Failure("The material \"" + c.material + "\" is not known: choose perfect, aluminium or copper.");
    return *m;
}

// Throws at the first condition that cannot be used, with words meant for the user. An empty
// height passes, since height_in then supplies one.
void check_conditions(const Conditions& c)
{
    if (c.height && (!positive_finite(*c.height)))
        throw Failure("The height over the ground, " + show_number(*c.height) +
                      " m, is no height. Type a height above 0 in Conditions, or leave it empty for half a "
                      "wavelength.");
    if (!positive_finite(c.z0))
        throw Failure("The reference impedance Z0 is " + show_number(c.z0) +
                      " ohms; it must be above 0 (50 for most coaxial cables). Correct it in Conditions.");
    (void)material_of(c);
    // The conditions hold no frequency, so the line is checked here with 1 in its place;
    // solve_match checks it again with the design's own frequency.
    if (c.match.kind == Match_Choice::Kind::quarter_wave)
        check_match(Quarter_Wave{c.match.zt, c.match.vf, 1});
    // The spacing is measured between centres, so at a spacing equal to the diameter the two
    // conductors would touch; it has to be greater.
    if (!positive_finite(c.hairpin_diameter) || !positive_finite(c.hairpin_spacing) ||
        !(c.hairpin_spacing > c.hairpin_diameter))
        throw Failure("The hairpin's conductors are " + fixed_number(c.hairpin_diameter * 1000, 2) +
                      " mm thick at a centre spacing of " + fixed_number(c.hairpin_spacing * 1000, 2) +
                      " mm; they need a diameter above 0 and a spacing above it. Correct them in Conditions.");
    for (const auto& [tubes, kind] : {std::pair{&c.driven_tubes, Element_Kind::driven},
                                      std::pair{&c.parasitic_tubes, Element_Kind::parasitic}}) {
        // An empty schedule means an element of uniform wire, which has no tubes to check.
        if (tubes->sections.empty())
            continue;
        if (tubes->sections.size() > most_tubes)
            throw Failure("The " + element_words(kind) + " has " + std::to_string(tubes->sections.size()) +
                          " tubes; Halvorn takes at most " + std::to_string(most_tubes) + " an element.");
        check_tubes(*tubes, kind);
    }
}

bool telescoped(const Conditions& c) { return !c.driven_tubes.sections.empty() || !c.parasitic_tubes.sections.empty(); }

// Without a height of its own the antenna sits half a wavelength up, so its height in metres
// changes with the design frequency.
double height_in(const Design& design, const Conditions& c)
{
    return c.height ? *c.height : half_wavelength_height(design.frequency);
}

Design placed(Design design, const Conditions& c)
{
    // Overwrites whatever height the design came with: the conditions decide it.
    design.height = height_in(design, c);
    return design;
}

Request in_world(Request request, const Conditions& c)
{
    request.ground = c.ground;
    request.conductivity = material_of(c).conductivity;
    return request;
}

Sweep_Settings in_world(Sweep_Settings settings, const Conditions& c)
{
    settings.z0 = c.z0;
    settings.ground = c.ground;
    // The height is passed on as it stands, empty included, and not resolved through height_in as
    // placed does.
    settings.height = c.height;
    settings.conductivity = material_of(c).conductivity;
    return settings;
}

namespace {

std::string match_choice_words(const Match_Choice& m)
{
    switch (m.kind) {
    case Match_Choice::Kind::hairpin:
        return "hairpin match";
    case Match_Choice::Kind::quarter_wave:
        return "quarter-wave match, Zt " + show_number(m.zt) + " ohms, VF " + show_number(m.vf);
    case Match_Choice::Kind::l_network:
        return "L-network match";
    case Match_Choice::Kind::none:
        break;
    }
    return "no match";
}

std::string material_words(const Material& m)
{
    if (m.conductivity == 0)
        return "perfect conductor";
    return std::string(m.name) + " (" + conductivity_text(m.conductivity) + " S/m)";
}

} // namespace

std::string conditions_words(const Design& design, const Conditions& c)
{
    std::string words = capitalised(ground_words(c.ground, height_in(design, c))) + "; " +
                        material_words(material_of(c)) + "; Z0 " + show_number(c.z0) + " ohms; " +
                        match_choice_words(c.match);
    if (telescoped(c))
        words += "; telescoped: driven " + schedule_words(c.driven_tubes) + ", parasitic " +
                 schedule_words(c.parasitic_tubes);
    return words;
}

// Adds the ground and height columns through the other overload, then the rest of the conditions.
// The added values are the same in each row, so every row of the table can be read by itself.
void add_design_columns(Table& table, const Design& design, const Conditions& c)
{
    add_design_columns(table, design, c.ground, height_in(design, c));
    using D = Column::Decimals;
    std::vector<std::string> names;
    double index = 0;
    for (const Material& m : materials()) {
        // Compares the addresses of the names, not their letters. That works because material_of
        // and materials() both refer to the same table; a copied name would not match.
        if (m.name == material_of(c).name)
            index = static_cast<double>(names.size());
        names.emplace_back(m.name);
    }
    // The material column holds an index into its list of names. A perfect conductor's 0 is
    // written as infinity, because 0 S/m in an exported table would read as an insulator.
    const std::pair<Column, double> added[] = {
        {{"wire_radius", "m", D::as_given, 0}, design.wire_radius},
        {{"material", "", D::fixed, 0, 0, names}, index},
        {{"conductivity", "s_per_m", D::as_given, 0},
         material_of(c).conductivity == 0 ? INFINITY : material_of(c).conductivity},
        {{"z0", "ohm", D::as_given, 0}, c.z0},
    };
    for (const auto& [column, value] : added) {
        table.columns.push_back(column);
        for (std::vector<double>& row : table.rows)
            row.push_back(value);
    }
}

bool same_for_engine(const Design& a, const Design& b)
{
    // Two numbers are the same when show_number prints them alike, so a difference too small to be
    // printed does not make a solved result out of date.
    const auto same = [](double x, double y) { return show_number(x) == show_number(y); };
    return same(a.frequency, b.frequency) && same(a.de_half_length, b.de_half_length) &&
           same(a.parasitic_half_length, b.parasitic_half_length) && same(a.spacing, b.spacing) &&
           same(a.wire_radius, b.wire_radius) && same(parasitic_radius_of(a), parasitic_radius_of(b)) &&
           same(a.height, b.height);
}

// ---- Telescoped elements ----

Tube_Schedule tubes_of(const Design& design, const Conditions& c, Element_Kind kind, double uniform_wall)
{
    const bool driven = kind == Element_Kind::driven;
    const Tube_Schedule& tubes = driven ? c.driven_tubes : c.parasitic_tubes;
    // An element with tubes of its own gives them as they are. A uniform one is described as a
    // single tube of its wire's diameter along the half length, so the tip solver gets both
    // elements in one form.
    if (!tubes.sections.empty())
        return tubes;
    const double radius = driven ? design.wire_radius : parasitic_radius_of(design);
    return uniform_schedule(2 * radius, driven ? design.de_half_length : design.parasitic_half_length, uniform_wall);
}

// The design and conditions are stored with the result so that solved_for can later tell whether
// it still applies. Without telescoped elements the result has neither tips nor a failure, and no
// engine runs.
Telescoping solve_telescoping(const Design& design, const Conditions& conditions, Run_Context& context)
{
    Telescoping t;
    t.design = design;
    t.conditions = conditions;
    if (!telescoped(conditions))
        return t;
    try {
        check_conditions(conditions);
        t.tips = solve_tips(placed(design, conditions), in_world(single_request(design.frequency), conditions),
                            tubes_of(design, conditions, Element_Kind::driven),
                            tubes_of(design, conditions, Element_Kind::parasitic), context);
    } catch (const Stopped&) {
        // A stop asked for by the user is no answer about the design, so it goes on to the caller
        // instead of being recorded as a failure.
        throw;
    } catch (const Failure& e) {
        t.failure = e.what();
    }
    return t;
}

namespace {

// What moves the tips: the ground, the height, the metal and the tubes.
bool same_tips_world(const Conditions& a, const Conditions& b)
{
    // Z0, the match and the hairpin's dimensions are left out, so changing them keeps the solved
    // tips. The heights are compared as given: an empty one differs from a typed one even where
    // both come to half a wavelength.
    return a.ground == b.ground && a.height == b.height && a.material == b.material &&
           a.driven_tubes == b.driven_tubes && a.parasitic_tubes == b.parasitic_tubes;
}

// Whether tips solved for one design and world hold for the other.
bool same_tips(const Design& a, const Conditions& a_world, const Design& b, const Conditions& b_world)
{
    return same_tips_world(a_world, b_world) && same_for_engine(a, b);
}

} // namespace

bool solved_for(const Telescoping& t, const Design& design, const Conditions& conditions)
{
    return same_tips(t.design, t.conditions, design, conditions);
}

// Answers from the store where it can, so that one design in one world is solved by one thread
// while others wait for it. An entry whose done is null marks a solve under way. The count
// returned covers only engine runs made by this call, hence 0 for a result already there.
Telescoping_Store::Found Telescoping_Store::solve(const Design& design, const Conditions& conditions,
                                                  Run_Context& context)
{
    const auto same = [&](const Entry& e) { return same_tips(e.design, e.conditions, design, conditions); };
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto it = std::find_if(entries_.begin(), entries_.end(), same);
        // The loop is left with the mutex still held, and the new entry goes in before it is
        // released; otherwise two threads could both find nothing and both solve.
        if (it == entries_.end())
            break;
        if (it->done)
            return {it->done, 0};
        // Another thread solves it: wait, and stop when asked.
        solved_.wait_for(lock, std::chrono::milliseconds(20));
        // The check may throw, and is made without the mutex so that other threads are not held
        // up. The loop then searches anew, because the entry may meanwhile be finished, moved, or
        // removed by a solve that was stopped; in the last case this thread takes over.
        lock.unlock();
        context.check();
        lock.lock();
    }
    // Marks the work as taken before the long solve starts.
    entries_.push_back({design, conditions, nullptr});
    // Drops the finished entry nearest the front, which was added first. Entries under way stay,
    // because their threads still have to settle them; if all are under way the store exceeds its
    // limit for a while.
    if (entries_.size() > most_kept) {
        const auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.done != nullptr; });
        if (oldest != entries_.end())
            entries_.erase(oldest);
    }
    lock.unlock();
    // Looks the entry up again rather than keeping an iterator, as other threads may have added or
    // removed entries during the solve. A null result removes the entry; either way the waiting
    // threads are woken.
    const auto settle = [&](std::shared_ptr<const Telescoping> done) {
        lock.lock();
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return !e.done && same(e); });
        if (it != entries_.end()) {
            if (done)
                it->done = std::move(done);
            else
                entries_.erase(it);
        }
        solved_.notify_all();
    };
    try {
        // A result that carries a failure is stored like a good one, so asking again for the same
        // design repeats the failure's words without new engine runs for as long as the entry is
        // kept.
        auto done = std::make_shared<const Telescoping>(solve_telescoping(design, conditions, context));
        settle(done);
        return {done, done->tips ? done->tips->runs : 0};
    } catch (...) {
        // After a stop or another exception the entry must go, or the waiting threads would wait
        // for a result nobody is computing.
        settle(nullptr);
        throw;
    }
}

// Only looks: it neither solves nor waits for a solve under way. The shared pointer keeps the
// result alive for the caller even after the store drops its entry.
std::shared_ptr<const Telescoping> Telescoping_Store::find(const Design& design, const Conditions& conditions) const
{
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.done && solved_for(*e.done, design, conditions))
            return e.done;
    return nullptr;
}

// Gives the antenna the engine can run. `runs` is added to, not set, so the caller has to start it
// at a value of its own; `solved` is left untouched when nothing is telescoped. A failure stored
// with the tips is thrown here, because there is then no antenna to return.
Design engine_design(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                     Run_Context& context, int* runs, std::shared_ptr<const Telescoping>* solved)
{
    if (!telescoped(conditions))
        return placed(design, conditions);
    const Telescoping_Store::Found found = store.solve(design, conditions, context);
    if (runs)
        *runs += found.engine_runs;
    if (solved)
        *solved = found.telescoping;
    const Telescoping& t = *found.telescoping;
    if (!t.tips)
        throw Failure("The telescoped elements could not be computed: " + t.failure);
    return t.tips->substitute;
}

// A solid wire's wall is its whole radius. The result is 0, meaning not known, for a plain radius
// and for a chosen size that no longer fits the radius given.
double conductor_wall(const Conductor& conductor, double wire_radius)
{
    const Conductor c = conductor_of(conductor, wire_radius);
    if (const Tubing* t = listed_tubing(c))
        return t->wall;
    if (c.kind == Conductor::Kind::wire_gauge)
        return wire_radius;  // solid
    return 0;
}

std::pair<Tube_Schedule, Tube_Schedule> solved_tubes(const Telescoping& t, const Conductor& conductor)
{
    if (!t.tips)
        throw Failure("The telescoped elements could not be computed: " + t.failure);
    // Works on copies, since the solved result may be shared through the store.
    std::pair<Tube_Schedule, Tube_Schedule> tubes{t.tips->driven, t.tips->parasitic};
    if (t.conditions.driven_tubes.sections.empty())
        tubes.first.sections.front().wall = conductor_wall(conductor, t.design.wire_radius);
    // The parasitic element is tested with its own radius, so a conductor that fits only the
    // driven element leaves the parasitic wall at 0, not known.
    if (t.conditions.parasitic_tubes.sections.empty())
        tubes.second.sections.front().wall = conductor_wall(conductor, parasitic_radius_of(t.design));
    return tubes;
}

// Tries for the full figures first. If the mechanics fail, the reason is kept in weight_unknown
// and only the wind figures are worked out; a failure of those reaches the caller, as they lie
// outside the try.
Build_Mechanics build_mechanics(const Tube_Schedule& driven, const Tube_Schedule& parasitic,
                                const std::optional<Boom_Tube>& boom, double wind_speed)
{
    Build_Mechanics b;
    try {
        b.mechanics = mechanics(driven, parasitic, boom, wind_speed);
        return b;
    } catch (const Failure& e) {
        b.weight_unknown = e.what();
    }
    // The wind sees the outsides alone, whatever the walls.
    Mechanics& m = b.mechanics;
    m = wind_figures(tube_cuts(driven, parasitic), boom, wind_speed);
    // NAN marks the masses as unknown, where 0 would look like a weight and could be added up
    // unnoticed.
    m.driven_mass = m.parasitic_mass = m.boom_mass = m.mass = NAN;
    return b;
}

Sweep sweep_in_world(const Design& design, const Sweep_Settings& settings, const Conditions& conditions,
                     Telescoping_Store& store, Run_Context& context)
{
    // Both checks come before engine_design, so bad conditions or settings are reported before any
    // engine run is spent on the tips.
    check_conditions(conditions);
    const Sweep_Settings world = in_world(settings, conditions);
    check_settings(world);
    int runs = 0;
    const Design antenna = engine_design(design, conditions, store, context, &runs);
    Sweep sweep = run_sweep(antenna, world, context);
    // The runs spent on solving the tips belong to this sweep's count too; the number is 0 when
    // they came from the store.
    sweep.engine_runs += runs;
    return sweep;
}

// ---- The match ----

void check_buildable(const Hairpin& hairpin, double mhz, const Conditions& c)
{
    const Hairpin_Line line = hairpin_line(hairpin, mhz, c.hairpin_diameter, c.hairpin_spacing);
    const double wavelength = speed_of_light / (mhz * 1e6);
    // The limit grows with the wavelength: at 14.15 MHz a wavelength is about 21.19 m, and the
    // twentieth that the message speaks of is about 1.06 m.
    if (line.length <= longest_hairpin_wavelengths * wavelength)
        return;
    throw Failure("The feed is too little capacitive for a hairpin that can be built: the hairpin would be " +
                  fixed_number(hairpin.inductance_nh, 0) + " nH, a stub of the hairpin's conductors " +
                  fixed_number(line.length, 3) + " m long, more than a twentieth of a wavelength (" +
                  fixed_number(longest_hairpin_wavelengths * wavelength, 3) +
                  " m). Tune the hairpin match first (Hairpin match in the band sweep window, or the step "
                  "match hairpin of halvorn-batch).");
}

bool solved_for(const Match_Solution& s, const Design& design, const Conditions& conditions)
{
    // Compares the conditions as a whole, unlike the test for tips, because Z0, the kind of match
    // and the hairpin's dimensions all change the match.
    return s.conditions == conditions && same_for_engine(s.design, design);
}

Match_Solution solve_match(const Design& design, const Conditions& conditions, Run_Context& context)
{
    // The store lives for this call only, so tips solved here are not there for the next one;
    // callers that solve repeatedly pass their own.
    Telescoping_Store store;
    return solve_match(design, conditions, store, context);
}

// No match and the quarter-wave line are settled without the engine, and leave the feed empty. The
// hairpin and the L-network need the feed impedance, so these take one run at the design frequency
// besides those for any telescoped tips.
Match_Solution solve_match(const Design& design, const Conditions& conditions, Telescoping_Store& store,
                           Run_Context& context)
{
    Match_Solution s;
    s.design = design;
    s.conditions = conditions;
    const Match_Choice& choice = conditions.match;
    try {
        check_conditions(conditions);
        switch (choice.kind) {
        case Match_Choice::Kind::none:
            return s;
        case Match_Choice::Kind::quarter_wave: {
            const Quarter_Wave q{choice.zt, choice.vf, design.frequency};
            check_match(q);
            s.match = q;
            return s;
        }
        case Match_Choice::Kind::hairpin:
        case Match_Choice::Kind::l_network:
            break;
        }
        const Design antenna = engine_design(design, conditions, store, context, &s.engine_runs);
        const Results results = run_request(antenna, in_world(single_request(design.frequency), conditions), context);
        ++s.engine_runs;
        const Point& p = results.points.at(0);
        s.feed = Impedance(p.resistance, p.reactance);
        if (choice.kind == Match_Choice::Kind::hairpin) {
            const Hairpin h = hairpin_for(*s.feed, design.frequency);
            // Checked before the match is stored, so a hairpin too long to build ends as a failure
            // without a match.
            check_buildable(h, design.frequency, conditions);
            s.match = h;
        } else {
            s.match = l_network_for(*s.feed, conditions.z0, design.frequency);
        }
    } catch (const Stopped&) {
        throw;
    } catch (const Failure& e) {
        // Clears the match so that a failure never comes with one. A feed impedance already
        // computed stays, and can still be shown beside the failure's words.
        s.match = Match{};
        s.failure = e.what();
    }
    return s;
}

// Changes the driven element's length until its reactance meets the target for a hairpin match, by
// secant steps with one call of the engine each. `antenna`, where given, turns each trial design
// into the one that is run. The design returned is the caller's with only the driven half length
// changed, so it keeps the caller's height and not the placed one.
Hairpin_Tuning tune_hairpin(const Design& design, const Conditions& conditions, Run_Context& context,
                            int most_runs,
                            const std::function<Design(const Design&)>& antenna)
{
    check_conditions(conditions);
    const Design start = placed(design, conditions);
    check_design(start);
    const double z0 = conditions.z0;
    const Request request = in_world(single_request(design.frequency), conditions);

    Hairpin_Tuning best;
    double best_miss = INFINITY;
    int runs = 0;
    // X - X_target at the half length l, from one engine run.
    auto miss_at = [&](double l) {
        context.check();
        Design d = start;
        d.de_half_length = l;
        const Results results = run_request(antenna ? antenna(d) : d, request, context);
        ++runs;
        const Point& p = results.points.at(0);
        const Impedance z(p.resistance, p.reactance);
        // The target depends on the resistance, which changes with the length as well, so the miss
        // is taken anew from both parts of each run's impedance.
        const double miss = p.reactance - hairpin_target_reactance(p.resistance, z0);
        context.report(runs, most_runs,
                       "Driven element " + fixed_number(2 * l, 4) + " m tip to tip: " + impedance_words(z));
        // Keeps the closest run so far, not the last; the infinite starting value lets the first
        // finite miss in.
        if (std::fabs(miss) < best_miss) {
            best_miss = std::fabs(miss);
            best.design = design;
            best.design.de_half_length = l;
            best.feed = z;
        }
        return miss;
    };

    // A dipole's reactance changes by roughly 10 ohms for each per cent of
    // its length near resonance: a first step from that, then secant steps,
    // each at most 5 % of the length.
    const double tolerance = 0.01;  // ohms
    double l0 = design.de_half_length;
    double m0 = miss_at(l0);
    const auto bounded = [](double step, double l) { return std::clamp(step, -0.05 * l, 0.05 * l); };
    // With a half length of 5 m and a miss of +20 ohms the step is -20 / 10 * 0.01 * 5 = -0.1 m, a
    // shortening of 2 %, within the bound of 0.25 m.
    double l1 = l0 + bounded(-m0 / 10 * 0.01 * l0, l0);
    while (std::fabs(m0) > tolerance) {
        // Tested before each further run, so the limit is not passed inside the loop; the first
        // run is made whatever the limit.
        if (runs >= most_runs)
            throw Failure("The hairpin tuning did not settle in " + std::to_string(most_runs) +
                          " engine runs; the reactance still misses its target by " + fixed_number(best_miss, 2) +
                          " ohms. Check the design with Run once, or tune it first (Optimize X).");
        const double m1 = miss_at(l1);
        if (std::fabs(m1) <= tolerance)
            break;
        // Ohms per metre between the last two runs. Equal lengths would divide by zero; the test
        // that follows catches that along with a flat reactance, before the slope is used as a
        // divisor.
        const double slope = (m1 - m0) / (l1 - l0);
        if (!std::isfinite(slope) || slope == 0)
            throw Failure("The driven element's reactance does not change with its length here, so the "
                          "hairpin tuning cannot find the length. Check the design with Run once.");
        l0 = l1;
        m0 = m1;
        // The secant step: a miss of 2 ohms at 200 ohms per metre shortens the half length by 0.01
        // m. Where the slope is small the bound keeps the step to 5 %.
        l1 = l1 + bounded(-m1 / slope, l1);
        if (!(l1 > 0))
            throw Failure("The hairpin tuning would make the driven element's length 0 or less. "
                          "Check the design with Run once.");
    }

    // The loop ends only with a miss within the tolerance, so the best run is a settled one. The
    // hairpin and the SWR come from its real feed impedance, not from the ideal target.
    best.hairpin = hairpin_for(best.feed, design.frequency);
    check_buildable(best.hairpin, design.frequency, conditions);
    best.reactance = Lumped_Part{Lumped_Part::Kind::inductor, best.hairpin.inductance_nh}.reactance(design.frequency);
    best.matched_swr = swr_of(through_match(best.hairpin, best.feed, design.frequency), z0);
    best.runs = runs;
    return best;
}

// The built dimensions are filled in for a hairpin alone, from the conditions the match was solved
// with and not from those now in force.
Cut_Match cut_match_of(const Match_Solution& s)
{
    Cut_Match cut;
    cut.match = s.match;
    if (const auto* h = std::get_if<Hairpin>(&s.match)) {
        cut.hairpin = hairpin_line(*h, s.design.frequency, s.conditions.hairpin_diameter, s.conditions.hairpin_spacing);
        cut.hairpin_conductor_diameter = s.conditions.hairpin_diameter;
        cut.hairpin_spacing = s.conditions.hairpin_spacing;
    }
    return cut;
}

Match_Solution solution_of(const Hairpin_Tuning& t, const Conditions& conditions)
{
    Match_Solution s;
    s.design = t.design;
    s.conditions = conditions;
    // The tuning may have been run with another match chosen. Setting the hairpin here makes
    // solved_for hold for conditions that choose the hairpin and are otherwise the same.
    s.conditions.match.kind = Match_Choice::Kind::hairpin;
    s.match = t.hairpin;
    s.feed = t.feed;
    return s;
}

// ---- The world in a saved deck ----

namespace {

// CM is NEC's comment card, so the engine passes over these lines while world_of_deck finds them
// by the prefix.
constexpr std::string_view prefix = "CM halvorn.";

// The parts are joined by colons, not blanks, because the reader splits lines at blanks and takes
// a match line only with exactly two words: 75 ohms at 0.66 gives quarter-wave:75:0.66.
std::string match_key(const Match_Choice& m)
{
    switch (m.kind) {
    case Match_Choice::Kind::hairpin:
        return "hairpin";
    case Match_Choice::Kind::l_network:
        return "l-network";
    case Match_Choice::Kind::quarter_wave:
        return "quarter-wave:" + show_number(m.zt) + ":" + show_number(m.vf);
    case Match_Choice::Kind::none:
        break;
    }
    return "none";
}

const char* conductor_key(Conductor::Kind k)
{
    switch (k) {
    case Conductor::Kind::inch_tubing:
        return "inch-tubing";
    case Conductor::Kind::metric_tubing:
        return "metric-tubing";
    case Conductor::Kind::wire_gauge:
        return "awg";
    case Conductor::Kind::radius:
        break;
    }
    return "radius";
}

// Runs of blanks and tabs count as one gap, and those at either end yield no empty word, so the
// word counts world_of_deck tests do not depend on spacing.
std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t')
            ++j;
        if (j > i)
            words.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return words;
}

// The index of the listed size of that outside diameter.
std::optional<int> size_of(std::span<const Tubing> sizes, double diameter)
{
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (std::fabs(sizes[i].outside_diameter - diameter) <= 1e-9)
            return static_cast<int>(i);
    return std::nullopt;
}

} // namespace

// Each element's tubes line with its count has to come before its tube lines, because
// world_of_deck refuses a tube without a count.
std::vector<std::string> world_lines(const Conditions& c, const Conductor& conductor)
{
    const std::string p(prefix);
    std::vector<std::string> lines;
    lines.push_back(p + "ground " + std::string(ground_name(c.ground)));
    lines.push_back(p + "height " + (c.height ? show_number(*c.height) : std::string("half-wavelength")));
    lines.push_back(p + "material " + c.material);
    lines.push_back(p + "z0 " + show_number(c.z0));
    lines.push_back(p + "match " + match_key(c.match));
    lines.push_back(p + "hairpin " + show_number(c.hairpin_diameter) + " " + show_number(c.hairpin_spacing));
    // A tube is saved by its diameter and not by its place in the list, so the deck still reads
    // rightly if the list gains sizes. A plain radius saves no size.
    std::string size;
    if (conductor.kind == Conductor::Kind::wire_gauge)
        size = " " + std::to_string(conductor.size);
    else if (conductor.kind != Conductor::Kind::radius)
        size = " " + show_number(conductor_diameter(conductor));
    lines.push_back(p + "conductor " + conductor_key(conductor.kind) + size);
    for (const auto& [tubes, element] : {std::pair{&c.driven_tubes, "driven"}, std::pair{&c.parasitic_tubes, "parasitic"}}) {
        const auto& sections = tubes->sections;
        lines.push_back(p + "tubes " + element + " " + (sections.empty() ? std::string("uniform") : std::to_string(sections.size())));
        for (const Tube_Section& t : sections)
            lines.push_back(p + "tube " + element + " " + shortest_number(t.outside_diameter) + " " + shortest_number(t.wall) + " " +
                            shortest_number(t.exposed_length) + " " + shortest_number(t.overlap));
    }
    return lines;
}

// Gives nothing when no line has the prefix, which tells a deck without conditions from one that
// holds them. Keys that are absent keep their defaults; a line with the prefix that cannot be read
// in full throws instead of being skipped.
std::optional<Deck_World> world_of_deck(const std::vector<std::string>& lines)
{
    std::optional<Deck_World> world;
    // Each element's count of tubes as its tubes line gives it, and the line.
    struct Counted {
        std::optional<std::size_t> count;
        std::size_t line = 0;
    } counted[2];
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view line = lines[n];
        if (line.substr(0, prefix.size()) != prefix)
            continue;
        if (!world)
            world.emplace();
        Conditions& c = world->conditions;
        const std::vector<std::string> w = words_of(line.substr(prefix.size()));
        // Made only when needed, and counts lines from 1 as a user does.
        const auto bad = [&]() {
            return Failure("Line " + std::to_string(n + 1) + " of the deck, \"" + std::string(line) +
                           "\", holds conditions Halvorn cannot read.");
        };
        // Every number of the world is a length, an impedance or a gauge
        // above 0 (a gauge of 0000 is written -3, read by its own key; a
        // tube's wall not known and its tip's overlap are 0).
        const auto number = [&](std::size_t i) {
            // A missing word, text that is not a number and a number that is not finite all end in
            // the same failure.
            const auto x = i < w.size() ? try_strict_number(w[i]) : std::nullopt;
            if (!x || !std::isfinite(*x))
                throw bad();
            return *x;
        };
        const auto positive = [&](std::size_t i) {
            const double x = number(i);
            if (!(x > 0))
                throw bad();
            return x;
        };
        if (w.empty())
            throw bad();
        const std::string& key = w[0];
        if (key == "ground" && w.size() == 2) {
            const auto ground = ground_named(w[1]);
            if (!ground)
                throw bad();
            c.ground = *ground;
        } else if (key == "height" && w.size() == 2) {
            if (w[1] == "half-wavelength")
                c.height.reset();
            else
                c.height = positive(1);
        } else if (key == "material" && w.size() == 2 && material_named(w[1])) {
            // Stores the table's spelling, so "Copper" in a deck becomes "copper"; the material is
            // later compared as plain text to tell whether solved tips still hold.
            c.material = material_named(w[1])->name;
        } else if (key == "z0" && w.size() == 2) {
            c.z0 = positive(1);
        } else if (key == "match" && w.size() == 2) {
            try {
                c.match = read_match_choice(w[1]);
            } catch (const Failure&) {
                throw bad();
            }
        } else if (key == "hairpin" && w.size() == 3) {
            c.hairpin_diameter = positive(1);
            c.hairpin_spacing = positive(2);
        } else if ((key == "tubes" && w.size() == 3) || (key == "tube" && w.size() == 6)) {
            if (w[1] != "driven" && w[1] != "parasitic")
                throw bad();
            const bool driven = w[1] == "driven";
            Tube_Schedule& tubes = driven ? c.driven_tubes : c.parasitic_tubes;
            Counted& count = counted[driven ? 0 : 1];
            if (key == "tubes") {
                // The count first, then its tubes.
                if (count.count || !tubes.sections.empty())
                    throw bad();
                // "uniform" counts as 0 tubes, so any tube line that follows for this element is
                // refused.
                const double k = w[2] == "uniform" ? 0 : number(2);
                if (k != std::floor(k) || k < 0 || k > static_cast<double>(most_tubes))
                    throw bad();
                count = {static_cast<std::size_t>(k), n};
            } else {
                // Refuses a tube that comes before its count or goes beyond it. Too few tubes can
                // only be seen once all the lines are read.
                if (!count.count || tubes.sections.size() >= *count.count)
                    throw bad();
                // A wall not known and the tip's overlap are 0.
                tubes.sections.push_back({positive(2), number(3), positive(4), number(5)});
            }
        } else if (key == "conductor" && !w.empty()) {
            Conductor& conductor = world->conductor;
            if (w.size() == 2 && w[1] == "radius") {
                conductor = {};
            } else if (w.size() == 3 && w[1] == "awg") {
                // Read with number and not positive, since the thick gauges are 0 and below. The
                // range is tested before the cast to int.
                const double g = number(2);
                if (g != std::floor(g) || g < awg_thickest || g > awg_thinnest)
                    throw bad();
                conductor = {Conductor::Kind::wire_gauge, static_cast<int>(g)};
            } else if (w.size() == 3 && (w[1] == "inch-tubing" || w[1] == "metric-tubing")) {
                const bool inch = w[1] == "inch-tubing";
                // The diameter has to be that of a listed size, within a billionth of a metre;
                // another one is refused rather than taken for the nearest.
                const auto size = size_of(inch ? inch_tubing() : metric_tubing(), positive(2));
                if (!size)
                    throw bad();
                conductor = {inch ? Conductor::Kind::inch_tubing : Conductor::Kind::metric_tubing, *size};
            } else {
                throw bad();
            }
        } else {
            throw bad();
        }
    }
    // These tests wait for the last line because they span several: the count against the tubes
    // that followed, and in check_conditions such pairs as the hairpin's spacing and diameter.
    if (world) {
        for (int e = 0; e < 2; ++e) {
            const Counted& count = counted[e];
            const Tube_Schedule& tubes = e == 0 ? world->conditions.driven_tubes : world->conditions.parasitic_tubes;
            if (count.count && tubes.sections.size() != *count.count)
                throw Failure("Line " + std::to_string(count.line + 1) + " of the deck, \"" + lines[count.line] +
                              "\", names " + std::to_string(*count.count) + " tubes, and the deck holds " +
                              std::to_string(tubes.sections.size()) + " of them.");
        }
        try {
            check_conditions(world->conditions);
        } catch (const Failure& e) {
            throw Failure(std::string("The deck's conditions cannot be used: ") + e.what());
        }
    }
    return world;
}

std::optional<Deck_World> world_of_opened(const World& w)
{
    std::vector<std::string> lines;
    // The deck's lines start at index 1, so nec_lines[1] becomes the first line here and the
    // numbers in world_of_deck's messages fit. The second bound stops at the array's end should
    // deck_lines go beyond it.
    for (int n = 1; n <= w.deck_lines && n < static_cast<int>(w.ws.nec_lines.size()); ++n) {
        const Work_Value& line = w.ws.nec_lines[static_cast<std::size_t>(n)];
        // A value that is not text becomes an empty line instead of being left out, so the lines
        // after it keep their numbers.
        lines.push_back(line.is_text() ? line.text() : std::string());
    }
    return world_of_deck(lines);
}
