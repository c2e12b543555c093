#!/usr/bin/env bash
# Runs the logger beside spdlog (logger_compare_bench.run) and prints, per measure, the best and the median
# rate of each logger over the repetitions and the median of the per-repetition ratios relio/spdlog.
#   bench/logging/compare_loggers.sh [build folder] [repetitions]
# RELIO_BENCH_LOG_LINES sets the lines per trial (default 2,000,000).
set -euo pipefail
build=${1:-build/default}
repetitions=${2:-15}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/logging/logger_compare_bench.run" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$json"
python3 - "$json" <<'EOF'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and not b.get("error_occurred"):
        runs.setdefault(b["run_name"].split("/")[1], []).append(b)
print("| measure | relio best / median | spdlog best / median | ratio median (min) |")
print("|---|---|---|---|")
for threads, rows in sorted(runs.items()):
    for measure, ratio in (("queued", "queued_ratio"), ("file", "file_ratio")):
        def rate(side):
            values = [r[f"{side}_{measure}_lines_per_s"] for r in rows]
            return f"{max(values) / 1e6:.2f}M / {statistics.median(values) / 1e6:.2f}M"
        ratios = [r[ratio] for r in rows]
        print(f"| lines/s {'queued' if measure == 'queued' else 'into the file'}, {threads.split(':')[1]} thread(s) "
              f"| {rate('relio')} | {rate('spdlog')} | {statistics.median(ratios):.2f} ({min(ratios):.2f}) |")
    lost = sum(r["relio_lines_lost"] + r["spdlog_lines_lost"] for r in rows)
    print(f"<!-- {threads}: {len(rows)} repetitions, {int(lost)} lines lost -->")
EOF
