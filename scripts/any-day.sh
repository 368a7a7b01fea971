#!/usr/bin/env bash
# Runs the whole test suite with the clock set to each day of one week and to the nights New York's
# clocks go back and forward, so that no test passes only on the day it was written (CI runs it; the everyday
# test command is scripts/test.sh).
#   scripts/any-day.sh [-j N]                 every date below
#   scripts/any-day.sh [-j N] '2027-01-06 08:00:00' ...   only the given dates (UTC)
# Each date is a run of scripts/test.sh with ELVANE_TEST_CLOCK set; the clock starts there and runs
# on. The summary at the end lists every date with its outcome; the exit status is 1 if any failed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=()
if [ "${1:-}" = "-j" ] && [ -n "${2:-}" ]; then
  jobs=(-j "$2")
  shift 2
elif [[ "${1:-}" =~ ^-j[0-9]+$ ]]; then
  jobs=("$1")
  shift
fi

dates=("$@")
if [ "${#dates[@]}" -eq 0 ]; then
  dates=(
    '2027-01-04 23:30:00'  # Monday, late evening UTC (18:30 in New York)
    '2027-01-05 13:00:00'  # Tuesday
    '2027-01-06 04:15:00'  # Wednesday, still Tuesday in New York
    '2027-01-07 16:45:00'  # Thursday
    '2027-01-08 21:00:00'  # Friday
    '2027-01-09 23:30:00'  # Saturday
    '2027-01-10 10:00:00'  # Sunday
    '2026-11-01 05:30:00'  # 01:30 on the night New York's clocks go back, in its repeated hour
    '2027-03-14 06:58:00'  # 01:58 in New York, two minutes before its clocks go forward: the run crosses the change
  )
fi

# Build once with the real clock, so that the build's timestamps stay true.
bash "$here/scripts/test.sh" "${jobs[@]}" -R '^$' >/dev/null

summary=()
failed=0
for date in "${dates[@]}"; do
  echo "=== any-day: the suite at $date UTC"
  if ELVANE_TEST_CLOCK="$date" bash "$here/scripts/test.sh" "${jobs[@]}"; then
    summary+=("passed  $date")
  else
    summary+=("FAILED  $date")
    failed=1
  fi
done
echo "=== any-day: summary"
printf '  %s\n' "${summary[@]}"
exit "$failed"
