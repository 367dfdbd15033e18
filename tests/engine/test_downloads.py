"""Downloads: every finished download is on disk under the name its message gives, none
overwrites another's file, and names too long for the file system are shortened."""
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
        x, y, _, _ = self.display.geometry(self.display.find_window("Norvalis"))
        self.display.xdotool("mousemove", "--sync", str(x + 160), str(y + 25), "click", "1")
        self.result("exports-started")

        # Every download ends with a message; a failed one says so in its title.
        total = sum(count for _, _, count, _ in rows)
        messages = harness.wait_for(
            lambda: (lambda titles: titles if len(titles) >= total else None)(
                [t for _, t in self.display.toplevels() if t.startswith("Download")]),
            60, f"{total} download messages")
        self.display.screenshot("downloads.png")
        self.assertEqual(messages, ["Download"] * total)

        saved = {}
        for entry in os.listdir(folder):
            with open(os.path.join(folder, entry)) as f:
                saved[entry] = f.read()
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


if __name__ == "__main__":
    unittest.main()
