#!/bin/sh
# Logon hook of a POSIX BBS: have the BBS run "logon.sh NODE" at every logon,
# after it has written the node's DOOR.SYS. It starts talwick in the node's
# own working directory and passes its exit status on.
#
# Set these four for your BBS (installed from source rather than from the
# Debian package: /usr/local/bin and /usr/local/share/nocarrier/examples):
nodes=/srv/bbs/nodes                          # node N works in $nodes/N
maildir=/srv/bbs/mail                         # the sysop's, for every node
bin=/usr/bin                                  # talwick, dos-command
mailer=/usr/share/nocarrier/examples          # slmail (or your own)

case $1 in
'' | *[!0-9]*)
  echo "usage: logon.sh NODE (the node number)" >&2
  exit 2
  ;;
esac
cd "$nodes/$1" || exit 1
# A door's environment may have no PATH at all: without slmail on it, both
# mails are lost and talwick still ends with 0. The sample slmail delivers
# the mails of every node into the sysop's one Maildir, which the BBS's user
# must be able to write: slmail makes what is missing of it, or says on
# standard error why it cannot.
COMSPEC=$bin/dos-command
PATH=$mailer:/usr/local/bin:/usr/bin:/bin
SLMAIL_MAILDIR=$maildir
export COMSPEC PATH SLMAIL_MAILDIR
exec "$bin/talwick"
