#!/usr/bin/env bash
# The sanitized test build and every test, the long real-time tests started as soon as
# their programs are built: the rooms' programs are built a few at a time, each group's
# tests start beside the rest of the build, and the last group's run in front. Every
# group's report follows; the exit status is not 0 when a build or any test failed.
# make check and make test run it.
#
# Usage: tests/run.sh BUILD_DIR [JOBS]  (JOBS: parallel compiles and tests, default nproc)
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "$1")"
jobs="${2:-$(nproc)}"

# Ninja schedules the many small compiles better; a build directory keeps the generator
# it was made with.
generator=()
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DZORVIK_SANITIZE=ON \
    >/dev/null || exit 1

# The groups in the order they are built: the targets; the labels of the tests that can
# run once they are (a test program's name without "test_" labels its tests); how many
# of those run at once. The package test needs nothing built here (it waits for its
# package); the tests on the air and in the browser mostly wait in real time, and the
# soak is the longest of the rest; the core room's tests take longest after it, and the
# web room's one source longest to compile of the rest.
groups=(
    ";package;1"
    "zorvik zorvik-term test_emulator_kiss_direwolf test_emulator_agw_direwolf test_core_soak;\
emulator_kiss_direwolf|emulator_agw_direwolf|browser|core_soak;8"
    "test_emulator test_core test_web;emulator|core|web;8"
)
labels_started=()
logs=()
pids=()
build_failed=0
for group in "${groups[@]}"; do
    IFS=';' read -r targets labels parallel <<<"$group"
    if [[ -n "$targets" ]]; then
        # shellcheck disable=SC2086  # the targets are words
        cmake --build "$build" -j "$jobs" --target $targets || { build_failed=1; break; }
    fi
    log="$build/tests-${labels//|/-}.log"
    (cd "$build" && ctest --output-on-failure -j "$parallel" -L "^($labels)$" >"$log" 2>&1) &
    pids+=("$!")
    labels_started+=("$labels")
    logs+=("$log")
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
