#!/usr/bin/env bash
# Installs what is missing, builds Halvorn's programs (halvorn, halvorn-batch
# and halvorn_bench, all in build/bin/) and starts the window. The build runs
# HALVORN_JOBS jobs at once, one a core unless set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs" --target halvorn halvorn-batch halvorn_bench
echo "Built build/bin/halvorn, build/bin/halvorn-batch and build/bin/halvorn_bench; starting halvorn."
exec build/bin/halvorn
