#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include "app/background_job.h"
#include "app/document.h"
#include "engine/link.h"
#include "state/run_context.h"

// What a view has in common: it follows the document while open, and
// computes as a background job on Qt's thread pool, with a line saying so,
// a progress bar and Stop once the job has run a moment (job_line_delay).
// A newer recompute supersedes a running one (it
// is stopped and its result dropped); closing the view stops it and waits
// for its end, milliseconds after the stop. A stopped job leaves the plots
// drawn before with the word "Stopped". A view adds its own drawing:
// prepare() and show_failure().
//
// A view that shows another design than the boxes now hold says so in its
// stale line until it is recomputed; its conditions line says what world it
// was computed in, with a button to change it. It opens as a tab of the
// views window that adopts it, closes on Escape and Ctrl+W, and keeps the
// values the user typed into its boxes between runs (the views window
// keeps its place and size).
class View_Form : public QWidget {
    Q_OBJECT
public:
    // `unexpected` words a failure that is no Failure of the core, its
    // text for %1.
    View_Form(Document& document, QString unexpected, QWidget* owner);

    // Shows the view, or raises it (its tab in front, in the views
    // window); a view that was closed recomputes, for it followed nothing
    // meanwhile.
    void present();
    // The design changed: recomputes while the view is open.
    void follow();
    // Starts a job for the design and the view's inputs as they are now; a
    // failure to read them shows at once.
    void recompute();
    // Stops the running job, if one runs, and waits for its end.
    void stop();

    // A job that ends sooner shows no line: the many short ones (a pattern,
    // a sweep of a few points) would only flash it and lay the view out
    // twice more.
    static constexpr int job_line_delay_ms = 200;

    bool computing() const { return job_.running(); }
    int recomputes() const { return recomputes_; }
    // "Stopped", the work under way, or nothing.
    QString job_text() const { return job_text_->text(); }
    QPushButton* stop_button() const { return stop_; }
    // What the stale line says; empty while the view shows the boxes' design.
    QString stale_text() const { return stale_->isHidden() ? QString() : stale_->text(); }
    // The design of the document that the view last drew, if it drew one,
    // and the conditions it drew it in.
    const std::optional<Design>& drawn_design() const { return drawn_; }
    const Conditions& drawn_conditions() const { return drawn_conditions_; }
    // The design's file, empty when there is none.
    std::string design_file() const { return document_.file(); }
    // What the conditions line says.
    QString conditions_text() const;
    QPushButton* conditions_button() const { return conditions_button_; }
    QProgressBar* progress_bar() const { return progress_; }

signals:
    // After every recompute that was not superseded: drawn, failed or stopped.
    void recomputed();
    // The user asks to change the conditions.
    void conditions_wanted();

protected:
    // What a recompute runs: `work` on a pool thread with the job's context
    // (it must touch no widget and no working folder), then `done` on the
    // window's thread once it succeeded.
    struct Job {
        std::function<void(Run_Context&)> work;
        std::function<void()> done;
    };
    // Reads the design and the inputs on the window's thread; throws a
    // Failure for what cannot be used.
    virtual Job prepare() = 0;
    // A recompute failed: its message in place of the plots.
    virtual void show_failure(const QString& message) = 0;

    // The document's design; a job that succeeds marks it as drawn, in the
    // conditions as they were when it was read.
    Design design() const;
    Document& document() const { return document_; }
    // The document changed in a way the view shows without computing
    // again (a match solved, a conductor named); nothing by default.
    virtual void redraw(Document::Change) {}
    // The job's line, progress bar and Stop, for the view's layout.
    QWidget* job_bar() const { return job_bar_; }
    // The stale line, for the top of the view's layout.
    QWidget* stale_bar() const { return stale_; }
    // The conditions line with its button, for the view's layout.
    QWidget* conditions_bar() const { return conditions_bar_; }
    // The page a failed recompute shows in place of the plots, and the
    // line under a view for what it last computed: new, for the layout.
    static QLabel* new_failure_page();
    static QLabel* new_status_line();

    // The layout of a view that draws on one page (the pattern, the 3-D
    // pattern): the conditions line with Refresh beside it, the stale line,
    // the drawing or the failure page in its place, the job's line and the
    // status line; as large as `wanted` within the screen, with room for
    // the window's frame. Refresh recomputes.
    struct Drawing_Page {
        QPushButton* refresh;
        QStackedWidget* pages;
        QLabel* message;
        QLabel* status;
        void show_drawing() const;
        void show_instead(const QString& text) const;
    };
    Drawing_Page lay_out_drawing(QWidget* drawing, QSize wanted);
    // A design placed over ground needs a height above it.
    static void check_placed(const Design& design, const Conditions& conditions);

    void closeEvent(QCloseEvent* event) override;

private:
    void finished(const Background_Job::End& end, const std::function<void()>& done,
                  const std::optional<Design>& design, const Conditions& conditions);
    void heard(Document::Change change);
    void end_job_line();
    void check_stale();
    void restore_settings();
    void save_settings() const;

    mutable std::optional<Design> asked_;  // read by the job being prepared
    std::optional<Design> drawn_;
    Conditions drawn_conditions_;
    std::optional<Design> computing_for_;  // the design of the job under way, and its conditions
    Conditions computing_in_;
    QLabel* stale_;
    QWidget* conditions_bar_;
    QLabel* conditions_line_;
    QPushButton* conditions_button_;
    bool presented_ = false;
    QSet<QString> typed_;  // the boxes the user typed into

    Document& document_;
    QString unexpected_;
    QWidget* job_bar_;
    QLabel* job_text_;
    QProgressBar* progress_;
    QPushButton* stop_;
    QTimer* job_line_;        // shows the job's line once it has run a moment
    QString job_words_;       // what the line says while the job runs
    int recomputes_ = 0;
    Background_Job job_;  // last, so that it ends before the rest goes
};
