#pragma once

#include <string>
#include <string_view>

struct World;

// Splits an engine report into lines at CR, CR LF or a lone LF. While the
// engine may still be writing (`complete` false), a last line without a line
// end is not yet a line: it may be a pattern row cut in the middle.
class Report_Lines {
public:
    Report_Lines(std::string_view text, bool complete) : rest_(text), complete_(complete) {}
    bool next(std::string_view& line);

private:
    std::string_view rest_;
    bool complete_;
};

// One attempt to read the results from a report: each result is stored and
// shown as soon as it has been read; ff becomes 1 once both pattern rows are
// found. An attempt that runs out of lines ends silently. A result field
// that holds no number ends the evaluation: it fails with a message naming
// the field and the design (f, l, lp, s, wire).
void read_report(World& w, std::string_view report, bool complete);

// The text of a report file, read in one piece up to a bound far beyond any
// report of a two-wire deck. `whole` is false when the file could not be
// opened or was cut at the bound.
std::string read_report_file(const std::string& path, bool& whole);

// One attempt on the report "o.txt" in the current folder. Once the engine
// has ended (`ended`), a report that is not whole fails the evaluation
// (Engine_Runner::refuse_unfinished).
void readvalues(World& w, bool ended);

// Whether a report ends as the engine's reports end, with its run time line
// ("  TOTAL RUN TIME: 12 msec"); a report cut off by a full disk does not.
bool report_complete(std::string_view report);
