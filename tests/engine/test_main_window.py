"""The real program in WebKitGTK under Xvfb, against the stand-in of the hosted application."""
import os
import signal
import unittest

import harness


class MainWindow(harness.EngineTestCase):
    def start(self, home):
        program = harness.Program(self.display, home)
        self.addCleanup(program.kill)
        return program

    def test_window_sign_in_and_persistent_profile(self):
        home = harness.fresh_home(self)
        program = self.start(home)
        self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login" and e["signed_in"] is None,
                            60, "the sign-in page, signed out")
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "the page's load event")

        window = self.display.find_window("Norvalis")
        # 1280x800 client area centred in the 1920x1080 screen (no window manager, so no frame).
        self.assertEqual(self.display.geometry(window), (320, 140, 1280, 800))
        hints = window.get_wm_normal_hints()
        self.assertTrue(hints.flags & 16, "minimum size hint present")  # PMinSize
        self.assertEqual((hints.min_width, hints.min_height), (1024, 700))
        self.assertFalse(hints.flags & 32, "no maximum size hint")  # PMaxSize
        self.display.screenshot("main-window-sign-in.png")

        # Sign in through the form, as a person would.
        self.display.xdotool("mousemove", "960", "340", "click", "1")
        self.display.xdotool("type", "--delay", "20", "ada")
        self.display.xdotool("key", "Return")
        self.standin.expect(lambda e: e["event"] == "sign-in" and e["name"] == "ada", 30, "the sign-in post")
        self.standin.expect(lambda e: e["event"] == "page" and e["signed_in"] == "ada", 30, "the signed-in page")
        self.standin.expect(lambda e: e["event"] == "load", 30, "the signed-in page's load event")
        self.display.screenshot("main-window-signed-in.png")

        # Closing the window ends the program normally.
        self.close_normally(program, window)

        profile = os.path.join(home, "data", "com.norvalisco.desktop")
        self.assertTrue(os.path.isdir(profile))
        self.assertEqual(os.listdir(os.path.join(home, "data")), ["com.norvalisco.desktop"])

        # A second run reuses the profile: still signed in.
        again = self.start(home)
        self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login", 60, "the sign-in page again")
        last = self.standin.seen[-1]
        self.assertEqual(last["signed_in"], "ada")
        self.close_normally(again, self.display.find_window("Norvalis"))

    def test_a_second_start_raises_the_first_window_and_ends(self):
        first = self.start(harness.fresh_home(self))
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 60, "the page's load event")
        window = self.display.find_window("Norvalis")
        # Another program's window covers it.
        self.display.cover(self)
        self.assertNotEqual(self.display.stacking()[-1], window.id)

        # A second start in the same session, with a home of its own: it must not open a window or
        # create a profile there. A launcher gave it a start-up notification id: the window it
        # brings forward ends that start-up sequence (the launcher's busy feedback).
        messages = self.display.startup_messages(self)
        home = harness.fresh_home(self)
        launch = "norvalis-test-launch-1_TIME0"
        code, err = harness.Program(self.display, home, {"DESKTOP_STARTUP_ID": launch}).wait(10)
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(home), [])
        harness.wait_for(lambda: self.display.stacking()[-1] == window.id, 10, "the first window on top")
        # ("remove: ID=<id>", the value quoted or not.)
        harness.wait_for(lambda: [m for m in messages if m.startswith("remove:") and launch in m], 10,
                         "the start-up sequence ended")
        self.assertEqual([title for _, title in self.display.toplevels()].count("Norvalis"), 1)
        self.assertIsNone(first.process.poll())

        self.close_normally(first, window)

    def test_a_start_that_cannot_have_the_profile_says_so_and_ends(self):
        home = harness.fresh_home(self)
        first = self.start(home)
        self.addCleanup(first.kill)
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 60, "the page's load event")
        window = self.display.find_window("Norvalis")
        profile = os.path.join(home, "data", "com.norvalisco.desktop")
        other_session = harness.SessionBus()
        self.addCleanup(other_session.close)
        # (case, the second start's session bus, whether the first is stopped meanwhile)
        rows = [("started in another session of the user", other_session.address, False),
                ("started without a session bus", "unix:path=/nonexistent/bus", False),
                ("the running instance does not answer", self.display.bus.address, True)]
        for case, bus, hung in rows:
            with self.subTest(case=case):
                if hung:
                    first.process.send_signal(signal.SIGSTOP)
                second = harness.Program(self.display, home, {"DBUS_SESSION_BUS_ADDRESS": bus})
                self.addCleanup(second.kill)
                # A dialog says so (titled like the program), and the profile is not open in it.
                dialog = harness.wait_for(
                    lambda: next((w for w, t in self.display.toplevels() if t == "Norvalis" and w.id != window.id), None),
                    40, "the second start's dialog")
                opened = [os.readlink(f"/proc/{second.process.pid}/fd/{fd}")
                          for fd in os.listdir(f"/proc/{second.process.pid}/fd")]
                self.assertEqual([path for path in opened if path.startswith(profile)], [])
                # Closed with its window's close button, as people often do.
                self.display.request_close(dialog)
                code, err = second.wait(30)
                if hung:
                    first.process.send_signal(signal.SIGCONT)
                self.assertEqual(code, 101, err)
                self.assertNotIn("CRITICAL", err)
                self.assertIn("Failed to setup app: Norvalis is already running", err)
                if not hung:
                    self.assertIn(f"(process {first.process.pid})", err)
                self.assertIsNone(first.process.poll())

        self.close_normally(first, window)

    def test_every_close_request_ends_the_program(self):
        # A close request sent right after the page's load event, start after start, with a fresh
        # profile and with the one the previous start left; and one sent while a list of choices
        # of the page is open (the toolkit's grab is then held by the list's window).
        home = harness.fresh_home(self)
        rows = [(f"start {n + 1}, right after the load event", None if n % 2 else home) for n in range(12)]
        rows.append(("while a list of choices is open", "choices"))
        for case, setup in rows:
            with self.subTest(case=case):
                if setup == "choices":
                    program = harness.Program(self.display, harness.fresh_home(self),
                                              program=os.environ["NORVALIS_PROBE"], args=("hosted:behaviour_probe.html",))
                    self.addCleanup(program.kill)
                    window = self.display.find_window("Norvalis", 60)
                    self.result("behaviour-ready", 60)
                    before = set(self.display.stacking())
                    self.display.click_row(window, 9)
                    harness.wait_for(lambda: set(self.display.stacking()) - before, 30, "the list's window")
                else:
                    program = self.start(setup or harness.fresh_home(self))
                    # The window is found first, so that the request follows the load event at once.
                    window = self.display.find_window("Norvalis", 60)
                    self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 60, "the load event")
                self.display.request_close(window)
                code, err = program.wait(15)
                self.assertEqual(code, 0, err)

    def test_unwritable_profile_location_fails_start_up(self):
        home = harness.fresh_home(self)
        blocker = os.path.join(home, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        program = harness.Program(self.display, home, {"XDG_DATA_HOME": os.path.join(blocker, "data")})
        self.addCleanup(program.kill)
        code, err = program.wait(60)
        self.assertEqual(code, 101, err)
        self.assertRegex(err, r"^thread 'main' failed at [^\n]+:\d+:\d+:\nFailed to setup app: ")
        self.assertIn("input/output error", err)
        self.assertIn(os.path.join(blocker, "data", "com.norvalisco.desktop"), err)

    def test_a_malformed_window_icon_is_said_and_the_window_opens_without_it(self):
        program = harness.Program(self.display, harness.fresh_home(self), program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:leave_probe.html", "bad-icon"))
        self.addCleanup(program.kill)
        self.result("leave-ready", 60)
        window = self.display.find_window("Norvalis")
        program.wait_said("the window icon holds", 10)
        self.assertIn("; the window has no icon of its own", "".join(program.said))
        self.close_normally(program, window)

    def test_a_window_with_a_profile_folder_of_its_own_has_its_own_profile(self):
        home = harness.fresh_home(self)
        second = os.path.join(home, "second profile")
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:leave_probe.html", "second-profile:" + second))
        self.addCleanup(program.kill)
        self.result("leave-ready", 60)
        self.result("leave-ready", 60)
        main, other = self.display.find_window("Norvalis"), self.display.find_window("Second")
        # Made for it and held by this process, as the application's own folder is.
        for folder in (second, os.path.join(home, "data", "com.norvalisco.desktop")):
            with open(os.path.join(folder, "profile.lock")) as lock:
                self.assertEqual(lock.read().strip(), str(program.process.pid), folder)
        self.display.request_close(other)
        harness.wait_for(lambda: "Second" not in [t for _, t in self.display.toplevels()], 10, "the second window to go")
        self.close_normally(program, main)

    def test_missing_display_fails_start_up(self):
        program = harness.Program(None, harness.fresh_home(self))
        code, err = program.wait(30)
        self.assertEqual(code, 101, err)
        self.assertRegex(err, r"^thread 'main' failed at src/lib/run_application.cpp:\d+:\d+:\n"
                              r"error while running WebViewShell application: failed to initialize GTK")


if __name__ == "__main__":
    unittest.main()
