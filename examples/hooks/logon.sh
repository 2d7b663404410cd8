#!/bin/sh
# Logon hook of a POSIX BBS: have the BBS run "logon.sh NODE" at every logon,
# after it has written the node's DOOR.SYS. It starts talwick in the node's
# own working directory and passes its exit status on.
#
# Set these three for your BBS (from the Debian package: /usr/bin and
# /usr/share/nocarrier/examples):
nodes=/srv/bbs/nodes                          # node N works in $nodes/N
bin=/usr/local/bin                            # talwick, dos-command
mailer=/usr/local/share/nocarrier/examples    # slmail (or your own)

case $1 in
'' | *[!0-9]*)
  echo "usage: logon.sh NODE (the node number)" >&2
  exit 2
  ;;
esac
cd "$nodes/$1" || exit 1
# A door's environment may have no PATH at all: without slmail on it, both
# mails are lost and talwick still ends with 0.
COMSPEC=$bin/dos-command
PATH=$mailer:/usr/local/bin:/usr/bin:/bin
export COMSPEC PATH
exec "$bin/talwick"
