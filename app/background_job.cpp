#include "app/background_job.h"

#include <cstdint>
#include <exception>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "state/failure.h"

// One job under way. Its context and its end are shared with the pool
// thread; the serial tells a job's late news from the next job's, which may
// live at the same address.
struct Background_Job::Run {
    std::uint64_t serial = 0;
    std::shared_ptr<Run_Context> context;
    std::shared_ptr<End> end = std::make_shared<End>();
    On_Progress progress;
    On_End ended;
    QFuture<void> future;

    // The stop is seen within milliseconds, even while an engine runs.
    void stop_and_wait()
    {
        context->stop();
        future.waitForFinished();
    }
};

Background_Job::Background_Job(QObject* parent) : QObject(parent) {}

Background_Job::~Background_Job() { drop(); }

void Background_Job::start(Work work, On_Progress progress, On_End ended)
{
    drop();
    static std::uint64_t serials = 0;
    auto run = std::make_unique<Run>();
    const std::uint64_t serial = run->serial = ++serials;
    run->progress = std::move(progress);
    run->ended = std::move(ended);
    // Progress comes on the pool thread and is carried over to this one; a
    // queued call to this object is dropped with it, and the object outlives
    // every job it waits for.
    run->context = std::make_shared<Run_Context>([this, serial](const Progress& p) {
        QMetaObject::invokeMethod(
            this,
            [this, serial, p] {
                if (run_ && run_->serial == serial && run_->progress)
                    run_->progress(p);
            },
            Qt::QueuedConnection);
    });
    run->future = QtConcurrent::run([this, serial, context = run->context, end = run->end, work = std::move(work)] {
        try {
            context->check();  // stopped before it began
            work(*context);
        } catch (const Stopped&) {
            end->kind = End::Kind::stopped;
        } catch (const Failure& e) {
            end->kind = End::Kind::failed;
            end->message = e.what();
        } catch (const std::exception& e) {
            end->kind = End::Kind::failed;
            end->message = e.what();
            end->unexpected = true;
        } catch (...) {
            end->kind = End::Kind::failed;
            end->message = "an unknown fault";
            end->unexpected = true;
        }
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                if (run_ && run_->serial == serial)
                    finish(run_.get());
            },
            Qt::QueuedConnection);
    });
    run_ = std::move(run);
}

void Background_Job::stop()
{
    if (!run_)
        return;
    run_->stop_and_wait();
    finish(run_.get());
}

void Background_Job::drop()
{
    if (!run_)
        return;
    const std::unique_ptr<Run> run = std::move(run_);
    run->stop_and_wait();
}

void Background_Job::finish(const Run* run)
{
    if (run != run_.get())
        return;  // told already
    // Over before it is told, so that the window may start the next job.
    const std::unique_ptr<Run> ended = std::move(run_);
    if (ended->ended)
        ended->ended(*ended->end);
}
