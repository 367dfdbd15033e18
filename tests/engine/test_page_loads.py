"""A window is never left on a dead page: a document that fails to load shows the program's page
saying what happened, which comes back by itself when the host can be reached again (never a form
sent again without the user's word); a server that never answers is given up on; a wait shows a
loading indicator; a certificate that cannot be trusted is named and not passed."""
import os
import time

import harness

FASTER = {"WEBVIEW_SHELL_DEV_TIME_SCALE": "20"}
HOSTED = f"https://127.0.0.1:{harness.HOSTED_PORT}"
# The "Try again" button of the program's page, in the light theme.
BUTTON = (0x1C, 0x5F, 0xB8)
PAGE_BACKGROUND = (0xF0, 0xF0, 0xF0)  # the probe page's
LATE_PAGE_BACKGROUND = (0xF4, 0xF5, 0xF7)  # the stand-in's own pages'


class PageLoads(harness.EngineTestCase):
    """The stand-in runs only while a test wants the host to answer; the network is the fake
    portal's, up unless a test takes it down, so that what the machine's own network looks like
    changes nothing here."""

    @classmethod
    def setUpClass(cls):
        cls.display = harness.VirtualDisplay()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.network = harness.NetworkPortal(self.display.bus)
        self.addCleanup(self.network.close)

    def serve(self, state_dir=harness.STANDIN_STATE):
        self.standin = harness.StandIn(state_dir)
        self.addCleanup(self.standin.close)
        return self.standin

    def stop_serving(self):
        self.standin.close()

    def start(self, args=("hosted:leave_probe.html",), program=None, faster=True):
        program = harness.Program(self.display, harness.fresh_home(self),
                                  extra_env={**harness.PORTAL_NETWORK, **(FASTER if faster else {})},
                                  program=program or os.environ["NORVALIS_PROBE"], args=args)
        self.addCleanup(program.kill)
        return program

    def colors(self, window, top=0, height=None):
        return self.display.colors(window, top, height)

    def shows_error_page(self, window):
        return self.colors(window).get(BUTTON, 0) > 500

    def shown(self, page):
        """Waits for the probe page with this query to show (its pageshow), however it came."""
        self.standin.expect(lambda e: e.get("name") == "pageshow" and e["data"]["page"] == page, 20, f"page {page!r}")

    def failures(self, program):
        return [line for line in program.said if line.startswith("could not load")]

    def page_events(self, path):
        return [e for e in self.standin.seen if e.get("event") == "page" and e.get("path") == path]

    def test_a_host_down_at_start_comes_back_by_itself_once(self):
        program = self.start(args=(), program=harness.PROGRAM)
        said = program.wait_said("could not load a page of " + HOSTED, 30)
        self.assertIn("Norvalis can't reach 127.0.0.1 (Could not connect to 127.0.0.1: Connection refused)", said)
        window = self.display.find_window("Norvalis")
        harness.wait_for(lambda: self.shows_error_page(window), 10, "the program's page")
        self.display.screenshot("page-loads-host-down.png")
        # Retries that fail leave the same page.
        program.wait_said("trying a page of " + HOSTED + " again", 10)

        standin = self.serve()
        standin.expect(lambda e: e.get("event") == "load" and e.get("path") == "/login", 30, "the sign-in page")
        tries = len([line for line in program.said if line.startswith("trying")])
        # Long past several of the schedule's pauses: nothing loads it again.
        time.sleep(1.5)
        self.assertEqual(len(self.page_events("/login")), 1)
        self.assertEqual(len([line for line in program.said if line.startswith("trying")]), tries)
        self.assertFalse(self.shows_error_page(window))
        self.close_normally(program, window)

    def test_a_host_gone_mid_session_returns_with_the_network_and_leaves_no_error_page_behind(self):
        portal = self.network
        self.serve()
        # The real schedule (2 s, then 4 s): the network's return must come before the second retry.
        program = self.start(faster=False)
        self.result("leave-ready", 60)
        window = self.display.find_window("Norvalis")
        self.stop_serving()
        portal.set(False)

        self.display.click_row(window, 3)
        said = program.wait_said("could not load a page of " + HOSTED, 20)
        self.assertIn("You're offline", said)
        program.wait_said("trying a page of " + HOSTED + " again", 10)
        harness.wait_for(lambda: len(self.failures(program)) == 2, 10, "the first retry to fail")
        failed_again = time.monotonic()

        self.serve()
        portal.set(True)
        self.assertEqual(self.result("leave-ready", 10), {"page": "?next"})
        # At once, not at the schedule's next retry, 4 s after the last.
        self.assertLess(time.monotonic() - failed_again, 3.5)

        # Back goes to where the user was, and forward to the page that came back: the error page
        # is in neither place.
        self.display.xdotool("key", "alt+Left")
        self.shown("")
        self.display.xdotool("key", "alt+Right")
        self.shown("?next")
        self.assertFalse(self.shows_error_page(window))
        self.close_normally(program, window)

    def test_a_form_that_failed_is_sent_again_only_at_the_users_word(self):
        self.serve()
        program = self.start()
        self.result("leave-ready", 60)
        window = self.display.find_window("Norvalis")
        self.stop_serving()
        self.display.click_row(window, 4)
        said = program.wait_said("could not load a page of " + HOSTED, 20)
        self.assertIn("Norvalis can't reach 127.0.0.1", said)
        standin = self.serve()
        # Many of the schedule's pauses go by: the form is not sent.
        time.sleep(1.5)
        self.assertEqual([e for e in standin.seen if e.get("event") == "form"], [])
        self.assertFalse([line for line in program.said if line.startswith("trying")])

        # The page's way on is back to the form, which the user sends again.
        self.display.xdotool("key", "Tab", "Return")
        self.shown("")
        self.assertEqual([e for e in standin.seen if e.get("event") == "form"], [])
        self.display.click_row(window, 4)
        form = standin.expect(lambda e: e.get("event") == "form", 20, "the form")
        self.assertEqual((form["method"], form["item"]), ("POST", "chair"))
        self.close_normally(program, window)

    def test_a_wait_shows_the_indicator_and_a_server_that_never_answers_is_given_up(self):
        self.serve()
        program = self.start()
        self.result("leave-ready", 60)
        window = self.display.find_window("Norvalis")
        # The page paints, and nothing else is over its top rows.
        harness.wait_for(lambda: set(self.colors(window, 0, 3)) == {PAGE_BACKGROUND}, 10, "the page's first paint")

        # A page that answers late: the indicator along the top, in the theme's accent (blue in the
        # default theme), gone once the page shows.
        self.display.click_row(window, 1)
        indicator = harness.wait_for(
            lambda: next((c for c, n in self.colors(window, 0, 3).items() if c != PAGE_BACKGROUND and n > 50), None),
            5, "the loading indicator")
        self.display.screenshot("page-loads-indicator.png")
        self.assertGreater(indicator[2], indicator[0] + 100, "the indicator is in the theme's accent")
        self.assertEqual(set(self.colors(window, 3, 3)), {PAGE_BACKGROUND}, "the indicator is thin")
        self.standin.expect(lambda e: e.get("event") == "load" and e.get("path") == "/probe/slow", 20, "the late page")
        harness.wait_for(lambda: set(self.colors(window, 0, 3)) == {LATE_PAGE_BACKGROUND}, 5, "the indicator to go")

        # A server that accepts and never answers: the minute runs out (in 3 s here).
        self.display.xdotool("key", "alt+Left")
        self.shown("")
        self.display.click_row(window, 2)
        self.standin.expect(lambda e: e.get("event") == "page" and e.get("path") == "/probe/stall", 20, "the stall")
        started = time.monotonic()
        said = program.wait_said("could not load a page of " + HOSTED, 20)
        self.assertGreater(time.monotonic() - started, 2)
        self.assertIn("127.0.0.1 took too long to respond (No response within 60 seconds)", said)
        harness.wait_for(lambda: self.shows_error_page(window), 10, "the program's page")
        self.close_normally(program, window)

    def test_a_certificate_the_program_cannot_trust_is_named_and_not_passed(self):
        other = os.path.join(harness.fresh_home(self), "other-standin")
        self.serve(other)
        program = self.start(args=(), program=harness.PROGRAM)
        said = program.wait_said("could not load a page of " + HOSTED, 30)
        self.assertIn("The connection to 127.0.0.1 isn't private (Unacceptable TLS certificate)", said)
        window = self.display.find_window("Norvalis")
        harness.wait_for(lambda: self.shows_error_page(window), 10, "the program's page")
        self.display.screenshot("page-loads-certificate.png")
        # No wait mends a certificate: nothing is tried again by itself, and nothing is loaded.
        time.sleep(1)
        self.assertFalse([line for line in program.said if line.startswith("trying")])
        self.assertEqual(self.page_events("/login"), [])
        self.close_normally(program, window)
