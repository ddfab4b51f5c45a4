#include "state/folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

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

Private_Folder::Private_Folder(const std::string& prefix)
{
    // mkdtemp rather than a Qt temporary folder: the core holds no Qt object.
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = "/tmp";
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
