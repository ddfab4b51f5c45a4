#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QFileInfo>
#include <QLineSeries>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "app/application.h"
#include "app/construction_form.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/smith_chart.h"
#include "app/sweep_form.h"
#include "tuning/evaluation.h"
#include "files/touchstone.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "support/window_support.h"
#include "tuning/construction.h"

#include <sys/stat.h>

namespace {

using Z = std::complex<double>;

const Sweep_Point* point_at(const Sweep& sweep, double mhz)
{
    for (const Sweep_Point& p : sweep.points)
        if (std::fabs(p.frequency - mhz) < 1e-9)
            return &p;
    return nullptr;
}

double swr_by_hand(Z z, double z0)
{
    const double g = std::abs((z - z0) / (z + z0));
    return (1 + g) / (1 - g);
}

} // namespace

class Match_Form_Test : public QObject, protected Window_Fixture {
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

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // Each match's curve is swr_through at every point; the quarter wave's
    // is the line equation's by hand, the L-network's is 1 at the design
    // frequency; both 2:1 bandwidths are in the figures.
    void the_matched_curve_is_the_swr_through_the_match()
    {
        Sweep_Form& sweep = opened();
        QCOMPARE(sweep.matched_curve()->chart(), nullptr);  // no match yet, no curve
        Conditions_Form& conditions = opened_conditions(*form_);
        choose(conditions.match_box(), 2);
        enter(conditions.zt_box(), QStringLiteral("37.5"));
        enter(conditions.vf_box(), QStringLiteral("0.66"));
        QVERIFY(settled(*form_));
        const auto* q = std::get_if<Quarter_Wave>(&sweep.match());
        QVERIFY(q);
        QCOMPARE(q->zt, 37.5);
        QCOMPARE(q->design_mhz, 14.15);
        const QList<QPointF> curve = sweep.matched_curve()->points();
        const std::vector<Sweep_Point>& points = sweep.sweep()->points;
        QCOMPARE(curve.size(), qsizetype(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Sweep_Point& p = points[i];
            QCOMPARE(curve[i].x(), p.frequency);
            QCOMPARE(curve[i].y(), swr_through(*q, p.resistance, p.reactance, p.frequency, 50));
            const double t = std::tan(M_PI / 2 * p.frequency / 14.15);
            const Z zl(p.resistance, p.reactance);
            const Z zin = 37.5 * (zl + Z(0, 37.5 * t)) / (37.5 + Z(0, 1) * zl * t);
            QVERIFY(std::fabs(curve[i].y() - swr_by_hand(zin, 50)) < 1e-9);
        }
        QVERIFY2(sweep.figures().contains(QStringLiteral("\nThrough the quarter wave, Zt 37.5 ohms, VF 0.66, 3.496 m long: "
                                                         "Lowest SWR ")),
                 qPrintable(sweep.figures()));
        QCOMPARE(sweep.figures().count(QStringLiteral("2:1 SWR bandwidth")), 2);

        // The CSV carries the SWR through the match beside the bare one, and
        // the design's world: its radius, metal, ground and height.
        const QString csv_name = QString::fromStdString(folder_->path() + "/matched.csv");
        sweep.choose_file = [&](const QString&, const QString&, const QString&) { return csv_name; };
        QVERIFY(sweep.export_csv());
        const std::string csv = read_file("matched.csv");
        const std::string header = csv.substr(0, csv.find('\n'));
        for (const char* column : {",swr,", ",matched_swr,", ",wire_radius_m,", ",material,", ",height_m,",
                                   ",ground_permittivity,", ",z0_ohm"})
            QVERIFY2(header.find(column) != std::string::npos, column);
        const Table matched = [&] {
            Table t = sweep_table(points);
            add_matched_column(t, sweep.matched_points());
            return t;
        }();
        const std::string rows = table_csv(matched);
        // Each row starts with the window's table, matched SWR included, then the design's columns.
        std::size_t at_row = csv.find('\n') + 1;
        for (std::size_t i = rows.find('\n') + 1; i < rows.size();) {
            const std::size_t end = rows.find('\n', i);
            const std::string line = rows.substr(i, end - i);
            QVERIFY2(csv.compare(at_row, line.size(), line) == 0 && csv[at_row + line.size()] == ',',
                     (line + " | " + csv.substr(at_row, line.size() + 20)).c_str());
            at_row = csv.find('\n', at_row) + 1;
            i = end + 1;
        }

        choose(conditions.match_box(), 3);
        QVERIFY(settled(*form_));
        QVERIFY(std::holds_alternative<L_Network>(sweep.match()));
        const Sweep_Point* at = point_at(*sweep.sweep(), 14.15);
        QVERIFY(at);
        QVERIFY(swr_through(sweep.match(), at->resistance, at->reactance, 14.15, 50) < 1.001);

        // A line that cannot be: said, and the match stays as it was.
        choose(conditions.match_box(), 2);
        QVERIFY(settled(*form_));
        enter(conditions.vf_box(), QStringLiteral("1.5"));
        QVERIFY(settled(*form_));
        QVERIFY2(conditions.note().contains(QStringLiteral("velocity factor")), qPrintable(conditions.note()));
        QVERIFY(std::holds_alternative<Quarter_Wave>(sweep.match()));
        QCOMPARE(std::get<Quarter_Wave>(sweep.match()).vf, 0.66);
    }

    // Hairpin match: the new half length typed into DE Half Length, Run
    // once, the views follow, and the SWR through the hairpin at the design
    // frequency is at most 1.05.
    void the_hairpin_action_types_the_length_and_the_views_follow()
    {
        Sweep_Form& sweep = opened();
        const QString before = text_of(*form_, Box::Text5);
        // A feed resistance above Z0 has no hairpin match: said in words, nothing typed.
        Conditions_Form& conditions = opened_conditions(*form_);
        enter(conditions.z0_box(), QStringLiteral("20"));
        QVERIFY(settled(*form_));
        sweep.hairpin_button()->click();
        QVERIFY(settled(*form_));
        QVERIFY2(sweep.hairpin_report().startsWith(QStringLiteral("The hairpin match failed: ")),
                 qPrintable(sweep.hairpin_report()));
        QCOMPARE(text_of(*form_, Box::Text5), before);
        QCOMPARE(conditions.match_box()->currentIndex(), 0);
        enter(conditions.z0_box(), QStringLiteral("50"));
        QVERIFY(settled(*form_));
        sweep.hairpin_button()->click();
        QVERIFY(settled(*form_));
        QVERIFY(!sweep.computing());
        const QString after = text_of(*form_, Box::Text5);
        QVERIFY(after != before);
        QVERIFY(read_number(after.toStdString()) < read_number(before.toStdString()));
        QCOMPARE(QString::fromStdString(form_->world().panel.text(Box::Text5)), after);
        // The match is the hairpin now, in every window.
        QCOMPARE(conditions.match_box()->currentIndex(), 1);
        QCOMPARE(form_->document().conditions().match.kind, Match_Choice::Kind::hairpin);
        const auto* h = std::get_if<Hairpin>(&sweep.match());
        QVERIFY(h);
        QVERIFY(sweep.hairpin_report().contains(QStringLiteral("%1 nH").arg(h->inductance_nh, 0, 'f', 1)));
        QVERIFY(sweep.hairpin_report().contains(QStringLiteral(" to the short.")));
        // The sweep is the design Run once evaluated: its R and X there are the boxes'.
        const Sweep_Point* at = point_at(*sweep.sweep(), 14.15);
        QVERIFY(at);
        QCOMPARE(QString::fromStdString(show_number(at->resistance)), text_of(*form_, Box::Text3));
        QCOMPARE(QString::fromStdString(show_number(at->reactance)), text_of(*form_, Box::Text4));
        QVERIFY(at->reactance < -5);
        QVERIFY(swr_through(sweep.match(), at->resistance, at->reactance, 14.15, 50) <= 1.05);
        // And by hand: the inductance across the engine's R + jX.
        const Z zl(at->resistance, at->reactance);
        const Z matched = 1.0 / (1.0 / zl + 1.0 / Z(0, 2 * M_PI * 14.15e6 * h->inductance_nh * 1e-9));
        QVERIFY(swr_by_hand(matched, 50) <= 1.05);
        QCOMPARE(sweep.matched_points()[15].swr, swr_by_hand(matched, 50));

        // The report belongs to the design it tuned: another design clears it.
        type_into(form_->box(Box::Text5), QStringLiteral("5.2"));
        form_->button(4)->click();  // Run once
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.hairpin_report(), QString());
        // That design's feed is inductive: no hairpin can be built for it.
        QVERIFY(!std::holds_alternative<Hairpin>(sweep.match()));
        QVERIFY2(sweep.match_note().contains(QStringLiteral("Tune the hairpin match first")),
                 qPrintable(sweep.match_note()));
    }

    // Over average ground at 12 m with aluminium elements, the hairpin is
    // tuned there: its SWR at the design frequency is 1.02 at most in that
    // world, and the cut list shows the same hairpin.
    void a_hairpin_is_tuned_in_the_world_it_is_used_in()
    {
        Sweep_Form& sweep = opened();
        set_world(*form_, [](Conditions& c) {
            c.ground = Ground::average;
            c.height = 12;
            c.material = "aluminium";
        });
        QVERIFY(settled(*form_));
        sweep.hairpin_button()->click();
        QVERIFY(settled(*form_));
        QVERIFY2(sweep.hairpin_report().contains(QStringLiteral("average ground, 12 m up")),
                 qPrintable(sweep.hairpin_report()));
        const auto* h = std::get_if<Hairpin>(&sweep.match());
        QVERIFY(h);
        QCOMPARE(sweep.sweep()->settings.ground, Ground::average);
        QVERIFY2(sweep.matched_points()[15].swr <= 1.02, qPrintable(QString::number(sweep.matched_points()[15].swr)));
        Construction_Form& c = construction();
        bool listed = false;
        for (int row = 0; row < c.table()->rowCount(); ++row)
            if (c.table()->item(row, 0)->text() == QStringLiteral("Hairpin inductance"))
                listed = c.table()->item(row, 1)->text() == QStringLiteral("%1 nH").arg(h->inductance_nh, 0, 'f', 1);
        QVERIFY(listed);
    }

    // The Smith chart's locus point at the design frequency is where R and
    // X of the sweep put it, and hover names it.
    void the_smith_locus_lands_where_r_and_x_give()
    {
        Sweep_Form& sweep = opened();
        sweep.tabs()->setCurrentWidget(sweep.smith());
        Smith_Chart* smith = sweep.smith();
        QVERIFY(smith->isVisible());
        const Sweep_Point* at = point_at(*sweep.sweep(), 14.15);
        QVERIFY(at);
        const Z z(at->resistance, at->reactance);
        const Z gamma = (z - 50.0) / (z + 50.0);
        const std::optional<QPointF> mark = smith->design_mark(0);
        QVERIFY(mark);
        const double r = std::min(smith->width(), smith->height() - 40) / 2.0 - 16;
        const QPointF centre(smith->width() / 2.0, (smith->height() - 40) / 2.0 + 4);
        QVERIFY(std::fabs(mark->x() - (centre.x() + gamma.real() * r)) < 1e-9);
        QVERIFY(std::fabs(mark->y() - (centre.y() - gamma.imag() * r)) < 1e-9);
        // 33.6 ohms against 50: left of the centre, inside the 1.5 circle.
        QVERIFY(mark->x() < centre.x());
        QVERIFY(std::hypot(mark->x() - centre.x(), mark->y() - centre.y()) < 0.2 * r);
        const QString hover = smith->hover_text(*mark);
        QVERIFY2(hover.startsWith(QStringLiteral("Bare: 14.150 MHz, ") + impedance_text(z)), qPrintable(hover));
        QVERIFY(smith->hover_text(centre + QPointF(0, -0.95 * r)).isEmpty());
    }

    // The .s1p written reads back to the sweep's impedances, bare and
    // through the match; a measured file overlays; a malformed one is said
    // with its line.
    void touchstone_out_and_in()
    {
        Sweep_Form& sweep = opened();
        set_world(*form_, [](Conditions& c) { c.match.kind = Match_Choice::Kind::l_network; });
        QVERIFY(settled(*form_));
        QString answer;
        sweep.choose_file = [&](const QString&, const QString&, const QString&) { return answer; };
        for (const bool matched : {false, true}) {
            answer = QString::fromStdString(folder_->path() + (matched ? "/m.s1p" : "/b.s1p"));
            QVERIFY(sweep.export_touchstone(matched));
            const Touchstone file = read_touchstone_file(answer.toStdString());
            const std::vector<Sweep_Point>& points = matched ? sweep.matched_points() : sweep.sweep()->points;
            QCOMPARE(file.points.size(), points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Z z(points[i].resistance, points[i].reactance);
                QVERIFY(std::abs(impedance_of(file.points[i].s11, 50) - z) < 1e-9 * std::abs(z) + 1e-9);
                QCOMPARE(file.points[i].mhz, points[i].frequency);
            }
        }

        // A measured file in MA and Hz, against 75 ohms: 60 + j10 ohms at three frequencies.
        const Z measured(60, 10);
        const Z s11 = (measured - 75.0) / (measured + 75.0);
        const double ang = std::arg(s11) * 180 / M_PI;
        std::string text = "! measured\n# HZ S MA R 75\n";
        for (const double hz : {14.0e6, 14.15e6, 14.3e6})
            text += QStringLiteral("%1 %2 %3\n").arg(hz, 0, 'f', 0).arg(std::abs(s11), 0, 'g', 12).arg(ang, 0, 'g', 12).toStdString();
        write_file("vna.s1p", text);
        QString opened_name = QString::fromStdString(folder_->path() + "/vna.s1p");
        sweep.choose_open = [&](const QString&, const QString&, const QString&) { return opened_name; };
        // The file is read off the window's thread: nothing of it yet as
        // the import returns, then its points.
        QSignalSpy read(&sweep, &Sweep_Form::touchstone_read);
        QVERIFY(sweep.import_touchstone());
        QVERIFY(!sweep.measured());
        QVERIFY(read.wait(10000));
        QVERIFY2(sweep.measured(), qPrintable(sweep.note()));
        const QList<QPointF> overlay = sweep.measured_curve()->points();
        QCOMPARE(overlay.size(), 3);
        QCOMPARE(overlay[1].x(), 14.15);
        QVERIFY(std::fabs(overlay[1].y() - swr_by_hand(measured, 50)) < 1e-9);
        QCOMPARE(sweep.measured_curve()->chart(), sweep.chart(0));
        const auto& loci = sweep.smith()->loci();
        QCOMPARE(loci.size(), std::size_t(3));
        QVERIFY(std::abs(loci[2].points[0].z - measured) < 1e-6);

        QVERIFY2(!sweep.figures().contains(QStringLiteral("Measured:")), qPrintable(sweep.figures()));

        write_file("bad.s1p", "# MHZ S RI R 50\n14.0 0.1 0.2\n14.1 0.1 zero\n");
        opened_name = QString::fromStdString(folder_->path() + "/bad.s1p");
        QVERIFY(sweep.import_touchstone());
        QVERIFY(read.wait(10000));
        QVERIFY2(sweep.note().contains(QStringLiteral("line 3")), qPrintable(sweep.note()));
        QCOMPARE(sweep.measured_curve()->points().size(), 3);  // the file before stays

        // A named pipe is refused at once, before it is opened: the window
        // never waits for something to write into it.
        QVERIFY(::mkfifo("pipe.s1p", 0644) == 0);
        opened_name = QString::fromStdString(folder_->path() + "/pipe.s1p");
        QVERIFY(sweep.import_touchstone());
        QVERIFY(read.wait(10000));
        QVERIFY2(sweep.note().contains(QStringLiteral("is a named pipe, not a regular file")), qPrintable(sweep.note()));
        QCOMPARE(sweep.measured_curve()->points().size(), 3);

        // A measurement of 40 m, with CR alone ending its lines: read, and
        // the figures say that none of it lies in the sweep, and that a
        // point beyond |S11| = 1 lies outside the chart.
        write_file("forty.s1p", "# MHZ S MA R 50\r7.0 0.5 90\r7.3 1.2 0\r");
        opened_name = QString::fromStdString(folder_->path() + "/forty.s1p");
        QVERIFY(sweep.import_touchstone());
        QVERIFY(read.wait(10000));
        QCOMPARE(sweep.measured()->points.size(), std::size_t(2));
        QCOMPARE(sweep.measured_curve()->points().size(), 2);
        QVERIFY2(sweep.figures().contains(QStringLiteral("Measured: none of its 2 points lies within the sweep's "
                                                         "14.000 MHz to 14.300 MHz (the file runs from 7.000 MHz")),
                 qPrintable(sweep.figures()));
        QVERIFY2(sweep.figures().contains(QStringLiteral("Measured: 1 of its 2 points has |S11| above 1 (up to 1.200)")),
                 qPrintable(sweep.figures()));
    }

    // The construction window: tubing written into Wire Radius as typed,
    // the material applied to a view's runs and never to i.txt, and the cut
    // list in inches and millimetres as CSV, and as PDF.
    void the_construction_window()
    {
        Sweep_Form& sweep = opened();
        Construction_Form& c = construction();
        QCOMPARE(c.windowTitle(), QStringLiteral("Construction - Halvorn"));
        const QList<QAction*> view = form_->findChild<QMenu*>(QStringLiteral("View"))->actions();
        // After Pattern and Band sweep; then Trade-offs, 3-D pattern and Conditions.
        QCOMPARE(view.size(), 6);
        QCOMPARE(view.at(4), form_->sphere_action());
        QCOMPARE(view.at(2), form_->construction_action());
        QCOMPARE(view.at(2)->text(), QStringLiteral("Construction"));

        const struct {
            int kind;
            QString size;
            double radius;
        } conductors[] = {{0, QStringLiteral("1/2\""), 0.00635}, {1, QStringLiteral("20 mm"), 0.010}};
        for (const auto& k : conductors) {
            c.conductor_kind_box()->setCurrentIndex(k.kind);
            const int i = c.conductor_box()->findText(k.size, Qt::MatchStartsWith);
            QVERIFY2(i >= 0, qPrintable(k.size));
            c.conductor_box()->setCurrentIndex(i);
            c.apply_button()->click();
            QVERIFY(settled(*form_));
            QCOMPARE(text_of(*form_, Box::Text12), QString::fromStdString(show_number(k.radius)));
            QCOMPARE(design_of_boxes(form_->world().panel).wire_radius, k.radius);
        }

        // Aluminium: the sweep's run has its conductivity and a higher R;
        // the main window's own evaluation has no loading.
        const double bare_r = point_at(*sweep.sweep(), 14.15)->resistance;
        const auto metal = [&](const char* name) {
            set_world(*form_, [&](Conditions& w) { w.material = name; });
        };
        metal("aluminium");
        QVERIFY(settled(*form_));
        QCOMPARE(sweep.sweep()->settings.conductivity, material_named("aluminium")->conductivity);
        QVERIFY(point_at(*sweep.sweep(), 14.15)->resistance > bare_r);
        // The pattern too: a little of the power heats the aluminium.
        const double perfect_gain = [&]() -> double {
            metal("perfect");
            form_->pattern_action()->trigger();
            if (!settled(*form_))
                return NAN;
            return form_->pattern_form()->pattern()->azimuth_figures.max_gain;
        }();
        metal("aluminium");
        QVERIFY(settled(*form_));
        QVERIFY(form_->pattern_form()->pattern()->azimuth_figures.max_gain < perfect_gain);
        form_->button(4)->click();  // Run once
        QVERIFY(settled(*form_));
        const std::string deck = read_file("i.txt");
        QVERIFY(deck.find("GW") != std::string::npos);
        QVERIFY(deck.find("LD") == std::string::npos);

        QString answer;
        c.choose_file = [&](const QString&, const QString&, const QString&) { return answer; };
        const double l = design_of_boxes(form_->world().panel).de_half_length;
        for (const auto& [unit, name] : {std::pair{3, "in"}, std::pair{0, "mm"}}) {
            c.unit_box()->setCurrentIndex(unit);
            QVERIFY(settled(*form_));
            answer = QString::fromStdString(folder_->path() + "/cut-" + name + ".csv");
            QVERIFY(c.export_csv());
            const std::string csv = read_file(std::string("cut-") + name + ".csv");
            const Length_Unit u = *unit_named(name);
            QVERIFY2(csv.rfind("item,length,metres\n", 0) == 0, csv.c_str());
            const std::string de = cut_length(2 * l, u);
            // An inch length holds a quote, so its field is quoted, the quote doubled.
            std::string field = de;
            if (de.find('"') != std::string::npos) {
                field.clear();
                for (const char ch : de)
                    field += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                field = "\"" + field + "\"";
            }
            QVERIFY2(csv.find("\n\"Driven element, tip to tip\"," + field + ",") != std::string::npos, csv.c_str());
            QCOMPARE(c.table()->item(0, 1)->text(), QString::fromStdString(de));
            QVERIFY(csv.find("Feed impedance") != std::string::npos);
        }
        QVERIFY(c.table()->item(0, 1)->text().endsWith(QStringLiteral(" mm")));
        answer = QString::fromStdString(folder_->path() + "/cut.pdf");
        QVERIFY(c.export_pdf());
        QCOMPARE(read_file("cut.pdf").substr(0, 5), std::string("%PDF-"));
    }

    // The hairpin's conductors that cannot be (a spacing not above their
    // diameter, a size that is no length) are said in the conditions
    // window's note, which clears once good values are typed back.
    void the_hairpin_note_clears_once_its_values_are_good()
    {
        opened();
        Conditions_Form& conditions = opened_conditions(*form_);
        choose(conditions.match_box(), 1);
        QVERIFY(settled(*form_));
        for (const auto& [diameter, spacing] : {std::pair{"60 mm", "50 mm"}, std::pair{"6.35 mm", "5 cm cm"}}) {
            enter(conditions.hairpin_diameter_box(), QString::fromLatin1(diameter));
            enter(conditions.hairpin_spacing_box(), QString::fromLatin1(spacing));
            QVERIFY(settled(*form_));
            QVERIFY2(!conditions.note().isEmpty(), diameter);
        }
        enter(conditions.hairpin_spacing_box(), QStringLiteral("50 mm"));
        QVERIFY(settled(*form_));
        QCOMPARE(conditions.note(), QString());
    }

    // Export S1P and the cut list's PDF through a link to a folder that is
    // not there: the note names the link, which stays a link.
    void an_export_through_a_dangling_link_fails_and_keeps_it()
    {
        Sweep_Form& sweep = opened();
        Construction_Form& c = construction();
        const std::string link = folder_->path() + "/lost";
        const std::string lost = "/nonexistent-halvorn/lost";
        std::filesystem::create_symlink(lost, link);
        const auto answer = [&](const QString&, const QString&, const QString&) { return QString::fromStdString(link); };
        sweep.choose_file = answer;
        c.choose_file = answer;
        QVERIFY(!sweep.export_touchstone(false));
        QVERIFY(!c.export_pdf());
        for (const QString& note : {sweep.note(), c.note()}) {
            QVERIFY2(note.contains(QString::fromStdString("(a link to \"" + lost + "\")")), qPrintable(note));
            QVERIFY2(note.contains(QStringLiteral("No such file or directory")), qPrintable(note));
        }
        QVERIFY(std::filesystem::is_symlink(link));
        QCOMPARE(std::filesystem::read_symlink(link).string(), lost);
    }
};

QTEST_MAIN(Match_Form_Test)
#include "match_form_test.moc"
