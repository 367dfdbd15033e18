"""The real program on a Wayland session (a headless weston), where GTK picks its Wayland backend."""
import json
import os
import unittest

import harness

APP_ID = "com.norvalisco.desktop"


class Wayland(harness.EngineTestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = harness.WaylandSession()
        try:
            cls.standin = harness.StandIn()
        except BaseException:
            cls.display.close()
            raise

    def window_requests(self, client):
        """The requests the program's window made of the compositor, by name: the last arguments of each."""
        last = {}
        for _, obj, request, args in self.display.requests(client):
            if obj.startswith(("xdg_toplevel@", "xdg_surface@")):
                last[request] = args
        return last

    def test_window_single_instance_and_placement(self):
        earlier = set(self.display.toplevels(APP_ID))  # windows of earlier tests' programs
        home = harness.fresh_home(self)
        program = harness.Program(self.display, home)
        self.addCleanup(program.kill)
        self.standin.expect(lambda e: e["event"] == "page" and e["path"] == "/login", 60, "the sign-in page")
        load = self.standin.expect(lambda e: e["event"] == "load" and e["path"] == "/login", 30, "its load event")
        # The page has the window's 1280x800 logical pixels.
        self.assertEqual(load["data"]["viewport"], [1280, 800, 1])
        new = lambda: [c for c in self.display.toplevels(APP_ID) if c not in earlier]
        clients = harness.wait_for(new, 10, "the window at the compositor")
        self.assertEqual(len(clients), 1)
        window = self.window_requests(clients[0])
        self.assertEqual(window["set_title"], json.dumps("Norvalis"))
        # The toolkit draws the title bar itself here: the window is the page and its bar.
        _, _, width, height = (int(v) for v in window["set_window_geometry"].split(", "))
        self.assertEqual(width, 1280)
        bar = height - 800
        self.assertGreaterEqual(bar, 0)
        self.assertEqual(window["set_min_size"], f"1024, {700 + bar}")
        self.assertNotIn("set_max_size", {k for k, v in window.items() if v != "0, 0"})

        # A second start in the same session opens nothing, touches no profile and ends with 0; the
        # first runs on with its one window.
        second = harness.fresh_home(self)
        code, err = harness.Program(self.display, second).wait(10)
        self.assertEqual(code, 0, err)
        self.assertEqual(os.listdir(second), [])
        self.assertEqual(new(), clients)
        self.assertIsNone(program.process.poll())

    def test_notification_reaches_the_desktop_and_a_click_reaches_the_page(self):
        service = harness.NotificationService(self.display.bus)
        self.addCleanup(service.close)
        home = harness.fresh_home(self)
        profile = os.path.join(home, "data", APP_ID)
        os.makedirs(profile)
        with open(os.path.join(profile, "permissions.json"), "w") as f:
            json.dump({"origins": {f"https://127.0.0.1:{harness.HOSTED_PORT}": {"notifications": "granted"}}}, f)
        # No input device on a headless compositor: the page shows its notification at load.
        program = harness.Program(self.display, home, program=os.environ["NORVALIS_PROBE"],
                                  args=("hosted:notification_probe.html#show-at-load",))
        self.addCleanup(program.kill)
        self.assertEqual(self.result("notification-ready", 60), {"permission": "granted"})
        shown = service.expect(lambda r: r.get("call") == "Notify", 30, "the notification")
        self.assertEqual((shown["app_name"], shown["summary"]), ("Norvalis", "Build finished"))
        service.invoke(shown["id"])
        self.result("notification-clicked")
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main()
