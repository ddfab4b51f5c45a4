#pragma once

#include <string>

// The current working directory, or a few words saying it is unknown (it
// may have been removed since it was entered).
std::string current_folder();

// A folder of its own under the temporary folder (TMPDIR; else one in memory,
// XDG_RUNTIME_DIR or /dev/shm; else /tmp), named
// `prefix` and a unique ending, and removed with all it holds; two made at
// once never get the same one. Fails, with a message for the user, when it
// cannot be made. While it lives, an end of Halvorn by a signal removes it
// too (live_runs).
class Private_Folder {
public:
    explicit Private_Folder(const std::string& prefix);
    ~Private_Folder();
    Private_Folder(const Private_Folder&) = delete;
    Private_Folder& operator=(const Private_Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int slot_ = -1;
};
