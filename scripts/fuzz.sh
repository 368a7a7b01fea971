#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan + coverage) and runs
# each named one for SECONDS (default 60). A crash or an input over the time
# budget stops with a non-zero status; the input is left in build/fuzz/artifacts.
#   scripts/fuzz.sh 60                  the parsers (what CI runs)
#   scripts/fuzz.sh 300 recurrence      any RRULE text through the expander
#   scripts/fuzz.sh 600 all             every target, one after another
#   scripts/fuzz.sh --list              the targets' names
# A target is tests/fuzz/NAME_fuzzer.cpp (listed in tests/fuzz/CMakeLists.txt);
# beside it, NAME.options holds extra libFuzzer flags (one a line), NAME.dict
# a dictionary and corpus/NAME/ the seeds, each optional.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

all_targets() {
  for source in tests/fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" .cpp)
    echo "${name%_fuzzer}"
  done
}

if [ "${1:-}" = --list ]; then
  all_targets
  exit 0
fi

seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(nl_parsers)
if [ "${targets[*]}" = all ]; then
  mapfile -t targets < <(all_targets)
fi
for name in "${targets[@]}"; do
  if [ ! -f "tests/fuzz/${name}_fuzzer.cpp" ]; then
    echo "fuzz: no target called $name (scripts/fuzz.sh --list names them)" >&2
    exit 64
  fi
done

build=build/fuzz
# Warnings are the compiler-checked build's business (scripts/test.sh); here they
# would only stop the run. <compare> is included up front because libstdc++
# under clang needs it for defaulted <=> in headers that do not include it.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DELVANE_BUILD_FUZZERS=ON -DELVANE_BUILD_TESTS=OFF -DELVANE_BUILD_BENCHMARKS=OFF -DELVANE_BUILD_HOST=OFF \
  -DELVANE_SANITIZE=OFF -DELVANE_WERROR=OFF -DCMAKE_CXX_FLAGS="-include compare" >/dev/null
build_targets=()
for name in "${targets[@]}"; do build_targets+=(--target "${name}_fuzzer"); done
cmake --build "$build" "${build_targets[@]}" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  flags=(-max_total_time="$seconds" -max_len=1024 -len_control=0 -timeout=20 -rss_limit_mb=2048
         -artifact_prefix="$build/artifacts/${name}-" -print_final_stats=1)
  # Later flags win, so a target's own options override the defaults above.
  if [ -f "tests/fuzz/$name.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && [ "${flag#\#}" = "$flag" ] && flags+=("$flag")
    done < "tests/fuzz/$name.options"
  fi
  [ -f "tests/fuzz/$name.dict" ] && flags+=(-dict="tests/fuzz/$name.dict")
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds+=("tests/fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$build/tests/fuzz/${name}_fuzzer" "${flags[@]}" "$corpus" "${seeds[@]}"
done
