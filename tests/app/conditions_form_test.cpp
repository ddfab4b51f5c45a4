#include <QApplication>
#include <QTest>

#include "app/application.h"
#include "app/conditions_form.h"
#include "app/construction_form.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sweep_form.h"
#include "app/tradeoff_form.h"
#include "support/test_support.h"
#include "support/window_support.h"

// The conditions window: the one place the world of every view is set.
class Conditions_Form_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Main_Form& started() { return started_main_form(form_); }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup() { tear_down(); }

    // Each typed value is read strictly: what cannot be used is said, and
    // the world stays as it was until it is mended; then the note clears.
    void what_it_cannot_take_is_said_and_not_applied()
    {
        Main_Form& form = started();
        Conditions_Form& c = opened_conditions(form);
        QCOMPARE(c.windowTitle(), QStringLiteral("Conditions - Halvorn"));
        choose(c.ground_box(), 2);
        choose(c.match_box(), 2);  // a quarter wave, whose line boxes are then used
        const Conditions good = form.document().conditions();
        QCOMPARE(good.ground, Ground::average);
        const struct {
            QLineEdit* box;
            const char* text;
            const char* said;
            const char* mended;
        } cases[] = {
            {c.height_box(), "15,5", "\"15,5\" is no length", "15.5"},
            {c.height_box(), "50 feet", "is no length", "50 ft"},
            {c.height_box(), "0", "is no length above 0", "12"},
            {c.height_box(), "1e400", "is no length", "12 m"},
            {c.z0_box(), "fifty", "\"fifty\" is no number above 0", "50"},
            {c.z0_box(), "-50", "no number above 0", "75"},
            {c.zt_box(), "NaN", "impedance (Zt ohms) \"NaN\"", "37.5"},
            {c.vf_box(), "1.5", "velocity factor is 1.50", "0.66"},
            {c.hairpin_spacing_box(), "5 mm", "a spacing above it", "50 mm"},
            {c.hairpin_diameter_box(), "thick", "diameter \"thick\" is no length", "6.35 mm"},
        };
        for (const auto& k : cases) {
            // The hairpin's boxes are open while the match is a hairpin.
            if (k.box == c.hairpin_spacing_box() && c.match_box()->currentIndex() != 1)
                choose(c.match_box(), 1);
            QVERIFY(k.box->isEnabled());
            const Conditions before = form.document().conditions();
            enter(k.box, QString::fromLatin1(k.text));
            QVERIFY2(c.note().contains(QString::fromLatin1(k.said)), qPrintable(k.text + (": " + c.note())));
            QCOMPARE(form.document().conditions(), before);
            enter(k.box, QString::fromLatin1(k.mended));
            QVERIFY2(c.note().isEmpty(), qPrintable(k.mended + (": " + c.note())));
        }
        QCOMPARE(form.document().conditions().height, std::optional<double>(12));
        QCOMPARE(form.document().conditions().z0, 75);
        // The height shown in metres, as the label says; empty: half a wavelength.
        enter(c.height_box(), QStringLiteral("35 ft"));
        QCOMPARE(c.height_box()->text(), QStringLiteral("10.668"));
        enter(c.height_box(), QString());
        QCOMPARE(form.document().conditions().height, std::nullopt);
    }

    // One change of the world recomputes each open view once, and every
    // window says what it computes in; the main window's buttons keep
    // their own world, free space with a perfect conductor.
    void a_change_recomputes_each_view_once_and_the_buttons_keep_theirs()
    {
        Main_Form& form = started();
        form.pattern_action()->trigger();
        form.sweep_action()->trigger();
        form.construction_action()->trigger();
        form.tradeoffs_action()->trigger();
        QVERIFY(settled(form));
        View_Form* views[] = {form.pattern_form(), form.sweep_form(), form.construction_form()};
        int before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = views[i]->recomputes();
        Conditions_Form& c = opened_conditions(form);
        choose(c.ground_box(), 1);
        QVERIFY(settled(form));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(views[i]->recomputes(), before[i] + 1);
            QVERIFY2(views[i]->conditions_text().contains(QStringLiteral("Perfect ground, 10.601 m up")),
                     qPrintable(views[i]->conditions_text()));
        }
        QVERIFY2(form.tradeoff_form()->conditions_text().contains(QStringLiteral("Perfect ground")),
                 qPrintable(form.tradeoff_form()->conditions_text()));
        QVERIFY2(form.world_text().startsWith(QStringLiteral("Results: free space, perfect conductor, as the buttons "
                                                             "compute.\nViews: Perfect ground, 10.601 m up;")),
                 qPrintable(form.world_text()));

        // The buttons' deck is the evaluation deck, whatever the views' world.
        choose(c.material_box(), 1);
        QVERIFY(settled(form));
        form.button(4)->click();  // Run once
        QVERIFY(settled(form));
        const std::string deck = read_file("i.txt");
        QVERIFY2(deck.find("\r\nGN -1,\r\n") != std::string::npos, deck.c_str());
        QVERIFY(deck.find("LD") == std::string::npos);
        QVERIFY(form.pattern_form()->pattern()->elevation_figures.take_off.has_value());

        // Every view's button opens this one window.
        c.close();
        QVERIFY(!c.isVisible());
        form.sweep_form()->conditions_button()->click();
        QVERIFY(c.isVisible());
        QCOMPARE(form.conditions_form(), &c);
    }

    void it_closes_by_key()
    {
        Main_Form& form = started();
        for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
            Conditions_Form& c = opened_conditions(form);
            c.activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&c));
            c.z0_box()->setFocus();
            QTest::keyClick(c.z0_box(), key, modifiers);
            QVERIFY2(!c.isVisible(), qPrintable(QKeySequence(key | modifiers).toString()));
        }
    }
};

QTEST_MAIN(Conditions_Form_Test)
#include "conditions_form_test.moc"
