#!/usr/bin/env python3
"""Memory of the hosted page's web process around refused bridge calls: the engine tests' probe page
tests/engine/pages/refused_memory_probe.html makes 20 calls of 8 MiB each, one after the other,
which the program refuses before reading them. Read from /proc: the web process's PSS and its
anonymous part (its heaps, the JavaScript engine's among them) before the calls and 1, 5, 10 and
30 s after their answers. The calls start a while after the page loaded (--idle, 5 s unless told),
as on a page that has been open a while: the engine's collector schedules its work differently
right after a load.

Runs a test build's probe program and, with --baseline, another test build's (configured for the
same stand-in port and certificate), in turns, the order turning every run.

usage: refused_memory.py --build TEST_BUILD [--baseline OTHER_TEST_BUILD] [--runs N] [--idle S] [--port P]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from startup_memory import ROOT, StandIn, process_kind, start_bus, start_xvfb, tree_pids

MARKS = (1, 5, 10, 30)  # seconds after the answers


def memory_kib(pid):
    """(PSS, its anonymous part) of one process."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Pss_Anon"):
                    values[name] = int(rest.split()[0])
    except OSError:
        pass
    return values.get("Pss", 0), values.get("Pss_Anon", 0)


def web_memory(root):
    readings = [memory_kib(pid) for pid in tree_pids(root) if process_kind(pid) == "web"]
    return sum(r[0] for r in readings), sum(r[1] for r in readings)


def run_once(program, env, standin, idle):
    standin.drain()
    proc = subprocess.Popen([program, "hosted:refused_memory_probe.html"], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        while standin.wait("result", 60)["name"] != "refused-memory-ready":
            pass
        time.sleep(idle)
        before = web_memory(proc.pid)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Norvalis$"], env=env, check=True,
                                capture_output=True, text=True).stdout.split()[0]
        # The page's row of calls, 10 px down.
        subprocess.run(["xdotool", "mousemove", "--window", window, "160", "25", "click", "1"], env=env, check=True)
        while standin.wait("result", 120)["name"] != "refused-calls-answered":
            pass
        answered = time.monotonic()
        after = []
        for mark in MARKS:
            time.sleep(max(0.0, answered + mark - time.monotonic()))
            after.append(web_memory(proc.pid))
        return before, after
    finally:
        os.killpg(proc.pid, 15)
        proc.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--baseline")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle", type=float, default=5)
    parser.add_argument("--port", type=int, default=18443, help="the stand-in's port the builds were configured for")
    args = parser.parse_args()
    builds = {"current": args.build}
    if args.baseline:
        builds["baseline"] = args.baseline
    xvfb, display = start_xvfb()
    bus, address = start_bus()
    standin = StandIn(os.path.join(args.build, "standin"),
                      ("--probe-dir", os.path.join(ROOT, "tests/engine/pages")), port=args.port)
    results = {name: [] for name in builds}
    try:
        names = list(builds)
        for run in range(args.runs):
            for name in names[run % len(names):] + names[:run % len(names)]:
                home = tempfile.mkdtemp(prefix="norvalis-bench-")
                env = {**os.environ, "DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address, "HOME": home,
                       "XDG_DATA_HOME": home, "XDG_CACHE_HOME": home, "XDG_CONFIG_HOME": home,
                       "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "NO_AT_BRIDGE": "1"}
                before, after = run_once(os.path.join(builds[name], "tests/engine/probe_program"), env, standin,
                                         args.idle)
                results[name].append((before, after))
                print(f"run {run + 1} {name}: anonymous {before[1] / 1024:.1f} MiB before, then "
                      + ", ".join(f"{a[1] / 1024:.1f}" for a in after) + f" MiB at {MARKS} s; PSS {before[0] / 1024:.1f}"
                      " then " + ", ".join(f"{a[0] / 1024:.1f}" for a in after), flush=True)
    finally:
        standin.proc.terminate()
        bus.terminate()
        xvfb.terminate()
    print("\n| build | before | " + " | ".join(f"{m} s after" for m in MARKS) + " |")
    print("|---|---|" + "---|" * len(MARKS))
    for name, runs in results.items():
        for index, label in ((1, "anonymous"), (0, "PSS")):
            cells = [statistics.median(r[0][index] for r in runs)]
            cells += [statistics.median(r[1][i][index] for r in runs) for i in range(len(MARKS))]
            print(f"| {name}, {label} | " + " | ".join(f"{c / 1024:.1f} MiB" for c in cells) + " |")


if __name__ == "__main__":
    main()
