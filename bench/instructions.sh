#!/usr/bin/env bash
# The benchmarks' instruction counts alone (callgrind, exact; about 15 seconds a build), to tell
# whether a change made the programs do more work:
#   - hello, standard output not a terminal: its three JSON lines (bench/program.sh's row);
#   - hello -debug, the same: four JSON lines;
#   - hello -debug with standard output on a pseudo-terminal: the four lines through the console
#     renderer, on standard error;
#   - logview's instructions a line over bench/sample.py's 200,000 lines, one thread, the default
#     display and -time=clock (bench/logview.sh's first target): the count over the sample less
#     the same over an empty file, over 200,000;
#   - the same with -time=clock under a filter: -level=error (keeps 15 % of the sample's lines),
#     -where 'bytes >= 600000' (10 %), -level=trace (all), and -raw -level=error (written as read,
#     so no line is shown in the console form); and these four again over the rare sample
#     (bench/sample.py N rare: the same lines, one in 1,000 kept by the first two).
# Each count is taken the same way (bench/callgrind.sh), until two runs in a row agree.
#   bench/instructions.sh [BUILD [OTHER_BUILD]]   default build-bench (from the bench preset)
# With two build directories, a column each and the second's change against the first.
set -euo pipefail
builds=()
for dir in "$@"; do builds+=("$(realpath -m "$dir")"); done
cd "$(dirname "$0")/.."
[ ${#builds[@]} -eq 0 ] && builds=("$(pwd)/build-bench")
if [ ${#builds[@]} -gt 2 ]; then
  echo "usage: bench/instructions.sh [BUILD [OTHER_BUILD]]" >&2
  exit 2
fi
note() { echo "instructions.sh: $*" >&2; }
for build in "${builds[@]}"; do
  for program in hello logview; do
    if [ ! -x "$build/$program" ]; then
      note "$build/$program is missing: build the bench preset (cmake --preset bench &&" \
        "cmake --build --preset bench) or name the build directory that has it"
      exit 1
    fi
  done
done
command -v valgrind > /dev/null || { note "valgrind is missing: run tools/install-deps bench"; exit 1; }
# shellcheck source=bench/callgrind.sh
source bench/callgrind.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
lines=200000
sample=$scratch/sample-$lines.jsonl
python3 bench/sample.py "$lines" > "$sample"
rare=$scratch/rare-$lines.jsonl
python3 bench/sample.py "$lines" rare > "$rare"

results=$scratch/results
: > "$results"
# Records the figure that "$@" prints as NAME of $build.
count() {
  local name=$1 value
  shift
  if ! value=$("$@"); then
    note "$name of $build could not be counted (see above): fix that and run again"
    exit 1
  fi
  echo "$build $name $value" >> "$results"
}
for build in "${builds[@]}"; do
  note "counting $build (about 15 seconds) ..."
  count hello helloInstructions "$build/hello" null 3
  count hello.debug helloInstructions "$build/hello" null 4 -debug
  count hello.tty helloInstructions "$build/hello" pty 4 -debug
  count logview logviewInstructions "$build/logview" "$sample" -threads=1 -color=false
  count logview.clock logviewInstructions "$build/logview" "$sample" -threads=1 -color=false -time=clock
  for input in sample rare; do
    file=$sample
    [ "$input" = rare ] && file=$rare
    clock=(-threads=1 -color=false -time=clock)
    count "logview.$input.error" logviewInstructions "$build/logview" "$file" "${clock[@]}" -level=error
    count "logview.$input.where" logviewInstructions "$build/logview" "$file" "${clock[@]}" \
      "-where=bytes >= 600000"
    count "logview.$input.trace" logviewInstructions "$build/logview" "$file" "${clock[@]}" -level=trace
    count "logview.$input.raw" logviewInstructions "$build/logview" "$file" "${clock[@]}" -raw \
      -level=error
  done
done

# hello's first line carries the build's stamps (cmake/build_info.cmake), so its counts move with
# their lengths: a version of "355b51f-dirty" against an empty one is 6 instructions more in JSON
# and 63 in the console form. The build time always has the same length.
stamps() {
  "$1/hello" 2>&1 > /dev/null | head -1 | sed 's/,"buildtime":"[^"]*"//; s/,"time":"[^"]*"//'
}
stamps_differ=""
if [ ${#builds[@]} -eq 2 ] && [ "$(stamps "${builds[0]}")" != "$(stamps "${builds[1]}")" ]; then
  stamps_differ=yes
fi

python3 - "$results" "$lines" "${builds[@]}" <<'PY'
import sys

path, lines, *builds = sys.argv[1:]
lines = int(lines)
counts = {}
with open(path) as f:
    for line in f:
        build, name, value = line.split()
        counts[build, name] = int(value)
rows = [
    ("hello", "hello, standard output not a terminal (3 JSON lines)", 1),
    ("hello.debug", "hello -debug, the same (4 JSON lines)", 1),
    ("hello.tty", "hello -debug, standard output a pseudo-terminal (4 console lines)", 1),
    ("logview", f"logview a line, {lines:,} lines, -threads=1 -color=false", lines),
    ("logview.clock", "logview a line, the same with -time=clock", lines),
]
for sample, what in (("sample", "the sample"), ("rare", "the rare sample")):
    rows += [
        (f"logview.{sample}.error", f"logview a line, -time=clock -level=error, {what}", lines),
        (f"logview.{sample}.where", f"the same, -where 'bytes >= 600000', {what}", lines),
        (f"logview.{sample}.trace", f"the same, -level=trace, {what}", lines),
        (f"logview.{sample}.raw", f"the same, -raw -level=error, {what}", lines),
    ]


def shown(value, per, digits=2):
    return f"{value:,}" if per == 1 else f"{value / per:,.{digits}f}"


print()
head = "| instructions (callgrind, exact) | " + " | ".join(builds)
print(head + (" | change |" if len(builds) == 2 else " |"))
print("|---|" + "---:|" * len(builds) + ("---:|" if len(builds) == 2 else ""))
grew = []
for name, what, per in rows:
    values = [counts[b, name] for b in builds]
    cells = [shown(v, per) for v in values]
    if len(values) == 2:
        change = values[1] - values[0]
        cells.append(f"{'+' if change >= 0 else '-'}{shown(abs(change), per, 3)} "
                     f"({change / values[0]:+.3%})")
        if change > 0:
            grew.append(name)
    print(f"| {what} | " + " | ".join(cells) + " |")
print()
if len(builds) == 1:
    print(f"instructions.sh: {len(rows)} counts of {builds[0]}, each the same in two runs in a row")
elif grew:
    print(f"instructions.sh: {builds[1]} against {builds[0]}: {len(grew)} of {len(rows)} counts grew "
          f"({', '.join(grew)})")
else:
    print(f"instructions.sh: {builds[1]} against {builds[0]}: no count grew")
PY
if [ -n "$stamps_differ" ]; then
  note "the two builds are stamped differently, so hello's rows differ by that too:"
  for build in "${builds[@]}"; do note "  $build: $(stamps "$build")"; done
  note "configure one with the other's stamps to compare them (for example" \
    "cmake --preset bench -DHELLO_VERSION= -DHELLO_BUILDUSER=root; see cmake/build_info.cmake)"
fi
