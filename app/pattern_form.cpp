#include "app/pattern_form.h"


#include <algorithm>
#include <map>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include <QCategoryAxis>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolarChart>
#include <QVBoxLayout>

#include "app/export_sheet.h"
#include "app/figure_text.h"
#include "app/flow_pair.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

constexpr double floor_db = -40;  // the centre of a plot

// The radius for a gain against the maximum, the floor at the centre.
double radius(double db) { return plot_radius(db, -floor_db); }

// Qt's polar chart counts its angle clockwise from the top. The plots turn
// the engine's angles so that the boom lies across them, the parasitic
// element's side to the right: phi 0 (or the horizon past the parasitic
// element) at the right, phi 90 (or the zenith) at the top.
double position(double angle) { return std::fmod(std::fmod(90 - angle, 360.0) + 360.0, 360.0); }

// A beamwidth to a tenth.
QString tenths_of_degrees(double angle) { return QString::number(angle, 'f', 1) + QChar(0x00B0); }
QString plane_name(Plane plane) { return plane == Plane::azimuth ? QStringLiteral("azimuth") : QStringLiteral("elevation"); }

// The labels of the angular grid, every 30 degrees of the chart's angle
// from the top, with the chart's angle of each, in its order. Azimuth counts
// phi; elevation counts from the horizon the beam points to (0) over the
// zenith (90), as the figures and the table do: from the horizon past the
// driven element where `from_driven`, else past the parasitic element. The
// two directions along the boom name the element they point past.
std::vector<std::pair<QString, double>> angular_labels(Plane plane, bool from_driven)
{
    std::vector<std::pair<QString, double>> labels;
    for (int p = 0; p < 360; p += 30) {
        // The elevation cut has no lower half: it ends at the horizons.
        if (plane == Plane::elevation && p > 90 && p < 270)
            continue;
        const double angle = plane == Plane::azimuth ? std::fmod(450.0 - p, 360.0) : (p <= 90 ? 90 - p : 450 - p);
        const double shown = plane == Plane::elevation && from_driven ? 180 - angle : angle;
        QString text = degrees(shown);
        if (angle == 0)
            text += QStringLiteral("<br>past parasitic");
        else if (angle == 180)
            text += QStringLiteral("<br>past driven");
        labels.emplace_back(text, p);
    }
    return labels;
}

QString direction_text(Plane plane, double angle)
{
    if (plane == Plane::azimuth) {
        QString text = QChar(0x03C6) + QStringLiteral(" ") + degrees(angle);
        if (angle == 0)
            text += QStringLiteral(", past the parasitic element");
        else if (angle == 180)
            text += QStringLiteral(", past the driven element");
        return text;
    }
    if (angle == 90)
        return QStringLiteral("straight up");
    const QString side = angle < 90 ? QStringLiteral("parasitic") : QStringLiteral("driven");
    const double up = std::min(angle, 180 - angle);
    return (up == 0 ? QStringLiteral("along the boom") : tenths_of_degrees(up) + QStringLiteral(" up")) +
           QStringLiteral(", past the ") + side + QStringLiteral(" element");
}

QString ratio_text(double db) { return minus(QString::number(db, 'f', 2)) + QStringLiteral(" dB"); }

// A cut's figures in words, by the name of the window's label for each:
// the window and the exports both write them from the cut's values.
std::vector<std::pair<const char*, QString>> figure_texts(Plane plane, const Cut& cut, const Figures& f)
{
    QString take_off;
    if (plane == Plane::azimuth)
        take_off = cut.elevation != 0 ? QStringLiteral("cut at ") + tenths_of_degrees(cut.elevation) : QString();
    else
        take_off = f.take_off ? tenths_of_degrees(*f.take_off) : QStringLiteral("none in free space");
    return {{"max_gain", gain_text(f.max_gain)},
            {"direction", direction_text(plane, f.max_angle)},
            {"front_to_back", ratio_text(f.front_to_back)},
            {"front_to_rear", ratio_text(f.front_to_rear)},
            {"beamwidth", f.beamwidth ? tenths_of_degrees(*f.beamwidth) : QStringLiteral("no -3 dB edges in the cut")},
            {"take_off", take_off}};
}

} // namespace

// One cut as a polar plot in dB against its maximum, with the curve drawn
// before it in a faint pen and a spoke at the maximum.
class Polar_Plot : public QChartView {
public:
    // Built on its chart: a chart set later would leave the view's own
    // first chart to nobody.
    Polar_Plot(Plane plane, QWidget* parent) : QChartView(new QPolarChart(), parent), plane_(plane)
    {
        setObjectName(plane_name(plane));
        setRenderHint(QPainter::Antialiasing);
        // As small as the labels round the circle stay whole; so small
        // that both fit side by side in the views window beside the main
        // window at 1280 x 800.
        setMinimumSize(300, 300);
        auto* chart = static_cast<QPolarChart*>(QChartView::chart());
        chart->setTitle(plane == Plane::azimuth ? QStringLiteral("Azimuth") : QStringLiteral("Elevation"));
        chart->setBackgroundRoundness(0);
        chart->legend()->setAlignment(Qt::AlignBottom);
        chart->setMargins(QMargins(14, 4, 14, 4));

        angular_ = new QCategoryAxis();
        angular_->setRange(0, 360);
        angular_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (const auto& [text, at] : angular_labels(plane, from_driven_))
            angular_->append(text, at);
        chart->addAxis(angular_, QPolarChart::PolarOrientationAngular);

        auto* radial = new QCategoryAxis();
        // A hair beyond the rim, or the chart leaves out the rim's label.
        radial->setRange(0, 1 + 1e-6);
        radial->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        for (const auto& [label, db] : {std::pair{"-30", -30.0}, {"-20", -20.0}, {"-10", -10.0}, {"-3", -3.0}, {"0 dB", 0.0}})
            radial->append(minus(QString::fromLatin1(label)), radius(db));
        chart->addAxis(radial, QPolarChart::PolarOrientationRadial);

        previous_ = new QLineSeries();
        previous_->setName(QStringLiteral("before"));
        previous_->setPen(QPen(QColor(150, 150, 150, 140), 1.5, Qt::DashLine));
        curve_ = new QLineSeries();
        curve_->setName(QStringLiteral("now"));
        curve_->setPen(QPen(QColor(0, 70, 180), 2));
        marker_ = new QLineSeries();
        marker_->setName(QStringLiteral("maximum"));
        marker_->setPen(QPen(QColor(200, 40, 30), 1.5, Qt::DashDotLine));
        for (QLineSeries* series : {previous_, curve_, marker_}) {
            chart->addSeries(series);
            series->attachAxis(angular_);
            series->attachAxis(radial);
        }

        scale_ = new QLabel(parent);
        scale_->setObjectName(plane_name(plane) + QStringLiteral("_scale"));
        scale_->setAlignment(Qt::AlignCenter);
        // Its text never widens the plot's column.
        scale_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        scale_->setMinimumHeight(scale_->fontMetrics().lineSpacing());  // the same before the first drawing
        scale_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    QLineSeries* curve() const { return curve_; }
    QLineSeries* previous() const { return previous_; }

    // The scale's line, under the plot: what 0 dB stands for.
    QLabel* scale() const { return scale_; }

    QCategoryAxis* angular_axis() const { return angular_; }

    void draw(const Cut& cut, const Figures& f)
    {
        // The elevation angles count from the horizon the beam points to,
        // as the table's do (cut_table): which one, its maximum says.
        const bool from_driven = plane_ == Plane::elevation && f.max_angle > 90;
        if (from_driven != from_driven_) {
            from_driven_ = from_driven;
            for (const QString& label : angular_->categoriesLabels())
                angular_->remove(label);
            for (const auto& [text, at] : angular_labels(plane_, from_driven_))
                angular_->append(text, at);
        }
        previous_->replace(curve_->points());  // against the maximum then shown
        curve_->replace(points(cut, f.max_gain));
        marker_->replace(QList<QPointF>{{position(f.max_angle), 0}, {position(f.max_angle), 1}});
        QString title = plane_ == Plane::azimuth ? QStringLiteral("Azimuth (") + QChar(0x03C6) + QLatin1Char(')')
                                                 : QStringLiteral("Elevation through the boom");
        if (plane_ == Plane::azimuth && cut.elevation != 0)
            title += QStringLiteral(", ") + degrees(cut.elevation) + QStringLiteral(" up");
        // A new title lays the whole chart out again, axes and curves, which
        // costs more than the rest of a drawing: the gain of 0 dB, new with
        // every design, stands in a line of its own outside the chart.
        if (chart()->title() != title)
            chart()->setTitle(title);
        scale_->setText(QStringLiteral("0 dB = ") + gain_text(f.max_gain) + QStringLiteral(", centre ") +
                        minus(QStringLiteral("-40 dB")));
    }

private:
    // The cut as the chart draws it: in order of the chart's angle, from the
    // top round to the top again. An elevation cut closes along the horizon
    // through the centre, so no line crosses its empty lower half.
    QList<QPointF> points(const Cut& cut, double max_gain) const
    {
        std::vector<QPointF> at;
        for (const Cut_Point& p : cut.points) {
            if (plane_ == Plane::azimuth && p.angle >= 360)
                continue;
            at.emplace_back(position(p.angle), radius(p.gain - max_gain));
        }
        std::sort(at.begin(), at.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        QList<QPointF> line;
        for (const QPointF& p : at) {
            if (plane_ == Plane::elevation && p.x() > 90 && (line.isEmpty() || line.back().x() <= 90)) {
                line.append({90, 0});
                line.append({270, 0});
            }
            line.append(p);
        }
        if (!at.empty() && at.front().x() == 0)
            line.append({360, at.front().y()});
        return line;
    }

    Plane plane_;
    QCategoryAxis* angular_ = nullptr;
    bool from_driven_ = false;  // elevation: the angles count from the horizon past the driven element
    QLineSeries* previous_;
    QLineSeries* curve_;
    QLineSeries* marker_;
    QLabel* scale_;
};

Pattern_Form::Pattern_Form(Document& document, QWidget* owner)
    : View_Form(document, QStringLiteral("The pattern could not be computed (%1). Check the design and press Refresh."),
                owner)
{
    setObjectName(QStringLiteral("Pattern_Form"));
    setWindowTitle(QStringLiteral("Pattern - Halvorn"));
    choose_file = save_dialog(this);

    auto* cuts = new QWidget();
    auto* row = new QHBoxLayout(cuts);
    row->setContentsMargins(0, 0, 0, 0);
    azimuth_ = new Polar_Plot(Plane::azimuth, cuts);
    elevation_ = new Polar_Plot(Plane::elevation, cuts);
    for (Polar_Plot* plot : {azimuth_, elevation_}) {
        const Plane plane = plot == azimuth_ ? Plane::azimuth : Plane::elevation;
        auto* column = new QVBoxLayout();
        column->addWidget(plot, 1);
        column->addWidget(plot->scale());
        auto* exports = new QHBoxLayout();
        for (const auto& [kind, caption] : {std::pair{Export::png, "Export PNG..."}, {Export::svg, "Export SVG..."},
                                            {Export::csv, "Export CSV..."}}) {
            auto* button = new QPushButton(QString::fromLatin1(caption));
            button->setObjectName(plane_name(plane) + QStringLiteral("_") +
                                  QString::fromLatin1(caption + 7, 3).toLower());
            connect(button, &QPushButton::clicked, this, [this, plane, kind = kind] { export_cut(plane, kind); });
            exports->addWidget(button);
        }
        exports->addStretch();
        column->addLayout(exports);
        row->addLayout(column, 1);
    }

    figures_ = new QWidget();
    auto* grid = new QGridLayout(figures_);
    grid->addWidget(new QLabel(QStringLiteral("<b>Azimuth</b>")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Elevation</b>")), 0, 2);
    const std::pair<const char*, const char*> rows[] = {
        {"max_gain", "Max gain"},         {"direction", "Direction"},    {"front_to_back", "Front to back"},
        {"front_to_rear", "Front to rear"}, {"beamwidth", "Beamwidth \u22123 dB"}, {"take_off", "Take-off angle"},
    };
    int r = 1;
    for (const auto& [name, caption] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption)), r, 0, Qt::AlignTop);
        for (Plane plane : {Plane::azimuth, Plane::elevation}) {
            auto* value = new QLabel();
            value->setObjectName(plane_name(plane) + QStringLiteral("_") + QString::fromLatin1(name));
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(value, r, plane == Plane::azimuth ? 1 : 2, Qt::AlignTop);
        }
        ++r;
    }
    auto* note = new QLabel(QStringLiteral("Front to back: the maximum against the direction opposite it. "
                                           "Front to rear: the maximum against the strongest gain behind it, "
                                           "in the 120\u00B0 about the opposite direction; in elevation over "
                                           "ground anywhere behind the zenith, from the horizon up (the whole "
                                           "back quadrant). Over ground the take-off angle is the lowest lobe within "
                                           "0.1 dB of the maximum, read at 0.1\u00B0, and the azimuth cut lies "
                                           "there. The faint curve is the one drawn before."));
    note->setWordWrap(true);
    grid->addWidget(note, r, 0, 1, 3);
    grid->setRowStretch(r + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    // Beside the plots where the window is wide enough, else under them;
    // the window large enough for both plots to be read.
    page_ = lay_out_drawing(new Flow_Pair(cuts, figures_, 300), QSize(1240, 620));
}

View_Form::Job Pattern_Form::prepare()
{
    page_.status->clear();
    const Design design = this->design();
    const Conditions conditions = document().conditions();
    check_placed(design, conditions);
    auto pattern = std::make_shared<Pattern>();
    // Each of the pattern's runs checks the design first.
    return {[design, conditions, pattern, tips = document().tips()](Run_Context& context) {
                *pattern = run_pattern(design, conditions, *tips, context);
            },
            [this, pattern] { draw(*pattern); }};
}

void Pattern_Form::draw(const Pattern& pattern)
{
    azimuth_->draw(pattern.azimuth, pattern.azimuth_figures);
    elevation_->draw(pattern.elevation, pattern.elevation_figures);
    show_figures(Plane::azimuth, pattern.azimuth, pattern.azimuth_figures);
    show_figures(Plane::elevation, pattern.elevation, pattern.elevation_figures);
    pattern_ = pattern;
    page_.show_drawing();
}

void Pattern_Form::show_figures(Plane plane, const Cut& cut, const Figures& f)
{
    for (const auto& [name, text] : figure_texts(plane, cut, f))
        figures_->findChild<QLabel*>(plane_name(plane) + QStringLiteral("_") + QString::fromLatin1(name))->setText(text);
}

void Pattern_Form::fail(const QString& message)
{
    pattern_.reset();
    page_.show_instead(QStringLiteral("No pattern to draw. ") + message);
}

QString Pattern_Form::message() const { return page_.message->text(); }

QString Pattern_Form::figure(Plane plane, const char* name) const
{
    const auto* label = figures_->findChild<QLabel*>(plane_name(plane) + QStringLiteral("_") + QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QPushButton* Pattern_Form::export_button(Plane plane, Export kind) const
{
    const char* suffix = kind == Export::png ? "_png" : kind == Export::svg ? "_svg" : "_csv";
    return findChild<QPushButton*>(plane_name(plane) + QString::fromLatin1(suffix));
}

QChartView* Pattern_Form::plot(Plane plane) const { return plot_of(plane); }
QCategoryAxis* Pattern_Form::angular_axis(Plane plane) const { return plot_of(plane)->angular_axis(); }
QLineSeries* Pattern_Form::curve(Plane plane) const { return plot_of(plane)->curve(); }
QLineSeries* Pattern_Form::previous_curve(Plane plane) const { return plot_of(plane)->previous(); }

void Pattern_Form::export_cut(Plane plane, Export kind)
{
    if (!pattern_ || !drawn_design())  // drawn by a job, which knows its design
        return;
    const char* extension = kind == Export::png ? ".png" : kind == Export::svg ? ".svg" : ".csv";
    const QString filter = kind == Export::png ? QStringLiteral("PNG image (*.png)")
                           : kind == Export::svg ? QStringLiteral("SVG image (*.svg)")
                                                 : QStringLiteral("CSV table (*.csv)");
    const Design& drawn = *drawn_design();
    const QString name = choose_file(QStringLiteral("Export ") + plane_name(plane),
                                     export_name(QDir::currentPath(), design_file(), plane_name(plane), drawn.frequency,
                                                 QString::fromLatin1(extension + 1)),
                                     filter);
    if (name.isEmpty())
        return;
    const Cut& cut = plane == Plane::azimuth ? pattern_->azimuth : pattern_->elevation;
    QStringList context = design_lines(plane_name(plane) + QStringLiteral(" cut"), design_file(), drawn,
                                       drawn_conditions());
    if (cut.ground != Ground::free_space && plane == Plane::azimuth)
        context << QStringLiteral("Cut at %1 up, the take-off angle").arg(tenths_of_degrees(cut.elevation));

    Polar_Plot* plot = plot_of(plane);
    context << plot->scale()->text();
    // The figures the window shows beside the plot, under it.
    const Figures& drawn_figures = plane == Plane::azimuth ? pattern_->azimuth_figures : pattern_->elevation_figures;
    std::map<std::string, QString> text;
    for (const auto& [key, words] : figure_texts(plane, cut, drawn_figures))
        text[key] = words;
    QString figures = QStringLiteral("Max gain %1, %2; front to back %3; front to rear %4; beamwidth \u22123 dB %5")
                          .arg(text["max_gain"], text["direction"], text["front_to_back"], text["front_to_rear"],
                               text["beamwidth"]);
    if (plane == Plane::elevation)
        figures += QStringLiteral("; take-off angle %1").arg(text["take_off"]);
    context << figures;
    // The chart lays itself out on posted events; an export right after a
    // recompute must not catch it half done.
    QCoreApplication::sendPostedEvents();
    QString error;
    bool written = false;
    switch (kind) {
    case Export::png:
        written = write_text(png_sheet(*plot, context).toStdString(), name, error);
        break;
    case Export::svg:
        written = write_text(svg_sheet(*plot, windowTitle(), context).toStdString(), name, error);
        break;
    case Export::csv: {
        Table table = cut_table(cut);
        add_design_columns(table, drawn, drawn_conditions());
        written = write_text(table_csv(table), name, error);
        break;
    }
    }
    const QString shown = QDir::toNativeSeparators(name);
    if (written)
        page_.status->setText(QStringLiteral("Exported the %1 cut to %2.").arg(plane_name(plane), shown));
    else
        page_.status->setText(QStringLiteral("Could not write %1: %2. Choose another folder or name and export again.")
                             .arg(shown, error));
}
