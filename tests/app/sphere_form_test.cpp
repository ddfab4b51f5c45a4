#include <cerrno>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

#include "app/application.h"
#include "app/main_form.h"
#include "app/views_window.h"
#include "app/sphere_form.h"
#include "support/test_support.h"
#include "support/window_support.h"
#include "tuning/construction.h"

namespace {

constexpr double degree = std::numbers::pi / 180;

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// The number a figure's text starts with.
double number_in(const QString& text) { return text.section(QLatin1Char(' '), 0, 0).replace(QChar(0x2212), QLatin1Char('-')).toDouble(); }

} // namespace

// The 3-D pattern window on the main window, with the real engine, on the
// offscreen platform. That platform offers no OpenGL, so Qt Data
// Visualization has no context to draw in (and its graph may not be
// touched): these tests check what the window hands the surface, the grid
// of points, and what it shows beside it. How it looks is seen in
// screenshots under Xvfb.
class Sphere_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Sphere_Form& opened(Main_Form& form)
    {
        form.sphere_action()->trigger();
        Sphere_Form* sphere = form.sphere_form();
        if (!sphere || !sphere->isVisible())
            QTest::qFail("the 3-D pattern window was not shown", __FILE__, __LINE__);
        else if (!settled(form))
            QTest::qFail("the 3-D pattern window's job did not end", __FILE__, __LINE__);
        return *sphere;
    }

    // Every point handed to the surface stands in its direction at the
    // radius its gain is drawn with; the last column closes the surface.
    static void check_grid(const Sphere_Form& view)
    {
        QVERIFY(view.sphere().has_value());
        const Sphere& s = *view.sphere();
        const Surface_Grid& grid = view.grid();
        QCOMPARE(static_cast<int>(grid.rows.size()), s.theta_count);
        int at_rim = 0;
        for (int r = 0; r < s.theta_count; ++r) {
            QCOMPARE(static_cast<int>(grid.rows[r].size()), s.phi_count + 1);
            QCOMPARE(grid.rows[r].last(), grid.rows[r].first());
            for (int c = 0; c < s.phi_count; ++c) {
                const Sphere_Point& p = s.at(Surface_Grid::theta_index(s, r), Surface_Grid::phi_index(s, c));
                const QVector3D v = grid.rows[r][c];
                const double radius = drawn_radius(s.figures, p);
                QVERIFY(std::fabs(v.length() - radius) < 1e-5);
                if (radius > 1e-3) {
                    // y up, x past the parasitic element, z toward phi 90.
                    QVERIFY(std::fabs(v.y() / v.length() - std::cos(p.theta * degree)) < 1e-5);
                    if (p.theta > 0 && p.theta < 180) {
                        double phi = std::atan2(v.z(), v.x()) / degree;
                        phi += phi < -1e-6 ? 360 : 0;
                        QVERIFY2(std::fabs(phi - p.phi) < 1e-3, qPrintable(QString::number(phi) + " " + QString::number(p.phi)));
                    }
                }
                at_rim += std::fabs(radius - 1) < 1e-12;
            }
        }
        QVERIFY(at_rim >= 1);  // the maximum
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(true); }  // with the private runs counted
    void cleanup() { tear_down(); }

    void the_view_menu_holds_it_and_it_shows_the_sphere_and_its_figures()
    {
        Main_Form& form = started_main_form(form_);
        const QList<QAction*> view = form.findChild<QMenu*>(QStringLiteral("View"))->actions();
        QCOMPARE(view.size(), 6);
        QCOMPARE(view.at(0), form.pattern_action());  // the items before first, as they were
        QCOMPARE(view.at(3), form.tradeoffs_action());
        QCOMPARE(view.at(4), form.sphere_action());
        QCOMPARE(view.last(), form.conditions_action());
        QCOMPARE(form.sphere_action()->text(), QStringLiteral("3-D pattern"));

        Sphere_Form& sphere = opened(form);
        QCOMPARE(sphere.windowTitle(), QStringLiteral("3-D pattern - Halvorn"));
        QCOMPARE(sphere.window(), static_cast<QWidget*>(form.views_window()));
        QCOMPARE(form.views_window()->dock_of(sphere)->windowTitle(), QStringLiteral("3-D pattern"));
        QCOMPARE(sphere.recomputes(), 1);
        QVERIFY2(sphere.message().isEmpty(), qPrintable(sphere.message()));
        QCOMPARE(runs_->engine_pids().size(), std::size_t(0));  // the real engine, not the fake
        QCOMPARE(runs_->private_folders(), 0);

        // Offscreen there is no OpenGL: the window says so in place of the drawing.
        QVERIFY(!sphere.drawn_in_3d());
        auto* why = sphere.findChild<QLabel*>(QStringLiteral("no_drawing"));
        QVERIFY(why && why->isVisible());
        QVERIFY(why->text().contains(QStringLiteral("OpenGL")));

        // The start-up design in free space: the beam past the driven element.
        QCOMPARE(sphere.sphere()->points.size(), std::size_t(91 * 180));
        QCOMPARE(sphere.figure("max_gain"), QStringLiteral("6.29 dBi"));
        QCOMPARE(sphere.figure("direction"),
                 QStringLiteral("\u03B8 90\u00B0, \u03C6 180\u00B0: along the horizon, toward phi 180 (past the driven "
                                "element)"));
        const double average = sphere.figure("average_gain").toDouble();
        QVERIFY2(std::fabs(average - 1) < 0.01, qPrintable(sphere.figure("average_gain")));
        QCOMPARE(sphere.figure("average_gain"), QString::number(sphere.sphere()->figures.average_gain, 'f', 3));
        QCOMPARE(sphere.figure("over"), QStringLiteral("Free space; perfect conductor; Z0 50 ohms; no match"));
        QVERIFY(sphere.figure("grid").startsWith(QStringLiteral("every 2\u00B0 in \u03B8 and \u03C6, 16380 directions")));
        QCOMPARE(number_in(sphere.figure("floor")), 6.29 - sphere_range_db);
        check_grid(sphere);
    }

    // A click on the surface selects a row and a column; the window names
    // the gain and the direction there, the engine's own figure.
    void the_point_under_the_cursor_shows_its_gain_and_direction()
    {
        Main_Form& form = started_main_form(form_);
        Sphere_Form& sphere = opened(form);
        const Sphere& s = *sphere.sphere();
        // Row 45 of 91 is the horizon; column 90 of 180 is phi 180.
        sphere.select_point(45, 90);
        QVERIFY2(sphere.cursor_text().contains(QStringLiteral("<b>6.29 dBi</b> toward \u03B8 90\u00B0, \u03C6 180\u00B0")),
                 qPrintable(sphere.cursor_text()));
        QVERIFY(sphere.cursor_text().contains(QStringLiteral("past the driven element")));
        // Up from the rows: row 75 is theta 30; column 180 closes the surface at phi 0.
        sphere.select_point(75, 180);
        const Sphere_Point& p = s.at(15, 0);
        QCOMPARE(p.theta, 30.0);
        QVERIFY2(sphere.cursor_text().startsWith(QStringLiteral("<b>") +
                                                 QString::number(*p.gain, 'f', 2).replace(QLatin1Char('-'), QChar(0x2212)) +
                                                 QStringLiteral(" dBi</b> toward \u03B8 30\u00B0, \u03C6 0\u00B0: 60 degrees up")),
                 qPrintable(sphere.cursor_text()));
        // Off the grid: the line stays as it was.
        const QString before = sphere.cursor_text();
        sphere.select_point(-1, -1);
        sphere.select_point(91, 0);
        QCOMPARE(sphere.cursor_text(), before);
    }

    // Over a ground the half above it; along the ground the engine computes
    // no gain, which lies at the centre and is named as none, never -999.99.
    void over_a_ground_the_upper_half_and_no_gain_along_it()
    {
        Main_Form& form = started_main_form(form_);
        Sphere_Form& sphere = opened(form);
        QSignalSpy recomputed(&sphere, &Sphere_Form::recomputed);
        Conditions_Form& conditions = opened_conditions(form);
        choose(conditions.ground_box(), 1);  // perfect ground
        QVERIFY(settled(form));
        QCOMPARE(recomputed.count(), 1);
        QCOMPARE(sphere.sphere()->points.size(), std::size_t(46 * 180));
        QCOMPARE(sphere.figure("over"), QStringLiteral("Perfect ground, 10.601 m up; perfect conductor; Z0 50 ohms; no match"));
        check_grid(sphere);
        for (const QVector3D& v : sphere.grid().rows.first())  // the horizon: nothing computed
            QCOMPARE(v.length(), 0.0f);
        sphere.select_point(0, 10);
        QVERIFY2(sphere.cursor_text().contains(QStringLiteral("no gain")), qPrintable(sphere.cursor_text()));
        QVERIFY(!sphere.cursor_text().contains(QStringLiteral("999")));
        QVERIFY(std::fabs(sphere.figure("average_gain").toDouble() - 1) < 0.01);  // perfect ground takes nothing
        const double half_wave_gain = number_in(sphere.figure("max_gain"));

        // A height of the user's own, with its unit.
        enter(conditions.height_box(), QStringLiteral("35 ft"));
        QVERIFY(settled(form));
        QVERIFY2(sphere.figure("over").startsWith(QStringLiteral("Perfect ground, 10.668 m up")),
                 qPrintable(sphere.figure("over")));
        QVERIFY(number_in(sphere.figure("max_gain")) != half_wave_gain);

        // One at the wires' radius fails in words in place of the drawing.
        enter(conditions.height_box(), QStringLiteral("0.001"));
        QVERIFY(settled(form));
        QVERIFY2(sphere.message().contains(QStringLiteral("not above the wire radius")), qPrintable(sphere.message()));
        QVERIFY(!sphere.sphere().has_value());
    }

    // It follows the design as the other views do: once per command that
    // evaluates, and the conductor's material.
    void it_follows_each_command_and_the_material()
    {
        Main_Form& form = started_main_form(form_);
        Sphere_Form& sphere = opened(form);
        QSignalSpy recomputed(&sphere, &Sphere_Form::recomputed);

        type_into(form.box(Box::Text9), QStringLiteral("14.25"));
        QVERIFY(sphere.stale_text().contains(QStringLiteral("Shows 14.15 MHz")));
        QTest::mouseClick(form.button(4), Qt::LeftButton);  // Run once
        QVERIFY(settled(form));
        QCOMPARE(recomputed.count(), 1);
        QCOMPARE(sphere.stale_text(), QString());
        QCOMPARE(sphere.drawn_design()->frequency, 14.25);
        // The beam's gain along the boom is the main window's Forward Gain.
        QCOMPARE(number_in(sphere.figure("max_gain")), text_of(form, Box::Text1).toDouble());
        check_grid(sphere);

        const double lossless = sphere.sphere()->figures.average_gain;
        set_world(form, [](Conditions& c) { c.material = "aluminium"; });
        QVERIFY(settled(form));
        QCOMPARE(recomputed.count(), 2);
        QVERIFY2(sphere.sphere()->figures.average_gain < lossless - 0.01,
                 qPrintable(QString::number(sphere.sphere()->figures.average_gain)));

        // Closed, it runs nothing.
        sphere.close();
        QTest::mouseClick(form.button(4), Qt::LeftButton);
        QVERIFY(settled(form));
        QCOMPARE(recomputed.count(), 2);
    }

    // A slow run shows its line and Stop; Stop ends the engine at once and
    // leaves the sphere drawn before.
    void stop_ends_a_slow_run_and_keeps_what_was_drawn()
    {
        Main_Form& form = started_main_form(form_);
        Sphere_Form& sphere = opened(form);
        const Surface_Grid before = sphere.grid();
        path_.reset();  // first, for a guard puts back what it found
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        write_file("slow.cfg", "real 4000\n");

        sphere.refresh_button()->click();
        QVERIFY(QTest::qWaitFor([&] { return !runs_->engine_pids().empty(); }, 10000));
        QTRY_VERIFY(sphere.stop_button()->isVisible());
        QVERIFY(sphere.progress_bar()->isVisible());
        QVERIFY2(sphere.job_text().startsWith(QStringLiteral("Computing the full sphere")), qPrintable(sphere.job_text()));
        const long pid = runs_->engine_pids().back();
        QVERIFY(alive(pid));

        QTest::mouseClick(sphere.stop_button(), Qt::LeftButton);
        QVERIFY(!sphere.computing());
        QVERIFY(!alive(pid));
        QCOMPARE(runs_->private_folders(), 0);
        QCOMPARE(sphere.job_text(), QStringLiteral("Stopped"));
        QVERIFY(sphere.message().isEmpty());
        QCOMPARE(sphere.grid().rows, before.rows);
    }
};

QTEST_MAIN(Sphere_Form_Test)
#include "sphere_form_test.moc"
