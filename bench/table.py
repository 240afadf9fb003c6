#!/usr/bin/env python3
"""Prints the benchmark table with each target's ratio, from Google Benchmark's JSON output.

Usage: bench/table.py BENCH_JSON [PROGRAM_FIGURES]
Every ratio compares rows of the same run, so the shared machine's drift cancels out.
"""
import json
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        rows[name] = b
    return data["context"], rows


def main():
    context, rows = load(sys.argv[1])
    ns = {name: row["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[row["time_unit"]]
          for name, row in rows.items()}
    print(f"Run {context['date']} on {context['num_cpus']} cores ({context.get('host_name', '')})")
    print()
    print(f"| {'benchmark':<44} | {'ns/op':>10} | {'allocs/event':>12} |")
    print(f"|{'-' * 46}|{'-' * 12}:|{'-' * 14}:|")
    for name, row in rows.items():
        allocs = row.get("allocs/event")
        shown = "" if allocs is None else f"{allocs:.0f}"
        print(f"| {name:<44} | {ns[name]:>10.2f} | {shown:>12} |")

    def ratio(a, b):
        return ns[a] / ns[b]

    checks = [
        ("BM_DisabledEvent / BM_Floor_AtomicCompare", ratio("BM_DisabledEvent", "BM_Floor_AtomicCompare"), "<= 1.5"),
        ("BM_Greeting / BM_Floor_GreetingMemcpy", ratio("BM_Greeting", "BM_Floor_GreetingMemcpy"), "<= 2"),
        ("BM_Peer_SpdlogGreeting / BM_Greeting", ratio("BM_Peer_SpdlogGreeting", "BM_Greeting"), ">= 5"),
        ("BM_Peer_SpdlogFourFields / BM_IdentityRecord", ratio("BM_Peer_SpdlogFourFields", "BM_IdentityRecord"), ">= 5"),
        ("BM_GreetingToDevNull / BM_Floor_WriteDevNull", ratio("BM_GreetingToDevNull", "BM_Floor_WriteDevNull"), "<= 1.2"),
    ]
    for size in (1024, 65536):
        n = f"size:{size}/escapes:0"
        checks.append((f"BM_Floor_NaiveEscape / BM_EncodeText {n}",
                       ratio(f"BM_Floor_NaiveEscape/{n}", f"BM_EncodeText/{n}"), ">= 10"))
    for size in (16, 64):
        for escapes in (0, 1):
            n = f"size:{size}/escapes:{escapes}"
            checks.append((f"BM_EncodeText / BM_Floor_NaiveEscape {n}",
                           ratio(f"BM_EncodeText/{n}", f"BM_Floor_NaiveEscape/{n}"), "<= 1"))
    enabled = [n for n, r in rows.items() if "allocs/event" in r and not n.startswith("BM_Peer")]
    worst = max(rows[n]["allocs/event"] for n in enabled)
    print()
    print(f"| {'target':<56} | {'measured':>9} | {'target':>7} | met |")
    print(f"|{'-' * 58}|{'-' * 10}:|{'-' * 9}:|:---:|")
    for what, value, target in checks:
        op, bound = target.split()
        met = value <= float(bound) if op == "<=" else value >= float(bound)
        print(f"| {what:<56} | {value:>9.2f} | {target:>7} | {'yes' if met else 'NO'} |")
    print(f"| {'heap allocations per enabled event (ours, worst row)':<56} | {worst:>9.0f} | {'0':>7} | "
          f"{'yes' if worst == 0 else 'NO'} |")
    if len(sys.argv) > 2:
        with open(sys.argv[2]) as f:
            sys.stdout.write(f.read())


if __name__ == "__main__":
    main()
