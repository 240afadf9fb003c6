#!/usr/bin/env python3
"""Makes the two large files of logview's index rows from a sample of bench/sample.py's lines:
   index_files.py SAMPLE MIB RARE ORDERED
RARE: the sample's lines without its error lines, repeated to MIB MiB, with error lines inserted,
about one in 100,000 lines, in five clusters (at a tenth, three tenths, ... of the file), one every 100
lines in a cluster. ORDERED: the sample's lines repeated to MIB MiB, their times rewritten in order,
ten lines a second. Prints the time of the first line of ORDERED's last hundredth (RFC 3339)."""
import datetime
import re
import sys

sample, mib, rare_path, ordered_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
size = mib << 20
with open(sample) as f:
    lines = f.read().splitlines(keepends=True)
kept = [line for line in lines if '"level":"error"' not in line]
per_copy = sum(map(len, kept))
copies = -(-size // per_copy)
total = copies * len(kept)
errors = total // 100_000
clusters = 5
starts = [total * (2 * c + 1) // (2 * clusters) for c in range(clusters)]
at = {}
for c, start in enumerate(starts):
    for k in range(-(-errors // clusters)):
        at[start + 100 * k] = c * 1000 + k
error = '{"level":"error","user":"user 42","bytes":%d,"time":"2026-12-21T12:00:00+01:00","message":"disk full"}\n'
with open(rare_path, "w") as out:
    n = 0
    for _ in range(copies):
        block = []
        for line in kept:
            if n in at:
                block.append(error % at[n])
            block.append(line)
            n += 1
        out.write("".join(block))

time = re.compile(r'"time":"[^"]*"')
start = datetime.datetime(2026, 12, 21, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
ordered_copies = -(-size // sum(map(len, lines)))
ordered_total = ordered_copies * len(lines)
cut = ordered_total * 99 // 100
since = None
stamp = ""
with open(ordered_path, "w") as out:
    n = 0
    for _ in range(ordered_copies):
        block = []
        for line in lines:
            if n % 10 == 0:
                stamp = (start + datetime.timedelta(seconds=n // 10)).strftime("%Y-%m-%dT%H:%M:%S+01:00")
            if n == cut:
                since = stamp
            block.append(time.sub('"time":"' + stamp + '"', line, count=1))
            n += 1
        out.write("".join(block))
print(since)
