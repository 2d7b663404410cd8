#!/usr/bin/env bash
# Reliability of the programs as a sysop's machine treats them: real
# processes on real files, many trials, each figure checked against its goal.
#
#   tests/reliability/run.sh BUILD_BIN_DIR [--short]
#
# BUILD_BIN_DIR holds the built talwick, talwend and dos-command. --short
# runs fewer trials (CI); the figures of the README come from a run without.
#
# Parts: every executable tests/reliability/*.part in name order is run as
#
#   PART BUILD_BIN_DIR WORK_DIR [--short]
#
# with WORK_DIR an empty directory of its own, removed afterwards. A part
# prints its figures, one line each, and a line "goal missed: ..." for each
# goal it misses; its exit status is 0 when every goal is met, 1 when one is
# missed, and anything else when it could not measure. run.sh runs them all
# and exits 1 when any part did not exit 0. Parts in Python may use bbs.py
# beside them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if (($# < 1 || $# > 2)) || { (($# == 2)) && [[ $2 != --short ]]; }; then
  echo "usage: $0 BUILD_BIN_DIR [--short]" >&2
  exit 2
fi
bin="$(cd "$1" && pwd)" || exit 2
for program in talwick talwend dos-command; do
  [[ -x $bin/$program ]] || { echo "$0: no $program in $bin" >&2; exit 2; }
done

# The trials change nothing outside their directories: the programs they
# run log nothing to the machine's system log.
export NOCARRIER_SYSLOG=off

failed=0
for part in "$here"/*.part; do
  [[ -x $part ]] || continue
  work="$(mktemp -d)"
  echo "== $(basename "$part" .part)"
  "$part" "$bin" "$work" ${2:+"$2"}
  status=$?
  rm -rf "$work"
  if ((status != 0)); then
    echo "== $(basename "$part" .part): FAILED (status $status)"
    failed=1
  fi
done
exit "$failed"
