#include "state/folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "state/failure.h"
#include "state/live_runs.h"

std::string current_folder()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec)
        return "(a folder that no longer exists)";
    return folder.string();
}

namespace {

bool usable_folder(const char* path)
{
    struct stat st {};
    return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path, W_OK | X_OK) == 0;
}

// TMPDIR when the user set a usable one; else a folder in memory, because an engine
// run's few files cost as much again to make and remove on a disk as the
// rest of a short run; else /tmp.
std::filesystem::path temporary_base()
{
    if (const char* tmpdir = std::getenv("TMPDIR"); usable_folder(tmpdir))
        return tmpdir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); usable_folder(runtime))
        return runtime;
    if (usable_folder("/dev/shm"))
        return "/dev/shm";
    return "/tmp";
}

} // namespace

Private_Folder::Private_Folder(const std::string& prefix)
{
    // mkdtemp rather than a Qt temporary folder: the core holds no Qt object.
    const std::filesystem::path base = temporary_base();
    std::string name = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr)
        throw Failure("Halvorn could not make a temporary folder for the engine's files in " + base.string() + " (" +
                      std::strerror(errno) +
                      "). Check that it exists, is writable and has free space, or set TMPDIR to another folder, "
                      "then try again.");
    path_ = name;
    slot_ = live_runs::add_folder(path_);
}

Private_Folder::~Private_Folder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    live_runs::remove_folder(slot_);
}
