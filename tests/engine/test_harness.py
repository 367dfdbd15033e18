"""The test fixtures themselves, where a fault of theirs would leave processes behind."""
import subprocess
import unittest
from unittest import mock

from Xlib import error as xerror

import harness


class VirtualDisplayTest(unittest.TestCase):
    def test_a_server_that_cannot_be_reached_is_stopped(self):
        # (what fails after the X server has started, as it is raised)
        failures = [("the X connection", "Display", xerror.DisplayConnectionError(":99", "refused")),
                    ("the session bus", "SessionBus", RuntimeError("dbus-daemon did not start"))]
        for what, name, failure in failures:
            with self.subTest(failing=what):
                started = []
                popen = subprocess.Popen

                def recorded(*args, **kwargs):
                    started.append(popen(*args, **kwargs))
                    return started[-1]

                target = harness.xdisplay if name == "Display" else harness
                with mock.patch.object(harness.subprocess, "Popen", recorded), \
                        mock.patch.object(target, name, side_effect=failure):
                    with self.assertRaises(type(failure)):
                        harness.VirtualDisplay()
                servers = [p for p in started if p.args[0] == "Xvfb"]
                for server in servers:
                    self.addCleanup(lambda p=server: p.poll() is None and (p.kill(), p.wait(10)))
                self.assertEqual(len(servers), 1)
                self.assertIsNotNone(servers[0].poll(), "the X server is still running")


if __name__ == "__main__":
    unittest.main()
