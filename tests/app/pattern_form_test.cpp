#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <QLabel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QCategoryAxis>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/main_form.h"
#include "app/views_window.h"
#include "app/pattern_form.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "support/window_support.h"

namespace {

// Compares angles exactly, so the angle asked for must be one the cut holds as the very same
// double. The callers use 0 and 180, whole degrees that a double represents exactly.
double gain_at(const Cut& cut, double angle)
{
    for (const Cut_Point& p : cut.points)
        if (p.angle == angle)
            return p.gain;
    // No gain comes near this value, so an angle missing from the cut makes the caller's
    // comparison fail and shows up plainly in its output.
    return -12345;
}

} // namespace

// The pattern window on the main window, with the real engine (Halvorn's
// adapter and Debian's nec2c) unless a test says otherwise.
class Pattern_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Main_Form& started() { return started_main_form(form_); }

    // Opening costs one recompute, so recomputes() is already 1 when a test gets the window.
    // QTest::qFail is called as a function because the QFAIL macro holds a plain return, which
    // does not compile in a function that returns a reference.
    Pattern_Form& opened(Main_Form& form)
    {
        form.pattern_action()->trigger();
        Pattern_Form* pattern = form.pattern_form();
        if (!pattern || !pattern->isVisible())
            QTest::qFail("the pattern window was not shown", __FILE__, __LINE__);
        else if (!settled(form))
            QTest::qFail("the pattern window's job did not end", __FILE__, __LINE__);
        return *pattern;
    }

    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The window shows the engine's figures for the design the boxes show.
    static void check_shows_the_boxes(Main_Form& form, Pattern_Form& pattern)
    {
        // A failed check returns from this helper only. The calling test is marked as failed but
        // runs on.
        QVERIFY2(pattern.message().isEmpty(), qPrintable(pattern.message()));
        QVERIFY(pattern.pattern().has_value());
        const Cut& azimuth = pattern.pattern()->azimuth;
        // Text1 is the gain past the driven element, at phi 180, and Text2 the gain to the rear,
        // at phi 0. Both sides are compared as text, so the gains go through show_number first.
        QCOMPARE(QString::fromStdString(show_number(gain_at(azimuth, 180))), text_of(form, Box::Text1));
        QCOMPARE(QString::fromStdString(show_number(gain_at(azimuth, 0))), text_of(form, Box::Text2));
        // Whole degrees from 0 to 360 with both ends counted make 361 points, so the curve closes
        // on itself.
        QCOMPARE(pattern.curve(Plane::azimuth)->count(), 361);
    }

    // The radius a curve is drawn with toward a chart angle (clockwise from
    // the top), the farthest where it also runs to the centre there; -1 when
    // it has no point there.
    static double radius_at(QLineSeries* curve, double chart_angle)
    {
        double r = -1;
        // x is the chart angle and y the radius. Several points may share one angle, so the loop
        // goes on to the end and keeps the largest radius instead of stopping at the first match.
        for (const QPointF& p : curve->points())
            if (p.x() == chart_angle)
                r = std::max(r, p.y());
        return r;
    }

private slots:
    // Qt Test calls initTestCase() once before the first test, and init() and cleanup() around
    // each test, so no test sees the window or folder state of another.
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void the_view_menu_opens_one_window_and_raises_it()
    {
        Main_Form& form = started();
        // File, Edit, View, Help.
        const QList<QAction*> menus = form.menuBar()->actions();
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus[2]->text(), QStringLiteral("View"));
        QCOMPARE(menus[2]->menu<QMenu*>()->actions().first(), form.pattern_action());
        QCOMPARE(form.pattern_action()->text(), QStringLiteral("Pattern"));
        QVERIFY(form.pattern_action()->shortcut().isEmpty());

        Pattern_Form& pattern = opened(form);
        QCOMPARE(pattern.windowTitle(), QStringLiteral("Pattern - Halvorn"));
        // A tab of the views window, titled as the view.
        QCOMPARE(pattern.window(), static_cast<QWidget*>(form.views_window()));
        QCOMPARE(form.views_window()->dock_of(pattern)->windowTitle(), QStringLiteral("Pattern"));
        QVERIFY(!pattern.window()->isModal());
        QCOMPARE(pattern.recomputes(), 1);
        // Before any evaluation the boxes' design is drawn all the same.
        QVERIFY2(pattern.message().isEmpty(), qPrintable(pattern.message()));
        QCOMPARE(pattern.figure(Plane::azimuth, "max_gain"), QStringLiteral("6.29 dBi"));
        // It says what it was computed in.
        QCOMPARE(pattern.conditions_text(),
                 QStringLiteral("Computed in: Free space; perfect conductor; Z0 50 ohms; no match."));

        form.pattern_action()->trigger();
        QVERIFY(settled(*form_));
        QCOMPARE(form.pattern_form(), &pattern);
        QCOMPARE(shown_windows<Pattern_Form>(), 1);
        QCOMPARE(pattern.recomputes(), 1);  // raised, not recomputed
    }

    void it_follows_each_command_once_and_runs_nothing_while_closed()
    {
        Main_Form& form = started();
        Pattern_Form& pattern = opened(form);
        // Attached after the opening's own recompute, the spy stays one behind recomputes(): when
        // the window is closed below, it has counted 2 and recomputes() gives 3.
        QSignalSpy recomputed(&pattern, &Pattern_Form::recomputed);

        click(form.button(4));  // Run once
        QVERIFY(settled(*form_));
        QCOMPARE(recomputed.count(), 1);
        check_shows_the_boxes(form, pattern);
        // The window's runs are its own: Run once still made one, and the
        // working folder holds its deck.
        QCOMPARE(form.world().engine->starts(), 1);
        // A run made for the pattern window must not overwrite this deck, so it is compared after
        // that window has recomputed too.
        QCOMPARE(read_file("i.txt"), fixture("deck_start_up.txt"));
        QCOMPARE(pattern.figure(Plane::azimuth, "front_to_back"), text_of(form, Box::Text8) + QStringLiteral(" dB"));
        QCOMPARE(pattern.figure(Plane::azimuth, "direction"), QStringLiteral("\u03C6 180\u00B0, past the driven element"));
        // The beam past the driven element is drawn to the left at the rim,
        // the rear to the right well inside; so in elevation, at the horizons.
        for (Plane plane : {Plane::azimuth, Plane::elevation}) {
            // Chart angles run clockwise from the top, so 270 is the left and 90 the right. The
            // strongest gain defines the rim, radius 1. The rear gain of the start-up design is
            // -4.89 dBi against 6.29, or 11.18 dB down, and the bounds only ask that it lies well
            // between centre and rim.
            QCOMPARE(radius_at(pattern.curve(plane), 270), 1.0);
            const double rear = radius_at(pattern.curve(plane), 90);
            QVERIFY2(rear > 0.2 && rear < 0.6, qPrintable(QString::number(rear)));
        }
        // A copy is kept because the next recompute replaces the curve's points. Those same points
        // must then turn up unchanged as the previous curve.
        const QList<QPointF> before = pattern.curve(Plane::azimuth)->points();

        click(form.button(2));  // Opt F/B: many evaluations, one recompute
        QVERIFY(settled(*form_));
        QCOMPARE(recomputed.count(), 2);
        check_shows_the_boxes(form, pattern);
        QCOMPARE(pattern.figure(Plane::azimuth, "front_to_back"), text_of(form, Box::Text8) + QStringLiteral(" dB"));
        QCOMPARE(pattern.previous_curve(Plane::azimuth)->points(), before);
        QVERIFY(pattern.curve(Plane::azimuth)->points() != before);

        click(form.button(1));  // Pre-calc evaluates nothing
        QVERIFY(settled(*form_));
        QCOMPARE(recomputed.count(), 2);

        // Closing hides the window but does not destroy it: the reference and the spy stay in use,
        // and the next trigger recomputes in this same object.
        pattern.close();
        click(form.button(4));
        QVERIFY(settled(*form_));
        QCOMPARE(recomputed.count(), 2);
        QCOMPARE(pattern.recomputes(), 3);

        // Opened again, it draws the design as it is now.
        form.pattern_action()->trigger();
        QVERIFY(settled(*form_));
        QCOMPARE(recomputed.count(), 3);
        check_shows_the_boxes(form, pattern);
    }

    void what_cannot_be_drawn_gives_a_line_of_text_and_the_program_goes_on()
    {
        const std::string script = folder_->path() + "/failing.cfg";
        write_file(script, "none 3 the deck makes no sense\n");
        const struct {
            const char* what;
            const char* frequency;  // typed into Frequency Mhz
            Ground ground;
            double height;          // over that ground; 0: half a wavelength
            bool failing_engine;
            const char* said;       // part of the line shown
        } cases[] = {
            {"an engine that fails", "14.15", Ground::free_space, 0, true, "exit status 3"},
            {"a frequency that is no number", "abc", Ground::free_space, 0, false, "frequency"},
            {"a height below the wire radius", "14.15", Ground::perfect, 0.0005, false, "not above the wire radius"},
        };
        for (const auto& c : cases) {
            Main_Form& form = started();
            Pattern_Form& pattern = opened(form);
            set_world(form, [&](Conditions& w) {
                w.ground = c.ground;
                if (c.height > 0)
                    w.height = c.height;
            });
            QVERIFY(settled(*form_));
            form.box(Box::Text9)->selectAll();
            QTest::keyClicks(form.box(Box::Text9), QString::fromLatin1(c.frequency));
            {
                std::unique_ptr<Path_Guard> fake;
                std::unique_ptr<Env_Guard> cfg;
                if (c.failing_engine) {
                    fake = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
                    cfg = std::make_unique<Env_Guard>("FAKE_NEC_CONFIG", script);
                }
                click(pattern.refresh_button());
                QVERIFY(settled(*form_));
            }
            QVERIFY2(pattern.message().contains(QString::fromLatin1(c.said)), qPrintable(c.what + (": " + pattern.message())));
            QVERIFY(!pattern.pattern().has_value());
            QVERIFY(QApplication::activeModalWidget() == nullptr);  // a line, no message box
            QVERIFY(pattern.isVisible());
            QVERIFY(form.isVisible());

            // Mended, the next Refresh draws again.
            form.box(Box::Text9)->selectAll();
            QTest::keyClicks(form.box(Box::Text9), QStringLiteral("14.15"));
            set_world(form, [](Conditions& w) { w.height = 10; });
            QVERIFY(settled(*form_));
            click(pattern.refresh_button());
            QVERIFY(settled(*form_));
            QVERIFY2(pattern.message().isEmpty(), qPrintable(c.what + (": " + pattern.message())));
            QVERIFY(pattern.pattern().has_value());
            form_.reset();
        }
    }

    void a_command_the_engine_fails_gives_one_message_box_and_the_line()
    {
        const std::string script = folder_->path() + "/failing.cfg";
        write_file(script, "none 3 the deck makes no sense\n");
        Main_Form& form = started();
        Pattern_Form& pattern = opened(form);
        // The guards come after opened(), so the first recompute still runs on the real engine and
        // only the command below meets the failing one.
        Path_Guard fake(fake_engine_dir() + ":" + system_path());
        Env_Guard cfg("FAKE_NEC_CONFIG", script);

        // Every message box that shows is answered and counted.
        int boxes = 0;
        // A modal message box runs its own event loop, and the click below does not return until
        // the box is closed. The timer fires inside that loop and closes it; without it the test
        // would hang.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        answer.start(10);
        click(form.button(4));  // Run once
        // The timer keeps running until the pattern window's job has ended, so a message box
        // raised by that job would be counted as well.
        QVERIFY(settled(*form_));
        answer.stop();
        QCOMPARE(boxes, 1);  // the main window's own
        // One recompute from opening and one after the command: a recompute that fails counts too.
        QCOMPARE(pattern.recomputes(), 2);
        QVERIFY2(pattern.message().contains(QStringLiteral("exit status 3")), qPrintable(pattern.message()));
        QVERIFY(form.isVisible());
        QVERIFY(pattern.isVisible());
    }

    void the_conditions_change_the_elevation_cut()
    {
        Main_Form& form = started();
        Pattern_Form& pattern = opened(form);
        QCOMPARE(pattern.figure(Plane::elevation, "take_off"), QStringLiteral("none in free space"));

        // Perfect ground, chosen in the conditions window: recomputes at once.
        Conditions_Form& conditions = opened_conditions(form);
        choose(conditions.ground_box(), 1);
        QVERIFY(settled(*form_));
        QCOMPARE(pattern.recomputes(), 2);
        QVERIFY(pattern.pattern().has_value());
        const Pattern half_wave = *pattern.pattern();
        QVERIFY(half_wave.elevation_figures.take_off.has_value());
        QCOMPARE(half_wave.azimuth.elevation, *half_wave.elevation_figures.take_off);
        QCOMPARE(pattern.figure(Plane::elevation, "take_off"),
                 QString::number(*half_wave.elevation_figures.take_off) + QChar(0x00B0));
        QVERIFY2(pattern.conditions_text().contains(QStringLiteral("Perfect ground, 10.601 m up")),
                 qPrintable(pattern.conditions_text()));

        // A quarter wave up the beam leaves far steeper; Return recomputes.
        enter(conditions.height_box(), QStringLiteral("5.3"));
        QVERIFY(settled(*form_));
        QCOMPARE(pattern.recomputes(), 3);
        QVERIFY(pattern.pattern().has_value());
        QVERIFY(*pattern.pattern()->elevation_figures.take_off > *half_wave.elevation_figures.take_off + 15);

        // A height given stays when a command changes the frequency; take-off
        // to a tenth of a degree.
        form.box(Box::Text9)->selectAll();
        QTest::keyClicks(form.box(Box::Text9), QStringLiteral("28.5"));
        click(form.button(1));
        QVERIFY(settled(*form_));
        click(form.button(4));
        QVERIFY(settled(*form_));
        QVERIFY2(pattern.conditions_text().contains(QStringLiteral("Perfect ground, 5.3 m up")),
                 qPrintable(pattern.conditions_text()));
        QVERIFY2(pattern.figure(Plane::elevation, "take_off").contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d\u00B0$"))),
                 qPrintable(pattern.figure(Plane::elevation, "take_off")));
        QVERIFY2(pattern.figure(Plane::azimuth, "take_off").contains(QRegularExpression(QStringLiteral("^cut at \\d+\\.\\d\u00B0$"))),
                 qPrintable(pattern.figure(Plane::azimuth, "take_off")));

        // Half a wavelength again follows the frequency.
        enter(conditions.height_box(), QString());
        QVERIFY(settled(*form_));
        QVERIFY2(pattern.conditions_text().contains(QStringLiteral("Perfect ground, 5.263 m up")),
                 qPrintable(pattern.conditions_text()));  // 0.5 * 300 / 28.5
    }

    // The elevation plot counts its angles from the horizon the beam points
    // to, as its figures and its table do: over ground a reflector beam's
    // lobe (past the driven element, at the left) stands at its take-off
    // angle on the grid, and a director beam's, at the right, too.
    void the_elevation_angles_count_from_the_horizon_the_beam_points_to_data()
    {
        QTest::addColumn<QString>("parasitic");
        QTest::addColumn<bool>("past_driven");
        QTest::newRow("reflector") << QStringLiteral("5.325") << true;
        QTest::newRow("director") << QStringLiteral("4.8") << false;
    }
    void the_elevation_angles_count_from_the_horizon_the_beam_points_to()
    {
        QFETCH(QString, parasitic);
        QFETCH(bool, past_driven);
        Main_Form& form = started();
        type_into(form.box(Box::Text6), parasitic);
        Pattern_Form& pattern = opened(form);
        set_world(form, [](Conditions& c) { c.ground = Ground::perfect; });
        QVERIFY(settled(form));
        QVERIFY(pattern.pattern().has_value());
        const double take_off = *pattern.pattern()->elevation_figures.take_off;
        QVERIFY(take_off > 10 && take_off < 60);

        // The grid's labels at the chart's angles (clockwise from the top):
        // the beam's horizon is 0, the zenith 90, the other horizon 180.
        QCategoryAxis* angles = pattern.angular_axis(Plane::elevation);
        std::map<int, QString> label_at;
        for (const QString& label : angles->categoriesLabels())
            label_at[static_cast<int>(std::lround(angles->endValue(label)))] = label;
        const int beam = past_driven ? 270 : 90;  // where the beam's horizon is drawn
        const int turn = past_driven ? 30 : -30;  // toward the zenith from there
        QCOMPARE(label_at.size(), std::size_t(7));
        QVERIFY2(label_at[beam].startsWith(QStringLiteral("0\u00B0<br>past ") +
                                           (past_driven ? QStringLiteral("driven") : QStringLiteral("parasitic"))),
                 qPrintable(label_at[beam]));
        QCOMPARE(label_at[(beam + turn + 360) % 360], QStringLiteral("30\u00B0"));
        QCOMPARE(label_at[(beam + 2 * turn + 360) % 360], QStringLiteral("60\u00B0"));
        QCOMPARE(label_at[0], QStringLiteral("90\u00B0"));
        QVERIFY(label_at[(beam + 180) % 360].startsWith(QStringLiteral("180\u00B0")));

        // The curve's maximum lies at the take-off angle as the grid counts.
        const QList<QPointF> points = pattern.curve(Plane::elevation)->points();
        const QPointF top = *std::max_element(points.begin(), points.end(),
                                              [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
        const double counted = past_driven ? top.x() - 270 : 90 - top.x();
        QVERIFY2(std::fabs(counted - take_off) <= 1, qPrintable(QStringLiteral("%1 against %2").arg(counted).arg(take_off)));

        // The table counts the same way.
        const Table table = cut_table(pattern.pattern()->elevation);
        // (A gain the engine gave none for, along the ground, is NaN.)
        const auto gain = [](const auto& r) { return std::isnan(r[1]) ? -1e9 : r[1]; };
        const auto row = std::max_element(table.rows.begin(), table.rows.end(),
                                          [&](const auto& a, const auto& b) { return gain(a) < gain(b); });
        QVERIFY2(std::fabs((*row)[0] - take_off) <= 1, qPrintable(QString::number((*row)[0])));
    }

    void exports_write_the_plot_and_the_cut_through_the_file_chooser()
    {
        Main_Form& form = started();
        Pattern_Form& pattern = opened(form);
        QString answer;
        QStringList asked;
        pattern.choose_file = [&](const QString& title, const QString& name, const QString& filter) {
            asked << title + QLatin1Char('|') + QFileInfo(name).fileName() + QLatin1Char('|') + filter;
            return answer;
        };
        const QString dir = QString::fromStdString(folder_->path());

        answer = dir + QStringLiteral("/az.csv");
        click(pattern.export_button(Plane::azimuth, Pattern_Form::Export::csv));
        QVERIFY(settled(*form_));
        QVERIFY2(read_file("az.csv").starts_with("phi_deg,gain_dbi,design_mhz,"), read_file("az.csv").c_str());
        // The design and its world on every row.
        QVERIFY2(read_file("az.csv").find("\n0,-4.89,14.15,5.048,5.325,2.61,,,,0.001,perfect,inf,50\n") != std::string::npos,
                 read_file("az.csv").c_str());
        QVERIFY2(pattern.status().contains(QStringLiteral("az.csv")), qPrintable(pattern.status()));

        answer = dir + QStringLiteral("/el.csv");
        click(pattern.export_button(Plane::elevation, Pattern_Form::Export::csv));
        QVERIFY(settled(*form_));
        // From the horizon the beam points to: past the driven element here.
        QVERIFY2(read_file("el.csv").starts_with("elevation_deg,gain_dbi,design_mhz,"), read_file("el.csv").c_str());
        QVERIFY(read_file("el.csv").find("\n0,6.29,14.15,") != std::string::npos);

        answer = dir + QStringLiteral("/el.png");
        click(pattern.export_button(Plane::elevation, Pattern_Form::Export::png));
        QVERIFY(settled(*form_));
        const QImage image(answer);
        QCOMPARE(image.width(), pattern.plot(Plane::elevation)->width());
        QVERIFY(image.height() > pattern.plot(Plane::elevation)->height() + 20);  // with what it shows beneath

        answer = dir + QStringLiteral("/az.svg");
        click(pattern.export_button(Plane::azimuth, Pattern_Form::Export::svg));
        QVERIFY(settled(*form_));
        const std::string svg = read_file("az.svg");
        QVERIFY(svg.find("<svg") != std::string::npos);
        QVERIFY(svg.find("past parasitic") != std::string::npos);  // the labels are in it as text
        // The scale's line stands under the plot in the window and on the sheet.
        const auto* scale = pattern.findChild<QLabel*>(QStringLiteral("azimuth_scale"));
        QVERIFY(scale);
        QCOMPARE(scale->text(), QStringLiteral("0 dB = 6.29 dBi, centre \u221240 dB"));
        QVERIFY(svg.find("0 dB = 6.29 dBi, centre \u221240 dB") != std::string::npos);

        QCOMPARE(asked.size(), 4);
        QCOMPARE(asked[0], QStringLiteral("Export azimuth|new-azimuth-14.150MHz.csv|CSV table (*.csv)"));
        QCOMPARE(asked[2], QStringLiteral("Export elevation|new-elevation-14.150MHz.png|PNG image (*.png)"));

        // A cancel writes nothing; a folder that is not there says so.
        answer.clear();
        click(pattern.export_button(Plane::azimuth, Pattern_Form::Export::png));
        QVERIFY(settled(*form_));
        QVERIFY(QDir(dir).entryList(QDir::Files).filter(QStringLiteral(".png")) == QStringList{QStringLiteral("el.png")});
        answer = dir + QStringLiteral("/missing/az.png");
        click(pattern.export_button(Plane::azimuth, Pattern_Form::Export::png));
        QVERIFY(settled(*form_));
        QVERIFY2(pattern.status().startsWith(QStringLiteral("Could not write")), qPrintable(pattern.status()));
        QVERIFY(!QFile::exists(answer));
    }
};

// Supplies main(), which runs the private slots as tests. The .moc file has to be included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(Pattern_Form_Test)
#include "pattern_form_test.moc"
