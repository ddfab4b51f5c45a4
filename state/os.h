#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/types.h>

// The few calls on the operating system that the core makes, each written
// once: reading and writing through interruptions, whole files, the safe
// replace, the program search and the child start.
namespace os {

// read(2) again after an interruption by a signal; -1 with errno otherwise.
ssize_t read_some(int fd, void* buffer, std::size_t size);

// Writes all of `content`; false with errno set (EIO for a write that took
// nothing) when it could not.
bool write_all(int fd, std::string_view content);

// The text of a file, read in one piece up to `limit` bytes. `whole` is
// false when the file could not be opened or was cut at the limit.
std::string read_file(const std::string& path, std::size_t limit, bool& whole);

// Writes `content` over the file `path` in place (made when missing) and
// cuts it to length; 0, or the errno of the step that failed.
int write_file(const std::string& path, std::string_view content);

// Replaces the file `target` in `folder` by `content`: a temporary file
// beside it takes the name only once all of it is on disk (fsync, rename).
// The new file gets the mode `bits` and, when `uid` is not -1, that owner.
// On failure the temporary file is gone, the target as it was, and the
// result names the step that failed with its errno.
struct Replace_Failure {
    const char* step = nullptr;  // null: it worked
    int error = 0;
    explicit operator bool() const { return step != nullptr; }
};
Replace_Failure replace_file(const std::string& folder, const std::string& target, std::string_view content,
                             mode_t bits, uid_t uid = static_cast<uid_t>(-1), gid_t gid = static_cast<gid_t>(-1));

// The first executable file `name` along PATH, as an absolute path; empty
// when there is none.
std::string find_program(std::string_view name);

// What a child process is given: its program and arguments, its error
// output, its folder and a descriptor it inherits as fd 3.
struct Child_Setup {
    const char* program;
    char* const* argv;
    int said;            // becomes its error output
    const char* folder;  // null: the current folder
    int held;            // becomes its fd 3, or -1
};

// Starts a child in a process group of its own, with no input, output
// thrown away, default signal handling, nothing blocked, and dying with this
// process; the pid, or -1 with errno set.
pid_t start_child(const Child_Setup& setup);

// A descriptor that becomes readable once the process has ended, or -1 where
// the kernel has none.
int open_pidfd(pid_t pid);

} // namespace os
