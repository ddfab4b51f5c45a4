#!/bin/sh
# The map in parts as a scheduler runs them, without one: each part by
# scripts/slurm-map.sh as a task of a job array, the tasks at once through
# xargs -P, then merged. The merged table is the whole map's row for row,
# its front included; a missing part is refused, naming it.
# Arguments: the folder of halvorn-batch, the script.
set -eu
PATH="$(cd "$1" && pwd):$PATH"
export PATH
script="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

set -- --band 14:14.35 --map-frequencies 3 --map-spacing 0.08:0.2:0.03 --map-reflector 0.49:0.51:0.005 \
       --map-director 0.44:0.46:0.01
n=5
seq 0 $((n - 1)) |
    xargs -P "$n" -I{} env SLURM_ARRAY_TASK_ID={} SLURM_ARRAY_TASK_COUNT="$n" SLURM_CPUS_PER_TASK=1 \
        sh "$script" parts "$@"
test "$(ls parts)" = "$(printf 'shard-%s.csv\n' 0 1 2 3 4)"

halvorn-batch --csv merge parts/shard-*.csv > merged.csv
halvorn-batch --csv --jobs 2 "$@" map > whole.csv
table() { sed -n '/^step,type,/,$p' "$1" | sed 's/^merge,/map,/'; }
table whole.csv > whole.table
table merged.csv > merged.table
test "$(grep -c '^map,' whole.table)" -eq 40
grep -q ',1$' whole.table  # a front
diff whole.table merged.table

rm parts/shard-3.csv
if halvorn-batch --csv merge parts/shard-*.csv > /dev/null 2> refused.txt; then
    echo "four parts of five were merged" >&2
    exit 1
fi
grep -q "The map's part 3 of 5 is missing" refused.txt
# Outside a job array the script says what it needs.
if sh "$script" parts "$@" 2> outside.txt; then
    echo "the script ran outside a job array" >&2
    exit 1
fi
grep -q "not a task of a job array" outside.txt
