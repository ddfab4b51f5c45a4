/*
 * Holds the design, its world, the conductor and the solved match in one value, and tells
 * listeners through changed() what kind of change took place. Setters store first and emit last,
 * so a slot that reads back sees the new state. A match request goes from want_match to the
 * background job, whose end handler passes the result to solved(). While that job runs,
 * solving_for_ and solving_in_ record what it computes, so that a repeated request does not start
 * it again.
 */
#include "app/document.h"

#include <memory>

#include <QCoreApplication>

#include "state/failure.h"

Document::Document(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("document"));
    no_design_ = "The boxes hold no design yet.";
    // The program's end ends a solve under way before anything else goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { job_.drop(); });
}

Document::~Document() = default;

Design Document::design() const
{
    if (no_design_)
        throw Failure(*no_design_);
    return value_.design;
}

void Document::set_design(const Design& design, Change how)
{
    value_.design = design;
    no_design_.reset();
    emit changed(how);
}

void Document::set_no_design(const std::string& why, Change how)
{
    // The last design stays in value_ behind this message: design() throws until set_design clears
    // it, while value() still shows the old one.
    no_design_ = why;
    emit changed(how);
}

void Document::set_conditions(const Conditions& conditions, bool announce)
{
    check_conditions(conditions);
    if (conditions == value_.conditions)
        return;
    value_.conditions = conditions;
    if (announce)
        emit changed(Change::conditions);
}

void Document::set_conductor(const Conductor& conductor)
{
    if (conductor == value_.conductor)
        return;
    value_.conductor = conductor;
    emit changed(Change::shown);
}

void Document::set_unit(Length_Unit unit)
{
    if (unit == unit_)
        return;
    unit_ = unit;
    emit changed(Change::shown);
}

const Match_Solution* Document::match_for(const Design& design) const
{
    // The pointer leads into value_.match, so what it points to changes with the next match
    // stored.
    const auto& s = value_.match;
    return s && solved_for(*s, design, value_.conditions) ? &*s : nullptr;
}

void Document::want_match(const Design& design)
{
    if (match_for(design))
        return;
    if (solving_for_ && solving_in_ == value_.conditions && same_for_engine(*solving_for_, design))
        return;
    const Match_Choice::Kind kind = value_.conditions.match.kind;
    if (kind == Match_Choice::Kind::none || kind == Match_Choice::Kind::quarter_wave) {
        // A solve still under way for an earlier request would store its older match over this one
        // when it ends.
        job_.drop();
        solving_for_.reset();
        value_.match = solve_match(design, value_.conditions);  // no engine run
        return;
    }
    solving_for_ = design;
    solving_in_ = value_.conditions;
    // The work fills this object and the end handler reads it. Design and conditions are captured
    // by value, so later edits do not reach the job.
    auto solution = std::make_shared<Match_Solution>();
    job_.start([design, conditions = value_.conditions, solution, tips = tips_](
                   Run_Context& context) { *solution = solve_match(design, conditions, *tips, context); },
               {},
               [this, solution, design, conditions = value_.conditions](const Background_Job::End& end) {
                   solving_for_.reset();
                   if (end.kind == Background_Job::End::Kind::stopped)
                       return;
                   if (end.kind == Background_Job::End::Kind::failed) {
                       // A failure is kept like a solution, marked with the design and world it
                       // belongs to.
                       solution->design = design;
                       solution->conditions = conditions;
                       solution->failure = end.message;
                   }
                   solved(*solution);
               });
}

void Document::offer_match(const Match_Solution& solution)
{
    // A job computing this same match has nothing left to add. One for another design goes on, and
    // its result later replaces the offered one.
    if (solving_for_ && solution.conditions == solving_in_ && same_for_engine(*solving_for_, solution.design)) {
        job_.drop();
        solving_for_.reset();
    }
    value_.match = solution;
}

void Document::solved(const Match_Solution& solution)
{
    value_.match = solution;
    emit changed(Change::match);
}

void Document::keep_fit(World_Fit fit)
{
    fit_ = std::move(fit);
    emit changed(Change::fitted);
}

void Document::put(const Box_Texts& texts, bool run_once, std::optional<Conditions> conditions, const QString& step)
{
    emit put_requested(texts, run_once, conditions, step);
}
