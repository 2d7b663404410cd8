#!/usr/bin/env bash
# Runs each fuzzer on a copy of its seed corpus for the given time and fails
# when any of them finds a crash or a disagreement. The inputs that caused
# one are kept in <build-dir>/fuzz-findings.
#
#   tests/fuzz/run.sh <build-dir> <seconds-per-fuzzer> [processes-per-fuzzer]
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 <build-dir> <seconds-per-fuzzer> [processes-per-fuzzer]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
processes=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
findings=$build/fuzz-findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Fuzzer and the longest input worth trying: a name is cut to 129
# characters, a text file needs room for a few lines (the file fuzzer can
# repeat its bytes to reach the longest line).
fuzzers=(text_file:4096 full_path:1024 logon_run:8192)

failed=0
for entry in "${fuzzers[@]}"; do
  name=${entry%%:*}
  max_len=${entry##*:}
  cp -r "$here/corpus/$name" "$work/$name"
  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=20
           -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$findings/$name-")
  if ((processes > 1)); then
    options+=(-fork="$processes")
  fi
  echo "== $name: $seconds s"
  if ! "$build/bin/${name}_fuzzer" "${options[@]}" "$work/$name" \
      >"$work/$name.log" 2>&1; then
    failed=1
    tail -n 40 "$work/$name.log"
    echo "== $name FAILED; inputs in $findings"
  fi
  # One process gives its final stats, several their running total.
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+|^#[0-9]+: cov' \
    "$work/$name.log" | tail -n 1 | grep -oE '[0-9]+' | head -n 1 || true)
  echo "== $name: ${runs:-no} executions"
done
exit "$failed"
