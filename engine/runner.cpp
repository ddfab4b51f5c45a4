#include "engine/runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>

#include "engine/deck.h"
#include "engine/link.h"
#include "engine/report.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

extern char** environ;

// The engine is started with posix_spawn rather than QProcess: measured here,
// a QProcess start costs about a fifth of Halvorn's whole own work in an
// evaluation, and a search makes hundreds of them.

namespace {

// A short blocking wait between readings: the engine ends while we sleep,
// yet the boxes follow the evaluation as it goes.
constexpr std::chrono::milliseconds poll_wait{1};
// How much of the engine's error output is kept for a message.
constexpr std::size_t said_kept = 4096;
constexpr int quoted_lines = 3;

std::string first_lines(const std::string& text)
{
    std::string out;
    int lines = 0;
    std::size_t at = 0;
    while (at < text.size() && lines < quoted_lines) {
        auto end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first).substr(0, 200);
        if (!out.empty())
            out += " / ";
        out += line;
        ++lines;
    }
    return out;
}

int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

Engine_Runner::Engine_Runner(std::chrono::milliseconds limit) : limit_(limit) {}

Engine_Runner::~Engine_Runner()
{
    if (pid_ > 0)
        stop();
    release();
}

std::string Engine_Runner::find_engine()
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("nec2++"));
    if (!on_path.isEmpty())
        return on_path.toStdString();
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const auto beside = self.parent_path() / "nec2++";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside.string();
    return {};
}

void Engine_Runner::start()
{
    ++starts_;
    finish();
    release();
    const std::string program = find_engine();
    if (program.empty())
        throw Failure("The NEC-2 engine could not be started: the program \"nec2++\" was found neither on the "
                      "search path nor beside Halvorn. Install the NEC-2 engine (the Debian package nec2c) and "
                      "Halvorn's nec2++ adapter, for example by running Halvorn's set-up script, then try again.");

    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0)
        throw Failure("The NEC-2 engine could not be started: " + std::string(std::strerror(errno)) + ".");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, said[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args{program, "-i", "i.txt", "-o", "o.txt"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int error = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(said[1]);
    if (error != 0) {
        pid_ = -1;
        ::close(said[0]);
        throw Failure("The NEC-2 engine could not be started (" + program + "): " + std::strerror(error) +
                      ". Check that it is installed and can be run, then try again.");
    }
    said_fd_ = said[0];
    ::fcntl(said_fd_, F_SETFL, O_NONBLOCK);
    pidfd_ = open_pidfd(pid_);
    status_ = 0;
    said_.clear();
    started_ = std::chrono::steady_clock::now();
}

bool Engine_Runner::ended()
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    status_ = status;
    pid_ = -1;
    return true;
}

// Keeps what the engine has said on its error output so far.
void Engine_Runner::drain_said()
{
    while (said_fd_ >= 0) {
        char buffer[4096];
        const ssize_t got = ::read(said_fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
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
        ::poll(fds, 2, ms);
    }
}

std::chrono::milliseconds Engine_Runner::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void Engine_Runner::pause()
{
    if (wait_for_end(poll_wait) || elapsed() < limit_)
        return;
    stop();
    throw Failure("The NEC-2 engine did not finish within " + show_number(limit_.count() / 1000.0) +
                  " seconds and was stopped. The design may be too large for it; check the dimensions and "
                  "try again.");
}

void Engine_Runner::fail_without_report()
{
    drain_said();
    std::string how;
    if (WIFSIGNALED(status_))
        how = "stopped abnormally (signal " + std::to_string(WTERMSIG(status_)) + ")";
    else
        how = "ended with exit status " + std::to_string(WEXITSTATUS(status_));
    std::string message = "The NEC-2 engine " + how + " without writing a report that Halvorn can read.";
    const std::string said = first_lines(said_);
    if (!said.empty())
        message += " It said: " + said + ".";
    message += " Check the design's dimensions (a wire radius of 0, for example, cannot be computed) and try again.";
    throw Failure(message);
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
    // A polite stop first lets the adapter take its temporary report away.
    ::kill(pid_, SIGTERM);
    if (!wait_for_end(std::chrono::milliseconds(1000))) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
        pid_ = -1;
    }
}

void Engine_Runner::release()
{
    for (int* fd : {&pidfd_, &said_fd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void get_output_data(World& w)
{
    Engine_Runner& engine = *w.engine;
    engine.finish();

    // A failed deletion (as a rule: no report yet) is let pass once, and so
    // is a failed start after a deletion; the next failure escapes.
    const bool caught = !QFile::remove(QStringLiteral("o.txt"));
    try {
        engine.start();
    } catch (const Failure&) {
        if (caught)
            throw;
        engine.start();
    }

    w.ws.ff = 0;
    for (;;) {
        const bool ended = engine.ended();
        w.panel.repaint();
        readvalues(w, ended);
        if (w.ws.ff == Work_Value(1))
            return;
        if (ended)
            engine.fail_without_report();
        engine.pause();
    }
}

namespace {

// The design that write_input_file has just written.
Design written_design(const Work_State& ws)
{
    Design design;
    design.frequency = ws.f.operand();
    design.de_half_length = ws.l.operand();
    design.parasitic_half_length = ws.lp.operand();
    design.spacing = ws.s.operand();
    design.wire_radius = ws.wire.operand();
    design.height = ws.h.operand();
    return design;
}

} // namespace

void evaluate(World& w)
{
    write_input_file(w);
    // The engine computes without end on some designs it cannot model (a
    // negative frequency, a huge length): they never reach it.
    check_design(written_design(w.ws));
    get_output_data(w);
}
