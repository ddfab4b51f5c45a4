#include <map>
#include <memory>
#include <vector>

#include <QEvent>
#include <QLineEdit>
#include <QTest>

#include "app/application.h"
#include "app/box_style.h"
#include "app/main_form.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "state/numbers.h"
#include "tuning/reactance.h"

namespace {

// What each paint of a box showed, and whether a command was running then.
struct Paint {
    QString text;
    bool during_command;
};

class Paint_Log : public QObject {
public:
    explicit Paint_Log(Main_Form& form) : form_(form)
    {
        for (Box b : all_boxes)
            form.box(b)->installEventFilter(this);
    }
    std::map<Box, std::vector<Paint>> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            for (Box b : all_boxes)
                if (form_.box(b) == watched)
                    paints[b].push_back({form_.box(b)->text(), form_.world().panel.busy()});
        return false;
    }

private:
    Main_Form& form_;
};

// The main window on the start-up design, shown, in a folder of its own with
// the fake engine scripted by `config`; a failure's message is kept.
struct Shown_Form {
    explicit Shown_Form(const std::string& config)
    {
        write_file("fake.cfg", config);
        QApplication::setQuitOnLastWindowClosed(false);
        form.world().panel.on_failure = [this](const std::string& m) { failure = m; };
        start_up(form.world());  // as load() leaves it, without the splash
        form.show();
    }
    Temp_Folder folder;
    Path_Guard path{fake_engine_dir() + ":" + system_path()};
    Main_Form form{std::make_unique<Scripted_Dialog>()};
    std::string failure;
};

} // namespace

class Paint_Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepare_application(); }

    // Optimize X against a slowed fake engine: each evaluation waits through
    // several repaint periods, and the search changes Text5 and the results.
    void a_command_paints_only_changed_boxes_and_its_last_state()
    {
        Shown_Form shown("model x0=5.1 xk=80 late=40\n");
        Main_Form& form = shown.form;
        const std::string& failure = shown.failure;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100);  // the first paints are over, and a repaint period has passed

        Paint_Log log(form);
        form.button(7)->click();  // Optimize X, to its end
        QVERIFY2(failure.empty(), failure.c_str());
        const int runs = form.world().engine->starts();
        QVERIFY(runs > 3);

        // Boxes the command did not change are not painted while it runs.
        for (Box b : {Box::Text6, Box::Text7, Box::Text9, Box::Text11, Box::Text12})
            for (const Paint& p : log.paints[b])
                QVERIFY2(!p.during_command, box_name(b).data());

        for (Box b : {Box::Text5, Box::Text4}) {
            const auto& paints = log.paints[b];
            int during = 0;
            for (std::size_t i = 0; i < paints.size(); ++i) {
                if (!paints[i].during_command)
                    continue;
                ++during;
                // A paint while the command runs is for a change.
                if (i > 0)
                    QVERIFY2(paints[i].text != paints[i - 1].text, qPrintable(paints[i].text));
            }
            // The box followed the search as it went ...
            QVERIFY2(during >= 2, box_name(b).data());
            QVERIFY2(during <= runs, box_name(b).data());
            // ... and its last paint shows where the search ended.
            QCOMPARE(paints.back().text, form.box(b)->text());
        }
        QCOMPARE(form.box(Box::Text5)->text().toStdString(), show_number(form.world().ws.l.number()));
    }

    // While a command runs the boxes' panels are copied, not drawn: the
    // window must look exactly as it does with the same texts afterwards.
    void a_box_painted_during_a_command_looks_as_it_does_after()
    {
        Shown_Form shown("model x0=5.1 xk=80 late=40\n");
        Main_Form& form = shown.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QImage during;
        std::map<Box, QString> texts;
        int kept = 0;
        const auto paint = form.world().panel.on_repaint;
        form.world().panel.on_repaint = [&] {
            paint();
            kept = std::max(kept, form.box_style().panels_kept());
            during = form.grab().toImage();
            for (Box b : all_boxes)
                texts[b] = form.box(b)->text();
        };
        form.button(7)->click();  // Optimize X
        form.world().panel.on_repaint = paint;
        QVERIFY(!during.isNull());
        QVERIFY(kept > 0);
        QCOMPARE(form.box_style().panels_kept(), 0);

        for (const auto& [b, text] : texts)
            form.box(b)->setText(text);
        const QImage after = form.grab().toImage();
        QCOMPARE(during.size(), after.size());
        QVERIFY(during == after);
    }

    // A search that fails part way: the boxes show where it stopped.
    void a_failing_command_paints_the_state_it_left()
    {
        Shown_Form shown("model x0=5.1 xk=80 late=40 fail_at=4\n");
        Main_Form& form = shown.form;
        const std::string& failure = shown.failure;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(100);

        Paint_Log log(form);
        form.button(7)->click();
        QVERIFY2(failure.find("scripted failure of run 4") != std::string::npos, failure.c_str());
        for (Box b : {Box::Text5, Box::Text4}) {
            QCOMPARE(form.box(b)->text().toStdString(), form.world().panel.text(b));
            QVERIFY2(!log.paints[b].empty(), box_name(b).data());
            QCOMPARE(log.paints[b].back().text, form.box(b)->text());
        }
    }
};

QTEST_MAIN(Paint_Test)
#include "paint_test.moc"
