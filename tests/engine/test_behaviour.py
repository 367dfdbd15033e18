"""Browser behaviour the hosted application relies on: popups, downloads, navigation safety, and
recovery from a dead web process."""
import json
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

        # A new window is a top-level document: one the navigation rule refuses does not open.
        # A page that sends its own window to a document of its own making (data:, blob:) keeps
        # its page: the engine refuses data: before it loads; a blob: document is replaced by the
        # page as soon as it commits.
        # (row, what the page reports, what shows the page is there, a refused document's report)
        page_stayed, page_back = "-after", "behaviour-ready"
        rows = [
            (3, "open-file", None, None),
            (4, "open-data", None, "data-window-shown"),
            (5, "open-blob", None, "blob-window-shown"),
            (6, "navigate-blob", page_back, "blob-top-shown"),
            (7, "navigate-data", page_stayed, "data-top-shown"),
        ]
        for row, name, page, shown in rows:
            with self.subTest(case=name):
                self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 25 + 40 * row), "click", "1")
                if page is None:
                    self.assertEqual(self.result(name), {"opened": False})
                elif page == page_stayed:
                    self.result(name + "-attempt")
                    self.assertTrue(self.result(name + page)["href"].endswith("/probe/pages/behaviour_probe.html"))
                else:
                    self.result(name + "-attempt")
                    self.result(page)
        shown = {e["name"] for e in self.standin.seen if e["event"] == "result"} & {r[3] for r in rows}
        self.assertEqual(shown, set(), "documents the rule refuses were shown")
        # One window besides the download's message: a popup would take the window's title.
        self.assertEqual([t for _, t in self.display.toplevels() if t != "Download"], ["Norvalis"])
        self.assertIsNone(program.process.poll())

    def test_permission_prompt_leaves_the_window_working(self):
        program = harness.Program(self.display, harness.fresh_home(self), program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:behaviour_probe.html",))
        self.addCleanup(program.kill)
        self.result("behaviour-ready", 60)
        window = self.display.find_window("Norvalis")
        x, y, _, _ = self.display.geometry(window)
        notify = (str(x + 160), str(y + 25 + 40 * 8))

        # Closing the prompt answers the page: denied.
        self.display.xdotool("mousemove", "--sync", *notify, "click", "1")
        self.display.request_close(self.display.find_window("Permission request"))
        self.assertEqual(self.result("notify"), {"answer": "denied"})

        # Closing the window while the prompt is shown ends the program, prompt and all.
        self.display.xdotool("mousemove", "--sync", *notify, "click", "1")
        self.display.find_window("Permission request")
        self.display.request_close(window)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)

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


class RememberedPermissions(harness.EngineTestCase):
    """The user's answers to a page's permission requests, kept per origin in the profile."""

    def start(self, home):
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:notification_probe.html",))
        self.addCleanup(program.kill)
        ready = self.result("notification-ready", 60)
        return program, self.display.find_window("Norvalis"), ready

    def click_row(self, window, row):
        # No --sync: the pointer may already rest there from the previous start, and a move that
        # moves nothing is never reported.
        x, y, _, _ = self.display.geometry(window)
        self.display.xdotool("mousemove", str(x + 160), str(y + 25 + 40 * row), "click", "1")

    def stop(self, program, window):
        self.display.request_close(window)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)

    def test_an_answer_is_asked_once_and_a_closed_prompt_is_no_answer(self):
        # (the prompt's button the user clicks, what the page hears, what it reads at the next
        # start before it asks, what asking again gives there). The engine reports a remembered
        # denial as "default" until the page asks, and then denies without a prompt.
        rows = [("Allow", "granted", "granted", "granted"), ("Deny", "denied", "default", "denied"),
                (None, "denied", "default", "prompt")]
        for button, heard, read, again in rows:
            with self.subTest(answer=button or "prompt closed"):
                home = harness.fresh_home(self)
                program, window, ready = self.start(home)
                self.assertEqual(ready, {"permission": "default"})
                self.click_row(window, 0)
                prompt = self.display.find_window("Permission request")
                if button:
                    # Deny and Allow share the bottom row of the prompt, in that order.
                    x, y, width, height = self.display.geometry(prompt)
                    left = x + (width // 4 if button == "Deny" else 3 * width // 4)
                    self.display.xdotool("mousemove", str(left), str(y + height - 12), "click", "1")
                else:
                    self.display.request_close(prompt)
                self.assertEqual(self.result("notify"), {"answer": heard})
                self.stop(program, window)

                program, window, ready = self.start(home)
                self.assertEqual(ready, {"permission": read})
                self.click_row(window, 0)
                if again == "prompt":
                    self.display.request_close(self.display.find_window("Permission request"))
                    self.assertEqual(self.result("notify"), {"answer": "denied"})
                else:
                    self.assertEqual(self.result("notify"), {"answer": again})
                    self.assertNotIn("Permission request", [title for _, title in self.display.toplevels()])
                self.stop(program, window)

    def test_notifications_reach_the_desktop_and_a_click_brings_the_window_forward(self):
        service = harness.NotificationService(self.display.bus)
        self.addCleanup(service.close)
        # An answer given in an earlier run, as the profile keeps it.
        home = harness.fresh_home(self)
        profile = os.path.join(home, "data", "com.norvalisco.desktop")
        os.makedirs(profile)
        origin = f"https://127.0.0.1:{harness.HOSTED_PORT}"
        with open(os.path.join(profile, "permissions.json"), "w") as f:
            json.dump({"origins": {origin: {"notifications": "granted"}}}, f)
        program, window, ready = self.start(home)
        self.assertEqual(ready, {"permission": "granted"})

        self.click_row(window, 1)
        shown = service.expect(lambda r: r.get("call") == "Notify", 30, "the notification")
        self.assertEqual((shown["app_name"], shown["app_icon"], shown["summary"], shown["body"]),
                         ("Norvalis", "com.norvalisco.desktop", "Build finished", "All 12 checks passed"))
        self.assertIn("default", shown["actions"][::2])
        self.assertEqual(shown["hints"].get("desktop-entry"), "com.norvalisco.desktop")

        # Another window covers the program's; a click on the notification brings it back and tells the page.
        self.display.cover(self)
        service.invoke(shown["id"])
        self.result("notification-clicked")
        harness.wait_for(lambda: self.display.stacking()[-1] == window.id, 10, "the window on top")
        self.stop(program, window)


if __name__ == "__main__":
    unittest.main()
