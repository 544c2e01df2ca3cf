#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time. `make test` runs it beside the tests.
#
#   FUZZ_SECONDS  seconds each target runs (default 60; 0 skips the fuzzing altogether)
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_CXX      the clang++ to build with (default clang++)
#   FUZZ_TARGETS  the targets to run (default all: command_cycle operator_files
#                 index_files tnc_stream telnet_server kiss_link web_requests)
#   FUZZ_CORES    cores the fuzzing may take (default nproc, the cores this runs on)
#   FUZZ_AFTER    a file to wait for before fuzzing in turns (make test makes it once
#                 the tests have ended)
#
# With a core for each target they all run at once. On fewer cores they run in turns, as
# many at once as there are cores, each turn FUZZ_SECONDS times two shared out among the
# turns (at most FUZZ_SECONDS), so that each target still has a core to itself and the
# whole stays within twice FUZZ_SECONDS; a turn's spare cores run more workers of its
# targets on the same corpus. Turns wait for FUZZ_AFTER: on a few cores the tests and the
# fuzzers would only take the cores from each other.
#
# Each target starts from its corpus in fuzz/corpus/<target> (never written to) and keeps
# what it finds under the build directory. A crash leaves its input in
# <build>/artifacts/<target>/ and fails the run; replay one with
#   <build>/fuzz_<target> <build>/artifacts/<target>/crash-...
# and make it a regression test in the room of the code that failed. The replay's report
# has the stacks where the memory was taken and given back, which the fuzzing leaves out
# (ASAN_OPTIONS malloc_context_size=0: a stack walk for every allocation).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-$root/build-fuzz}"
cxx="${FUZZ_CXX:-clang++}"
targets="${FUZZ_TARGETS:-command_cycle operator_files index_files tnc_stream telnet_server kiss_link web_requests}"

if [[ "$seconds" == "0" ]]; then
    echo "fuzz: FUZZ_SECONDS=0, nothing fuzzed"
    exit 0
fi

probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    echo "fuzz: $cxx cannot build a libFuzzer target (install clang and the libclang-rt-N-dev of its version N)" >&2
    exit 1
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# The station directories of the targets live in memory where the host allows.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

# The stack walks for the allocation reports are left to the replay; a setting given wins.
export ASAN_OPTIONS="malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

read -r -a queue <<<"$targets"
cores="${FUZZ_CORES:-$(nproc)}"
turns=$(((${#queue[@]} + cores - 1) / cores))
turn_seconds="$seconds"
if ((turns > 1)); then
    turn_seconds=$(((2 * seconds + turns - 1) / turns))
    ((turn_seconds <= seconds)) || turn_seconds="$seconds"
    if [[ -n "${FUZZ_AFTER:-}" ]]; then
        while [[ ! -e "$FUZZ_AFTER" ]]; do sleep 1; done
    fi
fi

# WORKER TARGET: one fuzzer of the target for the turn, its log <target>.<worker>.log.
start_worker() {
    local worker="$1" target="$2" dict=()
    if [[ -f "$root/fuzz/dict/$target.dict" ]]; then dict=(-dict="$root/fuzz/dict/$target.dict"); fi
    # Leaks are looked for once, as the run ends (LeakSanitizer at exit fails it), not after
    # every input that allocated more than it freed, which runs that input a second time.
    "$build/fuzz_$target" -max_total_time="$turn_seconds" -timeout=30 -rss_limit_mb=2560 \
        -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
        "${dict[@]}" "$build/found/$target" "$root/fuzz/corpus/$target" \
        >"$build/$target.$worker.log" 2>&1 &
    pids+=("$!:$target:$worker")
}

# The targets of a turn, their workers and their reports.
failed=0
while ((${#queue[@]} > 0)); do
    turn=("${queue[@]:0:cores}")
    queue=("${queue[@]:cores}")
    pids=()
    for target in "${turn[@]}"; do
        mkdir -p "$build/found/$target" "$build/artifacts/$target"
        rm -f "$build/$target".*.log
        start_worker 1 "$target"
    done
    # In turns, the turn's spare cores go to its last targets first, the slowest of the
    # default order (all at once, the cores left are the tests').
    for ((spare = 0; turns > 1 && spare + ${#turn[@]} < cores; ++spare)); do
        start_worker $((2 + spare / ${#turn[@]})) "${turn[${#turn[@]} - 1 - spare % ${#turn[@]}]}"
    done
    for entry in "${pids[@]}"; do
        IFS=: read -r pid target worker <<<"$entry"
        if ! wait "$pid"; then
            failed=1
            echo "fuzz: $target FAILED; its log:" >&2
            tail -n 60 "$build/$target.$worker.log" >&2
        fi
    done
    for target in "${turn[@]}"; do
        runs=0 rate=0
        for log in "$build/$target".*.log; do
            runs=$((runs + $(sed -n 's/^stat::number_of_executed_units: *//p' "$log" || true) + 0))
            rate=$((rate + $(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" || true) + 0))
        done
        workers=$(ls "$build/$target".*.log | wc -l)
        echo "fuzz: $target: $runs runs in $turn_seconds seconds ($workers worker(s))," \
            "$rate inputs a second (goal: at least 2000)"
    done
done
exit "$failed"
