#!/usr/bin/env python3
"""Min and median over the repetitions of relio_runner_bench's JSON output, per benchmark and counter.

Usage: summarize_runner_bench.py out.json [more.json ...]
"""
import json
import statistics
import sys

COUNTERS = ["p50_us", "p99_us", "cpu_percent", "cpu_percent_threads", "rss_mib"]

runs = {}
for path in sys.argv[1:]:
    with open(path) as f:
        for bench in json.load(f)["benchmarks"]:
            if bench.get("run_type") != "iteration" or bench.get("error_occurred"):
                continue
            runs.setdefault(bench["run_name"], []).append(bench)

for name, benches in runs.items():
    parts = []
    for counter in COUNTERS:
        values = [b[counter] for b in benches if counter in b]
        if values:
            parts.append(f"{counter} min {min(values):.2f} median {statistics.median(values):.2f}")
    print(f"{name} (n={len(benches)}): " + "; ".join(parts))
