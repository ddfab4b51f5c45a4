// What a desktop program is expected to do: undo and redo of the design,
// the question whether to save, Save As, Open Recent, Quit, shortcuts, the
// menus in their places, tooltips, and About naming the engine that runs.
// With the real engine (nec2c, through the nec2++ stand-in).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QUndoStack>

#include "app/about_form.h"
#include "app/application.h"
#include "app/design_history.h"
#include "app/main_form.h"
#include "app/tradeoff_form.h"
#include "state/numbers.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"
#include "support/window_support.h"
#include "tuning/commands.h"

namespace {

std::vector<QString> box_texts(Main_Form& form)
{
    std::vector<QString> texts;
    for (Box b : all_boxes)
        texts.push_back(form.box(b)->text());
    return texts;
}

Scripted_Dialog& scripted(Main_Form& form) { return static_cast<Scripted_Dialog&>(form.cd1()); }

QMenu* menu_named(Main_Form& form, const char* name) { return form.findChild<QMenu*>(QLatin1String(name)); }

// A small map of both types: 18 designs at 3 frequencies.
void set_small_grid(Tradeoff_Form& t)
{
    const std::pair<const char*, const char*> fields[] = {
        {"band_from", "14"},        {"band_to", "14.35"},      {"frequencies", "3"},      {"spacing_from", "0.1"},
        {"spacing_to", "0.2"},      {"spacing_step", "0.05"},  {"reflector_from", "0.49"}, {"reflector_to", "0.51"},
        {"reflector_step", "0.01"}, {"director_from", "0.46"}, {"director_to", "0.48"},   {"director_step", "0.01"},
    };
    for (const auto& [name, text] : fields)
        t.field(QLatin1String(name))->setText(QLatin1String(text));
    t.types_box()->setCurrentIndex(0);
}

// Runs the event loop until the program ends or `limit_ms` passes; whether
// it ended.
bool program_ends(const std::function<void()>& then, int limit_ms = 3000)
{
    bool ended = true;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        ended = false;
        QApplication::quit();
    });
    limit.start(limit_ms);
    QTimer::singleShot(0, then);
    QApplication::exec();
    return ended;
}

} // namespace

class Desktop_Habits_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    Main_Form& started() { return started_main_form(form_); }

    // Save File into `name` in the test's folder; the deck written.
    std::string saved(Main_Form& form, const std::string& name)
    {
        scripted(form).answers.push_back(folder_->path() + "/" + name);
        form.save_action()->trigger();
        return read_file(name);
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(); }
    void cleanup()
    {
        tear_down();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Open File and Save File first in File, About first in Help, no access
    // key in any; the new items after them, the new menus before Help.
    void open_save_and_about_keep_their_words_and_places_in_the_menus()
    {
        Main_Form& form = started();
        QStringList menus;
        for (QAction* a : form.menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"File", "Edit", "View", "Help"}));

        const QList<QAction*> file = menu_named(form, "File")->actions();
        QCOMPARE(file.size(), 6);
        QCOMPARE(file[0], form.open_action());
        QCOMPARE(file[0]->text(), QStringLiteral("Open File"));
        QCOMPARE(file[0]->objectName(), QStringLiteral("open"));
        QCOMPARE(file[1], form.save_action());
        QCOMPARE(file[1]->text(), QStringLiteral("Save File"));
        QCOMPARE(file[1]->objectName(), QStringLiteral("save"));
        QCOMPARE(file[2], form.save_as_action());
        QCOMPARE(file[3], form.recent_menu()->menuAction());
        QVERIFY(file[4]->isSeparator());
        QCOMPARE(file[5], form.quit_action());
        const QList<QAction*> help = menu_named(form, "Help")->actions();
        QCOMPARE(help.size(), 1);
        QCOMPARE(help[0], form.about_action());
        QCOMPARE(help[0]->text(), QStringLiteral("About"));
        const QList<QAction*> edit = menu_named(form, "Edit")->actions();
        QCOMPARE(edit.size(), 2);
        QCOMPARE(edit[0], form.undo_action());
        QCOMPARE(edit[1], form.redo_action());

        const std::pair<QAction*, const char*> keys[] = {
            {form.open_action(), "Ctrl+O"}, {form.save_action(), "Ctrl+S"},  {form.save_as_action(), "Ctrl+Shift+S"},
            {form.quit_action(), "Ctrl+Q"}, {form.undo_action(), "Ctrl+Z"}, {form.redo_action(), "Ctrl+Shift+Z"},
        };
        for (const auto& [action, key] : keys)
            QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(key));
        for (QMenu* menu : form.menuBar()->findChildren<QMenu*>())
            for (QAction* a : menu->actions())
                QVERIFY2(!a->text().contains(QLatin1Char('&')), qPrintable(a->text()));
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo"));
        QVERIFY(!form.undo_action()->isEnabled());
        QVERIFY(!form.redo_action()->isEnabled());
    }

    // A command is one step: its undo brings back every box and the working
    // state behind them, so Save File then writes the design shown before
    // the command, and its redo the design after it.
    void a_command_is_one_step_and_save_after_its_undo_writes_the_design_shown()
    {
        Main_Form& form = started();
        const auto start_up = box_texts(form);
        QTest::mouseClick(form.button(4), Qt::LeftButton);  // Run once
        const auto evaluated = box_texts(form);
        const std::string deck_evaluated = saved(form, "evaluated.nec");
        QTest::mouseClick(form.button(6), Qt::LeftButton);  // FB Ref All
        const auto tuned = box_texts(form);
        QVERIFY(tuned != evaluated);
        const std::string deck_tuned = saved(form, "tuned.nec");
        QVERIFY(deck_tuned != deck_evaluated);
        QCOMPARE(form.history().stack().count(), 2);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo FB Ref All"));

        form.undo_action()->trigger();
        QCOMPARE(box_texts(form), evaluated);
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - evaluated.nec"));
        QCOMPARE(saved(form, "undone.nec"), deck_evaluated);
        QCOMPARE(form.redo_action()->text(), QStringLiteral("Redo FB Ref All"));
        form.redo_action()->trigger();
        QCOMPARE(box_texts(form), tuned);
        QCOMPARE(saved(form, "redone.nec"), deck_tuned);

        // Back to the start: the results empty again, nothing left to undo.
        form.undo_action()->trigger();
        form.undo_action()->trigger();
        QCOMPARE(box_texts(form), start_up);
        QVERIFY(!form.undo_action()->isEnabled());
        QCOMPARE(form.redo_action()->text(), QStringLiteral("Redo Run once"));
        // A new step after an undo drops what could be redone.
        QTest::mouseClick(form.button(7), Qt::LeftButton);  // Optimize X
        QVERIFY(!form.redo_action()->isEnabled());
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Optimize X"));
    }

    // A box's edit is a step once committed, by Enter or leaving the box;
    // while a box holds the focus, the keys undo its own text.
    void the_keys_undo_the_design_unless_a_box_holds_the_focus()
    {
        Main_Form& form = started();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLineEdit* de = form.box(Box::Text5);
        de->setFocus();
        type_into(de, QStringLiteral("5.1"));
        QTest::keyClick(de, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY2(de->text() != QStringLiteral("5.1"), "the box's own undo");
        QCOMPARE(QString::fromStdString(form.world().panel.text(Box::Text5)), de->text());
        QCOMPARE(form.history().stack().count(), 0);
        type_into(de, QStringLiteral("5.1"));
        QTest::keyClick(de, Qt::Key_Return);
        QCOMPARE(form.history().stack().count(), 1);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Edit DE Half Length"));
        QTest::keyClick(de, Qt::Key_Y, Qt::ControlModifier);  // the box's, not the design's
        QCOMPARE(form.history().stack().index(), 1);

        // Leaving the box commits too: Tab to the next.
        QLineEdit* spacing = form.box(Box::Text7);
        spacing->setFocus();
        type_into(spacing, QStringLiteral("3"));
        QTest::keyClick(spacing, Qt::Key_Tab);
        QCOMPARE(form.history().stack().count(), 2);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Edit Spacing"));

        QPushButton* button = form.button(1);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text_of(form, Box::Text7), QStringLiteral("2.610"));
        QCOMPARE(text_of(form, Box::Text11), QStringLiteral("0.123"));
        QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.048"));
        QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(text_of(form, Box::Text5), QStringLiteral("5.1"));
        QTest::keyClick(button, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(text_of(form, Box::Text7), QStringLiteral("3"));
        QCOMPARE(form.world().panel.text(Box::Text7), std::string("3"));
    }

    // A design put from the map is one step (its typing and its Run once),
    // and so is Put back; undoing either puts back the design before.
    void a_map_click_and_put_back_are_one_step_each()
    {
        Main_Form& form = started();
        QTest::mouseClick(form.button(4), Qt::LeftButton);  // Run once
        const auto evaluated = box_texts(form);
        form.tradeoffs_action()->trigger();
        Tradeoff_Form& t = *form.tradeoff_form();
        set_small_grid(t);
        QSignalSpy ended(&t, &Tradeoff_Form::map_ended);
        t.start_button()->click();
        QVERIFY(ended.wait(60000) || !ended.isEmpty());
        QVERIFY2(t.rows().size() == 18, qPrintable(t.status()));
        const int steps = form.history().stack().count();

        t.pick(0);
        const auto first = box_texts(form);
        QVERIFY(first != evaluated);
        QCOMPARE(text_of(form, Box::Text5), QString::fromStdString(t.texts_of(design_of_row(t.settings(), t.rows()[0]))[1].second));
        QVERIFY(!text_of(form, Box::Text3).isEmpty());  // evaluated
        QCOMPARE(form.history().stack().count(), steps + 1);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Map click"));
        // The keys from the trade-offs window, where the click was made.
        t.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&t));
        t.start_button()->setFocus();
        QTest::keyClick(t.start_button(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(box_texts(form), evaluated);
        QTest::keyClick(t.start_button(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(box_texts(form), first);

        t.pick(1);
        const auto second = box_texts(form);
        t.put_back(0);
        QCOMPARE(box_texts(form), first);
        QCOMPARE(form.history().stack().count(), steps + 3);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Put back"));
        form.undo_action()->trigger();
        QCOMPARE(box_texts(form), second);
        // The window's history keeps every design put, to be put back again.
        QCOMPARE(t.history().size(), std::size_t(2));
    }

    // Open File is one step: its undo brings back the design, the world,
    // the caption and the file name from before it.
    void open_file_is_one_step_with_the_world_it_brings()
    {
        Main_Form& form = started();
        std::string deck = fixture("deck_saved.txt");
        deck.replace(deck.find("14.1500,"), 8, "28.5000,");
        Conditions average;
        average.ground = Ground::average;
        average.height = 12;
        std::string world;
        for (const std::string& line : world_lines(average, Conductor{}))
            world += line + "\r\n";
        deck.insert(deck.find("\r\n") + 2, world);
        write_file("ten.nec", deck);
        QTest::mouseClick(form.button(4), Qt::LeftButton);
        const auto before = box_texts(form);

        scripted(form).answers.push_back(folder_->path() + "/ten.nec");
        form.open_action()->trigger();
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("28.500"));
        QCOMPARE(form.document().conditions(), average);
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - ten.nec"));
        QVERIFY(!form.unsaved());
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Open File"));

        form.undo_action()->trigger();
        QCOMPARE(box_texts(form), before);
        QCOMPARE(form.document().conditions(), Conditions{});
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn"));
        QCOMPARE(form.world().ws.necfilename.shown(), std::string());
        QVERIFY2(form.world_text().contains(QStringLiteral("Views: Free space")), qPrintable(form.world_text()));
        // Not the design opened last: closing would ask.
        QVERIFY(form.unsaved());
        const std::string undone = saved(form, "undone.nec");
        QVERIFY(undone.find("FR 0,1,0,0,14.1500,") != std::string::npos);
        QVERIFY(undone.find("CM halvorn.ground free") != std::string::npos);

        form.redo_action()->trigger();
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("28.500"));
        QCOMPARE(form.document().conditions(), average);
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - ten.nec"));
    }

    // A change of the world is one step; its undo is no evaluation: the
    // views say they are out of date, and a redo brings them in date again.
    void a_change_of_conditions_is_one_step_and_its_undo_computes_nothing()
    {
        Main_Form& form = started();
        form.pattern_action()->trigger();
        QVERIFY(settled(form));
        Pattern_Form& pattern = *form.pattern_form();
        set_world(form, [](Conditions& c) {
            c.ground = Ground::perfect;
            c.height = 10;
        });
        QVERIFY(settled(form));
        const int computed = pattern.recomputes();
        QTRY_COMPARE(form.undo_action()->text(), QStringLiteral("Undo Change the conditions"));
        QCOMPARE(form.history().stack().count(), 1);
        QVERIFY(form.unsaved());

        form.undo_action()->trigger();
        QCOMPARE(form.document().conditions(), Conditions{});
        QVERIFY(!form.unsaved());
        QVERIFY(settled(form));
        QCOMPARE(pattern.recomputes(), computed);
        QVERIFY2(pattern.stale_text().contains(QStringLiteral("the conditions have changed")),
                 qPrintable(pattern.stale_text()));
        form.redo_action()->trigger();
        QCOMPARE(form.document().conditions().ground, Ground::perfect);
        QCOMPARE(pattern.stale_text(), QString());
        QCOMPARE(pattern.recomputes(), computed);
        QCoreApplication::processEvents();
        QCOMPARE(form.history().stack().count(), 1);  // putting it back made no step
    }

    // A conductor chosen in the construction window and its radius typed
    // into Wire Radius are one step; changing the units of lengths none.
    void a_conductor_and_its_radius_are_one_step()
    {
        Main_Form& form = started();
        form.construction_action()->trigger();
        QVERIFY(settled(form));
        Construction_Form& c = *form.construction_form();
        choose(c.conductor_kind_box(), 0);
        choose(c.conductor_box(), 3);
        QCoreApplication::processEvents();
        QVERIFY(text_of(form, Box::Text12) != QStringLiteral(".001"));
        QCOMPARE(form.history().stack().count(), 1);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Choose the conductor"));
        choose(c.unit_box(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(form.history().stack().count(), 1);
        const Conductor chosen = form.document().conductor();
        form.undo_action()->trigger();
        QCOMPARE(text_of(form, Box::Text12), QStringLiteral(".001"));
        QCOMPARE(form.document().conductor(), Conductor{});
        form.redo_action()->trigger();
        QCOMPARE(form.document().conductor(), chosen);
    }

    // The hairpin match (its length typed, the match chosen, Run once) is
    // one step.
    void a_hairpin_match_is_one_step()
    {
        Main_Form& form = started();
        form.sweep_action()->trigger();
        QVERIFY(settled(form));
        const QString before = text_of(form, Box::Text5);
        form.sweep_form()->hairpin_button()->click();
        QVERIFY(settled(form));
        QVERIFY(text_of(form, Box::Text5) != before);
        QCOMPARE(form.document().conditions().match.kind, Match_Choice::Kind::hairpin);
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Hairpin match"));
        form.undo_action()->trigger();
        QCOMPARE(text_of(form, Box::Text5), before);
        QCOMPARE(form.document().conditions().match.kind, Match_Choice::Kind::none);
        form.redo_action()->trigger();
        QCOMPARE(form.document().conditions().match.kind, Match_Choice::Kind::hairpin);
        // Its solved match came back with it: no new solve.
        QVERIFY(form.document().match_for(form.document().design()));
    }

    // Closing a changed design asks whether to save it first.
    void closing_asks_to_save_a_changed_design_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("file_chosen");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("Don't Save") << int(QMessageBox::Discard) << false << true;
        QTest::newRow("Save, the file dialog cancelled") << int(QMessageBox::Save) << false << false;
        QTest::newRow("Save") << int(QMessageBox::Save) << true << true;
        QTest::newRow("Enter: Save") << int(QMessageBox::NoButton) << true << true;
    }
    void closing_asks_to_save_a_changed_design()
    {
        QFETCH(int, answer);
        QFETCH(bool, file_chosen);
        QFETCH(bool, closed);
        Main_Form& form = started();
        enter(form.box(Box::Text5), QStringLiteral("5.1"));
        QVERIFY(form.unsaved());
        const std::string file = folder_->path() + "/kept.nec";
        scripted(form).answers.push_back(file_chosen ? std::optional<std::string>(file) : std::nullopt);
        QString question;
        if (answer == QMessageBox::NoButton)
            answer_next_message_box(question);  // accepted as Enter accepts it
        else
            answer_next_message_box(question, QMessageBox::StandardButton(answer));
        form.close();
        QVERIFY2(question.contains(QStringLiteral("has changed and has not been saved. Save it before closing")),
                 qPrintable(question));
        QCOMPARE(!form.isVisible(), closed);
        QCOMPARE(std::filesystem::exists(file), file_chosen);
        if (file_chosen)
            // The working lengths, as Save File writes them: the edit is not evaluated.
            QVERIFY(read_file(file).find("GW 1,25,0,5.0480,") != std::string::npos);
    }

    // What counts as changed: the input boxes and the world, against the
    // design last saved or opened (at first, the start-up design).
    void only_a_changed_design_asks()
    {
        Main_Form& form = started();
        QTest::mouseClick(form.button(4), Qt::LeftButton);  // results alone: no change
        QVERIFY(!form.unsaved());
        set_world(form, [](Conditions& c) { c.z0 = 75; });
        QVERIFY(form.unsaved());
        QTRY_VERIFY(form.undo_action()->isEnabled());
        form.undo_action()->trigger();
        QVERIFY(!form.unsaved());
        enter(form.box(Box::Text9), QStringLiteral("14.2"));
        QVERIFY(form.unsaved());
        saved(form, "saved.nec");
        QVERIFY(!form.unsaved());

        // Opening another design asks first; Cancel keeps everything.
        enter(form.box(Box::Text9), QStringLiteral("14.3"));
        const std::size_t asked = scripted(form).asked.size();
        QString question;
        answer_next_message_box(question, QMessageBox::Cancel);
        form.open_action()->trigger();
        QVERIFY2(question.contains(QStringLiteral("since saved.nec was last saved or opened. Save it before "
                                                  "opening another design")),
                 qPrintable(question));
        QCOMPARE(scripted(form).asked.size(), asked);
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("14.3"));

        // Nothing asks once the design is back to the one saved.
        form.undo_action()->trigger();
        QVERIFY(!form.unsaved());
        QString none;
        answer_next_message_box(none, QMessageBox::Cancel);
        form.close();
        QVERIFY(!form.isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(none, QString());
    }

    // Quit ends the program, whatever else is open; a changed design asks
    // first, and Cancel keeps the program running.
    void quit_ends_the_program_whatever_is_open()
    {
        Main_Form& form = started();
        form.pattern_action()->trigger();
        form.about_action()->trigger();
        QVERIFY(QApplication::quitOnLastWindowClosed());
        enter(form.box(Box::Text6), QStringLiteral("5.4"));
        QString question;
        answer_next_message_box(question, QMessageBox::Cancel);
        form.quit_action()->trigger();
        QVERIFY(!question.isEmpty());
        QVERIFY(form.isVisible());

        QVERIFY(program_ends([&] {
            answer_next_message_box(question, QMessageBox::Discard);
            form.quit_action()->trigger();
        }));
        QVERIFY(!form.isVisible());
        QCOMPARE(shown_windows<About_Form>(), 0);
    }

    // Quit from the About window during the splash ends the program too:
    // the main window never shows.
    void quit_during_the_splash_ends_the_program()
    {
        Main_Form& form = start_main_form(form_);
        QVERIFY(form.about_form() && form.about_form()->isVisible());
        QVERIFY(program_ends([&] { form.quit_action()->trigger(); }));
        QVERIFY(!form.isVisible());
        QVERIFY(!form.timer1()->isActive());
        QCOMPARE(shown_windows<About_Form>(), 0);
    }

    // Save As goes through Save File's save, asking before it replaces a
    // file; the files saved and opened are offered again in Open Recent,
    // which opens one without the dialog.
    void save_as_and_open_recent()
    {
        Main_Form& form = started();
        const std::string a = folder_->path() + "/a.nec";
        const std::string b = folder_->path() + "/b.nec";
        scripted(form).answers.push_back(a);
        form.save_action()->trigger();
        QVERIFY(!scripted(form).asked.back().OverwritePrompt);
        scripted(form).answers.push_back(b);
        form.save_as_action()->trigger();
        QVERIFY(scripted(form).asked.back().OverwritePrompt);
        QCOMPARE(scripted(form).asked.back().FileName, a);  // the name of the design proposed
        QCOMPARE(read_file(b), read_file(a));
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - b.nec"));
        QCOMPARE(form.recent_files(), (QStringList{QString::fromStdString(b), QString::fromStdString(a)}));
        const QList<QAction*> recent = form.recent_menu()->actions();
        QVERIFY(recent.size() >= 2);
        QVERIFY2(recent[0]->text().startsWith(QStringLiteral("b.nec")), qPrintable(recent[0]->text()));
        QVERIFY2(recent[1]->text().startsWith(QStringLiteral("a.nec")), qPrintable(recent[1]->text()));

        std::string ten = fixture("deck_saved.txt");
        ten.replace(ten.find("14.1500,"), 8, "28.5000,");
        write_file(a, ten);
        const std::size_t asked = scripted(form).asked.size();
        recent[1]->trigger();
        QCOMPARE(scripted(form).asked.size(), asked);
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("28.500"));
        QCOMPARE(form.windowTitle(), QStringLiteral("Halvorn - a.nec"));
        QCOMPARE(form.undo_action()->text(), QStringLiteral("Undo Open File"));
        QCOMPARE(form.recent_files().first(), QString::fromStdString(a));

        // A file gone says so, and leaves the list.
        std::filesystem::remove(b);
        QString message;
        answer_next_message_box(message);
        form.open_recent(QString::fromStdString(b));
        QVERIFY2(message.contains(QStringLiteral("could not be opened")), qPrintable(message));
        QCOMPARE(form.recent_files(), QStringList{QString::fromStdString(a)});
        QCOMPARE(text_of(form, Box::Text9), QStringLiteral("28.500"));
    }

    // Each command's tooltip says what it varies and keeps and how many
    // engine runs it makes on the start-up design, as it makes them.
    void each_command_says_what_it_does_and_its_engine_runs()
    {
        for (const Command& c : commands()) {
            Main_Form& form = started();
            const QString caption = QString::fromUtf8(c.caption.data(), static_cast<int>(c.caption.size()));
            const QString tip = QTextDocumentFragment::fromHtml(form.button(c.button)->toolTip()).toPlainText();
            QVERIFY2(tip.startsWith(caption + QLatin1Char(':')), qPrintable(tip));
            const int before = form.world().engine->starts();
            QTest::mouseClick(form.button(c.button), Qt::LeftButton);
            const int runs = form.world().engine->starts() - before;
            const QString said = runs == 0   ? QStringLiteral("No engine run.")
                                 : runs == 1 ? QStringLiteral("One engine run.")
                                             : QStringLiteral("About %1 engine runs.").arg(runs);
            QVERIFY2(tip.endsWith(said), qPrintable(tip + " / " + said));
            if (runs > 1)
                QVERIFY2(tip.contains(QStringLiteral("varies")) && tip.contains(QStringLiteral("keeps")), qPrintable(tip));
        }
    }

    // Every button, box, list and table of every window the View menu opens
    // has a tooltip; so has each tab.
    void every_control_of_every_view_has_a_tooltip()
    {
        Main_Form& form = started();
        for (QAction* a : menu_named(form, "View")->actions())
            a->trigger();
        form.tradeoffs_action()->trigger();
        QVERIFY(settled(form));
        const QWidget* windows[] = {form.pattern_form(),  form.sweep_form(),    form.construction_form(),
                                    form.tradeoff_form(), form.sphere_form(),   form.conditions_form()};
        for (const QWidget* window : windows) {
            QVERIFY(window);
            int controls = 0;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
                    !qobject_cast<QAbstractItemView*>(w))
                    continue;
                // The parts of a list box, a table or a tab bar are theirs.
                bool part = false;
                for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                    part = part || qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p) ||
                           qobject_cast<QTabBar*>(p);
                if (part)
                    continue;
                ++controls;
                const QString what = window->objectName() + QLatin1Char('/') + w->metaObject()->className() +
                                     QLatin1Char(' ') + w->objectName() +
                                     (qobject_cast<QAbstractButton*>(w) ? QLatin1Char(' ') + qobject_cast<QAbstractButton*>(w)->text() : QString());
                QVERIFY2(!w->toolTip().isEmpty(), qPrintable(what));
            }
            QVERIFY2(controls >= 3, qPrintable(window->objectName()));
            for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i)
                    QVERIFY2(!tabs->tabToolTip(i).isEmpty(), qPrintable(tabs->tabText(i)));
        }
    }

    // About names the engine that runs the designs: the description as it
    // always read where that is a nec2++, nec2c where Debian's runs, and
    // what to install where there is none; every line whole in its label.
    void about_names_the_engine_that_runs()
    {
        const Temp_Folder nowhere;
        const struct {
            std::string path;
            const char* engine;
        } cases[] = {
            {adapter_dir() + ":" + system_path(), "NEC2++"},
            {system_path(), "nec2c"},
            {nowhere.path(), "(no engine)"},
        };
        for (const auto& c : cases) {
            const Path_Guard path(c.path);
            About_Form about;
            const QString text = about.label()->text();
            QCOMPARE(text, About_Form::about_text(QString::fromLatin1(c.engine)));
            QCOMPARE(text.split(QLatin1Char('\n'))[3], QString::fromLatin1(c.engine) + "  2 Element Yagi Optimization Tool");
            const QFontMetrics m(about.label()->font());
            for (const QString& line : text.split(QLatin1Char('\n')))
                QVERIFY2(m.horizontalAdvance(line) <= about.label()->contentsRect().width(), qPrintable(line));
        }
        const Path_Guard path(adapter_dir() + ":" + system_path());
        QCOMPARE(About_Form().label()->text(),
                 QStringLiteral("\nHalvorn\nVersion 1.1 Beta\nNEC2++  2 Element Yagi Optimization Tool\n"
                                "               \nWritten by\nThe Halvorn developers\nHalvorn project\n"));
    }
};

QTEST_MAIN(Desktop_Habits_Test)
#include "desktop_habits_test.moc"
