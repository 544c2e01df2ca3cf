#!/usr/bin/env bash
# The sanitized test build and every test, the long real-time tests started as soon as
# their programs are built: the test programs are built a few at a time, each set's tests
# start beside the rest of the build once its programs are linked, and the rest run in
# front once everything is built. Every set's report follows; the exit status is not 0
# when the build or any test failed. make check and make test run it.
#
# Usage: tests/run.sh BUILD_DIR [JOBS]  (JOBS: parallel compiles and tests, default nproc)
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "$1")"
jobs="${2:-$(nproc)}"

# Ninja schedules the many small compiles better; a build directory keeps the generator
# it was made with. Ninja appends a line to .ninja_log as each step ends, with the time it
# ended (in nanoseconds): a program is linked in this run once it has a line from after
# the step's build began, whether the directory is new or built before.
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON \
    >/dev/null || exit 1

# The test sets: the build step that makes their programs (the steps are built in turn,
# each of its sets' programs at once); the programs; the labels of the tests that run
# once those are built (a test program's name without "test_" labels its tests); how
# many of those run at once. The package test needs nothing built here (it waits for its
# package); the tests on the air, in the browser and of the station stopped by signals
# mostly wait in real time, and the soaks (a thousand visits, a thousand web log-ins) are
# the longest of the rest; the core room's tests take longest after them, and the web
# room's one source longest to compile of the rest. The rest run last, in front.
sets=(
    "0;;package;1"
    "1;zorvik zorvik-term test_emulator_kiss_direwolf test_emulator_agw_direwolf \
test_station_stop_signal;emulator_kiss_direwolf|emulator_agw_direwolf|station_stop_signal|browser;8"
    "1;test_core_soak;core_soak;1"
    "1;test_web_login_soak;web_login_soak;1"
    "1;zorvikctl test_actions_zorvikctl;actions_zorvikctl;1"
    "2;test_emulator test_core test_web;emulator|core|web;8"
)
labels_started=()
logs=()
pids=()
started=()  # per set: 1 once its tests run
build_failed=0

watch_log=""
[[ -f "$build/build.ninja" ]] && watch_log="$build/.ninja_log"
step_began=0  # seconds, set as each step's build begins

linked() {  # PROGRAM...: each with a line in .ninja_log from this step's build
    [[ -n "$watch_log" && -f "$watch_log" ]] || return 1
    local program
    for program in "$@"; do
        awk -F'\t' -v p="$program" -v t="$step_began" \
            '$4 == p && $3 / 1e9 >= t { found = 1 } END { exit !found }' "$watch_log" || return 1
    done
}
start_set() {  # INDEX
    local programs labels parallel log
    IFS=';' read -r _ programs labels parallel <<<"${sets[$1]}"
    log="$build/tests-${labels//|/-}.log"
    (cd "$build" && ctest --output-on-failure -j "$parallel" -L "^($labels)$" >"$log" 2>&1) &
    pids+=("$!")
    labels_started+=("$labels")
    logs+=("$log")
    started[$1]=1
}
# Starts the sets of a step whose programs are linked (all of them once it is built).
start_linked() {  # STEP ALL
    local i step programs
    for i in "${!sets[@]}"; do
        IFS=';' read -r step programs _ <<<"${sets[$i]}"
        [[ "$step" == "$1" && -z "${started[$i]:-}" ]] || continue
        # shellcheck disable=SC2086  # the programs are words
        if [[ "$2" == all ]] || linked $programs; then start_set "$i"; fi
    done
}

for step in $(printf '%s\n' "${sets[@]}" | cut -d';' -f1 | sort -un); do
    targets="$(printf '%s\n' "${sets[@]}" | awk -F';' -v s="$step" '$1 == s { print $2 }' |
        paste -sd' ')"
    if [[ -n "${targets// /}" ]]; then
        # shellcheck disable=SC2086  # the targets are words
        step_began="$(date +%s.%N)"
        cmake --build "$build" -j "$jobs" --target $targets &
        building=$!
        while kill -0 "$building" 2>/dev/null; do
            start_linked "$step" linked
            sleep 0.5
        done
        wait "$building" || { build_failed=1; break; }
    fi
    start_linked "$step" all
done

failures=()
((build_failed == 0)) || failures+=("the build")

# The rest in front, once everything is built.
if ((build_failed == 0)); then
    if cmake --build "$build" -j "$jobs"; then
        excluded="$(IFS='|'; echo "${labels_started[*]}")"
        (cd "$build" && ctest --output-on-failure -j "$jobs" -LE "^($excluded)$") ||
            failures+=("the tests run last")
    else
        failures+=("the build")
    fi
fi

for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    echo "=== the tests labelled ${labels_started[$i]}, run beside the build:"
    cat "${logs[$i]}"
    ((status == 0)) || failures+=("the tests labelled ${labels_started[$i]}")
done
if ((${#failures[@]} > 0)); then
    printf '=== FAILED: %s (above)\n' "${failures[@]}"
    exit 1
fi
echo "=== every test passed"
