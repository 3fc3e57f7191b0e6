#!/usr/bin/env bash
# fuzz.sh [seconds per target] [target...]: builds the libFuzzer programs of the readers with clang
# (AddressSanitizer and UndefinedBehaviorSanitizer) in their own build folder and runs each for a
# bounded time, one process each. Targets: setfile settings traceimport correction formats seqfile
# calfile impulsewav wavheader panelrequest (all when none is named). Every run starts from a copy of
# the checked-in corpus (tests/fuzz/corpus/<name>, never changed here) in <build>/corpus/<name>, where
# the inputs that reach new code are kept; an input that faults is written to <build>/crashes/ and ends
# the script with a failure; so does a finding of UndefinedBehaviorSanitizer.
# IXO_FUZZ_DIR chooses the build folder (default build-fuzz); IXO_JOBS limits the parallel build.
# CI runs it with 15 seconds per target; the corpora are also replayed by every ctest run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${IXO_FUZZ_DIR:-$here/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(setfile settings traceimport correction formats seqfile calfile impulsewav wavheader
                               panelrequest)

programs=()
for t in "${targets[@]}"; do programs+=("${t}_fuzzer"); done
CC=clang CXX=clang++ IXO_TARGETS="${programs[*]}" bash "$here/tools/build.sh" "$dir" -DIXO_BENCH=OFF

mkdir -p "$dir/crashes"
# A finding of UndefinedBehaviorSanitizer fails the run as AddressSanitizer's do (the targets are also
# built not to recover from it).
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1"
# The leak checks skip the runtime's guess at thread-local blocks, which can make them crash (test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"
# The formats target writes its input to a file at every run: a memory file system keeps that fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
for t in "${targets[@]}"; do
  # The fuzzer works on a copy, so the checked-in corpus is never written.
  mkdir -p "$dir/corpus/$t"
  cp -n "$here/tests/fuzz/corpus/$t"/* "$dir/corpus/$t"/
  echo "== $t: ${seconds} s"
  # -timeout: one input may take at most 10 s; -rss_limit_mb: nor more than 2 GB.
  status=0
  "$dir/bin/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
    "$dir/corpus/$t" >"$dir/$t.log" 2>&1 || status=$?
  grep -E '^#[0-9]+ +(INITED|DONE)|^stat::number_of_executed_units|^SUMMARY|Test unit written' "$dir/$t.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$dir/$t.log" >&2
    echo "fuzz.sh: $t found a fault; the input is in $dir/crashes/" >&2
    exit 1
  fi
done
