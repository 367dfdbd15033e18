#!/usr/bin/env python3
"""What the user sees first: time from process start to the window on screen and to the page's
first paint, read from the screen, of norvalis against its peers.

The stand-in serves bench/pages/first_paint.html at the sign-in address: one colour over the whole
view. From before each start, a thread reads one pixel of the screen every 4 ms (the screen's
centre, which every contender's 1280x800 window covers, whether centred or at the origin): the
window is on screen when that pixel leaves the black of the empty root window, and the page has
painted when it shows the page's colour. The load event is the stand-in's receipt of the page's
beacon, as in startup_memory.py.

Contenders take turns in one session (one Xvfb, one session bus, one stand-in), the order turning
every round, each from a fresh home; the next starts only once the previous one's processes have
gone and the pixel is black again. Ratios are medians of paired ratios. `--compositing` is
startup_memory.py's: by default every WebKitGTK contender runs as shipped and with the engine's
compositing switched off by its variable ("-nc").

`--trace` starts the program with WVS_TRACE=1 and prints the medians of the milestones it reports
on standard error, on the same time line (ms from process start).

usage: first_paint.py --build BUILD_DIR [--rounds N] [--port PORT] [--baseline OTHER_BUILD]
                      [--no-chromium] [--only NAMES] [--compositing shipped|off|both] [--trace]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display as xdisplay

from startup_memory import (PORT, ROOT, StandIn, add_compositing_option, contenders_for, environment, load_average,
                            ratio_pairs, start_bus, wait_for_group_exit)

PAGE = os.path.join(ROOT, "bench/pages/first_paint.html")
PAGE_COLOR = (58, 123, 213)  # the page's background, as first_paint.html sets it
SCREEN = (1920, 1080)
POLL = 0.004
TRACE_LINE = re.compile(r"^trace: +(\d+(?:\.\d+)?) ms +(.+)$")
CLOCK_LINE = re.compile(r"^trace: clock (\d+(?:\.\d+)?)$")


def start_xvfb():
    """A server whose empty root window is black (-br), so that a window's first frame shows."""
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-br",
                             "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as pipe:
        return proc, ":" + pipe.readline().strip()


class Pixel:
    """One pixel of the screen, read through a connection of its own."""

    def __init__(self, name, x, y):
        self.x = xdisplay.Display(name)
        self.root = self.x.screen().root
        self.at = (x, y)

    def read(self):
        data = self.root.get_image(self.at[0], self.at[1], 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]  # 24-bit depth in 32-bit pixels: B G R x

    def close(self):
        self.x.close()


def near(color, wanted, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(color, wanted))


class Watch(threading.Thread):
    """Reads the pixel every POLL seconds from `start` on, until told to stop: when it first left
    black (the window) and first showed the page's colour (the first paint), in s from `start`."""

    def __init__(self, pixel, start):
        super().__init__(daemon=True)
        self.pixel, self.start_time = pixel, start
        self.window = self.paint = None
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            now = time.monotonic()
            color = self.pixel.read()
            if self.window is None and color != (0, 0, 0):
                self.window = now - self.start_time
            if near(color, PAGE_COLOR):
                self.paint = now - self.start_time
                return
            time.sleep(max(0.0, POLL - (time.monotonic() - now)))


def run_once(command, env, standin, pixel, timeout=60):
    """(window on screen, first paint, load event, the program's trace) in s from process start."""
    standin.drain()
    start = time.monotonic()
    watch = Watch(pixel, start)
    watch.start()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    said = []
    reader = threading.Thread(target=lambda: said.extend(proc.stderr), daemon=True)
    reader.start()
    try:
        load = standin.wait("load", timeout)["received"] - start
        watch.join(timeout)
    finally:
        watch.stop.set()
        os.killpg(proc.pid, 15)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
        wait_for_group_exit(proc.pid)
        reader.join(5)
    if watch.window is None or watch.paint is None:
        sys.exit(f"{command[0]}: the screen never showed {'a window' if watch.window is None else 'the page'}")
    # The next start finds an empty screen.
    deadline = time.monotonic() + 10
    while pixel.read() != (0, 0, 0) and time.monotonic() < deadline:
        time.sleep(0.02)
    # The program counts from its static initialisation and says where that was on the steady clock,
    # the clock `start` was read from: its milestones are put on the bench's time line.
    trace, origin = {}, None
    for line in said:
        if m := CLOCK_LINE.match(line.strip()):
            origin = float(m.group(1)) / 1000 - start
        elif (m := TRACE_LINE.match(line.strip())) and origin is not None:
            trace.setdefault(m.group(2), origin + float(m.group(1)) / 1000)
    return watch.window, watch.paint, load, trace


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a build configured for the stand-in")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--port", type=int, default=PORT, help="the stand-in's port the builds were configured for")
    parser.add_argument("--baseline", help="another build whose norvalis runs as the contender \"baseline\"")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--only", help="comma-separated contenders to run (default: all)")
    parser.add_argument("--trace", action="store_true", help="the program's own milestones (WVS_TRACE=1)")
    add_compositing_option(parser)
    args = parser.parse_args()

    state = os.path.join(args.build, "standin")
    cert = os.path.join(state, "cert.pem")
    url = f"https://127.0.0.1:{args.port}/login"
    contenders = contenders_for(args, url, cert)
    names = list(contenders)

    xvfb, display = start_xvfb()
    bus, bus_address = start_bus()
    standin = StandIn(state, ["--login-page", PAGE], args.port)
    pixel = Pixel(display, SCREEN[0] // 2, SCREEN[1] // 2)
    scratch = tempfile.mkdtemp(prefix="norvalis-bench-")
    load_before = load_average()
    results = {name: {"window": [], "paint": [], "load": [], "trace": []} for name in names}
    try:
        for round_ in range(args.rounds):
            shift = round_ % len(names)
            for name in names[shift:] + names[:shift]:
                home = tempfile.mkdtemp(dir=scratch)
                command, compositing_off = contenders[name]
                env = environment(display, bus_address, home, compositing_off)
                if args.trace and name.startswith(("norvalis", "baseline")):
                    env["WVS_TRACE"] = "1"
                window, paint, load, trace = run_once(command(home), env, standin, pixel)
                r = results[name]
                r["window"].append(window)
                r["paint"].append(paint)
                r["load"].append(load)
                r["trace"].append(trace)
                print(f"round {round_ + 1} {name}: window {window * 1000:.0f} ms, first paint {paint * 1000:.0f} ms, "
                      f"load {load * 1000:.0f} ms", flush=True)
                shutil.rmtree(home, ignore_errors=True)
    finally:
        pixel.close()
        standin.proc.terminate()
        bus.terminate()
        xvfb.terminate()
        shutil.rmtree(scratch, ignore_errors=True)

    ms = lambda values: f"{statistics.median(values) * 1000:.0f} ms"
    print(f"\n{args.rounds} paired rounds, load average {load_before} before, {load_average()} after\n")
    print("| program | window on screen | page's first paint | load event |")
    print("|---|---|---|---|")
    for name, r in results.items():
        print(f"| {name} | {ms(r['window'])} | {ms(r['paint'])} | {ms(r['load'])} |")
    print("\n| ratio (median of paired ratios) | window on screen | page's first paint | load event |")
    print("|---|---|---|---|")
    for own, peer in ratio_pairs(names):
        cells = [statistics.median(a / b for a, b in zip(results[own][k], results[peer][k]))
                 for k in ("window", "paint", "load")]
        print(f"| {own} / {peer} | " + " | ".join(f"{c:.2f}x" for c in cells) + " |")
    if args.trace:
        traced = [n for n in names if any(results[n]["trace"])]
        keys = []
        for n in traced:
            for t in results[n]["trace"]:
                keys += [k for k in t if k not in keys]
        print("\n| the program's milestone (median, ms from process start) | " + " | ".join(traced) + " |")
        print("|---|" + "---|" * len(traced))
        for key in keys:
            cells = []
            for n in traced:
                values = [t[key] for t in results[n]["trace"] if key in t]
                cells.append(f"{statistics.median(values) * 1000:.1f}" if values else "-")
            print(f"| {key} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
