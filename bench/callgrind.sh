# shellcheck shell=bash
# Exact instruction counts under callgrind, the one way bench/instructions.sh, bench/program.sh
# and bench/logview.sh take them. Sourced (bash); it only defines functions.
#
# A count depends on more than the code, so each run fixes what else moves it:
#   - the environment (the dynamic loader and the C library scan it: one variable more is about
#     470 instructions of hello): the program gets TZ=UTC and LC_ALL=C and nothing else;
#   - the program's path and the working directory (tens of instructions each): it runs as a
#     copy in a directory made by `mktemp -d /tmp/callgrind.XXXXXXXX`, and in that directory, so
#     the paths have the same length for every build (files named to it must be absolute);
#   - the clock: a line that starts a new second rebuilds the logger's cached time (about 1,100
#     instructions of hello), so a count is taken until two runs in a row agree. The console
#     form's 12-hour clock moves hello's count by a few instructions with the hour of the day.
# Standard input is /dev/null; standard output is /dev/null or a pseudo-terminal.

# Runs `python3 -c` with: OUTPUT (null or pty) ERR_FILE DIRECTORY COMMAND...; the command runs
# in DIRECTORY, its standard error goes to ERR_FILE, and its exit status is the runner's.
callgrind_runner='
import os, subprocess, sys
output, err_path, cwd, *command = sys.argv[1:]
stdout = subprocess.DEVNULL
if output == "pty":
    master, stdout = os.openpty()
with open(err_path, "wb") as err:
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err,
                             cwd=cwd, env={"TZ": "UTC", "LC_ALL": "C"})
if output == "pty":
    os.close(stdout)
    try:
        while os.read(master, 65536):
            pass
    except OSError:  # EIO: the program and valgrind have closed the terminal.
        pass
sys.exit(child.wait())
'

# Prints the instructions (callgrind's "refs") of one run of PROGRAM ARGS..., standard output as
# OUTPUT says (null or pty), standard error into ERR_FILE (absolute paths: the run is in a
# directory of its own). A run that fails prints valgrind's log on standard error and returns 1.
#   callgrindCount OUTPUT ERR_FILE PROGRAM [ARG...]
callgrindCount() {
  local output=$1 err=$2 program=$3 dir copy valgrind count
  shift 3
  valgrind=$(command -v valgrind) || {
    echo "callgrind: valgrind is missing: run tools/install-deps bench" >&2
    return 1
  }
  dir=$(mktemp -d /tmp/callgrind.XXXXXXXX)
  copy=$dir/$(basename "$program")
  cp "$program" "$copy"
  if ! python3 -c "$callgrind_runner" "$output" "$err" "$dir" "$valgrind" --tool=callgrind \
    --callgrind-out-file=/dev/null --log-file="$dir/log" "$copy" "$@"; then
    echo "callgrind: failed under valgrind: $program${*:+ $*} (its log, then its standard error):" >&2
    cat "$dir/log" >&2
    head -20 "$err" >&2
    rm -rf "$dir"
    return 1
  fi
  count=$(sed -n 's/.*refs: *//p' "$dir/log" | tr -d ,)
  rm -rf "$dir"
  if [ -z "$count" ]; then
    echo "callgrind: no count in valgrind's log for $program${*:+ $*}" >&2
    return 1
  fi
  echo "$count"
}

# Prints the count of callgrindCount's arguments once two runs in a row give the same, in at most
# six runs; when more than two were needed it says so on standard error, with every count.
#   callgrindExact OUTPUT ERR_FILE PROGRAM [ARG...]
callgrindExact() {
  local counts=() count
  for _ in 1 2 3 4 5 6; do
    count=$(callgrindCount "$@") || return 1
    counts+=("$count")
    if [ ${#counts[@]} -ge 2 ] && [ "$count" = "${counts[-2]}" ]; then
      if [ ${#counts[@]} -gt 2 ]; then
        echo "callgrind: $3${4:+ ${*:4}}: the runs counted ${counts[*]}; $count, twice in a row, is the figure" >&2
      fi
      echo "$count"
      return 0
    fi
  done
  echo "callgrind: $3${4:+ ${*:4}}: six runs counted ${counts[*]}, never the same twice in a row;" \
    "the program's work depends on something besides its input: find what before comparing" >&2
  return 1
}

# Prints hello's exact count with standard output as OUTPUT says (null: JSON lines; pty: the
# console form), after checking that its standard error holds LINES lines of that form.
#   helloInstructions HELLO OUTPUT LINES [ARG...]
helloInstructions() {
  local hello=$1 output=$2 lines=$3 err count form pattern got matched
  shift 3
  err=$(mktemp)
  if ! count=$(callgrindExact "$output" "$err" "$hello" "$@"); then
    rm -f "$err"
    return 1
  fi
  if [ "$output" = pty ]; then
    form="console lines (6:43PM DBG hello world)"
    pattern='^(1[0-2]|[1-9]):[0-5][0-9][AP]M (DBG|INF) '
  else
    form="JSON lines"
    pattern='^\{"level":"(debug|info)",.*\}$'
  fi
  got=$(wc -l < "$err")
  matched=$(sed 's/\x1b\[[0-9;]*m//g' "$err" | grep -c -E "$pattern" || true)
  if [ "$got" != "$lines" ] || [ "$matched" != "$lines" ]; then
    echo "callgrind: $hello${*:+ $*} with standard output on $output wrote $got lines to standard error," \
      "$matched of them $form, where $lines were expected; its first lines:" >&2
    head -4 "$err" | cat -v >&2
    echo "callgrind: check that hello still chooses its form by standard output (README.md)" >&2
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
  echo "$count"
}

# Prints logview's exact count over FILE less the same over an empty file, standard output on
# /dev/null, after checking that neither run wrote to standard error.
#   logviewInstructions LOGVIEW FILE [OPTION...]
logviewInstructions() {
  local logview=$1 file dir full empty
  file=$(realpath "$2")
  shift 2
  dir=$(mktemp -d)
  : > "$dir/empty.jsonl"
  # Over the empty file, -where naming a member notes that no line has it: that note alone is
  # expected there (the run over the sample, whose lines have the member, must write nothing).
  if full=$(callgrindExact null "$dir/err" "$logview" "$@" "$file") && [ ! -s "$dir/err" ] &&
    empty=$(callgrindExact null "$dir/err" "$logview" "$@" "$dir/empty.jsonl") &&
    ! grep -v -q "^logview: no line has a member named '[^']*'$" "$dir/err"; then
    rm -rf "$dir"
    echo $((full - empty))
    return 0
  fi
  if [ -s "$dir/err" ]; then
    echo "callgrind: $logview $* wrote to standard error:" >&2
    head -5 "$dir/err" >&2
  fi
  rm -rf "$dir"
  return 1
}
