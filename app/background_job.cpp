#include "app/background_job.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include <QFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "state/failure.h"

// One job under way. Its context and its end are shared with the pool
// thread; the serial tells a job's late news from the next job's, which may
// live at the same address.
struct Background_Job::Run {
    // The latest progress not yet told, shared with the pool thread, and
    // whether a call to tell it is on its way to this thread.
    struct Latest {
        std::mutex mutex;
        std::optional<Progress> progress;
        bool on_its_way = false;
    };

    std::uint64_t serial = 0;
    std::shared_ptr<Run_Context> context;
    std::shared_ptr<End> end = std::make_shared<End>();
    std::shared_ptr<Latest> latest = std::make_shared<Latest>();
    std::chrono::steady_clock::time_point next_told{};  // no progress told before it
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
    // Progress comes on the pool thread and is carried over to this one, one
    // call on its way at a time; a queued call to this object is dropped
    // with it, and the object outlives every job it waits for.
    run->context = std::make_shared<Run_Context>([this, serial, latest = run->latest](const Progress& p) {
        {
            std::lock_guard lock(latest->mutex);
            latest->progress = p;
            if (latest->on_its_way)
                return;
            latest->on_its_way = true;
        }
        QMetaObject::invokeMethod(this, [this, serial] { tell_progress(serial); }, Qt::QueuedConnection);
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

void Background_Job::tell_progress(std::uint64_t serial)
{
    if (!run_ || run_->serial != serial)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < run_->next_told) {
        // Told a moment ago: the latest goes when the period is over, and
        // what comes meanwhile joins it.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(run_->next_told - now);
        QTimer::singleShot(wait, this, [this, serial] { tell_progress(serial); });
        return;
    }
    Progress p;
    {
        std::lock_guard lock(run_->latest->mutex);
        p = *run_->latest->progress;
        run_->latest->on_its_way = false;
    }
    run_->next_told = now + std::chrono::milliseconds(progress_period_ms);
    if (run_->progress)
        run_->progress(p);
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
    // The last progress is told before the end, however soon after the one
    // before it came.
    std::optional<Progress> untold;
    {
        std::lock_guard lock(ended->latest->mutex);
        if (ended->latest->on_its_way)
            untold = ended->latest->progress;
        ended->latest->on_its_way = false;
    }
    if (untold && ended->progress)
        ended->progress(*untold);
    if (ended->ended)
        ended->ended(*ended->end);
}
