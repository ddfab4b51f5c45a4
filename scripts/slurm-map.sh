#!/bin/sh
# One part of a trade-off map as a task of a Slurm job array:
#
#   sbatch --array=0-$((N-1)) scripts/slurm-map.sh OUTDIR MAP-OPTIONS...
#
# Task K of the array's N tasks maps part K of N of the grid with
# halvorn-batch (from PATH) and writes OUTDIR/shard-K.csv; once every task
# has ended,
#
#   halvorn-batch --csv merge OUTDIR/shard-*.csv > map.csv
#
# puts the whole map together, its front marked over all of it. MAP-OPTIONS
# are halvorn-batch's options of the map (--band, --map-*, --ground, ...),
# the same for every task; the step map and --shard are added here, and
# --jobs is the task's CPUs (--cpus-per-task, else every CPU it may use).
#SBATCH --job-name=halvorn-map
#SBATCH --output=halvorn-map-%A-%a.log
set -eu

if [ $# -lt 1 ]; then
    echo "Usage: sbatch --array=0-\$((N-1)) $0 OUTDIR MAP-OPTIONS..." >&2
    exit 2
fi
outdir=$1
shift
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    echo "$0: not a task of a job array (SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT are unset)." \
         "Submit it with sbatch --array=0-\$((N-1))." >&2
    exit 2
fi
n=$SLURM_ARRAY_TASK_COUNT
# The tasks' indices may start above 0 (--array=1-8); a part counts from 0.
k=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
if [ "$k" -lt 0 ] || [ "$k" -ge "$n" ]; then
    echo "$0: task $SLURM_ARRAY_TASK_ID is no part 0 to $((n - 1)) of $n: give the array as --array=0-$((n - 1))," \
         "without a step." >&2
    exit 2
fi
jobs=${SLURM_CPUS_PER_TASK:-$(nproc)}

mkdir -p "$outdir"
# Written beside its name first: a task that fails leaves no part to merge.
part="$outdir/shard-$k.csv"
halvorn-batch --csv "$@" --shard "$k/$n" --jobs "$jobs" map > "$part.partial"
mv "$part.partial" "$part"
