#!/usr/bin/env bash
# Builds the bench preset and measures, in one go:
#   1. count_warnings per record (Google Benchmark), and the count as a whole
#      command against grep -cxF on the same ledgers of 10^3 to 10^6 records;
#   2. a logon with no offender and a logoff: wall time and peak memory
#      against the process floor, a static C program that only exits;
#   3. a logon with one offender, split into talwick itself, dos-command and
#      the mail program, by putting the floor in place of what talwick starts;
#   4. logons right after another program wrote 1 GiB to the same file
#      system, against a sync of the whole file system at that moment.
# Times are medians of hyperfine runs without a shell in between; peak memory
# is GNU time's maximum resident set, the largest of the process and the
# children it waited for.
#
# Needs: cmake, ninja, a C++ compiler and libbenchmark-dev (the bench preset),
# a C compiler with a static C library (cc -static), hyperfine, GNU time as
# /usr/bin/time, grep, and sync and dd from coreutils, sh for the sample
# mail program, and 1 GiB free on the file system of mktemp -d.
#
# Usage: bench/compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

for tool in cmake cc hyperfine /usr/bin/time grep sync dd sh; do
  if ! command -v "$tool" >/dev/null; then
    echo "compare.sh: $tool is needed" >&2
    exit 1
  fi
done

cmake --workflow --preset bench >/dev/null
bin=$source/build/bench/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -static -o "$work/floor" bench/floor.c
cc -O2 -static -o "$work/read-floor" bench/read_floor.c

# The median wall time of a command in milliseconds; hyperfine options may
# come first.
time_ms() {
  # Output goes through a pipe: grep stops at its first match when it sees
  # its output is /dev/null.
  if ! hyperfine -N --output=pipe --style none --warmup 5 --min-runs 20 \
    --export-csv "$work/times.csv" "$@" >/dev/null 2>"$work/hyperfine"; then
    cat "$work/hyperfine" >&2
    return 1
  fi
  awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$work/times.csv"
}

# The median peak memory of a command in KiB over five runs, each after the
# preparing shell command given first.
peak_kib() {
  local prepare=$1
  shift
  for _ in 1 2 3 4 5; do
    sh -c "$prepare"
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
    tail -n 1 "$work/peak"
  done | sort -n | sed -n 3p
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

offender='JOHN DOE'
cr=$'\r'

echo "== count_warnings per record (Google Benchmark)"
"$bin/count_warnings_bench" --benchmark_counters_tabular=true 2>/dev/null

echo
echo "== count-warnings against grep -cxF on the same ledger (median ms)"
echo "   grep is given the name with the CR of its line end: ledgers are DOS files."
echo "   The last two columns only read the file, 512 bytes or 64 KiB per call."
printf '%-10s %14s %8s %7s %9s %9s\n' records count-warnings grep ratio "512 B" "64 KiB"
for records in 1000 10000 100000 1000000; do
  ledger=$work/ledger-$records
  mkdir "$ledger"
  "$bin/make-ledger" "$records" >"$ledger/warning.lst"
  cd "$ledger"
  counted=$("$bin/count-warnings" "$offender")
  found=$(LC_ALL=C grep -cxF "$offender$cr" warning.lst)
  # The warning count is 16 bits and stops at 32767.
  if ((counted != (found < 32767 ? found : 32767))); then
    echo "compare.sh: count-warnings says $counted, grep $found" >&2
    exit 1
  fi
  ours=$(time_ms "$bin/count-warnings '$offender'")
  theirs=$(LC_ALL=C time_ms "grep -cxF '$offender$cr' warning.lst")
  small_reads=$(time_ms "$work/read-floor warning.lst 512")
  large_reads=$(time_ms "$work/read-floor warning.lst 65536")
  printf '%-10s %14s %8s %7s %9s %9s\n' "$records" "$ours" "$theirs" \
    "$(ratio "$ours" "$theirs")" "$small_reads" "$large_reads"
  cd "$source"
done

# A BBS working directory: DOOR.SYS in it (line 2 of qevcfg.bbs is empty),
# the sample mail program first on PATH, dos-command as COMSPEC.
bbs=$work/bbs
mkdir -p "$bbs" "$work/mail-bin" "$work/floor-bin"
printf 'nocarrier bench\r\n\r\n' >"$bbs/qevcfg.bbs"
{
  for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %s\r\n' "$line"; done
  printf 'JANE ROE\r\nLINE 11\r\n'
} >"$bbs/DOOR.SYS"
printf 'Please log off before you hang up.\r\n' >"$bbs/dropcr.wrn"
cp examples/slmail "$work/mail-bin/slmail"
cp "$work/floor" "$work/floor-bin/slmail"
export COMSPEC=$bin/dos-command
export PATH=$work/mail-bin:$PATH
cd "$bbs"

no_marker='rm -f dropcr.chk'
marker="printf 'JANE ROE\\r\\n' >dropcr.chk"

floor_ms=$(time_ms "$work/floor")
floor_kib=$(peak_kib : "$work/floor")
logon_ms=$(time_ms --prepare "sh -c '$no_marker'" "$bin/talwick")
logon_kib=$(peak_kib "$no_marker" "$bin/talwick")
alone_ms=$(COMSPEC=$work/floor time_ms --prepare "sh -c '$no_marker'" "$bin/talwick")
alone_kib=$(COMSPEC=$work/floor peak_kib "$no_marker" "$bin/talwick")
logoff_ms=$(time_ms --prepare "sh -c \"$marker\"" "$bin/talwend")
logoff_kib=$(peak_kib "$marker" "$bin/talwend")

echo
echo "== Logon with no offender, logoff: against the floor"
printf '%-44s %8s %7s %9s %7s\n' run "ms" ratio "peak KiB" ratio
row() {
  printf '%-44s %8s %7s %9s %7s\n' "$1" "$2" "$(ratio "$2" "$floor_ms")" \
    "$3" "$(ratio "$3" "$floor_kib")"
}
row "floor (static C, exits)" "$floor_ms" "$floor_kib"
row "talwick logon (+ dos-command: del marker)" "$logon_ms" "$logon_kib"
row "talwick logon, COMSPEC = floor" "$alone_ms" "$alone_kib"
row "talwend logoff" "$logoff_ms" "$logoff_kib"

# One offender with a ledger of 10^3 records; talwick starts dos-command
# three times (two mails, the marker removal), which starts slmail twice.
offended="printf '$offender\\r\\n' >dropcr.chk; cp $work/ledger-1000/warning.lst .; rm -rf mail"
full_ms=$(time_ms --prepare "sh -c \"$offended\"" "$bin/talwick")
full_kib=$(peak_kib "$offended" "$bin/talwick")
mail_floor_ms=$(PATH=$work/floor-bin:$PATH time_ms \
  --prepare "sh -c \"$offended\"" "$bin/talwick")
comspec_floor_ms=$(COMSPEC=$work/floor time_ms \
  --prepare "sh -c \"$offended\"" "$bin/talwick")

talwick_self=$(awk -v c="$comspec_floor_ms" -v f="$floor_ms" \
  'BEGIN { printf "%.3f", c - 3 * f }')
shells=$(awk -v s="$mail_floor_ms" -v c="$comspec_floor_ms" -v f="$floor_ms" \
  'BEGIN { printf "%.3f", s - c + f }')
mails=$(awk -v t="$full_ms" -v s="$mail_floor_ms" -v f="$floor_ms" \
  'BEGIN { printf "%.3f", t - s + 2 * f }')

echo
echo "== Logon with one offender (ledger of 10^3 records): where the time goes"
printf '%-44s %8s\n' run ms
printf '%-44s %8s\n' "whole logon, sample slmail" "$full_ms"
printf '%-44s %8s\n' "slmail = floor" "$mail_floor_ms"
printf '%-44s %8s\n' "COMSPEC = floor" "$comspec_floor_ms"
printf '%-44s %8s %6s\n' part ms share
share() {
  printf '%-44s %8s %5s%%\n' "$1" "$2" "$(awk -v p="$2" -v t="$full_ms" \
    'BEGIN { printf "%.0f", 100 * p / t }')"
}
share "talwick itself (COMSPEC = floor, less 3 floors)" "$talwick_self"
share "dos-command x3" "$shells"
share "slmail x2 (sh and the tools it runs)" "$mails"
echo "peak memory of the whole logon: $full_kib KiB ($(ratio "$full_kib" "$floor_kib") x floor)"

# 1 GiB written by another program just before each run, in a new file
# each time (ext4 writes back at once a file that is emptied and written
# anew), most of it still dirty in the page cache when the run starts: the
# kernel may begin to write it back on its own, so what was dirty is shown
# beside the times. talwick syncs only what it wrote itself.
cat >"$work/write-dirty" <<EOF
rm -f "$work/dirty"
dd if=/dev/zero of="$work/dirty" bs=1M count=1024 status=none
grep '^Dirty:' /proc/meminfo >>"$work/dirty.log"
EOF
# The median ms of 10 runs of a command, each after the preparing shell
# command given first and the 1 GiB.
dirty_ms() {
  local prepare=$1
  shift
  if ! hyperfine -N --output=pipe --style none --warmup 1 --runs 10 \
    --export-csv "$work/times.csv" \
    --prepare "sh -c \"$prepare; sh $work/write-dirty\"" "$@" \
    >/dev/null 2>"$work/hyperfine"; then
    cat "$work/hyperfine" >&2
    return 1
  fi
  awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$work/times.csv"
}
: >"$work/dirty.log"
dirty_logon_ms=$(dirty_ms "$no_marker" "$bin/talwick")
dirty_offender_ms=$(COMSPEC=$work/floor dirty_ms "$offended" "$bin/talwick")
dirty_sync_ms=$(dirty_ms : "sync -f .")
dirty_mib=$(awk '{ print int($2 / 1024) }' "$work/dirty.log" | sort -n |
  awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
rm -f "$work/dirty"

echo
echo "== Right after 1 GiB was written to the same file system (median ms)"
printf '%-44s %8s %8s\n' run "1 GiB" quiet
printf '%-44s %8s %8s\n' "talwick logon, no offender" "$dirty_logon_ms" "$logon_ms"
printf '%-44s %8s %8s\n' "talwick logon, one offender, COMSPEC = floor" \
  "$dirty_offender_ms" "$comspec_floor_ms"
printf '%-44s %8s\n' "sync -f . (syncfs: the earlier disk reset)" "$dirty_sync_ms"
echo "still dirty as the runs started: $dirty_mib MiB (median)"
