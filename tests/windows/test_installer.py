"""The NSIS installer made by CPack: a per-user install with a Start-menu shortcut, and its removal."""
import filecmp
import glob
import os
import subprocess
import unittest

from wine_session import WineSession, env_path


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = env_path("NORVALIS_BUILD")
        subprocess.run(["cpack", "-G", "NSIS"], cwd=build, check=True, timeout=600, stdout=subprocess.DEVNULL)
        found = glob.glob(os.path.join(build, "Norvalis-*-setup.exe"))
        assert len(found) == 1, found
        cls.installer = found[0]
        cls.session = WineSession().start()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_installs_for_the_user_and_uninstalls(self):
        s = self.session
        folder = s.user_folder("AppData", "Local", "Programs", "Norvalis")
        shortcut = s.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Norvalis.lnk")
        done = s.run(self.installer, "/S", timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        program = os.path.join(folder, "Norvalis.exe")
        self.assertTrue(filecmp.cmp(program, env_path("NORVALIS_EXE"), shallow=False))
        shipped = ["Norvalis.exe", "Uninstall.exe"]
        if os.environ.get("NORVALIS_WEBVIEW2_LOADER"):  # loaded at run time from beside the program
            shipped.append("WebView2Loader.dll")
            self.assertTrue(filecmp.cmp(os.path.join(folder, "WebView2Loader.dll"),
                                        os.environ["NORVALIS_WEBVIEW2_LOADER"], shallow=False))
        self.assertEqual(sorted(os.listdir(folder)), shipped)
        self.assertTrue(os.path.isfile(shortcut))
        # Per user: the uninstall entry is the user's, not the machine's.
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvalis"
        query = s.run("reg", "query", key, "/v", "DisplayVersion")
        self.assertIn("0.1.0", query.stdout.decode("utf-8", "replace"))

        # The uninstaller copies itself elsewhere and returns at once unless told where it lives.
        done = s.run(os.path.join(folder, "Uninstall.exe"), "/S", "_?=" + s.windows_path(folder),
                     timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(program))
        self.assertFalse(os.path.exists(os.path.join(folder, "WebView2Loader.dll")))
        self.assertFalse(os.path.exists(shortcut))
        self.assertNotEqual(s.run("reg", "query", key).returncode, 0)


if __name__ == "__main__":
    unittest.main()
