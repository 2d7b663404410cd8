#!/bin/sh
# Logon hook of a WWIV BBS. In wwiv.ini, section [WWIV]:
#   LOGON_CMD = /opt/wwiv/nocarrier/logon.sh %N %R
# WWIV runs it after a caller has logged in, with the node number and the
# DOOR.SYS it has just written (LF line ends, in its own directory of the
# node). This puts that DOOR.SYS into the node's door directory with CR LF
# line ends, starts talwick in the node's own working directory and passes
# its exit status on. Its output goes where wwivd's does (its log).
#
# Set these four for your BBS (installed from source rather than from the
# Debian package: /usr/local/bin and /usr/local/share/nocarrier/examples):
nodes=/opt/wwiv/nocarrier                     # node N works in $nodes/N
maildir=/opt/wwiv/nocarrier/mail              # the sysop's, for every node
bin=/usr/bin                                  # talwick, dos-command
mailer=/usr/share/nocarrier/examples          # slmail (or your own)

case $1 in
'' | *[!0-9]*)
  echo "usage: logon.sh NODE DOORSYS (the node number, WWIV's DOOR.SYS)" >&2
  exit 2
  ;;
esac
if [ "$#" -ne 2 ] || [ ! -f "$2" ]; then
  echo "logon.sh: no DOOR.SYS from WWIV: ${2:-none given}" >&2
  exit 2
fi
# Into the node's door/, which line 2 of its qevcfg.bbs names (door\),
# written whole beside the old one before it takes its place: talwick never
# reads half a file.
door=$nodes/$1/door
cr=$(printf '\r')
if ! LC_ALL=C sed "s/$cr*\$/$cr/" "$2" >"$door/DOOR.NEW" ||
  ! mv -f "$door/DOOR.NEW" "$door/DOOR.SYS"; then
  rm -f "$door/DOOR.NEW"
  echo "logon.sh: cannot write $door/DOOR.SYS" >&2
  exit 1
fi
cd "$nodes/$1" || exit 1
# wwivd's environment has no COMSPEC, and its PATH may lack slmail: without
# it both mails are lost and talwick still ends with 0. The sample slmail
# delivers the mails of every node into the sysop's one Maildir. Standard
# input is wwivd's: on a terminal a failure report would wait there for a key.
COMSPEC=$bin/dos-command
PATH=$mailer:/usr/local/bin:/usr/bin:/bin
SLMAIL_MAILDIR=$maildir
export COMSPEC PATH SLMAIL_MAILDIR
exec "$bin/talwick" </dev/null
