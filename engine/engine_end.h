#pragma once

#include <string>
#include <string_view>

class Engine_Runner;

// What the end of an engine run means for the report it leaves, in the
// user's words: for whoever reads reports (the evaluation, a private run).

// The engine ended without a report that could be read: how it ended and
// what it said, on its error output or (nec2c) in the report's last line,
// `report_end`.
[[noreturn]] void fail_without_report(Engine_Runner& engine, std::string_view report_end = {});
// The engine ended with a report that is not whole, in `folder` (the current
// one when empty).
[[noreturn]] void fail_cut_report(Engine_Runner& engine, const std::string& folder = {});
// Once the engine has ended, only a whole report counts: one that does not
// end as the engine's reports end fails, as without a report when the engine
// did not end well, else as cut short.
void refuse_unfinished(Engine_Runner& engine, const std::string& report, const std::string& folder = {});
