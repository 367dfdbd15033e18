"""The NSIS installer made by CPack: a per-user install into a folder of the user's own, upgrades in
place, the running program, the user's data on removal, and no elevation.

Wine starts every program elevated; the installer and uninstaller run as a user starts them on
Windows, with the user's limited token (`probe limited`).
"""
import filecmp
import glob
import json
import ntpath
import os
import shutil
import subprocess
import unittest

import pefile

from wine_session import WineSession, env_path, wait_exit

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvalis"
IDENTIFIER = "com.norvalisco.desktop"
# What NSIS answers when the script aborts (a refusal, or the user's Cancel).
ABORTED = 2


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = env_path("NORVALIS_BUILD")
        subprocess.run(["cpack", "-G", "NSIS"], cwd=build, check=True, timeout=600, stdout=subprocess.DEVNULL)
        found = glob.glob(os.path.join(build, "Norvalis-*-setup.exe"))
        assert len(found) == 1, found
        cls.installer = found[0]
        cls.session = WineSession().start()
        s = cls.session
        cls.user = os.path.basename(s.user_folder())
        cls.default_folder = s.user_folder("AppData", "Local", "Programs", "Norvalis")
        cls.shortcut = s.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                     "Norvalis.lnk")
        cls.data = [s.user_folder("AppData", "Local", IDENTIFIER), s.user_folder("AppData", "Roaming", IDENTIFIER)]
        cls.custom_folder = s.user_folder("Apps", "Norvalis")
        # Folders outside the user's own that an installer must refuse.
        cls.refused = ["C:\\Norvalis", cls.windows_user_path("..", "Public", "Norvalis"), cls.windows_user_path()]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        # Every test starts from a machine without Norvalis.
        self.session.run("reg", "delete", UNINSTALL_KEY, "/f")
        for folder in [self.default_folder, self.custom_folder, *self.data]:
            shutil.rmtree(folder, ignore_errors=True)
        for folder in self.refused:
            for name in ("Norvalis.exe", "Uninstall.exe", "WebView2Loader.dll"):
                path = os.path.join(self.session.unix_path(ntpath.normpath(folder)), name)
                if os.path.exists(path):
                    os.remove(path)
        if os.path.exists(self.shortcut):
            os.remove(self.shortcut)

    # --- helpers --------------------------------------------------------------------------------

    @classmethod
    def windows_user_path(cls, *parts):
        return "\\".join(["C:\\users", cls.user, *parts])

    def as_user(self, program, *args):
        """Runs a program with the user's limited token; its exit code."""
        answer = self.session.probe("limited", program, *args, timeout=300)
        self.assertIn("exit", answer, answer)
        return answer["exit"]

    def install(self, *args):
        return self.as_user(self.installer, "/S", *args)

    def uninstall(self, folder, *args):
        # The uninstaller copies itself elsewhere and returns at once unless told where it lives.
        return self.as_user(os.path.join(folder, "Uninstall.exe"), "/S", *args, "_?=" + self.windows_path(folder))

    def windows_path(self, unix_path):
        """A path inside the prefix's C: drive as Windows names it."""
        drive_c = os.path.join(self.session.prefix, "drive_c")
        return "C:\\" + os.path.relpath(unix_path, drive_c).replace("/", "\\")

    def registry_value(self, name):
        done = self.session.run("reg", "query", UNINSTALL_KEY, "/v", name)
        if done.returncode != 0:
            return None
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[0] == name:
                return fields[2].strip()
        return None

    def assert_installed_in(self, folder):
        program = os.path.join(folder, "Norvalis.exe")
        self.assertTrue(filecmp.cmp(program, env_path("NORVALIS_EXE"), shallow=False))
        shipped = ["Norvalis.exe", "Uninstall.exe"]
        if os.environ.get("NORVALIS_WEBVIEW2_LOADER"):  # loaded at run time from beside the program
            shipped.append("WebView2Loader.dll")
            self.assertTrue(filecmp.cmp(os.path.join(folder, "WebView2Loader.dll"),
                                        os.environ["NORVALIS_WEBVIEW2_LOADER"], shallow=False))
        self.assertEqual(sorted(os.listdir(folder)), shipped)
        self.assertTrue(os.path.isfile(self.shortcut))
        self.assertEqual(self.registry_value("InstallLocation"), self.windows_path(folder))
        self.assertEqual(self.registry_value("UninstallString"), '"' + self.windows_path(folder) + '\\Uninstall.exe"')

    def make_user_data(self):
        for folder in self.data:
            os.makedirs(os.path.join(folder, "EBWebView", "Default"), exist_ok=True)
            with open(os.path.join(folder, "EBWebView", "Default", "Cookies"), "wb") as f:
                f.write(b"session")

    def start_norvalis(self, folder):
        """Starts the installed program: with no WebView2 runtime under Wine it shows its dialog and,
        until that is closed, runs as any Norvalis does (holding its single-instance lock)."""
        program = self.session.spawn(os.path.join(folder, "Norvalis.exe"))
        dialog = self.session.find_window("Error", timeout_ms=60000)
        return program, dialog

    def close_norvalis(self, program, dialog):
        ok = next(c for c in dialog["children"] if c["id"] == 1 and c["visible"])
        left, top, right, bottom = ok["rect"]
        self.session.click((left + right) // 2, (top + bottom) // 2)
        code, _, _ = wait_exit(program, timeout=60)
        self.assertEqual(code, 101)

    # --- tests ----------------------------------------------------------------------------------

    def test_installs_for_the_user_and_uninstalls_keeping_the_users_data(self):
        self.assertEqual(self.install(), 0)
        self.assert_installed_in(self.default_folder)
        self.assertEqual(self.registry_value("DisplayVersion"), "0.1.0")
        self.make_user_data()

        self.assertEqual(self.uninstall(self.default_folder), 0)
        self.assertFalse(os.path.exists(os.path.join(self.default_folder, "Norvalis.exe")))
        self.assertFalse(os.path.exists(os.path.join(self.default_folder, "WebView2Loader.dll")))
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.registry_value("DisplayName"))
        # Unless asked, the profile (and with it the sign-in) stays.
        for folder in self.data:
            self.assertTrue(os.path.isfile(os.path.join(folder, "EBWebView", "Default", "Cookies")))

    def test_uninstalling_with_removedata_removes_the_users_data(self):
        self.assertEqual(self.install(), 0)
        self.make_user_data()
        outside = self.session.user_folder("AppData", "Local", IDENTIFIER + ".kept")
        os.makedirs(outside, exist_ok=True)
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        self.assertEqual(self.uninstall(self.default_folder, "/REMOVEDATA"), 0)
        for folder in self.data:
            self.assertFalse(os.path.exists(folder), folder)
        self.assertTrue(os.path.isdir(outside), "only the program's own folders go")
        self.assertIsNone(self.registry_value("DisplayName"))

    def test_an_upgrade_goes_where_the_program_is_and_keeps_the_users_data(self):
        self.assertEqual(self.install("/D=" + self.windows_user_path("Apps", "Norvalis")), 0)
        self.assert_installed_in(self.custom_folder)
        self.make_user_data()
        # Again with the default folder, and once naming another: both into the installed one.
        for args in ((), ("/D=" + self.windows_user_path("Elsewhere"),)):
            with self.subTest(args=args):
                os.remove(os.path.join(self.custom_folder, "Norvalis.exe"))
                self.assertEqual(self.install(*args), 0)
                self.assert_installed_in(self.custom_folder)
                self.assertFalse(os.path.exists(self.default_folder))
                self.assertFalse(os.path.exists(self.session.user_folder("Elsewhere")))
                for folder in self.data:
                    self.assertTrue(os.path.isfile(os.path.join(folder, "EBWebView", "Default", "Cookies")))
        self.assertEqual(self.uninstall(self.custom_folder), 0)
        self.assertIsNone(self.registry_value("DisplayName"))

    def test_an_entry_without_the_folder_is_upgraded_in_its_uninstallers_folder(self):
        # What installers before InstallLocation wrote.
        self.assertEqual(self.install("/D=" + self.windows_user_path("Apps", "Norvalis")), 0)
        self.session.run("reg", "delete", UNINSTALL_KEY, "/v", "InstallLocation", "/f")
        self.assertEqual(self.install(), 0)
        self.assert_installed_in(self.custom_folder)
        self.assertFalse(os.path.exists(self.default_folder))

    def test_a_folder_outside_the_users_own_is_refused(self):
        for folder in self.refused:
            with self.subTest(folder=folder):
                self.assertEqual(self.install("/D=" + folder), ABORTED)
                self.assertFalse(os.path.exists(os.path.join(self.session.unix_path(ntpath.normpath(folder)),
                                                             "Norvalis.exe")))
                self.assertIsNone(self.registry_value("DisplayName"))
                self.assertFalse(os.path.exists(self.shortcut))

    def test_a_running_norvalis_keeps_install_and_uninstall_from_touching_it(self):
        self.assertEqual(self.install(), 0)
        program, dialog = self.start_norvalis(self.default_folder)
        try:
            # Silent runs cannot ask, so they give up and leave everything as it is.
            self.assertEqual(self.install(), ABORTED)
            self.assertEqual(self.uninstall(self.default_folder), ABORTED)
            self.assert_installed_in(self.default_folder)
            # Run as a user runs it, the installer asks.
            asking = self.session.spawn(env_path("NORVALIS_PROBE"), "limited", self.installer)
            question = self.session.find_window("Norvalis 0.1.0 Setup", timeout_ms=60000)
            self.session.screenshot("installer-norvalis-running.png")
            self.assertIn("Norvalis is running. Close Norvalis, then choose Retry.",
                          [c["text"] for c in question["children"]])
            cancel = next(c for c in question["children"] if c["id"] == 2 and c["visible"])
            left, top, right, bottom = cancel["rect"]
            self.session.click((left + right) // 2, (top + bottom) // 2)
            _, out, _ = wait_exit(asking, timeout=60)
            self.assertEqual(json.loads(out.strip().splitlines()[-1]), {"exit": ABORTED})
        finally:
            self.close_norvalis(program, dialog)
        self.assertEqual(self.uninstall(self.default_folder), 0)
        self.assertIsNone(self.registry_value("DisplayName"))

    def test_files_that_cannot_be_removed_keep_the_uninstall_entry(self):
        self.assertEqual(self.install(), 0)
        holder = self.session.spawn(env_path("NORVALIS_PROBE"), "hold-file",
                                    self.windows_path(os.path.join(self.default_folder, "Norvalis.exe")))
        holding = json.loads(holder.stdout.readline())["holding"]
        try:
            self.assertEqual(self.uninstall(self.default_folder), ABORTED)
            self.assertTrue(os.path.exists(os.path.join(self.default_folder, "Norvalis.exe")))
            self.assertEqual(self.registry_value("InstallLocation"), self.windows_path(self.default_folder))
            self.assertTrue(os.path.isfile(self.shortcut))
        finally:
            self.session.probe("close", holding)
            wait_exit(holder, timeout=60)
        self.assertEqual(self.uninstall(self.default_folder), 0)
        self.assertIsNone(self.registry_value("DisplayName"))

    def test_the_installer_asks_for_no_elevation_and_keeps_data_from_executing(self):
        pe = pefile.PE(self.installer)
        self.assertEqual(pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertTrue(pe.OPTIONAL_HEADER.DllCharacteristics & pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"])
        manifests = [pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                     for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]
                     for name in kind.directory.entries for language in name.directory.entries]
        self.assertEqual(len(manifests), 1)
        self.assertRegex(manifests[0], rb'<requestedExecutionLevel\s+level="asInvoker"')

    def test_neither_runs_elevated(self):
        # Wine starts programs elevated, as "Run as administrator" would.
        done = self.session.run(self.installer, "/S", timeout=300)
        self.assertEqual(done.returncode, ABORTED)
        self.assertFalse(os.path.exists(self.default_folder))
        self.assertIsNone(self.registry_value("DisplayName"))
        self.assertEqual(self.install(), 0)
        uninstaller = os.path.join(self.default_folder, "Uninstall.exe")
        done = self.session.run(uninstaller, "/S", "_?=" + self.windows_path(self.default_folder), timeout=300)
        self.assertEqual(done.returncode, ABORTED)
        self.assert_installed_in(self.default_folder)


if __name__ == "__main__":
    unittest.main()
