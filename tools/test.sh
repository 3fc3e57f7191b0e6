#!/usr/bin/env bash
# test.sh [--sanitize] [--build-only]: sets up, builds and runs every test. With --sanitize the
# same tests run in a separate build (build-asan, without the benchmarks) under AddressSanitizer
# and UndefinedBehaviorSanitizer. --build-only stops after the build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/build"; extra=(); run=1
for arg in "$@"; do
  case "$arg" in
    --sanitize)
      dir="$here/build-asan"; extra=(-DIXO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
      # intercept_tls_get_addr=0: this compiler's sanitizer runtime takes a thread-local block of a
      # loaded library that happens to start 16 bytes into a page for an old C library's block,
      # reads its bounds from the two words before it (the allocator's own header) and records
      # nonsense; the leak check at exit then scans that range and its tracer dies ("Tracer caught
      # signal 11 ... LeakSanitizer has encountered a fatal error") after a test that passed. Without
      # the guess the check reaches those blocks through the thread's own data, and a root less can
      # only report more, never hide a leak.
      export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
      export LSAN_OPTIONS="suppressions=$here/tools/lsan.supp:print_suppressions=0"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      ;;
    --build-only) run=0 ;;
    *) echo "usage: $0 [--sanitize] [--build-only]" >&2; exit 2 ;;
  esac
done
bash "$here/tools/build.sh" "$dir" "${extra[@]}"
((run)) || exit 0
export QT_QPA_PLATFORM=offscreen
# Every test program appends the takes that lost frames to this file (tests/Retake.h); they are
# summed up after the run, whether it passed or not.
export IXO_RETAKE_LOG="$dir/retakes.log"
: >"$IXO_RETAKE_LOG"
status=0
(cd "$dir" && ctest --output-on-failure -j "$(nproc)" --timeout 600) || status=$?
if [[ -s "$IXO_RETAKE_LOG" ]]; then
  echo "Tests taken again, with what each take lost ($(basename "$dir")):"
  # Grouped by test; a test's lines keep the order they were written in.
  sort -s -t $'\t' -k1,1 "$IXO_RETAKE_LOG" |
    awk -F '\t' '$1 != last { print "  " $1; last = $1 } { print "      " $2 }'
else
  echo "No test was taken again ($(basename "$dir"))."
fi
exit "$status"
