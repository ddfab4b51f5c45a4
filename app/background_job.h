#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "state/run_context.h"

// A window's long work, one job at a time, on Qt's thread pool with a run
// context of its own. The job's progress and its end reach the window's
// thread through callbacks; a job that was stopped and waited for, dropped
// or superseded is told nothing more. Progress is told at once, then at
// most once every progress_period_ms, the latest of what came meanwhile
// (a map reports each of its thousands of designs, and each told is a
// repaint), and the last is told before the end.
class Background_Job : public QObject {
public:
    struct End {
        enum class Kind { succeeded, stopped, failed };
        Kind kind = Kind::succeeded;
        std::string message;      // what failed
        bool unexpected = false;  // a failure that is no Failure of the core
    };
    using Work = std::function<void(Run_Context&)>;
    using On_Progress = std::function<void(const Progress&)>;
    using On_End = std::function<void(const End&)>;

    static constexpr int progress_period_ms = 50;

    explicit Background_Job(QObject* parent = nullptr);
    // Drops the running job.
    ~Background_Job() override;

    // Runs `work` on a pool thread (it must touch no widget); a job still
    // running is dropped first. `progress` and `ended` run on this object's
    // thread; `ended` once, after which running() is false.
    void start(Work work, On_Progress progress, On_End ended);
    bool running() const { return run_ != nullptr; }
    // Stops the running job, waits for its end (milliseconds after the stop)
    // and reports it as stopped, or as it came to, before returning.
    void stop();
    // Stops the running job and waits for it, reporting nothing.
    void drop();

private:
    struct Run;
    void finish(const Run* run);
    void tell_progress(std::uint64_t serial);

    std::unique_ptr<Run> run_;
};
