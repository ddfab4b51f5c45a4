#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each on its seed
# corpus for SECONDS seconds (25 unless given). Inputs found on the way go
# to build-fuzz/corpus/, never into the seeds; a crash, leak or hang stops
# the script with the input that caused it in build-fuzz/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz

run() {
    local name=$1
    shift
    mkdir -p "build-fuzz/corpus/$name"
    echo "Fuzzing the $name reader for $seconds s"
    local dict=()
    [[ -f "fuzz/$name.dict" ]] && dict=(-dict="../fuzz/$name.dict")
    mkdir -p "fuzz/corpus/$name"
    (cd build-fuzz && "./${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        "${dict[@]}" -print_final_stats=1 "$@" "corpus/$name" "../fuzz/corpus/$name")
}
# Decks long enough for lines past the reader's limit of 65536 characters.
run deck -max_len=70000
run report
# Cut and sweep reports: a full cut's report is some 40 KB.
run cut -max_len=65536 -dict=../fuzz/report.dict
run args -dict=../fuzz/args.dict
