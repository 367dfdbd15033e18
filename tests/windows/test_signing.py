"""Authenticode signing of the Windows files with a throwaway certificate made here: the program, the
installer, its uninstaller and the MSI verify against the test's root (and the chain they carry), a
changed byte breaks each, and a certificate that cannot sign or verify fails the build.

The certificate chain: root -> intermediate -> code-signing certificate; the PKCS#12 file holds the
last two, the verifier trusts only the root, so a signature verifies only if it carries the chain.
"""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import pefile

from wine_session import WineSession, env_path

SOURCE = env_path("NORVALIS_SOURCE")
SIGN = os.path.join(SOURCE, "tools", "sign_windows_file.sh")
PASSWORD = "correct horse 7d2f"
EXTENSIONS = """
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def make_certificates(folder):
    def openssl(*args):
        done = run("openssl", *args, cwd=folder)
        assert done.returncode == 0, done.stderr

    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(EXTENSIONS)
    for name, subject in (("root", "Norvalis Test Root"), ("other-root", "Another Root")):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem",
                "-days", "2", "-subj", f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, issuer, subject, extensions in (("intermediate", "root", "Norvalis Test Intermediate", "ca"),
                                              ("signer", "intermediate", "Norvalis Test Signer/O=norvalisco", "signer")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", f"/CN={subject}")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{issuer}.pem", "-CAkey", f"{issuer}.key",
                "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", "ext.cnf", "-extensions", extensions)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(PASSWORD + "\n")
    with open(os.path.join(folder, "wrong-password"), "w") as f:
        f.write("not it\n")
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "intermediate.pem",
            "-out", "signer.p12", "-passout", "file:password")


def verify(path, ca):
    return run("osslsigncode", "verify", "-CAfile", ca, "-in", path)


def flip_byte(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0x01]))


def signed_byte(path):
    """An offset inside the bytes the signature covers: the code, or the MSI's embedded cabinet."""
    if path.endswith(".msi"):
        with open(path, "rb") as f:
            return f.read().index(b"MSCF") + 100
    pe = pefile.PE(path, fast_load=True)
    text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
    return text.PointerToRawData + text.SizeOfRawData // 2


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = env_path("NORVALIS_BUILD")
        cls.folder = tempfile.mkdtemp(prefix="norvalis-signing-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        make_certificates(cls.folder)
        cls.root = os.path.join(cls.folder, "root.pem")
        cls.env = dict({k: v for k, v in os.environ.items() if not k.startswith("NORVALIS_SIGN_")},
                       NORVALIS_SIGN_PKCS12=os.path.join(cls.folder, "signer.p12"),
                       NORVALIS_SIGN_PASSWORD_FILE=os.path.join(cls.folder, "password"),
                       NORVALIS_SIGN_CA_FILE=cls.root)
        # The installer and the MSI, made as `scripts/package` makes them with a certificate.
        out = os.path.join(cls.folder, "nsis")
        made = run("cpack", "-G", "NSIS", "-B", out, cwd=cls.build, env=cls.env)
        assert made.returncode == 0, made.stdout + made.stderr
        cls.log = made.stdout + made.stderr
        (cls.installer,) = glob.glob(os.path.join(out, "Norvalis-*-setup.exe"))
        made = run("cmake", "--build", cls.build, "--target", "msi", env=cls.env)
        assert made.returncode == 0, made.stdout + made.stderr
        cls.log += made.stdout + made.stderr
        (msi,) = glob.glob(os.path.join(cls.build, "Norvalis-*.msi"))
        cls.msi = shutil.copy(msi, cls.folder)
        # The program as the MSI carries it.
        unpacked = os.path.join(cls.folder, "msi-files")
        os.makedirs(unpacked)
        done = run("msiextract", "-C", unpacked, cls.msi)
        assert done.returncode == 0, done.stderr
        (cls.program,) = glob.glob(os.path.join(unpacked, "**", "Norvalis.exe"), recursive=True)
        # The uninstaller exists once the installer has run: install, keep a copy, uninstall.
        session = WineSession().start()
        try:
            cls.uninstaller = cls.installed_uninstaller(session)
        finally:
            session.stop()
        # Signed programs must not be left in the build folder for other suites to compare with.
        run("cmake", "--build", cls.build, "--target", "msi",
            env={k: v for k, v in os.environ.items() if not k.startswith("NORVALIS_SIGN_")})

    @classmethod
    def installed_uninstaller(cls, session):
        folder = session.user_folder("AppData", "Local", "Programs", "Norvalis")
        answer = session.probe("limited", cls.installer, "/S", timeout=300)
        assert answer.get("exit") == 0, answer
        copy = shutil.copy(os.path.join(folder, "Uninstall.exe"), os.path.join(cls.folder, "Uninstall.exe"))
        windows_folder = "C:\\" + os.path.relpath(folder, os.path.join(session.prefix, "drive_c")).replace("/", "\\")
        answer = session.probe("limited", os.path.join(folder, "Uninstall.exe"), "/S", "_?=" + windows_folder, timeout=300)
        assert answer.get("exit") == 0, answer
        return copy

    def signed_files(self):
        return {"program": self.program, "installer": self.installer, "uninstaller": self.uninstaller, "MSI": self.msi}

    def test_each_file_verifies_against_the_root_with_sha256_and_the_chain_it_carries(self):
        for name, path in self.signed_files().items():
            with self.subTest(name):
                done = verify(path, self.root)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("Signature verification: ok", done.stdout)
                self.assertIn("Subject: /CN=Norvalis Test Signer/O=norvalisco", done.stdout)
                self.assertRegex(done.stdout, r"Message digest algorithm\s*: SHA256")
                # Not against another root.
                other = verify(path, os.path.join(self.folder, "other-root.pem"))
                self.assertNotEqual(other.returncode, 0)

    def test_a_changed_byte_fails_verification(self):
        for name, path in self.signed_files().items():
            with self.subTest(name):
                changed = os.path.join(self.folder, "changed-" + os.path.basename(path))
                shutil.copy(path, changed)
                flip_byte(changed, signed_byte(changed))
                done = verify(changed, self.root)
                self.assertNotEqual(done.returncode, 0, done.stdout)

    def test_the_password_is_in_no_log(self):
        self.assertIn("Norvalis.exe: signed and verified", self.log)
        self.assertNotIn(PASSWORD, self.log)

    def test_a_certificate_that_cannot_sign_or_verify_fails_and_leaves_the_file_unsigned(self):
        cases = [
            ("wrong password", {"NORVALIS_SIGN_PASSWORD_FILE": os.path.join(self.folder, "wrong-password")},
             "could not sign it"),
            ("no password file", {"NORVALIS_SIGN_PASSWORD_FILE": ""}, "NORVALIS_SIGN_PASSWORD_FILE"),
            ("missing certificate", {"NORVALIS_SIGN_PKCS12": os.path.join(self.folder, "none.p12")}, "cannot read"),
            ("a root that did not issue it", {"NORVALIS_SIGN_CA_FILE": os.path.join(self.folder, "other-root.pem")},
             "does not verify"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                target = shutil.copy(env_path("NORVALIS_EXE"), os.path.join(self.folder, "to-sign.exe"))
                done = run(SIGN, target, env=dict(self.env, **change))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertNotIn(PASSWORD, done.stdout + done.stderr)
                with open(target, "rb") as a, open(env_path("NORVALIS_EXE"), "rb") as b:
                    self.assertEqual(a.read(), b.read())
        # And the build with it fails: the installer is not made.
        out = os.path.join(self.folder, "refused")
        done = run("cpack", "-G", "NSIS", "-B", out, cwd=self.build,
                   env=dict(self.env, NORVALIS_SIGN_CA_FILE=os.path.join(self.folder, "other-root.pem")))
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(glob.glob(os.path.join(out, "*.exe")), [])

    def test_without_a_certificate_the_file_stays_unsigned_and_says_so(self):
        target = shutil.copy(env_path("NORVALIS_EXE"), os.path.join(self.folder, "unsigned.exe"))
        env = {k: v for k, v in self.env.items() if not k.startswith("NORVALIS_SIGN_")}
        done = run(SIGN, target, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("unsigned.exe: not signed (no certificate: NORVALIS_SIGN_PKCS12 is not set)", done.stderr)
        self.assertNotEqual(verify(target, self.root).returncode, 0)


if __name__ == "__main__":
    unittest.main()
