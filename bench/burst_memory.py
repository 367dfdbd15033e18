#!/usr/bin/env python3
"""Memory of the program's process tree around a burst of 10,000 bridge calls from a local page:
PSS before, half-way, right after, and 5 s after the burst.

usage: burst_memory.py --build BUILD_DIR [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from startup_memory import StandIn, start_xvfb, pss_kib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    xvfb, display = start_xvfb()
    standin = StandIn(os.path.join(args.build, "standin"))
    readings = {"before": [], "during": [], "after": [], "settled": []}
    try:
        for run in range(args.runs):
            home = tempfile.mkdtemp(prefix="norvalis-bench-")
            env = {**os.environ, "DISPLAY": display, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                   "XDG_DATA_HOME": home, "NO_AT_BRIDGE": "1"}
            standin.drain()
            proc = subprocess.Popen([os.path.join(args.build, "bench/bridge_bench_program"), "burst"], env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                for mark in ("before", "during", "after"):
                    while standin.wait("burst", 120)["name"] != mark:
                        pass
                    readings[mark].append(pss_kib(proc.pid))
                time.sleep(5)
                readings["settled"].append(pss_kib(proc.pid))
            finally:
                os.killpg(proc.pid, 15)
                proc.wait(10)
            print(f"run {run + 1}: " + ", ".join(f"{k} {v[-1] / 1024:.1f} MiB" for k, v in readings.items()), flush=True)
    finally:
        standin.proc.terminate()
        xvfb.terminate()
    print("\n| moment | PSS of the process tree (median) |\n|---|---|")
    for name, values in readings.items():
        print(f"| {name} | {statistics.median(values) / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
