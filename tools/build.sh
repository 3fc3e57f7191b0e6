#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake arguments...]: configure (once) and build.
# IXO_TARGETS limits the build to the named targets; IXO_JOBS limits parallel jobs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
bash "$here/tools/setup.sh"
if [ ! -f "$dir/build.ninja" ]; then
  launcher=()
  # A compiler cache, when the machine has one, makes rebuilds of unchanged files instant.
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$here" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
fi
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
jobs=()
[ -n "${IXO_JOBS:-}" ] && jobs=(-j "$IXO_JOBS")
# shellcheck disable=SC2086
cmake --build "$dir" "${jobs[@]}" ${IXO_TARGETS:+--target $IXO_TARGETS} -- -k 0
