#!/usr/bin/env bash
# build.sh <build-dir> [extra cmake arguments...]: configure (once) and build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
bash "$here/tools/setup.sh"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
fi
cmake --build "$dir" -- -k 0
