#pragma once

#include <functional>

class Panel;

// Runs one command of the user's to its end. A failure that escapes it is
// shown on the panel and abandons the rest of the command; what its earlier
// steps did stays done, and the program goes on. Returns whether the command
// ran to its end.
bool run_command(Panel& panel, const std::function<void()>& command);
