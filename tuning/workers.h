#pragma once

#include <functional>

#include "state/run_context.h"

// Long work spread over several threads: each engine run goes through
// run_request, which has a private folder of its own, so workers never share
// a file.

// One worker a CPU this process may run on (its affinity, as taskset or a
// container's CPU set leaves it; at least 1), not the machine's count.
int default_workers();
// The most workers a map takes: four times default_workers(). More only
// add private folders and engines waiting for the same CPUs.
int most_workers();

// Runs job(0) .. job(count - 1) on `workers` threads (default_workers() when
// 0 or less; never more threads than jobs), each job once, in no set order,
// and returns when every started job has ended. Every worker shares the
// context's stop: a stop asked for ends every worker's engine within a few
// milliseconds and no further job starts; run_on_workers then fails with
// Stopped. A job's own failure lets no further job start; it is thrown
// again on the calling thread once every running job has ended.
void run_on_workers(long count, int workers, Run_Context& context, const std::function<void(long)>& job);
