#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each on its seed
# corpus for SECONDS seconds (25 unless given). Inputs found on the way go
# to build-fuzz/corpus/, never into the seeds; a crash, leak or hang stops
# the script with the input that caused it in build-fuzz/. Each target's
# own output goes to build-fuzz/NAME.log; the script prints one line a
# target: its executions, or where it failed. The build runs HALVORN_JOBS
# jobs at once, one a core unless set.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
seconds=${1:-25}

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$jobs"

run() {
    local name=$1
    shift
    local log="build-fuzz/$name.log"
    mkdir -p "build-fuzz/corpus/$name"
    echo "Fuzzing the $name reader for $seconds s (its output: $log)"
    local dict=()
    [[ -f "fuzz/$name.dict" ]] && dict=(-dict="../fuzz/$name.dict")
    local status=0
    (cd build-fuzz && "./${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        "${dict[@]}" -print_final_stats=1 "$@" "corpus/$name" "../fuzz/corpus/$name") \
        >"$log" 2>&1 || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -ne 0 ]; then
        echo "fuzz $name: FAILED (status $status) after ${runs:-?} executions; the last lines of $log:"
        tail -n 20 "$log"
        return "$status"
    fi
    echo "fuzz $name: ${runs:-?} executions, no failure"
}
# Decks long enough for lines past the reader's limit of 65536 characters.
run deck -max_len=70000
run report
run touchstone
# Cut and sweep reports: a full cut's report is some 40 KB.
run cut -max_len=65536 -dict=../fuzz/report.dict
run args
# A map's part, CSV or JSON, with its settings and a few rows.
run map -max_len=16384
