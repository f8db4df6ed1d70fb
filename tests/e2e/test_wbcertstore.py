"""The certificate-store tool: a self-signed demo store, written 0600, that
the board server's TLS layer can read (its items are checked by the
certificate-store unit tests); sources the server would refuse leave the old
store and the sources as they were."""
import os
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest

import boardharness as bh

TOOL = os.environ.get("WBCERTSTORE", "")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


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

    def test_help_and_strict_numbers(self):
        r = subprocess.run([TOOL, "--help"], capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith("usage: wbcertstore "), r.stdout)
        for days in ("10x", "0", "-5", "abc", "", "1e3", "99999999999999999999"):
            with self.subTest(days=days), tempfile.TemporaryDirectory() as d:
                cert, key = os.path.join(d, "c.pem"), os.path.join(d, "k.pem")
                r = subprocess.run([TOOL, "--selfsigned", "localhost", "--days", days, "--cert", cert, "--key", key,
                                    "--out", os.path.join(d, "s.xml")], capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("usage: wbcertstore ", r.stderr)
                self.assertEqual(os.listdir(d), [])


class RefusedSources(unittest.TestCase):
    """Sources that would give a store the server refuses: the tool says why
    and leaves the good store and every source file as they were."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.store = self.path("security_server.xml")
        r = subprocess.run([TOOL, "--selfsigned", "localhost", "--cert", self.path("good.pem"), "--key",
                            self.path("goodkey.pem"), "--out", self.store, "--delete-sources"],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.d, name)

    def openssl(self, *args):
        return bh.openssl(*args, cwd=self.d)

    def ec_pair(self, key, cert):
        bh.ec_key_and_cert(self.d, key, cert)

    def test_table(self):
        self.ec_pair("k.pem", "c.pem")
        self.openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "other.pem")
        self.openssl("pkey", "-in", "k.pem", "-aes-128-cbc", "-passout", "pass:secret", "-out", "prot8.pem")
        self.openssl("pkey", "-in", "k.pem", "-traditional", "-aes-128-cbc", "-passout", "pass:secret",
                     "-out", "protold.pem")
        self.openssl("pkey", "-in", "k.pem", "-outform", "DER", "-out", "k.der")
        self.openssl("x509", "-in", "c.pem", "-outform", "DER", "-out", "c.der")
        self.openssl("req", "-x509", "-newkey", "rsa:512", "-nodes", "-keyout", "k512.pem", "-subj", "/CN=localhost",
                     "-days", "30", "-out", "c512.pem")
        self.openssl("req", "-new", "-key", "k.pem", "-subj", "/CN=localhost", "-out", "c.csr")
        self.openssl("x509", "-req", "-in", "c.csr", "-signkey", "k.pem", "-days", "-1", "-out", "expired.pem")
        write(self.path("empty.pem"), b"")
        write(self.path("badca.pem"), b"-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n")
        cases = [
            ("key that does not match", ["--cert", "c.pem", "--key", "other.pem"], "SSLErrorCodes:176:2"),
            ("protected PKCS#8 key", ["--cert", "c.pem", "--key", "prot8.pem"], "SSLErrorCodes:176:9"),
            ("protected traditional key", ["--cert", "c.pem", "--key", "protold.pem"], "SSLErrorCodes:176:9"),
            ("DER key", ["--cert", "c.pem", "--key", "k.der"], "SSLErrorCodes:176:9"),
            ("no key", ["--cert", "c.pem"], "Privátní klíč nebyl nalezen"),
            ("RSA-512", ["--cert", "c512.pem", "--key", "k512.pem"], "SSLErrorCodes:173:7"),
            ("one file as both", ["--cert", "c.pem", "--key", "c.pem"], "SSLErrorCodes:176:9"),
            ("certificate and key swapped", ["--cert", "k.pem", "--key", "c.pem"], "SSLErrorCodes:176:9"),
            ("empty certificate", ["--cert", "empty.pem", "--key", "k.pem"], "SSLErrorCodes:176:2"),
            ("DER certificate", ["--cert", "c.der", "--key", "k.pem"], "SSLErrorCodes:176:2"),
            ("CA certificate that does not read", ["--cert", "c.pem", "--key", "k.pem", "--ca", "badca.pem"],
             "SSLErrorCodes:173:7"),
            ("certificate from a device", ["--cert", "/dev/zero", "--key", "k.pem"],
             'Cannot open file "/dev/zero". Not a regular file'),
            ("expired certificate", ["--cert", "expired.pem", "--key", "k.pem"], "CERTIFIKÁT NENÍ PLATNÝ!!!"),
        ]
        files = {n: read(self.path(n)) for n in os.listdir(self.d)}
        good = read(self.store)
        for name, args, reason in cases:
            with self.subTest(name):
                # Each case starts from the good store and all the sources.
                for n, data in files.items():
                    write(self.path(n), data)
                sources = {a: files[a] for a in args if a in files}
                r = subprocess.run([TOOL, *args, "--out", self.store, "--delete-sources"], cwd=self.d,
                                   capture_output=True, text=True, encoding="utf-8", timeout=60)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                lines = r.stderr.splitlines()
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertTrue(lines[0].startswith("wbcertstore: "), r.stderr)
                self.assertIn(reason, lines[0])
                self.assertEqual(read(self.store), good, "the good store was replaced")
                for f, data in sources.items():
                    self.assertTrue(os.path.exists(self.path(f)), f + " was deleted")
                    self.assertEqual(read(self.path(f)), data, f)
                self.assertEqual(sorted(n for n in os.listdir(self.d) if ".~" in n), [])

    def test_one_file_with_certificate_and_key(self):
        self.ec_pair("k.pem", "c.pem")
        write(self.path("both.pem"), read(self.path("c.pem")) + read(self.path("k.pem")))
        r = subprocess.run([TOOL, "--cert", "both.pem", "--key", "both.pem", "--out", self.store, "--delete-sources"],
                           cwd=self.d, capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertFalse(os.path.exists(self.path("both.pem")))

    def test_good_sources_replace_the_store_the_server_then_accepts(self):
        b = bh.Board()
        try:
            store = b.path("Settings", "security_server.xml")
            self.ec_pair("k.pem", "c.pem")
            cert_der = ssl.PEM_cert_to_DER_cert(read(self.path("c.pem")).decode("ascii"))
            r = subprocess.run([TOOL, "--cert", "c.pem", "--key", "k.pem", "--out", store, "--delete-sources"],
                               cwd=self.d, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith("wrote " + store + "\n"), r.stdout)
            self.assertFalse(os.path.exists(self.path("c.pem")) or os.path.exists(self.path("k.pem")))
            self.assertEqual(stat.S_IMODE(os.stat(store).st_mode), 0o600)
            b.start()
            with socket.create_connection(("127.0.0.1", b.port), timeout=10) as s:
                with bh.tls_context().wrap_socket(s) as t:
                    self.assertEqual(t.getpeercert(binary_form=True), cert_der)
        finally:
            b.stop()
            b.close()


if __name__ == "__main__":
    if not TOOL:
        print("WBCERTSTORE not set: certificate-store tool not built")
        sys.exit(77)
    bh.skip_unless_built()
    unittest.main(argv=[sys.argv[0]])
