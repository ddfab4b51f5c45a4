#include "state/folder.h"

#include <filesystem>
#include <system_error>

std::string current_folder()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    if (ec)
        return "(a folder that no longer exists)";
    return folder.string();
}
