#!/usr/bin/env bash
# soak.sh [--hard | --pinned] [runs]: runs the whole plain and sanitizer suites (tools/test.sh,
# ctest -j"$(nproc)") runs times in a row on a loaded machine: the check, before a risky
# submission, that no test fails by chance where CI is busier or smaller than this machine.
#   bash tools/soak.sh [runs]           the usual mode: stress-ng keeps half of the cores busy
#                                       (20 runs unless told).
#   bash tools/soak.sh --hard [runs]    beside stress-ng --cpu on twice the cores, so that every
#                                       test shares its core with busy processes (10 runs).
#   bash tools/soak.sh --pinned [runs]  the suites and stress-ng pinned to two cores (taskset; the
#                                       cores in IXO_SOAK_CORES, 0,1 unless told), one busy process
#                                       per core beside two tests at a time (10 runs).
# A test whose capture was told it lost frames is taken again by the test main (tests/Retake.h);
# what still fails is a fault of the test or of the program. Stops at the first failure, names
# the failed tests and keeps that run's output in build/soak.log; prints the time of each run and
# the takes that lost frames. stress-ng is installed when missing. CI does not run it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=usual
case "${1:-}" in
  --hard) mode=hard; shift ;;
  --pinned) mode=pinned; shift ;;
esac
default=20
[ "$mode" != usual ] && default=10
runs=${1:-$default}
if [ $# -gt 1 ] || ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [--hard | --pinned] [runs]" >&2
  exit 2
fi
log="$here/build/soak.log"

if ! command -v stress-ng >/dev/null 2>&1; then
  echo "Installing: stress-ng"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends stress-ng >/dev/null
fi

# Both builds first, unloaded and on every core; each run below then only finds them up to date.
echo "== building"
bash "$here/tools/test.sh" --build-only
bash "$here/tools/test.sh" --sanitize --build-only

# What the suites run under: nothing, or taskset, whose cores nproc (and so ctest -j) then counts.
pin=()
case "$mode" in
  usual)
    load=$(( $(nproc) / 2 ))
    (( load >= 1 )) || load=1
    ;;
  hard)
    load=$(( 2 * $(nproc) ))
    ;;
  pinned)
    cores=${IXO_SOAK_CORES:-0,1}
    pin=(taskset -c "$cores")
    load=$("${pin[@]}" nproc)
    ;;
esac
"${pin[@]}" stress-ng --cpu "$load" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
echo "== $runs runs of both suites beside stress-ng --cpu $load${pin[*]:+, both pinned to cores ${cores:-}}"

for ((run = 1; run <= runs; ++run)); do
  for stage in plain sanitize; do
    args=(); dir="$here/build"
    [ "$stage" = sanitize ] && args=(--sanitize) && dir="$here/build-asan"
    start=$SECONDS
    if "${pin[@]}" bash "$here/tools/test.sh" "${args[@]}" >"$log" 2>&1; then
      echo "run $run/$runs, $stage: passed in $((SECONDS - start)) s"
      # ctest keeps every test's output there, the passed ones' too.
      grep -h '^\[ LOST     \]' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/  taken again: /' || true
      continue
    fi
    echo "run $run/$runs, $stage: FAILED after $((SECONDS - start)) s; the output is in $log" >&2
    # ctest's own list of what failed, or the end of the output when it never got that far.
    if grep -q "The following tests FAILED" "$log"; then
      sed -n '/The following tests FAILED/,$p' "$log" >&2
    else
      tail -n 30 "$log" >&2
    fi
    exit 1
  done
done
echo "== all $runs runs passed"
