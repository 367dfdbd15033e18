"""Browser behaviour the hosted application relies on: popups, downloads, navigation safety, and
recovery from a dead web process."""
import os
import signal
import unittest

import harness


def web_processes(root_pid):
    """WebKit's web content processes started for the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")[0]
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        if command.endswith(b"WebKitWebProcess") and ppid == root_pid:
            found.append(int(entry))
    return found


class Behaviour(harness.EngineTestCase):
    def result(self, name, timeout=30):
        return self.standin.expect(lambda e: e["event"] == "result" and e["name"] == name, timeout, name)["data"]

    def test_popup_download_and_navigation_safety(self):
        home = harness.fresh_home(self)
        os.makedirs(os.path.join(home, "config"))
        with open(os.path.join(home, "config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:behaviour_probe.html",))
        self.addCleanup(program.kill)
        self.result("behaviour-ready", 60)
        x, y, _, _ = self.display.geometry(self.display.find_window("Norvalis"))

        # A sign-in popup opens in the program, shares the profile, and reports to its opener.
        self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 25), "click", "1")
        self.assertEqual(self.result("popup-opened"), {"opened": True})
        self.assertEqual(self.result("popup-child"), {"hasOpener": True, "hasBridge": "object"})
        self.assertEqual(self.result("popup-result")["data"], {"signedIn": "ada"})

        # A download lands in the user's download folder, under its own name only.
        self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 65), "click", "1")
        saved = os.path.join(home, "Fetched", "report.txt")
        harness.wait_for(lambda: os.path.exists(saved) and open(saved).read() == "quarterly report\n", 30,
                         "the downloaded file")
        self.assertFalse(os.path.exists(os.path.join(home, "report.txt")))

        # A top-level navigation to a local file is refused; the page stays.
        self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 105), "click", "1")
        self.result("navigate-attempt")
        self.assertTrue(self.result("navigate-after")["href"].endswith("/probe/pages/behaviour_probe.html"))
        self.assertIsNone(program.process.poll())

    def test_killed_web_process_is_replaced_and_the_page_reloads(self):
        program = harness.Program(self.display, harness.fresh_home(self))
        self.addCleanup(program.kill)
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 60, "the sign-in page")
        victims = harness.wait_for(lambda: web_processes(program.process.pid), 20, "the web process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login", 30, "the page loaded again")
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "its load event")
        self.assertIsNone(program.process.poll())
        replacements = harness.wait_for(lambda: web_processes(program.process.pid), 20, "a new web process")
        self.assertFalse(set(replacements) & set(victims))
        self.display.request_close(self.display.find_window("Norvalis"))
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
