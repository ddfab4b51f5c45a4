#include "files/choose.h"

#include <filesystem>
#include <system_error>

#include "state/world.h"

void choose_design(World& w, Common_Dialog::Mode mode, const std::string& filter, const std::string& first_name)
{
    Common_Dialog& cd1 = *w.cd1;
    cd1.FileName = w.ws.necfilename.shown();
    if (cd1.FileName.empty())
        cd1.FileName = first_name;
    cd1.Filter = filter;
    cd1.FilterIndex = 1;
    if (mode == Common_Dialog::Mode::save)
        cd1.ShowSave();
    else
        cd1.ShowOpen();

    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    // The dialog has just entered the folder; should it have gone since, the
    // chosen name still says where it was.
    cd1.InitDir = ec ? std::filesystem::path(cd1.FileName).parent_path().string() : folder.string();
    w.ws.necfilename = cd1.FileName;
}
