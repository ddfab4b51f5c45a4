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

#include <QCheckBox>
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
#include "tuning/map_parts.h"
#include "tuning/polish.h"

class QChart;
class QChartView;
class Zoom_Plot;
class QLineSeries;
class QScatterSeries;

// The window "Trade-offs - Halvorn": the map of every two-element design of
// a band (at each height of a range, over a ground) as a scatter of
// worst-in-band gain against worst-in-band F/B, one height at a time, its
// front, the cutting errors of the designs no other beats, the polish of one
// design, and the history of designs put into the main window; or the same
// of a map read from a file. Its work runs as background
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
    // Reads a map step's output (CSV or JSON, a merged one or a part) off
    // the window's thread and shows it as a map made here, its settings in
    // the boxes; says what of its world is not the conditions'.
    void open_map(const QString& file);
    bool open_map_file();  // asks for the file (choose_open) first
    // Stops the running job, if one runs, and waits for its end.
    void stop();
    bool computing() const { return job_.running(); }

    // The rows mapped so far (all of them once the map has ended), and the
    // settings they were mapped with.
    const std::vector<Map_Row>& rows() const { return rows_; }
    const Map_Settings& settings() const { return settings_; }
    // The cutting errors the map computed, by row index: those of the rows
    // no other beats (none for a map read from a file).
    const std::map<std::size_t, Robustness>& robustness() const { return robustness_; }
    // The file the rows were read from; empty for a map made here.
    const QString& source() const { return source_; }
    // The heights the rows were mapped at (none in free space), and the
    // one the scatter shows.
    const std::vector<double>& heights() const { return heights_; }
    std::optional<double> shown_height() const;
    // Whether the SWR filter and the colours read the SWR through each
    // design's hairpin (asked for, and the map has it).
    bool matched_swr() const;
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
        std::optional<Conditions> conditions;  // put with the texts
    };
    const std::vector<History_Entry>& history() const { return history_; }

    // The texts a row goes into the boxes with, and the conditions with
    // them: a row's height where the map has heights; for a map read from a
    // file, its ground, metal and Z0 too. None where the conditions hold.
    Box_Texts texts_of(const Design& design) const;
    std::optional<Conditions> world_of(const Map_Row& row) const;

    File_Chooser choose_file;
    File_Chooser choose_open;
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
    // spacing_from .. director_step, heights, error (cutting error in %),
    // swr_filter, threshold, swr_ceiling. Z0 and the world are the
    // document's conditions.
    QLineEdit* field(const QString& name) const;
    QComboBox* types_box() const { return types_; }
    QComboBox* feed_box() const { return feed_; }  // resonant, best SWR
    QCheckBox* hairpin_box() const { return hairpin_; }
    QComboBox* height_box() const { return height_shown_; }
    QComboBox* swr_of_box() const { return swr_of_; }  // direct, through the hairpin
    QComboBox* type_filter() const { return type_filter_; }
    QComboBox* goal_figure() const { return goal_figure_; }
    QComboBox* goal_statistic() const { return goal_statistic_; }
    QComboBox* goal_aim() const { return goal_aim_; }

    QString conditions_text() const { return conditions_->text(); }

signals:
    // The user asks to change the conditions.
    void conditions_wanted();
    // A job ended: the map with its cutting errors, the reading of a file,
    // the polish; stopped or failed included.
    void map_ended();
    void map_opened();
    void polish_ended();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Inbox;
    void build();
    void fill_settings(const Map_Settings& settings);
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
    void note_heights(const std::vector<Map_Row>& rows);
    void show_part(const Map_Part& part, const QString& file);
    void hovered(const QScatterSeries* series, const QPointF& point, bool state);
    void clicked(const QScatterSeries* series, const QPointF& point);
    std::optional<std::size_t> row_at(const QScatterSeries* series, const QPointF& point) const;
    // The shown row drawn under a pixel of the scatter's view, if any.
    std::optional<std::size_t> row_near(const QPoint& pixel) const;
    void hover_at(const QPoint& pixel);
    void remember(const QString& source, const Design& design, const Band_Figures* figures, const Map_Row* row,
                  const std::optional<Conditions>& conditions);
    void put(const Box_Texts& texts, const std::optional<Conditions>& conditions, const QString& step);
    void say(const QString& text);

    Document& document_;
    QLabel* conditions_ = nullptr;
    QPushButton* conditions_button_ = nullptr;
    bool filled_ = false;
    std::map<QString, QLineEdit*> fields_;
    QComboBox* types_ = nullptr;
    QComboBox* feed_ = nullptr;
    QCheckBox* hairpin_ = nullptr;
    QComboBox* height_shown_ = nullptr;
    QComboBox* swr_of_ = nullptr;
    QComboBox* type_filter_ = nullptr;
    QComboBox* goal_figure_ = nullptr;
    QComboBox* goal_statistic_ = nullptr;
    QComboBox* goal_aim_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* csv_ = nullptr;
    QPushButton* open_ = nullptr;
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
    std::vector<double> heights_;  // of the rows, ascending
    QString source_;
    std::optional<std::size_t> chosen_;
    std::optional<std::size_t> hovered_;  // the row under the pointer
    std::optional<Polish_Result> polish_;
    Map_Settings polish_band_;
    std::optional<Conditions> polish_world_;
    std::vector<History_Entry> history_;

    std::shared_ptr<Inbox> inbox_;
    // Designs mapped before, not run again while the window lives.
    std::shared_ptr<Map_Cache> cache_ = std::make_shared<Map_Cache>();
    QTimer flush_timer_;
    std::size_t drawn_rows_ = 0;  // the rows when the scatter was last drawn
    std::chrono::steady_clock::time_point drawn_at_{};
    Background_Job job_;  // last, so that it ends before the rest goes
};
