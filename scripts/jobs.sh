# Sourced by the build scripts: the jobs a build (and ctest) runs at once,
# HALVORN_JOBS when set, else one a core.
jobs=${HALVORN_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "HALVORN_JOBS must be a whole number of jobs from 1 up, such as HALVORN_JOBS=4; it is \"$jobs\"." >&2
    exit 2
fi
