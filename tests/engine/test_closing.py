"""Closing a window never loses typed work: the page is asked first, the program's own question
decides, a second close or a page that does not answer closes anyway, and the page's pagehide runs
on every close. Nor does a page that stops responding: with typed work the user is asked to wait or
reload it; without, it is reloaded once the hang persists."""
import os
import time

import harness

# The program's waits run this much faster, so that its 2 s of patience take a tenth of a second.
FASTER = {"WEBVIEW_SHELL_DEV_TIME_SCALE": "20"}
QUESTION_TITLE = "127.0.0.1"  # the leave question is titled by the page's host
HUNG = "The page isn't responding"
PAGE = (0xF0, 0xF0, 0xF0)  # the probe page's background
POPUP_TITLE = f"127.0.0.1:{harness.HOSTED_PORT} \u2014 leave probe"  # a popup's site, then its page's title


class Closing(harness.EngineTestCase):
    def start(self):
        program = harness.Program(self.display, harness.fresh_home(self), extra_env=FASTER,
                                  program=os.environ["NORVALIS_PROBE"], args=("hosted:leave_probe.html",))
        self.addCleanup(program.kill)
        self.result("leave-ready", 60)
        return program, self.display.find_window("Norvalis")

    def type_draft(self, window, text="draft", top=0):
        """Types into the page's field: the user's interaction, after which the page may ask."""
        self.display.click_row(window, 0, top=top)
        self.display.xdotool("type", text)
        self.result("typed")

    def question(self):
        return self.display.find_window(QUESTION_TITLE, 10)

    def gone(self, title):
        harness.wait_for(lambda: all(t != title for _, t in self.display.toplevels()), 10, f"{title!r} to go")

    def freeze(self, program, window):
        """The page loops for ever; the user presses a key, and the engine, whose input goes
        unanswered, says after a few seconds that its web process is not responding."""
        self.display.click_row(window, 6)
        self.result("busy")
        self.display.xdotool("key", "shift")
        program.wait_said("is not responding", 30)

    def pagehide(self):
        return self.result("pagehide")

    def test_a_page_that_holds_nothing_closes_at_once_and_still_says_goodbye(self):
        program, window = self.start()
        self.close_normally(program, window)
        self.assertEqual(self.pagehide(), {"page": "", "typed": ""})

    def test_typed_work_is_asked_about_stay_keeps_it_and_a_second_close_closes(self):
        program, window = self.start()
        self.type_draft(window)
        self.display.request_close(window)
        question = self.question()
        self.display.screenshot("leave-question.png")
        self.display.answer(question, accept=False)
        self.gone(QUESTION_TITLE)
        # Well past the program's patience: the window and its page stay.
        time.sleep(0.5)
        self.assertIsNone(program.process.poll())
        self.assertIn("Norvalis", [t for _, t in self.display.toplevels()])

        # Asked again; a second request while the question shows closes: a page cannot trap the user.
        self.display.request_close(window)
        self.question()
        self.display.request_close(window)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.pagehide(), {"page": "", "typed": "draft"})

    def test_leave_closes_and_the_page_saves_its_draft(self):
        program, window = self.start()
        self.type_draft(window)
        self.display.request_close(window)
        self.display.answer(self.question(), accept=True)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.pagehide(), {"page": "", "typed": "draft"})

    def test_a_page_that_stops_answering_is_closed_without_a_question(self):
        program, window = self.start()
        self.type_draft(window)
        self.display.click_row(window, 6)
        self.result("busy")
        self.display.request_close(window)
        code, err = program.wait(30)
        self.assertEqual(code, 0, err)
        self.assertNotIn(QUESTION_TITLE, [t for _, t in self.display.toplevels()])

    def test_a_hung_page_with_typed_work_is_asked_about_wait_keeps_it_and_reload_recovers_it(self):
        program, window = self.start()
        self.type_draft(window)
        self.freeze(program, window)
        # The program asks once the hang persists.
        self.display.answer(self.display.find_window(HUNG, 30), accept=False)
        program.wait_said("the user chose to wait for the page", 10)
        self.gone(HUNG)
        self.assertFalse([line for line in program.said if "was ended" in line], "Wait reloaded the page")
        # Still hung: asked again once it has lasted as long again.
        again = self.display.find_window(HUNG, 30)
        self.display.screenshot("hung-page-question.png")
        self.display.answer(again, accept=True)
        self.assertEqual(self.result("leave-ready", 30), {"page": ""})
        self.gone(HUNG)
        self.assertEqual(len([line for line in program.said if "asking the user" in line]), 2, program.said)
        self.close_normally(program, window)

    def test_a_hung_page_without_typed_work_is_reloaded_without_a_question(self):
        program, window = self.start()
        self.freeze(program, window)
        self.assertEqual(self.result("leave-ready", 40), {"page": ""})
        self.assertNotIn(HUNG, [t for _, t in self.display.toplevels()])
        program.wait_said("is not responding; loading the page again", 5)
        self.close_normally(program, window)

    def test_a_window_that_is_not_closable_refuses_the_window_managers_close(self):
        program = harness.Program(self.display, harness.fresh_home(self), extra_env=FASTER,
                                  program=os.environ["NORVALIS_PROBE"], args=("hosted:leave_probe.html", "not-closable"))
        self.addCleanup(program.kill)
        self.result("leave-ready", 60)
        window = self.display.find_window("Norvalis")
        self.display.request_close(window)
        # Nothing to wait on but the close that never comes: the page's own goodbye would say it went.
        with self.assertRaises(AssertionError):
            self.standin.expect(lambda e: e.get("name") == "pagehide", 2, "the page to go")
        self.assertIsNone(program.process.poll())
        self.assertIn("Norvalis", [t for _, t in self.display.toplevels()])

    def test_a_popup_asks_for_itself_and_its_window_stays(self):
        program, window = self.start()
        self.display.click_row(window, 5)
        self.result("leave-ready")
        popup = self.display.find_window(POPUP_TITLE)
        self.type_draft(popup, "note", top=self.display.page_top(popup, PAGE))
        self.display.request_close(popup)
        self.display.answer(self.question(), accept=True)
        self.gone(POPUP_TITLE)
        self.assertEqual(self.pagehide(), {"page": "?popup", "typed": "note"})
        self.assertIsNone(program.process.poll())
        self.close_normally(program, window)
