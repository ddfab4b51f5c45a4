#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "state/failure.h"

// How far a piece of long work has come: steps done of steps in all, and a
// few words on what it is doing now.
struct Progress {
    long done = 0;
    long total = 0;
    std::string text;
};

// The end of work that a stop asked for. Every face shows it as "Stopped",
// never as an error.
class Stopped : public Failure {
public:
    Stopped() : Failure("Stopped") {}
};

// What long work carries with it: a stop request, which any thread may make
// and the work sees within a few milliseconds (an engine run included), and
// the work's own progress, handed to whoever watches. One context serves one
// job; the work's thread calls report() and check(), any thread stop().
class Run_Context {
public:
    using Watcher = std::function<void(const Progress&)>;

    Run_Context() = default;
    explicit Run_Context(Watcher watcher) : watcher_(std::move(watcher)) {}
    Run_Context(const Run_Context&) = delete;
    Run_Context& operator=(const Run_Context&) = delete;

    // Asks the work to stop; safe from any thread, and more than once.
    void stop() { stop_.test_and_set(std::memory_order_relaxed); }
    bool stop_requested() const { return stop_.test(std::memory_order_relaxed); }
    // Ends the work with Stopped once a stop has been asked for.
    void check() const
    {
        if (stop_requested())
            throw Stopped();
    }

    // The work reports how far it has come; the watcher (if any) is called
    // on the work's thread, so it must only hand the figures on.
    void report(long done, long total, std::string text = {})
    {
        Progress progress{done, total, std::move(text)};
        {
            std::lock_guard lock(mutex_);
            last_ = progress;
        }
        if (watcher_)
            watcher_(progress);
    }
    // The last progress reported, from any thread.
    Progress progress() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

    // A context for work nobody watches or stops (a test, a single command).
    static Run_Context& none()
    {
        thread_local Run_Context unwatched;
        return unwatched;
    }

private:
    std::atomic_flag stop_;  // clear until a stop
    Watcher watcher_;
    mutable std::mutex mutex_;
    Progress last_;
};
