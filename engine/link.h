#pragma once

#include <functional>
#include <string>

#include "engine/check.h"
#include "engine/deck.h"
#include "engine/report.h"
#include "engine/runner.h"
#include "engine/types.h"
#include "state/run_context.h"

// The engine link, as the layers above use it: the values (types.h), the
// deck for them (deck.h), the results read back from a report (report.h),
// the engine's process (runner.h), and private runs. Sweeps, patterns and batch runs use
// it through run_request, each in a private folder.

// One engine run for a request in a private temporary folder of its own
// (a Private_Folder, removed when the run ends), through the same
// runner as an evaluation (bounded wait, messages on failure). It never
// touches the working folder's i.txt or o.txt, so runs on several threads
// at once are safe. It checks the design (check_design) and the request
// (1 to 10000 frequencies, each above 0; at least one direction, at most
// 200000 pattern rows in all) before the engine starts, and returns every
// point once the engine has ended; a report without every requested value,
// or with a figure that is not a number or beyond the range of numbers,
// fails with a message in the user's words. A stop asked for through the
// context ends the engine's process group within a few milliseconds and
// fails with Stopped; the private folder goes with it.
Results run_request(const Design& design, const Request& request, Run_Context& context = Run_Context::none());

// The same in `folder`, a private folder the caller holds and reuses for
// many runs (a map's worker: one folder made and removed a run costs a lock
// of the temporary folder's that many workers would wait on). The report of
// the run before is removed first; the folder stays after a stop.
Results run_request(const Design& design, const Request& request, Run_Context& context, const std::string& folder);

// Hands every private run's deck, as it goes to the engine, to `watcher`,
// for a measurement that runs the engine alone on the very decks a view or
// a map ran; an empty function ends the watch. One watcher for the
// process, called on each run's thread, one call at a time (runs on other
// threads wait for it), so it must be quick.
void watch_private_decks(std::function<void(const std::string& deck)> watcher);
