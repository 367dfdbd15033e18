"""Downloads: every finished download is on disk and in the one list of downloads, none overwrites
another's file, names too long for the file system are shortened, and a page asks before it
downloads several files by itself."""
import json
import os
import unittest
import urllib.parse

import harness

# The engine writes a download to "<name>.wkdownload" first: a saved name leaves room for that.
NAME_MAX = 255
PARTIAL_SUFFIX = ".wkdownload"


def saved_name(suggested, number):
    """The name the n-th download of a name is saved under: the stem shortened by whole characters
    until the name, numbered from the second on, fits beside the engine's partial file."""
    stem, ext = os.path.splitext(suggested)
    tail = (f" ({number})" if number else "") + ext
    while len((stem + tail).encode()) + len(PARTIAL_SUFFIX) > NAME_MAX:
        stem = stem[:-1]
    return stem + tail


SEVERAL = "Download several files?"


class Downloads(harness.EngineTestCase):
    def test_simultaneous_downloads_of_one_name_and_long_names(self):
        # (export, suggested name, copies started at once, a file of that name is there already).
        # Names of 245 to 255 bytes fit the file system, but not with the engine's suffix added.
        rows = [
            ("clash", "report.csv", 4, True),
            ("greek", "x" + "αβγδεζηθικ" * 12 + ".csv", 1, False),  # 245 bytes: cut inside a letter
            ("cjk", "a" + "報告書" * 33 + ".csv", 2, False),  # 302 bytes: longer than any name
        ]
        home, folder = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Fetched")
        for _, name, _, present in rows:
            if present:
                with open(os.path.join(folder, name), "w") as f:
                    f.write("the user's own file\n")
        exports = [{"group": group, "name": name, "count": count} for group, name, count, _ in rows]
        page = "download_probe.html?" + urllib.parse.urlencode({"exports": json.dumps(exports)})
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"], args=("hosted:" + page,))
        self.addCleanup(program.kill)
        self.assertEqual(self.result("download-ready", 60), {"exports": len(rows)})
        self.display.click_row(self.display.find_window("Norvalis"), 0)
        self.result("exports-started")

        # The frames' downloads are the page's, not the user's: after the first, the page asks once.
        self.display.answer(self.display.find_window(SEVERAL), accept=True)

        def finished():
            entries = os.listdir(folder)
            if len(entries) < total or any(e.endswith(PARTIAL_SUFFIX) for e in entries):
                return None
            contents = {}
            for entry in entries:
                with open(os.path.join(folder, entry)) as f:
                    contents[entry] = f.read()
            return contents if all(contents.values()) else None
        total = sum(count for _, _, count, _ in rows) + sum(present for *_, present in rows)
        saved = harness.wait_for(finished, 60, f"{total} files in the download folder")
        # One list reports them all.
        self.display.screenshot("downloads.png")
        self.assertEqual([t for _, t in self.display.toplevels() if t.startswith("Download")], ["Downloads"])

        for group, name, count, present in rows:
            with self.subTest(export=group):
                if present:
                    self.assertEqual(saved.pop(name), "the user's own file\n")
                first = 1 if present else 0
                expected = {saved_name(name, n): f"{group} {n - first}\n" for n in range(first, first + count)}
                got = {entry: saved.pop(entry) for entry in expected if entry in saved}
                # Each copy once: which copy gets which name is the order the responses come in.
                self.assertEqual(sorted(got), sorted(expected))
                self.assertEqual(sorted(got.values()), sorted(expected.values()))
        self.assertEqual(saved, {}, "other files in the download folder (partial files left behind?)")
        self.assertIsNone(program.process.poll())

    def test_a_page_asks_once_before_it_downloads_several_files(self):
        manager = harness.FakeFileManager(self.display.bus)
        self.addCleanup(manager.close)
        home, folder = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Fetched")
        program, window, _ = self.start_probe(home, "flood_probe.html", "flood-ready")
        x, y, _, _ = self.display.geometry(window)
        script, link = 0, 1  # the probe page's rows

        def saved(count):
            return harness.wait_for(lambda: (lambda files: files if len(files) == count else None)(
                sorted(f for f in os.listdir(folder) if not f.endswith(PARTIAL_SUFFIX))), 30, f"{count} files")

        def several():
            return [t for _, t in self.display.toplevels()].count(SEVERAL)

        # (what the user does, the answer to the question it raises, the files saved after it).
        # The user's own clicks never ask; the page's own downloads after its first ask once per
        # page, and what was answered holds for the page's later ones; the page loaded again asks
        # afresh, and its downloads after a "Block" are not saved.
        rows = [("click the link", None, 1), ("click the link", None, 2),
                ("a script's five downloads", "Allow", 7), ("F5, then a script's five downloads", "Block", 8),
                ("click the link", None, 9)]
        for action, accept, files in rows:
            with self.subTest(action=action):
                if action.startswith("F5"):
                    self.display.xdotool("mousemove", str(x + 700), str(y + 400), "click", "1", "key", "F5")
                    self.result("flood-ready")
                if action.startswith("click"):
                    self.display.click_row(window, link, sync=False)
                else:
                    self.display.click_row(window, script, sync=False)
                    question = self.display.find_window(SEVERAL)
                    self.assertEqual(several(), 1)
                    self.display.answer(question, accept=accept == "Allow")
                    self.result("script-downloads-started")
                    harness.wait_for(lambda: several() == 0, 30, "the question answered")
                self.assertEqual(len(saved(files)), files)
        self.assertEqual(several(), 0)

        # One list reports them all; its newest row's "Show in Folder" shows the file there.
        downloads = self.display.find_window("Downloads")
        self.assertEqual([t for _, t in self.display.toplevels()].count("Downloads"), 1)
        self.display.screenshot("downloads-list.png")
        left, top, width, _ = self.display.geometry(downloads)
        self.display.xdotool("mousemove", str(left + width - 60), str(top + 30), "click", "1")
        newest = max(os.listdir(folder), key=lambda f: os.path.getmtime(os.path.join(folder, f)))
        call, uri = manager.said(30).split(" ", 1)
        self.assertEqual((call, urllib.parse.unquote(urllib.parse.urlsplit(uri).path)), ("ShowItems", os.path.join(folder, newest)))
        self.close_normally(program, window)


if __name__ == "__main__":
    unittest.main()
