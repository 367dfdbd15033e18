#!/usr/bin/env python3
"""Bridge round trip: sequential "greet" calls through the program's bridge, against the same POST to
a custom scheme that answers a constant (the engine's floor). Paired runs, medians and ratios.

usage: bridge_roundtrip.py --build BUILD_DIR [--runs N] [--count N] [--port N] [--baseline BUILD_DIR]
"""
import argparse
import os
import statistics
import subprocess
import tempfile

from startup_memory import StandIn, start_xvfb, PORT, ROOT


def run_once(command, env, standin, reported):
    standin.drain()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        while True:
            event = standin.wait("roundtrip", 300)
            if event["name"] == reported:
                return event["data"]
    finally:
        os.killpg(proc.pid, 15)
        proc.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--port", type=int, default=PORT, help="the stand-in's port the builds were configured for")
    parser.add_argument("--baseline", help="another build whose bridge runs as the contender \"baseline\"")
    args = parser.parse_args()
    remote = f"https://127.0.0.1:{args.port}"
    xvfb, display = start_xvfb()
    standin = StandIn(os.path.join(args.build, "standin"), port=args.port)
    page = os.path.join(ROOT, "bench/pages/roundtrip.html")
    results = {"bridge": [], "floor": []}
    if args.baseline:
        results["baseline"] = []
    try:
        modes = list(results)
        for run in range(args.runs):
            # The order turns every run (A B C, B C A, ...): no contender always follows the same one.
            for mode in modes[run % len(modes):] + modes[:run % len(modes)]:
                home = tempfile.mkdtemp(prefix="norvalis-bench-")
                env = {**os.environ, "DISPLAY": display, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
                       "XDG_DATA_HOME": home, "XDG_CACHE_HOME": home, "NO_AT_BRIDGE": "1"}
                if mode in ("bridge", "baseline"):
                    build = args.build if mode == "bridge" else args.baseline
                    command = [os.path.join(build, "bench/bridge_bench_program")]
                else:
                    command = [os.path.join(args.build, "bench/roundtrip_floor"), page, remote,
                               os.path.join(args.build, "standin/cert.pem"), "127.0.0.1"]
                # The baseline's page reports itself as the bridge: it is the same page.
                data = run_once(command, env, standin, "floor" if mode == "floor" else "bridge")
                results[mode].append(data)
                print(f"run {run + 1} {mode}: mean {1e6 / data['perSecond']:.0f} µs, p50 {data['p50']:.1f} ms, "
                      f"p99 {data['p99']:.1f} ms, {data['perSecond']:.0f} calls/s", flush=True)
    finally:
        standin.proc.terminate()
        xvfb.terminate()

    # The engine rounds performance.now() to whole milliseconds here, so the mean latency (total
    # time over sequential calls) is the precise figure; p50 and p99 are to the millisecond.
    print("\n| round trip | mean latency | p50 | p99 | sequential calls per second |")
    print("|---|---|---|---|---|")
    for mode, runs in results.items():
        rate = statistics.median(r["perSecond"] for r in runs)
        p50 = statistics.median(r["p50"] for r in runs)
        p99 = statistics.median(r["p99"] for r in runs)
        print(f"| {mode} | {1e6 / rate:.0f} µs | {p50:.0f} ms | {p99:.0f} ms | {rate:.0f} |")
    ratio = statistics.median(f["perSecond"] / b["perSecond"] for b, f in zip(results["bridge"], results["floor"]))
    print(f"\nbridge / floor, mean latency (median of paired runs): {ratio:.2f}x")
    if args.baseline:
        ratio = statistics.median(a["perSecond"] / b["perSecond"] for b, a in zip(results["bridge"], results["baseline"]))
        print(f"bridge / baseline, mean latency (median of paired runs): {ratio:.2f}x")


if __name__ == "__main__":
    main()
