"""Norvalis.exe and the test shell under Wine and Xvfb: the missing-runtime dialog and the main window."""
import json
import os
import re
import shutil
import sys
import tempfile
import unittest

from wine_session import WineSession, env_path, wait_exit

sys.path.insert(0, os.path.join(env_path("NORVALIS_SOURCE"), "tools"))
from window_icon_pixels import icon_rgba  # noqa: E402

FAILURE_REPORT = re.compile(
    r"thread 'main' failed at shell/win32/win32_shell\.cpp:\d+:\d+:\n"
    r"Failed to setup app: error encountered during webview creation: the WebView2 Runtime is not installed\n\Z")
TDF_ENABLE_HYPERLINKS, TDF_ALLOW_DIALOG_CANCELLATION = 0x0001, 0x0008
TDCBF_OK_BUTTON, TD_ERROR_ICON = 0x0001, 0xFFFE  # MAKEINTRESOURCE(-2)
IDOK = 1


def records(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class Session(unittest.TestCase):
    screen = "1600x1000x24"

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(cls.screen).start()
        cls.profile = cls.session.user_folder("AppData", "Local", "com.norvalisco.desktop")

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        self.scratch = tempfile.mkdtemp(prefix="norvalis-wine-")
        self.record = os.path.join(self.scratch, "record.jsonl")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def click_ok(self, dialog):
        ok = next(c for c in dialog["children"] if c["id"] == IDOK and c["visible"])
        left, top, right, bottom = ok["rect"]
        # Wine's task dialog ignores Escape, so the dialog is closed the other way a user can.
        self.session.click((left + right) // 2, (top + bottom) // 2)

    def expect_missing_runtime(self, program):
        """The program's missing-runtime dialog, closed with OK, then its end with 101 and its report."""
        dialog = self.session.find_window("Error")
        self.assertIn("Could not find the WebView2 Runtime.", " ".join(c["text"] for c in dialog["children"]))
        self.click_ok(dialog)
        code, _, err = wait_exit(program, timeout=60)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"), FAILURE_REPORT)  # stderr is a text stream: CRLF


class MissingRuntime(Session):
    def test_dialog_then_report_and_exit_101_without_a_window(self):
        program = self.session.spawn(env_path("NORVALIS_EXE"))
        dialog = self.session.find_window("Error")
        self.session.screenshot("missing-runtime-dialog.png")
        self.assertEqual(dialog["pid"], self.session.probe("find-window", "Error", 1000)["pid"])
        self.assertIn("error", self.session.probe("find-window", "Norvalis", 500), "no main window")
        shown = " ".join(c["text"] for c in dialog["children"])
        self.assertIn("Could not find the WebView2 Runtime.", shown)
        self.assertIn("You may have it installed on another user account, but it is not available for this one.", shown)
        # The runtime is looked for first: without it nothing is left on disk.
        self.assertFalse(os.path.exists(self.profile))

        self.click_ok(dialog)
        code, _, err = wait_exit(program, timeout=60)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"), FAILURE_REPORT)  # stderr is a text stream: CRLF
        self.assertFalse(os.path.exists(self.profile))

    def test_dialog_configuration_and_the_worker_thread(self):
        program = self.session.spawn(env_path("NORVALIS_TEST_SHELL"), "--engine", "webview2",
                                     "--record", self.session.windows_path(self.record))
        self.click_ok(self.session.find_window("Error"))
        code, _, err = wait_exit(program, timeout=60)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"), FAILURE_REPORT)  # stderr is a text stream: CRLF

        seen = {r["event"]: r for r in records(self.record)}
        self.assertEqual(seen["worker"], {"event": "worker", "stackReservation": 8388608, "description": "gen-definition"})
        url = env_path("NORVALIS_DOWNLOAD_URL")
        self.assertEqual(seen["dialog"], {
            "event": "dialog",
            "cbSize": True,
            "owner": 0,
            "flags": TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION,
            "commonButtons": TDCBF_OK_BUTTON,
            "customButtons": 0,
            "mainIcon": TD_ERROR_ICON,
            "title": "Error",
            "mainInstruction": None,
            "content": "Could not find the WebView2 Runtime.\n\n"
                       f'Make sure it is installed or download it from <A HREF="{url}">{url}</A>\n\n'
                       "You may have it installed on another user account, but it is not available for this one.",
            "callback": True,
        })

    def test_the_loader_decides_even_against_a_registration_without_the_runtime(self):
        """A registered version whose files are not there: the real loader still finds no runtime."""
        if not os.environ.get("NORVALIS_WEBVIEW2_LOADER"):
            self.skipTest("built without the WebView2 SDK: the registration alone decides")
        key = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        added = self.session.run("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.40", "/f")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.addCleanup(self.session.run, "reg", "delete", key, "/f")
        self.expect_missing_runtime(self.session.spawn(env_path("NORVALIS_EXE")))

    def test_without_the_loader_beside_it_the_registration_decides_what_the_user_is_told(self):
        """The loader is loaded at run time: Windows starts the program without it. With no runtime
        registered the user gets the missing-runtime dialog; with one registered, a dialog naming
        the missing file. Neither ends silently."""
        if not os.environ.get("NORVALIS_WEBVIEW2_LOADER"):
            self.skipTest("built without the WebView2 SDK")
        alone = os.path.join(self.scratch, "Norvalis.exe")
        shutil.copyfile(env_path("NORVALIS_EXE"), alone)

        self.expect_missing_runtime(self.session.spawn(alone))

        key = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
        added = self.session.run("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.40", "/f")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.addCleanup(self.session.run, "reg", "delete", key, "/f")
        program = self.session.spawn(alone)
        dialog = self.session.find_window("Error")
        shown = " ".join(c["text"] for c in dialog["children"])
        self.assertIn("a file of its installation is missing or damaged", shown)
        self.assertIn("WebView2Loader.dll", shown)
        self.click_ok(dialog)
        code, _, err = wait_exit(program, timeout=60)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"),
                         r"\nFailed to setup app: error encountered during webview creation: the WebView2 loader "
                         r"\".*\\WebView2Loader\.dll\" cannot be loaded: .+ \(os error \d+\)\n\Z")
        self.assertFalse(os.path.exists(self.profile))

    def test_a_loader_in_the_current_folder_is_not_taken(self):
        double = os.environ.get("NORVALIS_ENGINE_DOUBLE")
        if not double:
            self.skipTest("built without the WebView2 SDK: no engine double")
        alone = os.path.join(self.scratch, "program", "Norvalis.exe")
        current = os.path.join(self.scratch, "current")
        os.makedirs(os.path.dirname(alone))
        os.makedirs(current)
        shutil.copyfile(env_path("NORVALIS_EXE"), alone)
        shutil.copyfile(double, os.path.join(current, "WebView2Loader.dll"))
        log = os.path.join(self.scratch, "double.jsonl")
        self.expect_missing_runtime(
            self.session.spawn(alone, cwd=current, env={"WV2_DOUBLE_LOG": self.session.windows_path(log)}))
        self.assertFalse(os.path.exists(log), "the loader in the current folder was loaded")

    def test_a_dll_named_without_a_folder_never_comes_from_beside_the_program(self):
        shell = os.path.join(self.scratch, os.path.basename(env_path("NORVALIS_TEST_SHELL")))
        shutil.copyfile(env_path("NORVALIS_TEST_SHELL"), shell)
        shutil.copyfile(env_path("NORVALIS_PLANTED_DLL"), os.path.join(self.scratch, "planted.dll"))
        marker = os.path.join(self.scratch, "planted-loaded")
        program = self.session.spawn(shell, "--engine", "late-failure", "--record", self.session.windows_path(self.record),
                                     "--load-by-name", "planted.dll",
                                     env={"NORVALIS_PLANTED_LOG": self.session.windows_path(marker)})
        code, _, _ = wait_exit(program, timeout=120)
        self.assertEqual(code, 101)
        self.assertEqual([r for r in records(self.record) if r["event"] == "loadByName"],
                         [{"event": "loadByName", "loaded": False}])
        self.assertFalse(os.path.exists(marker))

    def test_an_engine_failing_after_the_window_exists_still_fails_start_up(self):
        program = self.session.spawn(env_path("NORVALIS_TEST_SHELL"), "--engine", "late-failure",
                                     "--record", self.session.windows_path(self.record))
        code, _, err = wait_exit(program, timeout=120)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"),
                         r"\nFailed to setup app: error encountered during webview creation: "
                         r"the stand-in engine gave up after starting\n\Z")

    def test_an_uncreatable_profile_folder_fails_start_up_with_no_dialog(self):
        """The profile folder is made once a runtime is found: the program runs beside the engine double."""
        double = os.environ.get("NORVALIS_ENGINE_DOUBLE")
        if not double:
            self.skipTest("built without the WebView2 SDK: no engine double")
        os.makedirs(os.path.dirname(self.profile), exist_ok=True)
        with open(self.profile, "w") as blocker:  # a file where the folder should be
            blocker.write("in the way")
        self.addCleanup(os.remove, self.profile)
        shutil.copyfile(env_path("NORVALIS_EXE"), os.path.join(self.scratch, "Norvalis.exe"))
        shutil.copyfile(double, os.path.join(self.scratch, "WebView2Loader.dll"))
        program = self.session.spawn(os.path.join(self.scratch, "Norvalis.exe"))
        code, _, err = wait_exit(program, timeout=120)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"), r"\nFailed to setup app: error encountered during webview creation: "
                              r"input/output error: cannot create the web view's profile folder \".*"
                              r"com\.norvalisco\.desktop\": .+\n\Z")
        self.assertIn("error", self.session.probe("find-window", "Error", 500))


class MainWindow(Session):
    """The test shell puts a plain child window where the browser would be."""

    def open_window(self):
        program = self.session.spawn(env_path("NORVALIS_TEST_SHELL"), "--engine", "stand-in",
                                     "--record", self.session.windows_path(self.record))
        self.addCleanup(lambda: program.poll() is None and program.kill())
        return program, self.session.find_window("Norvalis")

    def expected_position(self, window):
        work_left, work_top, work_right, work_bottom = window["workArea"]
        frame_left, frame_top, frame_right, _ = window["frame"]
        outer_width = 1280 + (frame_right - frame_left)
        outer_height = 800 + (0 - frame_top)  # only the part above the client area counts
        # Halves round toward zero, also when negative.
        return (work_left + int((work_right - work_left - outer_width) / 2),
                work_top + int((work_bottom - work_top - outer_height) / 2))

    def test_geometry_icon_limits_and_closing(self):
        program, window = self.open_window()
        self.session.screenshot(f"main-window-{self.screen}.png")
        self.assertEqual(window["client"], [1280, 800])
        self.assertEqual(tuple(window["window"][:2]), self.expected_position(window))
        frame = window["frame"]
        frame_width, frame_height = frame[2] - frame[0], frame[3] - frame[1]
        self.assertEqual(window["minTrack"], [1024 + frame_width, 700 + frame_height])

        style = window["style"]
        for name, bit in (("caption", 0x00C00000), ("system menu", 0x00080000), ("resizable", 0x00040000),
                          ("maximize", 0x00010000), ("minimize", 0x00020000), ("visible", 0x10000000)):
            self.assertTrue(style & bit, name)
        self.assertFalse(style & 0x01000000, "not maximized")
        self.assertFalse(window["exStyle"] & 0x00000008, "not topmost")
        self.assertTrue(window["exStyle"] & 0x00040000, "taskbar button")

        # The stand-in fills the client area.
        stand_in = [c for c in window["children"] if c["text"] == "stand-in engine"]
        self.assertEqual(len(stand_in), 1)
        left, top, right, bottom = stand_in[0]["rect"]
        self.assertEqual((left, top, right - left, bottom - top), (*window["clientOrigin"], 1280, 800))

        # Shrinking stops at the minimum client size; each limit holds on its own.
        for width, height, client in ((200, 200, [1024, 700]), (1400, 300, [1400 - frame_width, 700]),
                                      (300, 1000, [1024, 1000 - frame_height])):
            shrunk = self.session.probe("shrink", window["hwnd"], width, height)
            self.assertEqual(shrunk["client"], client, (width, height))

        seen = {r["event"]: r for r in records(self.record)}
        # The definition's 16x16 image as the small icon only; no large or class icon.
        ico = open(os.path.join(env_path("NORVALIS_SOURCE"), "icons", "icon.ico"), "rb").read()
        icons = seen["create"]
        self.assertEqual(icons["smallIcon"]["width"], 16)
        self.assertEqual(bytes.fromhex(icons["smallIcon"]["rgba"]), icon_rgba(ico))
        self.assertFalse(icons["bigIcon"])
        self.assertFalse(icons["classIcon"] or icons["classIconSmall"])
        self.assertEqual(seen["worker"]["stackReservation"], 8388608)
        # The taskbar groups the window under the application identifier, as the shortcut does; it
        # is set before the window exists.
        self.assertEqual(seen["appUserModelId"]["id"], "com.norvalisco.desktop")
        events = [r["event"] for r in records(self.record)]
        self.assertLess(events.index("appUserModelId"), events.index("prepare"))
        # The runtime is asked for before the profile folder exists.
        self.assertFalse(seen["prepare"]["profileFolderKnown"])
        self.assertEqual(self.session.unix_path(seen["create"]["profileFolder"]), self.profile)
        self.assertTrue(os.path.isdir(self.profile))
        self.assertEqual(seen["prepare"]["browserArguments"],
                         "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection")

        self.session.probe("close", window["hwnd"])
        code, _, err = wait_exit(program, timeout=60)
        self.assertEqual((code, err), (0, ""))


class MainWindowOnASmallScreen(MainWindow):
    """A work area smaller than the window: it keeps its size and starts left of and above the edge."""
    screen = "1024x600x24"

    def test_geometry_icon_limits_and_closing(self):
        program, window = self.open_window()
        self.assertEqual(window["client"], [1280, 800])
        x, y = self.expected_position(window)
        self.assertLess(x, 0)
        self.assertLess(y, 0)
        self.assertEqual(tuple(window["window"][:2]), (x, y))
        self.session.probe("close", window["hwnd"])
        self.assertEqual(wait_exit(program, timeout=60)[0], 0)


if __name__ == "__main__":
    unittest.main()
