#!/usr/bin/env python3
"""A second start of norvalis in a running session, against the first start.

Each run starts norvalis from a fresh profile on one Xvfb with its own session bus and measures the
time from process start to the sign-in page's load event (as the stand-in receives its beacon); then
starts norvalis again in the same session and measures the time from its start to its exit (it
raises the first window and ends). Prints the medians of both and their ratio.

usage: second_start.py --build BUILD_DIR [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from startup_memory import StandIn, environment, start_bus, start_xvfb


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a build configured for the stand-in (build/test)")
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    program = os.path.join(args.build, "src", "norvalis")
    state = tempfile.mkdtemp(prefix="second-start-")
    xvfb, display = start_xvfb()
    bus, address = start_bus()
    standin = StandIn(os.path.join(args.build, "standin"))
    first, second = [], []
    try:
        for run in range(args.runs):
            home = tempfile.mkdtemp(prefix="home-", dir=state)
            env = environment(display, address, home)
            standin.drain()
            started = time.monotonic()
            running = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            standin.wait("load", 60)
            first.append(time.monotonic() - started)
            again = time.monotonic()
            code = subprocess.run([program], env=environment(display, address, tempfile.mkdtemp(dir=state)),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode
            second.append(time.monotonic() - again)
            if code != 0 or running.poll() is not None:
                sys.exit(f"run {run}: the second start ended with {code}, the first is {running.poll()}")
            running.terminate()
            running.wait(30)
            print(f"run {run + 1}: first start to load {first[-1] * 1000:.0f} ms, second start to exit "
                  f"{second[-1] * 1000:.0f} ms", flush=True)
    finally:
        standin.proc.terminate()
        bus.terminate()
        xvfb.terminate()
        shutil.rmtree(state, ignore_errors=True)
    a, b = statistics.median(first), statistics.median(second)
    print(f"medians over {args.runs} runs: first start to load {a * 1000:.0f} ms, second start to exit "
          f"{b * 1000:.0f} ms ({b / a:.2f}x)")


if __name__ == "__main__":
    main()
