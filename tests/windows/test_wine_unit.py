"""The backend's Win32 pieces, tested on Wine with GoogleTest."""
import os
import unittest

from wine_session import WineSession, env_path


class Win32UnitTests(unittest.TestCase):
    def test_all_pass_under_wine(self):
        session = WineSession().start()
        try:
            done = session.run(env_path("NORVALIS_UNIT_TESTS"), "--gtest_color=no", timeout=300)
        finally:
            session.stop()
        output = done.stdout.decode("utf-8", "replace")
        print(output)
        self.assertEqual(done.returncode, 0, output[-4000:] + done.stderr.decode("utf-8", "replace")[-2000:])
        self.assertIn("[  PASSED  ]", output)


if __name__ == "__main__":
    unittest.main()
