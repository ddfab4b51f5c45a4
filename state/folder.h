#pragma once

#include <string>

// The current working directory, or a few words saying it is unknown (it
// may have been removed since it was entered).
std::string current_folder();
