#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

#include "app/application.h"
#include "app/main_form.h"
#include "app/pattern_form.h"
#include "app/sweep_form.h"
#include "support/test_support.h"
#include "support/window_support.h"

namespace {

constexpr int slow_ms = 4000;  // each engine run of a slowed job

// The views as their menu opens them.
enum class View { pattern, sweep };

View_Form* view_of(Main_Form& form, View view)
{
    return view == View::pattern ? static_cast<View_Form*>(form.pattern_form()) : form.sweep_form();
}

QPushButton* refresh_of(Main_Form& form, View view)
{
    return view == View::pattern ? form.pattern_form()->refresh_button() : form.sweep_form()->refresh_button();
}

// What a view draws, as one value to compare: the curve of each plot.
std::vector<QList<QPointF>> drawn(Main_Form& form, View view)
{
    if (view == View::pattern)
        return {form.pattern_form()->curve(Plane::azimuth)->points(), form.pattern_form()->curve(Plane::elevation)->points()};
    std::vector<QList<QPointF>> curves;
    for (int i = 0; i < 3; ++i)
        for (QAbstractSeries* s : form.sweep_form()->chart(i)->series())
            curves.push_back(static_cast<QLineSeries*>(s)->points());
    return curves;
}

// Counts the events of one type a widget receives.
class Event_Counter : public QObject {
public:
    Event_Counter(QWidget* widget, QEvent::Type type) : type_(type) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type_;
        return false;
    }

private:
    QEvent::Type type_;
};

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }
bool group_alive(long pid) { return ::kill(-static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH; }

} // namespace

// The views' jobs against an engine slowed to seconds a run (the fake
// engine pausing, then Debian's nec2c on the same deck), private folders in
// a TMPDIR of the test's own.
class View_Job_Test : public QObject, protected Window_Fixture {
    Q_OBJECT

    // The program started, the view opened and drawn with the real engine at
    // full speed; from then on every engine run is slowed.
    View_Form& opened(View view)
    {
        Main_Form& form = started_main_form(form_);
        (view == View::pattern ? form.pattern_action() : form.sweep_action())->trigger();
        if (view == View::pattern)  // over a ground: three runs a recompute
            set_world(form, [](Conditions& c) { c.ground = Ground::perfect; });
        if (!settled(form))
            QTest::qFail("the view's first job did not end", __FILE__, __LINE__);
        path_.reset();  // first, for a guard puts back what it found
        path_ = std::make_unique<Path_Guard>(fake_engine_dir() + ":" + system_path());
        write_file("slow.cfg", "real " + std::to_string(slow_ms) + "\n");
        return *view_of(form, view);
    }

    // Until the slowed engine has started in its private folder.
    bool engine_started(std::size_t runs = 1)
    {
        return QTest::qWaitFor([&] { return runs_->engine_pids().size() >= runs; }, 10000);
    }

private slots:
    void initTestCase() { prepare_application(); }
    void init() { set_up(true); }  // with the private runs counted
    void cleanup() { tear_down(); }

    void a_slow_job_leaves_the_windows_live_and_every_way_of_ending_it_leaves_nothing_data()
    {
        QTest::addColumn<View>("view");
        QTest::addColumn<QString>("ending");
        for (const auto& [view, name] : {std::pair{View::pattern, "pattern"}, {View::sweep, "sweep"}})
            for (const char* ending : {"Stop", "close the view", "quit"})
                QTest::newRow((std::string(name) + ", " + ending).c_str()) << view << QString::fromLatin1(ending);
    }
    void a_slow_job_leaves_the_windows_live_and_every_way_of_ending_it_leaves_nothing()
    {
        QFETCH(View, view);
        QFETCH(QString, ending);
        View_Form& v = opened(view);
        Main_Form& form = *form_;
        const auto before = drawn(form, view);
        QVERIFY(v.job_text().isEmpty());
        QSignalSpy recomputed(&v, &View_Form::recomputed);

        refresh_of(form, view)->click();
        QVERIFY(engine_started());
        QVERIFY(v.computing());
        // The job's line comes once the job has run a moment.
        QTRY_VERIFY(v.stop_button()->isVisible());
        QVERIFY(v.progress_bar()->isVisible());
        QVERIFY2(v.job_text().startsWith(QStringLiteral("Computing")), qPrintable(v.job_text()));
        if (view == View::pattern)  // over ground three engine runs: a bar that counts them
            QTRY_COMPARE(v.progress_bar()->maximum(), 3);

        // While the engine runs, what is typed takes effect at once, in the
        // main window and in the view, and both windows paint.
        type_into(form.box(Box::Text12), QStringLiteral(".002"));
        QCOMPARE(form.world().panel.text(Box::Text12), std::string(".002"));
        QLineEdit* input = view == View::pattern ? opened_conditions(form).height_box() : form.sweep_form()->points_box();
        type_into(input, QStringLiteral("7"));
        QCOMPARE(input->text(), QStringLiteral("7"));
        Event_Counter main_paints(form.centralWidget(), QEvent::Paint);
        Event_Counter view_paints(&v, QEvent::Paint);
        form.centralWidget()->update();
        v.update();
        QTRY_VERIFY(main_paints.count > 0 && view_paints.count > 0);
        QVERIFY2(v.computing(), "the job ended before the test could use the windows");
        const std::vector<long> pids = runs_->engine_pids();
        QVERIFY(alive(pids.back()));
        QCOMPARE(runs_->private_folders(), 1);

        QElapsedTimer took;
        took.start();
        if (ending == QStringLiteral("Stop")) {
            QTest::mouseClick(v.stop_button(), Qt::LeftButton);
        } else if (ending == QStringLiteral("close the view")) {
            v.close();
        } else {
            // The boxes were typed into: the question whether to save comes first.
            QString question;
            answer_next_message_box(question, QMessageBox::Discard);
            form.close();
            QVERIFY2(question.contains(QStringLiteral("Save it before closing")), qPrintable(question));
            form_.reset();  // the program's end
        }
        // The stop ends the job and its engine, not the engine's run.
        QVERIFY2(took.elapsed() < slow_ms / 2, qPrintable(QString::number(took.elapsed())));
        for (long pid : pids) {
            QVERIFY(!alive(pid));
            QVERIFY(!group_alive(pid));
        }
        QCOMPARE(runs_->private_folders(), 0);
        if (!form_)
            return;

        QVERIFY(!v.computing());
        QCOMPARE(v.job_text(), QStringLiteral("Stopped"));
        QCOMPARE(recomputed.count(), 1);
        QVERIFY(!v.stop_button()->isVisible());
        QVERIFY(!v.progress_bar()->isVisible());
        // The plots drawn before stay, and no line of failure replaces them.
        QCOMPARE(drawn(form, view), before);
        if (view == View::pattern) {
            QVERIFY(form.pattern_form()->message().isEmpty());
            QVERIFY(form.pattern_form()->pattern().has_value());
        } else {
            QVERIFY(form.sweep_form()->message().isEmpty());
            QVERIFY(form.sweep_form()->sweep().has_value());
        }
        // Nothing more comes of the stopped job.
        QTest::qWait(50);
        QCOMPARE(recomputed.count(), 1);
        QCOMPARE(runs_->engine_pids().size(), pids.size());
    }

    // A job shorter than a moment shows no line at all: a pattern in free
    // space with the engine at full speed ends long before it would.
    void a_short_job_shows_no_line()
    {
        View_Form& v = opened(View::pattern);
        path_.reset();  // the engine at full speed again
        Main_Form& form = *form_;
        set_world(form, [](Conditions& c) { c.ground = Ground::free_space; });
        QVERIFY(settled(form));
        Event_Counter shows(v.stop_button(), QEvent::Show);
        Event_Counter bar_shows(v.progress_bar(), QEvent::Show);
        QSignalSpy recomputed(&v, &View_Form::recomputed);
        refresh_of(form, View::pattern)->click();
        QVERIFY(recomputed.wait(5000));
        QVERIFY(form.pattern_form()->message().isEmpty());
        QTest::qWait(View_Form::job_line_delay_ms + 50);  // past the moment the line would have come
        QCOMPARE(shows.count, 0);
        QCOMPARE(bar_shows.count, 0);
        QVERIFY(v.job_text().isEmpty());
    }

    // A Refresh that cannot start (the boxes hold no design) still ends the
    // job under way: its engine goes, and so does its line.
    void a_refresh_the_view_declines_ends_the_running_job_and_its_line()
    {
        View_Form& v = opened(View::pattern);
        Main_Form& form = *form_;
        refresh_of(form, View::pattern)->click();
        QVERIFY(engine_started());
        QTRY_VERIFY(v.stop_button()->isVisible());
        const long pid = runs_->engine_pids().front();
        type_into(form.box(Box::Text9), QStringLiteral("tall"));
        refresh_of(form, View::pattern)->click();
        QVERIFY(!v.computing());
        QVERIFY(v.stop_button()->isHidden());
        QVERIFY(v.progress_bar()->isHidden());
        QVERIFY(v.job_text().isEmpty());
        QTRY_VERIFY(!alive(pid));
        QCOMPARE(runs_->private_folders(), 0);
    }

    // A command that changes the design returns before the views' jobs for
    // it end: they start after it, and it waits for none of them.
    void a_command_does_not_wait_for_the_views()
    {
        View_Form& sweep = opened(View::sweep);
        Main_Form& form = *form_;
        form.pattern_action()->trigger();
        View_Form& pattern = *form.pattern_form();
        QVERIFY(engine_started());
        QVERIFY(pattern.computing());
        pattern.stop();
        write_file("opened.nec", fixture("deck_saved.txt"));
        static_cast<Scripted_Dialog&>(form.cd1()).answers.push_back(folder_->path() + "/opened.nec");
        QElapsedTimer took;
        took.start();
        form.open_action()->trigger();  // Open File: no engine run of its own
        QVERIFY2(took.elapsed() < slow_ms / 2, qPrintable(QString::number(took.elapsed())));
        QVERIFY(sweep.computing());
        QVERIFY(pattern.computing());
        // The sweep's run, and the pattern's two cuts at once in free space,
        // each in a folder of its own.
        QTRY_COMPARE_WITH_TIMEOUT(runs_->private_folders(), 3, 10000);
    }

    // Refresh, or a change of the view's inputs, while a job runs: the
    // first job ends at once, and only the later one is drawn.
    void a_newer_recompute_supersedes_the_running_one_data()
    {
        QTest::addColumn<View>("view");
        QTest::newRow("pattern, another ground") << View::pattern;
        QTest::newRow("sweep, Refresh with other points") << View::sweep;
    }
    void a_newer_recompute_supersedes_the_running_one()
    {
        QFETCH(View, view);
        View_Form& v = opened(view);
        write_file("slow.cfg", "real 1500\n");
        Main_Form& form = *form_;
        QSignalSpy recomputed(&v, &View_Form::recomputed);

        refresh_of(form, view)->click();
        QVERIFY(engine_started());
        const long first = runs_->engine_pids().front();
        if (view == View::pattern) {
            set_world(form, [](Conditions& c) { c.ground = Ground::average; });
        } else {
            type_into(form.sweep_form()->points_box(), QStringLiteral("5"));
            refresh_of(form, view)->click();
        }
        QVERIFY(!alive(first));
        QVERIFY(v.computing());
        QVERIFY(settled(form));
        QCOMPARE(recomputed.count(), 1);
        QVERIFY(v.job_text().isEmpty());
        if (view == View::pattern) {
            QCOMPARE(form.pattern_form()->pattern()->elevation.ground, Ground::average);
            QVERIFY(form.pattern_form()->pattern()->elevation_figures.take_off.has_value());
        } else {
            QCOMPARE(form.sweep_form()->sweep()->points.size(), std::size_t(5));
            // The sweep before is the one drawn before, not the superseded one.
            QCOMPARE(form.sweep_form()->previous()->points.size(), std::size_t(41));
        }
        QCOMPARE(runs_->private_folders(), 0);
    }
};

QTEST_MAIN(View_Job_Test)
#include "view_job_test.moc"
