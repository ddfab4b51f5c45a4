#pragma once

#include <functional>
#include <optional>

#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QWidget>

#include "app/export_file.h"
#include "app/view_form.h"
#include "tuning/pattern.h"

class Polar_Plot;
class QCategoryAxis;

// The pattern window: the azimuth and elevation cuts of the source's
// design, drawn as polar plots with their figures beside them, in the
// document's conditions. It recomputes when asked (a change of the design,
// Refresh, other conditions) and runs nothing while closed; a failure shows
// its line of text in place of the plots.
class Pattern_Form : public View_Form {
    Q_OBJECT
public:
    explicit Pattern_Form(Document& document, QWidget* owner = nullptr);

    // Draws a computed pattern; the curves drawn so far stay faintly behind.
    void draw(const Pattern& pattern);

    // How exports ask for a file name: (title, suggested name, filter), an
    // empty answer for a cancel. Qt's own dialog unless a test replaces it.
    File_Chooser choose_file;
    enum class Export { png, svg, csv };
    void export_cut(Plane plane, Export kind);

    // What the window shows, for tests and the benchmark.
    const std::optional<Pattern>& pattern() const { return pattern_; }
    QString message() const;  // the line shown instead of the plots; empty while they show
    QString status() const { return page_.status->text(); }
    QString figure(Plane plane, const char* name) const;
    QPushButton* refresh_button() const { return page_.refresh; }
    QPushButton* export_button(Plane plane, Export kind) const;
    QChartView* plot(Plane plane) const;
    // The plot's angles: each label at its angle on the chart, clockwise
    // from the top.
    QCategoryAxis* angular_axis(Plane plane) const;
    QLineSeries* curve(Plane plane) const;
    QLineSeries* previous_curve(Plane plane) const;

private:
    Job prepare() override;
    void show_failure(const QString& message) override { fail(message); }
    Polar_Plot* plot_of(Plane plane) const { return plane == Plane::azimuth ? azimuth_ : elevation_; }
    void show_figures(Plane plane, const Cut& cut, const Figures& f);
    void fail(const QString& message);

    Drawing_Page page_;
    Polar_Plot* azimuth_;
    Polar_Plot* elevation_;
    QWidget* figures_;
    std::optional<Pattern> pattern_;
};
