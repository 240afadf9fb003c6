#!/usr/bin/env bash
# The whole program against /bin/true, in one run: wall time (hyperfine), peak resident memory
# (GNU time, median of 21 runs) and instructions (callgrind, bench/callgrind.sh), with standard
# error on /dev/null; and hello -debug's instructions with standard output not a terminal (JSON
# lines) and on a pseudo-terminal (the console form), standard error kept and checked.
#   bench/program.sh [HELLO]     default build-bench/hello
set -euo pipefail
cd "$(dirname "$0")/.."
hello=${1:-build-bench/hello}
# shellcheck source=bench/callgrind.sh
source bench/callgrind.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# GNU time writes its figure on standard error, after the program's own lines; keep only it.
median_rss() {
  for _ in $(seq 21); do
    /usr/bin/time -o "$scratch/rss" -f '%M' "$1" >/dev/null 2>/dev/null
    cat "$scratch/rss"
  done | sort -n | sed -n 11p
}

hyperfine -N --warmup 100 --runs 2000 --export-json "$scratch/time.json" \
  "$hello" /bin/true >/dev/null 2>&1
read -r hello_ms true_ms < <(python3 -c '
import json, sys; r = json.load(open(sys.argv[1]))["results"]
print(r[0]["median"] * 1e3, r[1]["median"] * 1e3)' "$scratch/time.json")
hello_rss=$(median_rss "$hello")
true_rss=$(median_rss /bin/true)
echo "program.sh: callgrind: hello, hello -debug at a pseudo-terminal and not, /bin/true ..." >&2
counted() {
  "$@" || { echo "program.sh: an instruction count failed (see above): fix that and run again" >&2; exit 1; }
}
hello_ir=$(counted helloInstructions "$hello" null 3)
debug_ir=$(counted helloInstructions "$hello" null 4 -debug)
tty_ir=$(counted helloInstructions "$hello" pty 4 -debug)
true_ir=$(counted callgrindExact null /dev/null /bin/true)

python3 - "$hello_ms" "$true_ms" "$hello_rss" "$true_rss" "$hello_ir" "$true_ir" "$debug_ir" "$tty_ir" <<'PY'
import sys
hm, tm, hr, tr, hi, ti, di, yi = map(float, sys.argv[1:])
rows = [
    ("hello wall time / /bin/true (median, hyperfine -N)", f"{hm:.3f} / {tm:.3f} ms", hm / tm, "<= 1.2", hm / tm <= 1.2),
    ("hello peak RSS / /bin/true (median of 21)", f"{hr:.0f} / {tr:.0f} KiB", hr / tr, "<= 1.5", hr / tr <= 1.5),
    ("hello instructions (callgrind; /bin/true alongside)", f"{hi:.0f} / {ti:.0f}", hi, "< 200000", hi < 200000),
    ("hello -debug instructions, JSON (4 lines)", "", di, "", None),
    ("hello -debug instructions, stdout a pseudo-terminal", f"{yi - di:+.0f} over JSON", yi, "", None),
]
print()
print(f"| {'whole program':<52} | {'figures':>22} | {'measured':>9} | {'target':>8} | met |")
print(f"|{'-' * 54}|{'-' * 24}:|{'-' * 10}:|{'-' * 10}:|:---:|")
for what, figures, value, target, met in rows:
    shown = f"{value:.0f}" if value > 100 else f"{value:.2f}"
    met = "" if met is None else "yes" if met else "NO"
    print(f"| {what:<52} | {figures:>22} | {shown:>9} | {target:>8} | {met} |")
PY
