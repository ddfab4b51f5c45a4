#!/usr/bin/env bash
# Installs what is missing, builds Halvorn and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target halvorn
exec build/bin/halvorn
