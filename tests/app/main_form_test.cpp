/*
 * Exercises the main window from outside, as a user would: tests type into boxes, click buttons,
 * trigger menu actions and compare the texts, titles and files that result. Qt Test calls init()
 * before and cleanup() after each test slot, so a test gets its own temporary folder and builds
 * its own window through start() or started(). File choices come from a queue of scripted answers,
 * while message boxes are answered by callbacks armed beforehand, because the triggering call
 * returns only after the modal box has closed. Several tests run the event loop themselves to
 * check when the program ends.
 */
#include <filesystem>
#include <functional>
#include <memory>

#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <sys/resource.h>

#include "app/about_form.h"
#include "app/application.h"
#include "app/file_dialog.h"
#include "app/main_form.h"
#include "app/twips.h"
#include "state/failure.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "support/window_support.h"

class Main_Form_Test : public QObject {
    Q_OBJECT

    std::unique_ptr<Temp_Folder> folder_;
    // Declared after the folder, so it is also destroyed first if cleanup() does not run: members
    // go in reverse order, and the window never outlives the folder it may have files in.
    std::unique_ptr<Main_Form> form_;

    // Leaves the program in its first moments, with the splash up, the main window hidden and the
    // timer still running. Tests of the splash need this one; the others use started().
    Main_Form& start() { return start_main_form(form_); }
    // Start-up with the tick brought forward.
    Main_Form& started() { return started_main_form(form_); }

private slots:
    // The cast is unchecked, so it holds only while the form was built with a Scripted_Dialog as
    // its cd1(). Though it stands among the slots, Qt Test does not run it as a test, since it
    // takes an argument and returns a value.
    Scripted_Dialog& scripted(Main_Form& form) { return static_cast<Scripted_Dialog&>(form.cd1()); }

    void initTestCase() { prepare_application(); }
    void init() { folder_ = std::make_unique<Temp_Folder>(); }
    void cleanup()
    {
        // The window goes before the folder, the same order as the members' own destruction.
        form_.reset();
        folder_.reset();
    }

    void start_up_shows_the_splash_then_the_centred_main_window()
    {
        Main_Form& form = start();
        QVERIFY(!form.isVisible());
        QVERIFY(form.about_form() && form.about_form()->isVisible());
        QVERIFY(form.timer1()->isActive());
        QCOMPARE(form.timer1()->interval(), 1500);
        QCOMPARE(form.cd1().InitDir, std::filesystem::current_path().string());
        QVERIFY(form.cd1().CancelError);

        // 1000 ms is short of the timer's 1500, so the main window must still be hidden here. The
        // wait that follows allows 3000 ms more for a tick due after about 500, which leaves room
        // for a slow machine.
        QTest::qWait(1000);
        QVERIFY(!form.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form.isVisible(), 3000);

        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn"));
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
        QCOMPARE(text_of(form, Box::Text6), QStringLiteral("5.325"));
        QCOMPARE(text_of(form, Box::Text7), QStringLiteral("2.610"));
        QCOMPARE(text_of(form, Box::Text11), QStringLiteral("0.123"));
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("14.15"));
        QCOMPARE(text_of(form, Box::Text12), QStringLiteral(".001"));
        // These are the boxes that button 4 fills from a run, so they must be blank until one has
        // been made.
        for (Box box : {Box::Text1, Box::Text2, Box::Text3, Box::Text4, Box::Text8})
            QCOMPARE(text_of(form, box), QString());
        QCOMPARE(form.focusWidget(), form.box(Box::Text11));
        QTRY_COMPARE(shown_windows<About_Form>(), 0);
        QVERIFY(!form.timer1()->isActive());
        QCOMPARE(form.world().ws.vv_res.number(), 1.00001);

        const QRect screen = form.screen()->geometry();
        const QRect outer = form.frameGeometry();
        qDebug() << screen << outer << form.geometry();
        // The frame is measured, title bar included, against the whole screen. One pixel of slack
        // covers the halving of an odd difference: 1920 - 617 is 1303, and half of that is 651 or
        // 652 depending on the rounding.
        QVERIFY(std::abs(outer.left() - (screen.width() - outer.width()) / 2) <= 1);
        QVERIFY(std::abs(outer.top() - (screen.height() - outer.height()) / 2) <= 1);
    }

    void client_area_keeps_its_size_in_twips()
    {
        Main_Form& form = started();
        const Twips t(&form);
        // A twip is 1/1440 inch, so at 96 dots per inch 9255 by 3720 twips are 617 by 248 pixels.
        // The central widget is measured and not the window, whose size would take in the menu
        // bar.
        QCOMPARE(form.centralWidget()->size(), t.size(9255, 3720));
    }

    void tab_moves_through_the_designed_order()
    {
        Main_Form& form = started();
        form.activateWindow();
        // Without an active window QApplication::focusWidget() is null, and the key clicks below
        // would have no target.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Twenty stops, with Text11 repeated at the end to show that Tab wraps round. The names
        // are the widgets' objectName values, so renaming a widget breaks this test even if the
        // order is kept.
        const char* order[] = {"Text11",   "Text8",    "Text4",    "Text3",    "Text2",    "Text1",   "Text12",
                               "Command5", "Command3", "Command2", "Command7", "Text7",    "Text6",   "Text5",
                               "Text9",    "Command4", "Command1", "Command6", "Command8", "Command9", "Text11"};
        QCOMPARE(QApplication::focusWidget(), form.box(Box::Text11));
        // Starts at 1 because entry 0 already has the focus, as checked just above.
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(order[i]));
        }
    }

    void every_caption_fits_its_control()
    {
        Main_Form& form = started();
        // findChildren searches the whole widget tree, so a label added later is checked without a
        // change here.
        for (QLabel* label : form.findChildren<QLabel*>()) {
            const QFontMetrics m(label->font());
            QVERIFY2(m.horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
            QVERIFY2(m.height() <= label->height(), qPrintable(label->text()));
        }
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
            QStyleOptionButton option;
            option.initFrom(button);
            // The style's contents rectangle leaves out the button's frame and margins, so a
            // caption that would run into the border counts as too wide.
            const QRect area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const QFontMetrics m(button->font());
            const QRect needed = m.boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, button->text());
            QVERIFY2(area.contains(needed), qPrintable(button->text()));
            // Button 1 is the yardstick for a normal width. A new button narrower than it is
            // expected to have a caption of two lines.
            const bool narrow = button->width() < form.button(1)->width();
            // The narrow ones wrap onto two lines, the others keep to one.
            const int lines = qRound(double(needed.height()) / m.lineSpacing());
            // The height is divided by the line spacing and rounded, since a text's height is not
            // an exact multiple of it: 29 pixels at a spacing of 15 gives 1.93, taken as 2.
            QVERIFY2(lines == (narrow ? 2 : 1), qPrintable(button->text()));
        }
    }

    void about_text_is_built_exactly()
    {
        const QString expected = QStringLiteral(
            "\nHalvorn\nVersion 1.1 Beta\nNEC2++  2 Element Yagi Optimization Tool\n               \n"
            "Written by\nThe Halvorn developers\nHalvorn project\n");
        QCOMPARE(About_Form::about_text(), expected);
        // The window names the engine that runs: here a nec2++.
        const Path_Guard path(adapter_dir() + ":" + system_path());
        // Built after the path is set, because the text depends on which engine is found there.
        // With this one it must equal about_text() called without an argument.
        About_Form about;
        QCOMPARE(about.label()->text(), expected);
        QCOMPARE(about.windowTitle(), QStringLiteral("About Halvorn"));
        QVERIFY(!about.label()->text().contains(QLatin1Char('\r')));
        QCOMPARE(about.size(), Twips(&about).size(4260, 2025));
    }

    void about_twice_leaves_one_window_built_once()
    {
        Main_Form& form = started();
        form.about_action()->trigger();
        QCOMPARE(shown_windows<About_Form>(), 1);
        // The mark shows whether the window is built again. It must survive a second About while
        // the window is open, and be gone when About is chosen after the window was dismissed.
        form.about_form()->label()->setText(QStringLiteral("marked"));
        form.about_action()->trigger();
        QCOMPARE(shown_windows<About_Form>(), 1);
        QCOMPARE(form.about_form()->label()->text(), QStringLiteral("marked"));

        QTest::mouseClick(form.about_form()->label(), Qt::LeftButton);
        QTRY_COMPARE(shown_windows<About_Form>(), 0);
        form.about_action()->trigger();
        QCOMPARE(form.about_form()->label()->text(), About_Form::about_text(About_Form::engine_name()));
    }

    // These two run the event loop itself, where the program ends when its
    // last window is closed.
    void closing_the_about_window_does_not_end_the_splash_early()
    {
        // Uses start() and not started(), as the splash must still be up when the event loop
        // begins.
        Main_Form& form = start();
        // Set only by the callback at 2500 ms, after the 1500 ms tick. Had closing the splash
        // ended the event loop, that callback would not have run and the flag would still be
        // false.
        bool shown_by_tick = false;
        QTimer::singleShot(0, [&] { QTest::mouseClick(form.about_form()->label(), Qt::LeftButton); });
        QTimer::singleShot(2500, [&] {
            shown_by_tick = form.isVisible();
            QApplication::quit();
        });
        QApplication::exec();
        QVERIFY(shown_by_tick);
        QCOMPARE(shown_windows<About_Form>(), 0);
    }

    // Closing the main window ends the program, the About window open or
    // not (once the program ended only with its last window).
    void closing_the_main_window_ends_the_program_with_the_about_window_open()
    {
        Main_Form& form = started();
        form.about_action()->trigger();
        bool ended_by_main_window = true;
        // Queued so that the close happens inside exec(); a close made before the loop runs would
        // have no loop to end.
        QTimer::singleShot(0, [&] { form.close(); });
        QTimer::singleShot(3000, [&] {
            ended_by_main_window = false;
            QApplication::quit();
        });
        QApplication::exec();
        QVERIFY(ended_by_main_window);
        QCOMPARE(shown_windows<About_Form>(), 0);
        // The flag belongs to the application and outlives this window, so it is put to false for
        // the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void a_close_asked_for_during_a_command_waits_for_its_end()
    {
        Main_Form& form = started();
        bool visible_after_close = false;
        // command() runs its function before returning. The close is held back while the function
        // runs, so the window is visible inside it and hidden by the time command() is back.
        form.command([&](World&) {
            form.close();
            visible_after_close = form.isVisible();
        });
        QVERIFY(visible_after_close);
        QVERIFY(!form.isVisible());
    }

    // A close from the window manager while a command runs is read only once
    // the command's failure message is up; it must still end the window.
    void a_close_asked_for_during_a_failing_command_follows_its_message()
    {
        Main_Form& form = started();
        // Serves two checks: the changed box makes the close ask about saving, and a Pre-calc that
        // slipped through would replace the 1 with 5.048.
        form.world().panel.set_text(Box::Text5, "1");
        QString message;
        QString question;
        bool visible_with_message = false;
        // Queued before the command starts, but run only when an event loop turns, which here is
        // the one of the failure's message box.
        QTimer::singleShot(0, [&] {
            visible_with_message = form.isVisible();
            // If no message box is up the cast gives null, the message stays empty, and the
            // comparison below fails instead of the test crashing.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                message = box->text();
                // The queued close has been read by now, and waits.
                QCoreApplication::processEvents();
                // Joins the state before and after the queued close was read, so the window must
                // have stayed up through both.
                visible_with_message = visible_with_message && form.isVisible();
                // The window takes no input while the message is open.
                QTest::mouseClick(form.button(1), Qt::LeftButton);
                QTest::keyClicks(form.box(Box::Text7), QStringLiteral("9"));
                // Needed to end the box's event loop; command() cannot return before that.
                box->accept();
                // Then the close asks whether to save: Text5 was changed.
                answer_next_message_box(question, QMessageBox::Discard);
            }
        });
        form.command([&](World&) {
            // As a click on the window's close button does.
            QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                form.windowHandle());
            // The exception does not leave command(): its text becomes the message box's text,
            // which is compared right after.
            throw Failure("The command failed.");
        });
        QCOMPARE(message, QStringLiteral("The command failed."));
        QVERIFY2(question.contains(QStringLiteral("Save it before closing")), qPrintable(question));
        QVERIFY(visible_with_message);
        QVERIFY(!form.isVisible());
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("1"));  // no Pre-calc
        QCOMPARE(text_of(form, Box::Text7), QStringLiteral("2.610"));
    }

    // The busy cursor shows over the window while a command runs, and not
    // over a failure's message, nor afterwards.
    void a_command_shows_the_busy_cursor_until_it_ends()
    {
        Main_Form& form = started();
        // Gives -1 when no override cursor is set, a value that no cursor shape has.
        const auto cursor = [] {
            const QCursor* c = QApplication::overrideCursor();
            return c ? int(c->shape()) : -1;
        };
        const std::pair<bool, const char*> cases[] = {{true, "succeeding"}, {false, "failing"}};
        for (const auto& [succeeds, what] : cases) {
            int during = -1;
            // Starts at -2, which cursor() cannot return, so the check for -1 fails if the message
            // callback never ran. In the same way during starts at -1, which is not the wait
            // cursor.
            int with_message = -2;
            if (!succeeds)
                QTimer::singleShot(0, [&] {
                    with_message = cursor();
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        box->accept();
                });
            // succeeds is copied by name because a structured binding cannot be captured by
            // reference before C++20.
            form.command([&, succeeds = succeeds](World&) {
                during = cursor();
                if (!succeeds)
                    throw Failure("The command failed.");
            });
            QCOMPARE(during, int(Qt::WaitCursor));
            if (!succeeds)
                QCOMPARE(with_message, -1);
            QVERIFY2(cursor() == -1, what);
        }

        // A click made meanwhile still runs once the command is over.
        form.world().panel.set_text(Box::Text5, "1");
        QPushButton* pre_calc = form.button(1);
        form.command([&](World&) {
            // The events are posted and not sent, so they wait in the queue until the event loop
            // runs again. A press carries the left button as held and a release carries none, as
            // real mouse events do.
            const QPointF at = QRectF(pre_calc->rect()).center();
            for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    pre_calc, new QMouseEvent(type, at, pre_calc->mapToGlobal(at), Qt::LeftButton,
                                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                              Qt::NoModifier));
        });
        // Still 1 directly after the command, which shows that the click did not run inside it.
        // The retrying comparison below then turns the event loop, the click is delivered and
        // Pre-calc puts 5.048 back.
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("1"));
        QTRY_COMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
        QCOMPARE(cursor(), -1);
    }

    void typing_runs_the_change_rules()
    {
        Main_Form& form = started();
        form.box(Box::Text12)->clear();
        // A change rule rewrites the box during typing: a lone 1 becomes 0.2 without a button
        // being pressed.
        QTest::keyClicks(form.box(Box::Text12), QStringLiteral("1"));
        QCOMPARE(text_of(form, Box::Text12), QStringLiteral("0.2"));

        form.box(Box::Text9)->selectAll();
        QTest::keyClicks(form.box(Box::Text9), QStringLiteral("28.5"));
        QCOMPARE(form.world().ws.f.text(), std::string("28.5"));
        // Text11 follows the frequency in proportion: 0.123 at 14.15 becomes 0.248 at 28.5, about
        // double in both.
        QCOMPARE(text_of(form, Box::Text11), QStringLiteral("0.248"));
    }

    // A paste keeps its first line, in the box as in the design.
    void a_paste_keeps_the_first_line()
    {
        Main_Form& form = started();
        // The order matters: 21.2 is the last text pasted into Text9, and the checks after the
        // loop rely on it. The Text12 row shows that a paste goes through the same change rule as
        // typing, turning 1 into 0.2.
        const struct {
            Box box;
            const char* pasted;
            const char* kept;
        } cases[] = {
            {Box::Text9, "28.5\n", "28.5"},
            {Box::Text9, "21.2\r\nEN\r\n", "21.2"},
            {Box::Text5, "5.1\n9", "5.1"},
            {Box::Text12, "1\n", "0.2"},
        };
        for (const auto& c : cases) {
            QLineEdit* edit = form.box(c.box);
            QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
            edit->setFocus();
            edit->selectAll();
            QTest::keySequence(edit, QKeySequence::Paste);
            QCOMPARE(edit->text(), QString::fromLatin1(c.kept));
            // The box and the panel each hold the text, and the two must agree after a paste.
            QCOMPARE(form.world().panel.text(c.box), std::string(c.kept));
        }
        QCOMPARE(form.world().ws.f.text(), std::string("21.2"));
        QCOMPARE(text_of(form, Box::Text11), QStringLiteral("0.184"));

        // Pasted after a number already there, the line break alone is dropped.
        QLineEdit* frequency = form.box(Box::Text9);
        // Puts the cursor at the end with nothing selected, so the paste adds to 21.2 instead of
        // replacing it.
        frequency->end(false);
        QApplication::clipboard()->setText(QStringLiteral("\n7"));
        QTest::keySequence(frequency, QKeySequence::Paste);
        // The first line of the pasted text is empty, so nothing is added; joining the lines would
        // have given 21.27.
        QCOMPARE(frequency->text(), QStringLiteral("21.2"));
        QCOMPARE(form.world().ws.f.text(), std::string("21.2"));
    }

    void pre_calc_and_run_once_through_the_buttons()
    {
        Path_Guard path(adapter_dir() + ":" + system_path());
        Main_Form& form = started();
        form.box(Box::Text5)->selectAll();
        QTest::keyClicks(form.box(Box::Text5), QStringLiteral("1"));
        // Button 1 works Text5 out anew, so the typed 1 is overwritten before button 4 runs the
        // engine on the design.
        QTest::mouseClick(form.button(1), Qt::LeftButton);
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
        QTest::mouseClick(form.button(4), Qt::LeftButton);
        QCOMPARE(text_of(form, Box::Text1), QStringLiteral("6.29"));
        QCOMPARE(text_of(form, Box::Text2), QStringLiteral("-4.89"));
        QCOMPARE(text_of(form, Box::Text3), QStringLiteral("33.613"));
        QCOMPARE(text_of(form, Box::Text4), QStringLiteral("0.14494"));
        QCOMPARE(text_of(form, Box::Text8), QStringLiteral("11.18"));
    }

    void a_failing_command_shows_a_message_and_the_program_goes_on()
    {
        Main_Form& form = started();
        form.box(Box::Text9)->selectAll();
        QTest::keyClicks(form.box(Box::Text9), QStringLiteral("0"));
        QString message;
        // Armed before the click, because mouseClick returns only after the modal box has been
        // closed.
        answer_next_message_box(message);
        QTest::mouseClick(form.button(1), Qt::LeftButton);
        QVERIFY2(message.contains(QStringLiteral("Division by zero")), qPrintable(message));
        QVERIFY(form.isVisible());
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
        QCOMPARE(text_of(form, Box::Text6), QStringLiteral("5.325"));
        QCOMPARE(text_of(form, Box::Text7), QStringLiteral("2.610"));
        // A busy flag left set by the failure would still mark a command as running, so it must be
        // cleared on this path as well.
        QVERIFY(!form.world().panel.busy());
    }

    void save_and_open_through_the_file_menu()
    {
        Main_Form& form = started();
        const std::string deck = folder_->path() + "/menu.nec";
        // Queued first: the dialog takes this path as the user's choice when the action below
        // opens it.
        scripted(form).answers.push_back(deck);
        form.save_action()->trigger();
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - menu.nec"));
        // The eleven cards, the world the views compute in after the first.
        std::string expected = fixture("deck_saved.txt");
        std::string world;
        for (const std::string& line : world_lines(Conditions{}, Conductor{}))
            world += line + "\r\n";
        // Goes in behind the first card: find gives the position of the carriage return, and 2
        // more steps past the line feed.
        expected.insert(expected.find("\r\n") + 2, world);
        QCOMPARE(read_file(deck), expected);

        // Each box is overwritten with a value the deck does not hold, so the texts checked after
        // opening can only have come from the file.
        for (Box box : {Box::Text5, Box::Text6, Box::Text7, Box::Text9, Box::Text12}) {
            form.box(box)->selectAll();
            QTest::keyClicks(form.box(box), QStringLiteral("1"));
        }
        QTest::keyClicks(form.box(Box::Text1), QStringLiteral("old"));
        scripted(form).answers.push_back(deck);
        QString question;
        answer_next_message_box(question, QMessageBox::Discard);  // the edits are given up
        form.open_action()->trigger();
        QVERIFY2(question.contains(QStringLiteral("menu.nec")), qPrintable(question));
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - menu.nec"));
        // The texts come back as the deck writes them, so 5.048 reads 5.0480 and .001 reads .0010.
        // Text11 returns to 0.123 along with the frequency, and the typed Text1 is emptied.
        const std::pair<Box, const char*> opened[] = {{Box::Text5, "5.0480"}, {Box::Text6, "5.3250"},
                                                      {Box::Text7, "2.6100"}, {Box::Text9, "14.150"},
                                                      {Box::Text12, ".0010"}, {Box::Text11, "0.123"},
                                                      {Box::Text1, ""}};
        for (const auto& [box, text] : opened)
            QCOMPARE(text_of(form, box), QString::fromLatin1(text));
    }

    // Save File keeps the world with the design and Open File brings it
    // back; a deck without it (one saved before, or another program's)
    // leaves the conditions as they are.
    void the_world_is_saved_with_the_design()
    {
        Main_Form& form = started();
        Conditions world;
        world.ground = Ground::average;
        world.height = 12;
        world.material = "aluminium";
        world.z0 = 75;
        world.match = read_match_choice("quarter-wave:50:0.66");
        form.document().set_conditions(world);
        const std::string deck = folder_->path() + "/world.nec";
        scripted(form).answers.push_back(deck);
        form.save_action()->trigger();
        // The line breaks on both sides make this match a whole card and not part of a longer one.
        QVERIFY(read_file(deck).find("\r\nCM halvorn.ground average\r\n") != std::string::npos);

        // Back to the defaults, so the world compared below must have been read from the deck.
        form.document().set_conditions(Conditions{});
        scripted(form).answers.push_back(deck);
        QString question;
        answer_next_message_box(question, QMessageBox::Discard);  // a change of the world is a change
        form.open_action()->trigger();
        QVERIFY2(question.contains(QStringLiteral("Save it before opening")), qPrintable(question));
        QCOMPARE(form.document().conditions(), world);
        QVERIFY2(form.world_text().contains(QStringLiteral("Average ground, 12 m up; aluminium")),
                 qPrintable(form.world_text()));

        write_file("old.nec", fixture("deck_saved.txt"));
        // No answer is armed for a question this time, as nothing has changed since the last open.
        scripted(form).answers.push_back(folder_->path() + "/old.nec");
        form.open_action()->trigger();
        // Shows that the deck really was opened; otherwise the unchanged conditions below would
        // prove nothing.
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - old.nec"));
        QCOMPARE(form.document().conditions(), world);
    }

    void a_failing_open_shows_what_failed_and_a_cancel_nothing()
    {
        Main_Form& form = started();
        const std::string missing = folder_->path() + "/missing.nec";
        scripted(form).answers.push_back(missing);
        QString message;
        answer_next_message_box(message);
        form.open_action()->trigger();
        QVERIFY2(message.contains(QString::fromStdString(missing)), qPrintable(message));
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn"));

        message.clear();
        // An empty answer stands for the user cancelling the dialog.
        scripted(form).answers.push_back(std::nullopt);
        answer_next_message_box(message);
        form.save_action()->trigger();
        // Runs what is still queued first, so the empty message covers that too.
        QCoreApplication::processEvents();
        QCOMPARE(message, QString());
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn"));
    }

    // As under "ulimit -f 0": the write fails, and the program says so.
    void a_save_past_the_file_size_limit_fails_with_a_message()
    {
        Main_Form& form = started();
        const std::string deck = folder_->path() + "/limited.nec";
        write_file(deck, "CM an earlier design\r\n");
        rlimit previous{};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit none = previous;
        // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit
        // again, so touching that would make the change permanent for the tests that follow.
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
        scripted(form).answers.push_back(deck);
        QString message;
        answer_next_message_box(message);
        // The limit applies to the whole process, so it is in force for this action alone. It is
        // lifted before the checks, because a failing check returns from the test at once.
        form.save_action()->trigger();
        ::setrlimit(RLIMIT_FSIZE, &previous);

        // This is the system's text for EFBIG. A write reports that error only if the SIGXFSZ
        // signal sent with it does not end the process.
        QVERIFY2(message.contains(QStringLiteral("File too large")), qPrintable(message));
        // The earlier design must survive in full, so a save that fails may not have emptied the
        // file first.
        QCOMPARE(read_file(deck), std::string("CM an earlier design\r\n"));
        QVERIFY(form.isVisible());
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn"));
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
    }

    // Qt's dialog asks before it lets a file be saved over; CD1 asks nothing.
    void the_save_dialog_replaces_a_file_without_asking()
    {
        Main_Form& form = started();
        const std::string existing = folder_->path() + "/existing.nec";
        write_file(existing, "CM\r\n");
        // The real dialog and not the scripted one, since its own behaviour over an existing file
        // is what is tested.
        File_Dialog dialog(&form);
        dialog.CancelError = true;
        dialog.InitDir = folder_->path();
        dialog.FileName = existing;
        dialog.Filter = "Nec Data Files (*.nec)|*.nec|All Files (*.*)|*.*|";
        dialog.FilterIndex = 1;

        // The answers come from a timer that keeps running in the dialogs'
        // own event loops: it confirms the name once, and notes a question.
        bool asked = false;
        bool confirmed = false;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* question = qobject_cast<QMessageBox*>(modal)) {
                asked = true;
                // Turning the question down leads back to the file dialog, which a later tick then
                // rejects, so ShowSave() returns and the test fails on its checks instead of
                // hanging.
                question->reject();
            } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (asked) {
                    files->reject();
                } else if (!confirmed) {
                    // Set before the accept is queued, so that later ticks do not confirm again.
                    // The call goes through QDialog because QFileDialog makes accept() protected;
                    // being virtual, it still runs the file dialog's version.
                    confirmed = true;
                    // As the Save button does, once this tick is over.
                    QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
                }
            }
        });
        answer.start(10);
        bool cancelled = false;
        try {
            dialog.ShowSave();
        } catch (const Cancelled&) {
            // With CancelError set, a dismissed dialog arrives here as an exception. It is kept as
            // a flag so that the timer is stopped before the checks.
            cancelled = true;
        }
        answer.stop();
        QVERIFY(!asked);
        QVERIFY(!cancelled);
        QCOMPARE(dialog.FileName, existing);
        QCOMPARE(dialog.FileTitle, std::string("existing.nec"));
    }
};

// Supplies main() with a QApplication and runs the slots. The class is declared in a source file,
// so its generated moc code has to be included after it.
QTEST_MAIN(Main_Form_Test)
#include "main_form_test.moc"
