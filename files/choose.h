#pragma once

#include <string>

#include "state/common_dialog.h"

struct World;

// Asks for a design file in CD1, proposing necfilename (or `first_name` when
// there is none yet). A confirmed file becomes necfilename, and its folder,
// now the current one, the folder the next dialog opens in. A cancel throws
// Cancelled and changes nothing.
void choose_design(World& w, Common_Dialog::Mode mode, const std::string& filter, const std::string& first_name);
