#include "state/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace os {

ssize_t read_some(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string read_file(const std::string& path, std::size_t limit, bool& whole)
{
    whole = true;
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        whole = false;
        return text;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = read_some(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() >= limit) {
            whole = false;  // what lies behind it is not read
            break;
        }
    }
    ::close(fd);
    return text;
}

int write_file(const std::string& path, std::string_view content)
{
    // Written over in place and then cut to length: truncating first would
    // free the old blocks and allocate new ones for every evaluation.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    const auto fail = [fd] {
        const int error = errno;
        ::close(fd);
        return error == 0 ? EIO : error;
    };
    if (!write_all(fd, content))
        return fail();
    // Cut only what is longer: a cut to the same length still costs the
    // file system a pass over the file's pages.
    struct stat st {};
    const bool longer = ::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(content.size());
    if (longer && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0)
        return fail();
    if (::close(fd) != 0)
        return errno == 0 ? EIO : errno;
    return 0;
}

namespace {

// The temporary file of a replace, removed again unless it has taken its
// name.
class Temporary {
public:
    explicit Temporary(const std::string& folder) : path_(folder + "/.halvorn-XXXXXX")
    {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    }
    ~Temporary()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_)
            ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the file; false (with errno) when what was written is not safe.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

Replace_Failure replace_file(const std::string& folder, const std::string& target, std::string_view content,
                             mode_t bits, uid_t uid, gid_t gid)
{
    const auto failed = [](const char* step) { return Replace_Failure{step, errno == 0 ? EIO : errno}; };
    Temporary temporary(folder);
    if (temporary.fd() < 0)
        return failed("no new file could be created there");
    if (!write_all(temporary.fd(), content))
        return failed("writing the file failed");
    if (uid != static_cast<uid_t>(-1))
        (void)::fchown(temporary.fd(), uid, gid);  // only an owner or root may; the file stays ours otherwise
    if (::fchmod(temporary.fd(), bits) != 0)
        return failed("the file's permissions could not be set");
    if (::fsync(temporary.fd()) != 0)
        return failed("the file could not be brought to disk");
    if (!temporary.close())
        return failed("the file could not be closed");
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return failed("the finished file could not take the name");
    temporary.keep();

    // The new name itself on disk too; the content is whole either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string find_program(std::string_view name)
{
    // By hand rather than through Qt: the core links no Qt, and this is all
    // of what execvp's search does, with the path it found kept for messages.
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty())
            continue;  // an empty entry would mean the current folder: not where an engine is looked for
        std::error_code ec;
        const auto candidate = std::filesystem::absolute(std::filesystem::path(folder) / name, ec);
        if (ec)
            continue;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal().string();
    }
    return {};
}

// Hand-written with vfork rather than posix_spawn: glibc's posix_spawn maps
// and unmaps a fresh stack for every child, and in a process with threads
// the unmapping stops every core for a TLB flush; at hundreds of starts a
// command that was a tenth of Halvorn's own CPU time. The child makes only
// system calls until exec, with every signal blocked, as posix_spawn does.
pid_t start_child(const Child_Setup& setup)
{
    constexpr int held_fd = 3;
    volatile int child_error = 0;
    const pid_t parent = ::getpid();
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
            onto(setup.held, held_fd);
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
        // A Halvorn killed outright takes its engine with it. The kernel
        // sends this when the starting thread ends, which outlives the run.
        // A parent gone before the call would never send it: then the child
        // ends at once.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail();
        if (::getppid() != parent)
            ::_exit(127);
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

int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace os
