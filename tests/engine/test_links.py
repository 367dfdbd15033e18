"""Link interception in the real engine: real clicks on a local page and on the hosted page.

Addresses handed to the desktop go through GIO's real default-handler lookup, to a recording
handler registered in the test's private XDG folders.
"""
import os
import time
import unittest

import harness

E = "https://example.com/"
# (row id, keys held, mouse button, address the desktop receives from a local page or None)
CLICKS = [
    ("blank-https", [], 1, E + "blank"),
    ("ctrl-http", ["ctrl"], 1, "http://example.com/ctrl"),
    ("shift-mailto", ["shift"], 1, "mailto:someone@example.com"),
    ("ctrl-tel", ["ctrl"], 1, "tel:+15550100"),
    ("shift-https-self", ["shift"], 1, E + "shift"),
    ("alt-blank", ["alt"], 1, None),
    ("meta-blank", ["meta"], 1, None),
    ("middle-blank", [], 2, None),
    ("right-blank", [], 3, None),
    ("upper-blank", [], 1, None),
    ("upper-blank-ctrl", ["ctrl"], 1, E + "upper-ctrl"),
    ("file-ctrl", ["ctrl"], 1, None),
    ("ftp-shift", ["shift"], 1, None),
    ("javascript-ctrl", ["ctrl"], 1, None),
    ("data-blank", [], 1, None),
    ("image-in-anchor", [], 1, E + "image"),
    ("shadow-in-anchor", [], 1, E + "shadow"),
    ("page-prevents", [], 1, None),
    ("page-stops", [], 1, None),
    ("sentinel", [], 1, E + "sentinel"),
]
ROWS = [c[0] for c in CLICKS]


class Links(harness.EngineTestCase):
    def prepare_home(self):
        home, record, _ = harness.recording_home(self)
        return home, record

    def opened(self, record):
        return harness.recorded(record)

    def run_clicks(self, mode):
        home, record = self.prepare_home()
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"], args=(mode,),
                                  extra_env={"XDG_DATA_DIRS": os.path.join(home, "data") + ":/usr/local/share:/usr/share"})
        self.addCleanup(program.kill)
        self.standin.expect(lambda e: e["event"] == "click" and e["name"] == "ready", 60, "the link page")
        window = self.display.find_window("Norvalis")
        reports = {}
        for row, (name, keys, button, _) in enumerate(CLICKS):
            # Far right: popups that ignored clicks open (800x600, in the middle of the screen) stay clear.
            cx, cy = self.display.row_point(window, row, across=1150)
            self.display.xdotool("mousemove", "--sync", str(cx), str(cy))
            for key in keys:
                self.display.xdotool("keydown", key)
            self.display.xdotool("click", str(button))
            for key in reversed(keys):
                self.display.xdotool("keyup", key)
            if button == 3:
                self.display.xdotool("key", "Escape")  # close the context menu
            if name not in ("page-stops", "right-blank"):
                event = self.standin.expect(lambda e: e["event"] == "click" and e["name"] == name, 20,
                                            f"the page's report of {name}")
                reports[name] = event["data"]
        return record, reports

    def test_local_page_hands_taken_over_links_to_the_desktop(self):
        record, reports = self.run_clicks("links")
        expected = [address for _, _, _, address in CLICKS if address]
        harness.wait_for(lambda: E + "sentinel" in self.opened(record), 30, "the sentinel address to open")
        self.assertEqual(sorted(self.opened(record)), sorted(expected))
        for name, _, button, address in CLICKS:
            if name in reports and button == 1:
                with self.subTest(row=name):
                    self.assertEqual(reports[name]["prevented"], address is not None or name == "page-prevents")
        # The window stayed on its page: the stand-in never saw a navigation to an example address.
        self.assertFalse([e for e in self.standin.seen if e["event"] == "page" and "example" in e.get("path", "")])

    def test_hosted_page_cancels_but_opens_nothing(self):
        record, reports = self.run_clicks("links-hosted")
        for name, _, button, address in CLICKS:
            if name in reports and button == 1:
                with self.subTest(row=name):
                    self.assertEqual(reports[name]["prevented"], address is not None or name == "page-prevents")
        # Give a refused call the time an allowed one takes to reach the recorder.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertEqual(self.opened(record), [])
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
