#include "state/live_runs.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace live_runs {

namespace {

// Far more than the runs one Halvorn has at once.
constexpr int slots = 64;

// Constant-initialized: nothing is written at start-up, and the pages of the
// folders' names are touched only when used.
constinit std::array<std::atomic<pid_t>, slots> groups{};

enum State : int { free_slot, filling, live };
struct Folder_Slot {
    std::atomic<int> state{free_slot};
    char path[PATH_MAX] = {};
};
constinit std::array<Folder_Slot, slots> folders{};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the registry is read in a signal handler");

// The folder's files and the folder, with system calls only. A private
// folder holds files only (a deck, a report); a folder below it is tried
// one level down.
void remove_tree(const char* path, int depth)
{
    for (int pass = 0; pass < 3 && ::rmdir(path) != 0; ++pass) {
        const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return;
        alignas(dirent64) char buffer[4096];
        for (ssize_t n; (n = ::getdents64(dir, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                const char* name = entry->d_name;
                at += entry->d_reclen;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                if (::unlinkat(dir, name, 0) == 0 || depth == 0)
                    continue;
                char inner[PATH_MAX];
                const std::size_t a = std::strlen(path);
                const std::size_t b = std::strlen(name);
                if (a + 1 + b < sizeof inner) {
                    std::memcpy(inner, path, a);
                    inner[a] = '/';
                    std::memcpy(inner + a + 1, name, b + 1);
                    remove_tree(inner, depth - 1);
                }
            }
        }
        ::close(dir);
    }
}

extern "C" void end_all_and_die(int signal)
{
    const int saved = errno;
    end_all();
    errno = saved;
    // The handler was reset as it ran; the signal, raised again, ends the
    // program once the handler returns.
    ::raise(signal);
}

} // namespace

int add_group(pid_t group)
{
    for (int i = 0; i < slots; ++i) {
        pid_t none = 0;
        if (groups[i].compare_exchange_strong(none, group))
            return i;
    }
    return -1;
}

void remove_group(int slot)
{
    if (slot >= 0)
        groups[slot].store(0);
}

int add_folder(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < slots; ++i) {
        int state = free_slot;
        if (folders[i].state.compare_exchange_strong(state, filling)) {
            std::memcpy(folders[i].path, path.c_str(), path.size() + 1);
            folders[i].state.store(live);
            return i;
        }
    }
    return -1;
}

void remove_folder(int slot)
{
    if (slot >= 0)
        folders[slot].state.store(free_slot);
}

void end_all()
{
    for (auto& group : groups) {
        const pid_t g = group.load();
        if (g > 0)
            ::kill(-g, SIGKILL);
    }
    for (auto& folder : folders)
        if (folder.state.load() == live)
            remove_tree(folder.path, 2);
}

void end_on(std::initializer_list<int> signals)
{
    for (const int signal : signals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {};
        handler.sa_handler = end_all_and_die;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

} // namespace live_runs
