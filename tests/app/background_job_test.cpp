#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "app/background_job.h"
#include "state/failure.h"

namespace {

using Kind = Background_Job::End::Kind;

// Work that reports its steps until it is stopped, its name as their total.
void until_stopped(Run_Context& context, long name = 0)
{
    for (long step = 1;; ++step) {
        context.report(step, name);
        context.check();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

// The one way the windows run their long work.
class Background_Job_Test : public QObject {
    Q_OBJECT

private slots:
    void an_end_is_told_once_on_the_window_thread_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("unexpected");
        QTest::newRow("done") << 0 << int(Kind::succeeded) << "" << false;
        QTest::newRow("a failure of the core") << 1 << int(Kind::failed) << "no engine" << false;
        QTest::newRow("any other exception") << 2 << int(Kind::failed) << "vector" << true;
        QTest::newRow("a stop the work saw") << 3 << int(Kind::stopped) << "" << false;
        QTest::newRow("no exception at all") << 4 << int(Kind::failed) << "an unknown fault" << true;
    }
    void an_end_is_told_once_on_the_window_thread()
    {
        QFETCH(int, fault);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(bool, unexpected);
        Background_Job job;
        std::vector<Background_Job::End> ends;
        std::vector<long> steps;
        bool on_window_thread = true;
        job.start(
            [fault](Run_Context& context) {
                context.report(1, 2);
                context.report(2, 2);
                switch (fault) {
                case 1: throw Failure("no engine");
                case 2: throw std::out_of_range("vector");
                case 3: throw Stopped();
                case 4: throw 42;
                default: break;
                }
            },
            [&](const Progress& p) {
                on_window_thread &= QThread::currentThread() == QCoreApplication::instance()->thread();
                steps.push_back(p.done);
            },
            [&](const Background_Job::End& end) {
                on_window_thread &= QThread::currentThread() == QCoreApplication::instance()->thread();
                QVERIFY(!job.running());
                ends.push_back(end);
            });
        QVERIFY(job.running());
        QTRY_COMPARE(ends.size(), std::size_t(1));
        QCoreApplication::processEvents();
        QCOMPARE(ends.size(), std::size_t(1));
        QCOMPARE(int(ends[0].kind), kind);
        QCOMPARE(QString::fromStdString(ends[0].message), message);
        QCOMPARE(ends[0].unexpected, unexpected);
        // The last progress before the end, the one before it if it was
        // told before the last came.
        QVERIFY(steps == (std::vector<long>{2}) || steps == (std::vector<long>{1, 2}));
        QVERIFY(on_window_thread);
    }

    // Progress faster than a window can show it comes as the latest of it,
    // a few times, not each step: each told is a repaint; the last step is
    // told before the end.
    void a_burst_of_progress_is_told_as_its_latest()
    {
        Background_Job job;
        std::vector<long> told;
        bool ended = false;
        constexpr long steps = 20000;
        job.start(
            [](Run_Context& context) {
                for (long i = 1; i <= steps; ++i)
                    context.report(i, steps);
            },
            [&](const Progress& p) {
                QVERIFY(!ended);
                told.push_back(p.done);
            },
            [&](const Background_Job::End&) { ended = true; });
        QTRY_VERIFY(ended);
        QVERIFY(!told.empty());
        QCOMPARE(told.back(), steps);
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QVERIFY2(told.size() < 100, std::to_string(told.size()).c_str());
    }

    // A stop is told before stop() returns, and never again.
    void a_stop_waits_and_tells_it_at_once()
    {
        Background_Job job;
        std::atomic<bool> began = false;
        std::vector<Kind> ends;
        job.start(
            [&](Run_Context& context) {
                began = true;
                until_stopped(context);
            },
            {}, [&](const Background_Job::End& end) { ends.push_back(end.kind); });
        QTRY_VERIFY(began);
        job.stop();
        QCOMPARE(ends, std::vector<Kind>{Kind::stopped});
        QVERIFY(!job.running());
        QTest::qWait(50);
        QCOMPARE(ends, std::vector<Kind>{Kind::stopped});
        job.stop();  // nothing runs: nothing to tell
        QCOMPARE(ends.size(), std::size_t(1));
    }

    // A job superseded or dropped, or whose owner goes, is told nothing
    // more: neither its progress already on its way nor its end.
    void a_dropped_job_is_heard_of_no_more()
    {
        std::atomic<bool> first_began = false;
        std::atomic<bool> first_ended = false;
        // Which job's progress (its name) or end (less its name) reached
        // us, whatever callback took it.
        std::vector<long> heard;
        const auto progress = [&](const Progress& p) { heard.push_back(p.total); };
        std::optional<Background_Job> job(std::in_place);
        job->start(
            [&](Run_Context& context) {
                first_began = true;
                try {
                    until_stopped(context, 1);
                } catch (...) {
                    first_ended = true;
                    throw;
                }
            },
            progress, [&](const Background_Job::End&) { heard.push_back(-1); });
        QTRY_VERIFY(first_began);
        QTest::qWait(20);  // some of its progress is queued
        std::atomic<bool> second_began = false;
        job->start(
            [&](Run_Context& context) {
                second_began = true;
                until_stopped(context, 2);
            },
            progress, [&](const Background_Job::End&) { heard.push_back(-2); });
        QVERIFY(first_ended);  // waited for
        heard.clear();
        QTRY_VERIFY(second_began);
        QTRY_VERIFY(!heard.empty());
        for (long who : heard)
            QCOMPARE(who, 2L);
        job->drop();
        QVERIFY(!job->running());
        heard.clear();
        QTest::qWait(50);
        QVERIFY(heard.empty());

        // Its owner going waits for it, and tells nothing.
        std::atomic<bool> third_ended = false;
        job->start(
            [&](Run_Context& context) {
                try {
                    until_stopped(context, 3);
                } catch (const Stopped&) {
                    third_ended = true;
                    throw;
                }
            },
            progress, [&](const Background_Job::End&) { heard.push_back(-3); });
        QTest::qWait(20);
        job.reset();
        QVERIFY(third_ended);
        heard.clear();
        QTest::qWait(50);
        QVERIFY(heard.empty());
    }
};

QTEST_GUILESS_MAIN(Background_Job_Test)
#include "background_job_test.moc"
