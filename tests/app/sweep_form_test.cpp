/*
 * Drives the band sweep view from the main window as a user would: choosing the menu item,
 * pressing buttons, typing ranges and exporting. A test opens the view, acts, waits with settled()
 * until the engine job has ended, and then reads the message, figures, points or chart series.
 * Most of the expected numbers come from the main window's own boxes, so the two windows are held
 * to agree. Where exact numbers or a failure are wanted, the search path is switched to a fake
 * engine, a script file tells it what to answer, and guard objects undo the switch. The fixture's
 * form_, folder_ and path_ carry the state shared by the helpers and the test bodies.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QChart>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <QXYSeries>

#include "app/application.h"
#include "app/main_form.h"
#include "app/views_window.h"
#include "app/sweep_form.h"
#include "state/numbers.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "support/window_support.h"

#include <sys/resource.h>

namespace {


// The point within 1e-9 MHz of the frequency, or null when the sweep has none there. The tolerance
// is needed because sweep frequencies may carry rounding from arithmetic and need not equal the
// literal bit for bit. The pointer leads into sweep.points, so it must not be used after that
// sweep is replaced.
const Sweep_Point* point_at(const Sweep& sweep, double mhz)
{
    // By reference, since the address of the element itself is returned; a copy would be gone when
    // the loop ends.
    for (const Sweep_Point& p : sweep.points)
        if (std::fabs(p.frequency - mhz) < 1e-9)
            return &p;
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, in the order written, except initTestCase, init and
// cleanup. init and cleanup run around every test, so a test opens the windows it needs itself and
// does not count on an earlier one.
class Sweep_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Sweep_Form& opened() { return opened_sweep_over_20m(form_); }

    // For tests that must see the first opening of the sweep: the main window is up, but no sweep
    // window exists yet.
    Main_Form& started() { return started_main_form(form_); }

private slots:
    // Runs once, before the first test.
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void the_menu_opens_one_window_and_a_second_choice_raises_it()
    {
        Main_Form& form = started();
        // The sweep window is made by the first choice of the menu item, not together with the
        // main window.
        QVERIFY(!form.sweep_form());
        form.sweep_action()->trigger();
        // The trigger only starts the job. Points, figures and counts are read after it has
        // settled.
        QVERIFY(settled(*form_));
        Sweep_Form* sweep = form.sweep_form();
        QVERIFY(sweep);
        QCOMPARE(sweep->windowTitle(), QStringLiteral("Band sweep - Halvorn"));
        // A tab of the views window, a window of the main window's.
        QCOMPARE(sweep->window(), static_cast<QWidget*>(form.views_window()));
        QCOMPARE(form.views_window()->dock_of(*sweep)->windowTitle(), QStringLiteral("Band sweep"));
        // The main window has to stay usable beside the sweep, as the tests below press its
        // buttons while the sweep is open.
        QVERIFY(!sweep->window()->isModal());
        QCOMPARE(sweep->window()->parent(), &form);
        QCOMPARE(shown_windows<Sweep_Form>(), 1);
        // Opening the window counts as one computation; later counts in these tests build on that.
        QCOMPARE(sweep->recomputes(), 1);
        QCOMPARE(sweep->message(), QString());
        // The design's band and the defaults.
        QCOMPARE(sweep->start_box()->text(), QStringLiteral("14"));
        QCOMPARE(sweep->stop_box()->text(), QStringLiteral("14.35"));
        QCOMPARE(sweep->points_box()->text(), QStringLiteral("41"));
        QCOMPARE(sweep->sweep()->settings.z0, 50);
        QCOMPARE(sweep->sweep()->points.size(), std::size_t(41));

        form.sweep_action()->trigger();
        QVERIFY(settled(*form_));
        // The same pointer shows that the second choice made no new window; the count after it
        // shows that none is left over beside it.
        QCOMPARE(form.sweep_form(), sweep);
        QCOMPARE(shown_windows<Sweep_Form>(), 1);
        QCOMPARE(sweep->recomputes(), 1);  // raised, not recomputed
    }

    // Presses the nine command buttons in turn on one design, each starting from what the one
    // before left. After each it compares the sweep's point at 14.15 MHz with the main window's
    // boxes.
    void every_command_that_evaluates_recomputes_once_with_the_engines_numbers()
    {
        Sweep_Form& sweep = opened();
        Main_Form& form = *form_;
        QCOMPARE(sweep.message(), QString());
        // Button index, the caption that proves the index is the right one, and whether a sweep
        // must follow. Only Pre-calc computes nothing. The order matters: the last entry leaves a
        // beam toward the director, which the checks after the loop rely on.
        const struct {
            int button;
            const char* caption;
            bool evaluates;
        } commands[] = {
            {4, "Run once", true},      {1, "Pre-calc", false},     {7, "Optimize X", true},
            {2, "Opt F/B", true},       {5, "Opt Gain", true},      {6, "FB Ref All", true},
            {8, "Gain Ref All", true},  {3, "Opt F/B (dir)", true}, {9, "FB Dir All", true},
        };
        for (const auto& c : commands) {
            const int before = sweep.recomputes();
            const auto* previous_points = sweep.sweep() ? &sweep.sweep()->points : nullptr;
            // Copied before the click, because the click replaces the sweep that the pointer leads
            // into.
            const std::vector<Sweep_Point> was = previous_points ? *previous_points : std::vector<Sweep_Point>{};
            QCOMPARE(form.button(c.button)->text(), QString::fromLatin1(c.caption));
            form.button(c.button)->click();
            QVERIFY(settled(*form_));
            // An exact count, so both a missed sweep and a doubled one fail.
            QVERIFY2(sweep.recomputes() == before + (c.evaluates ? 1 : 0), c.caption);
            QVERIFY2(sweep.message().isEmpty(), qPrintable(sweep.message()));
            if (!c.evaluates)
                continue;
            // The point at the design frequency is what the boxes show.
            const Sweep_Point* at = point_at(*sweep.sweep(), 14.15);
            // Ends the test when no point lies at 14.15 MHz, before the lines below read through
            // the pointer.
            QVERIFY2(at, c.caption);
            // Compared as text: show_number rounds the sweep's value the way the box shows it, so
            // no tolerance is needed.
            QCOMPARE(QString::fromStdString(show_number(at->resistance)), text_of(form, Box::Text3));
            QCOMPARE(QString::fromStdString(show_number(at->reactance)), text_of(form, Box::Text4));
            // Forward follows the beam: past the driven element for a
            // reflector (Forward Gain), toward a director (Reverse Gain).
            const bool director = c.button == 3 || c.button == 9;
            // Text6 is below Text5 exactly for the two director commands. This checks that the
            // design really changed kind before the gain boxes are read crosswise.
            QCOMPARE(text_of(form, Box::Text6).toDouble() < text_of(form, Box::Text5).toDouble(), director);
            // Text1 and Text2 keep fixed directions while the sweep's forward turns with the beam.
            // For a reflector forward is Text1 and reverse is Text2; for a director they swap.
            QCOMPARE(QString::fromStdString(show_number(at->forward_gain)), text_of(form, director ? Box::Text2 : Box::Text1));
            QCOMPARE(QString::fromStdString(show_number(at->reverse_gain)), text_of(form, director ? Box::Text1 : Box::Text2));
            QCOMPARE(QString::fromStdString(show_number(at->front_to_back)), text_of(form, Box::Text8));
            QVERIFY2(sweep.figures().contains(director ? QStringLiteral("Forward toward phi 0, the director")
                                                       : QStringLiteral("Forward toward phi 180, past the driven element")),
                     qPrintable(sweep.figures()));
            // The sweep before stays for the faint curves.
            QVERIFY(sweep.previous());
            // Only the number of points is compared, not their values.
            QCOMPARE(sweep.previous()->points.size(), was.size());
        }
        // After FB Dir All the beam points toward the director, and so does forward.
        QVERIFY(point_at(*sweep.sweep(), 14.15)->front_to_back > 0);
        QCOMPARE(sweep.sweep()->forward_phi, 0.0);
        QVERIFY(sweep.figures().contains(QStringLiteral("Lowest SWR")));
    }

    void open_file_recomputes_for_the_opened_design_in_its_band()
    {
        Main_Form& form = started();
        form.sweep_action()->trigger();
        QVERIFY(settled(*form_));
        Sweep_Form& sweep = *form.sweep_form();
        // A design for 28.5 MHz, as Save File writes it.
        std::string deck = fixture("deck_saved.txt");
        // Eight characters replace eight, so everything after the frequency keeps its column in
        // the deck.
        deck.replace(deck.find("14.1500,"), 8, "28.5000,");
        write_file("ten.nec", deck);
        // The answer is queued before the action is triggered, since the file dialog is asked
        // while the action runs.
        static_cast<Scripted_Dialog&>(form.cd1()).answers.push_back(folder_->path() + "/ten.nec");
        form.open_action()->trigger();
        QVERIFY(settled(*form_));
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("28.500"));
        // One computation for opening the window and one for the file.
        QCOMPARE(sweep.recomputes(), 2);
        QCOMPARE(sweep.message(), QString());
        // 28.5 MHz lies outside the range of 14 to 14.35 used until now, so the untouched boxes
        // move to the band that holds the new design, 28 to 29.7.
        QCOMPARE(sweep.start_box()->text(), QStringLiteral("28"));
        QCOMPARE(sweep.stop_box()->text(), QStringLiteral("29.7"));

        // A range the user typed stays.
        type_into(sweep.stop_box(), QStringLiteral("28.6"));
        form.button(4)->click();
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.recomputes(), 3);
        QCOMPARE(sweep.stop_box()->text(), QStringLiteral("28.6"));
        // The last point must land on the typed stop itself; the tolerance only takes up rounding.
        QVERIFY(std::fabs(sweep.sweep()->points.back().frequency - 28.6) < 1e-9);
    }

    void a_closed_window_runs_nothing_until_it_opens_again()
    {
        // The reference stays usable after close(): closing hides the window and keeps the object,
        // which the pointer comparison further down confirms.
        Sweep_Form& sweep = opened();
        Main_Form& form = *form_;
        const int before = sweep.recomputes();
        sweep.close();
        QCOMPARE(shown_windows<Sweep_Form>(), 0);
        form.button(4)->click();
        QVERIFY(settled(*form_));
        form.button(7)->click();
        QVERIFY(settled(*form_));
        // Two commands have run by now and neither started a sweep.
        QCOMPARE(sweep.recomputes(), before);
        form.sweep_action()->trigger();
        QVERIFY(settled(*form_));
        QCOMPARE(form.sweep_form(), &sweep);
        // Opening again computes once for the current design, not once for each command missed.
        QCOMPARE(sweep.recomputes(), before + 1);
        // The design changed while the window was closed; the reactance must be that of the design
        // after Optimize X.
        QCOMPARE(QString::fromStdString(show_number(point_at(*sweep.sweep(), 14.15)->reactance)),
                 text_of(form, Box::Text4));
    }

    // Scripted numbers: the fake engine answers with a nec2c report of 14.0,
    // 14.15 and 14.3 MHz.
    void a_scripted_report_gives_its_figures_and_exports()
    {
        // Opened with the usual engine first, so that a sweep of 31 points is there to become the
        // faint one.
        Sweep_Form& sweep = opened();
        // The old guard must go before the new one is made. A guard restores the path it found, so
        // assigning directly would let the old one's destructor undo the new path.
        path_.reset();
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        write_file("script.cfg", "copy " + fixture_path("report_band_cut.txt") + "\n");
        // Lives to the end of the test, since the engine process looks up its script when it is
        // started. The script file is written before that.
        Env_Guard script("FAKE_NEC_CONFIG", folder_->path() + "/script.cfg");
        // The report holds three frequencies, so three have to be asked for.
        type_into(sweep.points_box(), QStringLiteral("3"));
        sweep.refresh_button()->click();
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.message(), QString());
        const std::vector<Sweep_Point>& points = sweep.sweep()->points;
        QCOMPARE(points.size(), std::size_t(3));
        // Resistance and reactance as the report gives them, one pair for each frequency.
        const double r[] = {25.667, 33.613, 41.07};
        const double x[] = {-19.217, 0.14494, 17.448};
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(points[i].resistance, r[i]);
            QCOMPARE(points[i].reactance, x[i]);
            QCOMPARE(points[i].swr, swr(r[i], x[i], 50));
        }
        QCOMPARE(points[1].forward_gain, 6.29);
        QCOMPARE(points[1].reverse_gain, -4.89);
        // Worked for the middle point: |Z - 50| / |Z + 50| = 16.39 / 83.61 = 0.196, and (1 +
        // 0.196) / (1 - 0.196) = 1.49. The ends come to about 2.32 and 1.54, so the lowest is at
        // 14.150 MHz.
        QCOMPARE(sweep.figures().split(QLatin1Char('\n')).first(), QStringLiteral("Lowest SWR 1.49 at 14.150 MHz"));
        // The SWR plot draws these three points, the 31 of the sweep before
        // faintly, the 2:1 line across the sweep and the design frequency's mark.
        std::vector<QList<QPointF>> drawn;
        // The order of the series is part of what is checked: the sweep before, this sweep, the
        // 2:1 line, then the mark.
        for (QAbstractSeries* series : sweep.chart(0)->series())
            drawn.push_back(static_cast<QXYSeries*>(series)->points());
        QCOMPARE(drawn.size(), std::size_t(4));
        QCOMPARE(drawn[1], (QList<QPointF>{{14.0, points[0].swr}, {14.15, points[1].swr}, {14.3, points[2].swr}}));
        QCOMPARE(drawn[0].size(), 31);
        QCOMPARE(drawn[2], (QList<QPointF>{{14.0, 2}, {14.3, 2}}));
        // Both ends at the same x make the mark a vertical line.
        QCOMPARE(drawn[3].first().x(), 14.15);
        QCOMPARE(drawn[3].last().x(), 14.15);

        // Exports through the file chooser, which a test answers.
        QString answer;
        QStringList asked;
        // Stands in for the file dialog. It captures answer by reference, so setting answer before
        // an export decides the reply, and it notes each caption with the suggested name.
        sweep.choose_file = [&](const QString& caption, const QString& name, const QString&) {
            asked << caption + QLatin1Char('|') + QFileInfo(name).fileName();
            return answer;
        };
        answer = QString::fromStdString(folder_->path() + "/band.csv");
        QVERIFY(sweep.export_csv());
        // The sweep's table, with the design and free space in columns of their own.
        const std::string csv = read_file("band.csv");
        const std::string table = sweep_csv(points);
        // The inner find goes to the last column of the plain table and the outer one to the comma
        // behind it, so exactly the table's header is compared.
        QCOMPARE(csv.substr(0, csv.find(',', csv.find("front_to_back_db"))), table.substr(0, table.find('\n')));
        QVERIFY2(csv.find(",design_mhz,driven_half_length_m,parasitic_half_length_m,spacing_m,height_m,"
                          "ground_permittivity,ground_conductivity_s_per_m,wire_radius_m,material,"
                          "conductivity_s_per_m,z0_ohm\n14.000000,") != std::string::npos,
                 csv.c_str());
        // In free space the height and the two ground columns stay empty, hence four commas in a
        // row after the spacing 2.61. A perfect conductor is written with the conductivity inf.
        QVERIFY2(csv.find(",14.15,5.048,5.325,2.61,,,,0.001,perfect,inf,50\n") != std::string::npos, csv.c_str());
        answer = QString::fromStdString(folder_->path() + "/band.png");
        QVERIFY(sweep.export_png());
        const QImage png(answer);
        QVERIFY(!png.isNull());
        // The plots, with the lines of what they show beneath them.
        QCOMPARE(png.width(), sweep.plots()->grab().width());
        // More than 40 pixels taller than the plots alone, which leaves room for the lines of
        // text.
        QVERIFY(png.height() > sweep.plots()->grab().height() + 40);
        answer = QString::fromStdString(folder_->path() + "/band.svg");
        QVERIFY(sweep.export_svg());
        const std::string svg = read_file("band.svg");
        QVERIFY(svg.find("<svg") != std::string::npos);
        QVERIFY(svg.find("Frequency (MHz)") != std::string::npos);  // drawn as text, not pixels
        QVERIFY(svg.find("<polyline") != std::string::npos || svg.find("<path") != std::string::npos);
        // Compared before the exports below, which ask again and would lengthen the list. Each
        // export has asked once.
        QCOMPARE(asked, (QStringList{"Export CSV|new-sweep-14.150MHz.csv", "Export PNG|new-sweep-14.150MHz.png",
                                     "Export SVG|new-sweep-14.150MHz.svg"}));

        // A cancel writes nothing; a name that cannot be written says so.
        answer.clear();
        // An empty name from the chooser means cancel, and the export reports false.
        QVERIFY(!sweep.export_csv());
        answer = QString::fromStdString(folder_->path() + "/no such folder/band.csv");
        // Runs the three exports through one check by way of a member function pointer.
        for (bool (Sweep_Form::*write)() : {&Sweep_Form::export_csv, &Sweep_Form::export_png, &Sweep_Form::export_svg}) {
            QVERIFY(!(sweep.*write)());
            QVERIFY2(sweep.note().startsWith(QStringLiteral("Could not write")), qPrintable(sweep.note()));
        }
        // A failed export must not create the missing folder either.
        QVERIFY(!std::filesystem::exists(folder_->path() + "/no such folder"));
    }

    // A point the engine could not compute (R below 0) is a gap in every
    // plot and counted in the figures line.
    void a_point_the_engine_could_not_compute_is_a_gap()
    {
        Sweep_Form& sweep = opened();
        path_.reset();
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        std::string report = fixture("report_band_cut.txt");
        // The minus sign takes the place of one of the two leading blanks, 24 characters for 24,
        // so the columns of the report stay in line.
        report.replace(report.find("  3.3613E+01  1.4494E-01"), 24, " -3.3613E+01  1.4494E-01");
        write_file("broken.txt", report);
        write_file("script.cfg", "copy " + folder_->path() + "/broken.txt\n");
        Env_Guard script("FAKE_NEC_CONFIG", folder_->path() + "/script.cfg");
        type_into(sweep.points_box(), QStringLiteral("3"));
        sweep.refresh_button()->click();
        QVERIFY(settled(*form_));
        // One bad point does not fail the sweep; its neighbours are still shown.
        QCOMPARE(sweep.message(), QString());
        QVERIFY(!sweep.sweep()->points[1].computed());
        QVERIFY2(sweep.figures().contains(QStringLiteral("1 of 3 points could not be computed")), qPrintable(sweep.figures()));
        // Each curve of the sweep: its two ends, apart, and no series through
        // all three points (the faint one before has 41, the marks 2).
        for (int i = 0; i < 3; ++i) {
            // With the middle of three points missing, a curve falls into two pieces of one point
            // each. Series with one point are therefore the loose ends to count.
            int ends = 0;
            for (QAbstractSeries* series : sweep.chart(i)->series()) {
                const qsizetype count = static_cast<QXYSeries*>(series)->points().size();
                QVERIFY2(count != 3, qPrintable(series->name()));
                ends += count == 1 ? 1 : 0;
            }
            // Two ends for each curve: one curve in the first chart gives 2, two curves in each of
            // the others give 4.
            QCOMPARE(ends, i == 0 ? 2 : 4);  // SWR; R and X; forward gain and F/B
        }
    }

    void the_ground_and_height_are_the_conditions_and_said()
    {
        Sweep_Form& sweep = opened();
        QVERIFY2(sweep.figures().contains(QStringLiteral("Free space\nForward toward phi 180, past the driven element")),
                 qPrintable(sweep.figures()));
        QCOMPARE(sweep.chart(2)->series().at(1)->name(), QStringLiteral("Forward gain (dBi), past the driven element"));
        // A copy, because the changes below replace the sweep the window holds.
        const Sweep free = *sweep.sweep();

        // Average ground at a height with its unit, in the conditions window:
        // the sweep follows each change at once.
        Conditions_Form& conditions = opened_conditions(*form_);
        choose(conditions.ground_box(), 2);
        QVERIFY(settled(*form_));
        // The height has not been entered yet, so this is the one filled in for the design: 300 /
        // 14.15 / 2 = 10.601.
        QVERIFY2(sweep.figures().contains(QStringLiteral("Average ground, 10.601 m up")), qPrintable(sweep.figures()));
        enter(conditions.height_box(), QStringLiteral("17.377 ft"));
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.message(), QString());
        // 17.377 x 0.3048 = 5.2965096. The box keeps all digits, while the figures line rounds to
        // 5.297.
        QCOMPARE(conditions.height_box()->text(), QStringLiteral("5.2965096"));  // in metres, as the label says
        QCOMPARE(sweep.sweep()->settings.ground, Ground::average);
        QVERIFY2(sweep.figures().contains(QStringLiteral("Average ground, 5.297 m up")), qPrintable(sweep.figures()));
        // The range is unchanged, so index 20 is the same frequency in both sweeps and a
        // difference comes from the ground.
        QVERIFY(sweep.sweep()->points[20].resistance != free.points[20].resistance);
        const Sweep over = *sweep.sweep();

        // A height that is no length changes nothing and says so.
        enter(conditions.height_box(), QStringLiteral("15,5"));
        QVERIFY(settled(*form_));
        QVERIFY2(conditions.note().contains(QStringLiteral("is no length")), qPrintable(conditions.note()));
        // The refused text leaves the last good height in force, so the sweep still shows its
        // numbers.
        QCOMPARE(sweep.sweep()->points[20].resistance, over.points[20].resistance);
        // In the ground it is refused by the sweep.
        enter(conditions.height_box(), QStringLiteral("0.5 mm"));
        QVERIFY(settled(*form_));
        // 0.5 mm is a proper length, so the conditions window has no complaint and the earlier
        // note is gone. The sweep refuses it, because 0.0005 m is below the wire radius of 0.001
        // m.
        QCOMPARE(conditions.note(), QString());
        QVERIFY2(sweep.message().contains(QStringLiteral("not above the wire radius")), qPrintable(sweep.message()));
    }

    // A sweep that widens after a narrow one never lays out the old tick
    // interval over the new range (a 100 Hz zoom, then the band, made tens
    // of thousands of ticks), and draws with a sane number of ticks.
    void a_range_that_widens_keeps_a_sane_number_of_ticks()
    {
        Sweep_Form& sweep = opened();
        QCOMPARE(sweep.message(), QString());
        auto* x = static_cast<QValueAxis*>(sweep.chart(0)->axes(Qt::Horizontal).first());
        double most = 0;  // ticks over the range whenever the range changes
        // Watches the moment between a new range and the new tick interval. A layout made there
        // would use the old interval, and a look at the axis afterwards could not show it.
        connect(x, &QValueAxis::rangeChanged, this, [&](qreal low, qreal high) {
            if (x->tickType() == QValueAxis::TicksDynamic)
                most = std::max(most, (high - low) / x->tickInterval());
        });
        type_into(sweep.points_box(), QStringLiteral("3"));
        // Narrow and wide ranges alternate. The hardest step goes from 0.0001 MHz to 0.35 MHz,
        // 3500 times as wide, where an interval left over would give thousands of ticks.
        for (const auto& [start, stop] : {std::pair{"14.15", "14.16"}, {"14", "14.35"}, {"14.15", "14.1501"},
                                          {"14", "14.35"}, {"1.8", "29.7"}}) {
            type_into(sweep.start_box(), QString::fromLatin1(start));
            type_into(sweep.stop_box(), QString::fromLatin1(stop));
            sweep.refresh_button()->click();
            QCOMPARE(sweep.message(), QString());
            // The settled layout is checked too, and from both sides: fewer than 3 intervals is as
            // wrong as more than 12.
            const double ticks = (x->max() - x->min()) / x->tickInterval();
            QVERIFY2(ticks >= 3 && ticks <= 12, qPrintable(QString::number(ticks)));
            QVERIFY2(most <= 12, qPrintable(QString::number(most)));  // before a wider step could freeze
        }
    }

    // An export that fails keeps the file that was there and names the
    // cause: a full disk (a small tmpfs, where one may be mounted) and a
    // file size limit.
    void an_export_that_fails_keeps_the_old_file()
    {
        Sweep_Form& sweep = opened();
        QCOMPARE(sweep.message(), QString());
        QString answer;
        sweep.choose_file = [&](const QString&, const QString&, const QString&) { return answer; };
        const std::string old = "an older export\n";
        // Tries the three exports on one file name. Each must return false, name the cause and
        // leave the old bytes as they were.
        const auto expect_kept = [&](const std::string& file, const char* cause) {
            for (bool (Sweep_Form::*write)() :
                 {&Sweep_Form::export_csv, &Sweep_Form::export_png, &Sweep_Form::export_svg}) {
                // Written anew for each export, so that every one starts from the same old file.
                write_file(file, old);
                answer = QString::fromStdString(file);
                QVERIFY(!(sweep.*write)());
                QVERIFY2(sweep.note().startsWith(QStringLiteral("Could not write")), qPrintable(sweep.note()));
                QVERIFY2(sweep.note().contains(QLatin1String(cause)), qPrintable(sweep.note()));
                // The whole content is compared, so a file cut short or partly overwritten fails
                // as well.
                QCOMPARE(read_file(file), old);
            }
        };

        // The limit applies to this process; the signal it raises is
        // ignored meanwhile, so that a write fails with EFBIG instead.
        {
            // Holds the limit for this block only, so that the files written later in the test are
            // not caught by it.
            struct Limit {
                rlimit before{};
                // Set as the member is initialised, before the constructor's body lowers the
                // limit. The default action of SIGXFSZ would end the test program.
                void (*signal_before)(int) = std::signal(SIGXFSZ, SIG_IGN);
                Limit()
                {
                    ::getrlimit(RLIMIT_FSIZE, &before);
                    rlimit limit = before;
                    // Only the soft limit is lowered. The hard one stays, so the process may raise
                    // it again without privileges. The old file has 16 bytes and fits under 64.
                    limit.rlim_cur = 64;  // below every export, above the old file
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                }
                ~Limit()
                {
                    ::setrlimit(RLIMIT_FSIZE, &before);
                    // Put back after the limit is raised again, the reverse of the setup, so the
                    // low limit never meets the default signal action.
                    std::signal(SIGXFSZ, signal_before);
                }
            } limit;
            expect_kept(folder_->path() + "/limited", "File too large");
        }

        const std::string disk = folder_->path() + "/disk";
        std::filesystem::create_directory(disk);
        // Mounting usually needs privileges. Any result but 0 skips the rest, and the file size
        // part above has been checked by then.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=64k"), QStringLiteral("tmpfs"),
                                                         QString::fromStdString(disk)}) != 0)
            QSKIP("no tmpfs can be mounted here");
        // Unmounts on every way out, a failed check included, since those return from the middle
        // of the function.
        struct Mounted {
            QString disk;
            ~Mounted() { QProcess::execute(QStringLiteral("umount"), {disk}); }
        } mounted{QString::fromStdString(disk)};
        // Written before the disk is filled, while there is still room for it.
        write_file(disk + "/old.csv", old);
        {
            // Up to 64 blocks of 4096 bytes, 256 KiB for a disk of 64 KiB. The flush after each
            // block brings the error into the stream, which ends the loop once the disk is full.
            std::ofstream fill(disk + "/fill", std::ios::binary);
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && fill; ++i)
                fill << block << std::flush;
        }
        expect_kept(disk + "/old.csv", "No space left on device");
    }

    void values_that_cannot_be_used_and_engine_faults_give_a_line_of_text()
    {
        // Each case spoils one thing, expects a line of text and no exports, puts it right and
        // expects a clean sweep again.
        Sweep_Form& sweep = opened();
        Main_Form& form = *form_;
        // Read only by the last case, the one that puts the fake engine on the path.
        write_file("script.cfg", "none 3 bad deck\n");
        Env_Guard script("FAKE_NEC_CONFIG", folder_->path() + "/script.cfg");
        const std::string no_engine = folder_->path() + "/empty";
        std::filesystem::create_directory(no_engine);
        // Counts the questions of the file chooser, to show that an export with nothing to write
        // does not ask.
        int asked = 0;
        sweep.choose_file = [&](const QString&, const QString&, const QString&) {
            ++asked;
            return QString::fromStdString(folder_->path() + "/never.csv");
        };
        // A null sweep_box leaves the sweep's boxes alone, and an empty path leaves the search
        // path as it is.
        const struct {
            const char* what;
            Box box;  // a main window box to spoil, or Text1 for none
            const char* box_text;
            QLineEdit* sweep_box;
            const char* sweep_text;
            std::string path;
            const char* expected;
        } cases[] = {
            {"a wire radius that is no number", Box::Text12, "abc", nullptr, "", "", "wire radius"},
            {"a frequency of 0", Box::Text9, "0", nullptr, "", "", "frequency (Frequency Mhz) is 0 MHz"},
            {"too many points", Box::Text1, "", sweep.points_box(), "500", "", "from 2 to 201; it is 500"},
            {"a stop below the start", Box::Text1, "", sweep.stop_box(), "13", "", "is not above its start"},
            {"no engine", Box::Text1, "", nullptr, "", no_engine + ":/nonexistent", "could not be started"},
            {"an engine that fails", Box::Text1, "", nullptr, "", fake_engine_dir() + ":" + system_path(),
             "exit status 3"},
        };
        for (const auto& c : cases) {
            // Both texts are saved before anything is spoiled, so the end of the round can restore
            // them.
            const std::string kept_box = form.world().panel.text(c.box);
            const QString kept_sweep = c.sweep_box ? c.sweep_box->text() : QString();
            if (c.box != Box::Text1)
                form.world().panel.set_text(c.box, c.box_text);
            if (c.sweep_box)
                type_into(c.sweep_box, QString::fromLatin1(c.sweep_text));
            // Held by pointer because a case may need no guard, and because it has to be dropped
            // in mid-round, before the second refresh.
            std::unique_ptr<Path_Guard> path;
            if (!c.path.empty())
                path = std::make_unique<Path_Guard>(c.path);

            sweep.refresh_button()->click();
            QVERIFY(settled(*form_));
            QVERIFY2(sweep.message().contains(QString::fromLatin1(c.expected)),
                     qPrintable(QString::fromLatin1(c.what) + ": " + sweep.message()));
            // The figures of the good sweep before must not remain beside the error.
            QVERIFY2(sweep.figures().isEmpty(), c.what);
            QVERIFY2(!sweep.export_csv() && !sweep.export_png() && !sweep.export_svg(), c.what);
            QCOMPARE(asked, 0);  // nothing to export: no question either

            // Put right, the next refresh draws again.
            path.reset();
            if (c.box != Box::Text1)
                form.world().panel.set_text(c.box, kept_box);
            if (c.sweep_box)
                type_into(c.sweep_box, kept_sweep);
            // Shows that the failure left nothing behind, and gives the next case a working sweep
            // to start from.
            sweep.refresh_button()->click();
            QVERIFY(settled(*form_));
            QVERIFY2(sweep.message().isEmpty(), qPrintable(QString::fromLatin1(c.what) + ": " + sweep.message()));
        }
    }

    // With no engine to be found, the command and the sweep each report the failure in their own
    // window, and the next command works again.
    void a_command_whose_engine_fails_recomputes_once_and_the_program_goes_on()
    {
        Sweep_Form& sweep = opened();
        Main_Form& form = *form_;
        const int before = sweep.recomputes();
        const std::string no_engine = folder_->path() + "/empty";
        std::filesystem::create_directory(no_engine);
        {
            // The path holds just an empty folder, so no engine can be found. The guard's block
            // ends before the last click, which needs the usual path back.
            Path_Guard path(no_engine);
            QString main_message;
            // Set up before the click: a message box waits for an answer, and nothing after the
            // click would run to give it.
            answer_next_message_box(main_message);
            form.button(4)->click();
            QVERIFY(settled(*form_));
            QVERIFY(main_message.contains(QStringLiteral("could not be started")));
            // The sweep is tried once even though the command itself failed.
            QCOMPARE(sweep.recomputes(), before + 1);
            QVERIFY(sweep.message().contains(QStringLiteral("could not be started")));
            QVERIFY(form.isVisible());
            QVERIFY(sweep.isVisible());
        }
        form.button(4)->click();
        QVERIFY(settled(*form_));
        // One for the failed command and one for the good one, with no extra try in between.
        QCOMPARE(sweep.recomputes(), before + 2);
        QCOMPARE(sweep.message(), QString());
    }
};

// Supplies main() with a Qt application. The .moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(Sweep_Form_Test)
#include "sweep_form_test.moc"
