#!/usr/bin/env python3
"""A second start of norvalis in a running session, against the first start.

Each run starts norvalis from a fresh profile on one Xvfb with its own session bus and measures the
time from process start to the sign-in page's load event (as the stand-in receives its beacon); then
starts norvalis again in the same session and measures the time from its start to its exit (it
raises the first window and ends). Prints the medians of both and their ratio. With --baseline,
the norvalis of another build (another revision, configured for the same stand-in) takes its turn in
every run as well, the two in alternating order, and the medians of the paired ratios are printed.

usage: second_start.py --build BUILD_DIR [--runs N] [--baseline OTHER_BUILD]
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


def measure(program, display, address, state, standin):
    """(first start to the load event, second start to its exit), in seconds."""
    env = environment(display, address, tempfile.mkdtemp(prefix="home-", dir=state))
    standin.drain()
    started = time.monotonic()
    running = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        standin.wait("load", 60)
        first = time.monotonic() - started
        again = time.monotonic()
        code = subprocess.run([program], env=environment(display, address, tempfile.mkdtemp(dir=state)),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode
        second = time.monotonic() - again
        if code != 0 or running.poll() is not None:
            sys.exit(f"{program}: the second start ended with {code}, the first is {running.poll()}")
    finally:
        running.terminate()
        running.wait(30)
    return first, second


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a build configured for the stand-in (build/test)")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--baseline", help="another build whose norvalis takes its turn in every run")
    args = parser.parse_args()
    contenders = {"norvalis": os.path.join(args.build, "src", "norvalis")}
    if args.baseline:
        contenders["baseline"] = os.path.join(args.baseline, "src", "norvalis")
    state = tempfile.mkdtemp(prefix="second-start-")
    xvfb, display = start_xvfb()
    bus, address = start_bus()
    standin = StandIn(os.path.join(args.build, "standin"))
    times = {name: ([], []) for name in contenders}
    try:
        for run in range(args.runs):
            order = list(contenders) if run % 2 == 0 else list(reversed(contenders))
            for name in order:
                first, second = measure(contenders[name], display, address, state, standin)
                times[name][0].append(first)
                times[name][1].append(second)
                print(f"run {run + 1}, {name}: first start to load {first * 1000:.0f} ms, second start to exit "
                      f"{second * 1000:.0f} ms", flush=True)
    finally:
        standin.proc.terminate()
        bus.terminate()
        xvfb.terminate()
        shutil.rmtree(state, ignore_errors=True)
    for name, (first, second) in times.items():
        a, b = statistics.median(first), statistics.median(second)
        print(f"{name}, medians over {args.runs} runs: first start to load {a * 1000:.0f} ms, second start to exit "
              f"{b * 1000:.0f} ms ({b / a:.2f}x)")
    if args.baseline:
        for index, what in ((0, "first start"), (1, "second start")):
            ratios = [after / before for after, before in zip(times["norvalis"][index], times["baseline"][index])]
            print(f"{what}, norvalis / baseline, median of paired runs: {statistics.median(ratios):.2f}x")


if __name__ == "__main__":
    main()
