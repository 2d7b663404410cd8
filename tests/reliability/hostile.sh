#!/usr/bin/env bash
# Hostile and odd files, and failure loops, as a sysop's machine meets them:
# real runs of the built talwick in fresh BBS directories. Prints one line
# per finding with its figure, "ok" where the goal is met and "MISSED"
# where it is not, and exits non-zero when any goal is missed.
#
#   tests/reliability/hostile.sh BUILD_BIN_DIR [RETRIES]
#
# BUILD_BIN_DIR holds talwick and dos-command (build/bin, build/release/bin).
# RETRIES (default 5) is how many logons each failure loop is given: a run
# that fails after recording its offender adds one record per retry. The
# ledgers past 2 and 4 GiB are sparse files: they cost no disk, but their
# count reads every byte, which takes seconds.
set -uo pipefail
if (($# < 1)) || [[ ! -x $1/talwick || ! -x $1/dos-command ]]; then
  echo "usage: $0 BUILD_BIN_DIR [RETRIES] (with talwick and dos-command)" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
retries=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=0

# finding GOAL_MET TEXT
finding() {
  if [[ $1 == yes ]]; then
    echo "ok     $2"
  else
    echo "MISSED $2"
    missed=$((missed + 1))
  fi
}

# A mail program that records its words, one call a line.
mkdir "$work/tools"
cat >"$work/tools/slmail" <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >>mail.log
EOF
chmod +x "$work/tools/slmail"

door_sys() {
  local line
  for line in 1 2 3 4 5 6 7 8 9; do printf 'LINE %s\r\n' "$line"; done
  printf '%s\r\nLINE 11\r\n' "$1"
}

# new_bbs CALLER [MARKER]: a fresh working directory, its path in $bbs.
count=0
new_bbs() {
  count=$((count + 1))
  bbs=$work/bbs$count
  mkdir "$bbs"
  printf 'Sample BBS\r\n\r\n' >"$bbs/qevcfg.bbs"
  door_sys "$1" >"$bbs/DOOR.SYS"
  if (($# > 1)); then printf '%s\r\n' "$2" >"$bbs/dropcr.chk"; fi
}

# logon [ENV...]: one run of talwick in $bbs, at most 20 s; sets status,
# out (the report, without CR LF) and ms. ENV are words for env, in place
# of the built dos-command as COMSPEC: "-u COMSPEC", "COMSPEC=...".
logon() {
  local start end
  (($#)) || set -- COMSPEC="$bin/dos-command"
  start=$(date +%s%N)
  (cd "$bbs" && env "$@" PATH="$work/tools:$PATH" \
    timeout 20 "$bin/talwick" </dev/null >"$work/out")
  status=$?
  end=$(date +%s%N)
  out=$(tr -d '\r\n' <"$work/out")
  ms=$(((end - start) / 1000000))
}

# The text of the report alone: "Path/File access error".
failure_text() {
  printf '%s' "${out%% in module *}"
}

records() { # NAME: records of NAME in the ledger of $bbs
  if [[ -f $bbs/warning.lst ]]; then
    grep -c -x -F "$1"$'\r' "$bbs/warning.lst"
  else
    echo 0
  fi
}

mails() {
  if [[ -e $bbs/mail.log ]]; then wc -l <"$bbs/mail.log"; else echo 0; fi
}

# --- Files that are no regular files: refused at once, nothing recorded.
hostile_file() { # DESCRIPTION NAME MAKE...
  local what=$1 name=$2
  shift 2
  new_bbs B A
  rm -f "$bbs/$name"
  (cd "$bbs" && "$@" "$name")
  logon
  local text
  text=$(failure_text)
  local goal=no
  if [[ $status == 255 && $text == "Path/File access error" && $ms -lt 5000 &&
    $(records A) == 0 && $(mails) == 0 ]]; then
    goal=yes
  fi
  finding "$goal" "hostile file: $what: exit $status \"$text\" in $ms ms, \
$(records A) records, $(mails) mails (goal: refused at once, nothing recorded)"
}
link_to() { ln -s "$1" "$2"; }
hostile_file "DOOR.SYS a FIFO" DOOR.SYS mkfifo
hostile_file "DOOR.SYS a link to /dev/zero" DOOR.SYS link_to /dev/zero
hostile_file "marker a FIFO" dropcr.chk mkfifo
hostile_file "marker a link to /dev/zero" dropcr.chk link_to /dev/zero
hostile_file "ledger a FIFO" warning.lst mkfifo

# A marker linked to /dev/urandom, logon after logon.
new_bbs B
ln -s /dev/urandom "$bbs/dropcr.chk"
reported=0
for ((i = 0; i < retries; i++)); do
  logon
  reported=$((reported + $(mails)))
  rm -f "$bbs/mail.log"
done
goal=no
[[ $status == 255 && $reported == 0 && ! -e $bbs/warning.lst ]] && goal=yes
finding "$goal" "hostile file: marker a link to /dev/urandom, $retries logons: \
$reported mails, exit $status \"$(failure_text)\" (goal: no random offenders)"

# --- Links planted in the place of the report and of the marker.
new_bbs B A
printf 'keep\n' >"$work/kept"
ln -s "$work/kept" "$bbs/dropcr.per"
logon
goal=no
[[ $status == 0 && $(cat "$work/kept") == keep ]] && goal=yes
finding "$goal" "planted link: dropcr.per -> a file: exit $status, target \
$([[ $(cat "$work/kept") == keep ]] && echo unchanged || echo overwritten) \
(goal: target unchanged)"

new_bbs B
ln -s "$work/made" "$bbs/dropcr.chk"
logon
goal=no
[[ $status == 0 && ! -e $work/made && ! -L $bbs/dropcr.chk ]] && goal=yes
finding "$goal" "planted link: dropcr.chk -> nowhere: exit $status, target \
$([[ -e $work/made ]] && echo created || echo not created) (goal: not created)"

# --- Failure loops: each retry must not add a record.
# retry OFFENDER ENV...: RETRIES logons with the offender in the marker;
# sets got, the offender's records after them.
retry() {
  local offender=$1
  shift
  new_bbs B "$offender"
  for ((i = 0; i < retries; i++)); do
    logon "$@"
  done
  got=$(records "$offender")
}

interpreter_loop() { # DESCRIPTION ENV...
  local what=$1
  shift
  retry A "$@"
  local text
  text=$(failure_text)
  goal=no
  [[ $got == 0 && $status == 255 && $text == "Illegal function call" ]] &&
    goal=yes
  finding "$goal" "failure loop: $what, $retries logons: $got records, exit \
$status \"$text\" (goal: 0 records, the same report)"
}
interpreter_loop "COMSPEC unset" -u COMSPEC
interpreter_loop "COMSPEC empty" COMSPEC=
interpreter_loop "COMSPEC relative" COMSPEC=dos-command
interpreter_loop "COMSPEC a directory" COMSPEC=/
printf 'not a program\n' >"$work/plain"
interpreter_loop "COMSPEC a file that may not be run" COMSPEC="$work/plain"

for length in 32717 32718 32766; do
  name=$(head -c "$length" /dev/zero | tr '\0' L)
  retry "$name"
  marker=$(tr -d '\r\n' <"$bbs/dropcr.chk")
  goal=no
  [[ $status == 0 && $got == 1 && $marker == B ]] && goal=yes
  finding "$goal" "failure loop: caller name of $length characters, $retries \
logons: $got records, exit $status \"$(failure_text)\", marker ${marker:0:8} \
(goal: 1 record, exit 0, the new caller marked)"
done

# --- Ledgers past 2 and 4 GiB, sparse. A Ctrl-Z after the first record
# ends the count there, so that it does not read gigabytes of NUL bytes;
# the append looks for one in the last 128 bytes only. Before 64-bit
# positions, the first failed with "Bad record number" and the second
# wrote its record over the Ctrl-Z, at byte 5, with exit status 0.
for size in $(((1 << 31) + 100)) $(((1 << 32) + 100)); do
  new_bbs B A
  printf 'OLD\r\n\032' >"$bbs/warning.lst"
  truncate -s "$size" "$bbs/warning.lst"
  logon
  after=$(stat -c %s "$bbs/warning.lst")
  bytes() { # FROM COUNT: those bytes of the ledger, as od shows them
    tail -c "+$(($1 + 1))" "$bbs/warning.lst" | head -c "$2" | od -An -c |
      tr -d ' \n'
  }
  where=nowhere
  if [[ $(bytes "$size" 3) == 'A\r\n' ]]; then
    where="at the end, byte $size"
  elif [[ $(bytes 5 3) == 'A\r\n' ]]; then
    where="at byte 5, over the Ctrl-Z"
  fi
  goal=no
  [[ $status == 0 && $after == $((size + 3)) && $where == "at the end"* &&
    $(bytes 0 6) == 'OLD\r\n032' ]] && goal=yes
  finding "$goal" "ledger of $size bytes: exit $status \"$(failure_text)\", \
record $where, in $ms ms (goal: exit 0, record at the end)"
done

if ((missed > 0)); then
  echo "$missed goals missed"
  exit 1
fi
echo "all goals met"
