"""Browser behaviour the hosted application relies on: popups, downloads, navigation safety, and
recovery from a dead web process."""
import http.server
import json
import os
import signal
import threading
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
        home, fetched = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Fetched")
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:behaviour_probe.html",))
        self.addCleanup(program.kill)
        self.result("behaviour-ready", 60)
        window = self.display.find_window("Norvalis")

        # A sign-in popup opens in the program, shares the profile, and reports to its opener.
        self.display.click_row(window, 0)
        self.assertEqual(self.result("popup-opened"), {"opened": True})
        self.assertEqual(self.result("popup-child"), {"hasOpener": True, "hasBridge": "object"})
        self.assertEqual(self.result("popup-result")["data"], {"signedIn": "ada"})

        # A download lands in the user's download folder, under its own name only.
        self.display.click_row(window, 1)
        saved = os.path.join(fetched, "report.txt")
        harness.wait_for(lambda: os.path.exists(saved) and open(saved).read() == "quarterly report\n", 30,
                         "the downloaded file")
        self.assertFalse(os.path.exists(os.path.join(home, "report.txt")))

        # A top-level navigation to a local file is refused; the page stays.
        self.display.click_row(window, 2)
        self.result("navigate-attempt")
        self.assertTrue(self.result("navigate-after")["href"].endswith("/probe/pages/behaviour_probe.html"))
        self.assertIsNone(program.process.poll())

        # A new window is a top-level document: one the navigation rule refuses does not open.
        # A page that sends its own window to a document of its own making (data:, blob:) keeps
        # its page, which goes on running: neither document loads there.
        # (row, what the page reports, whether the page stays, a refused document's report)
        rows = [
            (3, "open-file", False, None),
            (4, "open-data", False, "data-window-shown"),
            (5, "open-blob", False, "blob-window-shown"),
            (6, "navigate-blob", True, "blob-top-shown"),
            (7, "navigate-data", True, "data-top-shown"),
        ]
        for row, name, stays, shown in rows:
            with self.subTest(case=name):
                self.display.click_row(window, row)
                if stays:
                    self.result(name + "-attempt")
                    self.assertTrue(self.result(name + "-after")["href"].endswith("/probe/pages/behaviour_probe.html"))
                else:
                    self.assertEqual(self.result(name), {"opened": False})
        shown = {e["name"] for e in self.standin.seen if e["event"] == "result"} & {r[3] for r in rows}
        self.assertEqual(shown, set(), "documents the rule refuses were shown")
        # One window besides the list of downloads: none of the refused documents opened one.
        self.assertEqual([t for _, t in self.display.toplevels() if t != "Downloads"], ["Norvalis"])
        self.assertIsNone(program.process.poll())

    def test_popups_fit_the_screen_and_a_download_popup_closes(self):
        home, fetched = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Fetched")
        program, window, _ = self.start_probe(home, "popup_probe.html", "popup-ready")

        def popup(name):
            return harness.wait_for(lambda: next((w for w, t in self.display.toplevels() if t.endswith(" \u2014 " + name)), None),
                                    30, f"the popup {name!r}")

        # What the page asks is held to the work area of the opener's monitor (the whole screen
        # here: no window manager reserves a part of it), the size kept where it fits.
        # (row, name, whether the page's size is kept, the window's place and size where known)
        screen_width, screen_height = harness.SCREEN
        for row, name, kept, expected in [(0, "huge", False, (0, 0, screen_width, screen_height)),
                                          (1, "off-screen", True, None)]:
            with self.subTest(popup=name):
                self.display.click_row(window, row)
                self.assertEqual(self.result(name), {"opened": True})
                shown = self.result(name + "-shown")
                shown_window = popup(name)
                x, y, width, height = self.display.geometry(shown_window)
                if expected:
                    self.assertEqual((x, y, width, height), expected)
                if kept:
                    self.assertEqual(shown["width"], 300)
                    self.assertEqual(shown["height"], 200)
                    # Asked for beyond the bottom right corner: placed in it.
                    self.assertEqual((x + width, y + height), (screen_width, screen_height))
                self.assertLessEqual(shown["width"], screen_width)
                self.assertLessEqual(shown["height"], screen_height)
                # Out of the way of the opener's rows.
                self.display.request_close(shown_window)
                harness.wait_for(lambda: not [t for _, t in self.display.toplevels() if t.endswith(" \u2014 " + name)], 10,
                                 f"the popup {name!r} closed")

        # A popup whose first navigation is a download closes once the download starts; the file
        # is saved and reported in the list of downloads, shown over the opener's window.
        self.display.click_row(window, 2)
        self.assertEqual(self.result("download"), {"opened": True})
        saved = os.path.join(fetched, "report.txt")
        harness.wait_for(lambda: os.path.exists(saved) and open(saved).read() == "quarterly report\n", 30,
                         "the downloaded file")
        listed = self.display.find_window("Downloads")
        self.assertEqual(listed.get_wm_transient_for().id, window.id)
        site = f"127.0.0.1:{harness.HOSTED_PORT}"
        harness.wait_for(lambda: site not in [t for _, t in self.display.toplevels()], 10, "the download's popup closed")

        # The window's popups go with it, and the program ends as it should.
        self.close_normally(program, window)

    def test_permission_prompt_leaves_the_window_working(self):
        program = harness.Program(self.display, harness.fresh_home(self), program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:behaviour_probe.html",))
        self.addCleanup(program.kill)
        self.result("behaviour-ready", 60)
        window = self.display.find_window("Norvalis")
        notify = 8

        # Closing the prompt answers the page: denied.
        self.display.click_row(window, notify)
        self.display.request_close(self.display.find_window("Permission request"))
        self.assertEqual(self.result("notify"), {"answer": "denied"})

        # Closing the window while the prompt is shown ends the program, prompt and all.
        self.display.click_row(window, notify)
        self.display.find_window("Permission request")
        self.close_normally(program, window)

    def test_many_frames_asking_at_once_raise_one_prompt(self):
        program, window, _ = self.start_probe(harness.fresh_home(self), "flood_probe.html", "flood-ready")
        self.display.click_row(window, 2)
        prompt = self.display.find_window("Permission request")
        # The frames' requests come while the prompt is open: they wait for its answer.
        self.standin.gather(lambda seen: len([e for e in seen if e["event"] == "result"
                                              and e["name"] == "location-asked"]) == 60, 60, "the 60 frames asking")
        self.display.screenshot("one-prompt-for-many-frames.png")
        self.assertEqual([t for _, t in self.display.toplevels()].count("Permission request"), 1)
        self.display.request_close(prompt)
        answers = self.standin.gather(
            lambda seen: (lambda got: got if len(got) == 60 else None)(
                [e["data"] for e in seen if e["event"] == "result" and e["name"] == "location"]),
            60, "the 60 frames' answers")
        self.assertEqual(answers, [{"code": 1}] * 60)  # PERMISSION_DENIED, each
        self.assertNotIn("Permission request", [t for _, t in self.display.toplevels()])
        self.close_normally(program, window)

    def test_killed_web_process_is_replaced_and_the_page_reloads(self):
        program = harness.Program(self.display, harness.fresh_home(self))
        self.addCleanup(program.kill)
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 60, "the sign-in page")
        window = self.display.find_window("Norvalis")
        mark = len(self.standin.seen)
        # Three times within a minute the page is loaded again in a new process; the fourth time
        # the program's own page says what happened instead, and offers to try again.
        victims = set()
        for death in range(1, 5):
            with self.subTest(death=death):
                alive = harness.wait_for(lambda: set(web_processes(program.process.pid)) - victims, 20,
                                         "a new web process")
                for pid in alive:
                    os.kill(pid, signal.SIGKILL)
                victims |= alive
                if death < 4:
                    self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login", 30, "the page again")
                    self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "its load event")
        program.wait_said("; showing the error page: it failed 4 times within a minute", 20)
        # Its one link, reached from the keyboard, loads the page again.
        x, y, _, _ = self.display.geometry(window)

        def try_again():
            self.display.screenshot("web-process-failed-too-often.png")
            self.display.xdotool("mousemove", "--sync", str(x + 20), str(y + 20), "click", "1", "key", "Tab", "Return")
            try:
                return self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login", 3, "the page")
            except AssertionError:
                return None
        harness.wait_for(try_again, 30, "the page after trying again")
        # Three reloads and the one asked for: the page was not loaded on its own a fourth time.
        self.assertEqual(len([e for e in self.standin.seen[mark:] if e["event"] == "page" and e["path"] == "/login"]), 4)
        # Trying again starts afresh: the next failure within the minute is recovered again.
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "the page's load event")
        alive = harness.wait_for(lambda: set(web_processes(program.process.pid)) - victims, 20, "a new web process")
        for pid in alive:
            os.kill(pid, signal.SIGKILL)
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "the page recovered")
        self.assertIsNone(program.process.poll())
        err = self.close_normally(program, window)
        self.assertEqual(err.count("loading the page again"), 4, err)


class FormResubmission(harness.EngineTestCase):
    """A page that a form's POST gave is never loaded again with the form unless the user says so."""

    def posts(self):
        return [e for e in self.standin.seen if e["event"] == "form" and e["method"] == "POST"]

    def answer(self, question, how):
        if how == "close":
            self.display.request_close(question)
        else:
            self.display.answer(question, accept=how == "Send again")

    def test_the_form_is_sent_again_only_when_the_user_says_so(self):
        program, window, _ = self.start_probe(harness.fresh_home(self), "form_probe.html", "form-ready")
        self.display.click_row(window, 0)
        x, y, _, _ = self.display.geometry(window)
        self.standin.expect(lambda e: e["event"] == "form" and e["method"] == "POST", 30, "the order")
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/probe/form", 30, "its answer page")

        # (the key, the answer to "Send the form again?", whether the form goes again). A declined
        # question sends nothing: the rows that follow would see its order.
        rows = [("F5", "close", False), ("ctrl+r", "Cancel", False), ("shift+F5", "close", False),
                ("ctrl+r", "Send again", True), ("F5", "Send again", True)]
        sent = 1
        for key, how, again in rows:
            with self.subTest(key=key, answer=how):
                self.display.xdotool("mousemove", str(x + 700), str(y + 400), "click", "1", "key", key)
                self.answer(self.display.find_window("Reload"), how)
                harness.wait_for(lambda: "Reload" not in [t for _, t in self.display.toplevels()], 30,
                                 "the question gone")
                if again:
                    sent += 1
                    self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/probe/form", 30,
                                        "the answer page again")
                self.assertEqual([e["item"] for e in self.posts()], ["chair"] * sent)

        # The web process dies: the page comes back from its address, without the form and
        # without a question.
        for pid in web_processes(program.process.pid):
            os.kill(pid, signal.SIGKILL)
        self.standin.expect(lambda e: e["event"] == "form" and e["method"] == "GET", 30, "the page without the form")
        self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/probe/form", 30, "its load event")
        self.assertNotIn("Reload", [t for _, t in self.display.toplevels()])
        self.assertEqual(len(self.posts()), sent)
        self.close_normally(program, window)


class RememberedPermissions(harness.EngineTestCase):
    """The user's answers to a page's permission requests, kept per origin in the profile."""

    def start(self, home):
        return self.start_probe(home, "notification_probe.html", "notification-ready")

    def click_row(self, window, row):
        # The pointer may already rest there from the previous start.
        self.display.click_row(window, row, sync=False)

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
                    self.display.answer(prompt, accept=button == "Allow")
                else:
                    self.display.request_close(prompt)
                self.assertEqual(self.result("notify"), {"answer": heard})
                self.close_normally(program, window)

                program, window, ready = self.start(home)
                self.assertEqual(ready, {"permission": read})
                self.click_row(window, 0)
                if again == "prompt":
                    self.display.request_close(self.display.find_window("Permission request"))
                    self.assertEqual(self.result("notify"), {"answer": "denied"})
                else:
                    self.assertEqual(self.result("notify"), {"answer": again})
                    self.assertNotIn("Permission request", [title for _, title in self.display.toplevels()])
                self.close_normally(program, window)

    def allowed_to_notify(self):
        """A home whose profile holds an answer given in an earlier run: the stand-in may notify."""
        home = harness.fresh_home(self)
        profile = os.path.join(home, "data", "com.norvalisco.desktop")
        os.makedirs(profile)
        origin = f"https://127.0.0.1:{harness.HOSTED_PORT}"
        with open(os.path.join(profile, "permissions.json"), "w") as f:
            json.dump({"origins": {origin: {"notifications": "granted"}}}, f)
        return home

    def test_a_request_is_the_asking_documents_while_the_window_goes_elsewhere(self):
        # A site of another origin redirects the window to the hosted application (whose answer
        # the profile remembers: granted) and asks while the hosted page is still on its way. (The
        # engine takes a request for notifications only soon after a click.)
        hosted = f"https://127.0.0.1:{harness.HOSTED_PORT}"
        page = f"""<!doctype html><body style="margin: 0">
          <button id="go" style="width: 100vw; height: 100vh">go</button><script>
          function report(name, data) {{
            fetch("{hosted}/__event?kind=result&name=" + name, {{
              method: "POST", mode: "no-cors", body: JSON.stringify(data) }});
          }}
          addEventListener("load", () => report("third-party-ready", {{}}));
          go.onclick = () => {{
            location.href = "/redirect";
            setTimeout(() => Notification.requestPermission(), 300);
          }};</script>""".encode()

        class ThirdParty(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/redirect":
                    self.send_response(302)
                    self.send_header("Location", f"{hosted}/probe/slow?ms=6000")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ThirdParty)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        third_party = f"http://127.0.0.1:{server.server_address[1]}/"

        home = self.allowed_to_notify()
        answers = os.path.join(home, "data", "com.norvalisco.desktop", "permissions.json")
        with open(answers) as f:
            remembered = f.read()
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=(f"hosted:goto.html?to={third_party}",))
        self.addCleanup(program.kill)
        self.result("third-party-ready", 60)
        self.click_row(self.display.find_window("Norvalis"), 2)
        # The site is asked about in its own name: the hosted origin's answer is not its.
        self.display.request_close(self.display.find_window("Permission request"))
        self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/probe/slow", 30, "the hosted page")
        self.close_normally(program, self.display.find_window("Norvalis"))
        with open(answers) as f:
            self.assertEqual(f.read(), remembered)

    def test_notifications_reach_the_desktop_and_a_click_brings_the_window_forward(self):
        service = harness.NotificationService(self.display.bus)
        self.addCleanup(service.close)
        program, window, ready = self.start(self.allowed_to_notify())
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
        self.close_normally(program, window)

    def test_what_a_page_sends_is_bounded_shown_as_text_and_taken_down(self):
        # A service that reads markup in bodies, and answers a moment after it is asked.
        service = harness.NotificationService(self.display.bus, capabilities=("body", "body-markup", "actions"),
                                              reply_delay_ms=1500)
        self.addCleanup(service.close)
        program, window, _ = self.start(self.allowed_to_notify())

        def shown(summary):
            return service.expect(lambda r: r.get("call") == "Notify" and r["summary"].startswith(summary), 30, summary)

        # (row, what the page names it, its summary and body on the desktop)
        rows = [(2, "Tom & Jerry", "Tom & Jerry",
                 "&lt;a href=&quot;https://evil.example/&quot;&gt;Update&lt;/a&gt; &amp; &lt;img src=&quot;x&quot;&gt;"),
                # A body past the bus's message limit: the program stays up, the desktop gets a few KiB.
                (3, "xxx", "x" * 1024, "y" * 4096)]
        ids = {}
        for row, name, summary, body in rows:
            with self.subTest(row=row):
                self.click_row(window, row)
                notification = shown(name)
                self.assertEqual((notification["summary"], notification["body"]), (summary, body))
                ids[name] = notification["id"]

        # A notification the page closes before the service has answered is taken down all the same.
        self.click_row(window, 4)
        withdrawn = shown("Withdrawn")["id"]
        service.expect(lambda r: r.get("call") == "CloseNotification" and r["id"] == withdrawn, 30, "it taken down")

        # At most 20 on the desktop: each one past that takes the oldest down.
        self.click_row(window, 5)

        def notes_and_closes(seen):
            notes = {r["summary"]: r["id"] for r in seen if r.get("call") == "Notify" and r["summary"].startswith("Note")}
            closes = {r["id"] for r in seen if r.get("call") == "CloseNotification" and r["id"] != withdrawn}
            return (notes, closes) if len(notes) == 25 and len(closes) >= 7 else None
        notes, closed = service.gather(notes_and_closes, 30, "25 notifications, 7 taken down")
        ids.update(notes)
        self.assertEqual(closed, {ids[name] for name in ["Tom & Jerry", "xxx"] + [f"Note {n}" for n in range(1, 6)]})
        self.assertIsNone(program.process.poll())
        self.close_normally(program, window)

    def test_every_notification_is_shown_or_closed_for_the_page(self):
        # The service takes its time to say what it can show, so that all fifty arrive before it has.
        service = harness.NotificationService(self.display.bus, capabilities_delay_ms=2000)
        self.addCleanup(service.close)
        program, window, _ = self.start(self.allowed_to_notify())

        def fifty(seen):
            shown = {r["summary"]: r["id"] for r in seen if r.get("call") == "Notify" and r["summary"].startswith("Fifty")}
            return shown if len(shown) == 20 else None

        def closed(count):
            """The titles of the page's notifications closed so far, once there are `count`."""
            return self.standin.gather(lambda seen: (lambda titles: titles if len(titles) == count else None)(
                [e["data"]["title"] for e in seen if e["event"] == "result" and e["name"] == "notification-closed"]),
                30, f"{count} notifications closed for the page")

        # Fifty at once, before the service has said what it can show: the newest 20 reach the
        # desktop, and the page hears the 30 others close.
        self.click_row(window, 7)
        shown = service.gather(fifty, 30, "20 notifications on the desktop")
        self.assertEqual(set(shown), {f"Fifty {n}" for n in range(31, 51)})
        self.assertEqual(sorted(closed(30)), sorted(f"Fifty {n}" for n in range(1, 31)))
        # The user dismisses one on the desktop; then the service goes, and the rest go with it.
        service.dismiss(shown["Fifty 50"])
        self.assertEqual(closed(31)[-1], "Fifty 50")
        service.close()
        self.assertEqual(sorted(closed(50)), sorted(f"Fifty {n}" for n in range(1, 51)))
        self.close_normally(program, window)

    def test_only_the_service_that_showed_a_notification_can_click_it(self):
        service = harness.NotificationService(self.display.bus)
        self.addCleanup(service.close)
        program, window, _ = self.start(self.allowed_to_notify())
        self.click_row(window, 1)
        first = service.expect(lambda r: r.get("call") == "Notify", 30, "the notification")["id"]
        # Another program on the bus says the notification was clicked.
        service.invoke(first, spoofed=True)
        # The service restarts; its new instance counts ids afresh, and another program's
        # notification there has the id the page's had.
        service.close()
        service = harness.NotificationService(self.display.bus)
        self.addCleanup(service.close)
        service.invoke(first)
        # The page's next notification, clicked on the new service, is the first click it hears.
        self.click_row(window, 6)
        second = service.expect(lambda r: r.get("call") == "Notify", 30, "the second notification")["id"]
        service.invoke(second)
        self.assertEqual(self.result("notification-clicked"), {"title": "Second"})
        self.close_normally(program, window)


if __name__ == "__main__":
    unittest.main()
