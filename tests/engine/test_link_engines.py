"""The link script's decisions in both engine families: WebKit (the program, on a hosted page) and
Chromium (headless, with a recording stand-in of the bridge), on one table of synthetic clicks."""
import json
import os
import re
import shutil
import subprocess
import unittest

import harness

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "link_cases.html")
E = "https://example.com/"
# Case name -> the address sent to the opener, or None when the click is left to the page.
EXPECTED = {
    "blank-left": E + "a?b#c", "blank-middle": None, "blank-right": None, "blank-alt": None,
    "blank-meta": None, "blank-ctrl-alt": None, "self-plain": None, "self-ctrl": E + "self",
    "self-shift": E + "self", "upper-plain": None, "upper-ctrl": E + "upper",
    "mailto-shift": "mailto:someone@example.com", "tel-ctrl": "tel:+15550100", "file-ctrl": None,
    "ftp-blank": None, "data-blank": None, "no-href": None,
    "relative": "RELATIVE", "span-inside": E + "span", "shadow-inside": E + "shadow",
    # An SVG link's target is not a text, so only Ctrl or Shift would take it over.
    "svg-inside": None,
    "page-cancels": None, "page-stops": "STOPPED",
    # An empty href resolves to the page's own address: taken over only where that is http(s).
    "empty-href": "PAGE",
}


def expected_for(base, page):
    """The table for a page at `page` whose origin is `base` (relative addresses depend on them)."""
    web = base.startswith("https://")
    resolved = {"RELATIVE": base + "/relative/path" if web else None, "PAGE": page if web else None}
    return {name: resolved.get(address, address) for name, address in EXPECTED.items()}


def check(test, report, base, page):
    results = report["results"]
    table = expected_for(base, page)
    for name, address in table.items():
        with test.subTest(case=name):
            if address == "STOPPED":
                test.assertEqual(results[name], {}, "the window never saw the click")
            elif name == "page-cancels":
                test.assertEqual(results[name], {"prevented": True})
            else:
                test.assertEqual(results[name], {"prevented": address is not None})
    if report["sent"] is not None:
        sent = [entry["args"]["url"] for entry in report["sent"]]
        for entry in report["sent"]:
            test.assertEqual(entry["command"], "plugin:opener|open_url")
            test.assertEqual(list(entry["args"]), ["url"])
        expected = [a for a in table.values() if a and a != "STOPPED"]
        test.assertEqual(sent, expected)


class LinkScriptInBothEngines(unittest.TestCase):
    def test_webkit_in_the_program(self):
        display = harness.VirtualDisplay()
        self.addCleanup(display.close)
        standin = harness.StandIn()
        self.addCleanup(standin.close)
        program = harness.Program(display, harness.fresh_home(self), program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:link_cases.html",))
        self.addCleanup(program.kill)
        report = standin.expect(lambda e: e["event"] == "result" and e["name"] == "link-cases", 60, "the cases")
        self.assertIsNone(report["data"]["sent"], "the program's own bridge was in place")
        base = f"https://127.0.0.1:{harness.HOSTED_PORT}"
        check(self, report["data"], base, base + "/probe/pages/link_cases.html")

    @unittest.skipUnless(shutil.which("chromium"), "Debian's chromium is not installed")
    def test_chromium_headless(self):
        home = harness.fresh_home(self)
        out = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={home}",
             "--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom", "file://" + PAGE],
            capture_output=True, text=True, timeout=120)
        match = re.search(r'<pre id="out">(.*?)</pre>', out.stdout, re.S)
        self.assertTrue(match and match.group(1), out.stderr[-2000:])
        report = json.loads(match.group(1).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"))
        check(self, report, "file://", "file://" + PAGE)


if __name__ == "__main__":
    unittest.main()
