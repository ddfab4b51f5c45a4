#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QChartView>
#include <QValueAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>

#include "app/application.h"
#include "app/design_history.h"
#include "app/export_sheet.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/placement.h"
#include "app/sweep_form.h"
#include "app/tradeoff_form.h"
#include "app/views_window.h"
#include "app/zoom_plot.h"
#include "support/test_support.h"
#include "support/window_support.h"

// What both views do alike: say when they are out of date, export what
// they show with its context and under names of their own, open beside the
// main window, close by key and remember their place and settings.
class View_Habits_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    View_Form& opened(const QString& view, bool again = false)
    {
        Main_Form& form = started_main_form(form_, again);
        (view == QLatin1String("pattern") ? form.pattern_action() : form.sweep_action())->trigger();
        View_Form* v = view == QLatin1String("pattern") ? static_cast<View_Form*>(form.pattern_form())
                                                        : static_cast<View_Form*>(form.sweep_form());
        if (!v || !v->isVisible())
            QTest::qFail("the view was not shown", __FILE__, __LINE__);
        else if (!settled(form))
            QTest::qFail("the view's job did not end", __FILE__, __LINE__);
        return *v;
    }

    static QPushButton* refresh_of(View_Form& v)
    {
        return v.findChild<QPushButton*>(QStringLiteral("refresh"));
    }

    // The View menu's item for a view, and the view once it is made.
    static QAction* action_of(Main_Form& form, const QString& view)
    {
        for (QAction* a : {form.pattern_action(), form.sweep_action(), form.construction_action(),
                           form.tradeoffs_action(), form.sphere_action(), form.conditions_action()})
            if (a->objectName() == view)
                return a;
        return nullptr;
    }
    static QWidget* view_of(Main_Form& form, const QString& view)
    {
        const std::pair<const char*, QWidget*> views[] = {
            {"pattern", form.pattern_form()},     {"sweep", form.sweep_form()},
            {"construction", form.construction_form()}, {"tradeoffs", form.tradeoff_form()},
            {"sphere", form.sphere_form()},       {"conditions", form.conditions_form()}};
        for (const auto& [name, widget] : views)
            if (view == QLatin1String(name))
                return widget;
        return nullptr;
    }
    // Opens a view from the View menu, as the user does, and waits for its job.
    QWidget& open_view(const QString& view)
    {
        action_of(*form_, view)->trigger();
        QWidget* v = view_of(*form_, view);
        if (!v || !v->isVisible())
            QTest::qFail("the view was not shown", __FILE__, __LINE__);
        else if (!settled(*form_))
            QTest::qFail("the view's job did not end", __FILE__, __LINE__);
        return *v;
    }
    static QString shown(const QRect& r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // Every text a view's plots draw, their axes' labels, titles and
    // legends, once laid out and drawn at the view's size now; the count of
    // those whole, and the first cut to "...", if any.
    static std::pair<int, QString> plot_texts(QWidget& view)
    {
        QCoreApplication::sendPostedEvents();
        view.window()->grab();  // laid out and drawn at that size
        int whole = 0;
        for (QChartView* plot : view.findChildren<QChartView*>()) {
            if (!plot->isVisibleTo(&view))
                continue;
            for (QGraphicsItem* item : plot->scene()->items()) {
                auto* text = dynamic_cast<QGraphicsTextItem*>(item);
                if (!text || !text->isVisible() || text->toPlainText().isEmpty())
                    continue;
                if (text->toPlainText().contains(QStringLiteral("...")) || text->toPlainText().contains(QChar(0x2026)))
                    return {whole, plot->objectName() + QStringLiteral(" ") + text->toPlainText() + QStringLiteral(" at ") +
                                       QString::number(text->scenePos().x()) + QStringLiteral(",") +
                                       QString::number(text->scenePos().y()) + QStringLiteral(" in ") +
                                       shown(plot->chart()->plotArea().toRect()) + QStringLiteral(" x ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Horizontal).first())->tickInterval()) + QStringLiteral(" ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Horizontal).first())->min()) + QStringLiteral(" ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Horizontal).first())->max()) + QStringLiteral(" ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Horizontal).first())->tickType()) + QStringLiteral(" y ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Vertical).first())->tickInterval()) + QStringLiteral(" ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Vertical).first())->min()) + QStringLiteral(" ") +
                                       QString::number(static_cast<QValueAxis*>(plot->chart()->axes(Qt::Vertical).first())->max()) + QStringLiteral(" size ") + shown(plot->geometry())};
                ++whole;
            }
        }
        return {whole, QString()};
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    void a_view_says_it_is_out_of_date_until_refreshed_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("pattern") << QStringLiteral("pattern");
        QTest::newRow("sweep") << QStringLiteral("sweep");
    }
    void a_view_says_it_is_out_of_date_until_refreshed()
    {
        QFETCH(QString, view);
        View_Form& v = opened(view);
        Main_Form& form = *form_;
        QCOMPARE(v.stale_text(), QString());

        // Typed into a box: what the view shows, and what to do.
        type_into(form.box(Box::Text9), QStringLiteral("28.5"));
        QVERIFY2(v.stale_text().contains(QStringLiteral("Shows 14.15 MHz, half lengths 5.048/5.325 m, spacing 2.610 m")),
                 qPrintable(v.stale_text()));
        QVERIFY(v.stale_text().contains(QStringLiteral("Press Refresh")));
        QVERIFY(v.findChild<QLabel*>(QStringLiteral("stale"))->isVisible());
        // Typed back, the boxes hold the drawn design again.
        type_into(form.box(Box::Text9), QStringLiteral("14.15"));
        QCOMPARE(v.stale_text(), QString());
        type_into(form.box(Box::Text9), QStringLiteral("28.5"));
        QVERIFY(!v.stale_text().isEmpty());

        // Refresh draws the boxes' design: the line goes.
        const int before = v.recomputes();
        refresh_of(v)->click();
        QVERIFY(settled(form));
        QCOMPARE(v.recomputes(), before + 1);
        QCOMPARE(v.stale_text(), QString());
        QCOMPARE(v.drawn_design()->frequency, 28.5);

        // Pre-calc sets the boxes for 28.5 MHz without an evaluation.
        QTest::mouseClick(form.button(1), Qt::LeftButton);
        QVERIFY(settled(form));
        QCOMPARE(v.recomputes(), before + 1);  // it follows no Pre-calc
        QVERIFY2(v.stale_text().contains(QStringLiteral("Shows 28.5 MHz, half lengths 5.048/5.325 m")),
                 qPrintable(v.stale_text()));
        refresh_of(v)->click();
        QVERIFY(settled(form));
        QCOMPARE(v.stale_text(), QString());

        // Boxes that hold no design say so as well.
        type_into(form.box(Box::Text9), QStringLiteral("abc"));
        QVERIFY2(v.stale_text().contains(QStringLiteral("no design that can be computed")), qPrintable(v.stale_text()));
    }

    // The images state the design, its file, the ground and height; the
    // sweep's its figures too. SVG keeps them as text.
    void exports_say_what_they_show()
    {
        View_Form& v = opened(QStringLiteral("pattern"));
        Main_Form& form = *form_;
        form.world().ws.necfilename = folder_->path() + "/ten-metre.nec";
        form.document().set_file(form.world().ws.necfilename.text());
        auto& pattern = static_cast<Pattern_Form&>(v);
        set_world(form, [](Conditions& c) {
            c.ground = Ground::average;
            c.material = "aluminium";
        });
        QVERIFY(settled(form));
        QStringList asked;
        const QString svg_name = QString::fromStdString(folder_->path() + "/el.svg");
        pattern.choose_file = [&](const QString&, const QString& name, const QString&) {
            asked << QFileInfo(name).fileName();
            return svg_name;
        };
        pattern.export_cut(Plane::elevation, Pattern_Form::Export::svg);
        QCOMPARE(asked, QStringList{QStringLiteral("ten-metre-elevation-14.150MHz.svg")});
        const std::string svg = read_file("el.svg");
        for (const char* said : {"Halvorn, elevation cut of ten-metre.nec", "14.15 MHz", "driven 5.048 m",
                                 "parasitic 5.325 m", "spacing 2.61 m", "wire radius 0.001 m",
                                 "Average ground, 10.601 m up; aluminium (3E7 S/m); Z0 50 ohms; no match"})
            QVERIFY2(svg.find(said) != std::string::npos, said);
        // The figures, as the window shows them, under the plot.
        const QString figures =
            QStringLiteral("Max gain %1, %2; front to back %3; front to rear %4; beamwidth \u22123 dB %5; take-off angle %6")
                .arg(pattern.figure(Plane::elevation, "max_gain"), pattern.figure(Plane::elevation, "direction"),
                     pattern.figure(Plane::elevation, "front_to_back"), pattern.figure(Plane::elevation, "front_to_rear"),
                     pattern.figure(Plane::elevation, "beamwidth"), pattern.figure(Plane::elevation, "take_off"));
        QVERIFY(pattern.figure(Plane::elevation, "take_off").endsWith(QChar(0x00B0)));  // over ground: a take-off angle
        QVERIFY2(QString::fromStdString(svg).contains(figures.toHtmlEscaped()), qPrintable(figures));
        // The azimuth's, without a take-off angle of its own.
        pattern.export_cut(Plane::azimuth, Pattern_Form::Export::svg);
        QVERIFY2(QString::fromStdString(read_file("el.svg"))
                     .contains(QStringLiteral("Max gain %1, %2; front to back %3")
                                   .arg(pattern.figure(Plane::azimuth, "max_gain"), pattern.figure(Plane::azimuth, "direction"),
                                        pattern.figure(Plane::azimuth, "front_to_back"))
                                   .toHtmlEscaped()),
                 "the azimuth's figures");

        form.sweep_action()->trigger();
        QVERIFY(settled(form));
        Sweep_Form& sweep = *form.sweep_form();
        set_world(form, [](Conditions& c) { c.ground = Ground::perfect; });
        QVERIFY(settled(form));
        const QString sweep_svg = QString::fromStdString(folder_->path() + "/band.svg");
        sweep.choose_file = [&](const QString&, const QString& name, const QString&) {
            asked << QFileInfo(name).fileName();
            return sweep_svg;
        };
        QVERIFY(sweep.export_svg());
        QCOMPARE(asked.last(), QStringLiteral("ten-metre-sweep-14.150MHz.svg"));
        const std::string text = read_file("band.svg");
        for (const char* said : {"Halvorn, band sweep of ten-metre.nec", "Perfect ground, 10.601 m up",
                                 "Lowest SWR", "Forward toward phi 180"})
            QVERIFY2(text.find(said) != std::string::npos, said);
    }

    // A suggested name that is taken gets the next number; nothing is
    // written over without the file dialog's own question.
    void a_suggested_name_never_names_a_file_there()
    {
        const QString dir = QString::fromStdString(folder_->path());
        QCOMPARE(export_name(dir, "", QStringLiteral("sweep"), 14.15, QStringLiteral("csv")),
                 dir + QStringLiteral("/new-sweep-14.150MHz.csv"));
        const QString first = export_name(dir, "/elsewhere/ten-metre.nec", QStringLiteral("azimuth"), 28.5,
                                          QStringLiteral("png"));
        QCOMPARE(first, dir + QStringLiteral("/ten-metre-azimuth-28.500MHz.png"));
        write_file("ten-metre-azimuth-28.500MHz.png", "x");
        QCOMPARE(export_name(dir, "/elsewhere/ten-metre.nec", QStringLiteral("azimuth"), 28.5, QStringLiteral("png")),
                 dir + QStringLiteral("/ten-metre-azimuth-28.500MHz-2.png"));
        write_file("ten-metre-azimuth-28.500MHz-2.png", "x");
        QCOMPARE(export_name(dir, "/elsewhere/ten-metre.nec", QStringLiteral("azimuth"), 28.5, QStringLiteral("png")),
                 dir + QStringLiteral("/ten-metre-azimuth-28.500MHz-3.png"));
        // Another cut or frequency is another name.
        QCOMPARE(export_name(dir, "/elsewhere/ten-metre.nec", QStringLiteral("elevation"), 28.5, QStringLiteral("png")),
                 dir + QStringLiteral("/ten-metre-elevation-28.500MHz.png"));
    }

    // Frames as the window manager draws them, the main window centred as
    // the program's start puts it (its frame 650 x 600).
    void a_new_window_opens_beside_the_main_window_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QRect>("expected");
        const QRect wide(0, 0, 1920, 1080);
        const QRect small(0, 0, 1280, 800);
        const QRect main_wide(635, 240, 650, 600);
        const QRect main_small(315, 100, 650, 600);
        QTest::newRow("right, whole") << wide << QRect(100, 100, 650, 600) << QSize(940, 740) << QSize(600, 500)
                                      << 0 << QRect(750, 100, 940, 740);
        QTest::newRow("left, whole") << wide << QRect(1170, 100, 650, 600) << QSize(940, 740) << QSize(600, 500)
                                     << 0 << QRect(230, 100, 940, 740);
        QTest::newRow("below, whole") << QRect(0, 0, 1000, 1600) << QRect(100, 100, 650, 600) << QSize(940, 740)
                                      << QSize(600, 500) << 0 << QRect(60, 700, 940, 740);
        QTest::newRow("right, narrowed") << wide << main_wide << QSize(940, 740) << QSize(600, 500)
                                                    << 0 << QRect(1285, 240, 635, 740);
        QTest::newRow("left, narrowed") << wide << QRect(700, 240, 650, 600) << QSize(940, 740) << QSize(600, 500) << 0
                                        << QRect(0, 240, 700, 740);
        QTest::newRow("moved up to end on the screen") << wide << QRect(1170, 450, 650, 600) << QSize(940, 740)
                                                       << QSize(600, 500) << 0 << QRect(230, 340, 940, 740);
        // No room: at its least size against the screen's edge, or below,
        // where it covers less of the main window.
        QTest::newRow("sweep at 1280x800") << small << main_small << QSize(940, 740) << QSize(700, 520)
                                           << 0 << QRect(580, 60, 700, 740);
        QTest::newRow("pattern at 1280x800") << small << main_small << QSize(1240, 620) << QSize(1040, 520)
                                             << 0 << QRect(40, 180, 1240, 620);
        // The main window as the program's start centres it, its title and
        // menu bar 44 high, and the frames of the windows at their sizes.
        QTest::newRow("pattern under the menu bar at 1280x800")
            << small << QRect(330, 257, 621, 287) << QSize(1244, 650) << QSize(1018, 494) << 44
            << QRect(36, 301, 1244, 499);
        QTest::newRow("pattern at 1920x1080") << wide << main_wide << QSize(1240, 620) << QSize(1040, 520)
                                              << 0 << QRect(635, 460, 1240, 620);
    }
    void a_new_window_opens_beside_the_main_window()
    {
        QFETCH(int, keep);
        QFETCH(QRect, screen);
        QFETCH(QRect, owner);
        QFETCH(QSize, wanted);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        const QRect at = place_beside(owner, wanted, minimum, screen, keep);
        QCOMPARE(at, expected);
        QVERIFY(screen.contains(at));
        QVERIFY(!at.contains(owner));  // some of the main window stays in sight
        if (keep > 0)  // its title and menu bar among it
            QVERIFY(!at.intersects(QRect(owner.topLeft(), QSize(owner.width(), keep))));
    }

    // The views window as the views open, on a screen of 1280 x 800 and one
    // of 1920 x 1080, the main window centred as start-up puts it: right of
    // the main window where it has the room, else with the main window moved
    // to the corner; and a small window clear of both.
    void the_views_window_takes_the_room_beside_the_main_window_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QRect>("owner_after");
        QTest::addColumn<QRect>("views");
        QTest::addColumn<bool>("room_for_conditions");
        const QRect small(0, 0, 1280, 800);
        const QRect wide(0, 0, 1920, 1080);
        const QSize least(640, 700);
        QTest::newRow("1280x800") << small << QRect(331, 242, 619, 317) << least << QRect(0, 0, 619, 317)
                                  << QRect(619, 0, 661, 800) << true;
        QTest::newRow("1920x1080") << wide << QRect(651, 382, 619, 317) << least << QRect(0, 0, 619, 317)
                                   << QRect(619, 0, 1300, 1080) << true;
        QTest::newRow("room right, stays") << QRect(0, 0, 2560, 1440) << QRect(100, 200, 619, 317) << least
                                           << QRect(100, 200, 619, 317) << QRect(719, 0, 1300, 1440) << true;
        QTest::newRow("room left, stays") << QRect(0, 0, 2560, 1440) << QRect(1900, 200, 619, 317) << least
                                          << QRect(1900, 200, 619, 317) << QRect(600, 0, 1300, 1440) << true;
        QTest::newRow("moved by the user to the right edge") << small << QRect(661, 100, 619, 317) << least
                                                             << QRect(661, 100, 619, 317) << QRect(0, 0, 661, 800) << false;
        QTest::newRow("a narrow screen: below") << QRect(0, 0, 1024, 1200) << QRect(200, 400, 619, 317) << least
                                                << QRect(0, 0, 619, 317) << QRect(0, 317, 1024, 883) << false;
    }
    void the_views_window_takes_the_room_beside_the_main_window()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, owner);
        QFETCH(QSize, least);
        QFETCH(QRect, owner_after);
        QFETCH(QRect, views);
        QFETCH(bool, room_for_conditions);
        const Views_Place at = place_views(owner, QSize(Views_Window::wanted_width, screen.height()), least, screen);
        QCOMPARE(at.owner, owner_after);
        QCOMPARE(at.views, views);
        QVERIFY(screen.contains(at.views));
        QVERIFY(screen.contains(at.owner));
        QVERIFY(!at.views.intersects(at.owner));
        QVERIFY(at.views.width() >= least.width());

        // The conditions window, 301 x 390, goes clear of both where there is room.
        const auto clear = free_place(QSize(301, 390), {at.owner, at.views}, screen);
        QCOMPARE(clear.has_value(), room_for_conditions);
        if (!clear)
            return;
        QVERIFY(screen.contains(*clear));
        QVERIFY(!clear->intersects(at.owner) && !clear->intersects(at.views));
    }

    void a_free_place_is_found_against_what_is_there_or_none()
    {
        const QRect screen(0, 0, 1280, 800);
        const QRect main(0, 0, 619, 317);
        const QRect views(619, 0, 661, 800);
        QCOMPARE(free_place(QSize(301, 390), {main, views}, screen), std::optional<QRect>(QRect(0, 317, 301, 390)));
        // Too tall for the room under the main window: none.
        QCOMPARE(free_place(QSize(301, 500), {main, views}, screen), std::nullopt);
        QCOMPARE(free_place(QSize(1300, 100), {}, screen), std::nullopt);
        // Nothing there: the top left corner.
        QCOMPARE(free_place(QSize(300, 300), {}, screen), std::optional<QRect>(QRect(0, 0, 300, 300)));
    }

    // On the 1280 x 800 screen, the main window centred by start-up: every
    // view opens as a tab of the views window, which fits the screen whole
    // beside the main window, its least size in the room there, each view
    // at its least size or more; the conditions window goes clear of both,
    // and the About window fits too.
    void every_window_fits_the_screen_and_covers_no_other()
    {
        Main_Form& form = started_main_form(form_);
        const QRect screen = form.screen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(1280, 800));  // the screen this test runs on
        const QRect centred = form.frameGeometry();
        QVERIFY2(std::abs(centred.center().x() - screen.center().x()) <= 2, qPrintable(shown(centred)));

        const QStringList views = {QStringLiteral("pattern"), QStringLiteral("sweep"), QStringLiteral("construction"),
                                   QStringLiteral("tradeoffs"), QStringLiteral("sphere")};
        for (const QString& name : views) {
            QWidget& view = open_view(name);
            Views_Window* window = form.views_window();
            QVERIFY(window && window->isVisible());
            QCOMPARE(view.window(), static_cast<QWidget*>(window));
            const QString where = name + QStringLiteral(": views ") + shown(window->frameGeometry()) +
                                  QStringLiteral(", main ") + shown(form.frameGeometry()) + QStringLiteral(", least ") +
                                  shown(QRect(QPoint(), window->minimumSizeHint())) + QStringLiteral(", view ") +
                                  shown(view.geometry()) + QStringLiteral(" least ") +
                                  shown(QRect(QPoint(), view.minimumSizeHint()));
            QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(where));
            QVERIFY2(screen.contains(form.frameGeometry()), qPrintable(where));
            QVERIFY2(!window->frameGeometry().intersects(form.frameGeometry()), qPrintable(where));
            // Not squeezed: every open view at its least size or more, in front.
            for (QWidget* open : window->open_views()) {
                QVERIFY2(open->width() >= open->minimumSizeHint().width() &&
                             open->height() >= open->minimumSizeHint().height(),
                         qPrintable(where + QStringLiteral(" ") + open->objectName() + QStringLiteral(" ") +
                                    shown(open->geometry()) + QStringLiteral(" least ") +
                                    shown(QRect(QPoint(), open->minimumSizeHint()))));
            }
            QCOMPARE(window->windowTitle(), view.windowTitle());
            QCOMPARE(window->dock_of(view)->windowTitle() + QStringLiteral(" - Halvorn"), view.windowTitle());
        }
        QCOMPARE(form.views_window()->open_views().size(), views.size());

        QWidget& conditions = open_view(QStringLiteral("conditions"));
        QVERIFY2(screen.contains(conditions.frameGeometry()), qPrintable(shown(conditions.frameGeometry())));
        QVERIFY2(!conditions.frameGeometry().intersects(form.frameGeometry()) &&
                     !conditions.frameGeometry().intersects(form.views_window()->frameGeometry()),
                 qPrintable(shown(conditions.frameGeometry())));

        form.about_action()->trigger();
        QVERIFY(form.about_form() && form.about_form()->isVisible());
        QVERIFY(screen.contains(form.about_form()->frameGeometry()));
        form.about_form()->close();
    }

    // The conditions window alone beside the centred main window, narrowed
    // to the room there: its wrapped lines whole, on the screen.
    void the_conditions_window_narrowed_shows_its_lines_whole()
    {
        Main_Form& form = started_main_form(form_);
        const QRect screen = form.screen()->availableGeometry();
        QWidget& conditions = open_view(QStringLiteral("conditions"));
        const QString where = shown(conditions.frameGeometry()) + QStringLiteral(", main ") + shown(form.frameGeometry());
        QVERIFY2(screen.contains(conditions.frameGeometry()), qPrintable(where));
        QVERIFY2(!conditions.frameGeometry().intersects(form.frameGeometry()), qPrintable(where));
        QVERIFY2(conditions.height() >= conditions.layout()->totalHeightForWidth(conditions.width()), qPrintable(where));
    }

    // The sweep's long lines after a hairpin match (its report, the figures
    // through it) wrap: the views window stays on the screen, beside the
    // main window.
    void the_views_window_stays_on_the_screen_after_a_match()
    {
        Main_Form& form = started_main_form(form_);
        const QRect screen = form.screen()->availableGeometry();
        auto& sweep = static_cast<Sweep_Form&>(open_view(QStringLiteral("sweep")));
        sweep.hairpin_button()->click();
        QVERIFY(settled(form));
        QVERIFY2(sweep.hairpin_report().contains(QStringLiteral(" to the short.")), qPrintable(sweep.hairpin_report()));
        QCoreApplication::sendPostedEvents();
        QWidget* window = sweep.window();
        QVERIFY2(screen.contains(window->frameGeometry()), qPrintable(shown(window->frameGeometry())));
        QVERIFY(!window->frameGeometry().intersects(form.frameGeometry()));
        // Not squeezed below its least width, which a window manager would
        // widen the window to.
        QVERIFY2(sweep.minimumSizeHint().width() <= sweep.width(),
                 qPrintable(QStringLiteral("least %1, shown %2").arg(sweep.minimumSizeHint().width()).arg(sweep.width())));
    }

    // Escape and Ctrl+W close the view that has the keyboard, whichever it
    // is, and no other; the views window goes with its last view.
    void every_view_closes_by_key_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char* view : {"pattern", "sweep", "construction", "tradeoffs", "sphere", "conditions"}) {
            QTest::addRow("%s, Escape", view) << QString::fromLatin1(view) << int(Qt::Key_Escape) << int(Qt::NoModifier);
            QTest::addRow("%s, Ctrl+W", view) << QString::fromLatin1(view) << int(Qt::Key_W) << int(Qt::ControlModifier);
        }
    }
    void every_view_closes_by_key()
    {
        QFETCH(QString, view);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Main_Form& form = started_main_form(form_);
        // Another view open beside it, in front of which it is opened.
        QWidget& other = open_view(view == QLatin1String("sweep") ? QStringLiteral("pattern") : QStringLiteral("sweep"));
        QWidget& v = open_view(view);

        // From a control of the view, which has the keyboard.
        QWidget* control = nullptr;
        for (QWidget* w : v.findChildren<QWidget*>())
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)) && w->isVisibleTo(&v) && w->isEnabled()) {
                control = w;
                break;
            }
        QVERIFY(control);
        v.window()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), v.window());
        control->setFocus();
        QTest::keyClick(control, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY2(!v.isVisible(), qPrintable(control->objectName()));
        QVERIFY(form.isVisible());
        QVERIFY(other.isVisible());
        if (form.views_window()->dock_of(v))
            QVERIFY(form.views_window()->dock_of(v)->isHidden());

        // The last view closed, the views window closes too.
        if (form.views_window()->dock_of(v)) {
            other.setFocus();
            QTest::keyClick(&other, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY(!other.isVisible());
            QVERIFY(!form.views_window()->isVisible());
            QVERIFY(form.isVisible());
        }
    }

    // Every label, title and legend of a view's plots is whole (Qt Charts
    // ends a text that has no room with "..."): at the views window's least
    // size, as placed, and at the whole screen's height, for the bands and
    // worlds whose ranges ask the most labels; and so are the exports.
    void no_plot_cuts_a_label_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("ground");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::newRow("pattern, free space") << QStringLiteral("pattern") << int(Ground::free_space) << QString() << QString();
        // The longer titles.
        QTest::newRow("pattern, average ground") << QStringLiteral("pattern") << int(Ground::average) << QString() << QString();
        QTest::newRow("sweep, the band") << QStringLiteral("sweep") << int(Ground::free_space) << QString() << QString();
        // R and X from about 10 to 1000 ohms and more: long labels, many ticks.
        QTest::newRow("sweep, 10 to 20 MHz") << QStringLiteral("sweep") << int(Ground::free_space) << QStringLiteral("10")
                                             << QStringLiteral("20");
        // A narrow band: frequencies of many decimals.
        QTest::newRow("sweep, 14.1 to 14.102 MHz, over ground")
            << QStringLiteral("sweep") << int(Ground::average) << QStringLiteral("14.1") << QStringLiteral("14.102");
    }
    void no_plot_cuts_a_label()
    {
        QFETCH(QString, view);
        QFETCH(int, ground);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        started_main_form(form_);
        QWidget& v = open_view(view);
        set_world(*form_, [ground](Conditions& c) { c.ground = Ground(ground); });
        QVERIFY(settled(*form_));
        if (!start.isEmpty()) {
            auto& sweep = static_cast<Sweep_Form&>(v);
            type_into(sweep.start_box(), start);
            type_into(sweep.stop_box(), stop);
            sweep.refresh_button()->click();
            QVERIFY(settled(*form_));
            QVERIFY2(sweep.message().isEmpty(), qPrintable(sweep.message()));
        }
        Views_Window& window = *form_->views_window();
        const QSize placed = window.size();
        for (const QSize size : {window.minimumSizeHint(), placed, QSize(placed.width(), 780)}) {
            window.resize(size);
            const auto [whole, cut] = plot_texts(v);
            const QString at = shown(QRect(QPoint(), window.size()));
            QVERIFY2(cut.isEmpty(), qPrintable(at + QStringLiteral(": ") + cut));
            QVERIFY2(whole > 20, qPrintable(at + QStringLiteral(": ") + QString::number(whole)));
        }

        // An SVG keeps its texts as text: none cut there either.
        window.resize(window.minimumSizeHint());
        QCoreApplication::sendPostedEvents();
        const QString svg_name = QString::fromStdString(folder_->path() + "/plot.svg");
        const auto answer = [&](const QString&, const QString&, const QString&) { return svg_name; };
        if (auto* sweep = qobject_cast<Sweep_Form*>(&v)) {
            sweep->choose_file = answer;
            QVERIFY(sweep->export_svg());
        } else {
            auto* pattern = qobject_cast<Pattern_Form*>(&v);
            pattern->choose_file = answer;
            pattern->export_cut(Plane::elevation, Pattern_Form::Export::svg);
        }
        const std::string svg = read_file("plot.svg");
        QVERIFY(svg.find("<text") != std::string::npos);
        QVERIFY2(svg.find("...") == std::string::npos && svg.find("\xE2\x80\xA6") == std::string::npos,
                 svg.substr(svg.find("...") == std::string::npos ? 0 : svg.find("...") - std::min<std::size_t>(svg.find("..."), 200), 400).c_str());
    }

    // The wheel zooms about the pointer, a dragged rectangle zooms into it,
    // a right drag pans, all three sweep plots along the band alike; the
    // zoom holds through a recompute of the band, labels whole; Reset shows
    // all again. Ctrl+Z stays the design's undo.
    void the_sweep_plots_zoom_pan_and_reset()
    {
        Main_Form& form = started_main_form(form_);
        auto& sweep = static_cast<Sweep_Form&>(open_view(QStringLiteral("sweep")));
        QPushButton* reset = sweep.reset_zoom_button();
        QVERIFY(reset && !reset->isEnabled());
        QVERIFY2(!reset->toolTip().isEmpty(), "the Reset button says how to zoom");
        Zoom_Plot& rx = *sweep.plot(1);
        const auto x_home = rx.shown(Qt::Horizontal);
        const auto y_home = rx.shown(Qt::Vertical);
        const auto swr_y_home = sweep.plot(0)->shown(Qt::Vertical);
        QCOMPARE(x_home.first, 14.0);
        QVERIFY(std::fabs(x_home.second - 14.35) < 1e-6);

        // Two notches of the wheel in, at the middle of the R/X plot.
        const QRectF area = rx.chart()->plotArea();
        const QPoint middle = rx.mapFromScene(rx.chart()->mapToScene(area.center()));
        const QPointF value = rx.chart()->mapToValue(area.center());
        QWheelEvent wheel(middle, rx.viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(rx.viewport(), &wheel);
        const double factor = Zoom_Plot::notch * Zoom_Plot::notch;
        const auto [x0, x1] = rx.shown(Qt::Horizontal);
        QVERIFY2(std::fabs((x1 - x0) - 0.35 * factor) < 1e-6, qPrintable(QString::number(x1 - x0)));
        QVERIFY(x0 < value.x() && value.x() < x1);  // about the pointer
        const auto [y0, y1] = rx.shown(Qt::Vertical);
        QVERIFY(std::fabs((y1 - y0) - (y_home.second - y_home.first) * factor) < 1e-6);
        // The band alike on all three; the others' values untouched.
        for (int i : {0, 2}) {
            QCOMPARE(sweep.plot(i)->shown(Qt::Horizontal).first, x0);
            QVERIFY(std::fabs(sweep.plot(i)->shown(Qt::Horizontal).second - x1) < 1e-6);
        }
        QCOMPARE(sweep.plot(0)->shown(Qt::Vertical), swr_y_home);
        QVERIFY(reset->isEnabled());
        QCOMPARE(plot_texts(sweep).second, QString());

        // A rectangle dragged on the SWR plot: its corners become the ranges.
        Zoom_Plot& swr = *sweep.plot(0);
        const QRectF swr_area = swr.chart()->plotArea();
        const QPoint from = swr.mapFromScene(swr.chart()->mapToScene(swr_area.topLeft() + QPointF(20, 10)));
        const QPoint to = swr.mapFromScene(swr.chart()->mapToScene(swr_area.center()));
        const QPointF a = swr.chart()->mapToValue(swr.chart()->mapFromScene(swr.mapToScene(from)));
        const QPointF b = swr.chart()->mapToValue(swr.chart()->mapFromScene(swr.mapToScene(to)));
        QTest::mousePress(swr.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(swr.viewport(), (from + to) / 2);
        QTest::mouseMove(swr.viewport(), to);
        QTest::mouseRelease(swr.viewport(), Qt::LeftButton, {}, to);
        const auto swr_x = swr.shown(Qt::Horizontal);
        const auto swr_y = swr.shown(Qt::Vertical);
        QVERIFY2(std::fabs(swr_x.first - a.x()) < 1e-3 && std::fabs(swr_x.second - b.x()) < 1e-3,
                 qPrintable(QStringLiteral("%1 %2 against %3 %4").arg(swr_x.first).arg(swr_x.second).arg(a.x()).arg(b.x())));
        QVERIFY(std::fabs(swr_y.first - b.y()) < 1e-3 && std::fabs(swr_y.second - a.y()) < 1e-3);
        QCOMPARE(sweep.plot(2)->shown(Qt::Horizontal), swr_x);

        // A drag with the right button pans by what it moved.
        const double span = swr_x.second - swr_x.first;
        QTest::mousePress(swr.viewport(), Qt::RightButton, {}, to);
        QTest::mouseMove(swr.viewport(), to + QPoint(40, 0));
        QTest::mouseRelease(swr.viewport(), Qt::RightButton, {}, to + QPoint(40, 0));
        const auto panned = swr.shown(Qt::Horizontal);
        QVERIFY(std::fabs((panned.second - panned.first) - span) < 1e-9);
        QVERIFY2(std::fabs((swr_x.first - panned.first) - 40 / swr.chart()->plotArea().width() * span) < 1e-6,
                 qPrintable(QString::number(swr_x.first - panned.first)));
        QCOMPARE(plot_texts(sweep).second, QString());

        // A recompute of the band keeps the zoom.
        sweep.refresh_button()->click();
        QVERIFY(settled(form));
        QCOMPARE(swr.shown(Qt::Horizontal), panned);

        // Ctrl+Z is the design's: a box's edit undone, the zoom kept.
        type_into(form.box(Box::Text5), QStringLiteral("5.1"));
        QTest::keyClick(form.box(Box::Text5), Qt::Key_Return);
        QCOMPARE(form.history().stack().count(), 1);
        swr.setFocus();
        QTest::keyClick(&swr, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(form.box(Box::Text5)->text(), QStringLiteral("5.048"));
        QVERIFY(swr.zoomed());

        // Reset: all whole again.
        reset->click();
        QVERIFY(!reset->isEnabled());
        QCOMPARE(rx.shown(Qt::Horizontal), x_home);
        QCOMPARE(sweep.plot(0)->shown(Qt::Vertical), swr_y_home);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!sweep.plot(i)->zoomed());
    }

    // What the user typed holds from one run to the next, and so do the
    // conditions; what followed the design still follows it. The views
    // window's place holds too, unless it would cover the main window.
    void a_view_remembers_its_place_and_settings_between_runs()
    {
        auto& sweep = static_cast<Sweep_Form&>(opened(QStringLiteral("sweep")));
        type_into(sweep.start_box(), QStringLiteral("14.05"));
        type_into(sweep.stop_box(), QStringLiteral("14.25"));
        set_world(*form_, [](Conditions& c) {
            c.z0 = 35;
            c.ground = Ground::average;
            c.height = 12;
        });
        QVERIFY(settled(*form_));
        // The views window moved by the user over where start-up will centre
        // the main window next time.
        form_->views_window()->setGeometry(QRect(40, 30, 800, 650));
        sweep.close();
        QVERIFY(!form_->views_window()->isVisible());

        opened(QStringLiteral("pattern"), true);
        QCOMPARE(form_->document().conditions().ground, Ground::average);
        QCOMPARE(form_->document().conditions().height, std::optional<double>(12));
        form_->sweep_action()->trigger();
        QVERIFY(settled(*form_));
        Sweep_Form& again = *form_->sweep_form();
        // A place that would cover the main window, centred again, is found
        // anew: beside it.
        QVERIFY(!form_->views_window()->frameGeometry().intersects(form_->frameGeometry()));
        QVERIFY(form_->screen()->availableGeometry().contains(form_->views_window()->frameGeometry()));
        QCOMPARE(again.start_box()->text(), QStringLiteral("14.05"));
        QCOMPARE(again.stop_box()->text(), QStringLiteral("14.25"));
        QCOMPARE(again.points_box()->text(), QString::number(default_points));  // never typed
        QVERIFY2(again.message().isEmpty(), qPrintable(again.message()));
        QCOMPARE(again.sweep()->settings.start_mhz, 14.05);
        QCOMPARE(again.sweep()->settings.z0, 35.0);
        QCOMPARE(again.sweep()->height, 12.0);

        // The band typed stays when the design moves; the settings are in the
        // folder the test gave, none in the user's.
        type_into(form_->box(Box::Text9), QStringLiteral("28.5"));
        again.refresh_button()->click();
        QVERIFY(settled(*form_));
        QCOMPARE(again.start_box()->text(), QStringLiteral("14.05"));
        const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"),
                                       QStringLiteral("views"))
                                 .fileName();
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY2(!file.startsWith(QDir::homePath()), qPrintable(file));
    }
};

QTEST_MAIN(View_Habits_Test)
#include "view_habits_test.moc"
