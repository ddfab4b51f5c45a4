#include <cmath>
#include <complex>
#include <memory>

#include <QApplication>
#include <QLineSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>

#include "app/application.h"
#include "app/construction_form.h"
#include "app/main_form.h"
#include "app/smith_chart.h"
#include "app/sweep_form.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "support/window_support.h"
#include "tuning/construction.h"
#include "tuning/fit.h"

namespace {

// The design the program starts with, built 0.5 % long on the driven element
// and 0.8 % short on the reflector, at `height`.
Design built_off(Design d, double height)
{
    d.de_half_length *= 1.005;
    d.parasitic_half_length *= 0.992;
    d.height = height;
    return d;
}

// The texts of a table's column.
QStringList column_of(const QTableWidget* table, int column)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return texts;
}

// A builder's change at each end as the trim list words it.
QString change_text(double end, Length_Unit unit)
{
    const QString shown = QString::fromStdString(cut_length(std::fabs(end), unit));
    return end < 0 ? QStringLiteral("-%1, cut off").arg(shown) : QStringLiteral("+%1, add").arg(shown);
}

} // namespace

class Fit_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Sweep_Form& opened() { return opened_sweep_over_20m(form_); }

    Construction_Form& construction()
    {
        form_->construction_action()->trigger();
        Construction_Form* c = form_->construction_form();
        if (!c || !settled(*form_))
            QTest::qFail("no construction window", __FILE__, __LINE__);
        return *c;
    }

    // Imports the measured file `name` of the test's folder as the user picks it.
    bool import(Sweep_Form& sweep, const std::string& name)
    {
        const QString file = QString::fromStdString(folder_->path() + "/" + name);
        sweep.choose_open = [file](const QString&, const QString&, const QString&) { return file; };
        // The file is read off the window's thread: imported once it is told.
        QSignalSpy read(&sweep, &Sweep_Form::touchstone_read);
        return sweep.import_touchstone() && read.wait(10000) && sweep.note().startsWith(QStringLiteral("Read "));
    }

    // Presses Fit with what to fit (the box's index) and waits for its end.
    bool fitted(Sweep_Form& sweep, int choice)
    {
        choose(sweep.fit_choice_box(), choice);
        sweep.fit_button()->click();
        return sweep.computing() && settled(*form_);
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // A measurement of the antenna as built, from the test's own engine
    // runs with seeded noise: the fit finds both lengths within three
    // sigma, the Fit tab gives its figures, the verdict and the trim list in
    // the chosen units, the fitted model's curve over the measured one, and
    // the construction window's cut list and its CSV carry the same trim
    // list. For another design the fit is out of date, and the cut list has
    // none; back on the design it holds again.
    void the_fit_and_its_trim_list()
    {
        Sweep_Form& sweep = opened();
        QVERIFY(!sweep.fit_button()->isEnabled());
        QVERIFY(sweep.fit_text().contains(QStringLiteral("Import S1P")));
        const Design design = form_->document().design();
        const Design built = built_off(design, design.height);
        QVERIFY(write_own_s1p("vna.s1p", built, Ground::free_space, design.frequency - 0.6, 0.05, 25, 0.005, 5));
        QVERIFY(import(sweep, "vna.s1p"));
        QVERIFY(sweep.fit_button()->isEnabled());
        QVERIFY2(sweep.fit_text().contains(QStringLiteral("Press Fit")), qPrintable(sweep.fit_text()));
        sweep.tabs()->setCurrentWidget(sweep.fit_tab());
        QVERIFY(fitted(sweep, 0));

        const World_Fit* f = form_->document().last_fit();
        QVERIFY(f);
        QVERIFY(sweep.fit_current());
        QCOMPARE(f->measurement_name, std::string("vna.s1p"));
        QCOMPARE(f->fit.values.size(), std::size_t(2));
        const double truth[] = {built.de_half_length, built.parasitic_half_length};
        for (int v = 0; v < 2; ++v)
            QVERIFY2(std::fabs(f->fit.fitted[v] - truth[v]) < 3 * f->fit.sigma[v], qPrintable(QString::number(v)));
        QVERIFY(f->fit.model_explains);
        QVERIFY(f->fit.trim);
        const Trim trim = *f->fit.trim;
        QVERIFY(trim.de_end < 0);
        QVERIFY(trim.parasitic_end > 0);

        const QString text = sweep.fit_text();
        for (const char* part : {"Fit of vna.s1p", "Driven element's half length", "\u00B1",
                                 "Correlation of the driven element's half length and the parasitic element's",
                                 "\u03C7\u00B2/dof", "The model explains the measurement."})
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(part + (": " + text)));
        QTableWidget* trims = sweep.trim_table();
        QVERIFY(trims->isVisibleTo(&sweep));
        QCOMPARE(trims->rowCount(), 8);
        QCOMPARE(trims->item(0, 0)->text(), QStringLiteral("Trim the driven element, at each end"));
        QCOMPARE(trims->item(0, 1)->text(), change_text(trim.de_end, Length_Unit::mm));
        QCOMPARE(trims->item(1, 0)->text(), QStringLiteral("Trim the parasitic element, at each end"));
        QCOMPARE(trims->item(1, 1)->text(), change_text(trim.parasitic_end, Length_Unit::mm));
        QCOMPARE(trims->item(2, 1)->text(), QString::fromStdString(swr_text(trim.as_built.swr)));

        // The fitted model's SWR over the measured, as the analyser reads
        // them against the window's 50 ohms.
        const QList<QPointF> model = sweep.fitted_curve()->points();
        QCOMPARE(model.size(), 25);
        QCOMPARE(sweep.fit_measured_curve()->points().size(), 25);
        for (int i = 0; i < 25; ++i) {
            const double g = std::abs(f->fit.model[static_cast<std::size_t>(i)]);
            QVERIFY(std::fabs(model[i].y() - (1 + g) / (1 - g)) < 1e-9);
            QCOMPARE(model[i].x(), f->measurement.points[static_cast<std::size_t>(i)].mhz);
        }
        bool locus = false;
        for (const Smith_Chart::Locus& l : sweep.smith()->loci())
            locus = locus || (l.name == QStringLiteral("Fitted model") && l.points.size() == 25);
        QVERIFY(locus);

        // The cut list: the same rows, in its units; its CSV holds them.
        Construction_Form& c = construction();
        QVERIFY2(c.trim_note().contains(QStringLiteral("Trim list from the fit of vna.s1p")), qPrintable(c.trim_note()));
        const QStringList items = column_of(c.table(), 0);
        const int at = items.indexOf(QStringLiteral("Trim the driven element, at each end"));
        QVERIFY2(at >= 0, qPrintable(items.join(QLatin1Char('|'))));
        QCOMPARE(c.table()->item(at, 1)->text(), change_text(trim.de_end, Length_Unit::mm));
        QCOMPARE(c.table()->item(at + 1, 1)->text(), change_text(trim.parasitic_end, Length_Unit::mm));
        QString answer = QString::fromStdString(folder_->path() + "/cut.csv");
        c.choose_file = [&](const QString&, const QString&, const QString&) { return answer; };
        QVERIFY(c.export_csv());
        const std::string csv = read_file("cut.csv");
        char metres[32];
        std::snprintf(metres, sizeof metres, "%.4f", trim.de_end);
        const std::string row = "\"Trim the driven element, at each end\",\"" +
                                change_text(trim.de_end, Length_Unit::mm).toStdString() + "\"," + metres + "\n";
        QVERIFY2(csv.find(row) != std::string::npos, csv.c_str());
        answer = QString::fromStdString(folder_->path() + "/cut.pdf");
        QVERIFY(c.export_pdf());

        // In inches, both windows at once.
        choose(c.unit_box(), 3);
        QVERIFY(settled(*form_));
        QCOMPARE(trims->item(0, 1)->text(), change_text(trim.de_end, Length_Unit::in));
        QVERIFY(trims->item(0, 1)->text().contains(QLatin1Char('"')));
        QCOMPARE(c.table()->item(at, 1)->text(), change_text(trim.de_end, Length_Unit::in));

        // Another design: the fit is out of date in the sweep, the cut list has no trim list.
        QLineEdit* de = form_->box(Box::Text5);
        const QString designed = de->text();
        type_into(de, QString::fromStdString(show_number(design.de_half_length + 0.01)));
        form_->button(4)->click();  // Run once
        QVERIFY(settled(*form_));
        QVERIFY(!sweep.fit_current());
        QVERIFY2(sweep.fit_text().contains(QStringLiteral("Out of date")), qPrintable(sweep.fit_text()));
        QCOMPARE(trims->rowCount(), 0);
        QVERIFY(!trims->isVisibleTo(&sweep));
        QVERIFY(sweep.fitted_curve()->points().isEmpty());
        QVERIFY2(c.trim_note().contains(QStringLiteral("is of another design or world")), qPrintable(c.trim_note()));
        QCOMPARE(column_of(c.table(), 0).indexOf(QStringLiteral("Trim the driven element, at each end")), -1);
        // A match chosen changes nothing the fit ran: back on the design, it holds.
        set_world(*form_, [](Conditions& w) { w.match.kind = Match_Choice::Kind::l_network; });
        type_into(de, designed);
        form_->button(4)->click();
        QVERIFY(settled(*form_));
        QVERIFY(sweep.fit_current());
        QCOMPARE(trims->rowCount(), 8);
        QVERIFY(column_of(c.table(), 0).contains(QStringLiteral("Trim the driven element, at each end")));
    }

    // The antenna stands 2 m higher than the conditions say: the fit of the
    // lengths alone does not explain the measurement, gives no trim list
    // and says what to check; fitting the height too finds it.
    void an_unmodelled_height_gives_no_trim_list()
    {
        Sweep_Form& sweep = opened();
        set_world(*form_, [](Conditions& w) {
            w.ground = Ground::perfect;
            w.height = 12;
        });
        QVERIFY(settled(*form_));
        const Design design = form_->document().design();
        const Design built = built_off(design, 14);
        QVERIFY(write_own_s1p("high.s1p", built, Ground::perfect, design.frequency - 0.6, 0.05, 25, 0.005, 11));
        QVERIFY(import(sweep, "high.s1p"));
        QVERIFY(fitted(sweep, 0));
        const World_Fit* f = form_->document().last_fit();
        QVERIFY(f);
        QVERIFY(!f->fit.model_explains);
        QVERIFY(!f->fit.trim);
        QCOMPARE(sweep.trim_table()->rowCount(), 0);
        QVERIFY(!sweep.trim_table()->isVisibleTo(&sweep));
        const QString text = sweep.fit_text();
        for (const char* part : {"does not explain the measurement, so no trim is given", "the height: measure it",
                                 "the ground", "the feed line", "objects near the antenna"})
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(part + (": " + text)));
        // The fitted curve shows how far the model is from the measurement.
        QCOMPARE(sweep.fitted_curve()->points().size(), 25);
        Construction_Form& c = construction();
        QVERIFY2(c.trim_note().contains(QStringLiteral("No trim list: the fit of high.s1p does not explain")),
                 qPrintable(c.trim_note()));
        QCOMPARE(column_of(c.table(), 0).indexOf(QStringLiteral("Trim the driven element, at each end")), -1);

        QVERIFY(fitted(sweep, 2));  // lengths and height
        f = form_->document().last_fit();
        QVERIFY(f->fit.model_explains);
        QCOMPARE(f->fit.values.size(), std::size_t(3));
        QVERIFY(std::fabs(f->fit.fitted[2] - 14) < 3 * f->fit.sigma[2]);
        QVERIFY2(sweep.fit_text().contains(QStringLiteral("Height ")), qPrintable(sweep.fit_text()));
        QCOMPARE(sweep.trim_table()->rowCount(), 8);
        QVERIFY(column_of(c.table(), 0).contains(QStringLiteral("Trim the parasitic element, at each end")));
    }

    // Inputs the fit cannot use are said on the Fit tab: before the run
    // when they cannot be read (nothing runs), after it when the fit refuses
    // them; the sweep stays drawn either way.
    void what_cannot_be_fitted_is_said_on_the_tab()
    {
        Sweep_Form& sweep = opened();
        sweep.fit_measurement();
        QVERIFY(!sweep.computing());
        QVERIFY(sweep.fit_text().contains(QStringLiteral("Import S1P a measurement")));
        const Design design = form_->document().design();
        QVERIFY(write_own_s1p("vna.s1p", built_off(design, design.height), Ground::free_space, 13.6, 0.05, 25, 0, 1));
        write_file("four.s1p", "# MHZ S RI R 50\n14.0 0.1 0.2\n14.1 0.1 0.2\n14.2 0.1 0.2\n14.3 0.1 0.2\n");
        QVERIFY(import(sweep, "vna.s1p"));
        const int before = sweep.recomputes();
        const struct {
            const char* noise;
            const char* line;
            const char* says;
            bool runs;
        } cases[] = {
            {"abc", "", "The noise \"abc\" is no number", false},
            {"0.005", "50:0.66", "The feed line \"50:0.66\" is not Z0:VF:LENGTH", false},
            {"0.005", "50:1.2:3", "velocity factor is 1.2", false},
            {"0", "", "The fit failed: The measurement noise is 0", true},
        };
        for (const auto& c : cases) {
            type_into(sweep.noise_box(), QString::fromLatin1(c.noise));
            type_into(sweep.feed_line_box(), QString::fromLatin1(c.line));
            const int recomputes = sweep.recomputes();
            sweep.fit_button()->click();
            QCOMPARE(sweep.recomputes(), recomputes + (c.runs ? 1 : 0));
            QVERIFY(settled(*form_));
            QVERIFY2(sweep.fit_text().contains(QString::fromUtf8(c.says)), qPrintable(sweep.fit_text()));
            QVERIFY(sweep.message().isEmpty());
            QVERIFY(!form_->document().last_fit());
        }
        QVERIFY(sweep.recomputes() > before);
        type_into(sweep.noise_box(), QStringLiteral("0.005"));
        type_into(sweep.feed_line_box(), QString());
        QVERIFY(import(sweep, "four.s1p"));
        QVERIFY(fitted(sweep, 0));
        QVERIFY2(sweep.fit_text().contains(QStringLiteral("holds 4 frequencies, but a fit needs at least 5")),
                 qPrintable(sweep.fit_text()));
        // A malformed file is named by its line, and the one before stays.
        write_file("bad.s1p", "# MHZ S RI R 50\n14.0 0.1 0.2\n14.1 0.1 zero\n");
        QVERIFY(!import(sweep, "bad.s1p"));
        QVERIFY2(sweep.note().contains(QStringLiteral("line 3")), qPrintable(sweep.note()));
        QCOMPARE(sweep.fit_measured_curve()->points().size(), 4);
    }

    // Stop ends a fit under way (over average ground, where it takes a
    // while): "Stopped", no fit kept, the sweep as it was.
    void a_fit_stops()
    {
        Sweep_Form& sweep = opened();
        set_world(*form_, [](Conditions& w) {
            w.ground = Ground::average;
            w.height = 12;
        });
        QVERIFY(settled(*form_));
        const Design design = form_->document().design();
        QVERIFY(write_own_s1p("vna.s1p", built_off(design, 12), Ground::average, 13.6, 0.05, 25, 0.005, 2));
        QVERIFY(import(sweep, "vna.s1p"));
        const int shown = static_cast<int>(sweep.sweep()->points.size());
        sweep.fit_button()->click();
        QVERIFY(QTest::qWaitFor([&] { return sweep.stop_button()->isVisible(); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return sweep.job_text().contains(QStringLiteral("Computing")); }, 20000));
        sweep.stop_button()->click();
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.job_text(), QStringLiteral("Stopped"));
        QVERIFY(!form_->document().last_fit());
        QVERIFY(!sweep.fit_text().contains(QStringLiteral("Fit of")));
        QCOMPARE(static_cast<int>(sweep.sweep()->points.size()), shown);
    }
};

QTEST_MAIN(Fit_Form_Test)
#include "fit_form_test.moc"
