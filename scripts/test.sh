#!/usr/bin/env bash
# Installs what is missing, builds Halvorn and runs all of its tests: once
# as built, once under AddressSanitizer and UndefinedBehaviorSanitizer; then
# runs each fuzz target for a short while on its seed corpus.
# Needs no display: the windows' tests run on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVORN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

scripts/fuzz.sh 25
