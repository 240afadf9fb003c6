#!/usr/bin/env bash
# logview paged by less at a terminal (a tmux pane of 120 by 40), on the sample repeated to about
# 1 GiB, with PAGER and LESS unset, as a new user has them:
#   - q right after G: from the q to logview's end. less reads its whole input before it looks at
#     its keys again, so without logview's help the q would wait for all of it (logview/pager.h:
#     a key left unread while less reads on gets it interrupted, as ^C would);
#   - G alone: from the G to less's (END), which is as fast as less reads a pipe;
#   - q after the (END): from the q to logview's end, what quitting costs once all is read.
# Each figure is the median of ROUNDS rounds, in milliseconds.
#   bench/pager.sh [LOGVIEW]     default build-bench/logview
# Environment: BIG_MB (default 1024) the file's size, ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C TZ=UTC
logview=${1:-build-bench/logview}
rounds=${ROUNDS:-3}
big_mb=${BIG_MB:-1024}
note() { echo "pager.sh: $*" >&2; }
if [ ! -x "$logview" ]; then
  note "$logview is missing: build the bench preset first (bench/run does)"
  exit 1
fi
for tool in tmux less python3; do
  command -v "$tool" >/dev/null || { note "$tool is missing: bash tools/install-deps bench"; exit 1; }
done

# The sample repeated to about BIG_MB MiB, as bench/logview.sh makes it (and shares it), beside
# the logview measured.
data=$(dirname "$logview")
sample=$data/sample-1000000.jsonl
[ -f "$sample" ] || python3 bench/sample.py 1000000 > "$sample"
big=$data/sample-big.jsonl
[ -s "$sample" ] || { note "$sample is empty: remove it to have it made again"; exit 1; }
if [ ! -f "$big" ] || [ "$(stat -L -c %s "$big")" -lt $((big_mb << 20)) ]; then
  note "making $big ($big_mb MiB) ..."
  : > "$big"
  while [ "$(stat -L -c %s "$big")" -lt $((big_mb << 20)) ]; do cat "$sample" >> "$big"; done
fi

scratch=$(mktemp -d)
session=logview-pager-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$scratch"' EXIT
now() { echo "${EPOCHREALTIME/./}"; }  # Microseconds.

# Starts logview on the big file in a new pane and waits for its first screen.
start() {
  rm -f "$scratch/ended"
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 120 -y 40 \
    "env -u LESS -u PAGER '$logview' '$big'; touch '$scratch/ended'; sleep 600"
  until tmux capture-pane -p -t "$session" | grep -q ' INF '; do sleep 0.02; done
}
waitForEnd() {
  until [ -f "$scratch/ended" ]; do sleep 0.005; done
}
waitForScreenEnd() {
  until tmux capture-pane -p -t "$session" | grep -qF '(END)'; do sleep 0.01; done
}

q_after_g=()
g_alone=()
q_at_end=()
for ((round = 1; round <= rounds; round++)); do
  note "round $round of $rounds: q right after G ..."
  start
  tmux send-keys -t "$session" G
  t0=$(now)
  tmux send-keys -t "$session" q
  waitForEnd
  q_after_g+=($((($(now) - t0) / 1000)))
  note "round $round of $rounds: G alone, then q ..."
  start
  t0=$(now)
  tmux send-keys -t "$session" G
  waitForScreenEnd
  t1=$(now)
  tmux send-keys -t "$session" q
  waitForEnd
  g_alone+=($(((t1 - t0) / 1000)))
  q_at_end+=($((($(now) - t1) / 1000)))
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
size=$(stat -L -c %s "$big")
echo
echo "logview paged by less ($(less --version | head -1)), $((size >> 20)) MiB, $(wc -l < "$big") lines"
printf '| %-30s | %9s | %s\n' "figure" "median ms" "rounds (ms)"
printf '| %-30s | %9s | %s\n' "q right after G (to the end)" "$(median "${q_after_g[@]}")" "${q_after_g[*]}"
printf '| %-30s | %9s | %s\n' "G alone (to the (END))" "$(median "${g_alone[@]}")" "${g_alone[*]}"
printf '| %-30s | %9s | %s\n' "q after the (END)" "$(median "${q_at_end[@]}")" "${q_at_end[*]}"
