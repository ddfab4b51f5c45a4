#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/conditions_form.h"
#include "app/construction_form.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sphere_form.h"
#include "app/sweep_form.h"
#include "support/scripted_dialog.h"
#include "support/test_support.h"

// Points the windows' remembered settings to a new empty folder, which
// lasts until the next call: no test reads what another left, nor touches
// the user's own.
inline QString fresh_settings()
{
    static std::unique_ptr<QTemporaryDir> folder;
    folder = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder->path());
    return folder->path();
}

// What a window test stands on: a folder of its own as the working folder,
// the real engine (Halvorn's adapter and Debian's nec2c) first on the search
// path, where asked the private runs counted in that folder, and the program
// once the test starts it; gone again in the reverse order.
class Window_Fixture {
protected:
    void set_up(bool count_runs = false)
    {
        folder_ = std::make_unique<Temp_Folder>();
        path_ = std::make_unique<Path_Guard>(adapter_dir() + ":" + system_path());
        if (count_runs)
            runs_ = std::make_unique<Counted_Runs>(folder_->path());
    }
    void tear_down()
    {
        form_.reset();
        runs_.reset();
        path_.reset();
        folder_.reset();
    }

    std::unique_ptr<Temp_Folder> folder_;
    std::unique_ptr<Path_Guard> path_;
    std::unique_ptr<Counted_Runs> runs_;
    std::unique_ptr<Main_Form> form_;
};

// The program's start-up as main() runs it, with a scripted file dialog, into
// `form`; closing its windows does not end the test program. The windows
// remember nothing of before unless `again`: a run after the last.
inline Main_Form& start_main_form(std::unique_ptr<Main_Form>& form, bool again = false)
{
    QApplication::setQuitOnLastWindowClosed(false);
    form.reset();  // its windows keep what they remember before the new folder
    if (!again)
        fresh_settings();
    form = std::make_unique<Main_Form>(std::make_unique<Scripted_Dialog>());
    form->run_start_up();
    return *form;
}

// The same with the splash's tick brought forward, once the main window shows.
inline Main_Form& started_main_form(std::unique_ptr<Main_Form>& form, bool again = false)
{
    Main_Form& started = start_main_form(form, again);
    started.timer1()->setInterval(0);
    if (!QTest::qWaitFor([&] { return started.isVisible(); }))
        QTest::qFail("the main window was not shown", __FILE__, __LINE__);
    return started;
}

// Types into a box as the user does, replacing its text.
inline void type_into(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// The conditions window, opened from the View menu as the user does.
inline Conditions_Form& opened_conditions(Main_Form& form)
{
    form.conditions_action()->trigger();
    return *form.conditions_form();
}

// Chooses an entry of a list box as the user does.
inline void choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Types a value into a box and presses Return, as the user does.
inline void enter(QLineEdit* box, const QString& text)
{
    box->setFocus();
    type_into(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The program's conditions changed as the conditions window would change them.
inline void set_world(Main_Form& form, const std::function<void(Conditions&)>& change)
{
    Conditions c = form.document().conditions();
    change(c);
    form.document().set_conditions(c);
}

// What a box of the main window shows.
inline QString text_of(Main_Form& form, Box box) { return form.box(box)->text(); }

// The windows (or tabs) of kind `Window` that are shown.
template <class Window>
int shown_windows()
{
    int n = 0;
    // A window of its own or a tab of the views window.
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<Window*>(w) && w->isVisible())
            ++n;
    return n;
}

// Accepts the next message box that appears, keeping its text.
inline void answer_next_message_box(QString& text)
{
    QTimer::singleShot(0, [&text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->accept();
        }
    });
}

// Answers the next message box that appears with one of its buttons (Save,
// Discard or Cancel of the question whether to save), keeping its text.
inline void answer_next_message_box(QString& text, QMessageBox::StandardButton answer)
{
    QTimer::singleShot(0, [&text, answer] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            if (QAbstractButton* button = box->button(answer))
                button->click();
            else
                box->reject();
        }
    });
}

// Until the views' jobs have ended and their ends are drawn; false when one
// runs on past the limit.
inline bool settled(Main_Form& form, int limit_ms = 60000)
{
    const auto computing = [&] {
        if (form.document().solving())
            return true;
        for (View_Form* view : {static_cast<View_Form*>(form.pattern_form()), static_cast<View_Form*>(form.sweep_form()),
                                static_cast<View_Form*>(form.construction_form()),
                                static_cast<View_Form*>(form.sphere_form())})
            if (view && view->computing())
                return true;
        return false;
    };
    return QTest::qWaitFor([&] { return !computing(); }, limit_ms);
}

// The program after start-up, with the real engine, and its sweep window
// open over 14.0 to 14.3 MHz in steps of 10 kHz, so that the design
// frequency 14.15 is point 15.
inline Sweep_Form& opened_sweep_over_20m(std::unique_ptr<Main_Form>& started)
{
    Main_Form& form = started_main_form(started);
    form.sweep_action()->trigger();
    Sweep_Form* sweep = form.sweep_form();
    if (!sweep)
        QTest::qFail("no sweep window", __FILE__, __LINE__);
    type_into(sweep->start_box(), QStringLiteral("14.0"));
    type_into(sweep->stop_box(), QStringLiteral("14.3"));
    type_into(sweep->points_box(), QStringLiteral("31"));
    sweep->refresh_button()->click();
    if (!settled(form))
        QTest::qFail("the sweep window's job did not end", __FILE__, __LINE__);
    return *sweep;
}
