#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
#   scripts/test.sh                 all tests
#   scripts/test.sh -R StoreTest    only the tests whose names match (passed on to ctest)
#   scripts/test.sh -j 4 [...]      use 4 jobs for the build and the tests (default: every core;
#                                   ELVANE_JOBS=4 does the same)
# ELVANE_FUZZ_SECONDS=60 also builds the fuzz targets with clang and runs each for that long.
# ELVANE_TEST_CLOCK='2027-01-09 23:30:00' runs the tests (not the build) with the clock set to that
# time and running on from it (libfaketime; scripts/any-day.sh runs the suite so at several dates).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

source scripts/job-count.sh
read_job_count test "$@"
shift "$job_args"
build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DELVANE_SANITIZE=ON -DELVANE_DEV_ASSETS=OFF
cmake --build "$build" -j "$jobs"

# The fuzzing run (CI) comes first, so the test results are what the run ends with.
if [ -n "${ELVANE_FUZZ_SECONDS:-}" ] && [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh "$ELVANE_FUZZ_SECONDS"
fi

# The clock of the tests: the real one, or one started at ELVANE_TEST_CLOCK (monotonic time stays
# real, so timeouts and waits keep their length).
clock=()
if [ -n "${ELVANE_TEST_CLOCK:-}" ]; then
  export FAKETIME_DONT_FAKE_MONOTONIC=1
  clock=(faketime -f "@$ELVANE_TEST_CLOCK")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# libfaketime is preloaded ahead of the sanitizer's runtime, which is fine but makes ASan refuse to start.
if [ "${#clock[@]}" -gt 0 ]; then ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"; fi
if [ "$#" -gt 0 ]; then
  (cd "$build" && "${clock[@]}" ctest --output-on-failure -j "$jobs" "$@")
else
  (cd "$build" && "${clock[@]}" ctest --output-on-failure -j "$jobs" -LE gui)
  # The window tests drive a real window under Xvfb; on a loaded machine a window can miss one of
  # their waits, so a failed one gets a second try (a test that fails twice still fails the run).
  (cd "$build" && "${clock[@]}" ctest --output-on-failure -j "$jobs" -L gui --repeat until-pass:2)
fi
