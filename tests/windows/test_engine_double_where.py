"""Norvalis.exe on the engine double: the user always sees where the window is. The bar that names a
site off the hosted application (and in every popup), popups titled by their site first, a page's
full screen announced and left with Escape, a page's dialogs that cannot trap the user, and no
download of a file of this computer. Runs as test_engine_double's rows do; what the user sees is
read from the program's windows (the double's "windows" step)."""
import os
import time
import unittest

from test_engine_double import HOST, HOSTED, LOCAL, DoubleSession, subset

SITE = HOST.split(":")[0]
OFF_HOST_HTTP = "http://login.elsewhere.example/session-expired"
OFF_HOST_HTTPS = "https://www.elsewhere.example/account"
# Cyrillic letters that read as "apple" in a Latin font: shown in their ASCII form.
LOOK_ALIKE = "https://xn--80ak6aa92e.com/"
STOP_DIALOGS = "Don't allow this page to show more dialogs"
CLOSED = {"call": "Close", "view": 0}


def bar(*texts):
    return {"shown": True, "texts": list(texts)}


def window(titled, lines, step):
    """The program's window with that title as the "windows" step `step` saw it."""
    seen = next(line for line in lines if line.get("step") == step)["titledWindows"]
    return next(w for w in seen if w["title"] == titled)


class EngineDoubleWhereTheWindowIs(DoubleSession):

    def run_checked(self, scenario, name, stderr="", env=None):
        code, err, lines, scratch = self.run_scenario(scenario, name, env=env)
        self.assertEqual(code, 0, err)
        self.assertRegex(err, r"\A" + stderr + r"\Z")
        return lines, scratch

    def test_the_origin_bar_names_a_site_off_the_application_and_goes_when_the_window_is_back(self):
        handled = os.path.join(self.folder, "opened-by-the-desktop.txt")
        if os.path.exists(handled):
            os.remove(handled)
        # The desktop's default handler for web addresses: here one that writes down what it was given
        # (Wine reads it from the machine's classes), the prefix's own put back after.
        key = r"HKLM\Software\Classes\http\shell\open\command"
        query = self.session.run("reg", "query", key, "/ve").stdout.decode("utf-8", "replace")
        own = query.split("REG_SZ", 1)[1].strip() if "REG_SZ" in query else None
        self.session.run("reg", "add", key, "/ve", "/d",
                         f'C:\\windows\\system32\\cmd.exe /c echo %1>>{self.session.windows_path(handled)}', "/f")
        if own:
            self.addCleanup(self.session.run, "reg", "add", key, "/ve", "/d", own, "/f")
        lines, _ = self.run_checked([
            {"windows": True},
            {"navigate": OFF_HOST_HTTP}, {"windows": True},
            {"navigate": OFF_HOST_HTTPS}, {"windows": True},
            {"navigate": LOOK_ALIKE}, {"windows": True},
            {"navigate": HOSTED}, {"windows": True},
            {"navigate": LOCAL}, {"windows": True},
            {"navigate": OFF_HOST_HTTP}, {"click": "Open in Browser"}, {"wait": 300}, {"close": True},
        ], "origin-bar",
            # Should the handler above not be taken, no browser of this machine starts.
            env={"WINEDLLOVERRIDES": self.session.env["WINEDLLOVERRIDES"] + ";dwmapi=n;iphlpapi=n;winebrowser.exe=d"})
        on_app = window("Norvalis", lines, 0)
        self.assertFalse(on_app["originBar"] and on_app["originBar"]["shown"], "a bar on the hosted application")
        full = on_app["page"]
        self.assertEqual(full, [0, 0] + on_app["client"], "the page has the whole client area on the application")
        http = window("Norvalis", lines, 2)
        self.assertTrue(subset(bar("Not secure", "login.", "elsewhere.example", "Open in Browser"), http["originBar"]),
                        http["originBar"])
        top = http["originBar"]["rect"]
        self.assertEqual((top[0], top[1], top[2]), (0, 0, http["client"][0]), "the bar spans the top of the window")
        self.assertEqual(http["page"], [0, top[3], http["client"][0], http["client"][1]], "the page is below the bar")
        self.assertTrue(subset(bar("Secure connection", "www.", "elsewhere.example", "Open in Browser"),
                               window("Norvalis", lines, 4)["originBar"]))
        self.assertTrue(subset(bar("Secure connection", "xn--80ak6aa92e.com", "Open in Browser"),
                               window("Norvalis", lines, 6)["originBar"]))
        for step in (8, 10):
            back = window("Norvalis", lines, step)
            self.assertFalse(back["originBar"]["shown"], f"the bar stayed at step {step}")
            self.assertEqual(back["page"], full)
        # The bar's button hands the page's address to the desktop and takes no focus from the page.
        self.assert_in_order(lines, [{"step": 12, "clicked": True}])
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.exists(handled):
            time.sleep(0.2)
        with open(handled, encoding="utf-8", errors="replace") as f:
            self.assertEqual(f.read().strip(), OFF_HOST_HTTP)
        self.check_invariants(lines)

    def test_a_popup_always_names_its_site_in_its_bar_and_first_in_its_title(self):
        lines, _ = self.run_checked([
            {"open": OFF_HOST_HTTP, "title": "Norvalis - Sign in"}, {"windows": True},
            {"open": HOSTED + "?popup", "title": "Help"}, {"windows": True},
            {"close": True},
        ], "popup-origin")
        posing = window("login.elsewhere.example \u2014 Norvalis - Sign in", lines, 1)
        # Owned by the window whose page opened it.
        self.assertEqual(posing["owner"], "Norvalis")
        self.assertTrue(subset(bar("Not secure", "login.", "elsewhere.example", "Open in Browser"), posing["originBar"]))
        # On the hosted application's own origin too: a popup always says where it is.
        own = window(f"{HOST} \u2014 Help", lines, 3)
        texts = own["originBar"]["texts"]
        self.assertTrue(own["originBar"]["shown"])
        self.assertEqual((texts[0], "".join(texts[1:-1]), texts[-1]), ("Secure connection", HOST, "Open in Browser"))
        self.check_invariants(lines)

    def test_full_screen_covers_the_monitor_with_a_notice_and_escape_puts_the_window_back(self):
        lines, _ = self.run_checked([
            {"navigate": OFF_HOST_HTTPS}, {"move": [120, 90]}, {"windows": True},
            {"fullscreen": True}, {"windows": True}, {"wait": 4300}, {"windows": True},
            {"key": "Escape"}, {"windows": True},
            {"maximize": True}, {"windows": True}, {"fullscreen": True}, {"fullscreen": False}, {"windows": True},
            {"close": True},
        ], "full-screen")
        before = window("Norvalis", lines, 2)
        full = window("Norvalis", lines, 4)
        self.assertTrue(full["coversMonitor"] and not full["caption"], full)
        self.assertEqual(full["page"], [0, 0] + full["client"], "the page has the whole monitor, no bar above it")
        self.assertTrue(subset({"shown": True, "aboveEngine": True,
                                "texts": ["www.elsewhere.example is now full screen", "Press Esc to exit full screen"]},
                               full["notice"]), full["notice"])
        self.assertFalse(window("Norvalis", lines, 6)["notice"]["shown"], "the notice stayed past its 4 s")
        notices = [line for line in lines if line.get("event") == "notice"]
        self.assertEqual([n["shown"] for n in notices[:2]], [True, False])
        self.assertGreaterEqual(notices[1]["t"] - notices[0]["t"], 3900)
        pressed = next(i for i, line in enumerate(lines) if line.get("step") == 6)
        self.assert_in_order(lines[pressed:], [{"event": "ContainsFullScreenElementChanged", "contains": False},
                                               {"step": 8}])
        back = window("Norvalis", lines, 8)
        self.assertEqual((back["rect"], back["caption"], back["originBar"]["shown"]), (before["rect"], True, True))
        maximised = window("Norvalis", lines, 10)
        self.assertTrue(maximised["maximized"])
        again = window("Norvalis", lines, 13)
        self.assertEqual((again["rect"], again["maximized"], again["caption"]), (maximised["rect"], True, True))
        self.check_invariants(lines)

    def test_a_dialog_loop_offers_to_stop_and_the_windows_keys_and_close_get_through(self):
        confirm = {"dialog": {"kind": "confirm", "text": "Your session expired. Sign in again?"}}
        lines, _ = self.run_checked([
            {"navigate": OFF_HOST_HTTPS},
            {"dialog": {"kind": "alert", "text": "1"}}, {"click": "OK"},
            {"dialog": {"kind": "alert", "text": "2"}}, {"await": "question"}, {"click": STOP_DIALOGS}, {"click": "OK"},
            confirm, {"wait": 300},
            # The page goes on working; its next document may ask again, and F5 leaves the dialog.
            {"navigate": OFF_HOST_HTTPS + "?next"}, confirm, {"await": "question"}, {"key": "F5"}, {"await": "document"},
            {"dialog": {"kind": "prompt", "text": "Name?"}}, {"await": "question"}, {"close": True},
        ], "dialog-loop")
        questions = [line for line in lines if line.get("event") == "question" and line["shown"]]
        self.assertEqual(questions[0]["title"], "www.elsewhere.example")
        self.assertNotIn(STOP_DIALOGS, questions[0]["texts"], "the first dialog offered to stop")
        self.assertIn(STOP_DIALOGS, questions[1]["texts"], "the second within 3 s did not offer to stop")
        stopped = next(i for i, line in enumerate(lines) if line.get("step") == 6)
        self.assert_in_order(lines[stopped:], [
            {"event": "ScriptDialogOpening", "kind": "confirm"},
            {"event": "ScriptDialogAnswered", "kind": "confirm", "accepted": False},
            {"step": 8, "waited": 300},
            {"event": "ContentLoading", "uri": OFF_HOST_HTTPS + "?next"},
            {"event": "question", "shown": True, "title": "www.elsewhere.example"},
            {"step": 12, "key": True},
            {"event": "ScriptDialogAnswered", "kind": "confirm", "accepted": False},
            {"event": "NavigationStarting", "uri": OFF_HOST_HTTPS + "?next"},
            {"event": "question", "shown": True},
            {"step": 16, "close": True},
            {"event": "ScriptDialogAnswered", "kind": "prompt", "accepted": False},
            CLOSED,
        ])
        between = lines[stopped:next(i for i, line in enumerate(lines) if line.get("step") == 8)]
        self.assertFalse([line for line in between if line.get("event") == "question" and line["shown"]],
                         "a stopped page's dialog showed")
        self.check_invariants(lines)

    def test_no_download_takes_a_file_of_this_computer(self):
        local = "file:///C:/users/Public/passwd"
        lines, scratch = self.run_checked([
            {"download": local, "via": "link"},
            {"download": local, "via": "script"},
            {"download": local, "via": "contextMenu"},
            {"download": local, "via": "contextMenu", "target": "image", "select": "saveImageAs"},
            {"download": "https://elsewhere.example/report.csv", "via": "contextMenu"},
            {"close": True},
        ], "file-downloads",
            stderr="(a download of a file address was refused: only what comes from the web is downloaded, never a file "
                   "of this computer\n){2}")
        refused = {"download": {"cancelled": True, "written": None}}
        self.assert_in_order(lines, [
            dict(refused, step=0), dict(refused, step=1),
            {"event": "ContextMenu", "items": ["copyLinkLocation"]}, {"step": 2, "selected": None},
            {"event": "ContextMenu", "items": ["copyImage", "copyImageLocation"]}, {"step": 3, "selected": None},
            {"event": "ContextMenu", "items": ["openLinkInNewWindow", "saveLinkAs", "copyLinkLocation"]},
            {"event": "SaveAsDialog", "uri": "https://elsewhere.example/report.csv"},
            {"step": 4, "selected": "saveLinkAs", "download": {"cancelled": False}},
        ])
        folder = os.path.join(scratch, "log.jsonl.downloads")
        self.assertEqual(sorted(os.listdir(folder)), ["report.csv"], "a local file was copied into the downloads")
        self.check_invariants(lines)


if __name__ == "__main__":
    unittest.main()
