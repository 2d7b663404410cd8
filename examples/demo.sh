#!/bin/sh
# A scripted series of calls on a throw-away BBS directory: a caller drops
# carrier and is reported at the next logon. Shows what a sysop sees: the
# ledger, the mails (delivered by the sample slmail into a Maildir) and the
# marker file.
#
# Usage: sh demo.sh BIN-DIR   (BIN-DIR holds talwick, talwend, dos-command
#                              and nocarrier)

if [ "$#" -ne 1 ] || [ ! -x "$1/talwick" ]; then
  echo "usage: sh demo.sh BIN-DIR (the directory of the built talwick)" >&2
  exit 2
fi
bin=$(cd "$1" && pwd) || exit 2
examples=$(cd "$(dirname "$0")" && pwd) || exit 2

bbs=$(mktemp -d "${TMPDIR:-/tmp}/nocarrier-demo.XXXXXX") || exit 1
trap 'rm -rf "$bbs"' EXIT
trap 'exit 1' HUP INT TERM
cd "$bbs" || exit 1

# The BBS's own settings: DOOR.SYS in the door\ subdirectory, the command
# interpreter the programs run their commands through, and the sample mail
# program first on PATH.
mkdir door
printf 'Demo BBS\r\ndoor\\\r\n' >qevcfg.bbs
printf 'You hung up without logging off. Please use G)oodbye next time:\r\n' >dropcr.wrn
printf 'a dropped call keeps the line busy for the next caller.\r\n' >>dropcr.wrn
COMSPEC=$bin/dos-command
PATH=$examples:$PATH
SLMAIL_MAILDIR=$bbs/mail
export COMSPEC PATH SLMAIL_MAILDIR
unset NOCARRIER_DRIVES # C: is the host's root

cr=$(printf '\r')

step() {
  printf '\n== %s\n' "$*"
}

# What the BBS writes before it starts talwick: line 10 is the caller's name.
write_door_sys() {
  printf 'COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n%s\r\nSpringfield\r\n' \
    "$1" >door/DOOR.SYS
}

# Every step should end with exit status 0; the demo's own status says
# whether one did not.
failed=0
run() {
  "$bin/$1"
  status=$?
  echo "   ($1 ended with exit status $status)"
  [ "$status" -eq 0 ] || failed=1
}

show_file() {
  if [ -f "$1" ]; then
    echo "   $1 ($2):"
    sed "s/$cr\$//; s/^/     | /" "$1"
  else
    echo "   $1 ($2): none"
  fi
}

# Each mail that has arrived since the last look; looking files it in cur/,
# as a mail reader would.
show_new_mail() {
  found=no
  for message in "$SLMAIL_MAILDIR"/new/*; do
    [ -f "$message" ] || continue
    found=yes
    echo "   mail delivered:"
    sed 's/^/     | /' "$message"
    mv "$message" "$SLMAIL_MAILDIR/cur/${message##*/}:2,S"
  done
  [ "$found" = yes ] || echo "   no mail delivered"
}

step "John Doe logs on. The BBS writes DOOR.SYS and starts talwick."
write_door_sys "John Doe"
run talwick
show_file dropcr.chk "marker: the caller on line"
show_new_mail

step "John Doe hangs up without logging off: the BBS never starts talwend."
show_file dropcr.chk "marker: still names him"

step "Mary Smith logs on. talwick finds John Doe in the marker and reports him."
write_door_sys "Mary Smith"
run talwick
show_file warning.lst "ledger: one record per warning"
show_new_mail
show_file dropcr.chk "marker"

step "Mary Smith logs off normally. The BBS starts talwend."
run talwend
show_file dropcr.chk "marker"

step "John Doe calls again. Nobody is left in the marker to report."
write_door_sys "John Doe"
run talwick
show_new_mail
show_file warning.lst "ledger"
show_file dropcr.chk "marker"

step "The sysop checks the node and looks at the ledger with nocarrier."
for command in check tally; do
  output=$("$bin/nocarrier" "$command")
  status=$?
  printf '%s\n' "$output" | sed 's/^/   | /'
  echo "   (nocarrier $command ended with exit status $status)"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
