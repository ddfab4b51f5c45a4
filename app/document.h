#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "app/background_job.h"
#include "state/panel.h"
#include "tuning/document.h"
#include "tuning/fit.h"

// Box texts as a user would type them, in the order typed.
using Box_Texts = std::vector<std::pair<Box, std::string>>;

// The one owner of the design document: the design the main window's boxes
// hold (the boxes are its editor), its conditions and conductor, and the
// match solved for them. Every window reads it and hears of it through one
// signal. It solves the match once per design and world, in the background.
class Document : public QObject {
    Q_OBJECT
public:
    enum class Change {
        edited,      // the boxes may hold another design, not evaluated
        evaluated,   // a command evaluated the design: the views follow it
        opened,      // a design file was opened
        conditions,  // the world changed: the views compute again
        shown,       // the conductor's name or the units of lengths changed
        match,       // the match was solved, or failed, for the design
        fitted,      // a fit of a measurement was kept
    };
    Q_ENUM(Change)

    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // The boxes' design, as Run once reads them; fails with the message for
    // the user when they hold none the engine can compute.
    Design design() const;
    const Conditions& conditions() const { return value_.conditions; }
    const Conductor& conductor() const { return value_.conductor; }
    const Design_Document& value() const { return value_; }
    // The file the design was last opened from or saved to; empty when none.
    const std::string& file() const { return file_; }

    // The editor's side: the boxes' design as read, or why there is none.
    void set_design(const Design& design, Change how);
    void set_no_design(const std::string& why, Change how);
    void set_file(const std::string& file) { file_ = file; }
    // The world: fails in words (check_conditions) on conditions that
    // cannot be used, leaving them as they were. Unannounced, no signal
    // goes out: the change that follows (a command's evaluation) tells it.
    void set_conditions(const Conditions& conditions, bool announce = true);
    void set_conductor(const Conductor& conductor);
    // The units every length is shown in to a builder.
    Length_Unit unit() const { return unit_; }
    void set_unit(Length_Unit unit);

    // The match for `design` in the conditions as they are: solved, or
    // none yet. want_match starts its solve when it is neither solved nor
    // under way; a match of no engine run is solved at once.
    const Match_Solution* match_for(const Design& design) const;
    void want_match(const Design& design);
    bool solving() const { return job_.running(); }
    // A solution found elsewhere (a hairpin tuning) is kept as solved.
    void offer_match(const Match_Solution& solution);

    // The tips of telescoped elements, solved once per design and world
    // for every view, the match and the cut list: a view's job solves them
    // through it (with the view's progress and Stop) or takes them as kept.
    // Shared with the jobs, which may end after a view is gone.
    const std::shared_ptr<Telescoping_Store>& tips() const { return tips_; }

    // The last fit of a measurement, whatever design and world it is of
    // (none before the first): a view shows it only while it belongs to
    // the design and world it drew (fit_belongs_to), else as out of date.
    const World_Fit* last_fit() const { return fit_ ? &*fit_ : nullptr; }
    void keep_fit(World_Fit fit);

    // Asks the editor to type the texts into the boxes (each box's change
    // rule applies), to take the conditions if given, then, if asked, to run
    // Run once: a design chosen in another window. All of it is one step of
    // the undo history, called `step` there ("Undo Map click"); without a
    // name, by the boxes it edits.
    void put(const Box_Texts& texts, bool run_once, std::optional<Conditions> conditions = std::nullopt,
             const QString& step = {});

signals:
    void changed(Document::Change change);
    void put_requested(const Box_Texts& texts, bool run_once, const std::optional<Conditions>& conditions,
                       const QString& step);

private:
    void solved(const Match_Solution& solution);

    Design_Document value_;
    std::optional<std::string> no_design_;  // why the boxes hold no design
    std::string file_;
    Length_Unit unit_ = Length_Unit::mm;
    std::shared_ptr<Telescoping_Store> tips_ = std::make_shared<Telescoping_Store>();
    std::optional<World_Fit> fit_;
    std::optional<Design> solving_for_;
    Conditions solving_in_;
    Background_Job job_;  // last, so that it ends before the rest goes
};
