#!/bin/sh
# Logoff hook of a WWIV BBS. In wwiv.ini, section [WWIV]:
#   LOGOFF_CMD = /opt/wwiv/nocarrier/logoff.sh %N
# WWIV runs it when a caller logs off from the menu (not on a lost carrier,
# nor on a time-out). It starts talwend in the node's own working directory
# and passes its exit status on. Its output goes where wwivd's does (its log).
#
# Set these two for your BBS (installed from source rather than from the
# Debian package: /usr/local/bin):
nodes=/opt/wwiv/nocarrier                     # node N works in $nodes/N
bin=/usr/bin                                  # talwend

case $1 in
'' | *[!0-9]*)
  echo "usage: logoff.sh NODE (the node number)" >&2
  exit 2
  ;;
esac
cd "$nodes/$1" || exit 1
# Standard input is wwivd's: on a terminal a failure report would wait
# there for a key.
exec "$bin/talwend" </dev/null
