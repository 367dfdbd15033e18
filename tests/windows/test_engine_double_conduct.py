"""Norvalis.exe on the engine double: what a page may do on Windows is what it may do on Linux. Popups
only from the user's click, placed within the screen; permission requests through one prompt of the
program's per site and kind, answered and remembered by the program (never by the engine's profile);
notifications of the program's, bounded; a page's further downloads asked once; a close while a
download runs asked first; the profile let go before the program ends; the error panel in the
theme. Runs as test_engine_double's rows do."""
import os
import shutil
import time
import unittest

from test_engine_double import HOST, HOSTED, DoubleSession, subset

SITE = "https://app.elsewhere.example"
PAGE = SITE + "/inbox"
ADS = "https://ads.example"
DENIED_OUTRIGHT = ["clipboardRead", "localFonts", "midiSystemExclusiveMessages", "windowManagement", "fileReadWrite",
                   "otherSensors", "autoplay", "unknownPermission"]
DOWNLOADS_RUNNING = "A download is in progress\u2026"


def prompt(origin, what):
    return {"event": "question", "shown": True, "title": "Permission request",
            "texts": [f"{origin} wants to {what}.", "Deny", "Allow"], "default": "Deny"}


def step(lines, number):
    return next(line for line in lines if line.get("step") == number)


def settled(lines, number):
    return next(line for line in lines if line.get("event") == "StepSettled" and line["step"] == number)


class EngineDoubleConduct(DoubleSession):

    def setUp(self):
        # Each test starts with a profile that remembers no answer of an earlier one.
        shutil.rmtree(self.profile, ignore_errors=True)

    def run_checked(self, scenario, name, stderr=""):
        code, err, lines, scratch = self.run_scenario(scenario, name)
        self.assertEqual(code, 0, err)
        self.assertRegex(err, r"\A" + stderr + r"\Z")
        self.check_invariants(lines)
        return lines

    def test_a_popup_opens_only_from_a_click_and_within_the_screen(self):
        lines = self.run_checked([
            {"navigate": PAGE},
            {"open": SITE + "/ad", "userInitiated": False},
            {"open": SITE + "/huge", "size": [100000, 100000], "position": [60000, 60000]},
            {"open": SITE + "/placed", "size": [400, 300], "position": [100, 120]},
            {"windows": True},
            {"close": True},
        ], "popups")
        self.assertEqual(step(lines, 1)["outcome"], "cancelled", "a popup opened without the user's click")
        self.assertEqual([step(lines, 2)["outcome"], step(lines, 3)["outcome"]], ["new-webview", "new-webview"])
        seen = step(lines, 4)["titledWindows"]
        huge = next(w for w in seen if w["title"].startswith("app.elsewhere.example") and w["client"][0] > 400)
        monitor = huge["monitor"]
        r = huge["rect"]
        self.assertTrue(monitor[0] <= r[0] and monitor[1] <= r[1] and r[2] <= monitor[2] and r[3] <= monitor[3],
                        f"{r} is not within {monitor}")
        placed = next(w for w in seen if w["client"][0] == 400)
        bar = placed["originBar"]["rect"]
        self.assertEqual(placed["client"], [400, 300 + bar[3]], "the page did not get the size it asked for below the bar")
        self.assertEqual(placed["rect"][:2], [100, 120])

    def test_permissions_are_the_programs_to_ask_and_to_remember(self):
        scenario = [
            {"navigate": PAGE},
            *[{"permission": kind} for kind in DENIED_OUTRIGHT],                                             # 1-8
            {"permission": "camera", "async": True}, {"await": "question"}, {"click": "Allow"},           # 9-11
            {"permission": "camera"},                                                                     # 12
            {"permission": "geolocation", "async": True}, {"click": "Allow"},                             # 13-14
            {"permission": "geolocation", "async": True}, {"click": "Deny"},                              # 15-16
            # Closing the prompt is no answer: denied, and asked again.
            {"permission": "microphone", "async": True}, {"await": "question"}, {"key": "Escape"},        # 17-19
            {"permission": "microphone", "async": True}, {"click": "Deny"},                               # 20-21
            {"permission": "microphone"},                                                                 # 22
            # A frame's request names the frame's site; the page and its frames asking at once get one prompt.
            {"permission": "notifications", "frame": ADS, "async": True},                                 # 23
            {"permission": "notifications", "frame": ADS, "async": True}, {"await": "question"},          # 24-25
            {"click": "Allow"}, {"wait": 200},                                                            # 26-27
            {"open": SITE + "/popup"}, {"view": 1, "permission": "camera"},                               # 28-29
            {"view": 1, "permission": "notifications", "frame": SITE, "async": True}, {"view": 1, "click": "Deny"},  # 30-31
            {"close": True},
        ]
        lines = self.run_checked(scenario, "permissions")
        for number in range(1, 9):
            self.assertTrue(subset({"state": "deny", "prompt": False, "savesInProfile": False}, step(lines, number)),
                            step(lines, number))
        questions = [line for line in lines if line.get("event") == "question" and line["shown"]]
        self.assertTrue(subset(prompt(SITE, "use your camera"), questions[0]), questions[0])
        self.assertTrue(subset({"state": "allow", "prompt": True, "savesInProfile": False}, settled(lines, 9)))
        self.assertTrue(subset({"state": "allow", "prompt": False}, step(lines, 12)), "the camera's answer was not remembered")
        self.assertEqual([settled(lines, 13)["state"], settled(lines, 15)["state"]], ["allow", "deny"],
                         "location is asked every time")
        self.assertEqual([settled(lines, 17)["state"], settled(lines, 20)["state"], step(lines, 22)["state"]],
                         ["deny", "deny", "deny"])
        self.assertFalse(step(lines, 22)["prompt"], "a denial was not remembered")
        self.assertTrue(settled(lines, 20)["prompt"], "a closed prompt was taken for an answer")
        ads = [q for q in questions if q["texts"][0] == f"{ADS} wants to show notifications."]
        self.assertEqual(len(ads), 1, "the frames' requests got a prompt each")
        self.assertEqual([settled(lines, 23)["state"], settled(lines, 24)["state"]], ["allow", "allow"])
        # A popup's page: the window's answers, and prompts of its own.
        self.assertTrue(subset({"state": "allow", "prompt": False}, step(lines, 29)))
        self.assertEqual(settled(lines, 30)["state"], "deny")
        self.assertFalse([line for line in lines if line.get("event") in ("RuntimePrompt", "PermissionFromProfile")])
        # The next run asks nothing the user answered (the program's own file), and the engine's
        # profile holds nothing.
        again = self.run_checked([{"navigate": PAGE}, {"permission": "camera"}, {"permission": "geolocation", "async": True},
                                  {"click": "Deny"}, {"close": True}], "permissions-next-run")
        self.assertTrue(subset({"state": "allow", "prompt": False, "raised": True}, step(again, 1)), step(again, 1))
        self.assertTrue(settled(again, 2)["prompt"])
        with open(os.path.join(self.profile, "permissions.json"), encoding="utf-8") as f:
            self.assertIn('"camera":"granted"', f.read().replace(" ", ""))
        self.assertFalse(os.path.exists(os.path.join(self.profile, "double-saved-permissions.json")))

    def test_notifications_are_the_programs_bounded_and_tell_the_page(self):
        flood = [{"notify": {"title": f"Message {n}", "body": "x"}} for n in range(50)]
        lines = self.run_checked([
            {"navigate": PAGE},
            {"permission": "notifications", "async": True}, {"click": "Allow"}, {"wait": 200},
            {"minimize": True},
            {"notify": {"title": "T" * 5000, "body": "<b>New</b> mail"}}, {"windows": True},             # 5-6
            {"click": "Open", "notification": "<b>New</b> mail"}, {"await": "restored"},                  # 7-8
            {"notify": {"title": "Second", "body": "two"}}, {"click": "Close", "notification": "two"},    # 9-10
            {"notify": {"title": "Third", "body": "three"}}, {"notifyClose": 2}, {"wait": 200},            # 11-13
            *flood, {"windows": True},                                                                     # 14-64
            {"close": True},
        ], "notifications")
        self.assertTrue(subset({"notification": 0, "handled": True}, step(lines, 5)))
        self.assertFalse([line for line in lines if line.get("event") == "RuntimeNotification"])
        [first] = [w for w in step(lines, 6)["titledWindows"] if w["class"] == "WebViewShellNotification"]
        self.assertEqual(first["texts"][0], "Norvalis")
        self.assertIn("<b>New</b> mail", first["texts"], "the page's text was not shown as text")
        self.assertTrue(all(len(text.encode()) <= 1024 for text in first["texts"]), "a title longer than 1 KiB")
        self.assert_in_order(lines, [
            {"call": "Notification.ReportShown", "notification": 0, "result": "0x00000000"},
            {"call": "Notification.ReportClicked", "notification": 0, "result": "0x00000000"},
            {"step": 8, "restored": True, "foreground": True},
            {"call": "Notification.ReportShown", "notification": 1},
            {"call": "Notification.ReportClosed", "notification": 1, "result": "0x00000000"},
            {"event": "NotificationCloseRequested", "notification": 2},
        ])
        shown = [w for w in step(lines, 64)["titledWindows"] if w["class"] == "WebViewShellNotification"]
        self.assertTrue(shown and len(shown) <= 20, len(shown))
        flooded = lines[:next(i for i, line in enumerate(lines) if line.get("step") == 64)]
        closed = {line["notification"] for line in flooded if line.get("call") == "Notification.ReportClosed"}
        self.assertEqual(set(range(3, 53)) - closed, set(range(33, 53)), "other than the newest 20 stayed open")

    def test_a_burst_of_downloads_asks_once_and_waits(self):
        burst = [{"download": f"{SITE}/export-{n}.csv", "userInitiated": False, "async": True} for n in range(4)]
        lines = self.run_checked([
            {"navigate": PAGE}, *burst, {"await": "question"}, {"wait": 300},
            {"click": "Allow"}, {"wait": 300},
            {"download": f"{SITE}/later.csv", "userInitiated": False},
            {"close": True},
        ], "download-burst")
        questions = [line for line in lines if line.get("event") == "question" and line["shown"]]
        self.assertEqual(len(questions), 1, questions)
        self.assertEqual(questions[0]["texts"], [f"{SITE} wants to download several files.",
                                                 "It has downloaded one already and started more without a click of yours.",
                                                 "Block", "Allow"])
        self.assertEqual(questions[0]["title"], "Download several files?")
        asked = next(i for i, line in enumerate(lines) if line.get("event") == "question")
        answered = next(i for i, line in enumerate(lines) if line.get("step") == 7)
        written = [line for line in lines[asked:answered] if line.get("event") == "DownloadWritten"]
        self.assertEqual(written, [], "a download went on while the question was open")
        for number in (2, 3, 4):
            self.assertTrue(subset({"permission": {"state": "allow", "savesInProfile": False},
                                    "download": {"cancelled": False}}, settled(lines, number)), settled(lines, number))
        # Allowed for the document: its next asks nothing.
        self.assertTrue(subset({"permission": {"state": "allow", "prompt": False}}, step(lines, 9)))

    def test_a_download_in_a_popup_that_closes_shows_in_the_window(self):
        lines = self.run_checked([
            {"navigate": PAGE},
            {"open": SITE + "/report.csv", "download": True},
            {"await": "closed", "view": 1},
            {"close": True},
        ], "download-popup")
        self.assert_in_order(lines, [
            {"event": "DownloadWritten", "view": 1, "dialog": False},
            {"call": "OpenDefaultDownloadDialog", "view": 0},
            {"call": "Close", "view": 1},
            {"step": 2, "closed": True},
        ])

    def test_a_close_while_a_download_runs_asks_first_and_once(self):
        lines = self.run_checked([
            {"navigate": PAGE},
            {"download": SITE + "/big.iso", "running": 60000},
            {"close": True}, {"await": "question"}, {"click": "Cancel"}, {"wait": 300}, {"windows": True},
            {"navigate": PAGE + "?draft", "beforeUnload": True},
            {"close": True}, {"click": "Close"}, {"click": "Stay"}, {"wait": 300},
            {"close": True}, {"click": "Close"}, {"click": "Leave"},
        ], "close-with-download")
        asked = [line for line in lines if line.get("event") == "question" and line["shown"]]
        self.assertEqual([q["texts"][0] for q in asked],
                         [DOWNLOADS_RUNNING, DOWNLOADS_RUNNING, "Leave this page?", DOWNLOADS_RUNNING, "Leave this page?"])
        self.assertEqual(asked[0]["default"], "Cancel")
        self.assertTrue([w for w in step(lines, 6)["titledWindows"] if w["title"] == "Norvalis"], "Cancel closed the window")
        cancelled = next(i for i, line in enumerate(lines) if line.get("step") == 4)
        self.assertFalse([line for line in lines[:cancelled] if line.get("call") == "Close"])
        self.assert_in_order(lines, [{"step": 14, "clicked": True}, {"call": "Close", "view": 0},
                                     {"event": "DownloadInterrupted"}])

    def test_a_hung_page_with_typed_work_asks_wait_or_reload(self):
        # Reports every 15 s of the double's clock for 70 s: five, the question at the third.
        hang = {"crash": "unresponsive", "for": 70000, "watch": 1000}
        report = r"web view main: the engine's renderer process is not responding \(reason unresponsive, exit code 259\)"
        asked = rf"({report}\n){{2}}{report}; asking the user whether to wait for it or reload it\n({report}\n){{2}}"
        for answer, said in (("Reload", report + r"; loading the page again\n"),
                             ("Wait", r"web view main: the user chose to wait for the page\n")):
            with self.subTest(answer):
                lines = self.run_checked({"engine": {"clock": 100}, "steps": [
                    {"type": True}, hang, {"await": "question"}, {"click": answer}, {"wait": 300}, {"close": True}]},
                    "hang-" + answer.lower(), stderr=asked + said)
                self.assertTrue(step(lines, 0)["typedReported"], "the page script did not report the typing")
                questions = [line for line in lines if line.get("event") == "question" and line["shown"]]
                self.assertEqual([(q["texts"], q["default"]) for q in questions],
                                 [(["The page isn't responding",
                                    "You can wait for it to respond, or reload it: changes you made on it may be lost.",
                                    "Wait", "Reload"], "Wait")])
                reloads = [line for line in lines if line.get("call") == "Reload"]
                if answer == "Wait":
                    self.assertFalse(reloads, "Wait reloaded the page")
                else:
                    self.assert_in_order(lines, [{"step": 3, "clicked": True}, {"call": "Reload"}])
                    self.assertEqual(len(reloads), 1)

    def test_the_program_ends_once_the_browser_let_go_of_the_profile(self):
        lines = self.run_checked({"engine": {"exitAfterClose": 1500}, "steps": [{"close": True}]}, "exit-waits")
        exited = next(line for line in lines if line.get("event") == "BrowserProcessExited")
        ended = next(line for line in lines if line.get("event") == "processEnded")
        self.assertEqual((exited["kind"], ended["browsersRunning"]), ("normal", 0))
        self.assertGreaterEqual(ended["t"], exited["t"])
        lines = self.run_checked({"engine": {"exitAfterClose": "never"}, "steps": [{"close": True}]}, "exit-bounded",
                                 stderr="the browser did not let go of the profile within 5 s; ending without it\n")
        closed = next(line for line in lines if line.get("call") == "Close")
        ended = next(line for line in lines if line.get("event") == "processEnded")
        self.assertEqual(ended["browsersRunning"], 1)
        self.assertTrue(4900 <= ended["t"] - closed["t"] < 8000, ended["t"] - closed["t"])

    def test_the_error_panel_is_in_the_theme_and_follows_the_scale(self):
        self.apps_theme("dark")
        lines = self.run_checked(
            {"engine": {"environmentResults": ["0x00000000"] + ["0x80004005"] * 4},
             "steps": [{"crash": "browser"}, {"await": "errorPanel"}, {"windows": True},
                       {"dpi": 144}, {"windows": True}, {"close": True}]},
            "error-panel-dark", stderr=r"(.+\n)+")
        panel = next(w for w in step(lines, 2)["titledWindows"] if w["title"] == "Norvalis")["errorPanel"]
        self.assertEqual(panel["background"], [0x20, 0x20, 0x20], panel)
        self.assertEqual(panel["headingBackground"], [0x20, 0x20, 0x20], panel)
        bigger = next(w for w in step(lines, 4)["titledWindows"] if w["title"] == "Norvalis")["errorPanel"]
        self.assertGreater(bigger["headingFont"], panel["headingFont"] * 1.3, "the panel's fonts kept the old scale")


if __name__ == "__main__":
    unittest.main()
