#!/usr/bin/env bash
# Sets up, builds and runs every test. With --sanitize the same tests run in a
# separate build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/build"; extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$here/build-asan"; extra=(-DIXO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
bash "$here/tools/build.sh" "$dir" "${extra[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600
