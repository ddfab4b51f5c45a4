#pragma once

#include <array>
#include <optional>
#include <utility>

#include <QChartView>
#include <QPoint>

class QRubberBand;
class QValueAxis;

// The ticks of an axis that Qt Charts shows whole: at multiples of a round
// step (1, 2, 2.5 or 5 times a power of ten, from `origin`), no more of them
// than `most`, labelled with the step's decimals. `widen`: the range goes
// out to whole steps (a value's axis); else it stays as given (a sweep's
// band) with the ticks inside it.
struct Axis_Ticks {
    double low = 0;
    double high = 1;
    double step = 1;
    double anchor = 0;  // the first tick
    int decimals = 0;
    int count = 2;      // ticks
};
Axis_Ticks axis_ticks(double low, double high, int most, bool widen, double origin = 0);

// How many labels fit along an axis `length` pixels long without Qt Charts
// cutting them to "...": it gives each label its share of the axis less
// 4 pixels either side, and cuts the text that does not fit that share.
// `extent` is a label's height (a vertical axis) or its widest width (a
// horizontal one).
int labels_room(double length, double extent, bool vertical);

// A chart view with value axes (its first horizontal and first vertical
// one) whose ticks always fit its size, and which the user zooms and pans:
// the mouse wheel zooms about the pointer, a rectangle dragged with the
// left button zooms into it, a drag with the right or middle button pans,
// and reset_zoom() shows the whole again. A click stays the chart's (a
// point of a series).
class Zoom_Plot : public QChartView {
    Q_OBJECT
public:
    explicit Zoom_Plot(QChart* chart, QWidget* parent = nullptr);

    // The range an axis shows while not zoomed: the data's. `widen`: its
    // ends go out to round numbers; `origin`: where the ticks count from.
    void set_home(Qt::Orientation orientation, double low, double high, bool widen, double origin = 0);
    // Shows [low, high] along an axis, zoomed, as the user's zoom does.
    void show_range(Qt::Orientation orientation, double low, double high);
    // What an axis shows now.
    std::pair<double, double> shown(Qt::Orientation orientation) const;
    bool zoomed() const;
    void reset_zoom();
    // The range the user zoomed an axis to, none while it shows the data's;
    // set_zoom puts one (another plot's) or none.
    std::optional<std::pair<double, double>> zoom(Qt::Orientation orientation) const { return state(orientation).zoom; }
    void set_zoom(Qt::Orientation orientation, std::optional<std::pair<double, double>> range);
    // Sets every axis's ticks anew for the plot's size now.
    void fit_ticks();

    // Zooms about a point of the plot area (scene coordinates) by `factor`
    // (below 1 in, above 1 out), as the wheel does.
    void zoom_at(QPointF at, double factor);
    // Zooms into a rectangle of the view (widget coordinates), as a drag does.
    void zoom_into(const QRect& rectangle);
    // Moves what is shown by a drag of `by` pixels, as a right drag does.
    void pan_by(QPoint by);

    // The wheel's zoom for one notch.
    static constexpr double notch = 0.8;

signals:
    // The user zoomed, panned or reset: the horizontal range of a plot
    // whose frequency axis others share follows.
    void zoom_changed();
    // Laid out at a new size.
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Axis {
        double home_low = 0;
        double home_high = 1;
        bool widen = true;
        double origin = 0;
        std::optional<std::pair<double, double>> zoom;
    };
    QValueAxis* axis(Qt::Orientation orientation) const;
    Axis& state(Qt::Orientation orientation) { return axes_[orientation == Qt::Horizontal ? 0 : 1]; }
    const Axis& state(Qt::Orientation orientation) const { return axes_[orientation == Qt::Horizontal ? 0 : 1]; }
    void apply(Qt::Orientation orientation);

    std::array<Axis, 2> axes_;
    QRubberBand* band_ = nullptr;
    QPoint pressed_at_;
    enum class Drag { none, maybe_band, band, pan } drag_ = Drag::none;
    QPoint last_pan_;
};
