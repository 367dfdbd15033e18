"""The program file as Windows sees it, read with a real PE reader (pefile)."""
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
import zlib

import pefile

sys.path.insert(0, os.path.join(os.environ.get("NORVALIS_SOURCE", "../.."), "tools"))
from window_icon_pixels import icon_rgba  # noqa: E402

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033


def resources(pe):
    """{(type, name): (language, bytes)} over the whole resource directory."""
    out = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                key = (kind.id if kind.name is None else str(kind.name), name.id if name.name is None else str(name.name))
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                out.setdefault(key, []).append((language.id, data))
    return out


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack_from(">I", data, at + 8 + length)
        chunks.append((kind.decode(), body, crc == zlib.crc32(kind + body)))
        at += 12 + length
    return chunks


class ProgramFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.environ["NORVALIS_EXE"]
        cls.pe = pefile.PE(cls.path)
        cls.res = resources(cls.pe)

    def test_headers_gui_subsystem_console_entry_and_stack(self):
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual((header.SizeOfStackReserve, header.SizeOfStackCommit), (1048576, 4096))
        # Entered through the C runtime's console-style start-up (which calls main), not the GUI one.
        symbols = {}
        for line in open(os.environ["NORVALIS_MAP"], encoding="utf-8", errors="replace"):
            m = re.match(r"\s+0x([0-9a-f]+)\s+(mainCRTStartup|WinMainCRTStartup)\s*$", line)
            if m:
                symbols[m.group(2)] = int(m.group(1), 16)
        self.assertEqual(header.ImageBase + header.AddressOfEntryPoint, symbols["mainCRTStartup"])

    def test_asks_for_the_systems_protections(self):
        flags = self.pe.OPTIONAL_HEADER.DllCharacteristics
        wanted = {"IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                  "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"}
        for name in wanted:
            self.assertTrue(flags & pefile.DLL_CHARACTERISTICS[name], name)
        # A dynamic base needs the relocations to move the image.
        self.assertFalse(self.pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        self.assertTrue(getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", None), "no relocations")

    def test_imports_only_dlls_windows_takes_from_the_system_folder(self):
        imports = {e.dll.decode().lower(): {i.name.decode() for i in e.imports if i.name}
                   for e in self.pe.DIRECTORY_ENTRY_IMPORT}
        # The known DLLs, which Windows maps from the system folder whatever the search order, and
        # comctl32, whose version 6 the manifest has come from the side-by-side store. Anything else
        # would be looked for beside the program first, before main could restrict the search.
        system = {"advapi32.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
                  "ole32.dll", "shell32.dll", "user32.dll"}
        self.assertLessEqual(set(imports), system, "a DLL would be searched for beside the program")
        # The WebView2 loader ships beside the program but is loaded at run time, never imported.
        self.assertNotIn("webview2loader.dll", imports)
        self.assertIn("TaskDialogIndirect", imports["comctl32.dll"])
        self.assertIn("SetDefaultDllDirectories", imports["kernel32.dll"])
        imported = set().union(*imports.values())
        for late in ("SetThreadDescription", "SetProcessDpiAwarenessContext", "SetProcessDpiAwareness",
                     "SetProcessDPIAware", "GetDpiForMonitor", "GetDpiForWindow", "BCryptGenRandom"):
            self.assertNotIn(late, imported, f"{late} must be looked up at run time")
        self.assertNotIn("shcore.dll", imports)
        self.assertNotIn("bcrypt.dll", imports)

    def test_the_webview2_loader_ships_beside_the_program(self):
        loader = os.environ.get("NORVALIS_WEBVIEW2_LOADER")
        if not loader:
            self.skipTest("built without the WebView2 SDK")
        beside = os.path.join(os.path.dirname(self.path), "WebView2Loader.dll")
        self.assertEqual(open(beside, "rb").read(), open(loader, "rb").read())
        dll = pefile.PE(beside)
        self.assertEqual(dll.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertTrue(dll.is_dll())
        exports = {e.name.decode() for e in dll.DIRECTORY_ENTRY_EXPORT.symbols if e.name}
        self.assertLessEqual({"CreateCoreWebView2EnvironmentWithOptions", "GetAvailableCoreWebView2BrowserVersionString"},
                             exports)
        # The program names both entry points for its run-time look-up.
        program = open(self.path, "rb").read()
        for name in (b"CreateCoreWebView2EnvironmentWithOptions", b"GetAvailableCoreWebView2BrowserVersionString"):
            self.assertIn(name + b"\0", program)

    def test_exactly_the_seven_resources_in_english_us(self):
        sizes = {key: [(lang, len(data)) for lang, data in entries] for key, entries in self.res.items()}
        png_size = len(self.res[(RT_ICON, 4)][0][1])
        manifest_size = os.path.getsize(os.path.join(os.environ["NORVALIS_SOURCE"], "assets", "norvalis.manifest"))
        self.assertEqual(sizes, {
            (RT_ICON, 1): [(EN_US, 1128)],
            (RT_ICON, 2): [(EN_US, 4264)],
            (RT_ICON, 3): [(EN_US, 67624)],
            (RT_ICON, 4): [(EN_US, png_size)],
            (RT_GROUP_ICON, 32512): [(EN_US, 62)],
            # The resource compiler lays the version block out compactly: 480 bytes for these values.
            (RT_VERSION, 1): [(EN_US, 480)],
            (RT_MANIFEST, 1): [(EN_US, manifest_size)],
        })

    def test_icon_group_directory(self):
        data = self.res[(RT_GROUP_ICON, 32512)][0][1]
        self.assertEqual(struct.unpack_from("<HHH", data, 0), (0, 1, 4))
        entries = [struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i) for i in range(4)]
        png_size = len(self.res[(RT_ICON, 4)][0][1])
        self.assertEqual(entries, [
            (16, 16, 0, 0, 1, 32, 1128, 1),
            (32, 32, 0, 0, 1, 32, 4264, 2),
            (128, 128, 0, 0, 1, 32, 67624, 3),
            (0, 0, 0, 0, 1, 32, png_size, 4),  # 0 stands for 256
        ])

    def test_bitmap_images_headers_and_masks(self):
        for name, size in ((1, 16), (2, 32), (3, 128)):
            with self.subTest(size=size):
                data = self.res[(RT_ICON, name)][0][1]
                header = struct.unpack_from("<IiiHHIIiiII", data, 0)
                self.assertEqual(header, (40, size, 2 * size, 1, 32, 0, size * size * 4, 2835, 2835, 0, 0))
                color = data[40:40 + size * size * 4]
                stride = ((size + 31) // 32) * 4
                mask = data[40 + size * size * 4:]
                self.assertEqual(len(mask), stride * size)
                transparent = opaque = 0
                for row in range(size):  # both bottom-up, so rows correspond directly
                    for col in range(size):
                        alpha = color[(row * size + col) * 4 + 3]
                        bit = (mask[row * stride + col // 8] >> (7 - col % 8)) & 1
                        self.assertEqual(bit, 1 if alpha == 0 else 0, f"pixel {col},{row} alpha {alpha}")
                        transparent += alpha == 0
                        opaque += alpha == 255
                self.assertTrue(transparent and opaque, "the emblem sits on transparency")
                # Anti-aliased: some partly covered pixels at the edges.
                self.assertTrue(any(0 < color[i] < 255 for i in range(3, len(color), 4)))

    def test_large_image_is_a_bare_256_png(self):
        chunks = png_chunks(self.res[(RT_ICON, 4)][0][1])
        self.assertEqual([kind for kind, _, _ in chunks], ["IHDR", "IDAT", "IEND"])
        self.assertTrue(all(ok for _, _, ok in chunks), "chunk checksums")
        self.assertEqual(struct.unpack(">IIBBBBB", chunks[0][1]), (256, 256, 8, 6, 0, 0, 0))

    def test_first_image_is_the_window_icon(self):
        data = self.res[(RT_ICON, 1)][0][1]
        rows = [data[40 + r * 64:40 + (r + 1) * 64] for r in range(16)]
        rgba = b"".join(bytes((px[2], px[1], px[0], px[3])) for row in reversed(rows)
                        for px in (row[i:i + 4] for i in range(0, 64, 4)))
        self.assertEqual(len(rgba), 1024)
        # The compiled-in window icon is the same 1024 bytes, and the generator reads the same image.
        self.assertEqual(open(self.path, "rb").read().count(rgba), 1)
        self.assertEqual(icon_rgba(open(os.path.join(os.environ["NORVALIS_SOURCE"], "icons", "icon.ico"), "rb").read()),
                         rgba)

    def test_version_block(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(
            (fixed.Signature, fixed.StrucVersion, fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
             fixed.ProductVersionLS, fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType,
             fixed.FileSubtype, fixed.FileDateMS, fixed.FileDateLS),
            (0xFEEF04BD, 0x00010000, 0x00000001, 0, 0x00000001, 0, 0x3F, 0, 0x00040004, 1, 0, 0, 0))
        string_tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                string_tables += [(t.LangID, list(t.entries.items())) for t in info.StringTable]
            elif info.Key == b"VarFileInfo":
                translations += [v.entry for v in info.Var]
        self.assertEqual(string_tables, [(b"000004b0", [
            (b"CompanyName", b"norvalisco"),
            (b"FileDescription", b"Norvalis"),
            (b"FileVersion", b"0.1.0"),
            (b"ProductName", b"Norvalis"),
            (b"ProductVersion", b"0.1.0"),
        ])])
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_has_only_the_common_controls_dependency(self):
        data = self.res[(RT_MANIFEST, 1)][0][1]
        self.assertFalse(data.startswith(b"\xef\xbb\xbf"), "no byte-order mark")
        self.assertFalse(data.lstrip().startswith(b"<?xml"), "no XML declaration")
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        root = ET.fromstring(data.decode("utf-8"))
        self.assertEqual((root.tag, root.attrib), (ns + "assembly", {"manifestVersion": "1.0"}))
        self.assertEqual([e.tag for e in root.iter()],
                         [ns + "assembly", ns + "dependency", ns + "dependentAssembly", ns + "assemblyIdentity"])
        self.assertEqual(root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity").attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})


if __name__ == "__main__":
    unittest.main()
