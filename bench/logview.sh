#!/usr/bin/env bash
# logview's throughput and memory on a million typical lines, side by side in one run with two
# peers that produce a similar line: pino-pretty (from the npm registry, installed into
# build-bench/node) and a jq -r formatter.
#   bench/logview.sh [LINES]     default 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
lines=${1:-1000000}
logview=build-bench/logview
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sample=build-bench/sample-$lines.jsonl
[ -f "$sample" ] || python3 bench/sample.py "$lines" > "$sample"
pino=build-bench/node/node_modules/.bin/pino-pretty
[ -x "$pino" ] || npm install --silent --no-audit --no-fund --prefix build-bench/node pino-pretty@13 >/dev/null

# Seconds and peak KiB of one run of "$@" with the sample on standard input.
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
read -r pino_s _ < <(measure "$pino" --colorize false --messageKey message --timestampKey time)
read -r jq_s _ < <(measure jq -r "$jq_program")

# All cores on a large file: the sample repeated to about BIG_MB MiB (default 1024), to /dev/null.
big=build-bench/sample-big.jsonl
big_mb=${BIG_MB:-1024}
if [ ! -f "$big" ] || [ "$(stat -c %s "$big")" -lt $((big_mb << 20)) ]; then
  echo "logview.sh: making a ${big_mb} MiB file ..." >&2
  : > "$big"
  while [ "$(stat -c %s "$big")" -lt $((big_mb << 20)) ]; do cat "$sample" >> "$big"; done
fi
big_lines=$(wc -l < "$big")
big_bytes=$(stat -c %s "$big")
measure_file() {
  /usr/bin/time -o "$scratch/time" -f '%e %M' "$@" "$big" > /dev/null
  cat "$scratch/time"
}
median_file() {
  for _ in 1 2 3; do measure_file "$@"; done | sort -n | sed -n 2p
}
cpus=$(nproc)
read -r one_s one_kb < <(median_file "$logview" -color=false -threads=1)
read -r all_s all_kb < <(median_file "$logview" -color=false)
read -r err_s err_kb < <(median_file "$logview" -color=false -level=error)

python3 - "$big_lines" "$big_bytes" "$cpus" "$one_s" "$all_s" "$err_s" "$all_kb" "$err_kb" <<'PY'
import sys
lines, size, cpus = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
one, all_, err, all_kb, err_kb = map(float, sys.argv[4:])
print()
print(f"| logview on {size / 2**20:.0f} MiB ({lines} lines), {cpus} CPUs | seconds | lines/s | GB/s |")
print("|---|---:|---:|---:|")
for name, s in [("one thread", one), ("all cores", all_), ("all cores, -level=error", err)]:
    print(f"| {name} | {s:.2f} | {lines / s:,.0f} | {size / s / 1e9:.2f} |")
speedup = one / all_
print()
print("| logview target | measured | target | met |")
print("|---|---:|---:|:---:|")
need = 6 if cpus >= 15 else 1
print(f"| all cores over one thread (lines per second) | {speedup:.2f} | >= {need} | {'yes' if speedup >= need else 'NO'} |")
print(f"| -level=error, all cores, GB/s | {size / err / 1e9:.2f} | >= 1 | {'yes' if size / err / 1e9 >= 1 else 'NO'} |")
print(f"| peak memory, MiB, all cores ({cpus} threads) | {max(all_kb, err_kb) / 1024:.0f} | bounded | per thread {max(all_kb, err_kb) / 1024 / cpus:.1f} |")
PY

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
    ("colour on over colour off (time)", on / max(off, 0.01), "<= 1.10", on / max(off, 0.01) <= 1.10),
    ("peak memory, MiB (worse of the two runs)", max(off_kb, on_kb) / 1024, "< 8", max(off_kb, on_kb) / 1024 < 8),
]
print()
print("| logview target | measured | target | met |")
print("|---|---:|---:|:---:|")
for what, value, target, met in rows:
    print(f"| {what} | {value:.2f} | {target} | {'yes' if met else 'NO'} |")
PY
