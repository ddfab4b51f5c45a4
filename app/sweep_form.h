#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QWidget>

#include "app/export_file.h"
#include "app/view_form.h"
#include "files/touchstone.h"
#include "tuning/fit.h"
#include "tuning/match.h"
#include "tuning/sweep.h"

class QChart;
class QChartView;
class QLineSeries;
class QTabWidget;
class Smith_Chart;
class Zoom_Plot;

// The band sweep window: SWR, R and X, forward gain and F/B against
// frequency for the document's design in its conditions, one engine run a
// recompute (two over ground), and the SWR through the document's match. It
// follows the design while it is open; a failure becomes the window's line
// of text.
class Sweep_Form : public View_Form {
    Q_OBJECT
public:
    explicit Sweep_Form(Document& document, QWidget* owner = nullptr);

    // Asks for the name of a file to write: caption, suggested name, filter;
    // empty when the user cancels. Qt's own save dialog unless replaced.
    File_Chooser choose_file;
    bool export_csv();
    bool export_png();
    bool export_svg();

    const std::optional<Sweep>& sweep() const { return current_; }
    const std::optional<Sweep>& previous() const { return previous_; }
    // The line of text shown instead of the plots; empty while they show.
    QString message() const;
    QString figures() const { return figures_->text(); }
    // What the last export said.
    QString note() const { return note_->text(); }
    QLineEdit* start_box() const { return start_; }
    QLineEdit* stop_box() const { return stop_; }
    QLineEdit* points_box() const { return points_; }
    QPushButton* refresh_button() const { return refresh_; }
    QWidget* plots() const { return plots_; }
    // The SWR, R and X, and gain plots, top to bottom.
    QChart* chart(int index) const;
    Zoom_Plot* plot(int index) const { return views_[index]; }
    // Shows every plot whole again, after a zoom or a pan; enabled while one is zoomed.
    QPushButton* reset_zoom_button() const { return reset_zoom_; }

    // The match, the Smith chart and Touchstone files.
    // The match the sweep is seen through (the document's, as solved for
    // the design drawn), and its points; none when no match is chosen, it
    // is still being solved or it could not be used (match_note() says).
    const Match& match() const { return match_; }
    const std::vector<Sweep_Point>& matched_points() const { return matched_points_; }
    // Tunes the driven element for a hairpin match to Z0 in the conditions'
    // world as a background job; once done, its half length is typed into
    // DE Half Length, the match becomes the hairpin and Run once runs.
    void tune_hairpin_match();
    // Writes the sweep's S11 as a .s1p, bare or through the match.
    bool export_touchstone(bool matched);
    // Asks for a measured .s1p and reads it off the window's thread; once
    // read, it overlays it on the SWR plot and the chart, or the note says
    // why it cannot, and touchstone_read() follows. False when no file was
    // chosen.
    bool import_touchstone();
    // Reads the file as import_touchstone does once it is chosen.
    void read_touchstone(const QString& file);
    // Asks for the name of a file to read (as choose_file); Qt's dialog unless replaced.
    File_Chooser choose_open;
    const std::optional<Touchstone>& measured() const { return measured_; }
    QString match_note() const { return match_note_->text(); }
    // What the last hairpin tuning found, in words.
    QString hairpin_report() const { return hairpin_report_->text(); }
    QPushButton* hairpin_button() const { return hairpin_; }
    QTabWidget* tabs() const { return tabs_; }
    Smith_Chart* smith() const { return smith_; }
    QLineSeries* matched_curve() const { return matched_curve_; }
    QLineSeries* measured_curve() const { return measured_curve_; }

    // The fit of the imported measurement, on the Fit tab: what to fit,
    // the noise and a known feed line; Fit runs it as the view's job (with
    // the sweep of the design, so that what is drawn is of one design) and
    // keeps its result in the document. Reads the inputs first: one that
    // cannot be used is said on the tab and nothing runs.
    void fit_measurement();
    QWidget* fit_tab() const { return fit_tab_; }
    QComboBox* fit_choice_box() const { return fit_choice_; }
    QLineEdit* noise_box() const { return noise_; }
    QLineEdit* feed_line_box() const { return feed_line_; }
    QPushButton* fit_button() const { return fit_; }
    // What the Fit tab says: the fit's verdict and figures, or why there is none.
    QString fit_text() const;
    // The trim list as the tab shows it; empty when there is none.
    QTableWidget* trim_table() const { return trim_table_; }
    // The SWR of the measurement and of the fitted model on the Fit tab.
    QLineSeries* fit_measured_curve() const { return fit_measured_; }
    QLineSeries* fitted_curve() const { return fitted_; }
    // The fit the tab shows belongs to the design drawn, its world and the
    // measurement imported.
    bool fit_current() const;
signals:
    // An import has ended: read and drawn, or refused with the note saying why.
    void touchstone_read();

private:
    Job prepare() override;
    void show_failure(const QString& message) override { show_message(message); }
    void redraw(Document::Change change) override;
    void draw();
    void align_plots();
    void show_zoom();
    void show_message(const QString& text);
    // What an image export says beneath the plots: the design, ground and
    // height, then the figures line.
    QStringList export_lines() const;
    // Asks for a file (named for the design, `what` and the frequency, with
    // `extension`, given without its dot) and writes it, saying in the note
    // what happened.
    bool write_export(const QString& caption, const QString& extension, const QString& filter,
                      const std::function<bool(const QString&, QString&)>& write,
                      const QString& what = QStringLiteral("sweep"));

    QLineEdit* start_ = nullptr;
    QLineEdit* stop_ = nullptr;
    QLineEdit* points_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* png_ = nullptr;
    QPushButton* svg_ = nullptr;
    QLabel* figures_ = nullptr;
    // The figures' lines as the window shows them and the exports write them.
    QStringList figure_lines_;
    QLabel* note_ = nullptr;
    QLabel* message_ = nullptr;
    QString message_text_;
    QStackedWidget* stack_ = nullptr;
    QWidget* plots_ = nullptr;
    Zoom_Plot* views_[3] = {};
    QPushButton* reset_zoom_ = nullptr;
    // One quantity's curves: of the current sweep, and faint, of the one before.
    struct Curve {
        QLineSeries* now;
        QLineSeries* before;
        double (*value)(const Sweep_Point&);
        // Past a point the engine could not compute a curve goes on in a
        // series of its own, so that the gap shows: Qt Charts joins the
        // points either side of a NaN.
        std::vector<QLineSeries*> more_now = {};
        std::vector<QLineSeries*> more_before = {};
    };
    std::vector<Curve> curves_;
    QLineSeries* limit_ = nullptr;   // SWR 2:1
    QLineSeries* marks_[3] = {};     // the design frequency, on each plot
    // The range follows the design's band until the user types one.
    bool follow_band_ = true;
    double design_mhz_ = 0;
    std::optional<Sweep> current_;
    std::optional<Sweep> previous_;  // drawn faintly beside the current one

    // The match, the Smith chart and Touchstone files.
    void build_match_row(QBoxLayout* row, QBoxLayout* column);
    void say(QLabel* label, const QString& text);
    Job prepare_hairpin();
    void draw_match();
    QPushButton* hairpin_ = nullptr;
    QPushButton* s1p_bare_ = nullptr;
    QPushButton* s1p_matched_ = nullptr;
    QPushButton* s1p_import_ = nullptr;
    QLabel* match_note_ = nullptr;
    QLabel* hairpin_report_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    Smith_Chart* smith_ = nullptr;
    QLineSeries* matched_curve_ = nullptr;
    QLineSeries* measured_curve_ = nullptr;
    bool hairpin_pending_ = false;
    std::optional<Design> tuned_for_;  // the design the hairpin report is of
    Match match_;
    std::vector<Sweep_Point> matched_points_;
    std::optional<Touchstone> measured_;
    std::optional<Measurement> measurement_;  // measured_'s, for the fit and the curves
    QString measured_name_;
    Background_Job import_job_;  // last, so that it ends before the rest goes

    // The fit of a measurement.
    void build_fit_tab();
    Job with_fit(Job sweep, const Design& design, const Conditions& conditions);
    void show_fit();
    QWidget* fit_tab_ = nullptr;
    QComboBox* fit_choice_ = nullptr;
    QLineEdit* noise_ = nullptr;
    QLineEdit* feed_line_ = nullptr;
    QPushButton* fit_ = nullptr;
    QLabel* fit_report_ = nullptr;   // the fit's source and verdict, or why there is none
    QLabel* fit_details_ = nullptr;  // its values, correlations and chi^2/dof
    QTableWidget* trim_table_ = nullptr;
    Zoom_Plot* fit_view_ = nullptr;
    QLineSeries* fit_measured_ = nullptr;
    QLineSeries* fitted_ = nullptr;
    std::optional<Fit_Settings> fit_pending_;  // read by fit_measurement, run by the next recompute
    QString fit_failure_;  // why the last Fit gave no fit
};
