#!/usr/bin/env bash
# Runs the Wine suite COUNT times in a row (default 20), each from a fresh
# prefix, as the suite's own set-up makes one, and stops at the first run
# that fails. Prints how many runs in a row were green; fails unless all
# were. Usage: tests/wine/repeat.sh [BUILD_DIR [COUNT]], after
# `cmake --workflow --preset wine` (BUILD_DIR defaults to build/wine).
set -euo pipefail
build=${1:-build/wine}
count=${2:-20}
green=0
while ((green < count)); do
  if ! ctest --test-dir "$build" -L wine -j2 --output-on-failure \
    >"$build/repeat-last.log" 2>&1; then
    cat "$build/repeat-last.log"
    echo "wine suite: $green of $count runs green in a row, run $((green + 1)) failed"
    exit 1
  fi
  green=$((green + 1))
done
echo "wine suite: $count of $count runs green in a row, each from a fresh prefix"
