#include "engine/runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/folder.h"
#include "state/live_runs.h"
#include "state/numbers.h"
#include "state/os.h"

// The engine is started by hand (os::start_child) rather than with QProcess:
// measured here, a QProcess start costs about a fifth of Halvorn's whole own
// work in an evaluation, and a search makes hundreds of them.

namespace {

// How much of the engine's error output is kept for a message.
constexpr std::size_t said_kept = 4096;

std::string folder_words() { return "the folder " + current_folder(); }

} // namespace

Engine_Runner::Engine_Runner(std::chrono::milliseconds limit) : limit_(limit) {}

Engine_Runner::~Engine_Runner()
{
    if (pid_ > 0)
        stop();
    release();
    let_go_folder();
}

std::string Engine_Runner::find_engine()
{
    for (const char* name : {"nec2++", "nec2c"}) {
        std::string on_path = os::find_program(name);
        if (!on_path.empty())
            return on_path;
    }
    return {};
}

void Engine_Runner::look_up_for(std::uint64_t command)
{
    if (command != command_)
        program_.clear();
    command_ = command;
}

void Engine_Runner::hold_folder()
{
    let_go_folder();
    folder_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0)
        throw Failure("The working folder " + current_folder() + " could not be opened for the NEC-2 engine (" +
                      std::strerror(errno) + "). Choose a folder that exists and can be read, then try again.");
    // A lock cannot be waited for with a time limit; it is tried again
    // every few milliseconds instead, only while another Halvorn holds it.
    const auto until = std::chrono::steady_clock::now() + limit_;
    while (::flock(folder_fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            return;  // a folder that cannot be locked (some network folders) is used as it is
        if (std::chrono::steady_clock::now() >= until) {
            let_go_folder();
            throw Failure("Another Halvorn is using " + folder_words() + " for its evaluations and did not let it "
                          "go within " + show_number(limit_.count() / 1000.0) +
                          " seconds. Wait until its command has ended, or work in another folder, then try again.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Engine_Runner::let_go_folder()
{
    if (folder_fd_ >= 0)
        ::close(folder_fd_);
    folder_fd_ = -1;
}

void Engine_Runner::start(const std::string& folder)
{
    ++starts_;
    finish();
    release();
    if (program_.empty()) {
        program_ = find_engine();
        ++look_ups_;
    }
    std::string program = program_;
    if (program.empty())
        throw Failure("The NEC-2 engine could not be started: neither \"nec2++\" nor \"nec2c\" was found on the "
                      "search path. Install the NEC-2 engine (the Debian package nec2c), for example by running "
                      "Halvorn's set-up script, then try again.");
    // Debian's nec2c takes its file names joined to the options.
    const bool nec2c = std::filesystem::path(program).filename() == "nec2c";
    std::vector<std::string> args = nec2c ? std::vector<std::string>{program, "-ii.txt", "-oo.txt"}
                                          : std::vector<std::string>{program, "-i", "i.txt", "-o", "o.txt"};

    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0)
        throw Failure("The NEC-2 engine could not be started: " + std::string(std::strerror(errno)) + ".");
    if (!folder.empty()) {
        // The child would look for a relative program name in its new folder.
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(program, ec);
        if (!ec)
            program = absolute.string();
    }
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The engine inherits the held folder, so the hold lasts while it runs.
    // Signals wait until its group is known to the signal handlers: a
    // termination right after the start must end what the engine started.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    pid_ = os::start_child({program.c_str(), argv.data(), said[1], folder.empty() ? nullptr : folder.c_str(), folder_fd_});
    const int error = pid_ < 0 ? errno : 0;
    if (error == 0)
        group_slot_ = live_runs::add_group(pid_);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(said[1]);
    if (error != 0) {
        pid_ = -1;
        ::close(said[0]);
        program_.clear();  // it may have gone; look again next time
        throw Failure("The NEC-2 engine could not be started (" + program + "): " + std::strerror(error) +
                      ". Check that it is installed and can be run, then try again.");
    }
    group_ = pid_;
    said_fd_ = said[0];
    ::fcntl(said_fd_, F_SETFL, O_NONBLOCK);
    pidfd_ = os::open_pidfd(pid_);
    status_ = 0;
    said_.clear();
    started_ = std::chrono::steady_clock::now();
}

bool Engine_Runner::ended()
{
    if (pid_ <= 0)
        return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_)
        return false;
    reap(false);
    return true;
}

// Ends what is left of the engine's group and collects the engine (waiting
// for it if `wait`). The group goes while its leader, not yet collected,
// still holds the group's number, which no other process can then have. A
// process that left the group on purpose is out of reach.
void Engine_Runner::reap(bool wait)
{
    ::kill(-group_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, wait ? 0 : WNOHANG) == pid_)
        status_ = status;
    pid_ = -1;
    live_runs::remove_group(group_slot_);
    group_slot_ = -1;
}

bool Engine_Runner::ended_well() const { return pid_ <= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

// Keeps what the engine has said on its error output so far.
void Engine_Runner::drain_said()
{
    while (said_fd_ >= 0) {
        char buffer[4096];
        const ssize_t got = os::read_some(said_fd_, buffer, sizeof buffer);
        if (got < 0)
            return;  // nothing more for now
        if (got == 0) {
            ::close(said_fd_);
            said_fd_ = -1;
            return;
        }
        if (said_.size() < said_kept)
            said_.append(buffer, std::min(static_cast<std::size_t>(got), said_kept - said_.size()));
    }
}

// Waits until the engine has ended or `wait` has passed; returns whether it
// has ended.
bool Engine_Runner::wait_for_end(std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        drain_said();
        if (ended()) {
            drain_said();
            return true;
        }
        const auto left = until - std::chrono::steady_clock::now();
        if (left.count() < 0)
            return false;
        const int ms = static_cast<int>(
            std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        if (pidfd_ < 0) {
            ::usleep(1000);  // no pidfd on this kernel: sleep instead
            continue;
        }
        pollfd fds[2] = {{pidfd_, POLLIN, 0}, {said_fd_, POLLIN, 0}};
        ::poll(fds, said_fd_ >= 0 ? 2 : 1, ms);
    }
}

std::chrono::milliseconds Engine_Runner::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void Engine_Runner::pause(std::chrono::milliseconds wait)
{
    const auto left = limit_ - elapsed();
    if (left.count() > 0 && wait_for_end(std::min(fixed_pause_.value_or(wait), left)))
        return;
    if (elapsed() < limit_)
        return;
    stop();
    throw Failure("The NEC-2 engine did not finish within " + show_number(limit_.count() / 1000.0) +
                  " seconds and was stopped. The design may be too large for it; check the dimensions and "
                  "try again.");
}

const std::string& Engine_Runner::said()
{
    drain_said();
    return said_;
}

void Engine_Runner::finish()
{
    if (pid_ <= 0)
        return;
    const auto left = limit_ - elapsed();
    if (left.count() <= 0 || !wait_for_end(left))
        stop();
}

void Engine_Runner::stop()
{
    if (pid_ <= 0)
        return;
    // A polite stop first lets the adapter take its temporary report away;
    // then whatever is left of the group goes.
    ::kill(-group_, SIGTERM);
    if (!wait_for_end(std::chrono::milliseconds(1000)))
        reap(true);
}

void Engine_Runner::release()
{
    for (int* fd : {&pidfd_, &said_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

