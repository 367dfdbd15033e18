"""Linux desktop integration: the installed files, the Debian package and the RPM built from the same
install rules, and the installed program's window under Xvfb."""
import configparser
import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import harness

BUILD = os.environ["NORVALIS_BUILD_DIR"]
SOURCE = os.environ["NORVALIS_SOURCE"]
VERSION = os.environ["NORVALIS_VERSION"]
APP_ID = "com.norvalisco.desktop"
DESKTOP = f"share/applications/{APP_ID}.desktop"
METAINFO = f"share/metainfo/{APP_ID}.metainfo.xml"
ICON_IMAGES = {32: "32x32.png", 128: "128x128.png", 256: "128x128@2x.png"}
INSTALLED = {"bin/norvalis", DESKTOP, METAINFO, f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"} | {
    f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png" for size in ICON_IMAGES}


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def files_under(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, names in os.walk(root) for name in names}


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def scratch(test_class):
    folder = tempfile.mkdtemp(prefix="norvalis-package-")
    test_class.addClassCleanup(shutil.rmtree, folder, True)
    return folder


PACKAGE = {}


def setUpModule():
    """One .deb from CPack, on the same build and install rules, and its files unpacked with dpkg -x."""
    out = tempfile.mkdtemp(prefix="norvalis-deb-")
    unittest.addModuleCleanup(shutil.rmtree, out, True)
    made = run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out)
    if made.returncode != 0:
        raise RuntimeError("cpack failed:\n" + made.stdout + made.stderr)
    (deb,) = glob.glob(os.path.join(out, "*.deb"))
    root = os.path.join(out, "root")
    extracted = run("dpkg", "-x", deb, root)
    if extracted.returncode != 0:
        raise RuntimeError("dpkg -x failed: " + extracted.stderr)
    made = run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "RPM", "-B", out)
    if made.returncode != 0:
        raise RuntimeError("cpack failed:\n" + made.stdout + made.stderr)
    (rpm,) = glob.glob(os.path.join(out, "*.rpm"))
    PACKAGE.update(out=out, deb=deb, root=root, rpm=rpm)


class InstalledFiles(unittest.TestCase):
    """`cmake --install` into a scratch prefix."""

    @classmethod
    def setUpClass(cls):
        cls.prefix = scratch(cls)
        done = run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        assert done.returncode == 0, done.stderr

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_the_program_entry_icons_and_metadata_land_in_the_standard_places(self):
        self.assertEqual(files_under(self.prefix), INSTALLED)
        self.assertTrue(os.access(self.path("bin/norvalis"), os.X_OK))

    def test_the_desktop_entry_validates_and_leads_to_the_program_its_icon_and_its_window(self):
        checked = run("desktop-file-validate", self.path(DESKTOP))
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        entry = desktop_entry(self.path(DESKTOP))
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Norvalis")
        self.assertEqual(entry["Terminal"], "false")
        self.assertIn("Network", entry["Categories"].split(";"))
        # The launcher runs the installed binary; the program reads no argument, so none is passed.
        self.assertEqual(entry["Exec"], "norvalis")
        # The icon name resolves in the installed hicolor theme, and docks tie the window to the entry
        # by its class (checked against the running window below).
        self.assertTrue(glob.glob(self.path(f"share/icons/hicolor/*/apps/{entry['Icon']}.*")))
        self.assertEqual(entry["StartupWMClass"], APP_ID)

    def test_the_metadata_validates_and_describes_this_release(self):
        checked = run("appstreamcli", "validate", "--no-net", self.path(METAINFO))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        component = ET.parse(self.path(METAINFO)).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("name"), "Norvalis")
        self.assertEqual(component.findtext("launchable"), os.path.basename(DESKTOP))
        self.assertEqual(component.findtext("provides/binary"), "norvalis")
        self.assertEqual([r.get("version") for r in component.iter("release")], [VERSION])
        self.assertEqual(VERSION, "0.1.0")

    def test_each_themed_icon_is_the_emblem_at_its_folder_size(self):
        for size, image in ICON_IMAGES.items():
            with self.subTest(size=size):
                data = read(self.path(f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"))
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", data[16:24]), (size, size))
                self.assertEqual(data, read(os.path.join(SOURCE, "icons", image)))
        # The scalable icon is what the drawing script writes today, so it cannot drift from the images.
        sys.path.insert(0, os.path.join(SOURCE, "icons"))
        try:
            import draw_icons
        finally:
            sys.path.pop(0)
        svg = read(self.path(f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"))
        self.assertEqual(svg, draw_icons.svg())
        self.assertEqual(ET.fromstring(svg).tag, "{http://www.w3.org/2000/svg}svg")


class DebianPackage(unittest.TestCase):
    """The .deb that CPack makes from the same build and install rules."""

    @classmethod
    def setUpClass(cls):
        cls.deb, cls.root = PACKAGE["deb"], PACKAGE["root"]
        cls.out = scratch(cls)

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).stdout.strip()

    def depends(self):
        names = set()
        for clause in self.field("Depends").split(","):
            for alternative in clause.split("|"):
                names.add(alternative.split("(")[0].strip())
        return names

    def test_control_fields(self):
        info = run("dpkg-deb", "--info", self.deb)
        self.assertEqual(info.returncode, 0, info.stderr)
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Architecture")),
                         ("norvalis", VERSION, arch))
        self.assertEqual(os.path.basename(self.deb), f"norvalis_{VERSION}_{arch}.deb")

    def test_it_recommends_a_dictionary_for_spell_checking(self):
        # The first of the alternatives is what apt installs: a Hunspell dictionary where the engine's
        # spell checker looks for one.
        first = self.field("Recommends").split("|")[0].strip()
        files = run("dpkg", "--listfiles", first)
        self.assertEqual(files.returncode, 0, f"{first!r} is not installed here: {files.stderr}")
        self.assertTrue([f for f in files.stdout.split() if f.startswith("/usr/share/hunspell/") and f.endswith(".dic")])
        self.assertIn("hunspell-dictionary", self.field("Recommends"))

    def test_it_holds_the_installed_files_under_usr_and_no_libraries(self):
        self.assertEqual(files_under(self.root), {"usr/" + path for path in INSTALLED})
        listing = run("dpkg-deb", "--contents", self.deb).stdout
        for line in listing.splitlines():
            self.assertTrue(line.startswith(("drwxr-xr-x root/root", "-rw-r--r-- root/root",
                                             "-rwxr-xr-x root/root")), line)

    def test_it_depends_on_the_packages_of_every_library_the_program_loads(self):
        depends = self.depends()
        self.assertLessEqual({"libwebkit2gtk-4.1-0", "libgtk-3-0", "libbrotli1", "libc6"}, depends)
        binary = os.path.join(self.root, "usr/bin/norvalis")
        dynamic = run("readelf", "--dynamic", binary).stdout
        needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        for soname in needed:
            with self.subTest(library=soname):
                owners = run("dpkg", "--search", f"*/{soname}").stdout
                packages = {owner.split(":")[0].strip() for line in owners.splitlines()
                            for owner in line.split(": ")[0].split(",")}
                self.assertTrue(packages & depends, f"{soname} comes from {packages}, not in {depends}")

    def test_the_packaged_program_is_stripped(self):
        sections = run("readelf", "--section-headers", os.path.join(self.root, "usr/bin/norvalis")).stdout
        for section in (".symtab", ".debug_info", ".debug_line"):
            self.assertNotIn(f" {section} ", sections)

    def test_it_installs_against_this_machines_packages_and_purges_without_a_trace(self):
        # A scratch root whose package database lists what this machine has installed: the install
        # succeeds only if every dependency is met, without forcing anything.
        root = os.path.join(self.out, "dpkg-root")
        database = os.path.join(root, "var/lib/dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(database, folder))
        shutil.copy("/var/lib/dpkg/status", database)
        open(os.path.join(database, "available"), "w").close()
        dpkg = ["dpkg", f"--root={root}", "--log=/dev/null", "--force-not-root"]

        installed = run(*dpkg, "--install", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.assertEqual(files_under(os.path.join(root, "usr")), INSTALLED)
        purged = run(*dpkg, "--purge", "norvalis")
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        self.assertEqual(os.listdir(root), ["var"])
        self.assertFalse(os.path.exists(os.path.join(root, "usr")))


class RpmPackage(unittest.TestCase):
    """The RPM that CPack makes from the same build and install rules, read with rpm -qp and rpmlint."""

    @classmethod
    def setUpClass(cls):
        cls.rpm, cls.deb_root = PACKAGE["rpm"], PACKAGE["root"]
        cls.out = scratch(cls)

    def query(self, *options):
        done = run("rpm", "-qp", *options, self.rpm)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def tag(self, name):
        return self.query("--qf", f"%{{{name}}}")

    def test_its_name_version_and_what_it_says_of_itself(self):
        self.assertEqual((self.tag("NAME"), self.tag("VERSION"), self.tag("RELEASE"), self.tag("ARCH")),
                         ("norvalis", VERSION, "1", "x86_64"))
        self.assertEqual(os.path.basename(self.rpm), f"norvalis-{VERSION}-1.x86_64.rpm")
        self.assertEqual(self.tag("SUMMARY"), "A desktop window for the hosted application")
        self.assertIn("in a window of its own", self.tag("DESCRIPTION"))
        self.assertEqual(self.tag("VENDOR"), "norvalisco")
        # The desktop entry runs `norvalis` from the search path, so the files cannot move.
        self.assertEqual(self.tag("PREFIXES"), "(none)")
        # No scriptlets: the icon theme and desktop database are refreshed by their owners' triggers.
        self.assertEqual(self.query("--scripts"), "")

    def test_it_holds_the_debian_packages_files_and_no_folder_of_another_package(self):
        listing = self.query("--qf", "[%{FILEMODES:perms} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILEDIGESTS} %{FILENAMES}\n]")
        files = {}
        for line in listing.splitlines():
            perms, user, group, digest, name = line.split(" ", 4)
            files[name] = digest
            self.assertEqual((user, group), ("root", "root"), name)
            self.assertIn(perms, ("-rwxr-xr-x", "-rw-r--r--"), name)
        # Exactly the files (no folders: /usr/share/icons/hicolor/... belong to the icon theme).
        self.assertEqual(set(files), {"/usr/" + path for path in INSTALLED})
        self.assertEqual(self.tag("FILEDIGESTALGO"), "8")  # SHA-256
        for name, digest in files.items():
            with self.subTest(file=name):
                self.assertEqual(digest, hashlib.sha256(read(os.path.join(self.deb_root, name[1:]))).hexdigest())

    def test_it_requires_the_libraries_the_program_loads_by_their_sonames(self):
        requires = set(self.query("--requires").split("\n")) - {""}
        binary = os.path.join(self.deb_root, "usr/bin/norvalis")
        dynamic = run("readelf", "--dynamic", binary).stdout
        needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
        self.assertIn("libwebkit2gtk-4.1.so.0", needed)
        self.assertEqual({f"{soname}()(64bit)" for soname in needed}, {r for r in requires if r.endswith("()(64bit)")})
        # What Fedora's webkit2gtk4.1, gtk3 and libbrotli provide; no Debian package name.
        self.assertLessEqual({"libwebkit2gtk-4.1.so.0()(64bit)", "libgtk-3.so.0()(64bit)",
                              "libbrotlidec.so.1()(64bit)"}, requires)
        self.assertFalse([r for r in requires if r.startswith(("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6"))])
        self.assertEqual(self.query("--recommends").strip(), "(hunspell-en-US or myspell-en_US)")

    def test_rpmlint_finds_no_error(self):
        # The one error left is the missing OpenPGP signature, which the repository that
        # publishes the package adds with its own key (rpmsign --addsign); see the filter file.
        checked = run("rpmlint", "--rpmlintrc", os.path.join(SOURCE, "tests", "package", "rpmlintrc"), self.rpm)
        report = checked.stdout + checked.stderr
        self.assertEqual([line for line in report.splitlines() if ": E: " in line], [], report)
        self.assertRegex(report, r"\b0 errors\b")

    def test_it_installs_into_an_empty_root_and_erases_without_a_trace(self):
        root = os.path.join(self.out, "rpm-root")
        # Nothing of Fedora is here to satisfy the requirements, so they are not checked.
        rpm = ["rpm", f"--root={root}", "--dbpath=/var/lib/rpm"]
        for step in (["--initdb"], ["--install", "--nodeps", self.rpm]):
            done = run(*rpm, *step)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(files_under(os.path.join(root, "usr")), INSTALLED)
        self.assertEqual(run(*rpm, "-q", "norvalis").stdout.strip(), f"norvalis-{VERSION}-1.x86_64")
        done = run(*rpm, "--erase", "norvalis")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(files_under(os.path.join(root, "usr")), set())


def ico_first_image(path):
    """The icon file's first image (16x16 DIB) as _NET_WM_ICON cardinals: ARGB, rows top to bottom."""
    data = read(path)
    width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
    assert (width, height) == (16, 16)
    pixels = struct.unpack_from("<256I", data, offset + 40)  # little-endian BGRA reads as ARGB
    rows = [pixels[r * 16:(r + 1) * 16] for r in range(16)]
    return [p for row in reversed(rows) for p in row]


class InstalledWindow(unittest.TestCase):
    """The program from the package, started as a launcher would, in a private X server."""

    @classmethod
    def setUpClass(cls):
        cls.root = PACKAGE["root"]
        cls.display = harness.VirtualDisplay()
        cls.addClassCleanup(cls.display.close)

    def icons(self, window):
        prop = window.get_full_property(self.display.x.intern_atom("_NET_WM_ICON"), 0)
        values = [v & 0xFFFFFFFF for v in prop.value] if prop else []
        images, at = {}, 0
        while at + 2 <= len(values):
            width, height = values[at], values[at + 1]
            images[(width, height)] = values[at + 2:at + 2 + width * height]
            at += 2 + width * height
        return images

    def test_the_window_carries_the_entry_class_and_the_program_icon(self):
        usr = os.path.join(self.root, "usr")
        wm_class = desktop_entry(os.path.join(usr, DESKTOP))["StartupWMClass"]
        sixteen = ico_first_image(os.path.join(SOURCE, "icons", "icon.ico"))
        system_copy = f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png"
        cases = [
            # Installed: the theme has the larger images, the window offers them beside its own.
            ("installed theme", f"{usr}/share:/usr/share", [16, 32, 128, 256]),
            # Without the installed icons (a build tree): the definition's image alone.
            ("no themed icon", "/usr/share", [16]),
        ]
        for name, data_dirs, sizes in cases:
            with self.subTest(name):
                if sizes == [16] and os.path.exists(system_copy):
                    self.skipTest("the icon is installed on this machine")
                program = harness.Program(self.display, harness.fresh_home(self),
                                          extra_env={"XDG_DATA_DIRS": data_dirs},
                                          program=os.path.join(usr, "bin/norvalis"))
                try:
                    window = self.display.find_window("Norvalis")
                    self.assertEqual(window.get_wm_class(), (wm_class, wm_class))
                    images = self.icons(window)
                    self.assertEqual(sorted(w for w, h in images), sizes)
                    self.assertTrue(all(w == h for w, h in images))
                    self.assertEqual(images[(16, 16)], sixteen)
                    for (w, h), pixels in images.items():
                        self.assertTrue(any(p >> 24 for p in pixels), f"the {w}x{h} image is blank")
                    self.display.request_close(window)
                    code, err = program.wait()
                    self.assertEqual(code, 0, err)
                finally:
                    # The next case must not find this window.
                    program.kill()
                    harness.wait_for(lambda: all(t != "Norvalis" for _, t in self.display.toplevels()), 10,
                                     "the window to go")


if __name__ == "__main__":
    unittest.main()
