#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include "app/construction_form.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sweep_form.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "support/window_support.h"
#include "tuning/construction.h"
#include "tuning/tubes.h"

namespace {

constexpr double inch = 0.0254;
constexpr Element_Kind driven = Element_Kind::driven;
constexpr Element_Kind parasitic = Element_Kind::parasitic;
enum { diameter_column, wall_column, exposed_column, overlap_column };

// Cebik's tubes with 0.058" walls and 3" overlaps: 7/8", 3/4", 5/8" at
// 48", 48", 42", then a 1/2" tip.
Tube_Schedule cebik()
{
    Tube_Schedule s;
    for (const auto& [d, l] : {std::pair{0.875, 48.0}, std::pair{0.75, 48.0}, std::pair{0.625, 42.0}, std::pair{0.5, 60.0}})
        s.sections.push_back({tube_metres(d * inch), tube_metres(0.058 * inch), tube_metres(l * inch), 0.0762});
    s.sections.back().overlap = 0;
    return s;
}

// Types into a cell as the user does: open its editor, type, press Enter.
void type_cell(QTableWidget* table, int row, int column, const QString& text)
{
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    if (!editor) {
        QTest::qFail("no cell editor", __FILE__, __LINE__);
        return;
    }
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the edit from the event loop, and the window
    // takes the committed cell from it after that.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The cut list's row of that item, shown.
QString cut_row(const Construction_Form& c, const QString& item)
{
    for (int row = 0; row < c.table()->rowCount(); ++row)
        if (c.table()->item(row, 0)->text() == item)
            return c.table()->item(row, 1)->text();
    return {};
}

} // namespace

// The construction window's tubes: the schedule editor, a correction the
// method's limits refuse, and the cut list per tube with its weight and
// wind load, with the real engine; the tip solve as the view's job, with
// its progress and Stop, against a slowed one.
class Construction_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Construction_Form& construction()
    {
        form_->construction_action()->trigger();
        Construction_Form* c = form_->construction_form();
        if (!c || !settled(*form_))
            QTest::qFail("no construction window", __FILE__, __LINE__);
        return *c;
    }

    const Conditions& conditions() const { return form_->document().conditions(); }

private slots:
    void init() { set_up(true); }
    void cleanup() { tear_down(); }

    // A uniform element is the default; Telescoped starts an element from
    // the tube tables, a typed length takes its unit or the window's, a tube
    // from the tables goes on at the tip, one that cannot slide in is said
    // and not taken, and the parasitic element takes the driven one's tubes.
    void the_schedule_editor()
    {
        started_main_form(form_);
        Construction_Form& c = construction();
        QVERIFY(conditions().driven_tubes.sections.empty());
        QVERIFY(!c.telescoped_box(driven)->isChecked());
        QVERIFY(!c.tubes_table(driven)->isEnabled());
        QVERIFY2(c.substitute_text(driven).startsWith(QStringLiteral("Uniform")), qPrintable(c.substitute_text(driven)));
        QCOMPARE(c.tube_cut_table()->rowCount(), 0);

        c.telescoped_box(driven)->click();
        QVERIFY(settled(*form_));
        const std::vector<Tube_Section> start = conditions().driven_tubes.sections;
        QCOMPARE(start.size(), std::size_t(4));
        // 7/8", 3/4", 5/8" and a 1/2" tip, 0.058" walls, 3" overlaps.
        const double diameters[] = {0.022225, 0.01905, 0.015875, 0.0127};
        for (std::size_t i = 0; i < 4; ++i) {
            QCOMPARE(start[i].outside_diameter, diameters[i]);
            QCOMPARE(start[i].wall, 0.0014732);
            QCOMPARE(start[i].overlap, i < 3 ? 0.0762 : 0.0);
        }
        QTableWidget* table = c.tubes_table(driven);
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->verticalHeaderItem(3)->text(), QStringLiteral("4 tip"));
        QCOMPARE(table->item(0, diameter_column)->text(), QStringLiteral("22.225"));
        // The tip's length is solved, not typed.
        QVERIFY(!(table->item(3, exposed_column)->flags() & Qt::ItemIsEditable));
        const double solved_tip = c.telescoping()->tips->driven.sections.back().exposed_length;
        QVERIFY(std::fabs(table->item(3, exposed_column)->text().toDouble() / 1000 - solved_tip) < 1e-6);

        // With its unit, and in the window's unit.
        type_cell(table, 1, exposed_column, QStringLiteral("40 in"));
        QCOMPARE(conditions().driven_tubes.sections[1].exposed_length, 1.016);
        c.unit_box()->setCurrentIndex(1);  // cm
        QCOMPARE(table->item(1, exposed_column)->text(), QStringLiteral("101.6"));
        type_cell(table, 1, exposed_column, QStringLiteral("120"));
        QCOMPARE(conditions().driven_tubes.sections[1].exposed_length, 1.2);
        // A 0.065" wall leaves the 7/8" too narrow inside for the 3/4".
        type_cell(table, 0, wall_column, QStringLiteral("0.065\""));
        QVERIFY2(c.tubes_note().contains(QStringLiteral("tube 2 (19.05 mm across) does not slide into tube 1 (22.225 "
                                                        "mm across, a 1.651 mm wall")),
                 qPrintable(c.tubes_note()));
        QCOMPARE(conditions().driven_tubes.sections[0].wall, 0.0014732);
        type_cell(table, 0, wall_column, QStringLiteral("0.049\""));
        QCOMPARE(conditions().driven_tubes.sections[0].wall, 0.0012446);
        QCOMPARE(c.tubes_note(), QString());
        type_cell(table, 2, overlap_column, QStringLiteral("a lot"));
        QVERIFY2(c.tubes_note().contains(QStringLiteral("tube 3: \"a lot\" is no length")), qPrintable(c.tubes_note()));
        QCOMPARE(conditions().driven_tubes.sections[2].overlap, 0.0762);

        // A 1" tube does not slide into a 1/2" one: said, and not taken.
        const Tube_Schedule before = conditions().driven_tubes;
        c.tube_kind_box(driven)->setCurrentIndex(0);
        c.tube_size_box(driven)->setCurrentIndex(c.tube_size_box(driven)->findText(QStringLiteral("1\""), Qt::MatchStartsWith));
        c.add_tube_button(driven)->click();
        QVERIFY2(c.tubes_note().contains(QStringLiteral("tube 5 (25.4 mm across) does not slide into tube 4")),
                 qPrintable(c.tubes_note()));
        QCOMPARE(conditions().driven_tubes, before);
        // A 3/8" one does, at the tip, the 1/2" now taking it 3" deep.
        c.tube_size_box(driven)->setCurrentIndex(c.tube_size_box(driven)->findText(QStringLiteral("3/8\""), Qt::MatchStartsWith));
        c.add_tube_button(driven)->click();
        QVERIFY(settled(*form_));
        QCOMPARE(c.tubes_note(), QString());
        const auto& added = conditions().driven_tubes.sections;
        QCOMPARE(added.size(), std::size_t(5));
        QCOMPARE(added[4].outside_diameter, 0.009525);
        QCOMPARE(added[3].overlap, 0.0762);
        QCOMPARE(added[4].overlap, 0.0);
        QCOMPARE(table->verticalHeaderItem(4)->text(), QStringLiteral("5 tip"));
        // The selected tube removed; the new tip takes nothing in.
        table->setCurrentCell(4, 0);
        c.remove_tube_button(driven)->click();
        QVERIFY(settled(*form_));
        QCOMPARE(conditions().driven_tubes.sections.size(), std::size_t(4));
        QCOMPARE(conditions().driven_tubes.sections[3].overlap, 0.0);

        c.same_tubes_button()->click();
        QVERIFY(settled(*form_));
        QCOMPARE(conditions().parasitic_tubes, conditions().driven_tubes);
        QVERIFY(c.telescoped_box(parasitic)->isChecked());
        // Every view's conditions line says so.
        QVERIFY2(c.conditions_text().contains(QStringLiteral("telescoped: driven 4 tubes, 22.2 to 12.7 mm, parasitic 4 "
                                                             "tubes, 22.2 to 12.7 mm")),
                 qPrintable(c.conditions_text()));

        QVERIFY2(opened_conditions(*form_).tubes_text().startsWith(QStringLiteral("Driven 4 tubes, 22.2 to 12.7 mm, "
                                                                                   "parasitic 4 tubes")),
                 qPrintable(opened_conditions(*form_).tubes_text()));

        // Off again: a uniform element.
        c.telescoped_box(driven)->click();
        QVERIFY(settled(*form_));
        QVERIFY(conditions().driven_tubes.sections.empty());
        QVERIFY(!table->isEnabled());
        // Tubes are the world's: Undo takes their change back, as any.
        const Tube_Schedule parasitic_tubes = conditions().parasitic_tubes;
        form_->undo_action()->trigger();
        QVERIFY(settled(*form_));
        QCOMPARE(conditions().driven_tubes, parasitic_tubes);
        QVERIFY(c.telescoped_box(driven)->isChecked());
    }

    // An element the method does not hold for (here a driven element of
    // 3 m at 14.15 MHz, 0.57 of a quarter wave): the correction is refused,
    // with the reason, in the construction window and in every view; never
    // computed without it.
    void a_correction_the_limits_refuse_is_said_with_its_reason()
    {
        Main_Form& form = started_main_form(form_);
        set_world(form, [](Conditions& c) {
            c.driven_tubes = read_tube_schedule("0.875in:20in,0.75in:20in,0.5in:40in", Element_Kind::driven);
        });
        type_into(form.box(Box::Text5), QStringLiteral("3"));
        form.button(4)->click();  // Run once
        QVERIFY(settled(form));
        Construction_Form& c = construction();
        const QString reason = QStringLiteral("more than 15 % from half-wave resonance, where the substitute cylinder "
                                              "does not hold, so the correction for its taper is not applied");
        QVERIFY2(c.message().contains(reason), qPrintable(c.message()));
        QVERIFY2(c.message().contains(QStringLiteral("The driven element's half length")), qPrintable(c.message()));
        QVERIFY2(c.substitute_text(driven).startsWith(QStringLiteral("Not corrected")), qPrintable(c.substitute_text(driven)));
        QVERIFY(c.substitute_text(driven).contains(reason));
        QCOMPARE(c.tube_cut_table()->rowCount(), 0);
        QCOMPARE(c.table()->rowCount(), 0);
        form.pattern_action()->trigger();
        QVERIFY(settled(form));
        QVERIFY2(form.pattern_form()->message().contains(reason), qPrintable(form.pattern_form()->message()));
        QVERIFY(!form.pattern_form()->pattern());

        // Back near resonance, the correction holds again.
        type_into(form.box(Box::Text5), QStringLiteral("5.048"));
        form.button(4)->click();
        QVERIFY(settled(form));
        QVERIFY2(!c.message().contains(reason), qPrintable(c.message()));
        QVERIFY2(c.substitute_text(driven).contains(QStringLiteral("within 15 % of half-wave resonance")),
                 qPrintable(c.substitute_text(driven)));
        QVERIFY(form.pattern_form()->pattern());
    }

    // The tubes as cut: the centre tube whole, two pieces of every other,
    // each cut to its length in sight and its overlap, the tip as solved; as
    // CSV and PDF; the weight and wind load by hand; and the telescoped
    // antenna the sweep window computes is the cut list's.
    void the_cut_list_per_tube()
    {
        Main_Form& form = started_main_form(form_);
        set_world(form, [](Conditions& c) {
            c.ground = Ground::average;
            c.height = 12;
            c.material = "aluminium";
            c.driven_tubes = cebik();
            c.parasitic_tubes = cebik();
        });
        Construction_Form& c = construction();
        QVERIFY(c.telescoping() && c.telescoping()->tips);
        const Tip_Solution& tips = *c.telescoping()->tips;
        const std::vector<Tube_Cut>& cuts = c.tube_cuts_shown();
        QCOMPARE(cuts.size(), std::size_t(8));
        QCOMPARE(c.tube_cut_table()->rowCount(), 8);
        const Length_Unit mm = Length_Unit::mm;
        const auto cell = [&](int row, int column) { return c.tube_cut_table()->item(row, column)->text(); };
        // The driven centre tube whole, both halves of 48".
        QCOMPARE(cell(0, 1), QStringLiteral("1 centre, whole"));
        QCOMPARE(cell(0, 2), QStringLiteral("1"));
        QCOMPARE(cell(0, 5), QString::fromStdString(cut_length(96 * inch, mm)));
        QCOMPARE(cell(0, 6), QString::fromStdString(cut_length(96 * inch, mm)) + QStringLiteral(" both halves"));
        // Tube 2: two pieces, each 48" in sight and 3" inside the centre tube.
        QCOMPARE(cell(1, 2), QStringLiteral("2"));
        QCOMPARE(cell(1, 5), QString::fromStdString(cut_length(51 * inch, mm)));
        // The tip as solved, cut with its 3" inside the 5/8".
        const double tip = tips.driven.sections.back().exposed_length;
        QCOMPARE(cell(3, 1), QStringLiteral("4 tip (slide to tune)"));
        QCOMPARE(cell(3, 6), QString::fromStdString(cut_length(tip, mm)));
        QCOMPARE(cell(3, 5), QString::fromStdString(cut_length(tip + 3 * inch, mm)));
        QCOMPARE(cell(3, 8), QString::fromStdString(cut_length(138 * inch + tip, mm)));
        QCOMPARE(cut_row(c, QStringLiteral("Driven element, tip to tip")),
                 QString::fromStdString(cut_length(2 * (138 * inch + tip), mm)));
        QVERIFY2(cut_row(c, QStringLiteral("Reflector tubes")).startsWith(QStringLiteral("4 tubes, 22.23 to 12.70 mm")),
                 qPrintable(cut_row(c, QStringLiteral("Reflector tubes"))));
        // Both elements telescoped: no conductor of Wire Radius to list.
        QCOMPARE(cut_row(c, QStringLiteral("Element conductor")), QString());

        // The feed the cut list gives is the telescoped antenna's, as the
        // sweep window computes it at the design frequency.
        form.sweep_action()->trigger();
        Sweep_Form& sweep = *form.sweep_form();
        type_into(sweep.start_box(), QStringLiteral("14.0"));
        type_into(sweep.stop_box(), QStringLiteral("14.3"));
        type_into(sweep.points_box(), QStringLiteral("31"));
        sweep.refresh_button()->click();
        QVERIFY(settled(form));
        const Sweep_Point& at = sweep.sweep()->points[15];
        QCOMPARE(at.frequency, 14.15);
        QCOMPARE(cut_row(c, QStringLiteral("Feed impedance")),
                 QStringLiteral("%1 %2 j%3 ohms")
                     .arg(at.resistance, 0, 'f', 2)
                     .arg(at.reactance < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                     .arg(std::fabs(at.reactance), 0, 'f', 2));
        // And the design's reactance, which the tips were solved for.
        QVERIFY(std::fabs(at.reactance - tips.designed.reactance) <= 0.011);

        // Weight and wind by hand: metal pi/4 (D^2 - d^2) times each piece
        // as cut at 2.70 g/cm3; the wind on what is in sight.
        const double pi = 3.14159265358979323846;
        double mass = 0, area = 0;
        for (const Tube_Schedule* s : {&tips.driven, &tips.parasitic}) {
            const auto& t = s->sections;
            for (std::size_t i = 0; i < t.size(); ++i) {
                const double d = t[i].outside_diameter, w = t[i].wall;
                const double metal = pi / 4 * (d * d - (d - 2 * w) * (d - 2 * w));
                const double cut = i == 0 ? 2 * t[i].exposed_length : 2 * (t[i].exposed_length + t[i - 1].overlap);
                mass += 2700 * metal * cut;
                area += 2 * d * t[i].exposed_length;
            }
        }
        const QString text = c.mechanics_text();
        QVERIFY2(text.contains(QStringLiteral("%1 kg in all").arg(mass, 0, 'f', 3)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("%1 m\u00B2").arg(area, 0, 'f', 4)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Wind load at 40 m/s: %1 N").arg(0.5 * 1.225 * 1600 * 1.2 * area, 0, 'f', 1)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\u03C1 1.225 kg/m\u00B3")) && text.contains(QStringLiteral("C_d 1.2")),
                 qPrintable(text));
        // A 2" x 0.083" boom 3 m long, and a wind of 30 m/s.
        c.boom_box()->click();
        type_into(c.boom_length_box(), QStringLiteral("3 m"));
        enter(c.wind_speed_box(), QStringLiteral("30"));
        const double boom_metal = pi / 4 * (std::pow(2 * inch, 2) - std::pow(2 * inch - 0.166 * inch, 2));
        const QString boomed = c.mechanics_text();
        QVERIFY2(boomed.contains(QStringLiteral("boom %1 kg").arg(2700 * boom_metal * 3, 0, 'f', 3)), qPrintable(boomed));
        QVERIFY2(boomed.contains(QStringLiteral("Wind load at 30 m/s: %1 N")
                                     .arg(0.5 * 1.225 * 900 * 1.2 * (area + 2 * inch * 3), 0, 'f', 1)),
                 qPrintable(boomed));

        // The CSV as the core writes it, rows by hand.
        QString answer = QString::fromStdString(folder_->path() + "/tubes.csv");
        c.choose_file = [&](const QString&, const QString&, const QString&) { return answer; };
        QVERIFY(c.export_tubes_csv());
        std::istringstream csv(read_file("tubes.csv"));
        std::string header, centre, second;
        std::getline(csv, header);
        std::getline(csv, centre);
        std::getline(csv, second);
        QCOMPARE(header, std::string("element,tube,tip,pieces,outside_diameter_mm,wall_mm,cut_length_m,exposed_length_m,"
                                     "overlap_m,outer_end_m,mass_kg"));
        QVERIFY2(centre.rfind("driven,1,0,1,22.225,1.473,2.4384,2.4384,0.0762,1.2192,", 0) == 0, centre.c_str());
        QVERIFY2(second.rfind("driven,2,0,2,19.05,1.473,1.2954,1.2192,0.0762,2.4384,", 0) == 0, second.c_str());
        answer = QString::fromStdString(folder_->path() + "/cut.pdf");
        QVERIFY(c.export_pdf());
        const std::string pdf = read_file("cut.pdf");
        QCOMPARE(pdf.substr(0, 5), std::string("%PDF-"));
    }

    // The tubes belong to the design's world: saved with it, brought back
    // by Open File, and remembered from one run to the next.
    void the_tubes_are_saved_opened_and_remembered()
    {
        Main_Form& form = started_main_form(form_);
        set_world(form, [](Conditions& c) {
            c.driven_tubes = cebik();
            c.parasitic_tubes = read_tube_schedule("25mm:1.2,20mm:1.2,16mm:2", Element_Kind::parasitic, 0.05);
        });
        const Conditions world = conditions();
        const std::string deck = folder_->path() + "/tubes.nec";
        static_cast<Scripted_Dialog&>(form.cd1()).answers.push_back(deck);
        form.save_action()->trigger();
        QVERIFY(read_file(deck).find("\r\nCM halvorn.tube parasitic 0.025 0.0015 1.2 0.05\r\n") != std::string::npos);
        form.document().set_conditions(Conditions{});
        static_cast<Scripted_Dialog&>(form.cd1()).answers.push_back(deck);
        QString question;
        answer_next_message_box(question, QMessageBox::Discard);  // other tubes are another design
        form.open_action()->trigger();
        QVERIFY2(question.contains(QStringLiteral("Save it before opening")), qPrintable(question));
        QCOMPARE(conditions(), world);
        Construction_Form& c = construction();
        QVERIFY(c.telescoped_box(parasitic)->isChecked());
        QCOMPARE(c.tubes_table(parasitic)->item(2, diameter_column)->text(), QStringLiteral("16"));

        Main_Form& again = started_main_form(form_, true);
        QCOMPARE(again.document().conditions(), world);
    }

    // The tips are solved as the construction window's job, with its
    // progress and Stop: a stop ends the engine and keeps no tips; the
    // next recompute solves them.
    void the_tip_solve_shows_its_progress_and_stops()
    {
        path_.reset();
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        write_file("slow.cfg", "real 400\n");
        Main_Form& form = started_main_form(form_);
        set_world(form, [](Conditions& c) { c.driven_tubes = cebik(); });
        form.construction_action()->trigger();
        Construction_Form& c = *form.construction_form();
        QVERIFY(QTest::qWaitFor([&] { return c.stop_button()->isVisible() && c.progress_bar()->maximum() == 30; }, 20000));
        QVERIFY2(c.job_text().startsWith(QStringLiteral("Computing")), qPrintable(c.job_text()));
        c.stop_button()->click();
        QVERIFY(settled(form));
        QCOMPARE(c.job_text(), QStringLiteral("Stopped"));
        QVERIFY(!form.document().tips()->find(form.document().design(), form.document().conditions()));
        QVERIFY(QTest::qWaitFor([&] { return runs_->private_folders() == 0; }, 5000));

        write_file("slow.cfg", "real 0\n");
        c.recompute();
        QVERIFY(settled(form));
        QVERIFY(c.telescoping() && c.telescoping()->tips);
        QVERIFY(form.document().tips()->find(form.document().design(), form.document().conditions()));
    }
};

QTEST_MAIN(Construction_Form_Test)
#include "construction_form_test.moc"
