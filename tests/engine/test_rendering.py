"""WebGL, video and CSS animations on the screen, with the engine's compositing as the program
chooses it for this machine and with the engine made to composite (on a machine without a GPU, on
software GL): the program's choice must never cost a page one of them."""
import glob
import os
import shutil
import subprocess
import tempfile
import time

import harness

# (mode, the program's environment): the harness's own switch of the engine is taken out, so that
# the program decides; WEBKIT_FORCE_COMPOSITING_MODE is the engine's, which the program leaves to it.
MODES = [
    ("as chosen for the machine", {"WEBKIT_DISABLE_COMPOSITING_MODE": None}),
    ("composited", {"WEBKIT_DISABLE_COMPOSITING_MODE": None, "WEBKIT_FORCE_COMPOSITING_MODE": "1"}),
]
WEBGL_GREEN = (0, 204, 0)
VIDEO_BLUE = (0, 0, 255)
BOX = (200, 0, 200)


def near(color, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(color, wanted))


class Rendering(harness.EngineTestCase):
    @classmethod
    def setUpClass(cls):
        # Three seconds of one colour, in a codec the engine's GStreamer plays (VP8 in WebM).
        cls.media_dir = tempfile.mkdtemp(prefix="norvalis-media-")
        subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=blue", "num-buffers=90", "!",
                        "video/x-raw,width=160,height=120,framerate=30/1", "!", "vp8enc", "!", "webmmux", "!",
                        "filesink", f"location={os.path.join(cls.media_dir, 'clip.webm')}"], check=True, timeout=60)
        try:
            super().setUpClass()
        except BaseException:
            shutil.rmtree(cls.media_dir, True)
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.media_dir, True)

    def start(self, env):
        program = harness.Program(self.display, harness.fresh_home(self), {**env, "WVS_TRACE": "1"},
                                  program=os.environ["NORVALIS_PROBE"], args=("hosted:rendering_probe.html",))
        self.addCleanup(program.kill)
        window = self.display.find_window("Norvalis", 60)
        return program, window, self.display.geometry(window)[:2]

    def wait_for_screen(self, check, what, timeout=30):
        """Waits until check() holds for what the screen shows; on a time-out the screen is kept."""
        try:
            return harness.wait_for(check, timeout, what)
        except AssertionError:
            self.display.screenshot(f"rendering-{self.id().rsplit('.', 1)[-1]}.png")
            raise

    def test_webgl_draws(self):
        no_gpu = not glob.glob("/dev/dri/renderD*")
        for mode, env in MODES:
            with self.subTest(mode):
                program, window, (x, y) = self.start(env)
                reported = self.result("webgl", 60)
                self.assertTrue(reported["context"], reported)
                self.assertTrue(near(reported["pixel"], WEBGL_GREEN + (255,), 2), reported)
                self.wait_for_screen(lambda: near(self.display.pixels(x + 110, y + 60, 1, 1)[0][0], WEBGL_GREEN, 3),
                                     f"the WebGL canvas on screen ({mode})")
                # The choice and its reason are on the trace.
                choice = program.wait_said("compositing: ", 10)
                if env.get("WEBKIT_FORCE_COMPOSITING_MODE"):
                    self.assertIn("WEBKIT_FORCE_COMPOSITING_MODE is set", choice)
                elif no_gpu:
                    self.assertIn("no DRM render node", choice)
                    self.assertIn("compositing off", choice)
                self.close_normally(program, window)

    def test_video_plays(self):
        for mode, env in MODES:
            with self.subTest(mode):
                program, window, (x, y) = self.start(env)
                reported = self.result("video", 60)
                self.assertEqual(reported, {"playing": True, "width": 160})
                self.wait_for_screen(lambda: near(self.display.pixels(x + 90, y + 190, 1, 1)[0][0], VIDEO_BLUE, 40),
                                     f"the video's frame on screen ({mode})")
                self.close_normally(program, window)

    def test_css_animation_moves(self):
        def box_left(x, y):
            row = self.display.pixels(x + 10, y + 320, 500, 1)[0]
            return next((i for i, color in enumerate(row) if near(color, BOX, 8)), None)

        for mode, env in MODES:
            with self.subTest(mode):
                program, window, (x, y) = self.start(env)
                reported = self.result("animation", 60)
                self.assertEqual(reported["state"], "running", reported)
                self.assertGreater(reported["time"], 0, reported)
                # On screen the box is seen at three places at least as it slides.
                seen = set()

                def moved():
                    left = box_left(x, y)
                    if left is not None:
                        seen.add(left)
                    return len(seen) >= 3

                self.wait_for_screen(moved, f"the box sliding on screen ({mode}), seen at {seen}")
                self.close_normally(program, window)


if __name__ == "__main__":
    import unittest
    unittest.main()
