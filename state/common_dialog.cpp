#include "state/common_dialog.h"

#include <filesystem>
#include <system_error>

void Common_Dialog::ShowOpen() { show(Mode::open); }
void Common_Dialog::ShowSave() { show(Mode::save); }

void Common_Dialog::show(Mode mode)
{
    const std::optional<std::string> chosen = ask(mode);
    if (!chosen) {
        if (CancelError)
            throw Cancelled();
        return;
    }
    const std::filesystem::path full = std::filesystem::absolute(*chosen);
    std::error_code ec;
    std::filesystem::current_path(full.parent_path(), ec);
    if (ec)
        throw Failure("The folder " + full.parent_path().string() + " could not be entered: " + ec.message() +
                      ". Choose a file in a folder that exists and that you may open.");
    FileName = full.string();
    FileTitle = full.filename().string();
}
