#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "app/background_job.h"
#include "app/export_file.h"
#include "app/view_form.h"
#include "state/panel.h"
#include "tuning/map.h"
#include "tuning/polish.h"

class QChart;
class QChartView;
class Zoom_Plot;
class QLineSeries;
class QScatterSeries;

// The window "Trade-offs - Halvorn": the map of every two-element design of
// a band as a scatter of worst-in-band gain against worst-in-band F/B, its
// front, the cutting errors of the front, the polish of one design, and the
// history of designs put into the main window. Its work runs as background
// jobs, one at a time, on Qt's thread pool; closing the window or the
// program stops them. It lives as long as the main window, so its history
// does.
class Tradeoff_Form : public QWidget {
    Q_OBJECT
public:
    // A design put into the boxes goes through the document: typed into
    // the main window's boxes, then Run once.
    explicit Tradeoff_Form(Document& document, QWidget* owner = nullptr);

    // Shows the window or raises it; the settings start from the design
    // the first time.
    void present();
    // Start: a map with the settings as they are now; a setting that cannot
    // be used is said in the window's line instead.
    void start_map();
    // Stops the running job, if one runs, and waits for its end.
    void stop();
    bool computing() const { return job_.running(); }

    // The rows mapped so far (all of them once the map has ended), and the
    // settings they were mapped with.
    const std::vector<Map_Row>& rows() const { return rows_; }
    const Map_Settings& settings() const { return settings_; }
    // The robustness of the front's rows, by row index, once computed.
    const std::map<std::size_t, Robustness>& robustness() const { return robustness_; }
    // The rows the scatter shows under the filters, by series (the SWR
    // bands, then the knife-edge marks and the front).
    std::vector<std::size_t> shown_rows(const QScatterSeries* series) const;
    // The map's plot, and what shows it whole again after a zoom.
    Zoom_Plot* map_plot() const { return view_; }
    QPushButton* reset_zoom_button() const { return reset_zoom_; }

    // What a click on a row's point does: it becomes the chosen design and
    // goes into the boxes, and Run once runs.
    void pick(std::size_t row);
    std::optional<std::size_t> chosen() const { return chosen_; }
    // The words that hovering over a row shows.
    QString row_text(std::size_t row) const;

    // The polish from the chosen design with the goals of the form.
    void start_polish();
    const std::optional<Polish_Result>& polish_result() const { return polish_; }
    // The polish's best into the boxes, as a map point.
    void put_polish();

    // Puts an entry of the history back into the boxes: the same texts.
    void put_back(int entry);
    struct History_Entry {
        QString what;  // the figures, as listed
        Box_Texts texts;
    };
    const std::vector<History_Entry>& history() const { return history_; }

    // The texts a row goes into the boxes with.
    Box_Texts texts_of(const Design& design) const;

    File_Chooser choose_file;
    bool export_csv();

    // The window's line: the work under way, "Stopped", or what failed.
    QString status() const { return status_->text(); }
    // What the SWR filter cannot take, or that it leaves nothing; empty
    // while it is good.
    QString filter_note() const { return filter_problem_; }
    QString hover_text() const { return hover_->text(); }
    QPushButton* start_button() const { return start_; }
    QPushButton* stop_button() const { return stop_; }
    QPushButton* polish_button() const { return polish_button_; }
    QPushButton* put_polish_button() const { return put_polish_; }
    QProgressBar* progress_bar() const { return progress_; }
    QListWidget* history_list() const { return history_list_; }
    QChart* chart() const { return chart_; }
    // The series of the SWR bands: at most 1.5, 2, 3, above 3.
    QScatterSeries* band_series(int band) const { return bands_[static_cast<std::size_t>(band)]; }
    QScatterSeries* knife_edge_series() const { return knife_; }
    QLineSeries* front_series() const { return front_; }

    // The settings' boxes, by name: band_from, band_to, frequencies,
    // spacing_from .. director_step, error (cutting error in %),
    // swr_filter, threshold, swr_ceiling. Z0 and the world are the
    // document's conditions.
    QLineEdit* field(const QString& name) const;
    QComboBox* types_box() const { return types_; }
    QComboBox* type_filter() const { return type_filter_; }
    QComboBox* goal_figure() const { return goal_figure_; }
    QComboBox* goal_statistic() const { return goal_statistic_; }
    QComboBox* goal_aim() const { return goal_aim_; }

    QString conditions_text() const { return conditions_->text(); }

signals:
    // The user asks to change the conditions.
    void conditions_wanted();
    // A job ended: the map (its cutting errors follow), the cutting errors,
    // the polish; stopped or failed included.
    void map_ended();
    void robustness_ended();
    void polish_ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Inbox;
    void build();
    void fill_settings(const Design& design);
    Map_Settings read_settings() const;
    Polish_Settings read_polish() const;
    void start_job(const QString& what, std::function<void(Run_Context&)> work, std::function<void()> done,
                   std::function<void()> after);
    // Takes the rows the workers gave; draws them when due, or `all` now.
    void flush(bool all);
    void redraw();
    bool passes_type(const Map_Row& row) const;
    // The SWR filter's ceiling, read strictly; `note` says what it cannot
    // take, or that it shows nothing.
    std::optional<double> swr_ceiling(QString& note) const;
    int band_of(double swr) const;
    void start_robustness_with(double error);
    void hovered(const QScatterSeries* series, const QPointF& point, bool state);
    void clicked(const QScatterSeries* series, const QPointF& point);
    std::optional<std::size_t> row_at(const QScatterSeries* series, const QPointF& point) const;
    void remember(const QString& source, const Design& design, const Band_Figures* figures, const Map_Row* row);
    void put(const Box_Texts& texts, const QString& step = {});
    void say(const QString& text);

    Document& document_;
    QLabel* conditions_ = nullptr;
    QPushButton* conditions_button_ = nullptr;
    bool filled_ = false;
    std::map<QString, QLineEdit*> fields_;
    QComboBox* types_ = nullptr;
    QComboBox* type_filter_ = nullptr;
    QComboBox* goal_figure_ = nullptr;
    QComboBox* goal_statistic_ = nullptr;
    QComboBox* goal_aim_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* polish_button_ = nullptr;
    QPushButton* put_polish_ = nullptr;
    QPushButton* put_back_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* filter_note_ = nullptr;  // the hint, or what the SWR filter cannot take
    QString filter_problem_;
    QLabel* hover_ = nullptr;
    QLabel* polish_text_ = nullptr;
    QListWidget* history_list_ = nullptr;
    QChart* chart_ = nullptr;
    Zoom_Plot* view_ = nullptr;  // wheel and a dragged rectangle zoom, a right drag pans
    QPushButton* reset_zoom_ = nullptr;
    std::array<QScatterSeries*, 4> bands_{};
    QScatterSeries* knife_ = nullptr;
    QScatterSeries* chosen_mark_ = nullptr;
    QLineSeries* front_ = nullptr;
    // For each scatter series, the row of each of its points.
    std::map<const QScatterSeries*, std::vector<std::size_t>> series_rows_;

    Map_Settings settings_;
    std::vector<Map_Row> rows_;
    std::map<std::size_t, Robustness> robustness_;
    double robustness_error_ = default_cutting_error;
    std::optional<std::size_t> chosen_;
    std::optional<Polish_Result> polish_;
    Map_Settings polish_band_;
    std::vector<History_Entry> history_;

    std::shared_ptr<Inbox> inbox_;
    // Designs mapped before, not run again while the window lives.
    std::shared_ptr<Map_Cache> cache_ = std::make_shared<Map_Cache>();
    QTimer flush_timer_;
    std::size_t drawn_rows_ = 0;  // the rows when the scatter was last drawn
    std::chrono::steady_clock::time_point drawn_at_{};
    Background_Job job_;  // last, so that it ends before the rest goes
};
