#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <sys/types.h>

struct World;
class Panel;

// Starts the NEC-2 engine in the current folder and keeps track of that run,
// so that no evaluation reads another run's report and no wait lasts for
// ever: "nec2++ -i i.txt -o o.txt" when a nec2++ is on the search path, else
// Debian's nec2c itself as "nec2c -ii.txt -oo.txt".
class Engine_Runner {
public:
    static constexpr std::chrono::milliseconds default_limit{60000};
    // How long a wait for the engine lasts before the window is repainted:
    // at about 30 paints a second nothing a person can see is lost.
    static constexpr std::chrono::milliseconds repaint_period{30};

    explicit Engine_Runner(std::chrono::milliseconds limit = default_limit);
    ~Engine_Runner();
    Engine_Runner(const Engine_Runner&) = delete;
    Engine_Runner& operator=(const Engine_Runner&) = delete;

    // "nec2++" on the search path (a real nec2++ wins), else "nec2c" there;
    // empty when there is neither.
    static std::string find_engine();

    // The engine is looked up once per command: a start in the same command
    // of the panel as the last one (or, outside commands, after the same
    // one) uses the program found then.
    void look_up_for(const Panel& panel);

    // Holds the current folder for this runner's evaluation against other
    // Halvorns, waiting for it within the time limit; the engine started
    // meanwhile holds it too, until it ends.
    void hold_folder();
    // Lets the folder go, as far as this runner is concerned.
    void let_go_folder();

    // Starts the engine; fails when it cannot be started. With a `folder`,
    // the engine runs there instead of in the current folder.
    void start(const std::string& folder = {});
    // Whether the engine of the last start has ended.
    bool ended();
    // Waits for the engine until its end or until a repaint is due; past the
    // limit it is stopped and the evaluation fails.
    void pause();
    // How long pause() waits at most before a repaint (repaint_period unless
    // set); a runner whose pause lasts the whole limit looks at the report
    // only once the engine has ended.
    void set_pause(std::chrono::milliseconds pause) { pause_ = pause; }
    // The engine ended without a report that could be read.
    [[noreturn]] void fail_without_report();
    // The engine ended with a report that is not whole, in `folder` (the
    // current one when empty).
    [[noreturn]] void fail_cut_report(const std::string& folder = {});
    // Once the engine has ended, only a whole report counts: one that does
    // not end as the engine's reports end fails, as without a report when
    // the engine did not end well, else as cut short.
    void refuse_unfinished(const std::string& report, const std::string& folder = {});
    // Whether the engine of the last start ended by itself with status 0.
    bool ended_well() const;
    // Lets the engine of the last start end, stopping it past the limit.
    void finish();
    // Ends the engine of the last start and its whole process group now.
    void abandon() { stop(); }

    // Start attempts so far, for tests of the start guard.
    int starts() const { return starts_; }
    // Look-ups of the engine along the search path so far.
    int look_ups() const { return look_ups_; }

private:
    bool wait_for_end(std::chrono::milliseconds wait);
    void drain_said();
    void stop();
    void release();
    std::chrono::milliseconds elapsed() const;

    std::chrono::milliseconds limit_;
    std::chrono::milliseconds pause_ = repaint_period;
    pid_t pid_ = -1;       // the engine of the last start, until reaped
    pid_t group_ = -1;     // the process group of the last start
    int pidfd_ = -1;       // readable once it has ended
    int said_fd_ = -1;     // its error output
    int folder_fd_ = -1;   // the held folder, locked
    std::string said_;     // the first of what it said there
    std::string report_said_;  // the last line of a report it gave up on
    int status_ = 0;       // its wait status, once reaped
    std::chrono::steady_clock::time_point started_;
    int starts_ = 0;
    int look_ups_ = 0;
    std::string program_;         // the engine found for the command below
    std::uint64_t command_ = 0;   // the command it was found in
};

// Deletes "o.txt", starts the engine on "i.txt" and returns once a reading
// of its report has found every result.
void get_output_data(World& w);

// One evaluation of the design in the working state: write_input_file, then
// get_output_data, with the folder held for them. A design the engine cannot
// compute (check_design) fails in between, before any engine start.
void evaluate(World& w);
