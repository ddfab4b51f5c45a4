// halvorn-batch: Halvorn's commands from a command line. See --help.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "batch/batch.h"
#include "state/failure.h"
#include "state/folder.h"
#include "state/live_runs.h"
#include "state/process.h"

namespace {

namespace fs = std::filesystem;

void say(const std::string& text) { std::fprintf(stderr, "halvorn-batch: %s\n", batch::valid_utf8(text).c_str()); }

// A message as it is printed: valid UTF-8 whatever it quotes.
void print_message(const std::string& text) { std::fprintf(stderr, "%s\n", batch::valid_utf8(text).c_str()); }

// The run's private folder entered, so that runs started side by side in one
// folder never meet; a signal that ends the program removes it (live_runs).
class Private_Working_Folder {
public:
    Private_Working_Folder() : folder_("halvorn-batch")
    {
        const std::string& name = folder_.path();
        std::error_code ec;
        fs::current_path(name, ec);
        if (ec)
            throw Failure("The temporary folder " + name + " could not be entered: " + ec.message() + ".");
    }
    ~Private_Working_Folder()
    {
        std::error_code ec;
        fs::current_path("/", ec);
    }
    Private_Working_Folder(const Private_Working_Folder&) = delete;
    Private_Working_Folder& operator=(const Private_Working_Folder&) = delete;

private:
    Private_Folder folder_;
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
    // An interrupt, a kill or a hangup ends the engines' process groups and
    // removes the private folders before the program dies of it.
    live_runs::end_on({SIGINT, SIGTERM, SIGHUP});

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
    make_absolute(options.touchstone);
    // Files a step names (a fit's measured file, a merge's parts) are the
    // user's: the steps run in the private folder.
    for (batch::Step& step : options.steps)
        if (step.kind->files)
            for (std::string& file : step.arguments)
                file = fs::absolute(file).string();

    batch::Outcome outcome;
    try {
        const Private_Working_Folder folder;
        const bool show_progress = ::isatty(STDERR_FILENO) == 1;
        const std::size_t steps = options.steps.size();
        const auto progress = [&](std::size_t index, const batch::Step_Result& r) {
            std::fprintf(stderr, "\r\033[Kstep %zu of %zu, %s: %d engine runs", index + 1, steps, r.step.c_str(),
                         r.engine_runs);
        };
        outcome = show_progress ? batch::run(options, progress) : batch::run(options);
        if (show_progress)
            std::fputs("\r\033[K", stderr);
    } catch (const Failure& failure) {
        print_message(failure.what());
        return 1;
    }

    const std::string text = options.csv ? batch::csv(outcome.done) : batch::json(outcome.done);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    int status = 0;
    if (outcome.failure) {
        print_message(*outcome.failure);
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
