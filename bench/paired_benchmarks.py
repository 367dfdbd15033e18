#!/usr/bin/env python3
"""Two builds of one Google Benchmark program, run in turns (A B, B A, ...): per benchmark the
median CPU time of each and the median of the paired ratios, as a Markdown table.

usage: paired_benchmarks.py PROGRAM BASELINE_PROGRAM [--runs N] [--min-time SECONDS]
"""
import argparse
import json
import statistics
import subprocess


def run(program, min_time):
    out = subprocess.run([program, f"--benchmark_min_time={min_time}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["cpu_time"] for b in json.loads(out)["benchmarks"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--min-time", type=float, default=0.5)
    args = parser.parse_args()
    current, baseline = [], []
    for i in range(args.runs):
        # The order turns every run, so that neither always runs on a machine the other warmed.
        for program, into in ((args.program, current), (args.baseline, baseline))[:: 1 if i % 2 == 0 else -1]:
            into.append(run(program, args.min_time))
    print("| benchmark | baseline | current | current / baseline |\n|---|---|---|---|")
    for name in current[0]:
        if name not in baseline[0]:
            continue
        before = statistics.median(r[name] for r in baseline)
        after = statistics.median(r[name] for r in current)
        ratio = statistics.median(c[name] / b[name] for c, b in zip(current, baseline))
        print(f"| `{name}` | {before:.1f} ns | {after:.1f} ns | {ratio:.2f}x |")


if __name__ == "__main__":
    main()
