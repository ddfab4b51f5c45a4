#include "engine/runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>

#include "engine/deck.h"
#include "engine/link.h"
#include "engine/report.h"
#include "state/failure.h"
#include "state/folder.h"
#include "state/numbers.h"
#include "state/panel.h"
#include "state/world.h"

// The engine is started by hand (start_child) rather than with QProcess:
// measured here, a QProcess start costs about a fifth of Halvorn's whole own
// work in an evaluation, and a search makes hundreds of them.

namespace {

// How much of the engine's error output is kept for a message.
constexpr std::size_t said_kept = 4096;
constexpr int quoted_lines = 3;
// The engine inherits the held folder here, so the hold lasts while it runs.
constexpr int held_folder_fd = 3;

// What the engine's process is given: its program and arguments, its error
// output, its folder and the folder it holds.
struct Child_Setup {
    const char* program;
    char* const* argv;
    int said;            // the pipe's end that becomes its error output
    const char* folder;  // null: the current folder
    int held;            // the held folder's descriptor, or -1
};

// Starts the engine's process in a group of its own, with no input, output
// thrown away, default signal handling and nothing blocked; the pid, or -1
// with errno set.
//
// Hand-written with vfork rather than posix_spawn: glibc's posix_spawn maps
// and unmaps a fresh stack for every child, and in a process with threads
// the unmapping stops every core for a TLB flush; at hundreds of starts a
// command that was a tenth of Halvorn's own CPU time. The child makes only
// system calls until exec, with every signal blocked, as posix_spawn does.
pid_t start_child(const Child_Setup& setup)
{
    volatile int child_error = 0;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        const auto fail = [&child_error] {
            child_error = errno;
            ::_exit(127);
        };
        const auto onto = [&fail](int fd, int target) {
            if (fd < 0)
                fail();
            if (fd != target) {
                if (::dup2(fd, target) < 0)
                    fail();
            } else if (::fcntl(fd, F_SETFD, 0) < 0) {
                fail();  // already in place: it must outlive the exec
            }
        };
        onto(setup.said, 2);
        if (setup.held >= 0)
            onto(setup.held, held_folder_fd);
        if (setup.folder != nullptr && ::chdir(setup.folder) != 0)
            fail();
        onto(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
        onto(::open("/dev/null", O_WRONLY | O_CLOEXEC), 1);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &standard, nullptr);  // those it cannot set stay as they are
        if (::setpgid(0, 0) != 0)
            fail();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(setup.program, setup.argv);
        fail();
    }
    const int error = pid < 0 ? errno : child_error;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid > 0 && error != 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    return pid;
}

// Control characters would cut a message (NUL) or garble it, and bytes of
// 0x80 and above are no text a message can carry safely (they may not be
// UTF-8); both are shown as \xNN instead.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::string first_lines(const std::string& text)
{
    std::string out;
    int lines = 0;
    std::size_t at = 0;
    while (at < text.size() && lines < quoted_lines) {
        auto end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t") + 1 - first).substr(0, 200);
        if (!out.empty())
            out += " / ";
        out += escaped(line);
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

std::string folder_words() { return "the folder " + current_folder(); }

// Deletes the old report; fails when one is there and stays, since it could
// not be told from this run's. Returns whether the deletion failed (as a
// rule: there was no report).
bool delete_old_report()
{
    if (::unlink("o.txt") == 0)
        return false;
    const int error = errno;
    struct stat st {};
    if (error == ENOENT || ::lstat("o.txt", &st) != 0)
        return true;
    throw Failure("The old engine report o.txt in " + folder_words() + " could not be removed (" +
                  std::strerror(error) +
                  "), so this run's report could not be told from it. Make o.txt and its folder writable, "
                  "or remove o.txt yourself, then try again.");
}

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
        const QString on_path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!on_path.isEmpty())
            return on_path.toStdString();
    }
    return {};
}

void Engine_Runner::look_up_for(const Panel& panel)
{
    if (panel.command_serial() != command_)
        program_.clear();
    command_ = panel.command_serial();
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
    pid_ = start_child({program.c_str(), argv.data(), said[1], folder.empty() ? nullptr : folder.c_str(), folder_fd_});
    const int error = pid_ < 0 ? errno : 0;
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
    pidfd_ = open_pidfd(pid_);
    status_ = 0;
    said_.clear();
    report_said_.clear();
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

bool Engine_Runner::ended_well() const { return pid_ <= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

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
        ::poll(fds, said_fd_ >= 0 ? 2 : 1, ms);
    }
}

std::chrono::milliseconds Engine_Runner::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void Engine_Runner::pause()
{
    const auto left = limit_ - elapsed();
    if (left.count() > 0 && wait_for_end(std::min(pause_, left)))
        return;
    if (elapsed() < limit_)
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
    if (WIFSIGNALED(status_) && WTERMSIG(status_) == SIGXFSZ)
        throw Failure("The NEC-2 engine was stopped by the file size limit (signal " + std::to_string(SIGXFSZ) +
                      ") while writing its report, so there is no report to read. Raise the limit (ulimit -f) "
                      "or free the space it guards, then try again.");
    if (WIFSIGNALED(status_))
        how = "stopped abnormally (signal " + std::to_string(WTERMSIG(status_)) + ")";
    else
        how = "ended with exit status " + std::to_string(WEXITSTATUS(status_));
    std::string message = "The NEC-2 engine " + how + " without writing a report that Halvorn can read.";
    const std::string said = first_lines(said_);
    if (!said.empty())
        message += " It said: " + said + ".";
    if (!report_said_.empty())
        message += " Its report ends: " + escaped(report_said_) + ".";
    message += " Check the design's dimensions (a wire radius of 0, for example, cannot be computed) and try again.";
    throw Failure(message);
}

void Engine_Runner::fail_cut_report(const std::string& folder)
{
    drain_said();
    struct statvfs fs {};
    const bool full = ::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 &&
                      (fs.f_bfree == 0 || (::geteuid() != 0 && fs.f_bavail == 0));
    std::string message = "The NEC-2 engine ended, but its report o.txt in " +
                          (folder.empty() ? folder_words() : "the folder " + folder) + " is cut short";
    if (full)
        message += ": no space left on device. Free some space there, or work in another folder, then try again.";
    else
        message += ", so its figures cannot be trusted. Check that the folder can be written and has free space, "
                   "then try again.";
    const std::string said = first_lines(said_);
    if (!said.empty())
        message += " The engine said: " + said + ".";
    throw Failure(message);
}

void Engine_Runner::refuse_unfinished(const std::string& report, const std::string& folder)
{
    if (report_complete(report))
        return;
    if (!ended_well()) {
        // nec2c tells why it stopped in the report's last line, not on its
        // error output.
        const auto end = report.find_last_not_of(" \t\r\n");
        if (end != std::string::npos) {
            const auto start = report.find_last_of("\r\n", end) + 1;  // npos + 1 is 0
            const auto first = report.find_first_not_of(' ', start);
            report_said_ = report.substr(first, std::min<std::size_t>(end + 1 - first, 200));
        }
        fail_without_report();
    }
    fail_cut_report(folder);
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
    if (!wait_for_end(std::chrono::milliseconds(1000))) {
        ::kill(-group_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = status;
        pid_ = -1;
    }
    ::kill(-group_, SIGKILL);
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
    engine.look_up_for(w.panel);

    // A failed deletion (as a rule: no report yet) is let pass once, and so
    // is a failed start after a deletion; the next failure escapes.
    const bool caught = delete_old_report();
    try {
        engine.start();
    } catch (const Failure&) {
        if (caught)
            throw;
        engine.start();
    }

    w.ws.ff = 0;
    // A report read at once would be empty or a first fragment: the first
    // read waits for the engine's end or for a repaint to be due.
    w.panel.repaint();
    engine.pause();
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

void evaluate(World& w)
{
    Engine_Runner& engine = *w.engine;
    // Our own engine of the last evaluation holds the folder until it ends.
    engine.finish();
    engine.hold_folder();
    struct Let_Go {
        Engine_Runner& engine;
        ~Let_Go() { engine.let_go_folder(); }
    } let_go{engine};
    write_input_file(w);
    // The engine computes without end on some designs it cannot model (a
    // negative frequency, a huge length): they never reach it.
    check_design(design_of_state(w.ws), w.panel);
    get_output_data(w);
}
