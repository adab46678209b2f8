#!/bin/sh
# Runs a command as an ordinary user: as "nobody" when started by root (file permissions do not bind the
# super-user), else as it is.   run_as_user.sh <command> [args...]
set -u
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
