#!/bin/sh
# Runs fuzz targets for a while each, at most two at a time, and prints their figures.
# Usage: sh tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]   (default: every target)
#
# Each target starts from its committed seed corpus (tests/fuzz/corpus/<name>, the target's
# name without "fuzz_"), copied into BUILD_DIR/fuzz-corpus/<target>, where the run's own
# corpus grows: nothing is written into the source tree. libFuzzer runs in fork mode so
# that one finding does not end the run; findings go to BUILD_DIR/fuzz-artifacts/<target>/,
# logs to BUILD_DIR/fuzz-logs/<target>.log.
set -eu

src=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --one ]; then
  build=$2 seconds=$3 t=$4
  echo "fuzzing $t for ${seconds}s"
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$src/../support/lsan.supp \
    "$build/bin/$t" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
      -artifact_prefix="$build/fuzz-artifacts/$t/" \
      "$build/fuzz-corpus/$t" > "$build/fuzz-logs/$t.log" 2>&1 || true
  exit 0
fi

build=$(cd "${1:?build folder}" && pwd)
seconds=${2:?seconds per target}
shift 2
if [ $# -eq 0 ]; then
  set -- $(cd "$build/bin" && ls fuzz_* | grep -v '^fuzz_make_seeds$')
fi

mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
for t in "$@"; do
  seeds="$src/corpus/${t#fuzz_}"
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-artifacts/$t"
  if [ -d "$seeds" ]; then cp -n "$seeds"/* "$build/fuzz-corpus/$t"/ 2>/dev/null || true; fi
done

printf '%s\n' "$@" | xargs -P 2 -n 1 sh "$0" --one "$build" "$seconds"
sh "$src/summary.sh" "$build" "$@"
