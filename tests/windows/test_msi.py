"""The MSI for every user of a machine (wixl): its tables read back with msitools, and installs,
upgrades, a refused downgrade and silent removal under Wine's msiexec, with the users' data kept.

msiexec runs elevated here (Wine starts every program so), as it does for an administrator or a
deployment tool. Wine has no WebView2 Runtime; the tests register one as the runtime's installer
does (its "pv" value) where the MSI needs it, and remove it after, since other suites need none.
"""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import uuid

from wine_session import WineSession, env_path

SOURCE = env_path("NORVALIS_SOURCE")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import make_msi  # noqa: E402  the ProductCode the build derives

# Committed once; every version carries it.
UPGRADE_CODE = "{4FBB53DD-EFCC-41C5-8273-3F522F0F5C51}"
IDENTIFIER = "com.norvalisco.desktop"
RUNTIME_CLIENT = r"SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Per machine in the registry's 32-bit view, per user in HKCU (Microsoft's WebView2 distribution page).
RUNTIME_MACHINE = ("HKLM\\" + RUNTIME_CLIENT, "/reg:32")
RUNTIME_USER = ("HKCU\\" + RUNTIME_CLIENT, "/reg:64")
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
NSIS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Norvalis"
MSI_KEY = r"HKLM\Software\norvalisco\Norvalis"
# Windows exit codes reach Linux as their low byte.
SUCCESS, INSTALL_FAILURE = 0, 1603 & 0xFF


def msiinfo_table(msi, table):
    """Rows of a table as dicts (msiinfo export: names, types, key line, then the rows)."""
    out = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, text=True, check=True).stdout
    lines = out.split("\r\n") if "\r\n" in out else out.split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


class Msi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build = env_path("NORVALIS_BUILD")
        # The MSI as `scripts/build-windows --package` makes it, unsigned here (test_signing signs).
        env = {k: v for k, v in os.environ.items() if not k.startswith("NORVALIS_SIGN_")}
        subprocess.run(["cmake", "--build", build, "--target", "msi"], check=True, env=env, timeout=300,
                       stdout=subprocess.DEVNULL)
        (cls.msi,) = glob.glob(os.path.join(build, "Norvalis-*.msi"))
        cls.stage = os.path.join(build, "msi-stage")
        cls.scratch = tempfile.mkdtemp(prefix="norvalis-msi-")
        # An older version whose program differs (any other PE file will do), and a newer one.
        old_stage = os.path.join(cls.scratch, "old")
        os.makedirs(old_stage)
        shutil.copy(env_path("NORVALIS_PROBE"), os.path.join(old_stage, "Norvalis.exe"))
        cls.old_program = os.path.join(old_stage, "Norvalis.exe")
        cls.older = cls.make("0.0.9", old_stage)
        cls.newer = cls.make("0.2.0", cls.stage)
        subprocess.run(["cpack", "-G", "NSIS"], cwd=build, check=True, env=env, timeout=600, stdout=subprocess.DEVNULL)
        (cls.setup,) = glob.glob(os.path.join(build, "Norvalis-*-setup.exe"))
        cls.session = WineSession().start()
        s = cls.session
        cls.folder = os.path.join(s.prefix, "drive_c", "Program Files", "Norvalis")
        cls.data = [s.user_folder("AppData", "Local", IDENTIFIER), s.user_folder("AppData", "Roaming", IDENTIFIER)]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    @classmethod
    def make(cls, version, stage):
        out = os.path.join(cls.scratch, f"Norvalis-{version}.msi")
        subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "make_msi.py"), "--stage", stage,
                        "--version", version, "--icon", os.path.join(SOURCE, "icons", "icon.ico"),
                        "--output", out], check=True, timeout=120)
        return out

    def setUp(self):
        # Every test starts from a machine without Norvalis or the runtime, and leaves it so.
        self.clean()
        self.addCleanup(self.clean)

    def clean(self):
        for msi in (self.msi, self.older, self.newer):
            self.msiexec("/x", msi)
        for key, view in (RUNTIME_MACHINE, RUNTIME_USER):
            self.session.run("reg", "delete", key, "/f", view)
        self.session.run("reg", "delete", NSIS_KEY, "/f")
        for folder in [self.folder, *self.data, self.session.user_folder("AppData", "Local", "Programs", "Norvalis")]:
            shutil.rmtree(folder, ignore_errors=True)
        shortcut = self.shortcut()
        if shortcut:
            os.remove(shortcut)

    # --- helpers --------------------------------------------------------------------------------

    def msiexec(self, action, msi, *args):
        return self.session.run("msiexec", action, self.session.windows_path(msi), "/qn", *args,
                                timeout=300).returncode

    def register_runtime(self, where=RUNTIME_MACHINE, version="120.0.2210.144"):
        key, view = where
        done = self.session.run("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f", view)
        self.assertEqual(done.returncode, 0, done.stderr)

    def query(self, key, name):
        done = self.session.run("reg", "query", key, "/v", name)
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[0] == name:
                return fields[2].strip()
        return None

    def entries(self):
        """The Add or Remove Programs entries named Norvalis: {key: DisplayVersion}."""
        out = self.session.run("reg", "query", UNINSTALL, "/s").stdout.decode("utf-8", "replace")
        found, key = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
            elif line.split(None, 2)[:2] == ["DisplayName", "REG_SZ"] and line.split(None, 2)[2].strip() == "Norvalis":
                found[key] = self.query(key, "DisplayVersion")
        return found

    def shortcut(self):
        # Where this Wine's msiexec puts ProgramMenuFolder: Windows gives an install for all users
        # the common Start menu, this Wine the installing user's.
        found = [p for p in (os.path.join(self.session.prefix, "drive_c", "ProgramData", "Microsoft", "Windows",
                                          "Start Menu", "Programs", "Norvalis.lnk"),
                             self.session.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                                      "Programs", "Norvalis.lnk"))
                 if os.path.isfile(p)]
        self.assertLessEqual(len(found), 1, found)
        return found[0] if found else None

    def assert_installed(self, program, version):
        self.assertTrue(filecmp.cmp(os.path.join(self.folder, "Norvalis.exe"), program, shallow=False))
        self.assertEqual(list(self.entries().values()), [version])
        self.assertIsNotNone(self.shortcut())
        self.assertEqual(self.query(MSI_KEY, "InstallLocation"), "C:\\Program Files\\Norvalis\\")

    def assert_removed(self):
        self.assertFalse(os.path.exists(self.folder))
        self.assertEqual(self.entries(), {})
        self.assertIsNone(self.shortcut())
        self.assertIsNone(self.query(MSI_KEY, "InstallLocation"))

    def make_user_data(self):
        for folder in self.data:
            os.makedirs(os.path.join(folder, "EBWebView", "Default"), exist_ok=True)
            with open(os.path.join(folder, "EBWebView", "Default", "Cookies"), "wb") as f:
                f.write(b"session")

    def assert_user_data_kept(self):
        for folder in self.data:
            self.assertTrue(os.path.isfile(os.path.join(folder, "EBWebView", "Default", "Cookies")), folder)

    # --- the tables -----------------------------------------------------------------------------

    def test_the_product_its_codes_and_its_entry(self):
        props = {r["Property"]: r["Value"] for r in msiinfo_table(self.msi, "Property")}
        self.assertEqual((props["ProductName"], props["ProductVersion"], props["Manufacturer"]),
                         ("Norvalis", "0.1.0", "norvalisco"))
        self.assertEqual(props["ALLUSERS"], "1")  # per machine
        self.assertEqual(props["ARPPRODUCTICON"], "norvalis.ico")
        self.assertEqual([r["Name"] for r in msiinfo_table(self.msi, "Icon")], ["norvalis.ico"])
        codes = {}
        for msi, version in ((self.older, "0.0.9"), (self.msi, "0.1.0"), (self.newer, "0.2.0")):
            table = {r["Property"]: r["Value"] for r in msiinfo_table(msi, "Property")}
            self.assertEqual(table["UpgradeCode"], UPGRADE_CODE)
            codes[version] = table["ProductCode"]
            # Each version's own, and the same each time it is built.
            self.assertEqual(uuid.UUID(codes[version]), uuid.UUID(make_msi.product_code(make_msi.DEFAULT_WXS, version)))
        self.assertEqual(len(set(codes.values())), 3)
        summary = subprocess.run(["msiinfo", "suminfo", self.msi], capture_output=True, text=True, check=True).stdout
        self.assertIn("x64;1033", summary)

    def test_files_go_to_program_files_and_the_shortcut_to_the_start_menu(self):
        directories = {r["Directory"]: r for r in msiinfo_table(self.msi, "Directory")}
        self.assertEqual((directories["INSTALLFOLDER"]["Directory_Parent"], directories["INSTALLFOLDER"]["DefaultDir"]),
                         ("ProgramFiles64Folder", "Norvalis"))
        files = sorted(r["FileName"] for r in msiinfo_table(self.msi, "File"))
        self.assertEqual(files, sorted(os.listdir(self.stage)))  # what the NSIS installer carries too
        self.assertIn("Norvalis.exe", files)
        components = msiinfo_table(self.msi, "Component")
        self.assertTrue(all(int(c["Attributes"]) & 0x100 for c in components), "64-bit components")
        (shortcut,) = msiinfo_table(self.msi, "Shortcut")
        self.assertEqual((shortcut["Directory_"], shortcut["Name"], shortcut["Target"]),
                         ("ProgramMenuFolder", "Norvalis", "[INSTALLFOLDER]Norvalis.exe"))

    def test_the_upgrade_rules_and_the_launch_conditions(self):
        upgrades = {r["ActionProperty"]: r for r in msiinfo_table(self.msi, "Upgrade")}
        # Older versions are found to be removed; a newer one is only detected, and refuses this.
        older, newer = upgrades["WIX_UPGRADE_DETECTED"], upgrades["WIX_DOWNGRADE_DETECTED"]
        self.assertEqual((older["UpgradeCode"], older["VersionMin"], older["VersionMax"]), (UPGRADE_CODE, "", "0.1.0"))
        self.assertEqual((newer["VersionMin"], int(newer["Attributes"]) & 0x2), ("0.1.0", 0x2))
        sequence = {r["Action"] for r in msiinfo_table(self.msi, "InstallExecuteSequence")}
        self.assertLessEqual({"FindRelatedProducts", "RemoveExistingProducts", "AppSearch", "LaunchConditions"}, sequence)
        conditions = {r["Condition"]: r["Description"] for r in msiinfo_table(self.msi, "LaunchCondition")}
        self.assertEqual(conditions["NOT WIX_DOWNGRADE_DETECTED"], "A newer version of Norvalis is already installed.")
        runtime = next(d for c, d in conditions.items() if "WEBVIEW2_MACHINE" in c)
        self.assertIn("Microsoft Edge WebView2 Runtime", runtime)
        locators = {r["Signature_"]: r for r in msiinfo_table(self.msi, "RegLocator")}
        self.assertEqual({(r["Root"], r["Key"], r["Name"]) for r in locators.values() if "EdgeUpdate" in r["Key"]},
                         {("2", RUNTIME_CLIENT, "pv"), ("1", "Software" + RUNTIME_CLIENT[8:], "pv")})

    # --- under msiexec --------------------------------------------------------------------------

    def test_without_the_webview2_runtime_nothing_is_installed(self):
        for case, version in (("none registered", None), ("an empty registration", "0.0.0.0")):
            with self.subTest(case):
                if version:
                    self.register_runtime(version=version)
                self.assertEqual(self.msiexec("/i", self.msi), INSTALL_FAILURE)
                self.assert_removed()

    def test_installs_for_every_user_and_is_removed_silently_keeping_the_users_data(self):
        for where in (RUNTIME_MACHINE, RUNTIME_USER):
            with self.subTest(runtime=where[0].split("\\")[0]):
                self.clean()
                self.register_runtime(where)
                self.assertEqual(self.msiexec("/i", self.msi), SUCCESS)
                self.assert_installed(os.path.join(self.stage, "Norvalis.exe"), "0.1.0")
                self.assertEqual(sorted(os.listdir(self.folder)), sorted(os.listdir(self.stage)))
                self.make_user_data()
                self.assertEqual(self.msiexec("/x", self.msi), SUCCESS)
                self.assert_removed()
                self.assert_user_data_kept()

    def test_an_older_version_is_replaced_in_place_and_a_newer_one_is_never_downgraded(self):
        self.register_runtime()
        self.assertEqual(self.msiexec("/i", self.older), SUCCESS)
        self.assert_installed(self.old_program, "0.0.9")
        self.make_user_data()
        self.assertEqual(self.msiexec("/i", self.msi), SUCCESS)
        self.assert_installed(os.path.join(self.stage, "Norvalis.exe"), "0.1.0")  # one entry, the new files
        self.assert_user_data_kept()

        self.assertEqual(self.msiexec("/i", self.newer), SUCCESS)
        self.assertEqual(list(self.entries().values()), ["0.2.0"])
        self.assertEqual(self.msiexec("/i", self.msi), INSTALL_FAILURE)
        self.assertEqual(list(self.entries().values()), ["0.2.0"])
        self.assertEqual(self.msiexec("/x", self.newer), SUCCESS)
        self.assert_removed()
        self.assert_user_data_kept()

    def test_the_msi_and_the_setup_program_refuse_to_install_over_each_other(self):
        self.register_runtime()
        # The setup program installs for the user, with the user's own rights.
        installed = self.session.probe("limited", self.setup, "/S", timeout=300)
        self.assertEqual(installed.get("exit"), 0, installed)
        nsis_folder = self.query(NSIS_KEY, "InstallLocation")
        self.assertTrue(nsis_folder)
        self.assertEqual(self.msiexec("/i", self.msi), INSTALL_FAILURE)
        self.assertEqual(self.entries(), {})
        uninstall = self.session.probe("limited", nsis_folder + "\\Uninstall.exe", "/S", "_?=" + nsis_folder, timeout=300)
        self.assertEqual(uninstall.get("exit"), 0, uninstall)

        self.assertEqual(self.msiexec("/i", self.msi), SUCCESS)
        refused = self.session.probe("limited", self.setup, "/S", timeout=300)
        self.assertEqual(refused.get("exit"), 2, refused)
        self.assertIsNone(self.query(NSIS_KEY, "InstallLocation"))
        self.assert_installed(os.path.join(self.stage, "Norvalis.exe"), "0.1.0")


if __name__ == "__main__":
    unittest.main()
