#pragma once

#include <optional>

#include <QFont>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QVector3D>
#include <QWidget>

#include "app/view_form.h"
#include "tuning/sphere.h"

class Q3DSurface;
class QSurface3DSeries;
class QCustom3DLabel;

// What the 3-D pattern window hands its surface: each direction of the
// sphere at the radius its gain is drawn with (drawn_radius), one row a
// theta from the lowest up to the zenith (so that the surface faces
// outward: Qt lights the side its rows and columns turn to), one column a
// phi from 0 to 360, the last closing the surface. x points past the
// parasitic element (phi 0), y up and z toward phi 90, which Qt draws as a
// right-handed frame.
struct Surface_Grid {
    QList<QList<QVector3D>> rows;
    // The indices of the sphere's theta and phi of a row and a column.
    static int theta_index(const Sphere& sphere, int row);
    static int phi_index(const Sphere& sphere, int column);
};
Surface_Grid surface_grid(const Sphere& sphere);

// The 3-D pattern window: the full sphere of the source's design (over a
// ground, the half above it) as a surface whose radius is the gain, with
// its figures beside it and the gain and direction of the point clicked.
// It follows the design as the other views do and runs nothing while
// closed. Qt Data Visualization draws through OpenGL; on a display without
// it (the offscreen platform) the window says so and shows the figures.
class Sphere_Form : public View_Form {
    Q_OBJECT
public:
    explicit Sphere_Form(Document& document, QWidget* owner = nullptr);

    // Draws a computed sphere; over a ground, at the height of the last run.
    void draw(const Sphere& sphere);
    // Shows the gain and direction of the surface's point at (row, column),
    // as a click on the surface selects it; nothing for a point off the grid.
    void select_point(int row, int column);

    // What the window shows, for tests.
    const std::optional<Sphere>& sphere() const { return sphere_; }
    const Surface_Grid& grid() const { return grid_; }
    // Whether the surface is drawn: OpenGL gave it a context.
    bool drawn_in_3d() const { return graph_ != nullptr; }
    QString figure(const char* name) const;
    QString cursor_text() const { return cursor_->text(); }
    QString message() const;  // the line shown instead of the surface; empty while it shows
    QPushButton* refresh_button() const { return page_.refresh; }

private:
    Job prepare() override;
    void show_failure(const QString& message) override;
    void build_graph();

    Drawing_Page page_;
    QLabel* cursor_;
    QWidget* figures_;
    QWidget* view_ = nullptr;  // the surface's container, or the line saying why there is none
    Q3DSurface* graph_ = nullptr;
    QSurface3DSeries* surface_ = nullptr;
    QSurface3DSeries* lines_ = nullptr;  // every tenth degree, over the surface
    QCustom3DLabel* pointed_ = nullptr;  // the gain at the point clicked
    QFont label_font_;
    std::optional<Sphere> sphere_;
    Surface_Grid grid_;
};
