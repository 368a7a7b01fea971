#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan + coverage) and runs
# each named one for SECONDS (default 60). A crash or an input over the time
# budget stops with a non-zero status; the input is left in build/fuzz/artifacts.
#   scripts/fuzz.sh 60                  the parsers (what CI runs)
#   scripts/fuzz.sh 300 recurrence      any RRULE text through the expander
set -euo pipefail

seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(nl_parsers)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

build=build/fuzz
# Warnings are the compiler-checked build's business (scripts/test.sh); here they
# would only stop the run. <compare> is included up front because libstdc++
# under clang needs it for defaulted <=> in headers that do not include it.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DELVANE_BUILD_FUZZERS=ON -DELVANE_BUILD_TESTS=OFF -DELVANE_BUILD_BENCHMARKS=OFF -DELVANE_BUILD_HOST=OFF \
  -DELVANE_SANITIZE=OFF -DELVANE_WERROR=OFF -DCMAKE_CXX_FLAGS="-include compare" >/dev/null
cmake --build "$build" --target elvane_fuzzers -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s"
  max_len=1024
  if [ "$name" = recurrence ]; then max_len=256; fi
  "$build/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -timeout=20 \
    -rss_limit_mb=2048 -dict="tests/fuzz/$name.dict" -artifact_prefix="$build/artifacts/${name}-" -print_final_stats=1 \
    "$corpus" "tests/fuzz/corpus/$name"
done
