#include "app/zoom_plot.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>

namespace {

// Decimals that show every multiple of `step` exactly.
int decimals_of(double step)
{
    int d = 0;
    while (d < 9) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * scaled)
            break;
        ++d;
    }
    return d;
}

// Qt Charts' padding of a label on either side, and the margin of its text.
constexpr double label_padding = 4;
constexpr double text_margin = 0.5;

} // namespace

Axis_Ticks axis_ticks(double low, double high, int most, bool widen, double origin)
{
    if (!std::isfinite(low) || !std::isfinite(high)) {
        low = 0;
        high = 1;
    }
    if (!(high > low)) {
        const double half = std::max(std::fabs(low) * 0.05, 0.5);
        low -= half;
        high += half;
    }
    most = std::max(most, 2);
    const auto count = [&](double step) {
        if (widen) {
            const double first = std::floor((low - origin) / step + 1e-9);
            const double last = std::ceil((high - origin) / step - 1e-9);
            return last - first + 1;
        }
        return std::floor((high - origin) / step + 1e-9) - std::ceil((low - origin) / step - 1e-9) + 1;
    };
    // The smallest round step that leaves no more than `most` ticks. A
    // range widened across its origin has three at least: with room for
    // fewer it keeps its ends.
    double step = 0;
    for (double magnitude = std::pow(10.0, std::floor(std::log10((high - low) / most))); step == 0; magnitude *= 10) {
        for (const double f : {1.0, 2.0, 2.5, 5.0})
            if (count(f * magnitude) <= most) {
                step = f * magnitude;
                break;
            }
        if (step == 0 && magnitude > 10 * (high - low)) {
            if (!widen)
                step = magnitude;  // a tick at most, inside
            widen = false;
        }
    }
    Axis_Ticks t;
    t.step = step;
    t.decimals = decimals_of(step);
    t.count = static_cast<int>(count(step));
    if (widen) {
        t.low = origin + std::floor((low - origin) / step + 1e-9) * step;
        t.high = origin + std::ceil((high - origin) / step - 1e-9) * step;
        t.anchor = t.low;
    } else {
        t.low = low;
        t.high = high;
        t.anchor = origin + std::ceil((low - origin) / step - 1e-9) * step;
    }
    return t;
}

int labels_room(double length, double extent, bool vertical)
{
    const double share = extent + 2 * text_margin + 2 * label_padding;
    // Along a vertical axis a label's share reaches a little past the plot's
    // ends, whose labels stand on them: one more than the plot's length holds.
    const int room = static_cast<int>(std::floor(length / share)) + (vertical ? 1 : 0);
    return std::max(room, 2);
}

Zoom_Plot::Zoom_Plot(QChart* chart, QWidget* parent) : QChartView(chart, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(NoRubberBand);  // its own, which keeps the ticks round
}

QValueAxis* Zoom_Plot::axis(Qt::Orientation orientation) const
{
    const QList<QAbstractAxis*> axes = chart()->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

void Zoom_Plot::set_home(Qt::Orientation orientation, double low, double high, bool widen, double origin)
{
    Axis& s = state(orientation);
    s.home_low = low;
    s.home_high = high;
    s.widen = widen;
    s.origin = origin;
    apply(orientation);
}

void Zoom_Plot::show_range(Qt::Orientation orientation, double low, double high)
{
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high))
        return;
    state(orientation).zoom = std::pair(low, high);
    apply(orientation);
}

std::pair<double, double> Zoom_Plot::shown(Qt::Orientation orientation) const
{
    const QValueAxis* a = axis(orientation);
    return a ? std::pair(a->min(), a->max()) : std::pair(0.0, 1.0);
}

bool Zoom_Plot::zoomed() const { return axes_[0].zoom || axes_[1].zoom; }

void Zoom_Plot::set_zoom(Qt::Orientation orientation, std::optional<std::pair<double, double>> range)
{
    if (range && !(range->second > range->first))
        return;
    state(orientation).zoom = range;
    apply(orientation);
}

void Zoom_Plot::reset_zoom()
{
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        state(o).zoom.reset();
        apply(o);
    }
}

void Zoom_Plot::fit_ticks()
{
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical})
        apply(o);
}

void Zoom_Plot::apply(Qt::Orientation orientation)
{
    QValueAxis* a = axis(orientation);
    if (!a)
        return;
    const Axis& s = state(orientation);
    // A zoomed range stays as the user drew it; the data's goes out to
    // round numbers where it asks.
    const double low = s.zoom ? s.zoom->first : s.home_low;
    const double high = s.zoom ? s.zoom->second : s.home_high;
    const bool widen = !s.zoom && s.widen;
    const bool vertical = orientation == Qt::Vertical;
    const QRectF area = chart()->plotArea();
    const double length = vertical ? area.height() : area.width();
    const QFontMetricsF metrics(a->labelsFont());
    Axis_Ticks t;
    if (vertical) {
        t = axis_ticks(low, high, labels_room(length, metrics.height(), true), widen, s.origin);
    } else {
        // A label's width depends on the decimals its step asks: the ticks
        // for labels of so many decimals, until they ask no more.
        for (int decimals = 0; decimals < 10; ++decimals) {
            const auto widest = [&](std::initializer_list<double> values, int d) {
                double w = 0;
                for (const double v : values)
                    w = std::max(w, metrics.horizontalAdvance(QString::number(v, 'f', d)));
                return w;
            };
            t = axis_ticks(low, high, labels_room(length, widest({low, high}, decimals), false), widen, s.origin);
            // The ends widened to round numbers may be the wider labels.
            if (t.decimals <= decimals &&
                t.count <= labels_room(length, widest({low, high, t.low, t.high}, decimals), false))
                break;
        }
    }
    const QString format = QStringLiteral("%.%1f").arg(t.decimals);
    // A hair past an exact end, so that a tick on it is drawn.
    const double top = widen ? t.high : t.high + (t.high - t.low) * 1e-9;
    // Each change lays the chart's labels out anew: only what changed.
    if (a->min() == t.low && a->max() == top && a->tickType() == QValueAxis::TicksDynamic &&
        a->tickInterval() == t.step && a->tickAnchor() == t.anchor && a->labelFormat() == format)
        return;
    // The old interval over a new, wider range would lay out tens of
    // thousands of ticks: a fixed count stands in while the range changes.
    a->setTickType(QValueAxis::TicksFixed);
    a->setRange(t.low, top);
    a->setTickAnchor(t.anchor);
    a->setTickInterval(t.step);
    a->setTickType(QValueAxis::TicksDynamic);
    a->setLabelFormat(format);
}

void Zoom_Plot::zoom_at(QPointF at, double factor)
{
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(at));
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const auto [low, high] = shown(o);
        const double centre = o == Qt::Horizontal ? value.x() : value.y();
        show_range(o, centre - (centre - low) * factor, centre + (high - centre) * factor);
    }
    emit zoom_changed();
}

void Zoom_Plot::zoom_into(const QRect& rectangle)
{
    const QRectF area = chart()->plotArea();
    const QRectF r = QRectF(chart()->mapFromScene(mapToScene(rectangle.topLeft())),
                            chart()->mapFromScene(mapToScene(rectangle.bottomRight())))
                         .normalized()
                         .intersected(area);
    if (r.isEmpty())
        return;
    const QPointF a = chart()->mapToValue(r.topLeft());
    const QPointF b = chart()->mapToValue(r.bottomRight());
    // A drag along one axis zooms that one alone.
    constexpr double least = 6;
    if (r.width() >= least)
        show_range(Qt::Horizontal, std::min(a.x(), b.x()), std::max(a.x(), b.x()));
    if (r.height() >= least)
        show_range(Qt::Vertical, std::min(a.y(), b.y()), std::max(a.y(), b.y()));
    emit zoom_changed();
}

void Zoom_Plot::pan_by(QPoint by)
{
    const QRectF area = chart()->plotArea();
    if (area.isEmpty())
        return;
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const auto [low, high] = shown(o);
        const double shift = o == Qt::Horizontal ? -by.x() / area.width() * (high - low)
                                                 : by.y() / area.height() * (high - low);
        if (shift != 0)
            show_range(o, low + shift, high + shift);
    }
    emit zoom_changed();
}

void Zoom_Plot::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    chart()->layout()->activate();
    fit_ticks();
    emit resized();
}

void Zoom_Plot::wheelEvent(QWheelEvent* event)
{
    const QPointF at = mapToScene(event->position().toPoint());
    // Over the axes or the legend the wheel scrolls what holds the plot.
    if (!chart()->plotArea().contains(chart()->mapFromScene(at)) || event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    zoom_at(at, std::pow(notch, event->angleDelta().y() / 120.0));
    event->accept();
}

void Zoom_Plot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        drag_ = Drag::pan;
        last_pan_ = event->position().toPoint();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        drag_ = Drag::maybe_band;
        pressed_at_ = event->position().toPoint();
    }
    QChartView::mousePressEvent(event);  // a click on a point stays the chart's
}

void Zoom_Plot::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (drag_ == Drag::pan) {
        pan_by(at - last_pan_);
        last_pan_ = at;
        event->accept();
        return;
    }
    if (drag_ == Drag::maybe_band && (at - pressed_at_).manhattanLength() >= QApplication::startDragDistance()) {
        drag_ = Drag::band;
        // The press becomes a drag: the point pressed, if any, gets no click.
        if (scene() && scene()->mouseGrabberItem())
            scene()->mouseGrabberItem()->ungrabMouse();
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->show();
    }
    if (drag_ == Drag::band) {
        band_->setGeometry(QRect(pressed_at_, at).normalized());
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void Zoom_Plot::mouseReleaseEvent(QMouseEvent* event)
{
    const Drag was = drag_;
    drag_ = Drag::none;
    if (was == Drag::pan) {
        event->accept();
        return;
    }
    if (was == Drag::band) {
        band_->hide();
        zoom_into(QRect(pressed_at_, event->position().toPoint()).normalized());
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}
