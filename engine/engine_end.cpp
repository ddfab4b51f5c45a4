// The failures of an ended engine run, in the user's words, for whoever
// reads its report.

#include "engine/engine_end.h"

#include <algorithm>
#include <csignal>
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

// Whether the file system of `folder` (the current one when empty) has no
// room left for this process: its free blocks, or those it may take.
bool disk_full(const std::string& folder)
{
    struct statvfs fs {};
    return ::statvfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 &&
           (fs.f_bfree == 0 || (::geteuid() != 0 && fs.f_bavail == 0));
}

std::string folder_words(const std::string& folder) { return folder.empty() ? current_folder() : folder; }

// The last line of a report that holds something, as a message quotes it.
std::string_view last_line(const std::string& report)
{
    const auto end = report.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return {};
    const auto start = report.find_last_of("\r\n", end) + 1;  // npos + 1 is 0
    const auto first = report.find_first_not_of(' ', start);
    return std::string_view(report).substr(first, std::min<std::size_t>(end + 1 - first, 200));
}

constexpr const char* free_space =
    "Free some space there, or work in another folder (the private runs' folder is TMPDIR's when it is set), then "
    "try again.";

} // namespace

void fail_without_report(Engine_Runner& engine, std::string_view report_end, const std::string& folder)
{
    const std::string said = first_lines(engine.said());
    const int status = engine.status();
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        throw Failure("The NEC-2 engine was stopped by the file size limit (signal " + std::to_string(SIGXFSZ) +
                      ") while writing its report, so there is no report to read. Raise the limit (ulimit -f) "
                      "or free the space it guards, then try again.");
    std::string how;
    if (WIFSIGNALED(status))
        how = "stopped abnormally (signal " + std::to_string(WTERMSIG(status)) + ")";
    else
        how = "ended with exit status " + std::to_string(WEXITSTATUS(status));
    std::string message = "The NEC-2 engine " + how + " without writing a report that Halvorn can read";
    const bool full = disk_full(folder);
    message += full ? ": there is no space left on the disk of the folder " + folder_words(folder) + "." : ".";
    if (!said.empty())
        message += " It said: " + said + ".";
    if (!report_end.empty())
        message += " Its report ends: " + escaped(report_end) + ".";
    message += full ? std::string(" ") + free_space
                    : " Check the design's dimensions (a wire radius of 0, for example, cannot be computed) and try "
                      "again.";
    throw Failure(message);
}

void fail_cut_report(Engine_Runner& engine, const std::string& report, const std::string& folder)
{
    const std::string said = first_lines(engine.said());
    std::string message = "The NEC-2 engine ended, but its report o.txt in the folder " + folder_words(folder);
    if (disk_full(folder)) {
        message += (report.empty() ? " is empty" : " is cut short") +
                   std::string(": no space left on device. ") + free_space;
    } else if (report.empty()) {
        message += " is empty, though the engine ended well and the disk there has room, so there are no figures "
                   "to read. Check that the engine on the search path (nec2++, else nec2c) is a NEC-2 engine, and "
                   "try again.";
    } else {
        message += " is cut short: it does not end as the engine's reports end (\"TOTAL RUN TIME\"), though the "
                   "engine ended well and the disk there has room, so its figures cannot be trusted. Its last line: "
                   "\"" + escaped(last_line(report)) +
                   "\". Check that the engine on the search path (nec2++, else nec2c) is a NEC-2 engine, and try "
                   "again.";
    }
    if (!said.empty())
        message += " The engine said: " + said + ".";
    throw Failure(message);
}

void refuse_unfinished(Engine_Runner& engine, const std::string& report, const std::string& folder)
{
    if (report_complete(report))
        return;
    // nec2c tells why it stopped in the report's last line, not on its error
    // output.
    if (!engine.ended_well())
        fail_without_report(engine, last_line(report), folder);
    fail_cut_report(engine, report, folder);
}

void fail_short_of_figures(Engine_Runner& engine, const std::string& report, const std::string& folder)
{
    if (!engine.ended_well())
        fail_without_report(engine, last_line(report), folder);
    std::string message = "The NEC-2 engine ended well, and its report o.txt in the folder " + folder_words(folder) +
                          " ends as its reports end, but it does not hold every figure asked for (the feed-point "
                          "impedance and the gain toward each direction). Its last line: \"" +
                          escaped(last_line(report)) +
                          "\". Check that the engine on the search path (nec2++, else nec2c) is a NEC-2 engine, "
                          "and try again.";
    const std::string said = first_lines(engine.said());
    if (!said.empty())
        message += " The engine said: " + said + ".";
    throw Failure(message);
}
