#!/usr/bin/env bash
# Installs what is missing, builds Halvorn and runs all of its tests: once
# as built, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# runs each fuzz target for a short while on its seed corpus (its output in
# build-fuzz/NAME.log). Ends with a summary: tests passed and failed in each
# build, executions of each fuzz target. Exits non-zero when anything failed.
# Needs no display: the windows' tests run on Qt's offscreen platform. The
# builds and ctest run HALVORN_JOBS jobs at once, one a core unless set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/setup.sh
summary=()
failed=0

# Builds and tests one build folder; its ctest output is shown as it runs
# and kept in FOLDER/ctest.log for the summary.
build_and_test() {
    local folder=$1
    shift
    if ! { cmake -S . -B "$folder" -G Ninja "$@" && cmake --build "$folder" -j "$jobs"; }; then
        summary+=("$folder: BUILD FAILED")
        failed=1
        return
    fi
    local status=0
    ctest --test-dir "$folder" --output-on-failure -j "$jobs" 2>&1 | tee "$folder/ctest.log" || status=$?
    local line
    line=$(grep -E '^[0-9]+% tests passed' "$folder/ctest.log" | tail -n 1 || true)
    summary+=("$folder: ${line:-no ctest summary (ctest status $status)}")
    [ "$status" -eq 0 ] || failed=1
}

build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON

fuzz_status=0
mkdir -p build-fuzz
scripts/fuzz.sh 25 2>&1 | tee build-fuzz/fuzz.log || fuzz_status=$?
while IFS= read -r line; do
    summary+=("$line")
done < <(grep -E '^fuzz [a-z]+:' build-fuzz/fuzz.log || true)
[ "$fuzz_status" -eq 0 ] || { failed=1; summary+=("fuzzing: FAILED (status $fuzz_status)"); }

echo
echo "==== Summary ===="
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    echo "RESULT: FAILED"
    exit 1
fi
echo "RESULT: all passed"
