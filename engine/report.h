#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "state/failure.h"

// The engine's report read as text, for a request: no file but the one it
// is given, no working state, no boxes.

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

// The directions a run of the request gives at each frequency, in the
// engine's order (theta fastest), with the angles as the engine computes
// them and no gains. Over a ground the engine leaves out every theta above
// 90 degrees (below the horizon).
std::vector<Gain> engine_directions(const Request& request);

// A result field of a report that is not blank yet holds no number: the
// engine printed "-NAN", "INF" or "****" for a design it cannot compute.
class Unreadable_Figure : public Failure {
public:
    Unreadable_Figure(std::string field, std::string printed);
    // The field in the user's words, e.g. "the feed-point resistance".
    const std::string& field() const { return field_; }
    // The field's characters as the engine printed them.
    const std::string& printed() const { return printed_; }

private:
    std::string field_;
    std::string printed_;
};

// The message for an unreadable figure: the field, what the engine printed
// there, the design values that caused it, and what to do.
std::string unreadable_figure_message(const Unreadable_Figure& figure, const Design& design);

// Reads a report for a request, the main window's character ranges and
// markers included. Per frequency: the first impedance header (as nec2++
// writes it, or as nec2c spells it, "No:" for "NO."), the impedance row
// right after it (R in characters 61-72, X in 73-85), then each direction's
// row in the engine's order, found by its first 18 characters (theta
// "%8.2f", phi "%10.2f"), its total gain in characters 38-46; the rows of a
// frequency before the next one's impedance header. While the engine may
// still be writing (`ended` false), a last line without a line end is not
// read. A blank field, or one beyond its line's end, reads as 0; a field
// holding no number fails with Unreadable_Figure.
Reading read_results(std::string_view report, bool ended, const Request& request);

// The text of a report file, read in one piece up to a bound far beyond any
// report of a two-wire deck. `whole` is false when the file could not be
// opened or was cut at the bound.
std::string read_report_file(const std::string& path, bool& whole);

// Whether a report ends as the engine's reports end, with its run time line
// ("  TOTAL RUN TIME: 12 msec"); a report cut off by a full disk does not.
bool report_complete(std::string_view report);
