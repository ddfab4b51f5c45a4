#include "app/smith_chart.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

bool finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

const QColor grid_colour(200, 200, 200);
const QColor swr_circle_colour(214, 39, 40, 140);

} // namespace

QString impedance_text(std::complex<double> z)
{
    return QStringLiteral("%1 %2 j%3 ohms")
        .arg(z.real(), 0, 'f', 2)
        .arg(z.imag() < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::fabs(z.imag()), 0, 'f', 2);
}

Smith_Chart::Smith_Chart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("smith"));
    setMouseTracking(true);
    setMinimumSize(240, 240);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void Smith_Chart::set_loci(std::vector<Locus> loci, double z0, double design_mhz)
{
    loci_ = std::move(loci);
    z0_ = z0;
    design_mhz_ = design_mhz;
    hover_.clear();
    update();
}

double Smith_Chart::radius() const { return std::max(10.0, std::min(width(), height() - 40) / 2.0 - 16); }

QPointF Smith_Chart::centre() const { return {width() / 2.0, (height() - 40) / 2.0 + 4}; }

QPointF Smith_Chart::position_of(std::complex<double> gamma) const
{
    const QPointF c = centre();
    return {c.x() + gamma.real() * radius(), c.y() - gamma.imag() * radius()};
}

const Smith_Chart::Point* Smith_Chart::design_point(const Locus& locus) const
{
    const Point* best = nullptr;
    for (const Point& p : locus.points)
        if (finite(p.z) && (!best || std::fabs(p.mhz - design_mhz_) < std::fabs(best->mhz - design_mhz_)))
            best = &p;
    return best;
}

std::optional<QPointF> Smith_Chart::design_mark(std::size_t locus) const
{
    if (locus >= loci_.size())
        return std::nullopt;
    const Point* p = design_point(loci_[locus]);
    if (!p)
        return std::nullopt;
    return position_of(gamma_of(p->z));
}

QString Smith_Chart::hover_text(QPointF at) const
{
    double nearest = 8;  // pixels
    QString text;
    for (const Locus& locus : loci_)
        for (const Point& p : locus.points) {
            if (!finite(p.z))
                continue;
            const QPointF d = position_of(gamma_of(p.z)) - at;
            const double distance = std::hypot(d.x(), d.y());
            if (distance <= nearest) {
                nearest = distance;
                text = QStringLiteral("%1: %2 MHz, %3").arg(locus.name).arg(p.mhz, 0, 'f', 3).arg(impedance_text(p.z));
            }
        }
    return text;
}

void Smith_Chart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = radius();
    const QPointF c = centre();
    // A circle of the gamma plane, centre and radius in gamma.
    const auto circle = [&](std::complex<double> centre_gamma, double radius_gamma) {
        const QPointF at = position_of(centre_gamma);
        painter.drawEllipse(at, radius_gamma * r, radius_gamma * r);
    };

    QPainterPath unit;
    unit.addEllipse(c, r, r);
    painter.setPen(QPen(grid_colour, 1));
    painter.setClipPath(unit);
    // Constant resistance r/Z0: centre r/(1+r), radius 1/(1+r); constant
    // reactance x: centre 1 + j/x, radius 1/|x|, inside the unit circle.
    for (double rn : {0.2, 0.5, 1.0, 2.0, 5.0})
        circle({rn / (1 + rn), 0}, 1 / (1 + rn));
    for (double xn : {0.2, 0.5, 1.0, 2.0, 5.0})
        for (double sign : {1.0, -1.0})
            circle({1, sign / xn}, 1 / xn);
    painter.drawLine(position_of({-1, 0}), position_of({1, 0}));
    painter.setClipping(false);
    painter.setPen(QPen(Qt::darkGray, 1.5));
    painter.drawEllipse(c, r, r);

    // Labels of the resistance circles along the real axis.
    painter.setPen(Qt::darkGray);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    for (double rn : {0.2, 0.5, 1.0, 2.0, 5.0}) {
        const QPointF at = position_of({(rn - 1) / (rn + 1), 0});
        painter.drawText(at + QPointF(2, -3), QString::number(rn * z0_, 'g', 4));
    }

    // SWR circles: |gamma| = (s - 1) / (s + 1).
    painter.setPen(QPen(swr_circle_colour, 1.2, Qt::DashLine));
    for (double s : {1.5, 2.0, 3.0}) {
        const double g = (s - 1) / (s + 1);
        circle({0, 0}, g);
        painter.drawText(position_of({g * 0.7071, g * 0.7071}) + QPointF(3, -3), QStringLiteral("%1:1").arg(s));
    }

    // The loci, and a dot at each one's design frequency.
    double legend_x = 8;
    for (std::size_t i = 0; i < loci_.size(); ++i) {
        const Locus& locus = loci_[i];
        painter.setPen(QPen(locus.colour, 2.2, locus.style));
        QPainterPath path;
        bool open = false;
        for (const Point& p : locus.points) {
            if (!finite(p.z)) {
                open = false;
                continue;
            }
            const QPointF at = position_of(gamma_of(p.z));
            if (open)
                path.lineTo(at);
            else
                path.moveTo(at);
            open = true;
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        if (locus.marks_design)
            if (const auto mark = design_mark(i)) {
                painter.setBrush(locus.colour);
                painter.setPen(QPen(Qt::black, 1));
                painter.drawEllipse(*mark, 4.5, 4.5);
                painter.setBrush(Qt::NoBrush);
            }
        // The legend along the foot.
        const double y = height() - 14;
        painter.setPen(QPen(locus.colour, 2.2, locus.style));
        painter.drawLine(QPointF(legend_x, y), QPointF(legend_x + 22, y));
        painter.setPen(palette().color(QPalette::Text));
        painter.setFont(font());
        const QString name = locus.name;
        painter.drawText(QPointF(legend_x + 26, y + 4), name);
        legend_x += 40 + painter.fontMetrics().horizontalAdvance(name);
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(8, 14), QStringLiteral("Z0 %1 ohms; dots: the points nearest the design frequency, %2 MHz")
                                         .arg(QString::number(z0_, 'g', 6))
                                         .arg(QString::number(design_mhz_, 'g', 8)));
    if (!hover_.isEmpty())
        painter.drawText(QPointF(8, 30), hover_);
}

void Smith_Chart::mouseMoveEvent(QMouseEvent* event)
{
    const QString text = hover_text(event->position());
    if (text != hover_) {
        hover_ = text;
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPosition().toPoint(), text, this);
        update();
    }
}

void Smith_Chart::leaveEvent(QEvent*)
{
    hover_.clear();
    update();
}
