"""Shared fixtures for engine tests: a private X server, the hosted stand-in and the real program.

Everything waits on events with a time-out; nothing sleeps for a fixed time.
"""
import json
import os
import queue
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from Xlib import X, Xatom, display as xdisplay, protocol

PROGRAM = os.environ["NORVALIS_BIN"]
STANDIN = os.environ["NORVALIS_STANDIN"]
STANDIN_STATE = os.environ["NORVALIS_STANDIN_STATE"]
HOSTED_PORT = int(os.environ["NORVALIS_HOSTED_PORT"])
ARTIFACTS = os.environ.get("NORVALIS_ARTIFACTS", tempfile.gettempdir())
SCREEN = (1920, 1080)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out after {timeout}s waiting for {what}")


class SessionBus:
    """A private D-Bus session bus."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_fd}"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class VirtualDisplay:
    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.x = self.bus = None
        try:
            with os.fdopen(read_fd) as pipe:
                number = pipe.readline().strip()
            if not number:
                raise RuntimeError("Xvfb did not start")
            self.name = f":{number}"
            self.x = xdisplay.Display(self.name)
            # The session's own bus, as a desktop has one: programs started on this display meet
            # there (one instance per session), and never on the bus of whoever runs the tests.
            self.bus = SessionBus()
        except BaseException:
            # No one else would stop the server: the caller gets no display to close.
            self.close()
            raise

    def close(self):
        if self.bus:
            self.bus.close()
        if self.x:
            self.x.close()
        self.process.terminate()
        self.process.wait(10)

    # The probe pages lay out their rows alike: 30 px high, 40 px apart, the first 10 px down.
    def row_point(self, window, row, across=160, top=0):
        """Where on the screen row `row` of a probe page in `window` is, `across` pixels in; `top`,
        where the page starts in the window (below a popup's origin bar, see page_top)."""
        x, y, _, _ = self.geometry(window)
        return x + across, y + top + 25 + 40 * row

    def click_row(self, window, row, sync=True, top=0):
        """Clicks row `row` of a probe page. Without `sync` where the pointer may already rest
        there: a move that moves nothing is never reported, and --sync would wait for it."""
        x, y = self.row_point(window, row, top=top)
        self.xdotool("mousemove", *(["--sync"] if sync else []), str(x), str(y), "click", "1")

    def environment(self):
        """What a program started in this session finds in its environment."""
        return {"DISPLAY": self.name, "DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def toplevels(self):
        """(window, title) for every mapped window whose title is set, searching two levels deep."""
        found = []
        root = self.x.screen().root
        for child in root.query_tree().children:
            try:
                grandchildren = list(child.query_tree().children)
            except Exception:  # the window went away while we looked
                continue
            for window in [child] + grandchildren:
                try:
                    if window.get_attributes().map_state != X.IsViewable:
                        continue
                    title = window.get_full_text_property(self.x.intern_atom("_NET_WM_NAME")) or \
                        window.get_wm_name()
                except Exception:  # the window went away while we looked
                    continue
                if title:
                    found.append((window, title))
        return found

    def stacking(self):
        """The ids of the mapped top-level windows, bottom to top."""
        ids = []
        for window in self.x.screen().root.query_tree().children:
            try:
                if window.get_attributes().map_state == X.IsViewable:
                    ids.append(window.id)
            except Exception:  # the window went away while we looked
                continue
        return ids

    def cover(self, test):
        """Another program's window over the whole screen, until the test ends."""
        screen = self.x.screen()
        window = screen.root.create_window(0, 0, SCREEN[0], SCREEN[1], 0, screen.root_depth)
        window.map()
        self.x.sync()

        def remove():
            window.destroy()
            self.x.sync()
        test.addCleanup(remove)
        return window

    def startup_messages(self, test):
        """A list that fills with the start-up notification messages sent on this display from now
        on ("remove: ID=..." ends a start's busy feedback), until the test ends."""
        listener = xdisplay.Display(self.name)
        begin = listener.intern_atom("_NET_STARTUP_INFO_BEGIN")
        more = listener.intern_atom("_NET_STARTUP_INFO")
        # Senders address them to the root window, to clients that listen for its property changes.
        listener.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        listener.sync()
        messages, parts, done = [], {}, threading.Event()

        def read():
            while not done.is_set():
                if not listener.pending_events():
                    select.select([listener.fileno()], [], [], 0.1)
                    continue
                event = listener.next_event()
                if event.type != X.ClientMessage or event.client_type not in (begin, more):
                    continue
                window = event.window.id
                if event.client_type == begin:
                    parts[window] = b""
                chunk = bytes(event.data[1])
                parts[window] = parts.get(window, b"") + chunk.split(b"\0", 1)[0]
                if b"\0" in chunk:
                    messages.append(parts.pop(window).decode(errors="replace"))

        reader = threading.Thread(target=read, daemon=True)
        reader.start()

        def stop():
            done.set()
            reader.join(5)
            listener.close()
        test.addCleanup(stop)
        return messages

    def find_window(self, title, timeout=30):
        return wait_for(lambda: next((w for w, t in self.toplevels() if t == title), None), timeout,
                        f"a window titled {title!r}")

    def geometry(self, window):
        g = window.get_geometry()
        origin = window.translate_coords(self.x.screen().root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def request_close(self, window):
        """What a window manager's close button does: WM_DELETE_WINDOW."""
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        self.x.flush()

    def answer(self, question, accept):
        """Clicks one of a question's two buttons, which share its bottom row: the declining one
        (Cancel, Deny, Block) on the left, the accepting one on the right."""
        x, y, width, height = self.geometry(question)
        left = x + (3 * width // 4 if accept else width // 4)
        self.xdotool("mousemove", str(left), str(y + height - 12), "click", "1")

    def colors(self, window, top=0, height=None, left=0, width=None):
        """The colours on screen in a part of the window (rows from `top`, columns from `left`; all
        of it by default), with how many pixels have each."""
        x, y, full_width, full_height = self.geometry(window)
        height = full_height - top if height is None else height
        width = full_width - left if width is None else width
        data = self.x.screen().root.get_image(x + left, y + top, width, height, X.ZPixmap, 0xFFFFFFFF).data
        counts = {}
        for i in range(0, len(data), 4):
            color = (data[i + 2], data[i + 1], data[i])
            counts[color] = counts.get(color, 0) + 1
        return counts

    def page_top(self, window, color, timeout=10):
        """The first row of the window in the page's background `colour`: where the page starts,
        below the bar a window shows above a page of another site (a popup's, always)."""
        def top():
            for row in range(0, 80):
                if set(self.colors(window, row, 1)) == {color}:
                    return row
            return None
        found = wait_for(lambda: (row := top()) is not None and (row,), timeout, f"the page's colour {color} in the window")
        return found[0]

    def pixels(self, x, y, width, height):
        """The colours the screen shows in a rectangle: rows of (red, green, blue)."""
        data = self.x.screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        return [[(data[i + 2], data[i + 1], data[i]) for i in range(row * width * 4, (row + 1) * width * 4, 4)]
                for row in range(height)]

    def screenshot(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env={**os.environ, "DISPLAY": self.name})


class WaylandSession:
    """A headless Wayland compositor (weston) with the session's own bus, as a Wayland desktop has.

    Weston logs every protocol message its clients send (its "proto" scope), which is how a test
    sees what a program asked of the compositor: its windows, their titles, sizes and limits."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="norvalis-wayland-")  # private (0700), as XDG_RUNTIME_DIR must be
        self.socket = "wayland-norvalis"
        self.log = os.path.join(self.runtime, "weston.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--width={SCREEN[0]}", f"--height={SCREEN[1]}",
             f"--socket={self.socket}", "--idle-time=0", "--logger-scopes=log,proto", f"--log={self.log}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: self.process.poll() is not None or "launching" in self.read_log(), 30,
                     "weston to start its shell")
            if self.process.poll() is not None:
                raise RuntimeError(f"weston ended at start: {self.read_log()[-2000:]}")
            self.bus = SessionBus()
        except BaseException:
            self.process.kill()
            shutil.rmtree(self.runtime, True)
            raise

    def close(self):
        self.bus.close()
        self.process.terminate()
        self.process.wait(10)
        shutil.rmtree(self.runtime, True)

    def environment(self):
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime,
                "DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def read_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def requests(self, client=None):
        """(client, object, request, arguments) for every request clients sent, in order."""
        found = []
        for line in self.read_log().splitlines():
            match = re.search(r"\[proto\] client (\S+) rq (\w+@\d+)\.(\w+)\((.*)\)$", line)
            if match and client in (None, match.group(1)):
                found.append(match.groups())
        return found

    def toplevels(self, app_id):
        """The clients that made a window with this application id, in order."""
        return [c for c, obj, request, args in self.requests()
                if obj.startswith("xdg_toplevel@") and request == "set_app_id" and args == json.dumps(app_id)]


class JsonLines:
    """A helper process whose JSON lines on standard output are collected on a thread."""

    def __init__(self, command, **popen):
        self.events = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **popen)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                self.events.put(json.loads(line))
            except ValueError:
                pass

    def expect(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"timed out after {timeout}s waiting for {what}; saw {self.seen[-10:]}")
            try:
                event = self.events.get(timeout=remaining)
            except queue.Empty:
                continue
            self.seen.append(event)
            if predicate(event):
                return event

    def gather(self, done, timeout, what):
        """Collects events until done(everything seen so far) gives a value, and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = done(self.seen)
            if value:
                return value
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"timed out after {timeout}s waiting for {what}; saw {self.seen[-10:]}")
            try:
                self.seen.append(self.events.get(timeout=remaining))
            except queue.Empty:
                continue


class StandIn(JsonLines):
    """The hosted application's stand-in, reporting pages, sign-ins and the pages' own events. In
    another state folder it presents another certificate, one the test build does not trust."""

    def __init__(self, state_dir=STANDIN_STATE, port=HOSTED_PORT, media_dir=None):
        super().__init__(["python3", STANDIN, "--port", str(port), "--state-dir", state_dir,
                          "--probe-dir", os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages"),
                          *(["--media-dir", media_dir] if media_dir else [])])
        self.expect(lambda e: e["event"] == "listening", 20, "the stand-in to listen")

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class DesktopService(JsonLines):
    """A desktop service of tests/engine on a display's bus, told what to do on its standard input;
    it ends when that closes."""

    def __init__(self, script, bus, *args):
        super().__init__(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), script),
                          bus.address, *args], stdin=subprocess.PIPE)

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class NotificationService(DesktopService):
    """The desktop's notification service on a display's bus, recording what it is asked to show."""

    def __init__(self, bus, capabilities=("body", "actions"), reply_delay_ms=0, capabilities_delay_ms=0):
        super().__init__("notification_service.py", bus, "--capabilities", ",".join(capabilities),
                         "--reply-delay-ms", str(reply_delay_ms), "--capabilities-delay-ms", str(capabilities_delay_ms))
        self.expect(lambda r: r.get("event") == "ready", 20, "the notification service")

    def invoke(self, number, action="default", spoofed=False):
        """What a click on the shown notification does; spoofed, another program on the bus says it."""
        self.tell(f"{'spoof' if spoofed else 'invoke'} {number} {action}")

    def dismiss(self, number):
        """The user closes the shown notification on the desktop."""
        self.tell(f"close {number} 2")


class SettingsPortal(DesktopService):
    """The desktop's settings portal on a display's bus: its color-scheme (0 no preference, 1 dark,
    2 light), in version 2 (ReadOne) or 1 (Read only); a silent one never answers."""

    def __init__(self, bus, color_scheme=0, version=2, silent=False):
        super().__init__("settings_portal.py", bus, "--version", str(version), "--color-scheme", str(color_scheme),
                         *(["--silent"] if silent else []))
        self.expect(lambda r: r.get("event") == "ready", 20, "the settings portal")

    def set(self, color_scheme):
        """What switching the desktop's style does: the new value and its SettingChanged signal."""
        self.tell(f"set {color_scheme}")
        self.expect(lambda r: r.get("event") == "set" and r["color-scheme"] == color_scheme, 20, "the switch")


class NetworkPortal(DesktopService):
    """The portal's network monitor on a display's bus, which GIO's monitor asks when the program
    runs with PORTAL_NETWORK in its environment: the network is up or down as the test says."""

    def __init__(self, bus, up=True):
        super().__init__("network_portal.py", bus, *([] if up else ["--down"]))
        self.expect(lambda r: r.get("event") == "ready", 20, "the network portal")

    def set(self, up):
        self.tell("up" if up else "down")
        self.expect(lambda r: r.get("event") == "set" and r["available"] == up, 20, "the network to change")


# What makes GIO's network monitor the portal's, in a program's environment.
PORTAL_NETWORK = {"GTK_USE_PORTAL": "1", "GIO_USE_NETWORK_MONITOR": "portal"}


class FakeFileManager:
    """The desktop's file manager on a bus (tests/engine/fake_file_manager.cpp): it reports each
    ShowItems call as a line, and answers one for each line it is sent."""

    def __init__(self, bus):
        self.process = subprocess.Popen([os.environ["NORVALIS_FAKE_FILE_MANAGER"]], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True,
                                        env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address})
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.strip()) for line in self.process.stdout],
                         daemon=True).start()
        if self.said(20) != "ready":
            raise RuntimeError("the file manager did not start")

    def said(self, timeout):
        """Its next line."""
        return self.lines.get(timeout=timeout)

    def answer(self):
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        self.process.wait(10)


class Program:
    """The real program in the virtual display, with a private home for its folders."""

    def __init__(self, display, home, extra_env=None, program=PROGRAM, args=("--ignored-argument",)):
        # The runner's own desktop stays out, its GTK theme included (a test sets one when it means to).
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                         "GTK_THEME")}
        env.update(display.environment() if display else {})
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_AT_BRIDGE": "1",
        })
        # A variable given as None is taken out.
        for name, value in (extra_env or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.process = subprocess.Popen([program, *args], env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        # Standard error as it comes, for tests that wait on what the program says while it runs.
        self.said = []
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()

    def _read_stderr(self):
        for line in self.process.stderr:
            self.said.append(line)

    def wait_said(self, text, timeout):
        """Waits until the program has written a line holding `text` to standard error."""
        return wait_for(lambda: next((line for line in list(self.said) if text in line), None), timeout,
                        f"the program to say {text!r}")

    def wait(self, timeout=30):
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise
        self._finish_reading()
        return self.process.returncode, "".join(self.said)

    def _finish_reading(self):
        # The engine's processes inherit standard error and hold it until they have ended too.
        self._reader.join(10)
        if not self._reader.is_alive():
            self.process.stderr.close()

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)
        if not self.process.stderr.closed:
            self._finish_reading()


def descendants(pid):
    """The processes below `pid`, children first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:  # it ended while we looked
            continue
        # The command name in parentheses may hold spaces; the parent's id is the second field after it.
        children.setdefault(int(stat[stat.rfind(")") + 2:].split()[1]), []).append(int(entry))
    found, waiting = [], list(children.get(pid, []))
    while waiting:
        child = waiting.pop(0)
        found.append(child)
        waiting.extend(children.get(child, []))
    return found


def web_processes(program):
    """The engine's web processes of a running program."""
    found = []
    for pid in descendants(program.process.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    found.append(pid)
        except OSError:
            pass
    return found


def anonymous_kib(pid):
    """A process's share of its anonymous memory (heaps, the JavaScript engine's among them), from
    /proc. File-backed pages are left out: every program that maps the same libraries shares them,
    so a process's share of them moves as other programs on the machine start and end."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss_Anon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class EngineTestCase(unittest.TestCase):
    """One private display and one stand-in for all tests of a class (serving the class's
    `media_dir`, if it has one, under /probe/media/)."""

    media_dir = None

    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay()
        try:
            cls.standin = StandIn(media_dir=cls.media_dir)
        except BaseException:
            cls.display.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.standin.close()
        cls.display.close()

    def start_probe(self, home, page, ready):
        """The probe program on a page of tests/engine/pages: (program, its window, what the page
        reported under `ready` once loaded)."""
        program = Program(self.display, home, program=os.environ["NORVALIS_PROBE"], args=(f"hosted:{page}",))
        self.addCleanup(program.kill)
        reported = self.result(ready, 60)
        return program, self.display.find_window("Norvalis"), reported

    def close_normally(self, program, window):
        """Closes the window as its close button does; the program must then end with 0. Returns
        what it wrote on standard error."""
        self.display.request_close(window)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)
        return err

    def result(self, name, timeout=30):
        """What a probe page reported under this name."""
        return self.standin.expect(lambda e: e["event"] == "result" and e["name"] == name, timeout, name)["data"]


def recording_home(test):
    """A fresh home whose desktop hands every address to a handler that records it in a file, through
    GIO's real default-handler lookup: (home, the record's path, what the program's environment
    needs for it)."""
    home = fresh_home(test)
    record = os.path.join(home, "opened.txt")
    script = os.path.join(home, "record.sh")
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    os.chmod(script, 0o700)
    apps = os.path.join(home, "data", "applications")
    os.makedirs(apps)
    schemes = ["http", "https", "mailto", "tel", "ftp", "file"]
    with open(os.path.join(apps, "recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={script} %u\nNoDisplay=true\n"
                "MimeType=" + "".join(f"x-scheme-handler/{s};" for s in schemes) + "\n")
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=recorder.desktop\n" for s in schemes))
    return home, record, {"XDG_DATA_DIRS": os.path.join(home, "data") + ":/usr/local/share:/usr/share"}


def recorded(record):
    """The addresses the recording handler was given, in order."""
    if not os.path.exists(record):
        return []
    with open(record) as f:
        return f.read().split()


def fresh_home(test):
    home = tempfile.mkdtemp(prefix="norvalis-home-")
    test.addCleanup(shutil.rmtree, home, True)
    return home


def home_with_folder(test, variable, name):
    """A fresh home whose user folder `variable` (XDG_DOWNLOAD_DIR, XDG_DOCUMENTS_DIR ...) is the
    folder `name` in it, made: (home, that folder)."""
    home = fresh_home(test)
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
        f.write(f'{variable}="$HOME/{name}"\n')
    folder = os.path.join(home, name)
    os.makedirs(folder)
    return home, folder
