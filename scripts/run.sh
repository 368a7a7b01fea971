#!/usr/bin/env bash
# Builds Elvane desktop (release) and starts it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DELVANE_BUILD_TESTS=OFF -DELVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)"

if [ ! -x "$build/host/elvane" ]; then
  echo "run: the desktop window (host/elvane) is not built yet; built what exists in $build." >&2
  exit 0
fi
exec "$build/host/elvane" "$@"
