"""The file of remembered permission answers: whatever is found in its place, the program starts,
keeps the answers it cannot read aside instead of overwriting them, and replaces the file whole."""
import json
import os
import stat
import unittest

import harness

ORIGIN = f"https://127.0.0.1:{harness.HOSTED_PORT}"
EARLIER = {"origins": {"https://a.example": {"notifications": "granted"}, "https://b.example": {"camera": "denied"}}}
EARLIER_TEXT = json.dumps(EARLIER).encode()
DAMAGED = EARLIER_TEXT.replace(b'"camera"', b'"camera\x00')
CUT_SHORT = EARLIER_TEXT[:len(EARLIER_TEXT) // 2]
TOO_LARGE = EARLIER_TEXT[:-1] + b" " * (2 << 20) + b"}"


class AnswersFile(harness.EngineTestCase):
    def start(self, home):
        return self.start_probe(home, "notification_probe.html", "notification-ready")

    def allow(self, window):
        self.display.click_row(window, 0, sync=False)
        prompt = self.display.find_window("Permission request")
        # Deny and Allow share the bottom row of the prompt, in that order.
        x, y, width, height = self.display.geometry(prompt)
        self.display.xdotool("mousemove", str(x + 3 * width // 4), str(y + height - 12), "click", "1")
        self.assertEqual(self.result("notify"), {"answer": "granted"})

    def test_whatever_is_in_the_files_place_nothing_is_lost(self):
        # (case, what is there before the start: bytes of a file, "fifo", or ("symlink"|"hardlink",
        # bytes of the other file), the answers read then, the bytes kept aside)
        rows = [
            ("one damaged byte", DAMAGED, {}, DAMAGED),
            ("a write cut short", CUT_SHORT, {}, CUT_SHORT),
            ("too large", TOO_LARGE, {}, TOO_LARGE),
            ("a FIFO", "fifo", {}, None),
            ("a link to /dev/zero", ("symlink", "/dev/zero"), {}, None),
            ("a link to answers elsewhere", ("symlink", EARLIER_TEXT), EARLIER["origins"], None),
            ("a second hard link", ("hardlink", EARLIER_TEXT), EARLIER["origins"], None),
        ]
        for case, before, earlier, aside in rows:
            with self.subTest(case=case):
                home = harness.fresh_home(self)
                profile = os.path.join(home, "data", "com.norvalisco.desktop")
                os.makedirs(profile)
                answers = os.path.join(profile, "permissions.json")
                other = os.path.join(home, "elsewhere.json")
                if before == "fifo":
                    os.mkfifo(answers)
                elif isinstance(before, tuple):
                    kind, target = before
                    if isinstance(target, bytes):
                        with open(other, "wb") as f:
                            f.write(target)
                    else:
                        other = target
                    (os.symlink if kind == "symlink" else os.link)(other, answers)
                else:
                    with open(answers, "wb") as f:
                        f.write(before)

                program, window, ready = self.start(home)
                self.assertEqual(ready, {"permission": "default"})
                self.allow(window)
                err = self.close_normally(program, window)

                # The file is now a file of its own, holding every answer.
                self.assertTrue(stat.S_ISREG(os.lstat(answers).st_mode))
                self.assertEqual(stat.S_IMODE(os.lstat(answers).st_mode), 0o600)
                with open(answers) as f:
                    self.assertEqual(json.load(f), {"origins": {**earlier, ORIGIN: {"notifications": "granted"}}})
                # What was there is untouched, or kept aside and reported.
                if isinstance(before, tuple) and isinstance(before[1], bytes):
                    with open(other, "rb") as f:
                        self.assertEqual(f.read(), before[1])
                kept = os.path.join(profile, "permissions-damaged.json")
                if aside is None:
                    self.assertFalse(os.path.exists(kept))
                else:
                    with open(kept, "rb") as f:
                        self.assertEqual(f.read(), aside)
                    self.assertIn(f"moved to {kept}", err)
                # No write was left half done.
                self.assertEqual([n for n in os.listdir(profile) if n.startswith((".permissions", ".goutputstream"))], [])

if __name__ == "__main__":
    unittest.main()
