"""The build-time permission resolver on small manifests: the paths the program's own data does not
take (deny lists, command scopes, remote profiles) and the data errors that must stop the build."""
import json
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep tools/ free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import resolve_permissions as rp  # noqa: E402


class Resolver(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def manifests(self, *raw):
        out = {}
        for i, body in enumerate(raw):
            path = os.path.join(self.dir.name, f"m{i}.json")
            with open(path, "w") as f:
                json.dump(body, f)
            m = rp.load_manifest(path)
            out[m["key"]] = m
        return out

    def profile(self, **fields):
        base = {"identifier": "p", "windows": ["main"], "webviews": [], "local": True, "remote": [],
                "permissions": [], "path": "profile.json"}
        base.update(fields)
        return base

    def fs(self):
        return {
            "key": "core:fs",
            "commands": ["read_file", "write_file"],
            "permissions": [
                {"identifier": "allow-home", "commands": {"allow": ["read_file"]},
                 "scope": {"allow": [{"path": "$HOME/*"}], "deny": [{"path": "$HOME/.ssh/*"}]}},
                {"identifier": "scope-tmp", "scope": {"allow": [{"path": "/tmp/*"}]}},
            ],
            "default": {"permissions": ["allow-read-file", "deny-write-file", "scope-tmp"]},
            "sets": {"everything": {"permissions": ["default", "allow-home", "allow-write-file"]}},
        }

    def test_naming_rule_gives_each_command_an_allow_and_a_deny(self):
        m = self.manifests(self.fs())["core:fs"]
        self.assertEqual(list(m["permissions"]),
                         ["allow-home", "allow-read-file", "allow-write-file", "deny-read-file", "deny-write-file",
                          "scope-tmp"])
        self.assertEqual(m["permissions"]["deny-write-file"]["deny"], ["write_file"])

    def test_sets_expand_recursively_and_each_permission_counts_once(self):
        manifests = self.manifests(self.fs())
        table = rp.resolve(manifests, [self.profile(permissions=["core:fs:everything", "core:fs:allow-read-file"])])
        allowed = dict(table["allowed"])
        self.assertEqual(sorted(allowed), ["plugin:fs|read_file", "plugin:fs|write_file"])
        # read_file: once from allow-read-file, once more from allow-home with its command scope
        self.assertEqual(len(allowed["plugin:fs|read_file"]), 2)
        self.assertEqual(dict(table["denied"]), {"plugin:fs|write_file": [0]})
        kinds = table["grantKinds"]
        scoped = [kinds[k]["scope"] for k in allowed["plugin:fs|read_file"]]
        self.assertEqual(scoped, [None, 1])
        self.assertEqual(table["commandScopes"], [(1, ([{"path": "$HOME/*"}], [{"path": "$HOME/.ssh/*"}]))])
        self.assertEqual(table["globalScopes"], [("fs", ([{"path": "/tmp/*"}], []))])

    def test_remote_profile_gives_remote_grants(self):
        manifests = self.manifests(self.fs())
        table = rp.resolve(manifests, [self.profile(local=False, remote=["https://*.example.com/*"],
                                                    permissions=["core:fs:allow-read-file"])])
        (command, kinds), = table["allowed"]
        self.assertEqual(table["grantKinds"][kinds[0]]["origin"], {"local": False, "url": "https://*.example.com/*"})
        text = rp.emit(manifests, [self.profile()], table)
        self.assertIn('wvs::RemoteOrigin{"https://*.example.com/*"}', text)

    def test_bad_data_stops_the_build(self):
        cases = {
            "unknown permission": ({"key": "a", "commands": ["x"]}, ["a:allow-y"]),
            "unknown manifest": ({"key": "a", "commands": ["x"]}, ["b:allow-x"]),
            "cycle": ({"key": "a", "commands": [], "sets": {"s": {"permissions": ["t"]}, "t": {"permissions": ["s"]}}},
                      ["a:s"]),
            "bare reference in a profile": ({"key": "a", "commands": ["x"]}, ["allow-x"]),
        }
        for name, (manifest, references) in cases.items():
            with self.subTest(name):
                manifests = self.manifests(manifest)
                with self.assertRaises(rp.DataError):
                    rp.resolve(manifests, [self.profile(permissions=references)])
        with self.assertRaises(rp.DataError):
            self.manifests({"key": "a", "commands": ["x", "x"]})
        with self.assertRaises(rp.DataError):
            self.manifests({"key": "a", "commands": ["x"], "permissions": [{"identifier": "allow-x"}]})
        with self.assertRaises(rp.DataError):
            self.manifests({"key": "a", "commands": ["x"],
                            "permissions": [{"identifier": "p", "commands": {"allow": ["nope"]}}]})
        with self.assertRaises(rp.DataError):
            rp.resolve(self.manifests({"key": "a", "commands": ["x"]}),
                       [self.profile(local=False, remote=[], permissions=["a:allow-x"])])

    def test_emitted_text_escapes_cpp_strings(self):
        self.assertEqual(rp.cpp_string('a"b\\c\u00e9'), '"a\\"b\\\\c\\303\\251"')


if __name__ == "__main__":
    unittest.main()
