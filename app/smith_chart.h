#pragma once

#include <complex>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

// A Smith chart of impedance loci against a reference Z0, drawn with
// QPainter: Qt Charts has no chart of its own for it, and its circles and
// arcs are a few lines of painting. The grid of constant resistance and
// reactance, the SWR circles at 1.5, 2 and 3, each locus with its point at
// the design frequency marked, and on hover the nearest point's frequency
// and impedance.
class Smith_Chart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        double mhz = 0;
        std::complex<double> z;  // ohms
    };
    struct Locus {
        QString name;
        QColor colour;
        std::vector<Point> points;  // in frequency order; a point not finite is left out
        // A dot at the point nearest the design frequency: a computed point,
        // never one between them.
        bool marks_design = true;
        Qt::PenStyle style = Qt::SolidLine;
    };

    explicit Smith_Chart(QWidget* parent = nullptr);

    void set_loci(std::vector<Locus> loci, double z0, double design_mhz);
    const std::vector<Locus>& loci() const { return loci_; }
    double z0() const { return z0_; }

    // The reflection coefficient of z against the chart's Z0.
    std::complex<double> gamma_of(std::complex<double> z) const { return (z - z0_) / (z + z0_); }
    // Where a reflection coefficient is drawn in the widget.
    QPointF position_of(std::complex<double> gamma) const;
    // Where the locus's design-frequency mark is, if it has points.
    std::optional<QPointF> design_mark(std::size_t locus) const;
    // The words hover shows for a position: the nearest point within a few
    // pixels, its locus, frequency and impedance; empty when none is near.
    QString hover_text(QPointF at) const;
    QString shown_hover() const { return hover_; }

    QSize sizeHint() const override { return {520, 520}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Point* design_point(const Locus& locus) const;
    double radius() const;
    QPointF centre() const;

    std::vector<Locus> loci_;
    double z0_ = 50;
    double design_mhz_ = 0;
    QString hover_;
};

// An impedance in words: "32.62 - j23.81 ohms".
QString impedance_text(std::complex<double> z);
