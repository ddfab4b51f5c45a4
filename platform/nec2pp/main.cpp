// nec2++: runs Debian's NEC-2 engine nec2c as "nec2++ -i DECK -o REPORT".
//
// nec2c writes the report that nec2++ would write, except for the impedance
// header, where it prints "No:" for "NO.". This adapter runs nec2c on the
// deck into a temporary report beside the output, corrects those two
// words of every impedance header in place, and renames the finished report
// to the output name, so a reader never sees a report that is not complete.
// Every figure is nec2c's own; nothing else in the report is touched. A
// report that does not end with nec2c's run time line was cut short (nec2c
// does not check its writes, and exits 0 on a full disk); it is not passed
// on.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view engine = "nec2c";
constexpr std::string_view nec2c_header =
    "  No:   No:     REAL      IMAGINARY     REAL      IMAGINARY     REAL      IMAGINARY";

std::string temporary;  // the report being written, removed on any failure
volatile std::sig_atomic_t stop_signal = 0;
pid_t child = -1;

void say(const std::string& message) { std::fprintf(stderr, "nec2++: %s\n", message.c_str()); }

[[noreturn]] void fail(const std::string& message)
{
    say(message);
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    std::exit(1);
}

void on_stop(int signal) { stop_signal = signal; }

void usage()
{
    std::fprintf(stderr, "usage: nec2++ -i DECK -o REPORT\n"
                         "Runs the NEC-2 engine nec2c on DECK and writes its report to REPORT.\n");
}

// Reads "-i FILE", "-iFILE", "-o FILE" and "-oFILE".
bool parse(int argc, char** argv, std::string& input, std::string& output)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-' || (arg[1] != 'i' && arg[1] != 'o'))
            return false;
        std::string value;
        if (arg.size() > 2)
            value = std::string(arg.substr(2));
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return false;
        (arg[1] == 'i' ? input : output) = value;
    }
    return !input.empty() && !output.empty();
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Runs nec2c and returns its wait status.
int run_engine(const std::string& input)
{
    struct sigaction action {};
    action.sa_handler = on_stop;  // no SA_RESTART: waitpid returns on a stop
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);

    const std::string in_arg = "-i" + input;
    const std::string out_arg = "-o" + temporary;
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child < 0)
        fail(std::string("could not start ") + std::string(engine) + ": " + std::strerror(errno));
    if (child == 0) {
        // The engine goes when we go, however we go.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        char* args[] = {const_cast<char*>(engine.data()), const_cast<char*>(in_arg.c_str()),
                        const_cast<char*>(out_arg.c_str()), nullptr};
        ::execvp(engine.data(), args);
        std::fprintf(stderr, "nec2++: could not run %s: %s. Install the Debian package nec2c.\n", engine.data(),
                     std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    for (;;) {
        if (stop_signal != 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
            ::unlink(temporary.c_str());
            std::signal(stop_signal, SIG_DFL);
            std::raise(stop_signal);
            std::exit(1);
        }
        if (::waitpid(child, &status, 0) == child)
            return status;
        if (errno != EINTR)
            fail(std::string("lost track of ") + std::string(engine) + ": " + std::strerror(errno));
    }
}

// Whether the report ends with nec2c's last line, "  TOTAL RUN TIME: N msec".
bool complete(const std::string& report)
{
    const auto end = report.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return false;
    const std::size_t from = report.find_last_of("\r\n", end) + 1;  // npos + 1 is 0
    const std::string last = report.substr(from, end + 1 - from);
    return last.find("TOTAL RUN TIME:") != std::string::npos && last.size() > 5 &&
           last.compare(last.size() - 5, 5, " msec") == 0;
}

// Why a report may have been cut short, where it can be known.
std::string cut_cause(const std::string& folder)
{
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_bfree == 0 || (::geteuid() != 0 && fs.f_bavail == 0)))
        return ": no space left on device";
    return "";
}

// Corrects the impedance headers of the report in place; the words have
// the same length, so no other byte moves.
void correct_headers(const std::string& folder)
{
    const int fd = ::open(temporary.c_str(), O_RDWR);
    if (fd < 0)
        fail("could not open the engine's report: " + std::string(std::strerror(errno)));
    std::string report;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("could not read the engine's report: " + std::string(std::strerror(errno)));
        if (n == 0)
            break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    if (!complete(report)) {
        ::close(fd);
        fail(std::string(engine) + "'s report is cut short" + cut_cause(folder) + "; no report written");
    }
    for (std::size_t at = 0; at < report.size();) {
        if (report.compare(at, nec2c_header.size(), nec2c_header) == 0) {
            for (std::size_t word : {std::size_t{2}, std::size_t{8}})
                if (::pwrite(fd, "NO.", 3, static_cast<off_t>(at + word)) != 3)
                    fail("could not correct the engine's report: " + std::string(std::strerror(errno)));
        }
        const auto end = report.find('\n', at);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (::close(fd) != 0)
        fail("could not finish the engine's report: " + std::string(std::strerror(errno)));
}

} // namespace

int main(int argc, char** argv)
{
    std::string input;
    std::string output;
    if (!parse(argc, argv, input, output)) {
        usage();
        return 2;
    }

    std::string pattern = folder_of(output) + "/.nec2pp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        say("could not create a report in the folder " + folder_of(output) + ": " + std::strerror(errno));
        return 1;
    }
    // mkstemp's 0600 would make the report private; give it a new file's mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temporary = pattern;

    const int status = run_engine(input);
    if (WIFSIGNALED(status))
        fail(std::string(engine) + " stopped on signal " + std::to_string(WTERMSIG(status)) + "; no report written");
    if (WEXITSTATUS(status) == 127)
        fail(std::string(engine) + " could not be run; install the Debian package nec2c");
    if (WEXITSTATUS(status) != 0)
        fail(std::string(engine) + " failed with exit status " + std::to_string(WEXITSTATUS(status)) +
             "; no report written");

    correct_headers(folder_of(output));
    if (::rename(temporary.c_str(), output.c_str()) != 0)
        fail("could not write the report " + output + ": " + std::strerror(errno));
    return 0;
}
