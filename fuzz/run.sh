#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs each one over a copy of its seed
# corpus, all at the same time, for the given number of seconds each (default 30; 0 runs
# until interrupted). Fails when any target finds a crash, a sanitizer report, a leak, a
# timeout or excessive memory use; the input that shows it is kept in build/fuzz/runs/<name>/.
#
#   fuzz/run.sh [seconds] [target...]     targets are the <name>s of fuzz/<name>_fuzz.cpp
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh [seconds] [target...]" >&2
    exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" .cpp)
        targets+=("${name%_fuzz}")
    done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

runs=build/fuzz/runs
pids=()
for name in "${targets[@]}"; do
    binary=build/fuzz/fuzz/mesk_${name}_fuzz
    [ -x "$binary" ] || { echo "no fuzz target named $name" >&2; exit 2; }
    work=$runs/$name
    # The corpus grows from run to run; findings and the log are those of this run only.
    rm -rf "$work/findings" "$work/log"
    mkdir -p "$work/corpus" "$work/findings"
    cp -n fuzz/corpus/"$name"/* "$work/corpus/"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$work/findings/")
    [ -f fuzz/"$name".dict ] && options+=(-dict=fuzz/"$name".dict)
    if [ "$seconds" -eq 0 ]; then duration="until interrupted"; else duration="for ${seconds}s"; fi
    echo "fuzzing $name $duration (log: $work/log)"
    "$binary" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 &
    pids+=($!)
done
# Background jobs ignore the terminal's interrupt, so it is passed on; an interrupted run
# fails only on what it found.
interrupted=0
trap 'interrupted=1; kill "${pids[@]}" 2>/dev/null || true' INT TERM

failed=()
for i in "${!targets[@]}"; do
    name=${targets[$i]}
    work=$runs/$name
    status=0
    wait "${pids[$i]}" || status=$?
    if [ $interrupted -eq 1 ]; then
        wait "${pids[$i]}" 2>/dev/null || true
        status=0
    fi
    if [ $status -eq 0 ] && [ -z "$(ls -A "$work/findings")" ]; then
        runs_done=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | grep -o '[0-9]*$' || true)
        echo "$name: no findings (${runs_done:-?} inputs)"
    else
        failed+=("$name")
        echo "$name: FINDING, see $work/log and $work/findings/" >&2
        tail -n 40 "$work/log" >&2
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzzing failed: ${failed[*]}" >&2; exit 1; }
