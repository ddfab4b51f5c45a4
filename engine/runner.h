#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

struct World;

// Starts the NEC-2 engine "nec2++ -i i.txt -o o.txt" in the current folder
// and keeps track of that run, so that no evaluation reads another run's
// report and no wait lasts for ever.
class Engine_Runner {
public:
    static constexpr std::chrono::milliseconds default_limit{60000};

    explicit Engine_Runner(std::chrono::milliseconds limit = default_limit);
    ~Engine_Runner();
    Engine_Runner(const Engine_Runner&) = delete;
    Engine_Runner& operator=(const Engine_Runner&) = delete;

    // "nec2++" on the search path (a real nec2++ wins), else beside the
    // running program; empty when there is none.
    static std::string find_engine();

    // Starts the engine; fails when it cannot be started.
    void start();
    // Whether the engine of the last start has ended.
    bool ended();
    // Waits a moment for the engine; past the limit it is stopped and the
    // evaluation fails.
    void pause();
    // The engine ended without a report that could be read.
    [[noreturn]] void fail_without_report();
    // Lets the engine of the last start end, stopping it past the limit.
    void finish();

    // Start attempts so far, for tests of the start guard.
    int starts() const { return starts_; }

private:
    bool wait_for_end(std::chrono::milliseconds wait);
    void drain_said();
    void stop();
    void release();
    std::chrono::milliseconds elapsed() const;

    std::chrono::milliseconds limit_;
    pid_t pid_ = -1;       // the engine of the last start, until reaped
    int pidfd_ = -1;       // readable once it has ended
    int said_fd_ = -1;     // its error output
    std::string said_;     // the first of what it said there
    int status_ = 0;       // its wait status, once reaped
    std::chrono::steady_clock::time_point started_;
    int starts_ = 0;
};

// Deletes "o.txt", starts the engine on "i.txt" and returns once a reading
// of its report has found every result.
void get_output_data(World& w);

// One evaluation of the design in the working state: write_input_file, then
// get_output_data. A design the engine cannot compute (check_design) fails
// in between, before any engine start.
void evaluate(World& w);
