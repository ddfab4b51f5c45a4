#include "app/sphere_form.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <QCustom3DLabel>
#include <QGridLayout>
#include <QTimer>
#include <QtDataVisualization/q3dcamera.h>
#include <QtDataVisualization/q3dlight.h>
#include <QtDataVisualization/q3dscene.h>
#include <QtDataVisualization/q3dsurface.h>
#include <QtDataVisualization/q3dtheme.h>

#include "app/figure_text.h"
#include "app/flow_pair.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

constexpr double degree = std::numbers::pi / 180;
// The lines drawn over the surface, degrees apart in theta and in phi.
constexpr double line_step_deg = 10;
// The lines stand this little outside the surface, so that it never hides them.
constexpr float line_lift = 1.025f;
// The axes' range either side of the centre, beyond the largest radius (1).
constexpr float reach = 1.2f;

QString angles_text(double theta, double phi)
{
    return QChar(0x03B8) + QStringLiteral(" ") + degrees(theta) + QStringLiteral(", ") + QChar(0x03C6) +
           QStringLiteral(" ") + degrees(phi);
}

QVector3D position(double radius, double theta, double phi)
{
    const double s = std::sin(theta * degree);
    return QVector3D(static_cast<float>(radius * s * std::cos(phi * degree)),
                     static_cast<float>(radius * std::cos(theta * degree)),
                     static_cast<float>(radius * s * std::sin(phi * degree)));
}

// Where the label of a point stands: clear of the surface around it.
QVector3D outward(QVector3D at)
{
    const float r = at.length();
    return r > 0 ? at * ((r + 0.3f) / r) : QVector3D(0, 0.3f, 0);
}

// The rows and columns of the surface's grid between two lines.
int line_stride(const Sphere& sphere)
{
    return std::max(1, static_cast<int>(std::lround(line_step_deg / sphere.theta_step)));
}

// Every `stride`-th row and column of a grid, the last row always, as
// Qt's surface takes them.
QSurfaceDataArray* data_array(const Surface_Grid& grid, int stride, float lift)
{
    auto* array = new QSurfaceDataArray();
    const int rows = static_cast<int>(grid.rows.size());
    for (int i = 0; i < rows; i = (i + stride < rows || i == rows - 1) ? i + stride : rows - 1) {
        auto* row = new QSurfaceDataRow();
        const QList<QVector3D>& points = grid.rows[i];
        for (int j = 0; j < static_cast<int>(points.size()); j += stride)
            row->append(QSurfaceDataItem(points[j] * lift));
        array->append(row);
    }
    return array;
}

} // namespace

int Surface_Grid::theta_index(const Sphere& sphere, int row) { return sphere.theta_count - 1 - row; }
int Surface_Grid::phi_index(const Sphere& sphere, int column) { return column % sphere.phi_count; }

Surface_Grid surface_grid(const Sphere& sphere)
{
    Surface_Grid grid;
    grid.rows.reserve(sphere.theta_count);
    for (int r = 0; r < sphere.theta_count; ++r) {
        QList<QVector3D> row;
        row.reserve(sphere.phi_count + 1);
        for (int c = 0; c < sphere.phi_count; ++c) {
            const Sphere_Point& p = sphere.at(Surface_Grid::theta_index(sphere, r), c);
            row.append(position(drawn_radius(sphere.figures, p), p.theta, p.phi));
        }
        row.append(row.first());  // the very same point, so that no seam shows at phi 0
        grid.rows.append(std::move(row));
    }
    return grid;
}

Sphere_Form::Sphere_Form(Document& document, QWidget* owner)
    : View_Form(document, QStringLiteral("The 3-D pattern could not be computed (%1). Check the design and press Refresh."),
                owner)
{
    setObjectName(QStringLiteral("Sphere_Form"));
    setWindowTitle(QStringLiteral("3-D pattern - Halvorn"));

    build_graph();

    figures_ = new QWidget();
    auto* grid = new QGridLayout(figures_);
    const std::pair<const char*, const char*> rows[] = {
        {"max_gain", "Max gain"}, {"direction", "Toward"},     {"average_gain", "Average gain"},
        {"over", "Over"},       {"grid", "Directions"}, {"floor", "Drawn down to"},
    };
    int r = 0;
    for (const auto& [name, caption] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption)), r, 0, Qt::AlignTop);
        auto* value = new QLabel();
        value->setObjectName(QString::fromLatin1(name));
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, r, 1, Qt::AlignTop);
        ++r;
    }
    cursor_ = new QLabel(QStringLiteral("Click the surface for the gain toward a direction."));
    cursor_->setObjectName(QStringLiteral("cursor"));
    cursor_->setWordWrap(true);
    cursor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursor_->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #b0b0b0; padding: 4px; }"));
    grid->addWidget(cursor_, r++, 0, 1, 2);
    auto* note = new QLabel(QStringLiteral(
        "The radius is the gain against the maximum, on the log-periodic scale of the pattern window (every 2 dB "
        "down shrinks it by 0.89); gains more than 40 dB down, and none the engine could compute along a ground, "
        "lie at the centre. The average gain is the power radiated over the power accepted: 1 for a lossless "
        "design in free space or over perfect ground. \u03B8 counts from the zenith, \u03C6 from the direction "
        "past the parasitic element. Drag with the right button to turn the view, wheel to zoom."));
    note->setWordWrap(true);
    grid->addWidget(note, r++, 0, 1, 2);
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(1, 1);
    // Beside the drawing where the window is wide enough, else under it.
    page_ = lay_out_drawing(new Flow_Pair(view_, figures_, 320), QSize(1100, 640));
}

void Sphere_Form::build_graph()
{
    auto graph = std::make_unique<Q3DSurface>();
    if (!graph->hasContext()) {
        // No OpenGL (the offscreen platform, a display without GLX): the
        // graph cannot draw, nor be touched beyond its end.
        auto* why = new QLabel(QStringLiteral("No 3-D drawing here: this display offers no OpenGL, which the "
                                              "drawing needs. The figures beside are the engine's all the same."));
        why->setObjectName(QStringLiteral("no_drawing"));
        why->setWordWrap(true);
        why->setAlignment(Qt::AlignCenter);
        why->setMinimumSize(400, 320);  // room for the figures under it on a 800 px screen
        view_ = why;
        return;
    }
    graph_ = graph.release();
    graph_->activeTheme()->setType(Q3DTheme::ThemeQt);
    graph_->activeTheme()->setBackgroundEnabled(false);
    graph_->activeTheme()->setLabelBackgroundEnabled(false);
    graph_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    graph_->setSelectionMode(QAbstract3DGraph::SelectionItem);
    graph_->setHorizontalAspectRatio(1);
    for (QValue3DAxis* axis : {graph_->axisX(), graph_->axisY(), graph_->axisZ()}) {
        // Room beyond the largest radius (1) for the labels of the directions.
        axis->setRange(-reach, reach);
        axis->setSegmentCount(2);
        axis->setLabelFormat(QStringLiteral(" "));  // the radius is no length: the directions are labelled instead
    }
    graph_->setAspectRatio(1);

    surface_ = new QSurface3DSeries();
    surface_->setDrawMode(QSurface3DSeries::DrawSurface);
    surface_->setFlatShadingEnabled(false);
    surface_->setBaseColor(QColor(70, 130, 200));
    surface_->setItemLabelVisible(false);  // the label below names gain and direction
    lines_ = new QSurface3DSeries();
    lines_->setDrawMode(QSurface3DSeries::DrawWireframe);
    lines_->setWireframeColor(QColor(30, 40, 60));
    lines_->setItemLabelVisible(false);
    graph_->addSeries(surface_);
    graph_->addSeries(lines_);

    // Labels are drawn as textures of this font, then scaled into the scene.
    QFont label_font = font();
    label_font.setPointSize(36);
    const auto label = [this, label_font](const QString& text, QVector3D at) {
        auto* l = new QCustom3DLabel(text, label_font, at, QVector3D(1, 1, 1), QQuaternion());
        l->setFacingCamera(true);
        l->setBorderEnabled(false);
        graph_->addCustomItem(l);
    };
    const float at = reach - 0.05f;
    label(QStringLiteral("past parasitic (\u03C6 0\u00B0)"), QVector3D(at, 0, 0));
    label(QStringLiteral("past driven (\u03C6 180\u00B0)"), QVector3D(-at, 0, 0));
    label(QStringLiteral("\u03C6 90\u00B0"), QVector3D(0, 0, at));
    label(QStringLiteral("up"), QVector3D(0, at, 0));
    label_font_ = label_font;

    graph_->scene()->activeCamera()->setCameraPosition(-30, 25, 180);
    graph_->scene()->activeLight()->setAutoPosition(true);  // lit from the side it is seen from

    // A click selects a point of one series and clears the other's; the
    // label goes only once neither holds one.
    const auto cleared = [this] {
        QTimer::singleShot(0, this, [this] {
            const QPoint none = QSurface3DSeries::invalidSelectionPosition();
            if (graph_ && surface_->selectedPoint() == none && lines_->selectedPoint() == none)
                select_point(-1, -1);
        });
    };
    connect(surface_, &QSurface3DSeries::selectedPointChanged, this, [this, cleared](const QPoint& p) {
        if (p == QSurface3DSeries::invalidSelectionPosition())
            return cleared();
        select_point(p.x(), p.y());
    });
    connect(lines_, &QSurface3DSeries::selectedPointChanged, this, [this, cleared](const QPoint& p) {
        if (!sphere_ || p == QSurface3DSeries::invalidSelectionPosition())
            return cleared();
        // A line's point stands for the surface's under it.
        const int stride = line_stride(*sphere_);
        select_point(std::min(p.x() * stride, sphere_->theta_count - 1), p.y() * stride);
    });

    auto* container = QWidget::createWindowContainer(graph_);
    container->setObjectName(QStringLiteral("surface"));
    container->setMinimumSize(400, 320);
    container->setFocusPolicy(Qt::StrongFocus);
    view_ = container;
}

View_Form::Job Sphere_Form::prepare()
{
    page_.status->clear();
    const Design design = this->design();
    const Conditions conditions = document().conditions();
    check_placed(design, conditions);
    auto sphere = std::make_shared<Sphere>();
    return {[design, conditions, sphere, tips = document().tips()](Run_Context& context) {
                *sphere = run_sphere(design, conditions, *tips, context);
            },
            [this, sphere] { draw(*sphere); }};
}

void Sphere_Form::draw(const Sphere& sphere)
{
    sphere_ = sphere;
    grid_ = surface_grid(sphere);
    const Sphere_Figures& f = sphere.figures;
    const auto set = [this](const char* name, const QString& text) {
        figures_->findChild<QLabel*>(QString::fromLatin1(name))->setText(text);
    };
    set("max_gain", gain_text(f.max_gain));
    set("direction", angles_text(f.max_theta, f.max_phi) + QStringLiteral(": ") +
                         QString::fromStdString(direction_words(f.max_theta, f.max_phi)));
    set("average_gain", QString::number(f.average_gain, 'f', 3));
    set("over", drawn_design() ? QString::fromStdString(conditions_words(*drawn_design(), drawn_conditions()))
                               : QString::fromStdString(ground_words(sphere.ground, 0)));
    set("grid", QStringLiteral("every %1 in \u03B8 and \u03C6, %2 directions from one engine run")
                    .arg(degrees(f.theta_step))
                    .arg(sphere.points.size()));
    set("floor", QStringLiteral("%1 (%2 dB below the maximum)")
                     .arg(gain_text(f.floor))
                     .arg(QString::number(sphere_range_db)));
    cursor_->setText(QStringLiteral("Click the surface for the gain toward a direction."));
    page_.show_drawing();
    if (!graph_)
        return;
    const bool over_ground = sphere.ground != Ground::free_space;
    graph_->axisY()->setRange(over_ground ? 0 : -reach, reach);
    // The same scale on every axis: over ground the box is half as high.
    graph_->setAspectRatio(over_ground ? 2 : 1);
    // The half box over a ground is as wide and half as high: seen from a step further.
    graph_->scene()->activeCamera()->setZoomLevel(over_ground ? 140 : 180);
    if (pointed_)
        graph_->removeCustomItem(pointed_);
    pointed_ = nullptr;
    surface_->dataProxy()->resetArray(data_array(grid_, 1, 1));
    lines_->dataProxy()->resetArray(data_array(grid_, line_stride(sphere), line_lift));
}

void Sphere_Form::select_point(int row, int column)
{
    if (!sphere_ || row < 0 || column < 0 || row >= sphere_->theta_count || column > sphere_->phi_count) {
        if (pointed_)
            graph_->removeCustomItem(pointed_);
        pointed_ = nullptr;
        return;
    }
    const Sphere_Point& p =
        sphere_->at(Surface_Grid::theta_index(*sphere_, row), Surface_Grid::phi_index(*sphere_, column));
    const QString gain = p.gain ? gain_text(*p.gain) : QStringLiteral("no gain (the engine computes none along the ground)");
    cursor_->setText(QStringLiteral("<b>%1</b> toward %2: %3")
                         .arg(gain, angles_text(p.theta, p.phi), QString::fromStdString(direction_words(p.theta, p.phi))));
    if (graph_) {
        // A label's text is drawn once, when it is added: a new one for each point.
        if (pointed_)
            graph_->removeCustomItem(pointed_);
        pointed_ = new QCustom3DLabel(p.gain ? gain_text(*p.gain) : QStringLiteral("no gain"), label_font_,
                                      outward(grid_.rows[row][column]), QVector3D(1, 1, 1), QQuaternion());
        pointed_->setFacingCamera(true);
        graph_->addCustomItem(pointed_);
    }
}

void Sphere_Form::show_failure(const QString& message)
{
    sphere_.reset();
    grid_ = {};
    page_.show_instead(QStringLiteral("No 3-D pattern to draw. ") + message);
}

QString Sphere_Form::figure(const char* name) const
{
    const auto* label = figures_->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

QString Sphere_Form::message() const { return page_.message->text(); }
