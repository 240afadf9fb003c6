#!/usr/bin/env bash
# logview's figures and targets, every one a ratio of runs taken in this same run (or an
# instruction count), on the machine's CPUs:
#   - instructions a line (callgrind, 200,000 lines, one thread; the default display and
#     -time=clock), this tree and 0f0b602 (bench/instructions.sh gives these counts alone);
#   - one thread pinned to one core against logview built from 0f0b602 (built once into
#     build-bench/ref-0f0b602 and kept), colour on and off, and colour on against off;
#   - the sample repeated to 1 GiB: all CPUs against one thread, -level=error against
#     `cat FILE > /dev/null`, a -where that keeps about one line in ten against the default
#     display, and the peak resident memory;
#   - a gzip file against zcat piped into one thread;
#   - the index of large files: -level=error on a 1 GiB file of rare errors with its index against
#     -index=never, and with -n 20; -since over the last hundredth of a 1 GiB file in time order
#     with its index, and without one against the full read; peak memory; the index's size;
#   - the peers on a million lines: pino-pretty (from the npm registry, installed into
#     build-bench/node) and a jq -r formatter that produce a similar line.
# Every display runs with TZ=UTC and colour off unless the row says otherwise.
#   bench/logview.sh [LINES]     default 1000000 (the sample of the timed rows)
# Environment: BIG_MB (default 1024) the large files' size; ROUNDS (default 7) the rounds of the
# pinned one-thread rows and of the index rows that use it; BIG_ROUNDS (default 3) the rounds on
# the large file; ROWS=index runs the index rows alone.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C TZ=UTC
# shellcheck source=bench/callgrind.sh
source bench/callgrind.sh
lines=${1:-1000000}
rounds=${ROUNDS:-7}
big_rounds=${BIG_ROUNDS:-3}
logview=build-bench/logview
if [ ! -x "$logview" ]; then
  echo "logview.sh: $logview is missing: build the bench preset first (bench/run does)" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# No run reads or writes the user's cache: the rows without an index also say -index=never, and
# the index rows keep theirs in a cache of their own.
export XDG_CACHE_HOME=$scratch/cache
only_index=false
[ "${ROWS:-}" = index ] && only_index=true
results=$scratch/results
: > "$results"
note() { echo "logview.sh: $*" >&2; }
# One figure: a name and a value, read by the table at the end (several of a name: their median).
record() { echo "$1 $2" >> "$results"; }

sample=build-bench/sample-$lines.jsonl
[ -f "$sample" ] || python3 bench/sample.py "$lines" > "$sample"
small=build-bench/sample-200000.jsonl
[ -f "$small" ] || python3 bench/sample.py 200000 > "$small"
pino=build-bench/node/node_modules/.bin/pino-pretty
$only_index || [ -x "$pino" ] || npm install --silent --no-audit --no-fund --prefix build-bench/node pino-pretty@13 >/dev/null

# Records one run of "$@" (standard output on /dev/null) as NAME: its wall time in microseconds,
# and as NAME.kb its peak resident KiB (GNU time's %M, which counts the pages of a mapped file
# that are resident too).
timeRun() {
  local name=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  if ! /usr/bin/time -o "$scratch/time" -f '%M' "$@" > /dev/null; then
    note "failed: $*"
    exit 1
  fi
  t1=$EPOCHREALTIME
  record "$name" "$((${t1/./} - ${t0/./}))"
  record "$name.kb" "$(tail -1 "$scratch/time")"
}

# The index of large files (logview/index.h), on two files of about BIG_MB MiB made once from the
# sample: one whose error lines are rare (about one in 100,000, in five clusters) and one whose
# times are in order. Each index is built once (-index=rebuild) in a cache of the rows' own and
# then used; the rows without it say -index=never. The outputs with and without the index are
# compared byte for byte.
big_mb=${BIG_MB:-1024}
rare=build-bench/index-rare-$lines.jsonl
ordered=build-bench/index-ordered-$lines.jsonl
since_file=build-bench/index-since-$lines.txt
if [ ! -s "$since_file" ] || [ ! -f "$rare" ] || [ ! -f "$ordered" ] ||
  [ "$(stat -c %s "$rare")" -lt $((big_mb << 20)) ]; then
  note "making the index rows' two ${big_mb} MiB files ..."
  rm -f "$since_file"
  python3 bench/index_files.py "$sample" "$big_mb" "$rare" "$ordered" > "$since_file.tmp"
  mv "$since_file.tmp" "$since_file"
fi
since=$(cat "$since_file")
indexed=(env "XDG_CACHE_HOME=$scratch/index-cache" "$logview" -color=false)
# The index file of FILE in that cache: named by its device and inode in hexadecimal.
indexOf() {
  local device inode
  read -r device inode < <(stat -c '%d %i' "$1")
  printf '%s/index-cache/logview/%x-%x.idx' "$scratch" "$device" "$inode"
}
cat "$rare" "$ordered" > /dev/null # into the page cache
note "building the two indexes ..."
timeRun index.build.rare "${indexed[@]}" -index=rebuild -level=error "$rare"
timeRun index.build.ordered "${indexed[@]}" -index=rebuild -since "$since" "$ordered"
record index.bytes.rare "$(stat -c %s "$(indexOf "$rare")")"
record index.bytes.ordered "$(stat -c %s "$(indexOf "$ordered")")"
same=yes
"${indexed[@]}" -level=error "$rare" > "$scratch/with"
"${indexed[@]}" -index=never -level=error "$rare" > "$scratch/without"
cmp -s "$scratch/with" "$scratch/without" || same=NO
"${indexed[@]}" -since "$since" "$ordered" > "$scratch/with"
"${indexed[@]}" -index=never -since "$since" "$ordered" > "$scratch/without"
cmp -s "$scratch/with" "$scratch/without" || same=NO
"${indexed[@]}" -n 20 -level=error "$rare" > "$scratch/with"
"${indexed[@]}" -index=never -n 20 -level=error "$rare" > "$scratch/without"
cmp -s "$scratch/with" "$scratch/without" || same=NO
rm -f "$scratch/with" "$scratch/without"
errors_shown=$("${indexed[@]}" -raw -level=error "$rare" | wc -l)
note "the index rows: $rounds rounds with the index, $big_rounds of each full read ..."
for round in $(seq "$rounds"); do
  timeRun index.error "${indexed[@]}" -level=error "$rare"
  timeRun index.tail "${indexed[@]}" -n 20 -level=error "$rare"
  timeRun index.since "${indexed[@]}" -since "$since" "$ordered"
  [ "$round" -gt "$big_rounds" ] && continue
  timeRun index.error.never "${indexed[@]}" -index=never -level=error "$rare"
  timeRun index.since.never "${indexed[@]}" -index=never -since "$since" "$ordered"
  timeRun index.full.never "${indexed[@]}" -index=never "$ordered"
done
rare_bytes=$(stat -c %s "$rare")
ordered_bytes=$(stat -c %s "$ordered")
python3 - "$results" "$rare_bytes" "$ordered_bytes" "$(nproc)" "$same" "$errors_shown" "$since" <<'PY'
import collections
import statistics
import sys

path, rare_bytes, ordered_bytes, cpus, same, errors_shown, since = sys.argv[1:]
rare_bytes, ordered_bytes, cpus = int(rare_bytes), int(ordered_bytes), int(cpus)
figures = collections.defaultdict(list)
with open(path) as f:
    for line in f:
        name, value = line.split()
        figures[name].append(int(value))
med = {name: statistics.median(values) for name, values in figures.items()}
sec = lambda name: med[name] / 1e6
mib = lambda name: max(figures[name + ".kb"]) / 1024

print()
print(f"| logview's index, {cpus} CPUs, {rare_bytes / 2**20:.0f} MiB of rare errors "
      f"({errors_shown} shown), {ordered_bytes / 2**20:.0f} MiB in time order | runs | "
      "seconds (median) | peak MiB |")
print("|---|---:|---:|---:|")
for name, what in [
        ("index.build.rare", "building the index: -index=rebuild -level=error, rare errors"),
        ("index.build.ordered", f"building the index: -index=rebuild -since {since}, in order"),
        ("index.error", "-level=error, index present"),
        ("index.error.never", "-level=error -index=never"),
        ("index.tail", "-n 20 -level=error, index present"),
        ("index.since", f"-since {since} (the last 1 %), index present"),
        ("index.since.never", "the same -since, -index=never"),
        ("index.full.never", "the file in time order in full, -index=never")]:
    print(f"| {what} | {len(figures[name])} | {sec(name):.4f} | {mib(name):.1f} |")

rows = []


def check(what, shown, value, op, limit, digits=2):
    met = value <= limit if op == "<=" else value >= limit
    rows.append((what, shown, f"{value:,.{digits}f}", f"{op} {limit:,}", "yes" if met else "NO"))


err, never = sec("index.error"), sec("index.error.never")
check("-level=error, index present, over -index=never, time (rare errors)",
      f"{never:.3f} / {err:.3f} s", never / err, ">=", 10)
check("-n 20 -level=error, index present, ms", "", sec("index.tail") * 1e3, "<=", 20, 1)
check("-since the last 1 %, index present, ms (in time order)", "", sec("index.since") * 1e3,
      "<=", 50, 1)
full, since_never = sec("index.full.never"), sec("index.since.never")
check("-since the last 1 % without an index over the full read, speed",
      f"{full:.2f} / {since_never:.2f} s", full / since_never, ">=", 1.0)
names = ["index.error", "index.error.never", "index.tail", "index.since", "index.since.never",
         "index.full.never", "index.build.rare", "index.build.ordered"]
worst = max(names, key=mib)
check("peak resident memory, MiB, worst of the index rows", worst, mib(worst), "<=", 64, 1)
for name, size in [("rare", rare_bytes), ("ordered", ordered_bytes)]:
    index_bytes = med[f"index.bytes.{name}"]
    check(f"the index's size over the file's, % ({name})", f"{index_bytes:,.0f} / {size:,} B",
          100 * index_bytes / size, "<=", 0.1, 4)
rows.append(("the same bytes with and without the index (cmp: -level=error, -since, -n 20)", "",
             same, "yes", same))
print()
print("| logview's index target | figures | measured | target | met |")
print("|---|---:|---:|---:|:---:|")
for r in rows:
    print("| " + " | ".join(str(x) for x in r) + " |")
PY
$only_index && exit 0

# logview built from 0f0b602, the tree before the console library, with this tree's bench
# preset's settings (Release, link-time optimisation); built once and kept between runs.
ref_commit=0f0b602
ref_dir=build-bench/ref-$ref_commit
ref=$ref_dir/build-bench/logview
ref_why=""
if [ ! -x "$ref" ]; then
  if ! command -v git > /dev/null; then
    ref_why="git is missing"
  elif ! git rev-parse --git-dir > /dev/null 2>&1; then
    ref_why="not a git checkout"
  elif ! git cat-file -e "$ref_commit^{commit}" 2> /dev/null; then
    if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
      ref_why="shallow clone: $ref_commit is not in it"
    else
      ref_why="$ref_commit is not in this clone"
    fi
  else
    note "building logview at $ref_commit into $ref_dir (once; about a minute) ..."
    rm -rf "$ref_dir"
    mkdir -p "$ref_dir"
    git archive "$ref_commit" | tar -x -C "$ref_dir"
    if ! (cd "$ref_dir" && cmake --preset bench && cmake --build --preset bench --target hello_logview) \
      > "$ref_dir.log" 2>&1; then
      tail -20 "$ref_dir.log" >&2
      ref_why="the build of $ref_commit failed (see $ref_dir.log)"
    fi
  fi
fi
[ -n "$ref_why" ] && note "the rows against $ref_commit are skipped: $ref_why"

# Instructions a line: callgrind over 200,000 lines less the same over an empty file (each count
# taken until two runs in a row agree), the default display and -time=clock.
instructions() {
  local name=$1 value
  shift
  if ! value=$(logviewInstructions "$@"); then
    note "the instruction count $name failed (see above): fix that and run again"
    exit 1
  fi
  record "$name" "$value"
}
note "callgrind over 200,000 lines, one thread, two displays (about ten seconds a binary) ..."
instructions instr.new "$logview" "$small" -threads=1 -color=false
instructions instr.new.clock "$logview" "$small" -threads=1 -color=false -time=clock
if [ -z "$ref_why" ]; then
  instructions instr.ref "$ref" "$small" -threads=1 -color=false
  instructions instr.ref.clock "$ref" "$small" -threads=1 -color=false -time=clock
fi

# One thread, pinned to one core (the last this script may use), alternating the binaries and
# which goes first in each round.
core=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
note "one thread on core $core, $lines lines, colour off and on, $rounds rounds ..."
for round in $(seq "$rounds"); do
  for colour in false true; do
    order=(new ref)
    [ $((round % 2)) -eq 0 ] && order=(ref new)
    for which in "${order[@]}"; do
      bin=$logview
      if [ "$which" = ref ]; then
        [ -n "$ref_why" ] && continue
        bin=$ref
      fi
      timeRun "one.$which.$colour" taskset -c "$core" "$bin" -threads=1 -color=$colour "$sample"
    done
  done
done

# A gzip file of the sample, made once: logview reading it against zcat piped into one thread.
gz=$sample.gz
[ -f "$gz" ] || gzip -c "$sample" > "$gz"
note "the gzip file, $rounds rounds of each ..."
for _ in $(seq "$rounds"); do
  timeRun gz.logview "$logview" -color=false "$gz"
  # shellcheck disable=SC2016 # the inner shell expands them
  timeRun gz.zcat bash -c 'zcat "$1" | "$2" -color=false -threads=1' _ "$gz" "$logview"
done

# The sample repeated to about BIG_MB MiB (default 1024).
big=build-bench/sample-big.jsonl
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt $((big_mb << 20)) ]; then
  note "making a ${big_mb} MiB file ..."
  : > "$big"
  while [ "$(stat -c %s "$big")" -lt $((big_mb << 20)) ]; do cat "$sample" >> "$big"; done
fi
big_lines=$(wc -l < "$big")
big_bytes=$(stat -c %s "$big")
# About one line in ten of the sample: `bytes` is a number in a third of the lines that are not
# the program's own (three in four), uniform below a million.
where='bytes >= 600000'
kept=$("$logview" -index=never -raw -where "$where" "$big" | wc -l)
cat "$big" > /dev/null # into the page cache, for cat and logview alike
note "the ${big_mb} MiB file, $big_rounds rounds: one thread, all CPUs, -level=error, cat, -where ..."
for _ in $(seq "$big_rounds"); do
  timeRun big.one "$logview" -index=never -color=false -threads=1 "$big"
  timeRun big.all "$logview" -index=never -color=false "$big"
  timeRun big.error "$logview" -index=never -color=false -level=error "$big"
  timeRun big.cat cat "$big"
  timeRun big.where "$logview" -index=never -color=false -where "$where" "$big"
  timeRun big.raw "$logview" -index=never -raw "$big"
  timeRun big.stats "$logview" -index=never -stats "$big"
  timeRun big.stats.one "$logview" -index=never -stats -threads=1 "$big"
  timeRun big.raw.one "$logview" -index=never -raw -threads=1 "$big"
done

# What this machine gives many threads at all: as many one-thread runs over the sample at once as
# there are CPUs, against one alone. Their summed speed is the ceiling of "all CPUs over one
# thread" here (shared caches, memory, a virtual machine's CPUs), whatever the code does.
note "$(nproc) one-thread runs at once, against one alone, $big_rounds rounds ..."
for _ in $(seq "$big_rounds"); do
  timeRun many.alone "$logview" -color=false -threads=1 "$sample"
  t0=$EPOCHREALTIME
  for _ in $(seq "$(nproc)"); do "$logview" -color=false -threads=1 "$sample" > /dev/null & done
  wait
  t1=$EPOCHREALTIME
  record many.together "$((${t1/./} - ${t0/./}))"
done

# Beside a load: CPUs/2 busy loops run while logview reads the large file with its default thread
# count and with a few fixed ones, alternating, BIG_ROUNDS rounds each; the loops are killed after
# (and on any exit). The default should be about as fast as the best fixed count.
load=$(($(nproc) / 2))
[ "$load" -ge 1 ] || load=1
cpus=$(nproc)
counts=$(printf '%s\n' $((cpus / 4)) $((cpus / 2)) $((cpus * 3 / 4)) "$cpus" | awk '$1 >= 1' | sort -nu)
note "$load busy loops beside logview on the ${big_mb} MiB file: the default and -threads=${counts//$'\n'/,}, $big_rounds rounds ..."
busy=()
stopBusy() {
  if [ "${#busy[@]}" -gt 0 ]; then kill "${busy[@]}" 2> /dev/null || true; fi
  wait "${busy[@]}" 2> /dev/null || true
  busy=()
}
trap 'stopBusy; rm -rf "$scratch"' EXIT
for _ in $(seq "$load"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
for _ in $(seq "$big_rounds"); do
  timeRun loaded.default "$logview" -index=never -color=false "$big"
  for count in $counts; do timeRun "loaded.$count" "$logview" -index=never -color=false -threads="$count" "$big"; done
done
stopBusy

# The peers on the sample, from standard input (seconds from GNU time).
measure() {
  /usr/bin/time -o "$scratch/time" -f '%e %M' "$@" < "$sample" > /dev/null
  cat "$scratch/time"
}
jq_program='[(.time // "<nil>"), ((.level // "???") | ascii_upcase | .[0:3]), (.message // "")]
  + (to_entries | map(select(.key | IN("time","level","message","caller") | not))
     | sort_by(.key) | map("\(.key)=\(.value)")) | join(" ")'

# logview runs take well under a second, so each is the median of five (the peers run once).
median_of_five() {
  for _ in 1 2 3 4 5; do measure "$@"; done | sort -n | sed -n 3p
}
read -r off_s off_kb < <(median_of_five "$logview" -color=false)
read -r on_s on_kb < <(median_of_five "$logview" -color=true)
note "pino-pretty on $lines lines (about half a minute) ..."
read -r pino_s _ < <(measure "$pino" --colorize false --messageKey message --timestampKey time)
note "the jq -r formatter on $lines lines (about a minute) ..."
read -r jq_s _ < <(measure jq -r "$jq_program")

python3 - "$lines" "$off_s" "$on_s" "$off_kb" "$on_kb" "$pino_s" "$jq_s" <<'PY'
import sys
n = int(sys.argv[1])
off, on, off_kb, on_kb, pino, jq = map(float, sys.argv[2:])
rate = lambda s: n / max(s, 0.01)
print()
print(f"| logview on {n} lines | seconds | lines/s |")
print("|---|---:|---:|")
for name, s in [("logview -color=false", off), ("logview -color=true", on), ("pino-pretty", pino), ("jq -r formatter", jq)]:
    print(f"| {name} | {s:.2f} | {rate(s):,.0f} |")
rows = [
    ("logview / pino-pretty (lines per second)", rate(off) / rate(pino), ">= 40", rate(off) / rate(pino) >= 40),
    ("logview / jq -r (lines per second)", rate(off) / rate(jq), ">= 70", rate(off) / rate(jq) >= 70),
    ("peak memory, MiB (worse of the two runs)", max(off_kb, on_kb) / 1024, "< 8", max(off_kb, on_kb) / 1024 < 8),
]
print()
print("| logview target | measured | target | met |")
print("|---|---:|---:|:---:|")
for what, value, target, met in rows:
    print(f"| {what} | {value:.2f} | {target} | {'yes' if met else 'NO'} |")
PY

python3 - "$results" "$lines" "$big_lines" "$big_bytes" "$(nproc)" "$ref_commit" "$ref_why" \
  "$where" "$kept" <<'PY'
import collections
import statistics
import sys

path, n, big_lines, big_bytes, cpus, ref_commit, ref_why, where, kept = sys.argv[1:]
n, big_lines, big_bytes, cpus, kept = int(n), int(big_lines), int(big_bytes), int(cpus), int(kept)
figures = collections.defaultdict(list)
with open(path) as f:
    for line in f:
        name, value = line.split()
        figures[name].append(int(value))
med = {name: statistics.median(values) for name, values in figures.items()}
sec = lambda name: med[name] / 1e6

print()
print(f"| logview on {big_bytes / 2**20:.0f} MiB ({big_lines:,} lines), {cpus} CPUs, "
      f"median of {len(figures['big.all'])} | seconds | lines/s | GB/s | peak MiB |")
print("|---|---:|---:|---:|---:|")
for name, what in [("big.one", "one thread"), ("big.all", "all CPUs"),
                   ("big.error", "all CPUs, -level=error"), ("big.where", f"all CPUs, -where '{where}'"),
                   ("big.raw", "all CPUs, -raw"), ("big.stats", "all CPUs, -stats"),
                   ("big.raw.one", "one thread, -raw"), ("big.stats.one", "one thread, -stats"),
                   ("big.cat", "cat FILE > /dev/null")]:
    s = sec(name)
    print(f"| {what} | {s:.2f} | {big_lines / s:,.0f} | {big_bytes / s / 1e9:.2f} | "
          f"{max(figures[name + '.kb']) / 1024:.1f} |")

rows = []


def row(what, shown, value, target, met):
    rows.append((what, shown, "" if value is None else value, target, met))


def check(what, shown, value, op, limit, digits=2):
    met = value <= limit if op == "<=" else value >= limit
    row(what, shown, f"{value:,.{digits}f}", f"{op} {limit:,}", "yes" if met else "NO")


new_instr = med["instr.new"] / 200_000
shown = f"{ref_commit}: {med['instr.ref'] / 200_000:,.2f}" if "instr.ref" in med else ""
check("instructions a line (callgrind, 200,000 lines, one thread)", shown, new_instr, "<=", 3200)
shown = f"{ref_commit}: {med['instr.ref.clock'] / 200_000:,.2f}" if "instr.ref.clock" in med else ""
row("instructions a line, the same with -time=clock", shown, f"{med['instr.new.clock'] / 200_000:,.2f}",
    "", "")

rounds = len(figures["one.new.false"])
for colour in ("false", "true"):
    what = f"one thread over {ref_commit}, lines/s, colour {'on' if colour == 'true' else 'off'} " \
           f"(one core, {n:,} lines, median of {rounds})"
    new = n / sec(f"one.new.{colour}")
    if ref_why:
        row(what, f"skipped: {ref_why}", None, ">= 1.7", "-")
        continue
    old = n / sec(f"one.ref.{colour}")
    check(what, f"{new:,.0f} / {old:,.0f}", new / old, ">=", 1.7)
on, off = sec("one.new.true"), sec("one.new.false")
check("colour on over off, time (one core, same binary)", f"{on:.3f} / {off:.3f} s", on / off, "<=", 1.05)

one, all_ = sec("big.one"), sec("big.all")
need = 10 if cpus >= 15 else round(cpus * 10 / 15, 1)
check(f"all {cpus} CPUs over one thread, lines/s ({big_bytes / 2**20:.0f} MiB)",
      f"{one:.2f} / {all_:.2f} s", one / all_, ">=", need)
alone, together = sec("many.alone"), sec("many.together")
row(f"the machine's ceiling: {cpus} one-thread runs at once over one alone, summed lines/s",
    f"{alone:.2f} / {together:.2f} s", f"{cpus * alone / together:.2f}", "", "")
err, cat = sec("big.error"), sec("big.cat")
check("-level=error, all CPUs, over cat FILE > /dev/null, bytes/s", f"{cat:.2f} / {err:.2f} s",
      cat / err, ">=", 1.0)
wh = sec("big.where")
check(f"-where '{where}' (keeps {kept / big_lines:.1%} of the lines) over the default display, "
      "all CPUs, lines/s", f"{all_:.2f} / {wh:.2f} s", all_ / wh, ">=", 1.5)
for suffix, threads in [("", "all CPUs"), (".one", "one thread")]:
    raw, stats = sec("big.raw" + suffix), sec("big.stats" + suffix)
    check(f"-stats over -raw, {threads}, lines/s", f"{raw:.2f} / {stats:.2f} s", raw / stats, ">=", 1.0)
gz, zcat = sec("gz.logview"), sec("gz.zcat")
check(f"logview FILE.gz over zcat FILE.gz \\| logview -threads=1, lines/s ({n:,} lines)",
      f"{zcat:.3f} / {gz:.3f} s", zcat / gz, ">=", 0.9)
counts = sorted(int(name.split(".")[1]) for name in med if name.startswith("loaded.") and
                name.split(".")[1].isdigit() and not name.endswith(".kb"))
best = min(counts, key=lambda c: med[f"loaded.{c}"])
default = sec("loaded.default")
check(f"beside {max(cpus // 2, 1)} busy loops: the default thread count's time over the best fixed "
      f"count's (-threads={best} of {','.join(map(str, counts))}; median of {len(figures['loaded.default'])})",
      f"{default:.2f} / {sec(f'loaded.{best}'):.2f} s", default / sec(f"loaded.{best}"), "<=", 1.1)
peak = max(figures["big.all.kb"]) / 1024
check(f"peak resident memory, MiB, all CPUs ({big_bytes / 2**20:.0f} MiB, GNU time %M)",
      f"-level=error {max(figures['big.error.kb']) / 1024:.1f}, -where {max(figures['big.where.kb']) / 1024:.1f}",
      peak, "<=", 64, 1)

print()
print("| logview target (TZ=UTC, colour off unless said) | figures | measured | target | met |")
print("|---|---:|---:|---:|:---:|")
for r in rows:
    print("| " + " | ".join(str(x) for x in r) + " |")
PY
