// The failures of an ended engine run, in the user's words, for whoever
// reads its report.

#include "engine/engine_end.h"

#include <cstdio>
#include <string_view>

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/report.h"
#include "engine/runner.h"
#include "state/failure.h"
#include "state/folder.h"

namespace {

constexpr int quoted_lines = 3;

// Control characters would cut a message (NUL) or garble it; they are shown
// as \xNN instead.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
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

} // namespace

void fail_without_report(Engine_Runner& engine)
{
    const std::string said = first_lines(engine.said());
    const int status = engine.status();
    std::string how;
    if (WIFSIGNALED(status))
        how = "stopped abnormally (signal " + std::to_string(WTERMSIG(status)) + ")";
    else
        how = "ended with exit status " + std::to_string(WEXITSTATUS(status));
    std::string message = "The NEC-2 engine " + how + " without writing a report that Halvorn can read.";
    if (!said.empty())
        message += " It said: " + said + ".";
    message += " Check the design's dimensions (a wire radius of 0, for example, cannot be computed) and try again.";
    throw Failure(message);
}

void fail_cut_report(Engine_Runner& engine, const std::string& folder)
{
    const std::string said = first_lines(engine.said());
    struct statvfs fs {};
    const bool full = ::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 &&
                      (fs.f_bfree == 0 || (::geteuid() != 0 && fs.f_bavail == 0));
    std::string message = "The NEC-2 engine ended, but its report o.txt in the folder " +
                          (folder.empty() ? current_folder() : folder) + " is cut short";
    if (full)
        message += ": no space left on device. Free some space there, or work in another folder, then try again.";
    else
        message += ", so its figures cannot be trusted. Check that the folder can be written and has free space, "
                   "then try again.";
    if (!said.empty())
        message += " The engine said: " + said + ".";
    throw Failure(message);
}

void refuse_unfinished(Engine_Runner& engine, const std::string& report, const std::string& folder)
{
    if (report_complete(report))
        return;
    if (!engine.ended_well())
        fail_without_report(engine);
    fail_cut_report(engine, folder);
}
