#!/usr/bin/env python3
"""Min and median over the repetitions of runner_bench.run's JSON output, per benchmark and counter, and
what the runner, the channel and the core add to the SDK alone: runner p50 minus SDK p50 of the same
repetition.

Usage: summarize_runner_bench.py out.json [more.json ...]
"""
import json
import statistics
import sys

COUNTERS = ["p50_us", "p99_us", "cpu_percent", "cpu_percent_threads", "rss_mib"]
SDK = "BM_InputToSdkHandler"

runs = {}
added = {}
for path in sys.argv[1:]:
    with open(path) as f:
        benches = [b for b in json.load(f)["benchmarks"]
                   if b.get("run_type") == "iteration" and not b.get("error_occurred")]
    sdk = {b["repetition_index"]: b["p50_us"] for b in benches if b["run_name"].startswith(SDK)}
    for bench in benches:
        runs.setdefault(bench["run_name"], []).append(bench)
        if bench["run_name"].startswith("BM_InputToCoreReceiver") and bench["repetition_index"] in sdk:
            added.setdefault(bench["run_name"], []).append(bench["p50_us"] - sdk[bench["repetition_index"]])


def line(values):
    return f"min {min(values):.2f} median {statistics.median(values):.2f}"


for name in sorted(runs):
    parts = [f"{c} {line([b[c] for b in runs[name]])}" for c in COUNTERS if any(c in b for b in runs[name])]
    print(f"{name} (n={len(runs[name])}): " + "; ".join(parts))
for name in sorted(added):
    print(f"{name}: p50 added to the SDK alone (us) {line(added[name])}")
