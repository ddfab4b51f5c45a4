/*
 * Keeps the undo history as whole snapshots of the design and turns each real change into one step
 * on a Qt undo stack. A commit takes a fresh snapshot, compares it with the current one and pushes
 * a step holding both. Undo and redo hand one of the two back to the owner through its restore
 * callback. Neighbouring steps share snapshots by pointer, so an edit of the current one also
 * shows in the steps that hold it.
 */
#include "app/design_history.h"

#include <cmath>
#include <utility>

namespace {

bool same_value(const Work_Value& a, const Work_Value& b)
{
    // Emptiness is settled first, so the kind and value tests below only see filled values.
    if (a.is_empty() || b.is_empty())
        return a.is_empty() && b.is_empty();
    if (a.is_number() != b.is_number())
        return false;
    if (a.is_text())
        return a.text() == b.text();
    // NaN never equals itself; without the second test an unchanged NaN result would make a new
    // step at every commit.
    return a.number() == b.number() || (std::isnan(a.number()) && std::isnan(b.number()));
}

constexpr Work_Value Work_State::*members[] = {
    &Work_State::h,      &Work_State::f,     &Work_State::ff,      &Work_State::l,
    &Work_State::lp,     &Work_State::s,     &Work_State::vv,      &Work_State::react,
    &Work_State::resist, &Work_State::fgain, &Work_State::rgain,   &Work_State::flast,
    &Work_State::dir,    &Work_State::fb,    &Work_State::fbd,     &Work_State::wire,
    &Work_State::necfilename, &Work_State::GW_ct, &Work_State::GW_last, &Work_State::FR_line,
    &Work_State::vv_res,
};
// A member added to the working state must be compared too.
static_assert(sizeof(Work_State) == (std::size(members) + std::tuple_size_v<decltype(Work_State::nec_lines)>) *
                                        sizeof(Work_Value));

bool same_work_state(const Work_State& a, const Work_State& b)
{
    for (const auto member : members)
        if (!same_value(a.*member, b.*member))
            return false;
    for (std::size_t i = 0; i < a.nec_lines.size(); ++i)
        if (!same_value(a.nec_lines[i], b.nec_lines[i]))
            return false;
    return true;
}

} // namespace

bool same_state(const Design_State& a, const Design_State& b)
{
    return a.texts == b.texts && a.caption == b.caption && a.deck_lines == b.deck_lines &&
           a.conditions == b.conditions && a.conductor == b.conductor && same_work_state(a.ws, b.ws);
}

// One step: the states before and after it. Pushed once it is done, so
// its first redo has nothing to do.
class Design_History::Step : public QUndoCommand {
public:
    Step(Design_History& history, const QString& what, std::shared_ptr<Design_State> before,
         std::shared_ptr<Design_State> after)
        : QUndoCommand(what), history_(history), before_(std::move(before)), after_(std::move(after))
    {
    }
    void undo() override { history_.put_back(before_); }
    void redo() override
    {
        // QUndoStack::push calls redo at once, when the design already is in the after state; only
        // later calls restore it.
        if (done_)
            history_.put_back(after_);
        done_ = true;
    }

private:
    Design_History& history_;
    std::shared_ptr<Design_State> before_;
    std::shared_ptr<Design_State> after_;
    bool done_ = false;
};

Design_History::Design_History(std::function<Design_State()> take, std::function<void(const Design_State&)> restore,
                               QObject* parent)
    : QObject(parent), take_(std::move(take)), restore_(std::move(restore))
{
    // Qt accepts an undo limit only while the stack is empty, so it is set before any step is
    // pushed.
    stack_.setUndoLimit(limit);
    current_ = std::make_shared<Design_State>(take_());
}

void Design_History::reset()
{
    stack_.clear();
    current_ = std::make_shared<Design_State>(take_());
}

bool Design_History::commit(const QString& what)
{
    // A restore may itself lead to a commit; recording that would push a step in the middle of an
    // undo or redo.
    if (restoring_)
        return false;
    auto now = std::make_shared<Design_State>(take_());
    if (same_state(*now, *current_))
        return false;
    auto before = std::exchange(current_, now);
    stack_.push(new Step(*this, what, std::move(before), std::move(now)));
    return true;
}

void Design_History::restamp()
{
    // Assigns into the shared snapshot instead of replacing the pointer, so the step that ended
    // here redoes to the new values.
    if (!restoring_)
        *current_ = take_();
}

void Design_History::keep_match(const std::optional<Match_Solution>& match) { current_->match = match; }

void Design_History::put_back(const std::shared_ptr<Design_State>& state)
{
    current_ = state;
    restoring_ = true;
    // The destructor clears the flag even if the restore throws; otherwise every later commit
    // would be refused.
    struct Done {
        bool& restoring;
        ~Done() { restoring = false; }
    } done{restoring_};
    restore_(*state);
}
