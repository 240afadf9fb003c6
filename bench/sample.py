#!/usr/bin/env python3
"""Writes N typical log lines (default a million) to standard output: the program's own three
lines mixed with lines of three to six text, number and boolean fields.
  sample.py [N [rare]]
With "rare", the same lines but for their levels and numbers: about one line in 1,000 is at level
error with its numbers from 600,000 up (what -level=error and -where 'bytes >= 600000' keep), the
others are below error with numbers below 600,000."""
import json
import random
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
rare = len(sys.argv) > 2 and sys.argv[2] == "rare"
rng = random.Random(7)
rare_rng = random.Random(11)  # Its own, so that the lines are the same but for the rare choices.
words = ["alpha", "beta", "gamma request", "delta", "user 42", "cache", "disk", "db", "GET /index"]
out = sys.stdout
program = [
    '{"level":"debug","version":"v1.2.3","buildarch":"x86_64","buildtime":"2026-12-21T08:58:06Z","builduser":"ci","time":"%s"}',
    '{"level":"debug","time":"%s","message":"hello world"}',
    '{"level":"info","time":"%s","message":"This message appears when log level set to Debug or Info"}',
]
levels = ["debug", "info", "info", "warn", "error"]
for i in range(n):
    t = "2026-12-21T%02d:%02d:%02d+01:00" % (i // 3600 % 24, i // 60 % 60, i % 60)
    if i % 4 == 0:
        out.write(program[i % 3] % t + "\n")
        continue
    fields = {}
    for k in range(rng.randint(3, 6)):
        kind = rng.randint(0, 2)
        key = ["user", "bytes", "ok", "path", "latency", "retries"][k]
        fields[key] = rng.choice(words) if kind == 0 else (rng.randint(0, 10**6) if kind == 1 else rng.random() < 0.5)
    level = rng.choice(levels)
    if rare:
        match = rare_rng.random() < 0.001
        level = "error" if match else rare_rng.choice(levels[:-1])
        for key, value in fields.items():
            if type(value) is int:
                fields[key] = rare_rng.randint(600_000, 10**6) if match else value % 600_000
    line = {"level": level, **fields, "time": t, "message": rng.choice(words)}
    out.write(json.dumps(line, separators=(",", ":")) + "\n")
