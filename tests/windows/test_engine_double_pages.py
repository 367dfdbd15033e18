"""Norvalis.exe on the engine double: what the user sees of a page on its way and of one that fails
(the program's own page, its retries, the loading indicator, the minute's limit), and of a window's
close (the page asked first, the program's question). Runs as test_engine_double's rows do."""
import os
import re
import unittest

from test_engine_double import HOST, HOSTED, LOCAL, DoubleSession, subset

# What the program's own question says when a page asks before it is left, in the order of its
# controls: the heading, the sentence, and the buttons (Leave, Stay).
LEAVE_QUESTION = {"event": "question", "shown": True, "title": "Norvalis",
                  "texts": ["Leave this page?", "Changes you made may not be saved.", "Leave", "Stay"], "default": "Stay"}
ELSEWHERE = "https://elsewhere.example/editor"
CLOSED = [{"call": "Close", "view": 0}]
DID_NOT_LOAD = r"web view main: {address} did not load \(WebView2 error {status}\)\n"
LOADING_AGAIN = r"web view main: loading {address} again\n"


def history(*entries):
    return {"event": "history", "view": 0, "entries": [{"uri": uri, "shows": shows} for uri, shows in entries]}


# Closing: the page is asked first (its beforeunload, run by leaving it for about:blank), and the
# program's own question answers it; leaving runs the page's pagehide and unload. Each row as
# SCENARIOS' rows are.
CLOSE_SCENARIOS = [
    dict(
        name="a page without beforeunload closes at one request, its pagehide and unload run first",
        scenario=[{"navigate": ELSEWHERE}, {"close": True}],
        expect=[{"event": "NavigationStarting", "uri": "about:blank", "cancelled": False},
                {"event": "pagehide", "document": 2, "uri": ELSEWHERE}, {"event": "unload", "document": 2}, *CLOSED],
        absent=[{"event": "question"}, {"event": "RuntimeDialog"}],
    ),
    dict(
        name="a page that asks gets the program's question; Leave closes after its pagehide",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True}, {"close": True}, {"click": "Leave"}],
        expect=[{"call": "put_AreDefaultScriptDialogsEnabled", "value": False},
                {"event": "ScriptDialogOpening", "kind": "beforeunload", "uri": ELSEWHERE},
                dict(LEAVE_QUESTION, owner="Norvalis"),
                {"step": 2, "clicked": True}, {"event": "question", "shown": False}, {"call": "ScriptDialogOpening.Accept"},
                {"event": "ScriptDialogAnswered", "accepted": True},
                {"event": "NavigationStarting", "uri": "about:blank"}, {"event": "pagehide", "uri": ELSEWHERE}, *CLOSED],
        absent=[{"event": "RuntimeDialog"}],
    ),
    dict(
        # Stay is not undone by the patience with a page that does not answer (2 s).
        name="Stay keeps the page past the close's patience; the next close asks again",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True}, {"close": True}, {"click": "Stay"}, {"wait": 2500},
                  {"close": True}, {"click": "Leave"}],
        expect=[LEAVE_QUESTION, {"step": 2, "clicked": True}, {"event": "ScriptDialogAnswered", "accepted": False},
                {"event": "NavigationStayed"}, {"step": 3, "waited": 2500}, LEAVE_QUESTION,
                {"event": "ScriptDialogAnswered", "accepted": True}, {"event": "pagehide", "uri": ELSEWHERE}, *CLOSED],
        absent=[],
    ),
    dict(
        name="a second close while the page asks closes: a page cannot keep its window open",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True}, {"close": True}, {"await": "question"}, {"close": True}],
        expect=[LEAVE_QUESTION, {"step": 2, "question": True}, {"step": 3, "close": True},
                {"event": "question", "shown": False}, {"call": "Deferral.Complete"}, *CLOSED,
                {"event": "ScriptDialogAnswered", "accepted": False}],
        absent=[{"call": "ScriptDialogOpening.Accept"}],
    ),
    dict(
        # As in a dialog: Stay has the focus and takes Enter, Escape is Stay, Tab goes to Leave.
        name="the question's keys: Enter and Escape stay, Tab then Enter leaves",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True}, {"close": True}, {"await": "question"}, {"key": "Return"},
                  {"close": True}, {"await": "question"}, {"key": "Escape"},
                  {"close": True}, {"await": "question"}, {"key": "Tab"}, {"key": "Return"}],
        expect=[LEAVE_QUESTION, {"step": 3, "focus": "Stay"}, {"event": "ScriptDialogAnswered", "accepted": False},
                LEAVE_QUESTION, {"step": 6, "focus": "Stay"}, {"event": "ScriptDialogAnswered", "accepted": False},
                LEAVE_QUESTION, {"step": 10, "focus": "Leave"}, {"event": "ScriptDialogAnswered", "accepted": True},
                {"event": "pagehide", "uri": ELSEWHERE}, *CLOSED],
        absent=[],
    ),
    dict(
        name="a page whose beforeunload never returns is closed after 2 s",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": "hangs"}, {"close": True}],
        expect=[{"event": "beforeunload", "answered": False}, *CLOSED],
        absent=[{"event": "question"}],
    ),
    dict(
        # The same question when the page itself is left, never the engine's dialog.
        name="a navigation away from a page that asks gets the program's question: Stay, then Leave",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True},
                  {"navigate": "https://elsewhere.example/next", "async": True}, {"click": "Stay"},
                  {"navigate": "https://elsewhere.example/next", "async": True}, {"click": "Leave"},
                  {"await": "document"}, {"close": True}],
        expect=[LEAVE_QUESTION, {"event": "ScriptDialogAnswered", "accepted": False}, {"event": "NavigationStayed"},
                LEAVE_QUESTION, {"event": "ScriptDialogAnswered", "accepted": True},
                {"event": "NavigationStarting", "uri": "https://elsewhere.example/next"},
                {"event": "ContentLoading", "uri": "https://elsewhere.example/next"}, *CLOSED],
        absent=[{"event": "RuntimeDialog"}, {"event": "NavigationStarting", "uri": "about:blank", "view": 1}],
    ),
    dict(
        name="a popup's page is asked as the window's is",
        scenario=[{"open": LOCAL + "popup.html"}, {"view": 1, "navigate": ELSEWHERE, "beforeUnload": True},
                  {"view": 1, "close": True}, {"view": 1, "click": "Leave"}, {"close": True}],
        expect=[{"event": "ScriptDialogOpening", "view": 1, "kind": "beforeunload"},
                dict(LEAVE_QUESTION, owner="elsewhere.example"), {"step": 3, "clicked": True},
                {"event": "NavigationStarting", "view": 1, "uri": "about:blank"},
                {"event": "pagehide", "view": 1, "uri": ELSEWHERE}, {"call": "Close", "view": 1}, *CLOSED],
        absent=[],
    ),
    dict(
        # Logging out or shutting down is never held up: the system's question is answered yes.
        name="the session's end closes without asking",
        scenario=[{"navigate": ELSEWHERE, "beforeUnload": True}, {"endSession": True}],
        expect=[{"step": 1, "endSession": True, "queryAnswers": [True]}, *CLOSED],
        absent=[{"event": "question"}, {"event": "ScriptDialogOpening"}],
    ),
    dict(
        # The engine's dialogs are off (for the leave question): the page's own get windows of the
        # program's, which answer the engine as the user does; one that follows another within 3 s
        # offers to stop the page's dialogs.
        name="alert, confirm and prompt get the program's windows and their answers",
        scenario=[{"dialog": "confirm", "message": "Delete the draft?"}, {"click": "OK"},
                  {"dialog": "prompt", "message": "Your name?", "default": "Ada"}, {"click": "Cancel"},
                  {"dialog": "alert", "message": "Saved."}, {"click": "OK"}, {"close": True}],
        expect=[{"event": "question", "shown": True, "title": HOST.split(':')[0],
                 "texts": [f"{HOST.split(':')[0]} says", "Delete the draft?", "OK", "Cancel"], "default": "OK"},
                {"event": "ScriptDialogAnswered", "kind": "confirm", "accepted": True},
                {"event": "question", "shown": True, "texts": [f"{HOST.split(':')[0]} says", "Your name?", "Ada",
                                                               "Don't allow this page to show more dialogs", "OK", "Cancel"]},
                {"event": "ScriptDialogAnswered", "kind": "prompt", "accepted": False},
                {"event": "ScriptDialogAnswered", "kind": "alert", "accepted": True}, *CLOSED],
        absent=[{"event": "RuntimeDialog"}],
    ),
]


class EngineDoubleLoadingAndClosing(DoubleSession):
    """What the user sees of a page on its way, one that fails, and a window's close."""

    def test_closing_asks_the_page_first(self):
        for row in CLOSE_SCENARIOS:
            with self.subTest(row["name"]):
                code, err, lines, _ = self.run_scenario(row["scenario"], row["name"])
                self.assert_in_order(lines, row["expect"])
                for unwanted in row["absent"]:
                    self.assertFalse([line for line in lines if subset(unwanted, line)], f"{unwanted} was logged")
                self.assertEqual((code, err), (0, ""))
                self.check_invariants(lines)

    def program_page(self, scratch, line):
        with open(os.path.join(scratch, line["savedAs"].split("\\")[-1]), encoding="utf-8") as f:
            return f.read()

    def test_a_host_down_at_start_comes_back_by_itself_once_it_answers(self):
        # The first load fails; the retries (2 s, then 4 s) find the host up from the second on.
        code, err, lines, scratch = self.run_scenario(
            {"engine": {"hosts": {HOST: "CANNOT_CONNECT"}},
             "steps": [{"wait": 3000}, {"host": HOST, "state": "up"}, {"wait": 5000}, {"close": True}]}, "host-down-at-start")
        self.assertEqual(code, 0, err)
        where = HOST.split(":")[0]
        self.assert_in_order(lines, [
            {"event": "EngineErrorPage", "uri": HOSTED, "status": "CANNOT_CONNECT"},
            {"event": "NavigationCompleted", "success": False, "status": "CANNOT_CONNECT"},
            # The engine's error page's entry is reloaded with the program's page in it.
            {"call": "Reload"},
            {"event": "ProgramPage", "uri": HOSTED, "heading": f"Norvalis can't reach {where}"},
            history((HOSTED, "program page")),
            {"step": 1, "host": HOST, "state": "up"},
            {"event": "ContentLoading", "uri": HOSTED},
            history((HOSTED, "page")),
            {"step": 2, "waited": 5000},
        ])
        after_up = lines[next(i for i, line in enumerate(lines) if line.get("step") == 1):]
        loads = [line for line in after_up if line.get("event") == "network" and line["uri"] == HOSTED]
        self.assertEqual(len(loads), 1, "one load once the host answers, and none after it")
        [page] = [line for line in lines if line.get("event") == "ProgramPage"][:1]
        text = self.program_page(scratch, page)
        self.assertIn(HOSTED, text)
        self.assertIn(f'href="{HOSTED}">Try again</a>', text)
        self.assertIn("WebView2 error CANNOT_CONNECT", text)
        self.assertRegex(err, r"\A" + DID_NOT_LOAD.format(address=re.escape(HOSTED), status="CANNOT_CONNECT") +
                         LOADING_AGAIN.format(address=re.escape(HOSTED)) + r"(.+\n)*\Z")
        self.check_invariants(lines)

    def test_the_network_going_and_coming_back_reloads_the_failed_page_at_once(self):
        next_page = "https://elsewhere.example/next"
        code, err, lines, _ = self.run_scenario(
            [{"network": "down"}, {"navigate": next_page}, {"wait": 300}, {"network": "up"}, {"wait": 800}, {"close": True}],
            "network-down-and-up")
        self.assertEqual(code, 0, err)
        self.assert_in_order(lines, [
            {"call": "NotifyNetworkConnectivityHintChange", "initialNotification": True},
            {"step": 0, "network": "down", "notified": 1},
            {"event": "EngineErrorPage", "uri": next_page, "status": "DISCONNECTED"},
            {"event": "ProgramPage", "uri": next_page, "heading": "You're offline"},
            history((HOSTED, "page"), (next_page, "program page")),
            {"step": 3, "network": "up", "notified": 1},
            # Before the schedule's first retry (2 s): the network's return.
            {"event": "network", "uri": next_page},
            {"event": "ContentLoading", "uri": next_page},
            history((HOSTED, "page"), (next_page, "page")),
            {"step": 4, "waited": 800},
            {"call": "CancelMibChangeNotify2"},
        ])
        self.check_invariants(lines)

    def test_no_retry_while_minimised_then_one_at_restore(self):
        code, err, lines, _ = self.run_scenario(
            {"engine": {"hosts": {HOST: "CANNOT_CONNECT"}},
             "steps": [{"minimize": True}, {"wait": 4500}, {"host": HOST, "state": "up"}, {"restore": True}, {"wait": 1000},
                       {"close": True}]}, "retry-while-minimised")
        self.assertEqual(code, 0, err)
        minimised = next(i for i, line in enumerate(lines) if line.get("step") == 0)
        restored = next(i for i, line in enumerate(lines) if subset({"call": "put_IsVisible", "value": True}, line))
        hidden = [line for line in lines[minimised:restored] if line.get("event") == "network" and line["uri"] == HOSTED]
        self.assertEqual(hidden, [], "tried while minimised")
        self.assert_in_order(lines[restored:], [{"event": "network", "uri": HOSTED}, {"event": "ContentLoading", "uri": HOSTED}])
        self.check_invariants(lines)

    def test_a_form_that_failed_is_sent_again_only_by_the_user(self):
        address = "https://elsewhere.example/signin"
        code, err, lines, scratch = self.run_scenario(
            [{"navigate": address, "form": True, "fail": "CONNECTION_RESET"}, {"wait": 4500},
             {"navigate": address, "userInitiated": True}, {"wait": 500}, {"close": True}], "form-failed")
        self.assertEqual(code, 0, err)
        steps = {line["step"]: i for i, line in enumerate(lines) if "step" in line}
        before_try = [line for line in lines[steps[0]:steps[1]] if line.get("event") == "network"]
        self.assertEqual(before_try, [], "the form was sent again without the user")
        [page] = [line for line in lines if line.get("event") == "ProgramPage"]
        self.assertEqual(page["heading"], "Norvalis can't reach elsewhere.example")
        text = self.program_page(scratch, page)
        self.assertIn("The form was not sent.", text)
        self.assertIn(">Back to the form</a>", text)
        # Its way on (a navigation to the failed address) is a step back to the form, which the
        # user sends again from there; the failed address is not asked for again.
        after = lines[steps[1]:]
        self.assert_in_order(after, [{"event": "NavigationStarting", "uri": address, "cancelled": True},
                                     {"call": "GoBack"}])
        self.assertEqual([line for line in after if line.get("event") == "network" and line["uri"] == address], [])
        self.check_invariants(lines)

    def test_a_bad_certificate_names_the_host_and_the_reason_with_no_way_around(self):
        address = "https://expired.example/"
        code, err, lines, scratch = self.run_scenario(
            [{"navigate": address, "fail": "CERTIFICATE_EXPIRED"}, {"wait": 3000}, {"close": True}], "bad-certificate")
        self.assertEqual(code, 0, err)
        [page] = [line for line in lines if line.get("event") == "ProgramPage"]
        self.assertEqual(page["heading"], "The connection to expired.example isn't private")
        text = self.program_page(scratch, page)
        self.assertIn("Its certificate has expired.", text)
        # Its one link tries the address again; none goes past the error.
        self.assertEqual(re.findall(r'<a [^>]*href="([^"]*)"', text), [address])
        # No wait mends a certificate: never tried again by itself.
        self.assertEqual(len([line for line in lines if line.get("event") == "network" and line["uri"] == address]), 1)
        self.check_invariants(lines)

    def test_a_slow_page_shows_the_indicator_until_it_paints_and_a_fast_one_none(self):
        code, err, lines, _ = self.run_scenario(
            [{"navigate": ELSEWHERE, "paintAfter": 2000}, {"wait": 2500}, {"navigate": "https://elsewhere.example/fast"},
             {"wait": 1000}, {"close": True}], "slow-page")
        self.assertEqual((code, err), (0, ""))
        started = next(line for line in lines if line.get("event") == "NavigationStarting" and line["uri"] == ELSEWHERE)
        painted = next(line for line in lines if line.get("event") == "DOMContentLoaded" and line["document"] == 2)
        indicator = [line for line in lines if line.get("event") == "indicator"]
        self.assertEqual([line["shown"] for line in indicator], [True, False], "shown once, then gone")
        shown, hidden = indicator
        self.assertGreaterEqual(shown["t"] - started["t"], 450)
        self.assertGreaterEqual(hidden["t"], painted["t"])
        self.assertEqual((shown["window"], shown["size"], shown["aboveEngine"]), ("Norvalis", [1280, 3], True))
        # The fast page (painted at once) got none.
        self.assertLess(hidden["t"], next(line for line in lines if line.get("event") == "NavigationStarting" and
                                          line["uri"] == "https://elsewhere.example/fast")["t"])
        self.check_invariants(lines)

    def test_a_stalled_server_is_given_up_after_a_minute_of_the_sped_up_clock(self):
        address = "https://elsewhere.example/stalled"
        code, err, lines, _ = self.run_scenario(
            [{"navigate": address, "stall": True}, {"wait": 3500}, {"close": True}], "stalled-server",
            program=self.test_shell, args=("--engine", "webview2", "--dev-certificate-host", "127.0.0.1"),
            env={"WEBVIEW_SHELL_DEV_TIME_SCALE": "30"})
        self.assertEqual(code, 0, err)
        self.assertIn("development build: the waits on pages run 30 times faster", err)
        started = next(line for line in lines if line.get("event") == "NavigationStarting" and line["uri"] == address)
        self.assert_in_order(lines, [
            {"event": "Stalled", "uri": address},
            {"event": "indicator", "shown": True},
            {"event": "indicator", "shown": False},
            {"call": "Stop"},
            {"event": "NavigationCompleted", "success": False, "status": "OPERATION_CANCELED"},
            {"call": "Navigate", "uri": address},
            {"event": "ProgramPage", "uri": address, "heading": "elsewhere.example took too long to respond"},
            history((HOSTED, "page"), (address, "program page")),
        ])
        [stop] = [line for line in lines if line.get("call") == "Stop"]
        # 60 s at 30 times: 2 s, and not much later.
        self.assertGreaterEqual(stop["t"] - started["t"], 1900)
        self.assertLess(stop["t"] - started["t"], 3500)
        self.check_invariants(lines)


if __name__ == "__main__":
    unittest.main()
