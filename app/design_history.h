#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QUndoStack>

#include "state/world.h"
#include "tuning/document.h"

// The design as one step of the undo history keeps it: the boxes' texts
// and the caption, the whole working state behind them (so Save File writes
// after an undo what it wrote at that point: the lengths as the last
// command left them, the height of the last evaluation, the results), the
// lines of the deck last opened, and the world with its solved match.
struct Design_State {
    Work_State ws;
    int deck_lines = 0;
    std::array<std::string, 11> texts;
    std::string caption;
    Conditions conditions;
    Conductor conductor;
    // The match last solved, for whichever design it was: an undo and its
    // redo then need no new solve. It is no part of what a step changes.
    std::optional<Match_Solution> match;
};

// Whether two states hold the same design, boxes and world: every value of
// each, its kind included ("5.0480" is not 5.048); the match aside.
bool same_state(const Design_State& a, const Design_State& b);

// The undo history of the design: each step goes from one state to the
// next, and undoing it puts the state before back whole. Its owner takes
// and restores states; the history only keeps them.
class Design_History : public QObject {
    Q_OBJECT
public:
    Design_History(std::function<Design_State()> take, std::function<void(const Design_State&)> restore,
                   QObject* parent = nullptr);

    QUndoStack& stack() { return stack_; }
    // Forgets every step: the state now is where the history starts.
    void reset();
    // A step called `what` from the last state to the state now, unless
    // nothing changed; whether one was made.
    bool commit(const QString& what);
    // The state now stands for the last one kept, without a step: a save
    // wrote its values in their saved form and named its file.
    void restamp();
    // The match solved since the last state was kept joins it.
    void keep_match(const std::optional<Match_Solution>& match);
    // The state the history stands at.
    const Design_State& current() const { return *current_; }
    // True while a state is being put back.
    bool restoring() const { return restoring_; }

    // The most steps kept; older ones are forgotten.
    static constexpr int limit = 500;

private:
    class Step;
    void put_back(const std::shared_ptr<Design_State>& state);

    std::function<Design_State()> take_;
    std::function<void(const Design_State&)> restore_;
    // Shared: the state after a step is the state before the next one.
    std::shared_ptr<Design_State> current_;
    bool restoring_ = false;
    QUndoStack stack_;
};
