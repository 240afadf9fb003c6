#!/usr/bin/env python3
"""Prints the benchmark table with each target's ratio, from Google Benchmark's JSON output.

Usage: bench/table.py BENCH_JSON [WRITERS_BENCH_JSON]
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
        ("BM_ChildFourBoundOneField / BM_OneField", ratio("BM_ChildFourBoundOneField", "BM_OneField"), "<= 1.3"),
        ("BM_IdentityRecordCaller - BM_IdentityRecord (ns)", ns["BM_IdentityRecordCaller"] - ns["BM_IdentityRecord"], "<= 10"),
        ("BM_IdentityRecordMillis - BM_IdentityRecord (ns)", ns["BM_IdentityRecordMillis"] - ns["BM_IdentityRecord"], "<= 15"),
        ("BM_IdentityRecordBackground / BM_IdentityRecord", ratio("BM_IdentityRecordBackground", "BM_IdentityRecord"), "<= 1.5"),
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
        writers(sys.argv[2])


def writers(path):
    """The writers' end-to-end rows: events per second, and the targets between them."""
    _, rows = load(path)
    rate = {name: row["events/s"] for name, row in rows.items()}
    print()
    print(f"| {'writers, 1,000,000 four-field events to a file':<48} | {'events/s':>12} |")
    print(f"|{'-' * 50}|{'-' * 13}:|")
    for name, value in rate.items():
        print(f"| {name:<48} | {value / 1e6:>10.2f} M |")
    checks = [
        ("buffered / spdlog file sink", rate["BM_File_Buffered/iterations:1/manual_time"] /
         rate["BM_Peer_SpdlogFile/iterations:1/manual_time"], ">= 2"),
        ("buffered / one write per line", rate["BM_File_Buffered/iterations:1/manual_time"] /
         rate["BM_File_OneWritePerLine/iterations:1/manual_time"], ">= 5"),
    ]
    for threads in (1, 4):
        checks.append((f"background / spdlog async, {threads} thread(s)",
                       rate[f"BM_Background/{threads}/iterations:1/manual_time"] /
                       rate[f"BM_Peer_SpdlogAsync/{threads}/iterations:1/manual_time"], ">= 3"))
    print()
    for what, value, target in checks:
        op, bound = target.split()
        met = value <= float(bound) if op == "<=" else value >= float(bound)
        print(f"| {what:<56} | {value:>9.2f} | {target:>7} | {'yes' if met else 'NO'} |")


if __name__ == "__main__":
    main()
