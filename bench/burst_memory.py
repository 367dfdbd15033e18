#!/usr/bin/env python3
"""Memory of the program's process tree around a burst of 10,000 bridge calls from a local page:
PSS before, half-way, right after, and a while (5 s unless told) after the burst, for the whole tree and for the
program's own process (the bridge's side) alone.

usage: burst_memory.py --build BUILD_DIR [--runs N] [--settle SECONDS]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from startup_memory import StandIn, start_xvfb, pss_kib, process_pss_kib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--settle", type=float, default=5, help="seconds between the end of the burst and the last reading")
    args = parser.parse_args()
    xvfb, display = start_xvfb()
    standin = StandIn(os.path.join(args.build, "standin"))
    readings = {"before": [], "during": [], "after": [], "settled": []}
    own = {name: [] for name in readings}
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
                    own[mark].append(process_pss_kib(proc.pid))
                time.sleep(args.settle)
                readings["settled"].append(pss_kib(proc.pid))
                own["settled"].append(process_pss_kib(proc.pid))
            finally:
                os.killpg(proc.pid, 15)
                proc.wait(10)
            print(f"run {run + 1}: " + ", ".join(f"{k} {v[-1] / 1024:.1f} MiB (program {own[k][-1] / 1024:.1f})"
                                                 for k, v in readings.items()), flush=True)
    finally:
        standin.proc.terminate()
        xvfb.terminate()
    print("\n| moment | PSS of the process tree (median) | of the program's own process |\n|---|---|---|")
    for name, values in readings.items():
        print(f"| {name} | {statistics.median(values) / 1024:.1f} MiB | {statistics.median(own[name]) / 1024:.1f} MiB |")


if __name__ == "__main__":
    main()
