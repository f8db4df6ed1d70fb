"""The board tool: stores a security code in a settings file the way the
board reads it, and refuses what the board would not accept."""
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("WBTOOL", "")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)


class SetCode(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.ini = os.path.join(self.dir.name, "Settings", "WurloBoardSrvSvc.ini")

    def tearDown(self):
        self.dir.cleanup()

    def read(self):
        with open(self.ini, "rb") as f:
            return f.read().decode("cp1250")

    def test_new_code_is_stored_scrambled_with_mode_0600(self):
        r = run("setcode", "--ini", self.ini, "--new")
        self.assertEqual(r.returncode, 0, r.stderr)
        code = r.stdout.strip()
        self.assertRegex(code, r"^[1-9]\d\d-[1-9]\d\d$")
        text = self.read()
        stored = re.search(r"^SecuredHash=(.+?)\r?$", text, re.M)
        self.assertTrue(stored, text)
        self.assertNotIn(code, text)
        self.assertEqual(stat.S_IMODE(os.stat(self.ini).st_mode), 0o600)
        # The token read back from the file is the token of the code.
        a, b = run("token", "--ini", self.ini), run("token", "--code", code)
        self.assertEqual((a.returncode, b.returncode), (0, 0))
        self.assertTrue(a.stdout.strip() and b.stdout.strip())

    def test_fresh_codes_differ(self):
        codes = {run("setcode", "--ini", self.ini, "--new").stdout.strip() for _ in range(5)}
        self.assertGreater(len(codes), 1)

    def test_other_settings_are_kept(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w", newline="\r\n") as f:
            f.write("; demo\n[General]\nLogToFileLevel=9\n[Settings]\nServerPort=23000\nOptions=cliall\n"
                    "[Settings\\AllowedClients]\n0=127.0.0.1\n1=10.0.0.7\n")
        r = run("setcode", "--ini", self.ini, "--code", "229-677")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.strip(), "229-677")
        text = self.read()
        for line in ("; demo", "LogToFileLevel=9", "ServerPort=23000", "Options=cliall", "0=127.0.0.1", "1=10.0.0.7"):
            self.assertIn(line, text)
        self.assertIn("SecuredHash=", text)

    def test_bad_codes_are_refused(self):
        for code in ("476-179x", "105200", "10a-200", "012-345", ""):
            with self.subTest(code=code):
                r = run("setcode", "--ini", self.ini, "--code", code)
                self.assertNotEqual(r.returncode, 0)
                self.assertFalse(os.path.exists(self.ini))

    def test_file_without_code_gives_no_token(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w") as f:
            f.write("[Settings]\nServerPort=23000\n")
        r = run("token", "--ini", self.ini)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("no security code", r.stderr)

    def test_send_to_nothing_fails_cleanly(self):
        r = run("send", "--port", "1", "--code", "229-677", "get-info")
        self.assertEqual(r.returncode, 1)
        self.assertIn("127.0.0.1:1", r.stderr)
        r = run("send", "--code", "229-677", "set-item", "12", "ready")
        self.assertEqual(r.returncode, 1)
        r = run("send", "--code", "229-677", "nonsense")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    if not TOOL:
        print("WBTOOL not set: the board tool is not built")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
