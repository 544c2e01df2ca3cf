#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time, all at once. `make test` runs it beside the tests.
#
#   FUZZ_SECONDS  seconds each target runs (default 60; 0 skips the fuzzing altogether)
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_CXX      the clang++ to build with (default clang++)
#   FUZZ_TARGETS  the targets to run (default all: command_cycle operator_files
#                 index_files tnc_stream telnet_server kiss_link web_requests)
#
# Each target starts from its corpus in fuzz/corpus/<target> (never written to) and keeps
# what it finds under the build directory. A crash leaves its input in
# <build>/artifacts/<target>/ and fails the run; replay one with
#   <build>/fuzz_<target> <build>/artifacts/<target>/crash-...
# and make it a regression test in the room of the code that failed.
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

pids=()
for target in $targets; do
    found="$build/found/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$found" "$artifacts"
    dict=()
    if [[ -f "$root/fuzz/dict/$target.dict" ]]; then dict=(-dict="$root/fuzz/dict/$target.dict"); fi
    # Leaks are looked for once, as the run ends (LeakSanitizer at exit fails it), not after
    # every input that allocated more than it freed, which runs that input a second time.
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
        -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" \
        "$found" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
    pids+=("$!:$target")
done

failed=0
for entry in "${pids[@]}"; do
    pid="${entry%%:*}"
    target="${entry#*:}"
    if wait "$pid"; then
        rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$target.log")"
        echo "fuzz: $target: $(grep -E '^Done [0-9]+ runs' "$build/$target.log" || echo done)," \
            "${rate:-?} inputs a second (goal: at least 2000)"
    else
        failed=1
        echo "fuzz: $target FAILED; its log:" >&2
        tail -n 60 "$build/$target.log" >&2
    fi
done
exit "$failed"
