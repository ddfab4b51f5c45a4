#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

// The NEC-2 engine's process: found on the search path, started in a folder
// in a process group of its own, waited for within a time limit and stopped
// with its whole group: "nec2++ -i i.txt -o o.txt" when a nec2++ is on the
// search path, else Debian's nec2c itself as "nec2c -ii.txt -oo.txt". It
// knows nothing of decks, reports or windows.
class Engine_Runner {
public:
    static constexpr std::chrono::milliseconds default_limit{60000};

    explicit Engine_Runner(std::chrono::milliseconds limit = default_limit);
    ~Engine_Runner();
    Engine_Runner(const Engine_Runner&) = delete;
    Engine_Runner& operator=(const Engine_Runner&) = delete;

    // "nec2++" on the search path (a real nec2++ wins), else "nec2c" there;
    // empty when there is neither.
    static std::string find_engine();

    // The engine is looked up once per command: a start in the same command
    // (by its serial number) as the last one uses the program found then.
    void look_up_for(std::uint64_t command);

    // Holds the current folder for this runner's evaluation against other
    // Halvorns, waiting for it within the time limit; the engine started
    // meanwhile holds it too, until it ends.
    void hold_folder();
    // Lets the folder go, as far as this runner is concerned.
    void let_go_folder();

    // Starts the engine; fails when it cannot be started. With a `folder`,
    // the engine runs there instead of in the current folder.
    void start(const std::string& folder = {});
    // Whether the engine of the last start has ended. Once it has, whatever
    // is left of its process group is ended too: nothing it started holds
    // the folder any longer.
    bool ended();
    // Waits for the engine until its end or for at most `wait`; past the
    // limit it is stopped and the run fails.
    void pause(std::chrono::milliseconds wait);
    // Makes every pause last `pause`, whatever its caller asks: a runner
    // whose pause lasts the whole limit looks at the report only once the
    // engine has ended.
    void set_pause(std::chrono::milliseconds pause) { fixed_pause_ = pause; }
    // Whether the engine of the last start ended by itself with status 0.
    bool ended_well() const;
    // The wait status of the engine of the last start, once it has ended.
    int status() const { return status_; }
    // The first of what the engine of the last start said on its error
    // output.
    const std::string& said();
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
    void reap(bool wait);
    void release();
    std::chrono::milliseconds elapsed() const;

    std::chrono::milliseconds limit_;
    std::optional<std::chrono::milliseconds> fixed_pause_;
    pid_t pid_ = -1;       // the engine of the last start, until reaped
    pid_t group_ = -1;     // the process group of the last start
    int pidfd_ = -1;       // readable once it has ended
    int said_fd_ = -1;     // its error output
    int folder_fd_ = -1;   // the held folder, locked
    int group_slot_ = -1;  // its place among the live runs
    std::string said_;     // the first of what it said there
    int status_ = 0;       // its wait status, once reaped
    std::chrono::steady_clock::time_point started_;
    int starts_ = 0;
    int look_ups_ = 0;
    std::string program_;         // the engine found for the command below
    std::uint64_t command_ = 0;   // the command it was found in
};
