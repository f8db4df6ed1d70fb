"""A certificate store the server cannot use ends the start: the server says
why on standard error and exits 1 by itself. It runs on a terminal nobody
types into, as scripts/run.sh starts it, so a pass-phrase prompt would show
as a start that never ends."""
import fcntl
import os
import subprocess
import sys
import termios
import threading
import unittest

import boardharness as bh
from boardharness import Board

FAILED = "Nepodařilo se spustit server; Služba bude zastavena; "


def run_on_terminal(board, timeout=20):
    """Runs the server with a new pseudo-terminal as its controlling terminal
    and standard input. Returns (exit code or None when it did not end,
    standard error, what it wrote to the terminal)."""
    master, slave = os.openpty()

    def child():
        bh._die_with_parent()
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    seen = bytearray()

    def drain():
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return
            if not chunk:
                return
            seen.extend(chunk)

    with open(board.out_path, "ab") as out:
        proc = subprocess.Popen([board.exe], cwd=board.dir, stdin=slave, stdout=out, stderr=subprocess.PIPE,
                                preexec_fn=child)
    os.close(slave)
    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        _, err = proc.communicate(timeout=timeout)
        rc = proc.returncode
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        rc = None
    os.close(master)
    reader.join(5)
    return rc, err.decode("utf-8", "replace"), bytes(seen).decode("utf-8", "replace")


def key_and_cert(folder, protect=None):
    """A new EC key (PKCS#8, or protected with a pass phrase: "pkcs8" or
    "traditional") and a self-signed certificate for it, as PEM bytes."""
    bh.ec_key_and_cert(folder)
    key = bh.openssl("pkey", "-in", "k.pem", cwd=folder)
    if protect == "pkcs8":
        key = bh.openssl("pkey", "-in", "k.pem", "-aes-128-cbc", "-passout", "pass:secret", cwd=folder)
    elif protect == "traditional":
        key = bh.openssl("pkey", "-in", "k.pem", "-traditional", "-aes-128-cbc", "-passout", "pass:secret",
                         cwd=folder)
    with open(os.path.join(folder, "c.pem"), "rb") as f:
        return key, f.read()


class UnusableStore(unittest.TestCase):
    def test_the_start_ends_with_the_reason(self):
        def protected(style):
            def make(b):
                key, cert = key_and_cert(b.dir, style)
                bh.write_store(b.path("Settings", "security_server.xml"), {"security1": cert, "security2": key})
            return make

        def cert_only(b):
            _, cert = key_and_cert(b.dir)
            bh.write_store(b.path("Settings", "security_server.xml"), {"security1": cert})

        def replaced_by(kind):
            def make(b):
                store = b.path("Settings", "security_server.xml")
                os.remove(store)
                if kind == "fifo":
                    os.mkfifo(store)
                else:
                    os.symlink(kind, store)
            return make

        cases = [
            ("protected PKCS#8 key", protected("pkcs8"), "Nelze načíst {store}: SSLErrorCodes:176:9"),
            ("protected traditional key", protected("traditional"), "Nelze načíst {store}: SSLErrorCodes:176:9"),
            ("certificate without a key", cert_only, "Nelze načíst {store}: Privátní klíč nebyl nalezen"),
            ("link to /dev/zero", replaced_by("/dev/zero"), 'Cannot open file "{store}". Not a regular file'),
            ("FIFO", replaced_by("fifo"), 'Cannot open file "{store}". Not a regular file'),
        ]
        for name, make, reason in cases:
            with self.subTest(name):
                b = Board()
                try:
                    make(b)
                    rc, err, tty = run_on_terminal(b)
                    self.assertIsNotNone(rc, "the start did not end; terminal: %r\n%s" % (tty, b.output()))
                    self.assertEqual(rc, 1, err)
                    self.assertNotIn("pass phrase", tty)
                    failed = [l for l in err.splitlines() if l.startswith(FAILED)]
                    store = b.path("Settings", "security_server.xml")
                    self.assertEqual(failed, [FAILED + "Error:" + reason.format(store=store)], err)
                finally:
                    b.close()


class CertificateDescription(unittest.TestCase):
    def test_escaped_subject_is_described_with_its_warning(self):
        """A subject whose fields hold backslashes, a slash and a plus is
        described at the start as any other, with the warning that the
        certificate expires soon."""
        b = Board()
        try:
            bh.openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "k.pem",
                       cwd=b.dir)
            bh.openssl("req", "-x509", "-new", "-key", "k.pem", "-subj", "/CN=back\\\\slash/O=A\\\\B\\/C\\+D",
                       "-days", "20", "-out", "c.pem", cwd=b.dir)
            with open(b.path("k.pem"), "rb") as f:
                key = f.read()
            with open(b.path("c.pem"), "rb") as f:
                cert = f.read()
            bh.write_store(b.path("Settings", "security_server.xml"), {"security1": cert, "security2": key})
            b.start(stderr_apart=True)
            self.assertEqual(b.stop()[0], 0, b.errors())
            said = b.output(b.out_start) + b.errors(b.err_start)
            self.assertNotIn("CheckCert", said)
            self.assertIn("BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU", said)
            self.assertIn("DO KONCE ZBÝVÁ 19 DNŮ.", said)
            self.assertIn("Vydán : A\\B/C+D", said)
        finally:
            b.close()


if __name__ == "__main__":
    bh.skip_unless_built()
    unittest.main(argv=[sys.argv[0]])
