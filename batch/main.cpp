// halvorn-batch: Halvorn's commands from a command line. See --help.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "batch/batch.h"
#include "state/process.h"

namespace {

namespace fs = std::filesystem;

void say(const std::string& text) { std::fprintf(stderr, "halvorn-batch: %s\n", text.c_str()); }

// The private folder's name for the signal handler below.
char folder_to_remove[PATH_MAX];

// Empties and removes the private folder when the program is stopped (an
// interrupt, a kill), then dies of the signal as it would have. Only calls
// that are safe in a signal handler; nothing of the C++ library.
extern "C" void remove_folder_and_die(int signal)
{
    for (int pass = 0; pass < 3 && ::rmdir(folder_to_remove) != 0; ++pass) {
        const int dir = ::open(folder_to_remove, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            break;
        alignas(dirent64) char buffer[4096];
        for (ssize_t n; (n = ::getdents64(dir, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                const char* name = entry->d_name;
                if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
                    ::unlinkat(dir, name, 0);
                at += entry->d_reclen;
            }
        }
        ::close(dir);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// A folder of this run's own for the engine's files, removed at the end, so
// that runs started side by side in one folder never meet.
class Private_Folder {
public:
    Private_Folder()
    {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string name = (base / "halvorn-batch-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) {
            error_ = "a temporary folder for the engine's files could not be made in " + base.string() + " (" +
                     std::strerror(errno) + "). Check that it exists and has free space, or set TMPDIR to "
                     "another folder, and run again.";
            return;
        }
        path_ = name;
        if (name.size() < sizeof folder_to_remove) {
            std::memcpy(folder_to_remove, name.c_str(), name.size() + 1);
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                std::signal(signal, remove_folder_and_die);
        }
        fs::current_path(path_, ec);
        if (ec)
            error_ = "the temporary folder " + name + " could not be entered: " + ec.message() + ".";
    }
    ~Private_Folder()
    {
        if (path_.empty())
            return;
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(path_, ec);
    }
    Private_Folder(const Private_Folder&) = delete;
    Private_Folder& operator=(const Private_Folder&) = delete;

    const std::string& error() const { return error_; }

private:
    fs::path path_;
    std::string error_;
};

// A file named relative to the folder the user ran the program in.
void make_absolute(std::optional<std::string>& name)
{
    if (name)
        *name = fs::absolute(*name).string();
}

} // namespace

int main(int argc, char** argv)
{
    ignore_file_size_signal();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    batch::Options options;
    try {
        options = batch::parse(arguments);
    } catch (const batch::Usage_Error& e) {
        say(e.what());
        std::fputs(batch::short_usage().c_str(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(batch::usage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    make_absolute(options.deck);
    make_absolute(options.save);

    batch::Outcome outcome;
    {
        const Private_Folder folder;
        if (!folder.error().empty()) {
            say(folder.error());
            return 1;
        }
        const bool show_progress = ::isatty(STDERR_FILENO) == 1;
        const std::size_t steps = options.steps.size();
        const auto progress = [&](std::size_t index, const batch::Step_Result& r) {
            std::fprintf(stderr, "\r\033[Kstep %zu of %zu, %s: %d engine runs", index + 1, steps, r.step.c_str(),
                         r.engine_runs);
        };
        outcome = show_progress ? batch::run(options, progress) : batch::run(options);
        if (show_progress)
            std::fputs("\r\033[K", stderr);
    }

    const std::string text = options.csv ? batch::csv(outcome.done) : batch::json(outcome.done);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    int status = 0;
    if (outcome.failure) {
        std::fprintf(stderr, "%s\n", outcome.failure->c_str());
        if (outcome.done.size() < options.steps.size())
            say(std::to_string(outcome.done.size()) + " of the " + std::to_string(options.steps.size()) +
                " steps ran.");
        if (options.save)
            say("the design was not saved.");
        status = 1;
    }
    if (!written) {
        say(std::string("the results could not be written (") + std::strerror(errno) +
            "). Check the space left where the output goes, and run again.");
        status = 1;
    }
    return status;
}
