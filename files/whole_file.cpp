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

// Not QSaveFile: the one of Qt 6.4 reports success and gives the name to a
// cut-off file when a write fails as it flushes (seen with a file size
// limit), the very loss this is here to prevent.

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& name, const std::string& what, int error)
{
    const std::string where = name.find('/') == std::string::npos ? " in the folder " + current_folder() : "";
    throw Failure("Saving \"" + name + "\"" + where + " failed: " + what + " (" +
                  std::strerror(error == 0 ? EIO : error) + "). A file of that name that was there before is " +
                  "unchanged. Check that the folder exists, that you may write to it and that it has free space, " +
                  "or choose another folder, and save again.");
}

// The file to replace: a link to a file stands for the file it points to,
// as it would for a file written over in place.
fs::path target_of(const std::string& name)
{
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(name, ec))) {
        const fs::path resolved = fs::canonical(name, ec);
        if (!ec)
            return resolved;
    }
    return fs::path(name);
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

// The temporary file, removed again unless it has taken its name.
class Temporary {
public:
    explicit Temporary(const fs::path& folder) : path_((folder / ".halvorn-XXXXXX").string())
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
        const std::string where = name.find('/') == std::string::npos ? " in the folder " + current_folder() : "";
        throw Failure("\"" + name + "\"" + where + " is " + what +
                      ", not a regular file, so it was not replaced and is unchanged. Choose another name and "
                      "save again.");
    }
    // Replacing takes no right to write the file itself; a read-only file
    // stays as it would were it written over in place.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        fail(name, "the file there may not be written", errno);

    Temporary temporary(folder);
    if (temporary.fd() < 0)
        fail(name, "no new file could be created there", errno);
    if (!write_all(temporary.fd(), content))
        fail(name, "writing the file failed", errno);
    if (mode.known_owner)
        (void)::fchown(temporary.fd(), mode.uid, mode.gid);  // only an owner or root may; the file stays ours otherwise
    if (::fchmod(temporary.fd(), mode.bits) != 0)
        fail(name, "the file's permissions could not be set", errno);
    if (::fsync(temporary.fd()) != 0)
        fail(name, "the file could not be brought to disk", errno);
    if (!temporary.close())
        fail(name, "the file could not be closed", errno);
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        fail(name, "the finished file could not take the name", errno);
    temporary.keep();

    // The new name itself on disk too; the deck is already whole either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}
