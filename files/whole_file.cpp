#include "files/whole_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "state/folder.h"
#include "state/failure.h"
#include "state/os.h"

// Not QSaveFile: the one of Qt 6.4 reports success and gives the name to a
// cut-off file when a write fails as it flushes (seen with a file size
// limit), the very loss this is here to prevent.

namespace {

namespace fs = std::filesystem;

std::string where(const std::string& name)
{
    return name.find('/') == std::string::npos ? " in the folder " + current_folder() : "";
}

// "name" as a message names it: with its folder, and through a link the
// file the link points to.
std::string named(const std::string& name, const fs::path& target)
{
    std::string text = "\"" + name + "\"" + where(name);
    if (target != fs::path(name))
        text += " (a link to \"" + target.string() + "\")";
    return text;
}

[[noreturn]] void fail(const std::string& name, const fs::path& target, const std::string& what, int error)
{
    const bool link = target != fs::path(name);
    throw Failure("Saving " + named(name, target) + " failed: " + what + " (" +
                  std::strerror(error == 0 ? EIO : error) + "). " +
                  (link ? "The link and the file it points to, if there is one, are unchanged. "
                        : "A file of that name that was there before is unchanged. ") +
                  "Check that the folder exists, that you may write to it and that it has free space, " +
                  "or choose another folder, and save again.");
}

// The file to replace: a link stands for the file it points to, as it
// would for a file written over in place, whether or not that file is
// there yet; renaming over the link itself would put a file in its place.
// By hand rather than fs::canonical, which fails on a link whose file is
// not there yet.
fs::path target_of(const std::string& name)
{
    fs::path path(name);
    for (int links = 0; links < 40; ++links) {  // as the kernel's ELOOP bound
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            throw Failure("Saving \"" + name + "\"" + where(name) + " failed: the link " + path.string() +
                          " could not be read (" + ec.message() + "). It is unchanged. Choose another name and "
                          "save again.");
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw Failure("Saving \"" + name + "\"" + where(name) +
                  " failed: it is a link that leads to links without end, so there is no file to write. It is "
                  "unchanged. Choose another name and save again.");
}

// Owner and permissions for the new file: those of the file it replaces,
// else what a newly created file gets.
struct Mode {
    mode_t bits;
    bool known_owner = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Mode mode_for(const fs::path& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return {static_cast<mode_t>(st.st_mode & 07777), true, st.st_uid, st.st_gid};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return {static_cast<mode_t>(0666 & ~mask)};
}

} // namespace

void replace_whole_file(const std::string& name, std::string_view content)
{
    const fs::path target = target_of(name);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const Mode mode = mode_for(target);
    // Only a file is replaced: a rename over a named pipe or a device would
    // put a file in the place of what others use.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const char* what = S_ISFIFO(st.st_mode)                          ? "a named pipe"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                           : S_ISDIR(st.st_mode)                         ? "a folder"
                           : S_ISSOCK(st.st_mode)                        ? "a socket"
                                                                         : "not a file";
        throw Failure(named(name, target) + " is " + what +
                      ", not a regular file, so it was not replaced and is unchanged. Choose another name and "
                      "save again.");
    }
    // Replacing takes no right to write the file itself; a read-only file
    // stays as it would were it written over in place.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        fail(name, target, "the file there may not be written", errno);

    const os::Replace_Failure failure =
        mode.known_owner ? os::replace_file(folder.string(), target.string(), content, mode.bits, mode.uid, mode.gid)
                         : os::replace_file(folder.string(), target.string(), content, mode.bits);
    if (failure)
        fail(name, target, failure.step, failure.error);
}
