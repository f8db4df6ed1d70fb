"""The certificate-store tool: a self-signed demo store, written 0600, that
the board server's TLS layer can read (its items are checked by the
certificate-store unit tests)."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("WBCERTSTORE", "")


class CertStoreTool(unittest.TestCase):
    def test_selfsigned_store(self):
        with tempfile.TemporaryDirectory() as d:
            cert, key, out = (os.path.join(d, n) for n in ("c.pem", "k.pem", "security_server.xml"))
            r = subprocess.run([TOOL, "--selfsigned", "localhost", "--cert", cert, "--key", key, "--out", out],
                               capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(os.path.exists(out))
            self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
            with open(out, "rb") as f:
                head = f.read(200)
            self.assertIn(b"<", head)

    def test_missing_certificate_fails(self):
        with tempfile.TemporaryDirectory() as d:
            r = subprocess.run([TOOL, "--cert", os.path.join(d, "none.pem"), "--out", os.path.join(d, "x.xml")],
                               capture_output=True, text=True, timeout=60)
            self.assertNotEqual(r.returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(d, "x.xml")))


if __name__ == "__main__":
    if not TOOL:
        print("WBCERTSTORE not set: certificate-store tool not built")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]])
