#pragma once

#include <string>
#include <string_view>

class Engine_Runner;

// What the end of an engine run means for the report it leaves, in the
// user's words: for whoever reads reports (the evaluation, a private run).

// Every cause is named from what happened: how the engine ended, what it
// said, what its report holds, and whether the disk of its folder is full;
// nothing is guessed.

// The engine ended without a report that could be read, in `folder` (the
// current one when empty): how it ended and what it said, on its error
// output or (nec2c) in the report's last line, `report_end`; a full disk
// there is named as the cause.
[[noreturn]] void fail_without_report(Engine_Runner& engine, std::string_view report_end = {},
                                      const std::string& folder = {});
// The engine ended well with a report that is not whole (`report`), in
// `folder` (the current one when empty): a full disk there, else the
// report's last line as it stands.
[[noreturn]] void fail_cut_report(Engine_Runner& engine, const std::string& report, const std::string& folder = {});
// Once the engine has ended, only a whole report counts: one that does not
// end as the engine's reports end fails, as without a report when the engine
// did not end well, else as cut short.
void refuse_unfinished(Engine_Runner& engine, const std::string& report, const std::string& folder = {});
// The engine has ended, and its whole report in `folder` lacks figures that
// were asked for: as without a report when the engine did not end well,
// else naming the report and its last line (its disk is no cause: the
// report ends as the engine's reports end).
[[noreturn]] void fail_short_of_figures(Engine_Runner& engine, const std::string& report,
                                        const std::string& folder = {});
