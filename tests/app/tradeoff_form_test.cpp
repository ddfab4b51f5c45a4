#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QProcess>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>

#include <signal.h>

#include "app/application.h"
#include "app/design_history.h"
#include "app/main_form.h"
#include "app/sweep_form.h"
#include "app/tradeoff_form.h"
#include "app/zoom_plot.h"
#include "tuning/tubes.h"
#include "state/numbers.h"
#include "support/test_support.h"
#include "tuning/map_parts.h"
#include "support/window_support.h"

namespace {

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

// The rows the scatter shows, of every SWR band.
std::vector<std::size_t> all_shown(const Tradeoff_Form& t)
{
    std::vector<std::size_t> rows;
    for (int b = 0; b < 4; ++b)
        for (std::size_t i : t.shown_rows(t.band_series(b)))
            rows.push_back(i);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// halvorn-batch with these arguments, its output into `file`; whether it
// ended well.
bool batch_into(const QStringList& arguments, const std::string& file)
{
    QProcess p;
    p.setStandardOutputFile(QString::fromStdString(file));
    p.start(QString::fromStdString(program_dir() + "/halvorn-batch"), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << arguments << "failed:" << p.readAllStandardError();
        return false;
    }
    return true;
}

// The main window's boxes, all of them, as they show.
std::vector<QString> box_texts(Main_Form& form)
{
    std::vector<QString> texts;
    for (Box b : all_boxes)
        texts.push_back(form.box(b)->text());
    return texts;
}

// A small grid of both types, 18 designs at 3 frequencies, or (wide) 60
// designs of reflectors for a map that lasts.
void set_small_grid(Tradeoff_Form& t, bool wide = false)
{
    const auto set = [&](const char* name, const char* text) { t.field(QLatin1String(name))->setText(QLatin1String(text)); };
    set("band_from", "14");
    set("band_to", "14.35");
    set("frequencies", "3");
    set("spacing_from", "0.1");
    set("spacing_to", "0.2");
    set("spacing_step", wide ? "0.01" : "0.05");
    set("reflector_from", "0.49");
    set("reflector_to", wide ? "0.54" : "0.51");
    set("reflector_step", "0.01");
    set("director_from", "0.46");
    set("director_to", "0.48");
    set("director_step", "0.01");
    t.types_box()->setCurrentIndex(wide ? 1 : 0);
}

} // namespace

// The trade-offs window with the real engine (and, for a map that must
// last, the engine slowed), private folders in a TMPDIR of the test's own.
class Tradeoff_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Tradeoff_Form& opened()
    {
        Main_Form& form = started_main_form(form_);
        form.tradeoffs_action()->trigger();
        Tradeoff_Form* t = form.tradeoff_form();
        if (!t || !t->isVisible())
            QTest::qFail("the trade-offs window did not open", __FILE__, __LINE__);
        return *t;
    }

    // A small map with the real engine, to its end with its cutting errors.
    Tradeoff_Form& mapped()
    {
        Tradeoff_Form& t = opened();
        set_small_grid(t);
        map_to_its_end(t);
        return t;
    }

    static void map_to_its_end(Tradeoff_Form& t)
    {
        QSignalSpy ended(&t, &Tradeoff_Form::map_ended);
        t.start_button()->click();
        if (!ended.wait(120000) && ended.isEmpty())
            QTest::qFail("the map and its cutting errors did not end", __FILE__, __LINE__);
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(true); }  // with the private runs counted
    void cleanup() { tear_down(); }

    // The map ends with every design of the grid drawn, coloured by its
    // worst SWR, and the front through exactly the designs no other beats.
    void the_map_draws_every_design_and_its_front()
    {
        Tradeoff_Form& t = mapped();
        QVERIFY2(!t.computing(), qPrintable(t.status()));
        QCOMPARE(t.rows().size(), std::size_t(18));
        std::size_t drawn = 0;
        for (int b = 0; b < 4; ++b) {
            const auto rows = t.shown_rows(t.band_series(b));
            QCOMPARE(static_cast<std::size_t>(t.band_series(b)->count()), rows.size());
            for (std::size_t i : rows) {
                const double swr = t.rows()[i].worst_swr;
                QVERIFY(b == 0 ? swr <= 1.5 : b == 1 ? swr > 1.5 && swr <= 2 : b == 2 ? swr > 2 && swr <= 3 : swr > 3);
            }
            drawn += rows.size();
        }
        QCOMPARE(drawn, std::size_t(18));
        std::vector<QPointF> front;
        for (const Map_Row& r : t.rows())
            if (r.pareto)
                front.emplace_back(r.worst_front_to_back_db, r.worst_gain_dbi);
        std::sort(front.begin(), front.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        QVERIFY(front.size() >= 2);
        const QList<QPointF> line = t.front_series()->points();
        QCOMPARE(std::vector<QPointF>(line.begin(), line.end()), front);
        QVERIFY2(t.status().contains(QStringLiteral("18 designs")), qPrintable(t.status()));

        // Every design no other beats has its cutting errors, as the map's
        // knife_edge column gives them (the front's among them); the
        // knife-edge ones are marked, and hovering shows them.
        const std::vector<bool> open = undominated(t.rows());
        std::size_t knife = 0;
        for (std::size_t i = 0; i < t.rows().size(); ++i) {
            QCOMPARE(t.robustness().count(i), std::size_t(open[i] ? 1 : 0));
            if (t.rows()[i].pareto)
                QVERIFY(open[i]);
            if (!open[i]) {
                QVERIFY(std::isnan(t.rows()[i].knife_edge));
                continue;
            }
            QCOMPARE(t.rows()[i].knife_edge, t.robustness().at(i).knife_edge ? 1.0 : 0.0);
            knife += t.robustness().at(i).knife_edge ? 1 : 0;
            QVERIFY2(t.row_text(i).contains(QStringLiteral("Cut \u00B10.1 %")), qPrintable(t.row_text(i)));
        }
        QCOMPARE(t.settings().cutting_error, 0.001);
        QVERIFY(t.settings().knife_edges);
        QCOMPARE(static_cast<std::size_t>(t.knife_edge_series()->count()), knife);
        for (std::size_t i : t.shown_rows(t.knife_edge_series()))
            QVERIFY(t.row_text(i).contains(QStringLiteral("knife-edge")));
        const std::size_t first = t.shown_rows(t.band_series(3)).empty() ? t.shown_rows(t.band_series(2)).front()
                                                                         : t.shown_rows(t.band_series(3)).front();
        QScatterSeries* series = t.band_series(t.shown_rows(t.band_series(3)).empty() ? 2 : 3);
        emit series->hovered(QPointF(t.rows()[first].worst_front_to_back_db, t.rows()[first].worst_gain_dbi), true);
        QCOMPARE(t.hover_text(), t.row_text(first));
        QVERIFY(t.hover_text().contains(QString::fromStdString(std::string(type_name(t.rows()[first].type)))));
    }

    // The filters leave only the designs that pass them, and the front is
    // that of what is shown.
    // The map zooms and pans as the sweep's plots do, its labels whole; a
    // click on a design still puts it, a drag that starts on one does not;
    // a redraw keeps the zoom, and Reset shows the whole map again.
    void the_map_zooms_and_pans_and_a_click_still_puts_a_design()
    {
        Tradeoff_Form& t = mapped();
        Zoom_Plot& map = *t.map_plot();
        QPushButton* reset = t.reset_zoom_button();
        QVERIFY(!reset->isEnabled());
        const auto x_home = map.shown(Qt::Horizontal);
        const auto y_home = map.shown(Qt::Vertical);
        const auto cut_label = [&] {
            for (QGraphicsItem* item : map.scene()->items())
                if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible() &&
                                                                          text->toPlainText().contains(QStringLiteral("...")))
                    return text->toPlainText();
            return QString();
        };
        // Every point lies inside what is shown.
        for (const Map_Row& r : t.rows()) {
            QVERIFY(r.worst_front_to_back_db > x_home.first && r.worst_front_to_back_db < x_home.second);
            QVERIFY(r.worst_gain_dbi > y_home.first && r.worst_gain_dbi < y_home.second);
        }

        // The wheel, a notch in about the first design of the front.
        std::size_t a = 0;
        while (!t.rows()[a].pareto)
            ++a;
        const Map_Row row = t.rows()[a];
        int band = 0;
        for (; band < 4; ++band) {
            const auto rows = t.shown_rows(t.band_series(band));
            if (std::find(rows.begin(), rows.end(), a) != rows.end())
                break;
        }
        QVERIFY(band < 4);
        const auto pixel_of = [&](const Map_Row& r) {
            const QPointF at = t.chart()->mapToPosition(QPointF(r.worst_front_to_back_db, r.worst_gain_dbi), t.band_series(band));
            return map.mapFromScene(t.chart()->mapToScene(at));
        };
        QPoint pixel = pixel_of(row);
        QWheelEvent wheel(pixel, map.viewport()->mapToGlobal(pixel), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(map.viewport(), &wheel);
        const auto x = map.shown(Qt::Horizontal);
        QVERIFY(std::fabs((x.second - x.first) - (x_home.second - x_home.first) * Zoom_Plot::notch) < 1e-6);
        QVERIFY(x.first < row.worst_front_to_back_db && row.worst_front_to_back_db < x.second);
        QVERIFY(reset->isEnabled());
        QCOMPARE(cut_label(), QString());

        // A click on the design, where it is drawn now, puts it.
        pixel = pixel_of(row);
        QTest::mouseClick(map.viewport(), Qt::LeftButton, {}, pixel);
        QCOMPARE(t.chosen(), std::optional<std::size_t>(a));
        QVERIFY(settled(*form_));

        // A rectangle dragged from another design zooms, and puts nothing.
        std::size_t b = 0;
        while (b == a || !t.rows()[b].pareto)
            ++b;
        const std::vector<QString> boxes = box_texts(*form_);
        QTest::mousePress(map.viewport(), Qt::LeftButton, {}, pixel_of(t.rows()[b]));
        QTest::mouseMove(map.viewport(), pixel_of(t.rows()[b]) + QPoint(30, 30));
        QTest::mouseMove(map.viewport(), pixel_of(t.rows()[b]) + QPoint(60, 50));
        QTest::mouseRelease(map.viewport(), Qt::LeftButton, {}, pixel_of(t.rows()[b]) + QPoint(60, 50));
        QCOMPARE(t.chosen(), std::optional<std::size_t>(a));
        QCOMPARE(box_texts(*form_), boxes);
        const auto zoomed_x = map.shown(Qt::Horizontal);
        QVERIFY(zoomed_x.second - zoomed_x.first < x.second - x.first);
        QCOMPARE(cut_label(), QString());

        // A redraw (a filter typed) keeps it.
        t.field(QStringLiteral("swr_filter"))->setText(QStringLiteral("50"));
        QCOMPARE(map.shown(Qt::Horizontal), zoomed_x);

        reset->click();
        QVERIFY(!reset->isEnabled());
        QVERIFY(!map.zoomed());
        QCOMPARE(map.shown(Qt::Horizontal), x_home);
        QCOMPARE(map.shown(Qt::Vertical), y_home);
    }

    void filters_leave_what_passes()
    {
        Tradeoff_Form& t = mapped();
        t.field(QStringLiteral("swr_filter"))->setText(QStringLiteral("2.5"));
        t.type_filter()->setCurrentIndex(1);  // reflectors
        std::size_t shown = 0, expected = 0;
        for (const Map_Row& r : t.rows())
            expected += r.type == Element_Type::reflector && r.worst_swr <= 2.5 ? 1 : 0;
        for (int b = 0; b < 4; ++b)
            for (std::size_t i : t.shown_rows(t.band_series(b))) {
                ++shown;
                QCOMPARE(t.rows()[i].type, Element_Type::reflector);
                QVERIFY(t.rows()[i].worst_swr <= 2.5);
            }
        QCOMPARE(shown, expected);
        QVERIFY(shown > 0 && shown < 18);
        QVERIFY(t.front_series()->count() >= 1);
        t.field(QStringLiteral("swr_filter"))->clear();
        t.type_filter()->setCurrentIndex(0);
        shown = 0;
        for (int b = 0; b < 4; ++b)
            shown += t.shown_rows(t.band_series(b)).size();
        QCOMPARE(shown, std::size_t(18));
    }

    // A click puts the design into the boxes as typed texts and runs Run
    // once, once; the history puts back an earlier design exactly.
    void a_click_runs_the_design_once_and_the_history_puts_it_back()
    {
        Tradeoff_Form& t = mapped();
        Main_Form& form = *form_;
        std::size_t a = 0;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].pareto)
                a = i;
        const std::size_t b = a == 17 ? 0 : 17;
        const int before = form.world().engine->starts();
        QSignalSpy changed(&form.document(), &Document::changed);
        const auto evaluations = [&] {
            return std::count_if(changed.begin(), changed.end(), [](const QList<QVariant>& args) {
                return args.at(0).value<Document::Change>() == Document::Change::evaluated;
            });
        };
        const Map_Row row = t.rows()[a];
        int band = 0;
        for (; band < 4; ++band) {
            const auto rows = t.shown_rows(t.band_series(band));
            if (std::find(rows.begin(), rows.end(), a) != rows.end())
                break;
        }
        QVERIFY(band < 4);
        // A click of the mouse on the point itself, the front drawn through it.
        auto* view = t.findChild<QChartView*>(QStringLiteral("scatter"));
        QVERIFY(view);
        t.resize(1100, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const QPointF at = t.chart()->mapToPosition(QPointF(row.worst_front_to_back_db, row.worst_gain_dbi),
                                                    t.band_series(band));
        const QPoint pixel = view->mapFromScene(t.chart()->mapToScene(at));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pixel);
        QCOMPARE(form.world().engine->starts() - before, 1);
        QCOMPARE(evaluations(), 1);
        QCOMPARE(t.chosen(), std::optional<std::size_t>(a));
        const Design d = design_of_row(t.settings(), row);
        for (const auto& [box, text] : t.texts_of(d))
            QCOMPARE(text_of(form, box).toStdString(), text);
        QCOMPARE(read_number(text_of(form, Box::Text9).toStdString()), centre_mhz(t.settings()));
        QVERIFY(std::fabs(read_number(text_of(form, Box::Text5).toStdString()) - row.de_half_length_m) < 1e-6);
        // Run once of the design gives the map's centre figures.
        QVERIFY(std::fabs(read_number(text_of(form, Box::Text4).toStdString())) <= 0.5 + 0.01);
        const std::vector<QString> first = box_texts(form);

        t.pick(b);
        QCOMPARE(form.world().engine->starts() - before, 2);
        QVERIFY(box_texts(form) != first);
        QCOMPARE(t.history().size(), std::size_t(2));
        QCOMPARE(t.history_list()->count(), 2);
        t.history_list()->setCurrentRow(0);
        QTest::mouseClick(t.findChild<QPushButton*>(QStringLiteral("put_back")), Qt::LeftButton);
        QCOMPARE(form.world().engine->starts() - before, 3);
        QCOMPARE(box_texts(form), first);
        QCOMPARE(t.history().size(), std::size_t(2));  // a put back is no new design

        // The history lasts while the program runs: the window closed and
        // opened again keeps it.
        t.close();
        form.tradeoffs_action()->trigger();
        QCOMPARE(form.tradeoff_form(), &t);
        QCOMPARE(t.history_list()->count(), 2);
    }

    // The polish from a map point: it runs, shows its progress, never ends
    // worse than it started, and its result goes into the boxes.
    void the_polish_from_a_point_goes_into_the_boxes()
    {
        Tradeoff_Form& t = mapped();
        Main_Form& form = *form_;
        QVERIFY(t.polish_button()->isEnabled());
        t.polish_button()->click();  // nothing chosen: it says so
        QVERIFY2(t.status().contains(QStringLiteral("Click a design")), qPrintable(t.status()));
        std::size_t start = 0;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].pareto && t.rows()[i].type == Element_Type::reflector)
                start = i;
        t.pick(start);
        t.goal_figure()->setCurrentIndex(1);     // F/B
        t.goal_statistic()->setCurrentIndex(0);  // worst in band
        QSignalSpy ended(&t, &Tradeoff_Form::polish_ended);
        t.polish_button()->click();
        QVERIFY(t.computing());
        QVERIFY(ended.wait(120000));
        QVERIFY2(t.polish_result().has_value(), qPrintable(t.status()));
        const Polish_Result& r = *t.polish_result();
        QVERIFY(r.best_score >= r.start_score);
        QVERIFY(r.evaluations > 1);
        QVERIFY(t.put_polish_button()->isEnabled());
        const int before = form.world().engine->starts();
        t.put_polish_button()->click();
        QCOMPARE(form.world().engine->starts() - before, 1);
        Design best = r.best;
        best.frequency = centre_mhz(t.settings());
        for (const auto& [box, text] : t.texts_of(best))
            QCOMPARE(text_of(form, box).toStdString(), text);
        QCOMPARE(t.history().size(), std::size_t(2));
        QVERIFY(t.history().back().what.contains(QStringLiteral("polish")));
    }

    // A map that lasts streams its rows while it runs; Stop, closing the
    // window or closing the program ends it at once, with no engine and no
    // private folder left, and the rows so far stay and export.
    void a_stopped_map_keeps_its_rows_and_leaves_nothing_data()
    {
        QTest::addColumn<QString>("ending");
        for (const char* ending : {"Stop", "close the window", "quit"})
            QTest::newRow(ending) << QString::fromLatin1(ending);
    }
    void a_stopped_map_keeps_its_rows_and_leaves_nothing()
    {
        QFETCH(QString, ending);
        Tradeoff_Form& t = opened();
        set_small_grid(t, true);
        path_.reset();
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        write_file("slow.cfg", "real 150\n");
        QSignalSpy map_ended(&t, &Tradeoff_Form::map_ended);
        t.start_button()->click();
        QVERIFY(t.computing());
        QVERIFY(t.stop_button()->isEnabled());
        // Rows come while the map runs.
        QVERIFY(QTest::qWaitFor([&] { return !t.rows().empty(); }, 30000));
        QVERIFY2(t.computing() && map_ended.isEmpty(), "the map ended before the test could stop it");
        QVERIFY(t.rows().size() < 66);
        QVERIFY(t.shown_rows(t.band_series(0)).size() + t.shown_rows(t.band_series(1)).size() +
                    t.shown_rows(t.band_series(2)).size() + t.shown_rows(t.band_series(3)).size() >
                0);
        QVERIFY(t.progress_bar()->maximum() >= 1);
        const std::vector<long> pids = runs_->engine_pids();
        QVERIFY(!pids.empty());

        if (ending == QStringLiteral("Stop")) {
            QTest::mouseClick(t.stop_button(), Qt::LeftButton);
        } else if (ending == QStringLiteral("close the window")) {
            t.close();
        } else {
            form_->close();
            QVERIFY(!t.computing());
            form_.reset();
        }
        for (long pid : pids)
            QVERIFY(!alive(pid));
        QCOMPARE(runs_->private_folders(), 0);
        if (!form_)
            return;
        QVERIFY(!t.computing());
        QVERIFY2(t.status().startsWith(QStringLiteral("Stopped")), qPrintable(t.status()));
        QCOMPARE(map_ended.count(), 1);
        const std::size_t kept = t.rows().size();
        QVERIFY(kept > 0 && kept < 66);
        // Every row kept is drawn, the last ones too.
        const auto finite = static_cast<std::size_t>(std::count_if(t.rows().begin(), t.rows().end(), [](const Map_Row& r) {
            return std::isfinite(r.worst_gain_dbi) && std::isfinite(r.worst_front_to_back_db);
        }));
        QCOMPARE(t.shown_rows(t.band_series(0)).size() + t.shown_rows(t.band_series(1)).size() +
                     t.shown_rows(t.band_series(2)).size() + t.shown_rows(t.band_series(3)).size(),
                 finite);
        const std::string name = folder_->path() + "/map.csv";
        t.choose_file = [&](const QString&, const QString&, const QString&) { return QString::fromStdString(name); };
        QVERIFY(t.export_csv());
        const std::string csv = read_file(name);
        QCOMPARE(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), kept + 1);
        QVERIFY(csv.starts_with("type,spacing_wl,spacing_m,de_half_length_m,"));
        // Nothing more comes of the stopped map, and no cutting errors start.
        const std::size_t runs = runs_->engine_pids().size();
        QTest::qWait(300);
        QVERIFY(!t.computing());
        QCOMPARE(t.rows().size(), kept);
        QCOMPARE(runs_->engine_pids().size(), runs);
    }

    // The SWR filter and the cutting error are read strictly: what the
    // filter cannot take, or a filter that leaves nothing, is said beside
    // it until the text is good; a cutting error that is no number starts
    // nothing.
    void the_filter_and_the_cutting_error_are_read_strictly()
    {
        Tradeoff_Form& t = mapped();
        QLineEdit* filter = t.field(QStringLiteral("swr_filter"));
        const auto shown = [&] {
            std::size_t n = 0;
            for (int b = 0; b < 4; ++b)
                n += t.shown_rows(t.band_series(b)).size();
            return n;
        };
        QCOMPARE(t.filter_note(), QString());
        const struct {
            const char* text;
            std::size_t shown;
            const char* note;
        } cases[] = {
            {"NaN", 18, "\"NaN\" is no SWR: all are shown. Type 1 or more."},
            {"50 feet", 18, "\"50 feet\" is no SWR: all are shown."},
            {"0", 0, "No SWR is below 1: none is shown. Type 1 or more."},
            {"1.0001", 0, "None of the 18 designs has a worst SWR up to 1.0001."},
        };
        const QLabel* line = t.findChild<QLabel*>(QStringLiteral("filter_note"));
        QVERIFY(line);
        const QString hint = line->text();
        for (const auto& c : cases) {
            filter->setText(QString::fromLatin1(c.text));
            QCOMPARE(shown(), c.shown);
            QVERIFY2(t.filter_note().startsWith(QString::fromLatin1(c.note)), qPrintable(t.filter_note()));
            QCOMPARE(line->text(), t.filter_note());
        }
        filter->setText(QStringLiteral(" 99 "));
        QCOMPARE(shown(), std::size_t(18));
        QCOMPARE(t.filter_note(), QString());
        QCOMPARE(line->text(), hint);
        filter->setText(QStringLiteral("0"));
        filter->clear();
        QCOMPARE(t.filter_note(), QString());

        for (const char* error : {"NaN", "", "0", "50", "0.1 %"}) {
            t.field(QStringLiteral("error"))->setText(QString::fromLatin1(error));
            t.start_button()->click();
            QVERIFY(!t.computing());
            QVERIFY2(t.status().startsWith(QStringLiteral("The cutting error \"%1\" is no share").arg(error)),
                     qPrintable(t.status()));
            QCOMPARE(t.rows().size(), std::size_t(18));  // the map before stays
        }
    }

    // A map whose designs fail in part: the window says how many of all and
    // why the first failed, in the engine's own words.
    void a_map_with_failed_designs_says_how_many_and_why()
    {
        Tradeoff_Form& t = opened();
        set_small_grid(t);
        // Refuses the designs 0.15 wavelengths apart (3.175 m), nec2c for the rest.
        const std::string bin = folder_->path() + "/bin";
        std::filesystem::create_directory(bin);
        write_file(bin + "/nec2++", "#!/bin/sh\nif grep '^GW 2' i.txt | grep -q '3\\.1746'; then\n"
                                    "  echo 'SEGMENT CONNECTION ERROR' >&2; exit 3\nfi\nexec nec2c -ii.txt -oo.txt\n");
        std::filesystem::permissions(bin + "/nec2++", std::filesystem::perms::owner_all);
        path_.reset();
        path_ = std::make_unique<Path_Guard>(bin + ":" + system_path());
        QSignalSpy ended(&t, &Tradeoff_Form::map_ended);  // the map's line, with the cutting errors
        t.start_button()->click();
        QVERIFY(ended.wait(60000));
        QCOMPARE(t.rows().size(), std::size_t(12));
        QVERIFY2(t.status().contains(QStringLiteral("6 of the 18 designs failed; the first: The NEC-2 engine ended "
                                                    "with exit status 3")),
                 qPrintable(t.status()));
        QVERIFY2(t.status().contains(QStringLiteral("It said: SEGMENT CONNECTION ERROR.")), qPrintable(t.status()));
    }

    // Heights over the conditions' ground: every design at each height, one
    // height shown at a time with its own front, the height and take-off
    // angle in the hover; a click puts the design at its height, one step of
    // the undo history. In free space, or typed wrong, they are refused.
    void heights_map_each_design_at_each_height_shown_one_at_a_time()
    {
        Tradeoff_Form& t = opened();
        Main_Form& form = *form_;
        set_small_grid(t);
        t.types_box()->setCurrentIndex(1);  // reflectors: 9 designs a height
        QLineEdit* heights = t.field(QStringLiteral("heights"));
        QVERIFY(heights);
        heights->setText(QStringLiteral("30:50:20 ft"));
        t.start_button()->click();  // the conditions: free space
        QVERIFY(!t.computing());
        QVERIFY2(t.status().startsWith(QStringLiteral("Heights are mapped over a ground, and the conditions are free "
                                                      "space")),
                 qPrintable(t.status()));
        set_world(form, [](Conditions& c) { c.ground = Ground::perfect; });
        for (const char* wrong : {"30:50", "30:50:20 furlong", "thirty:50:20"}) {
            heights->setText(QString::fromLatin1(wrong));
            t.start_button()->click();
            QVERIFY(!t.computing());
            QVERIFY2(t.status().startsWith(QStringLiteral("The heights \"%1\" are no FROM:TO:STEP").arg(wrong)),
                     qPrintable(t.status()));
        }
        heights->setText(QStringLiteral("30:50:20 ft"));
        map_to_its_end(t);
        QCOMPARE(t.rows().size(), std::size_t(18));
        QVERIFY(t.settings().heights.has_value());
        QCOMPARE(t.heights(), (std::vector<double>{9.144, 15.24}));
        QVERIFY2(t.status().contains(QStringLiteral("18 designs at 2 heights")), qPrintable(t.status()));
        QCOMPARE(t.height_box()->count(), 2);
        QVERIFY(t.height_box()->isEnabled());
        for (int h = 0; h < 2; ++h) {
            t.height_box()->setCurrentIndex(h);
            const double height = t.heights()[static_cast<std::size_t>(h)];
            QCOMPARE(t.shown_height(), std::optional<double>(height));
            // The rows of that height and no other, and the front of that
            // height alone.
            std::vector<std::size_t> expected;
            std::vector<QPointF> front;
            for (std::size_t i = 0; i < t.rows().size(); ++i)
                if (t.rows()[i].height_m == height) {
                    expected.push_back(i);
                    if (t.rows()[i].pareto)
                        front.emplace_back(t.rows()[i].worst_front_to_back_db, t.rows()[i].worst_gain_dbi);
                }
            QCOMPARE(all_shown(t), expected);
            QCOMPARE(expected.size(), std::size_t(9));
            std::sort(front.begin(), front.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
            const QList<QPointF> line = t.front_series()->points();
            QCOMPARE(std::vector<QPointF>(line.begin(), line.end()), front);
            // The take-off angle of a design over ground lies above the horizon.
            const Map_Row& r = t.rows()[expected.front()];
            QVERIFY(r.take_off_deg > 0 && r.take_off_deg < 90);
            const QString text = t.row_text(expected.front());
            QVERIFY2(text.contains(QStringLiteral("%1 m up, take-off %2\u00B0")
                                       .arg(QString::fromStdString(show_number(height)))
                                       .arg(r.take_off_deg, 0, 'f', 1)),
                     qPrintable(text));
        }

        // The pointer over a point shows that design's words: the window
        // finds the point under it (Qt Charts tells no hover over points
        // drawn as images).
        auto* view = t.findChild<QChartView*>(QStringLiteral("scatter"));
        t.resize(1100, 760);
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const std::vector<std::size_t> shown = all_shown(t);
        const std::size_t top = *std::max_element(shown.begin(), shown.end(), [&](std::size_t a, std::size_t b) {
            return t.rows()[a].worst_gain_dbi < t.rows()[b].worst_gain_dbi;
        });
        const QPointF at = t.chart()->mapToPosition(
            QPointF(t.rows()[top].worst_front_to_back_db, t.rows()[top].worst_gain_dbi), t.band_series(0));
        const QPoint pixel = view->mapFromScene(t.chart()->mapToScene(at));
        // Sent to the plot itself: the test's moves of the pointer reach only
        // what lies on the test's screen, and the window is larger.
        for (const QPoint& p : {pixel + QPoint(30, 30), pixel}) {
            QMouseEvent move(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTRY_VERIFY2(t.hover_text().contains(QStringLiteral("m up, take-off")), qPrintable(t.hover_text()));
        bool same = false;
        for (std::size_t i : shown)
            same = same || (t.hover_text() == t.row_text(i) &&
                            t.rows()[i].worst_gain_dbi == t.rows()[top].worst_gain_dbi &&
                            t.rows()[i].worst_front_to_back_db == t.rows()[top].worst_front_to_back_db);
        QVERIFY2(same, qPrintable(t.hover_text()));
        // Its tooltip is the design's words, not the scatter's help.
        QHelpEvent help(QEvent::ToolTip, pixel, view->viewport()->mapToGlobal(pixel));
        QApplication::sendEvent(view->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), t.hover_text());

        // A click on a design 15.24 m up puts it at that height, one step.
        const std::optional<double> before = form.document().conditions().height;
        QVERIFY(before != std::optional<double>(15.24));
        std::size_t high = 0;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].height_m == 15.24 && t.rows()[i].pareto)
                high = i;
        QCOMPARE(t.rows()[high].height_m, 15.24);
        const int steps = form.history().stack().count();
        t.pick(high);
        QCOMPARE(form.document().conditions().height, std::optional<double>(15.24));
        QCOMPARE(form.document().conditions().ground, Ground::perfect);
        QCOMPARE(form.history().stack().count(), steps + 1);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Map click"));
        form.undo_action()->trigger();
        QCOMPARE(form.document().conditions().height, before);
        // Put back brings the height with the design.
        t.put_back(0);
        QCOMPARE(form.document().conditions().height, std::optional<double>(15.24));
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Put back"));
        form.undo_action()->trigger();
        QCOMPARE(form.document().conditions().height, before);
    }

    // The feed a builder uses: the best-SWR driven length and the hairpin
    // map as the core maps them, row for row; the SWR filter and the colours
    // can read the SWR through the hairpin, and the line under the filter
    // says which they read.
    void the_feed_and_the_hairpin_map_as_the_core_and_filter_by_the_matched_swr()
    {
        Tradeoff_Form& t = mapped();
        QLineEdit* filter = t.field(QStringLiteral("swr_filter"));
        const QLabel* line = t.findChild<QLabel*>(QStringLiteral("filter_note"));
        QVERIFY(line);
        QVERIFY2(line->text().contains(QStringLiteral("direct feed")), qPrintable(line->text()));
        QVERIFY(!line->text().contains(QStringLiteral("no match yet")));
        // A map without the hairpin has no such SWR: it says so, and reads
        // the direct feed's.
        t.swr_of_box()->setCurrentIndex(1);
        QVERIFY(!t.matched_swr());
        QVERIFY2(t.filter_note().startsWith(QStringLiteral("This map has no SWR through a hairpin")),
                 qPrintable(t.filter_note()));
        filter->setText(QStringLiteral("2.5"));
        std::vector<std::size_t> direct;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].worst_swr <= 2.5)
                direct.push_back(i);
        QCOMPARE(all_shown(t), direct);
        filter->clear();

        t.types_box()->setCurrentIndex(1);  // reflectors
        t.feed_box()->setCurrentIndex(1);   // best SWR
        t.hairpin_box()->setChecked(true);
        map_to_its_end(t);
        QVERIFY2(t.rows().size() == 9, qPrintable(t.status()));
        QCOMPARE(t.settings().feed, Map_Feed::best_swr);
        QVERIFY(t.settings().hairpin);
        Map_Settings again = t.settings();
        const Map_Table core = run_map(again);
        QCOMPARE(table_csv(map_table(t.rows())), table_csv(map_table(core.rows)));

        QVERIFY(t.matched_swr());
        QCOMPARE(t.filter_note(), QString());
        QVERIFY2(line->text().contains(QStringLiteral("through each design's hairpin")), qPrintable(line->text()));
        QVERIFY2(t.chart()->title().endsWith(QStringLiteral("coloured by the SWR through the hairpin")),
                 qPrintable(t.chart()->title()));
        std::size_t unmatched = 0;
        for (int b = 0; b < 4; ++b)
            for (std::size_t i : t.shown_rows(t.band_series(b))) {
                const double swr = t.rows()[i].worst_matched_swr;
                unmatched += std::isnan(swr) ? 1 : 0;
                QVERIFY(b == 0   ? swr <= 1.5
                        : b == 1 ? swr > 1.5 && swr <= 2
                        : b == 2 ? swr > 2 && swr <= 3
                                 : !(swr <= 3));
            }
        QVERIFY(unmatched >= 1);  // a design of R above Z0 has no hairpin
        const auto matched_row = std::find_if(t.rows().begin(), t.rows().end(),
                                              [](const Map_Row& r) { return !std::isnan(r.worst_matched_swr); });
        QVERIFY(matched_row != t.rows().end());
        const auto at = static_cast<std::size_t>(matched_row - t.rows().begin());
        QVERIFY2(t.row_text(at).contains(QStringLiteral("through its hairpin SWR")), qPrintable(t.row_text(at)));
        filter->setText(QStringLiteral("2"));
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].worst_matched_swr <= 2)
                expected.push_back(i);
        QVERIFY(!expected.empty() && expected.size() < 9);
        QCOMPARE(all_shown(t), expected);
        filter->setText(QStringLiteral("1.0001"));
        QVERIFY2(t.filter_note().startsWith(QStringLiteral("None of the 9 designs has a worst SWR through its "
                                                           "hairpin up to 1.0001")),
                 qPrintable(t.filter_note()));
        t.swr_of_box()->setCurrentIndex(0);
        filter->setText(QStringLiteral("2"));
        expected.clear();
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].worst_swr <= 2)
                expected.push_back(i);
        QCOMPARE(all_shown(t), expected);
    }

    // A merged map of parts halvorn-batch printed (a CSV part and a JSON
    // part) opens as a map made here would show it: its designs, its front
    // over all of it, its knife edges, its heights, its settings in the
    // boxes; a world unlike the conditions is said, and a click puts a design
    // in the world it was mapped in, one step. A file that is no map is said
    // and changes nothing.
    void a_merged_map_opens_with_its_settings_and_its_world_said()
    {
        Tradeoff_Form& t = opened();
        Main_Form& form = *form_;
        const std::string dir = folder_->path();
        const QStringList grid{"--ground",          "perfect",   "--map-heights", "10:15:5", "--band", "14:14.35",
                               "--map-frequencies", "3",         "--map-type",    "reflector", "--map-spacing",
                               "0.1:0.2:0.05",      "--map-reflector", "0.49:0.51:0.01"};
        QVERIFY(batch_into(QStringList{"--csv"} + grid + QStringList{"--shard", "0/2", "map"}, dir + "/part-0.csv"));
        QVERIFY(batch_into(grid + QStringList{"--shard", "1/2", "map"}, dir + "/part-1.json"));
        QVERIFY(batch_into({"--csv", "merge", QString::fromStdString(dir + "/part-0.csv"),
                            QString::fromStdString(dir + "/part-1.json")},
                           dir + "/map.csv"));
        const Map_Part merged = read_map_part_file(dir + "/map.csv");
        QCOMPARE(merged.rows.size(), std::size_t(18));

        const int runs = form.world().engine->starts();
        QSignalSpy opened_spy(&t, &Tradeoff_Form::map_opened);
        t.choose_open = [&](const QString&, const QString&, const QString&) {
            return QString::fromStdString(dir + "/map.csv");
        };
        QVERIFY(t.open_map_file());
        QVERIFY(opened_spy.wait(30000) || !opened_spy.isEmpty());
        QCOMPARE(form.world().engine->starts(), runs);  // no engine run
        QCOMPARE(t.source(), QString::fromStdString(dir + "/map.csv"));
        QCOMPARE(table_csv(map_table(t.rows())), table_csv(map_table(merged.rows)));
        QVERIFY2(t.status().startsWith(QStringLiteral("Opened map.csv: 18 designs at 2 heights, ")),
                 qPrintable(t.status()));
        QVERIFY2(t.status().contains(QStringLiteral("its ground is perfect ground where the conditions' is free "
                                                    "space")),
                 qPrintable(t.status()));
        // Its settings, in the boxes.
        QCOMPARE(t.field(QStringLiteral("band_from"))->text(), QStringLiteral("14"));
        QCOMPARE(t.field(QStringLiteral("frequencies"))->text(), QStringLiteral("3"));
        QCOMPARE(t.field(QStringLiteral("spacing_step"))->text(), QStringLiteral("0.05"));
        QCOMPARE(t.field(QStringLiteral("reflector_to"))->text(), QStringLiteral("0.51"));
        QCOMPARE(t.field(QStringLiteral("heights"))->text(), QStringLiteral("10:15:5"));
        QCOMPARE(t.field(QStringLiteral("error"))->text(), QStringLiteral("0.1"));
        QCOMPARE(t.types_box()->currentIndex(), 1);
        QCOMPARE(t.heights(), (std::vector<double>{10, 15}));
        // Each height's designs and front, its knife edges marked, as the
        // file marks them.
        for (int h = 0; h < 2; ++h) {
            t.height_box()->setCurrentIndex(h);
            std::vector<std::size_t> expected;
            std::size_t knife = 0, front = 0;
            for (std::size_t i = 0; i < t.rows().size(); ++i) {
                const Map_Row& r = t.rows()[i];
                if (r.height_m != t.heights()[static_cast<std::size_t>(h)])
                    continue;
                expected.push_back(i);
                QCOMPARE(r.pareto, merged.rows[i].pareto);
                front += r.pareto ? 1 : 0;
                knife += r.knife_edge == 1 ? 1 : 0;
                if (!std::isnan(r.knife_edge))
                    QVERIFY2(t.row_text(i).contains(QStringLiteral("Cut \u00B10.1 %: ")), qPrintable(t.row_text(i)));
            }
            QCOMPARE(all_shown(t), expected);
            QCOMPARE(static_cast<std::size_t>(t.front_series()->count()), front);
            QCOMPARE(static_cast<std::size_t>(t.knife_edge_series()->count()), knife);
        }

        // A click puts the design over the file's ground at its height.
        const Conditions before = form.document().conditions();
        t.pick(0);
        QCOMPARE(form.document().conditions().ground, Ground::perfect);
        QCOMPARE(form.document().conditions().height, std::optional<double>(10));
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Map click"));
        form.undo_action()->trigger();
        QVERIFY(form.document().conditions() == before);

        // In the file's world nothing is said to differ.
        set_world(form, [](Conditions& c) { c.ground = Ground::perfect; });
        opened_spy.clear();
        t.open_map(QString::fromStdString(dir + "/map.csv"));
        QVERIFY(opened_spy.wait(30000) || !opened_spy.isEmpty());
        QVERIFY2(!t.status().contains(QStringLiteral("Not the window's world")), qPrintable(t.status()));
        // A file holds no tubes: its elements were uniform, said against
        // telescoped conditions and put so.
        const Tube_Schedule tubes =
            read_tube_schedule("0.875in:48in,0.75in:48in,0.625in:42in,0.5in:60in", Element_Kind::driven);
        set_world(form, [&](Conditions& c) { c.driven_tubes = c.parasitic_tubes = tubes; });
        opened_spy.clear();
        t.open_map(QString::fromStdString(dir + "/map.csv"));
        QVERIFY(opened_spy.wait(30000) || !opened_spy.isEmpty());
        QVERIFY2(t.status().contains(QStringLiteral("its elements are uniform where the conditions' are telescoped")),
                 qPrintable(t.status()));
        t.pick(0);
        QVERIFY(!telescoped(form.document().conditions()));
        form.undo_action()->trigger();
        QVERIFY(telescoped(form.document().conditions()));
        set_world(form, [&](Conditions& c) { c.driven_tubes = c.parasitic_tubes = Tube_Schedule{}; });
        // A part alone says it is one.
        opened_spy.clear();
        t.open_map(QString::fromStdString(dir + "/part-1.json"));
        QVERIFY(opened_spy.wait(30000) || !opened_spy.isEmpty());
        QVERIFY2(t.status().contains(QStringLiteral("(part 1 of 2 of its map")), qPrintable(t.status()));
        QCOMPARE(t.rows().size(), merged.rows.size() - read_map_part_file(dir + "/part-0.csv").rows.size());

        // No map: said, the map shown stays.
        write_file(dir + "/notes.csv", "a,b\n1,2\n");
        const std::size_t kept = t.rows().size();
        opened_spy.clear();
        t.open_map(QString::fromStdString(dir + "/notes.csv"));
        QVERIFY(opened_spy.wait(30000) || !opened_spy.isEmpty());
        QVERIFY2(t.status().contains(QStringLiteral("holds no map step's settings and table")), qPrintable(t.status()));
        QCOMPARE(t.rows().size(), kept);
    }

    // With telescoped elements the map runs each design's substitutes, the
    // tips from Leeson's equations alone; a design put into the boxes takes
    // the driven substitute's radius as its Wire Radius, so that the views,
    // which solve the tips through the engine, show the antenna mapped.
    void a_telescoped_design_of_the_map_is_the_one_the_views_show()
    {
        Tradeoff_Form& t = opened();
        Main_Form& form = *form_;
        const Tube_Schedule tubes =
            read_tube_schedule("0.875in:48in,0.75in:48in,0.625in:42in,0.5in:60in", Element_Kind::driven);
        set_world(form, [&](Conditions& c) { c.driven_tubes = c.parasitic_tubes = tubes; });
        QVERIFY2(t.findChild<QLabel*>(QStringLiteral("conditions"))->text().contains(QStringLiteral("Leeson's equations alone")),
                 qPrintable(t.findChild<QLabel*>(QStringLiteral("conditions"))->text()));
        set_small_grid(t);
        map_to_its_end(t);
        QCOMPARE(t.rows().size(), std::size_t(18));
        std::size_t a = 0;
        for (std::size_t i = 0; i < t.rows().size(); ++i)
            if (t.rows()[i].pareto && t.rows()[i].type == Element_Type::reflector)
                a = i;
        const Map_Row row = t.rows()[a];
        t.pick(a);
        QVERIFY(settled(form));
        const Design antenna = leeson_design(design_of_row(t.settings(), row), tubes, tubes);
        QCOMPARE(text_of(form, Box::Text12).toStdString(), show_number(antenna.wire_radius));

        form.sweep_action()->trigger();
        Sweep_Form& sweep = *form.sweep_form();
        const double centre = centre_mhz(t.settings());
        type_into(sweep.start_box(), QString::number(centre - 0.05));
        type_into(sweep.stop_box(), QString::number(centre + 0.05));
        type_into(sweep.points_box(), QStringLiteral("3"));
        sweep.refresh_button()->click();
        QVERIFY(settled(form));
        QVERIFY2(sweep.message().isEmpty(), qPrintable(sweep.message()));
        const Sweep_Point& at = sweep.sweep()->points[1];
        QVERIFY(std::fabs(at.frequency - centre) < 1e-9);
        QVERIFY2(std::fabs(at.reactance - row.centre_reactance_ohm) < 0.1,
                 qPrintable(QStringLiteral("%1 against %2").arg(at.reactance).arg(row.centre_reactance_ohm)));
        QVERIFY2(std::fabs(at.forward_gain - row.centre_gain_dbi) < 0.02,
                 qPrintable(QStringLiteral("%1 against %2").arg(at.forward_gain).arg(row.centre_gain_dbi)));
    }

    // A setting that cannot be used is said in the window; nothing starts.
    void a_wrong_setting_is_said()
    {
        Tradeoff_Form& t = opened();
        QCOMPARE(t.field(QStringLiteral("band_from"))->text(), QStringLiteral("14"));
        QCOMPARE(t.field(QStringLiteral("band_to"))->text(), QStringLiteral("14.35"));
        t.field(QStringLiteral("spacing_step"))->setText(QStringLiteral("abc"));
        t.start_button()->click();
        QVERIFY(!t.computing());
        QVERIFY2(t.status().contains(QStringLiteral("\"abc\" is not a number")), qPrintable(t.status()));
        t.field(QStringLiteral("spacing_step"))->setText(QStringLiteral("0.005"));
        t.field(QStringLiteral("band_to"))->setText(QStringLiteral("13"));
        t.start_button()->click();
        QVERIFY(!t.computing());
        QVERIFY2(t.status().contains(QStringLiteral("band runs from 14 to 13")), qPrintable(t.status()));
    }
};

QTEST_MAIN(Tradeoff_Form_Test)
#include "tradeoff_form_test.moc"
