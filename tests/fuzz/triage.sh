#!/bin/sh
# Replays the findings of fuzz runs and groups them by where they fail.
# Usage: sh tests/fuzz/triage.sh BUILD_DIR [TARGET...]   (default: every target with findings)
# For each finding it prints the sanitizer's summary line (or libFuzzer's out-of-memory or
# timeout line) and the first frames of the program's own code.
set -eu
build=${1:?build folder}
shift
src=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
  set -- $(cd "$build/fuzz-artifacts" 2>/dev/null && ls)
fi
for t in "$@"; do
  dir="$build/fuzz-artifacts/$t"
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    out=$(QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
          LSAN_OPTIONS=suppressions=$src/../support/lsan.supp \
          timeout 60 "$build/bin/$t" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 "$f" 2>&1 || true)
    what=$(printf '%s\n' "$out" | grep -E 'SUMMARY|runtime error|out-of-memory|ERROR: libFuzzer' | head -n 2 | tr '\n' ' ')
    where=$(printf '%s\n' "$out" | grep -E '^ +#[0-9]+ .* in ' | grep -E '/(imagelib|app|tracking|analysis)/' \
            | head -n 3 | sed -E 's/.* in ([^ ]+) .*\/(imagelib|app|tracking|analysis)\/([^ ]+)$/\1 \2\/\3/' | tr '\n' ';')
    printf '%s %s (%s bytes)\n  %s\n  %s\n' "$t" "$(basename "$f")" "$(wc -c < "$f")" "${what:-no failure on replay}" "$where"
  done
done
