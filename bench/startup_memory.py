#!/usr/bin/env python3
"""Start-up time to the sign-in page's load event, and memory, of norvalis against its peers.

Runs the contenders in turn, the order turning every run (A B C, B C A, C A B, ...), on one Xvfb
with one session bus, against one stand-in, each from a fresh home and with the same environment,
and prints medians and ratios of paired runs. Start-up is measured from process start to the moment
the stand-in receives the page's load beacon; memory is the PSS summed over the whole process tree,
read a few seconds after load.

Every run is also traced: when each of the engine's processes was launched (from the kernel's start
times, 10 ms steps), when the page's request reached the stand-in, and the page's own navigation
timing and first contentful paint (from its beacons). `--trace` prints the medians side by side.

`--page app` serves the stand-in's heavier application page (a few thousand nodes, images, a script
bundle of a few hundred KiB) at the sign-in address, and starts every contender a second time on
the same home: that start must take the bundle from the disk cache.

`--baseline OTHER_BUILD` adds the norvalis of another build (another revision, configured for the
same stand-in port and certificate) as a contender of its own, "baseline": a change's cost, side by
side with the floor.

`--portal N` puts the desktop's settings portal on the session bus (the engine tests' stand-in,
tests/engine/settings_portal.py), already running as on a desktop, its color-scheme N (1 prefers
dark, 2 light, 0 no preference); without it the bus has none, as on a bare session.

`--compositing` (default both) runs each WebKitGTK contender as users start it (no variable of the
engine set: where no GPU renders, the engine composites on software GL unless the program chooses
otherwise) and with the engine's compositing switched off by WEBKIT_DISABLE_COMPOSITING_MODE=1
(the name followed by "-nc"), side by side in the same paired runs.

usage: startup_memory.py --build BUILD_DIR [--runs N] [--settle S] [--page sign-in|app] [--trace]
                         [--no-chromium] [--only NAMES] [--port PORT] [--baseline OTHER_BUILD]
                         [--portal N] [--compositing shipped|off|both]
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
PORT = 18443  # the stand-in's port a build is configured for, unless told otherwise
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
BUNDLE = "/static/app.3f9c2e.js"


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as pipe:
        return proc, ":" + pipe.readline().strip()


def start_bus():
    r, w = os.pipe()
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={w}"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as pipe:
        return proc, pipe.readline().strip()


class StandIn:
    def __init__(self, state, extra=(), port=PORT):
        self.events = queue.Queue()
        self.proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/standin/hosted_standin.py"),
                                      "--state-dir", state, "--port", str(port), *extra],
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

    def wait(self, kind, timeout, seen=None):
        deadline = time.monotonic() + timeout
        while True:
            event = self.events.get(timeout=max(0.01, deadline - time.monotonic()))
            if seen is not None:
                seen.append(event)
            if event["event"] == kind:
                return event

    def collect(self, seconds, seen):
        """Keeps what arrives in the next seconds."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                seen.append(self.events.get(timeout=left))
            except queue.Empty:
                break


def proc_stat(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[1]), int(fields[19])  # parent, start time in clock ticks since boot


def tree_pids(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(proc_stat(entry)[0], []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    pids, stack = [], [root_pid]
    while stack:
        pid = stack.pop()
        pids.append(pid)
        stack.extend(children.get(pid, []))
    return pids


def process_kind(pid):
    """What a process of the tree is: the program, or one of its engine's processes."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return "gone"
    if not argv:
        return "gone"
    if len(argv) == 1 and " --" in argv[0]:
        argv = argv[0].split(" ")  # a process that rewrote its command line as one string
    name = os.path.basename(argv[0])
    if name.startswith("WebKit") and name.endswith("Process"):
        return name[len("WebKit"):-len("Process")].lower()  # web, network, gpu
    kind = next((a.split("=", 1)[1] for a in argv if a.startswith("--type=")), None)
    if kind == "utility":
        sub = next((a.split("=", 1)[1] for a in argv if a.startswith("--utility-sub-type=")), "")
        return "network" if "network" in sub.lower() else "utility"
    return {"renderer": "web", "gpu-process": "gpu", "zygote": "zygote", None: "program"}.get(kind, kind)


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


def environment(display, bus, home, compositing_off=False):
    """A desktop session as the program meets it: a display, a session bus, and a home of its own;
    the same for every contender. No variable of the engine is set unless `compositing_off` asks
    for the engine's own switch (WEBKIT_DISABLE_COMPOSITING_MODE), which no user sets."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "WEBKIT_"))}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus, HOME=home,
               NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    if compositing_off:
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    return env


def snapshot(root_pid):
    """Every process of the tree: its kind, its start relative to the root's (ms), its PSS (KiB)."""
    root_start = proc_stat(root_pid)[1]
    rows = []
    for pid in tree_pids(root_pid):
        try:
            started = (proc_stat(pid)[1] - root_start) * 1000 / CLOCK_TICKS
        except (OSError, IndexError, ValueError):
            continue
        rows.append((process_kind(pid), started, process_pss_kib(pid)))
    return rows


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


def run_once(command, env, standin, settle):
    """One start: its time to the load beacon, its trace, and its memory `settle` s after load."""
    standin.drain()
    seen = []
    epoch, start = time.time(), time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        load = standin.wait("load", 60, seen)
        startup = load["received"] - start
        standin.collect(settle, seen)  # memory is read once the page has settled, the same delay for all
        processes = snapshot(proc.pid)
    finally:
        os.killpg(proc.pid, 15)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
        wait_for_group_exit(proc.pid)

    trace = {}
    for kind, started, _ in processes:
        if kind != "program" and (kind + " process launched") not in trace:
            trace[kind + " process launched"] = started / 1000
    first_request = next((e for e in seen if e["event"] == "page"), None)
    if first_request:
        trace["request at the stand-in"] = first_request["received"] - start
    timing = load.get("data") or {}
    origin = timing.get("origin")
    if origin:
        page = lambda at: origin / 1000 + at / 1000 - epoch
        navigation = timing.get("navigation") or {}
        trace["navigation start"] = page(0)
        for key, label in [("responseStart", "response start"), ("domContentLoadedEventEnd", "DOMContentLoaded")]:
            if navigation.get(key):
                trace[label] = page(navigation[key])
        paint = next((e for e in seen if e["event"] == "paint" and (e.get("data") or {}).get("origin") == origin), None)
        if paint:
            trace["first contentful paint"] = page(paint["data"]["at"])
    trace["load beacon"] = startup
    memory = {}
    for kind, _, pss in processes:
        memory[kind] = memory.get(kind, 0) + pss
    bundle_fetches = sum(1 for e in seen if e["event"] == "asset" and e["path"] == BUNDLE)
    return startup, sum(memory.values()), trace, memory, bundle_fetches


def load_average():
    """The 1, 5 and 15 minute load averages, as uptime shows them."""
    return " / ".join(f"{v:.2f}" for v in os.getloadavg())


def add_compositing_option(parser):
    parser.add_argument("--compositing", choices=["shipped", "off", "both"], default="both",
                        help="shipped: no engine variable set, as users start the programs; off: every contender "
                             "with WEBKIT_DISABLE_COMPOSITING_MODE=1 (names ending in -nc); both (default): each "
                             "WebKitGTK contender both ways, side by side")


def with_compositing_modes(contenders, mode):
    """{name: (command for a home, compositing forced off)}: each WebKitGTK contender as shipped
    and/or with the engine's compositing switched off by its variable (name + "-nc"). Chromium
    reads no such variable and runs once."""
    out = {}
    for name, command in contenders.items():
        if mode in ("shipped", "both") or name == "chromium":
            out[name] = (command, False)
    for name, command in contenders.items():
        if mode in ("off", "both") and name != "chromium":
            out[name + "-nc"] = (command, True)
    return out


def contenders_for(args, url, cert):
    """The programs to start, each a function of its home folder giving its command line: Norvalis,
    the floor (a bare window with the engine), the baseline build and Chromium when asked for, in
    each compositing mode asked for, and only those named by --only."""
    contenders = {
        "norvalis": lambda home: [os.path.join(args.build, "src/norvalis")],
        "floor": lambda home: [os.path.join(args.build, "bench/floor_window"), url,
                               os.path.join(home, "data", "floor"), cert, "127.0.0.1"],
    }
    if args.baseline:
        contenders["baseline"] = lambda home: [os.path.join(args.baseline, "src/norvalis")]
    chromium = shutil.which("chromium")
    if chromium and not args.no_chromium:
        contenders["chromium"] = lambda home: [chromium, f"--app={url}", f"--user-data-dir={home}/data/chromium",
                                               "--ignore-certificate-errors", "--no-first-run",
                                               "--no-default-browser-check", "--no-sandbox",
                                               "--window-size=1280,800"]
    contenders = with_compositing_modes(contenders, args.compositing)
    if args.only:
        contenders = {k: v for k, v in contenders.items() if k in args.only.split(",")}
    return contenders


def ratio_pairs(names):
    """(own, peer) for every ratio worth printing: each variant of the program (a baseline's
    included) against every other contender."""
    own = [n for n in names if n.startswith(("norvalis", "baseline"))]
    return [(a, b) for a in own for b in names if b != a]


def median_table(title, rows_by_name, unit):
    names = list(rows_by_name)
    keys = []
    for name in names:
        for runs in rows_by_name[name]:
            keys += [k for k in runs if k not in keys]
    print(f"\n| {title} | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for key in keys:
        cells = []
        for name in names:
            values = [runs[key] for runs in rows_by_name[name] if key in runs]
            cells.append(unit(statistics.median(values)) if values else "-")
        print(f"| {key} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a build configured for the stand-in")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--page", choices=["sign-in", "app"], default="sign-in")
    parser.add_argument("--trace", action="store_true", help="print the median trace of each contender")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--only", help="comma-separated contenders to run (default: all)")
    parser.add_argument("--port", type=int, default=PORT, help="the stand-in's port the builds were configured for")
    parser.add_argument("--baseline", help="another build whose norvalis runs as the contender \"baseline\"")
    parser.add_argument("--portal", type=int, help="a settings portal on the bus answering this color-scheme")
    add_compositing_option(parser)
    args = parser.parse_args()

    state = os.path.join(args.build, "standin")
    cert = os.path.join(state, "cert.pem")
    url = f"https://127.0.0.1:{args.port}/login"
    xvfb, display = start_xvfb()
    bus, bus_address = start_bus()
    standin = StandIn(state, ["--app-at-login"] if args.page == "app" else [], args.port)
    portal = None
    if args.portal is not None:
        portal = subprocess.Popen([sys.executable, os.path.join(ROOT, "tests/engine/settings_portal.py"), bus_address,
                                   "--color-scheme", str(args.portal)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        portal.stdout.readline()  # {"event": "ready"}: it owns its name on the bus
        threading.Thread(target=lambda: [None for _ in portal.stdout], daemon=True).start()
    scratch = tempfile.mkdtemp(prefix="norvalis-bench-")
    load_before = load_average()

    contenders = contenders_for(args, url, cert)
    names = list(contenders)
    results = {name: {"startup": [], "pss": [], "trace": [], "memory": [], "again": [], "fetches": []}
               for name in names}

    try:
        for run in range(args.runs):
            # The order turns every run (A B C, B C A, C A B, ...): nobody always goes first.
            shift = run % len(names)
            for name in names[shift:] + names[:shift]:
                home = tempfile.mkdtemp(dir=scratch)
                command, compositing_off = contenders[name]
                env = environment(display, bus_address, home, compositing_off)
                startup, pss, trace, memory, _ = run_once(command(home), env, standin, args.settle)
                r = results[name]
                r["startup"].append(startup)
                r["pss"].append(pss)
                r["trace"].append(trace)
                r["memory"].append(memory)
                line = f"run {run + 1} {name}: start-up {startup * 1000:.0f} ms, PSS {pss / 1024:.1f} MiB"
                if args.page == "app":
                    again, _, _, _, fetches = run_once(command(home), env, standin, 0.5)
                    r["again"].append(again)
                    r["fetches"].append(fetches)
                    line += f"; second start {again * 1000:.0f} ms, bundle fetched {fetches} time(s)"
                print(line, flush=True)
                shutil.rmtree(home, ignore_errors=True)
    finally:
        standin.proc.terminate()
        if portal:
            portal.stdin.close()
            portal.wait(10)
        bus.terminate()
        xvfb.terminate()
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"\n{args.runs} paired runs, page: {args.page}, load average {load_before} before, "
          f"{load_average()} after\n")
    print("| program | start-up to load (median) | PSS of the process tree (median) |"
          + (" second start to load | bundle fetched on the second start |" if args.page == "app" else ""))
    print("|---|---|---|" + ("---|---|" if args.page == "app" else ""))
    for name, r in results.items():
        line = (f"| {name} | {statistics.median(r['startup']) * 1000:.0f} ms | "
                f"{statistics.median(r['pss']) / 1024:.1f} MiB |")
        if args.page == "app":
            line += f" {statistics.median(r['again']) * 1000:.0f} ms | {sum(r['fetches'])} of {len(r['fetches'])} |"
        print(line)
    print()
    for own, peer in ratio_pairs(names):
        # Ratios of paired runs, then their median.
        s = statistics.median(a / b for a, b in zip(results[own]["startup"], results[peer]["startup"]))
        m = statistics.median(a / b for a, b in zip(results[own]["pss"], results[peer]["pss"]))
        print(f"{own} / {peer}: start-up {s:.2f}x, memory {m:.2f}x")
    if args.trace:
        median_table("milestone (median, ms from process start)", {n: results[n]["trace"] for n in names},
                     lambda v: f"{v * 1000:.0f}")
        median_table("PSS by process (median, MiB)", {n: results[n]["memory"] for n in names},
                     lambda v: f"{v / 1024:.1f}")


if __name__ == "__main__":
    main()
