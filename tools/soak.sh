#!/usr/bin/env bash
# soak.sh [runs]: runs the whole plain and sanitizer suites (tools/test.sh, ctest -j"$(nproc)"),
# runs times in a row (20 unless told), while stress-ng keeps half of the cores busy: the check,
# before a risky submission, that no test fails by chance on a loaded machine. Stops at the first
# failure, names the failed tests and keeps that run's output in build/soak.log; prints the time of
# each run. stress-ng is installed when missing. CI does not run it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-20}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [runs]" >&2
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

# Both builds first and unloaded; each run below then only finds them up to date.
echo "== building"
bash "$here/tools/test.sh" --build-only
bash "$here/tools/test.sh" --sanitize --build-only

load=$(( $(nproc) / 2 ))
(( load >= 1 )) || load=1
stress-ng --cpu "$load" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
echo "== $runs runs of both suites beside stress-ng --cpu $load"

for ((run = 1; run <= runs; ++run)); do
  for stage in plain sanitize; do
    args=()
    [ "$stage" = sanitize ] && args=(--sanitize)
    start=$SECONDS
    if bash "$here/tools/test.sh" "${args[@]}" >"$log" 2>&1; then
      echo "run $run/$runs, $stage: passed in $((SECONDS - start)) s"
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
