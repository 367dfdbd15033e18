#!/usr/bin/env python3
"""Start-up time to the sign-in page's load event, and memory, of norvalis against its peers.

Runs the contenders in turn, the order turning every run (A B C, B C A, C A B, ...), on one Xvfb
against one stand-in, each from a fresh profile and with the same environment, and prints medians
and ratios of paired runs. Start-up is measured from process start to the moment the
stand-in receives the page's load beacon; memory is the PSS summed over the whole process tree,
read a few seconds after load.

usage: startup_memory.py --build BUILD_DIR [--runs N] [--no-chromium]
"""
import argparse
import json
import os
import queue
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PORT = 18443


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as pipe:
        return proc, ":" + pipe.readline().strip()


class StandIn:
    def __init__(self, state):
        self.events = queue.Queue()
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/standin/hosted_standin.py"),
                                      "--state-dir", state, "--port", str(PORT)],
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait("listening", 20)

    def _read(self):
        for line in self.proc.stdout:
            event = json.loads(line)
            event["received"] = time.monotonic()
            self.events.put(event)

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def wait(self, kind, timeout):
        deadline = time.monotonic() + timeout
        while True:
            event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            if event["event"] == kind:
                return event


def tree_pids(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    pids, stack = [], [root_pid]
    while stack:
        pid = stack.pop()
        pids.append(pid)
        stack.extend(children.get(pid, []))
    return pids


def process_pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(root_pid):
    return sum(process_pss_kib(pid) for pid in tree_pids(root_pid))


def run_once(command, env, standin, settle):
    standin.drain()
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        load = standin.wait("load", 60)
        startup = load["received"] - start
        time.sleep(settle)  # memory is read once the page has settled, the same delay for everyone
        memory = pss_kib(proc.pid)
    finally:
        os.killpg(proc.pid, 15)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
        wait_for_group_exit(proc.pid)
    return startup, memory


def wait_for_group_exit(group, timeout=10):
    """The engine's helper processes outlive the program by a moment; the next contender starts
    only once they are gone, so that nobody pays for the previous one's shutdown."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.killpg(group, 9)
    except ProcessLookupError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a build configured for the stand-in (build/test)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--no-chromium", action="store_true")
    args = parser.parse_args()

    state = os.path.join(args.build, "standin")
    cert = os.path.join(state, "cert.pem")
    url = f"https://127.0.0.1:{PORT}/login"
    xvfb, display = start_xvfb()
    standin = StandIn(state)
    scratch = tempfile.mkdtemp(prefix="norvalis-bench-")
    base_env = {**os.environ, "DISPLAY": display, "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "NO_AT_BRIDGE": "1"}

    contenders = {
        "norvalis": lambda home: [os.path.join(args.build, "src/norvalis")],
        "floor": lambda home: [os.path.join(args.build, "bench/floor_window"), url, cert, "127.0.0.1"],
    }
    chromium = shutil.which("chromium")
    if chromium and not args.no_chromium:
        contenders["chromium"] = lambda home: [chromium, f"--app={url}", f"--user-data-dir={home}",
                                               "--ignore-certificate-errors", "--no-first-run",
                                               "--no-default-browser-check", "--no-sandbox",
                                               "--window-size=1280,800"]
    results = {name: {"startup": [], "pss": []} for name in contenders}
    try:
        names = list(contenders)
        for run in range(args.runs):
            # The order turns every run (A B C, B C A, C A B, ...): nobody always goes first.
            shift = run % len(names)
            for name in names[shift:] + names[:shift]:
                home = tempfile.mkdtemp(dir=scratch)
                env = {**base_env, "XDG_DATA_HOME": home, "XDG_CACHE_HOME": home}
                startup, pss = run_once(contenders[name](home), env, standin, args.settle)
                results[name]["startup"].append(startup)
                results[name]["pss"].append(pss)
                print(f"run {run + 1} {name}: start-up {startup * 1000:.0f} ms, PSS {pss / 1024:.1f} MiB", flush=True)
    finally:
        standin.proc.terminate()
        xvfb.terminate()
        shutil.rmtree(scratch, ignore_errors=True)

    med = {name: {k: statistics.median(v) for k, v in r.items()} for name, r in results.items()}
    print("\n| program | start-up to load (median) | PSS of the process tree (median) |")
    print("|---|---|---|")
    for name, m in med.items():
        print(f"| {name} | {m['startup'] * 1000:.0f} ms | {m['pss'] / 1024:.1f} MiB |")
    print()
    for peer in [p for p in med if p != "norvalis"]:
        # Ratios of paired runs, then their median.
        s = statistics.median(a / b for a, b in zip(results["norvalis"]["startup"], results[peer]["startup"]))
        m = statistics.median(a / b for a, b in zip(results["norvalis"]["pss"], results[peer]["pss"]))
        print(f"norvalis / {peer}: start-up {s:.2f}x, memory {m:.2f}x")


if __name__ == "__main__":
    main()
