#!/usr/bin/env bash
# Runs inside new mount, UTS and PID namespaces (see tools/logger-fixtures): a systemd-journald of
# its own over an empty /run, entries sent to it by the native protocol, by standard output
# (systemd-cat) and by syslog (logger), then journalctl's JSON output of them on standard output.
set -euo pipefail
here=$(dirname "$0")
mount -t tmpfs tmpfs /run
/lib/systemd/systemd-journald &
journald=$!
for _ in $(seq 200); do
  [ -S /run/systemd/journal/socket ] && [ -S /run/systemd/journal/dev-log ] && break
  sleep 0.05
done
/usr/bin/python3 "$here/journal-send.py"
printf '<6>worker ready\n<4>queue is 90%% full\n' | systemd-cat -t orders --level-prefix=true
logger -u /run/systemd/journal/dev-log -t orders -p user.err 'syslog: payment declined'
journalctl --sync
journalctl -D /run/log/journal -o json --no-pager SYSLOG_IDENTIFIER=orders
kill "$journald"
wait "$journald" || true
