#!/usr/bin/env python3
"""Min and median over the repetitions of runner_bench.run's JSON output, per benchmark and counter, and
what the runner, the channel and the core add to the SDK alone: runner p50 minus SDK p50 of the same
repetition; and at rest, the runner's CPU beyond what the SDK alone costs with as many boards (threads'
CPU, paired by repetition).

Usage: summarize_runner_bench.py out.json [more.json ...]
"""
import json
import statistics
import sys

COUNTERS = ["p50_us", "p99_us", "cpu_percent", "cpu_percent_threads", "rss_mib"]
SDK = "BM_InputToSdkHandler"
SDK_AT_REST = "BM_SdkAtRest"

runs = {}
added = {}
beyond_sdk = {}
for path in sys.argv[1:]:
    with open(path) as f:
        benches = [b for b in json.load(f)["benchmarks"]
                   if b.get("run_type") == "iteration" and not b.get("error_occurred")]
    sdk = {b["repetition_index"]: b["p50_us"] for b in benches if b["run_name"].startswith(SDK)}
    sdk_rest = {b["repetition_index"]: b["cpu_percent_threads"] for b in benches
                if b["run_name"].startswith(SDK_AT_REST)}
    for bench in benches:
        name, rep = bench["run_name"], bench["repetition_index"]
        runs.setdefault(name, []).append(bench)
        if name.startswith("BM_InputToCoreReceiver") and rep in sdk:
            added.setdefault(name, []).append(bench["p50_us"] - sdk[rep])
        if name.startswith("BM_RunnerAtRest/boards:4") and rep in sdk_rest:
            beyond_sdk.setdefault(name, []).append(bench["cpu_percent_threads"] - sdk_rest[rep])


def line(values):
    return f"min {min(values):.2f} median {statistics.median(values):.2f}"


for name in sorted(runs):
    parts = [f"{c} {line([b[c] for b in runs[name]])}" for c in COUNTERS if any(c in b for b in runs[name])]
    print(f"{name} (n={len(runs[name])}): " + "; ".join(parts))
for name in sorted(added):
    print(f"{name}: p50 added to the SDK alone (us) {line(added[name])}")
for name in sorted(beyond_sdk):
    print(f"{name}: CPU beyond the SDK alone (% of a core) {line(beyond_sdk[name])}")
