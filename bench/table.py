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
    # A row run in N threads reports its time over the iterations of all of them: times N, it is
    # the time one caller spends on an operation.
    ns = {name: row["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[row["time_unit"]] *
          row.get("threads", 1)
          for name, row in rows.items() if not row.get("error_occurred")}
    print(f"Run {context['date']} on {context['num_cpus']} cores ({context.get('host_name', '')})")
    print()
    print(f"| {'benchmark':<44} | {'ns/op':>10} | {'allocs/event':>12} |")
    print(f"|{'-' * 46}|{'-' * 12}:|{'-' * 14}:|")
    for name, row in rows.items():
        if row.get("error_occurred"):
            print(f"| {name:<44} | FAILED: {row.get('error_message', '')} |")
            continue
        allocs = row.get("allocs/event")
        shown = "" if allocs is None else f"{allocs:.0f}"
        print(f"| {name:<44} | {ns[name]:>10.2f} | {shown:>12} |")

    def ratio(a, b):
        return ns[a] / ns[b] if a in ns and b in ns else None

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
        ("BM_DeferredGreeting / BM_Floor_RingPushGreeting", ratio("BM_DeferredGreeting", "BM_Floor_RingPushGreeting"), "<= 1.5"),
        ("BM_DeferredIdentity / BM_Floor_RingPushIdentity", ratio("BM_DeferredIdentity", "BM_Floor_RingPushIdentity"), "<= 1.5"),
        ("BM_DeferredIdentityCallerMillis / BM_Floor_RingPushIdentity",
         ratio("BM_DeferredIdentityCallerMillis", "BM_Floor_RingPushIdentity"), "<= 1.5"),
        ("BM_DeferredIdentity, 4 threads / 1 thread (caller's ns)",
         ratio("BM_DeferredIdentity/threads:4", "BM_DeferredIdentity"), "<= 1.2"),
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
    printChecks(checks)
    print(f"| {'heap allocations per enabled event (ours, worst row)':<56} | {worst:>9.0f} | {'0':>7} | "
          f"{'yes' if worst == 0 else 'NO'} |")
    if len(sys.argv) > 2:
        writers(sys.argv[2])


def printChecks(checks):
    """One line a target; a target whose rows failed or are missing is not met."""
    for what, value, target in checks:
        if value is None:
            print(f"| {what:<56} | {'FAILED':>9} | {target:>7} | NO |")
            continue
        op, bound = target.split()
        met = value <= float(bound) if op == "<=" else value >= float(bound)
        print(f"| {what:<56} | {value:>9.2f} | {target:>7} | {'yes' if met else 'NO'} |")


def writers(path):
    """The writers' end-to-end rows: events per second, and the targets between them."""
    _, rows = load(path)
    rate = {name: row["events/s"] for name, row in rows.items() if not row.get("error_occurred")}
    print()
    print(f"| {'writers, 1,000,000 four-field events to a file':<48} | {'events/s':>12} |")
    print(f"|{'-' * 50}|{'-' * 13}:|")
    for name, row in rows.items():
        if name in rate:
            print(f"| {name:<48} | {rate[name] / 1e6:>10.2f} M |")
        else:
            print(f"| {name:<48} | FAILED: {row.get('error_message', '')} |")

    def over(a, b):
        return rate[a] / rate[b] if a in rate and b in rate else None
    checks = [
        ("buffered / spdlog file sink", over("BM_File_Buffered/iterations:1/manual_time",
                                             "BM_Peer_SpdlogFile/iterations:1/manual_time"), ">= 2"),
        ("buffered / one write per line", over("BM_File_Buffered/iterations:1/manual_time",
                                               "BM_File_OneWritePerLine/iterations:1/manual_time"), ">= 5"),
    ]
    for threads in (1, 4):
        checks.append((f"background / spdlog async, {threads} thread(s)",
                       over(f"BM_Background/{threads}/iterations:1/manual_time",
                            f"BM_Peer_SpdlogAsync/{threads}/iterations:1/manual_time"), ">= 3"))
    deferred = rate.get("BM_Deferred/1/iterations:1/manual_time")
    checks.append(("deferred logger, 1 thread, M events/s", None if deferred is None else deferred / 1e6,
                   ">= 4"))
    print()
    printChecks(checks)


if __name__ == "__main__":
    main()
