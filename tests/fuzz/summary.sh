#!/bin/sh
# Prints the figures of the last fuzz runs from their logs (see run.sh).
# Usage: sh tests/fuzz/summary.sh BUILD_DIR TARGET...
set -eu
build=${1:?build folder}
shift
printf '%-22s %12s %9s %7s %7s %7s %6s %6s %6s %6s\n' target execs exec/s cov ft corpus crash oom timeout secs
for t in "$@"; do
  log="$build/fuzz-logs/$t.log"
  [ -f "$log" ] || continue
  # Fork mode's status lines: "#N: cov: C ft: F corp: K exec/s: E oom/timeout/crash: O/T/X time: Ss ..."
  # Findings are counted as the distinct inputs saved (the status line leaves out those of
  # the seed corpus).
  art="$build/fuzz-artifacts/$t"
  crash=$(ls "$art" 2>/dev/null | grep -c '^crash-\|^leak-' || true)
  oom=$(ls "$art" 2>/dev/null | grep -c '^oom-' || true)
  slow=$(ls "$art" 2>/dev/null | grep -c '^timeout-' || true)
  grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 | awk -v t="$t" -v crash="$crash" -v oom="$oom" -v slow="$slow" '
    {
      for (i = 1; i <= NF; i++) {
        if ($i == "cov:") cov = $(i + 1)
        if ($i == "ft:") ft = $(i + 1)
        if ($i == "corp:") corp = $(i + 1)
        if ($i == "exec/s:" || $i == "exec/s") eps = $(i + 1)
        if ($i == "time:") secs = $(i + 1)
      }
      n = $1; gsub(/[#:]/, "", n)
      sub(/s$/, "", secs)
      printf "%-22s %12s %9s %7s %7s %7s %6s %6s %6s %6s\n", t, n, eps, cov, ft, corp, crash, oom, slow, secs
    }'
done
