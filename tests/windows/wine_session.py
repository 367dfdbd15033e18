"""A Wine prefix under the build folder, shown on a private Xvfb display, for the Windows tests."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set; run the Windows tests through ctest in the Windows build")
    return value


class WineSession:
    """Starts Xvfb (a free display of its choosing) and the prefix's Wine server; stop() ends both."""

    def __init__(self, screen="1600x1000x24"):
        self.prefix = os.path.join(env_path("NORVALIS_BUILD"), "wine-prefix")
        self.screen = screen
        self.xvfb = None
        self.env = None

    def start(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", self.screen, "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            display = pipe.readline().strip()  # written once the server accepts clients
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=f":{display}", WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")  # no prompts to install Mono or Gecko
        # A server left from an earlier run would keep its own display; this prefix is ours alone.
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60, stderr=subprocess.DEVNULL)
        # The first start in a new prefix builds it, which takes about half a minute.
        subprocess.run([WINE, "wineboot", "--init"], env=self.env, timeout=300, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def stop(self):
        if self.env:
            subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60, stderr=subprocess.DEVNULL)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.send_signal(signal.SIGTERM)
            self.xvfb.wait(timeout=30)

    # --- running programs -------------------------------------------------------------------

    def spawn(self, program, *args, stderr=subprocess.PIPE, env=None, cwd=None):
        """Starts a program; `cwd` (a folder of this machine) becomes its current folder."""
        return subprocess.Popen([WINE, program, *args], env=dict(self.env, **(env or {})), stdout=subprocess.PIPE,
                                stderr=stderr, cwd=cwd)

    def run(self, program, *args, timeout=120):
        return subprocess.run([WINE, program, *args], env=self.env, capture_output=True, timeout=timeout)

    def probe(self, *args, timeout=120):
        done = self.run(env_path("NORVALIS_PROBE"), *[str(a) for a in args], timeout=timeout)
        if not done.stdout.strip() and not done.stderr.strip():
            # Once in many runs a probe under Wine printed nothing and reported no error, for a cause
            # below the probe (it prints before anything else can fail). Every probe command may be
            # asked twice (a second close request finds the window gone), so it is asked again.
            done = self.run(env_path("NORVALIS_PROBE"), *[str(a) for a in args], timeout=timeout)
        out = done.stdout.decode("utf-8", "replace").strip().splitlines()
        if not out:
            raise RuntimeError(f"probe {args} printed nothing: {done.stderr.decode(errors='replace')}")
        return json.loads(out[-1])

    def find_window(self, title, timeout_ms=60000):
        found = self.probe("find-window", title, timeout_ms, timeout=timeout_ms / 1000 + 60)
        if "error" in found:
            raise AssertionError(f"no window titled {title!r} appeared")
        return found

    def click(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, check=True, timeout=30)

    def screenshot(self, name):
        folder = os.environ.get("NORVALIS_ARTIFACTS") or tempfile.gettempdir()
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=60)
        return path

    # --- the prefix's file system -------------------------------------------------------------

    def user_folder(self, *parts):
        users = os.path.join(self.prefix, "drive_c", "users")
        user = next(u for u in sorted(os.listdir(users)) if u.lower() not in ("public",))
        return os.path.join(users, user, *parts)

    def unix_path(self, windows_path):
        """C:\\users\\... -> the file inside the prefix."""
        drive, rest = windows_path[0].lower(), windows_path[3:]
        return os.path.join(self.prefix, f"drive_{drive}", *rest.split("\\"))

    def windows_path(self, unix_path):
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def wait_exit(process, timeout):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raise
    return process.returncode, out.decode("utf-8", "replace"), (err or b"").decode("utf-8", "replace")
