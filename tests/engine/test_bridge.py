"""The command bridge in the real engine: who may call, and what each caller gets back."""
import os
import signal
import unittest

import harness

GREETING = "Hello, Ada! You've been greeted from C++!"


class Bridge(harness.EngineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        program = harness.Program(cls.display, harness.tempfile.mkdtemp(prefix="norvalis-home-"),
                                  program=os.environ["NORVALIS_PROBE"], args=("bridge",))
        cls.program = program
        expected = {"local-greet", "local-inner-size", "local-greet2", "local-close", "local-app-version",
                    "local-wrong-key", "local-missing-key", "local-served", "local-oversized", "local-deep",
                    "local-odd-names", "local-burst", "remote-frame-parent", "remote-frame-greet",
                    "data-frame", "sandboxed-frame", "srcdoc-frame", "local-listeners-after-navigation",
                    "hosted-has-global", "hosted-greet", "hosted-inner-size", "hosted-greet-unread"}
        cls.results = {}
        try:
            while not expected <= cls.results.keys():
                event = cls.standin.expect(lambda e: e["event"] == "result", 60,
                                           f"bridge results; missing {sorted(expected - cls.results.keys())}")
                cls.results[event["name"]] = event["data"]
            # The shell has run scripts in the page by now (event deliveries), which starts the
            # JavaScript engine in the program's own process: then the main thread's stack runs out.
            program.process.send_signal(signal.SIGUSR2)
            cls.overflow = program.wait(30)
        except BaseException:
            cls.tearDownClass()  # not called by unittest when setUpClass fails
            raise
        finally:
            program.kill()

    def test_callers(self):
        no_answer = {"none"}
        cases = [
            # (caller and command, expected outcome: "ok" value, "err" text, or no answer at all)
            ("local-greet", {"ok": GREETING}),
            ("local-inner-size", {"ok": {"width": 1280, "height": 800}}),
            ("local-greet2", {"err": "Command greet2 not found"}),
            ("local-close", {"err": "Command plugin:window|close not allowed by ACL"}),
            ("local-app-version", {"ok": "0.1.0"}),
            ("local-wrong-key", no_answer),
            ("local-missing-key", no_answer),
            ("remote-frame-greet", no_answer),
            ("data-frame", no_answer),
            ("sandboxed-frame", no_answer),
            ("srcdoc-frame", no_answer),
            ("hosted-has-global", {"ok": True}),
            ("hosted-greet", {"err": "Command greet not allowed by ACL"}),
            ("hosted-inner-size", {"err": "Command plugin:window|inner_size not allowed by ACL"}),
            # Its arguments are not read: a caller that may not call learns nothing more.
            ("hosted-greet-unread", {"err": "Command greet not allowed by ACL"}),
        ]
        for name, expected in cases:
            with self.subTest(caller=name):
                got = self.results[name]
                if expected is no_answer:
                    self.assertEqual(set(got), {"none"}, got)
                else:
                    self.assertEqual(got, expected)

    def test_hostile_input_is_answered_with_errors(self):
        self.assertEqual(self.results["local-oversized"], {"err": "request body exceeds 8388608 bytes"})
        self.assertEqual(self.results["local-deep"], {"err": "JSON nested deeper than 128 levels"})
        self.assertEqual(self.results["local-odd-names"], {
            "nul": {"err": "Command gr\0eet not found"},
            "bar": {"err": "Command plugin:window|inner_size|x not allowed by ACL"},
            "nonAscii": {"err": "Command grüßen not found"},
            "emptyPlugin": {"err": "Command plugin:| not allowed by ACL"},
        })
        self.assertEqual(self.results["local-burst"], {"answered": 10000})

    def test_local_origin_serves_the_page_with_its_media_types(self):
        served = self.results["local-served"]
        self.assertEqual(served["origin"], "wvshell://localhost")
        self.assertEqual(served["contentType"], "text/html")
        expected_types = {"/": "text/html", "/index.html": "text/html", "/x.css": "text/css",
                          "/x.png": "text/html", "/x.json": "application/json", "/a/b/c": "text/html"}
        for path, media_type in expected_types.items():
            with self.subTest(path=path):
                self.assertEqual(served["served"][path], {"type": media_type, "csp": None, "page": True})

    def test_a_stack_overflow_is_reported_once_the_engine_has_run_scripts(self):
        code, err = self.overflow
        self.assertEqual(code, -signal.SIGSEGV, err)
        self.assertTrue(err.endswith("\nthread 'main' has overflowed its stack\nfatal runtime error: stack overflow\n"),
                        err[-500:])

    def test_listeners_end_with_their_document(self):
        self.assertEqual(self.results["local-listeners-after-navigation"], {"received": []})

    def test_page_replacing_what_calls_use_cannot_read_the_key(self):
        program = harness.Program(self.display, harness.fresh_home(self), program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:key_probe.html",))
        self.addCleanup(program.kill)
        self.assertEqual(self.result("key-probe", 60), {"answer": {"err": "Command greet not allowed by ACL"}, "leaked": []})

    def test_what_a_refused_call_carried_goes_with_its_answer(self):
        # The engine frees what nothing holds as it collects, on a schedule of its own: what the
        # bridge still held of a call during a collection can stay until a full one, a long while
        # on an idle page. Right after a load, as here, the collector often comes round within
        # seconds anyway, so this catches a bridge that keeps what calls carried; what a page open
        # a while kept until a full collection is measured by bench/refused_memory.py, and the page
        # script's part is tested under Node (tests/scripts/bridge_bootstrap.test.js).
        program, window, _ = self.start_probe(harness.fresh_home(self), "refused_memory_probe.html",
                                              "refused-memory-ready")
        pages = harness.web_processes(program)
        self.assertTrue(pages, "the page has a web process")

        def memory():
            return sum(harness.anonymous_kib(pid) for pid in pages)
        before = memory()
        self.display.click_row(window, 0)
        self.assertEqual(self.result("refused-calls-answered", 60), ["Command greet not allowed by ACL"])
        # 160 MiB of arguments went by; less than one call's 8 MiB may stay (the engine's own caches).
        readings = []
        try:
            harness.wait_for(lambda: readings.append(memory()) or readings[-1] <= before + 6 * 1024, 30,
                             "the web process to give back what the calls carried")
        except AssertionError as error:
            raise AssertionError(f"{error}: {before // 1024} MiB before, {readings[-1] // 1024} MiB at the end") from None

    def test_file_manager_answers_later_and_the_bridge_goes_on(self):
        bus = harness.SessionBus()
        self.addCleanup(bus.close)
        manager = harness.FakeFileManager(bus)
        self.addCleanup(manager.close)
        program = harness.Program(self.display, harness.fresh_home(self), {"DBUS_SESSION_BUS_ADDRESS": bus.address},
                                  program=os.environ["NORVALIS_PROBE"], args=("reveal",))
        self.addCleanup(program.kill)
        self.assertEqual(manager.said(60), "ShowItems file:///tmp/norvalis-probe/report.txt")
        # The file manager holds the call: the program must go on answering.
        self.assertEqual(self.result("reveal-meanwhile"), {"ok": GREETING})
        manager.answer()
        self.assertEqual(self.result("reveal-answer"), {"ok": None})

    def test_remote_frame_cannot_reach_the_parents_bridge(self):
        self.assertEqual(self.results["remote-frame-parent"], {"parentBridge": "blocked", "ownBridge": "undefined"})


if __name__ == "__main__":
    unittest.main()
