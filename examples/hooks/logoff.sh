#!/bin/sh
# Logoff hook of a POSIX BBS: have the BBS run "logoff.sh NODE" when a caller
# logs off normally (not on a lost carrier). It starts talwend in the node's
# own working directory and passes its exit status on.
#
# Set these two for your BBS (installed from source rather than from the
# Debian package: /usr/local/bin):
nodes=/srv/bbs/nodes                          # node N works in $nodes/N
bin=/usr/bin                                  # talwend

case $1 in
'' | *[!0-9]*)
  echo "usage: logoff.sh NODE (the node number)" >&2
  exit 2
  ;;
esac
cd "$nodes/$1" || exit 1
exec "$bin/talwend"
