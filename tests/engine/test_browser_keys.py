"""The browser's keys in the real program: reload, back and forward, find in page, print (a page's
own print() is in test_printing), and spelling in editable fields; keys a page handles itself stay
the page's."""
import os
import re
import unittest

import harness

KEYS_PAGE = "/probe/pages/keys_probe.html"
# Where the probe page's parts are, from the window's top-left corner.
KEEP, FIELD, NEXT, POPUP = (160, 25), (160, 65), (160, 105), (160, 145)


def edit_distance(a, b):
    """Letters to insert, delete or change to make one word the other."""
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (x != y))
    return row[-1]


class BrowserKeys(harness.EngineTestCase):
    def start(self, page="keys_probe.html", home=None, extra_env=None):
        home = home or harness.fresh_home(self)
        program = harness.Program(self.display, home, extra_env, program=os.environ["NORVALIS_PROBE"],
                                  args=(f"hosted:{page}",))
        self.addCleanup(program.kill)
        return program, home

    def ready(self, step="1"):
        return self.standin.expect(
            lambda e: e["event"] == "result" and e["name"] == "keys-ready" and e["data"]["step"] == step,
            30, f"the probe page at step {step}")["data"]

    def key_seen(self, key):
        return self.standin.expect(
            lambda e: e["event"] == "result" and e["name"] == "key" and e["data"]["key"] == key,
            30, f"the page to see {key}")["data"]

    def match_shown(self, match, what):
        return self.standin.expect(lambda e: e["event"] == "result" and e["name"] == "match-shown"
                                   and e["data"]["id"] == match, 30, what)

    def page_request(self):
        return self.standin.expect(lambda e: e["event"] == "page" and e["path"] == KEYS_PAGE, 30, "the page asked for")

    def open_find_bar(self):
        """Ctrl+F, and the bar open: the page has seen the key and left it (keys typed before then
        are the page's, as in a browser)."""
        self.display.xdotool("key", "ctrl+f")
        self.assertFalse(self.key_seen("f")["prevented"])

    def click(self, origin, at, button="1"):
        # No --sync: the pointer often rests there already, and a move that moves nothing is never
        # reported; the server takes the move and the click in order all the same.
        self.display.xdotool("mousemove", str(origin[0] + at[0]), str(origin[1] + at[1]), "click", button)

    def test_keys_the_page_leaves_alone(self):
        program, _ = self.start()
        self.ready()
        window = self.display.find_window("Norvalis")
        origin = self.display.geometry(window)[:2]

        # (key, the Cache-Control header the engine sends when it loads the page again: none for a
        # plain reload, which may revalidate what it holds)
        reloads = [("F5", None), ("ctrl+r", None), ("shift+F5", "no-cache"),
                   ("ctrl+F5", "no-cache"), ("ctrl+shift+r", "no-cache")]
        for key, cache in reloads:
            with self.subTest(key=key, page="focus in a field"):
                self.click(origin, FIELD)
                self.display.xdotool("key", key)
                self.assertEqual(self.page_request()["cache_control"], cache)
                self.assertEqual(self.ready()["type"], "reload")

        # Back and forward, from the second step of the page's history.
        self.click(origin, NEXT)
        self.ready("2")
        # (key or mouse button, the step the window shows after it)
        history = [("alt+Left", "1"), ("alt+Right", "2"), ("XF86Back", "1"), ("XF86Forward", "2"),
                   ("button 8", "1"), ("button 9", "2")]
        for key, step in history:
            with self.subTest(key=key, page=f"step {'2' if step == '1' else '1'}"):
                if key.startswith("button"):
                    # The pointer rests on the page, off the link.
                    self.display.xdotool("mousemove", str(origin[0] + 700), str(origin[1] + 400),
                                         "click", key.split()[1])
                else:
                    self.click(origin, FIELD)
                    self.display.xdotool("key", key)
                self.ready(step)

        # A page that handles a key itself keeps it: nothing of the browser's happens. After each,
        # the next key still reaches the page (no find bar or print dialog took the keyboard), and
        # the next load of the page is the one a key the page leaves alone asks for.
        for key in ("F5", "ctrl+r", "ctrl+f", "ctrl+p", "F3"):
            with self.subTest(key=key, page="keeps every key"):
                self.click(origin, KEEP)
                self.display.xdotool("key", key)
                self.assertTrue(self.key_seen(key.split("+")[-1])["prevented"])
                self.display.xdotool("key", "x")
                self.key_seen("x")
                self.assertNotIn("Print", [title for _, title in self.display.toplevels()])
                self.click(origin, FIELD)
                self.display.xdotool("key", "ctrl+shift+r")
                self.assertEqual(self.page_request()["cache_control"], "no-cache", "the kept key reloaded the page")
                self.ready("2")

        # Zoom keys are off: the page keeps its size.
        self.click(origin, FIELD)
        self.display.xdotool("key", "ctrl+plus", "ctrl+minus", "ctrl+0", "ctrl+plus", "y")
        self.assertEqual(self.key_seen("y")["width"], 1280)
        self.close_normally(program, window)

    def test_find_in_page(self):
        program, _ = self.start()
        self.ready()
        window = self.display.find_window("Norvalis")
        origin = self.display.geometry(window)[:2]
        self.click(origin, FIELD)
        self.open_find_bar()
        self.display.xdotool("type", "--delay", "30", "needle")
        # The first match is in view already; each step goes to the next, wrapping around.
        # (key, the match shown after it)
        steps = [("Return", "m2"), ("Return", "m3"), ("Return", "m1"), ("shift+Return", "m3"),
                 ("F3", "m1"), ("shift+F3", "m3"), ("ctrl+g", "m1")]
        for key, match in steps:
            with self.subTest(key=key):
                self.display.xdotool("key", key)
                self.match_shown(match, f"{match} shown")
        self.display.screenshot("find-bar.png")

        # Escape closes the bar and hands the keyboard back to the page: its keys, and the text
        # typed into the field that had the focus before.
        self.display.xdotool("key", "Escape")
        self.display.xdotool("type", "--delay", "30", "q")
        self.assertEqual(self.key_seen("q")["key"], "q")
        self.assertEqual(self.standin.expect(lambda e: e["event"] == "result" and e["name"] == "typed", 30,
                                             "the text typed into the field")["data"], {"id": "field", "value": "q"})
        self.display.screenshot("find-bar-closed.png")

        # Ctrl+F again: the bar comes back with the last search, which a step continues.
        self.open_find_bar()
        self.display.xdotool("key", "Return")
        self.match_shown("m2", "the search resumed")
        self.close_normally(program, window)

    def test_keys_in_a_popup(self):
        program, _ = self.start()
        self.ready()
        origin = self.display.geometry(self.display.find_window("Norvalis"))[:2]
        self.click(origin, POPUP)
        self.ready("popup")
        popup = self.display.find_window(f"127.0.0.1:{harness.HOSTED_PORT} \u2014 keys probe")
        # The page starts below the popup's origin bar.
        x, y = self.display.geometry(popup)[:2]
        popup_origin = (x, y + self.display.page_top(popup, (0xFF, 0xFF, 0xFF)))
        self.click(popup_origin, FIELD)
        self.display.xdotool("key", "F5")
        self.assertEqual(self.ready("popup")["type"], "reload")
        self.click(popup_origin, FIELD)
        self.open_find_bar()
        self.display.xdotool("type", "--delay", "30", "needle")
        self.display.xdotool("key", "Return")
        shown = self.match_shown("m2", "the popup's next match")
        self.assertIsNotNone(shown)
        self.display.screenshot("find-bar-popup.png")
        self.assertIsNone(program.process.poll())

    def test_ctrl_p_prints_the_page(self):
        home, papers = harness.home_with_folder(self, "XDG_DOCUMENTS_DIR", "Papers")
        program, _ = self.start(home=home)
        self.ready()
        window = self.display.find_window("Norvalis")
        origin = self.display.geometry(window)[:2]
        self.click(origin, FIELD)
        self.display.xdotool("key", "ctrl+p")
        dialog = self.display.find_window("Print")
        self.display.screenshot("print-dialog.png")
        # The first printer of the list (GTK's "Print to File", the only one here), taken at once.
        x, y, width, height = self.display.geometry(dialog)
        self.display.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 2), "key", "Down", "Return")
        self.result("beforeprint")
        printed = harness.wait_for(lambda: [n for n in os.listdir(papers) if n.endswith(".pdf")],
                                   60, "the printed file")
        with open(os.path.join(papers, printed[0]), "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")
        harness.wait_for(lambda: "Print" not in [title for _, title in self.display.toplevels()], 30, "the dialog gone")
        self.close_normally(program, window)


class Spelling(harness.EngineTestCase):
    def test_misspelled_word_gets_suggestions_in_the_context_menu(self):
        program = harness.Program(self.display, harness.fresh_home(self), {"LANG": "en_US.UTF-8", "WVS_TRACE": "1"},
                                  program=os.environ["NORVALIS_PROBE"], args=("hosted:spelling_probe.html",))
        self.addCleanup(program.kill)
        self.result("spelling-ready", 60)
        window = self.display.find_window("Norvalis")
        x, y, _, _ = self.display.geometry(window)
        # The spell checker is loaded when a field is first clicked or typed in, not with the page.
        with open(f"/proc/{program.process.pid}/maps") as maps:
            self.assertNotIn("/enchant-2/", maps.read())
        self.assertFalse([line for line in program.said if "spelling loaded" in line])
        self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 40), "click", "1")
        program.wait_said("spelling loaded", 30)
        self.display.xdotool("type", "--delay", "30", "I like brwn bread ")
        word = self.standin.expect(lambda e: e["event"] == "result" and e["name"] == "spelling-text"
                                   and e["data"]["text"] == "I like brwn bread ", 30, "the typed text")["data"]["word"]
        self.display.screenshot("spelling-marked.png")
        # The context menu on the word starts with the dictionary's suggestions; the first replaces it.
        before = set(self.display.stacking())
        self.display.xdotool("mousemove", "--sync", str(x + round(word["x"])), str(y + round(word["y"])), "click", "3")
        harness.wait_for(lambda: set(self.display.stacking()) - before, 30, "the context menu")
        self.display.xdotool("key", "Down", "Return")
        # (The page's reports travel apart and may come out of order: one of the typing may follow.)
        taken = self.standin.expect(lambda e: e["event"] == "result" and e["name"] == "spelling-text"
                                    and "brwn" not in e["data"]["text"], 30, "the suggestion taken")
        # Which suggestion comes first, and how it is written, is the dictionary's business (one
        # answers "brown", another "Brown"): a word near the misspelled one took its place.
        replaced = re.fullmatch(r"I like ([A-Za-z]+) bread ", taken["data"]["text"])
        self.assertIsNotNone(replaced, taken["data"]["text"])
        self.assertLessEqual(edit_distance(replaced.group(1).lower(), "brwn"), 2, replaced.group(1))
        self.close_normally(program, window)


if __name__ == "__main__":
    unittest.main()
