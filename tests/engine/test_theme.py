"""Light and dark in the real engine: what the desktop's settings portal says (faked on the
session's own bus), and what else makes GTK and the engine dark, decide the window's theme query,
the page's colour scheme and the web view's background, at start and while the program runs."""
import os
import time

import harness

DARK_BACKGROUND = (0x20, 0x20, 0x20)
WHITE = (0xFF, 0xFF, 0xFF)
# What the program waits for the portal, at most, without holding anything up meanwhile.
PORTAL_PATIENCE_S = 5


class Theme(harness.EngineTestCase):
    def start(self, env=None, mode="theme"):
        """The probe program in a fresh home; returns it with its window and the time the window
        appeared (time.monotonic())."""
        program = harness.Program(self.display, harness.fresh_home(self), extra_env=env,
                                  program=os.environ["NORVALIS_PROBE"], args=(mode,))
        self.addCleanup(program.kill)
        window = self.display.find_window("Norvalis", 60)
        return program, window, time.monotonic()

    def portal(self, **options):
        portal = harness.SettingsPortal(self.display.bus, **options)
        self.addCleanup(portal.close)
        return portal

    def pixel(self, window, dx=-20, dy=-20):
        """The colour on screen near the window's bottom right corner, where the probe page has nothing."""
        x, y, width, height = self.display.geometry(window)
        data = self.display.x.screen().root.get_image(x + width + dx, y + height + dy, 1, 1, harness.X.ZPixmap,
                                                      0xFFFFFFFF).data
        return data[2], data[1], data[0]

    def test_the_desktops_preference_at_start(self):
        rows = [
            # (name, the portal's options or none, extra environment, the theme expected)
            ("no portal", None, {}, "light"),
            ("version 2, no preference", dict(color_scheme=0), {}, "light"),
            ("version 2, prefers dark", dict(color_scheme=1), {}, "dark"),
            ("version 2, prefers light", dict(color_scheme=2), {}, "light"),
            ("version 1 (Read only), prefers dark", dict(version=1, color_scheme=1), {}, "dark"),
            ("version 1 (Read only), prefers light", dict(version=1, color_scheme=2), {}, "light"),
            ("a portal that never answers", dict(color_scheme=1, silent=True), {}, "light"),
            ("GTK_THEME=Adwaita:dark, no portal", None, {"GTK_THEME": "Adwaita:dark"}, "dark"),
            ("GTK_THEME=Adwaita:dark over a portal preferring light", dict(color_scheme=2),
             {"GTK_THEME": "Adwaita:dark"}, "dark"),
        ]
        for name, options, env, expected in rows:
            with self.subTest(name):
                portal = self.portal(**options) if options is not None else None
                program, window, shown = self.start(env)
                started = self.result("theme-start", 60)
                self.assertEqual(started, {"query": expected, "dark": expected == "dark"})
                if portal:
                    asked = portal.expect(lambda r: r.get("call"), 20, "the program's question")
                    calls = [r["call"] for r in portal.seen if r.get("call")]
                    self.assertEqual(calls, ["Read"] if options.get("version") == 1 else ["ReadOne"])
                    self.assertEqual(asked["args"], ["org.freedesktop.appearance", "color-scheme"])
                    # Asked before the window was built, and the window did not wait for the answer.
                    self.assertLess(shown - asked["time"], PORTAL_PATIENCE_S - 1, "the window waited for the portal")
                self.close_normally(program, window)
                if portal:
                    portal.close()

    def test_a_switch_while_running_reaches_the_page_and_the_background(self):
        portal = self.portal(color_scheme=0)
        program, window, _ = self.start()
        self.assertEqual(self.result("theme-start", 60), {"query": "light", "dark": False})
        harness.wait_for(lambda: self.pixel(window) == WHITE, 20, "the light page's white background")
        expected, seen = [], None
        # GNOME's "default" (0) after "prefer dark" is GTK's own light look here.
        for value, theme in ((1, "dark"), (2, "light"), (1, "dark"), (0, "light")):
            portal.set(value)
            expected.append(theme)
            while seen is None or len([s for s in seen if s.startswith("query:")]) < len(expected) or \
                    len([s for s in seen if s.startswith("media:")]) < len(expected):
                seen = self.result("theme-seen", 30)
            background = DARK_BACKGROUND if theme == "dark" else WHITE
            harness.wait_for(lambda: self.pixel(window) == background, 20, f"the {theme} background")
        for kind in ("media", "event", "query"):
            self.assertEqual([s.split(":")[1] for s in seen if s.startswith(kind + ":")], expected, kind)
        self.close_normally(program, window)

    def test_a_page_held_before_its_first_paint_shows_a_dark_view_on_a_dark_desktop(self):
        self.portal(color_scheme=1)
        # The stand-in answers after 10 s, with a light page: dark on screen is the window before it
        # (before its first page the engine draws nothing, and the window's dark theme shows).
        program, window, _ = self.start(mode="held:10000")
        harness.wait_for(lambda: max(self.pixel(window)) < 0x60, 10, "a dark window before the page")
        self.display.screenshot("theme-held-dark.png")
        self.close_normally(program, window)
