"""The certificate-store tool: a self-signed demo store, written 0600, that
the board server's TLS layer can read (its items are checked by the
certificate-store unit tests); sources the server would refuse leave the old
store and the sources as they were, and a failed or stopped --selfsigned
leaves every file as it was; a stopped run leaves no temporary file; one run
at a time writes a store; sources may come through pipes; outputs that are
no regular files are refused; a rewritten store is never open to others and
keeps its owner and group."""
import contextlib
import ctypes
import errno
import os
import re
import resource
import select
import shutil
import signal
import socket
import ssl
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import boardharness as bh

TOOL = os.environ.get("WBCERTSTORE", "")
NOBODY = 65534


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


BAD_CA = b"-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n"


def is_store_lock(name, st):
    """A store's lock file, which a run makes beside the store and leaves
    there: the store's name and ".lock", empty, open to its owner alone (to
    the group too, or to all, where they may write the folder)."""
    return (name.endswith(".lock") and stat.S_ISREG(st.st_mode) and st.st_size == 0
            and stat.S_IMODE(st.st_mode) in (0o600, 0o660, 0o666))


def tree(folder):
    """Every name under folder (not following links): its mode and content,
    the target of a link, or the mode of a folder or a pipe. Store locks
    (is_store_lock), which runs leave, are not counted."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            path = os.path.join(root, n)
            st = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if is_store_lock(n, st):
                continue
            if stat.S_ISLNK(st.st_mode):
                found[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                found[rel] = ("dir", stat.S_IMODE(st.st_mode))
            elif stat.S_ISFIFO(st.st_mode):
                found[rel] = ("pipe", stat.S_IMODE(st.st_mode))
            else:
                found[rel] = (stat.S_IMODE(st.st_mode), read(path))
    return found


def run(args, cwd, **kw):
    return subprocess.run([TOOL, *args], cwd=cwd, capture_output=True, timeout=60, **kw)


def writer_once_read(fifo, p):
    """The pipe's writing end, opened once process p has opened the pipe to
    read it; None when p ended first."""
    while p.poll() is None:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
            time.sleep(0.01)
            continue
        os.set_blocking(fd, True)
        return fd
    return None


@contextlib.contextmanager
def tool_reading(test, d, args, fifo):
    """The tool run with ARGS in folder D, once it has opened the pipe FIFO
    there to read it: (the process, the pipe's writing end). A tool still
    running when the block ends is killed."""
    p = subprocess.Popen([TOOL, *args], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        fd = writer_once_read(os.path.join(d, fifo), p)
        test.assertIsNotNone(fd, "the tool ended before it read " + fifo)
        yield p, fd
    finally:
        if p.poll() is None:
            p.kill()
            p.communicate()


# A self-signed run whose CA comes through the pipe "ca.fifo", over the old
# pair that old_pair_and_ca_pipe lays out.
SELFSIGNED_CA_FROM_PIPE = ["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem", "--ca", "ca.fifo",
                           "--out", "s.xml"]


def old_pair_and_ca_pipe(d):
    for n in ("k.pem", "c.pem"):
        write(os.path.join(d, n), b"OLD\n")
    os.mkfifo(os.path.join(d, "ca.fifo"))


STOPS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE, signal.SIGUSR1)


def default_stops():
    """In the tool's process: the signals the tests send stop it, also where
    the tests were started ignoring one (a job in the background); one that
    dumps core leaves no core file in the test's folder."""
    for sig in STOPS:
        signal.signal(sig, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def ignoring_sigquit():
    default_stops()
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)


class HeldOpens:
    """The kernel's permission events for the files of a folder (root only):
    each open there waits until the test has seen it, so a signal reaches a
    program at a chosen step of its work on those files."""
    FAN_CLOEXEC, FAN_CLASS_CONTENT, FAN_MARK_ADD, FAN_ALLOW = 0x1, 0x4, 0x1, 0x1
    FAN_OPEN_PERM, FAN_EVENT_ON_CHILD = 0x10000, 0x8000000

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]
        self.fd = libc.fanotify_init(self.FAN_CLOEXEC | self.FAN_CLASS_CONTENT, os.O_RDONLY | os.O_CLOEXEC)
        if self.fd < 0 or libc.fanotify_mark(self.fd, self.FAN_MARK_ADD, self.FAN_OPEN_PERM | self.FAN_EVENT_ON_CHILD,
                                             -100, os.fsencode(folder)) != 0:
            err = ctypes.get_errno()
            self.close()
            raise OSError(err, "fanotify: " + os.strerror(err))

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
        self.fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def of(self, p):
        """The name and size of each file that process p opens there, while
        the open waits; ends when p has ended. Opens of others pass."""
        for pid, name, size in self._opens(p):
            if pid == p.pid:
                yield name, size

    def run_beside(self, args, cwd):
        """Runs ARGS whole while the open in hand waits, each of its opens
        let through: the completed process."""
        q = subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            for _ in self._opens(q):
                pass
            out, err = q.communicate(timeout=60)
        finally:
            if q.poll() is None:
                q.kill()
                q.communicate()
        return subprocess.CompletedProcess(args, q.returncode, out, err)

    def _opens(self, p):
        """(pid, name, size) of each open there, while it waits; ends when
        process p has ended."""
        pidfd = os.pidfd_open(p.pid)
        try:
            while True:
                # A bound only: each open, and the end, come at once.
                ready = select.select([self.fd, pidfd], [], [], 60)[0]
                if not ready:
                    raise TimeoutError("process %d neither opened a file nor ended in 60 s" % p.pid)
                if self.fd not in ready:
                    return
                events = os.read(self.fd, 4096)
                at = 0
                while at < len(events):
                    length, _, _, _, _, fd, pid = struct.unpack_from("IBBHQii", events, at)
                    at += length
                    try:
                        yield pid, os.path.basename(os.readlink("/proc/self/fd/%d" % fd)), os.fstat(fd).st_size
                    finally:
                        try:
                            os.write(self.fd, struct.pack("iI", fd, self.FAN_ALLOW))
                        except OSError as e:
                            if e.errno != errno.ENOENT:  # p ended while it waited
                                raise
                        os.close(fd)
        finally:
            os.close(pidfd)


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
        # A store without a key is refused: the usage says the key is required.
        self.assertIn(" --cert CERT.pem --key KEY.pem [--ca CA.pem]", r.stdout)
        for days in ("10x", "0", "-5", "abc", "", "1e3", "99999999999999999999"):
            with self.subTest(days=days), tempfile.TemporaryDirectory() as d:
                cert, key = os.path.join(d, "c.pem"), os.path.join(d, "k.pem")
                r = subprocess.run([TOOL, "--selfsigned", "localhost", "--days", days, "--cert", cert, "--key", key,
                                    "--out", os.path.join(d, "s.xml")], capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("usage: wbcertstore ", r.stderr)
                self.assertEqual(os.listdir(d), [])
        # Without --key there is nothing to build the store from.
        with tempfile.TemporaryDirectory() as d:
            bh.ec_key_and_cert(d, "k.pem", "c.pem")
            r = run(["--cert", "c.pem", "--out", "s.xml", "--delete-sources"], d, text=True)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertTrue(r.stderr.startswith("usage: wbcertstore "), r.stderr)
            self.assertEqual(sorted(os.listdir(d)), ["c.pem", "k.pem"])

    def test_arguments_that_are_not_utf8(self):
        # Names are taken as text: one that is not UTF-8 would name another
        # file (an --out so written over a store of that other name). A usage
        # error that names it; nothing read, written or deleted.
        bad, shown = "s\udcf8", "s\\xf8"
        with tempfile.TemporaryDirectory() as d:
            bh.ec_key_and_cert(d, "k.pem", "c.pem")
            write(os.path.join(d, "s\ufffd.xml"), b"another store")
            write(os.path.join(d, bad + ".pem"), b"")
            for name, args in (("--out", ["--cert", "c.pem", "--key", "k.pem", "--out", bad + ".xml"]),
                               ("--cert", ["--cert", bad + ".pem", "--key", "k.pem", "--out", "o.xml",
                                           "--delete-sources"]),
                               ("--selfsigned", ["--selfsigned", bad, "--cert", "n.pem", "--key", "m.pem", "--out",
                                                 "o.xml"])):
                with self.subTest(name):
                    before = sorted(os.listdir(d))
                    r = run(args, d)
                    at = next(i for i, a in enumerate(args) if bad in a) + 1
                    err = r.stderr.decode("utf-8", "replace")
                    self.assertEqual(r.returncode, 2, err)
                    self.assertEqual(err.splitlines()[0], 'wbcertstore: argument %d is not UTF-8: "%s"' % (
                        at, args[at - 1].replace(bad, shown)))
                    self.assertEqual(sorted(os.listdir(d)), before)
                    with open(os.path.join(d, "s\ufffd.xml"), "rb") as f:
                        self.assertEqual(f.read(), b"another store")

    def test_escaped_subject_is_described(self):
        # Backslashes in the subject's fields: the dates and the warning as for any other.
        with tempfile.TemporaryDirectory() as d:
            bh.openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "k.pem", cwd=d)
            bh.openssl("req", "-x509", "-new", "-key", "k.pem", "-subj", "/CN=back\\\\slash/O=A\\\\B", "-days", "20",
                       "-out", "c.pem", cwd=d)
            r = run(["--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"], d, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.splitlines()[:3], ["wrote s.xml", "BLÍŽÍ SE KONEC PLATNOSTI CERTIFIKÁTU,",
                                                        "DO KONCE ZBÝVÁ 19 DNŮ."], r.stdout)
            self.assertIn("Vydán : A\\B\n", r.stdout)
            self.assertIn("Platnost : ", r.stdout)

    def test_a_failed_run_leaves_every_file_as_it_was(self):
        # What was there keeps its content and mode, what the run made is
        # gone, also at the end of a link. Files are given as name: bytes,
        # ("link", target), ("hard link", name) or ("dir",).
        pair = {"k.pem": b"OLDKEY\n", "c.pem": b"OLDCERT\n"}
        selfsigned = ["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem"]
        # (case, arguments, the files before and after)
        cases = [
            ("the certificate's folder is missing",
             ["--selfsigned", "localhost", "--cert", "none/c.pem", "--key", "k.pem", "--out", "s.xml"], {}),
            ("the store's folder is missing", selfsigned + ["--out", "none/s.xml"], {}),
            ("a key that was there stays as it was",
             ["--selfsigned", "localhost", "--cert", "none/c.pem", "--key", "old.pem", "--out", "s.xml"],
             {"old.pem": b"old key"}),
            ("a pair that was there, the store's folder missing", selfsigned + ["--out", "nodir/s.xml"], pair),
            ("a pair and a store that were there, a CA the server refuses",
             selfsigned + ["--ca", "badca.pem", "--out", "s.xml"],
             dict(pair, **{"s.xml": b"old store", "badca.pem": BAD_CA})),
            ("the key's name a link to a file not there yet",
             ["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k3.pem", "--out", "nodir/s.xml"],
             {"k3.pem": ("link", "t/newkey.pem"), "t": ("dir",)}),
            ("the certificate and the key one file",
             ["--selfsigned", "localhost", "--cert", "p.pem", "--key", "p.pem", "--out", "s.xml"],
             {"p.pem": b"OLD\n"}),
            ("the store the certificate's file", selfsigned[:4] + ["--key", "k.pem", "--out", "c.pem"], pair),
            ("the certificate the key's file through a hard link",
             ["--selfsigned", "localhost", "--cert", "kh.pem", "--key", "k.pem", "--out", "s.xml"],
             dict(pair, **{"kh.pem": ("hard link", "k.pem")})),
            ("the store the certificate's file through a hard link", selfsigned + ["--out", "ch.xml"],
             dict(pair, **{"ch.xml": ("hard link", "c.pem")})),
        ]
        for name, args, files in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                for n, data in files.items():
                    if data == ("dir",):
                        os.mkdir(os.path.join(d, n))
                    elif data[0] == "hard link":
                        os.link(os.path.join(d, data[1]), os.path.join(d, n))
                    elif isinstance(data, tuple):
                        os.symlink(data[1], os.path.join(d, n))
                    else:
                        write(os.path.join(d, n), data)
                        os.chmod(os.path.join(d, n), 0o640)
                before = tree(d)
                r = run(args, d, text=True)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertEqual(tree(d), before)

    def test_a_run_that_succeeds_replaces_the_pair(self):
        # The new pair takes the names (at the end of a link, which stays),
        # the key 0600 and the certificate 0644, each keeping its owner.
        owner = (65534, 65534) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
        # (case, arguments, where the key and the certificate end up)
        cases = [
            ("a pair that was there", ["--cert", "c.pem", "--key", "k.pem"], "k.pem", "c.pem"),
            ("the key's name a link to a file not there yet", ["--cert", "c.pem", "--key", "k3.pem"],
             "t/newkey.pem", "c.pem"),
            ("the key's name a link to a file there", ["--cert", "c.pem", "--key", "k4.pem"], "k.pem", "c.pem"),
            ("the certificate also the CA", ["--cert", "c.pem", "--key", "k.pem", "--ca", "c.pem"], "k.pem",
             "c.pem"),
        ]
        for name, args, key, cert in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.mkdir(os.path.join(d, "t"))
                os.symlink("t/newkey.pem", os.path.join(d, "k3.pem"))
                os.symlink("k.pem", os.path.join(d, "k4.pem"))
                for n in ("k.pem", "c.pem"):
                    write(os.path.join(d, n), b"OLD\n")
                    os.chmod(os.path.join(d, n), 0o640)
                    os.chown(os.path.join(d, n), *owner)
                # The file is written where it is: another name of it reads the same.
                os.link(os.path.join(d, "k.pem"), os.path.join(d, "k-also.pem"))
                r = run(["--selfsigned", "localhost", *args, "--out", "s.xml"], d, text=True)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                self.assertEqual(r.stdout.splitlines()[0], "wrote s.xml")
                key_pub = bh.openssl("pkey", "-pubout", "-in", key, cwd=d)
                self.assertEqual(bh.openssl("x509", "-noout", "-pubkey", "-in", cert, cwd=d), key_pub)
                for n, mode in ((key, 0o600), (cert, 0o644)):
                    st = os.stat(os.path.join(d, n))
                    self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(mode), n)
                    if n in ("k.pem", "c.pem"):
                        self.assertEqual((st.st_uid, st.st_gid), owner, n)
                self.assertEqual((os.readlink(os.path.join(d, "k3.pem")), os.readlink(os.path.join(d, "k4.pem"))),
                                 ("t/newkey.pem", "k.pem"))
                self.assertEqual([n for n in tree(d) if ".~" in n], [])
                self.assertEqual(read(os.path.join(d, "k-also.pem")), read(os.path.join(d, "k.pem")))

    def test_a_pair_in_a_folder_the_user_cannot_write(self):
        # Files the user may write are replaced, whoever owns their folder.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        with tempfile.TemporaryDirectory() as d:
            os.chown(d, NOBODY, NOBODY)
            os.mkdir(os.path.join(d, "pk"), 0o755)
            for n in ("pk/k.pem", "pk/c.pem"):
                write(os.path.join(d, n), b"OLD\n")
                os.chown(os.path.join(d, n), NOBODY, NOBODY)
            r = run(["--selfsigned", "localhost", "--cert", "pk/c.pem", "--key", "pk/k.pem", "--out", "s.xml"], d,
                    text=True, user=NOBODY, group=NOBODY, extra_groups=[])
            self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
            self.assertEqual(bh.openssl("x509", "-noout", "-pubkey", "-in", "pk/c.pem", cwd=d),
                             bh.openssl("pkey", "-pubout", "-in", "pk/k.pem", cwd=d))
            self.assertEqual(sorted(os.listdir(os.path.join(d, "pk"))), ["c.pem", "k.pem"])

    def test_a_stopped_run_leaves_every_file_as_it_was(self):
        # Stopped while it reads its CA from a pipe, when the new pair is made
        # and the store not yet written.
        with tempfile.TemporaryDirectory() as d:
            old_pair_and_ca_pipe(d)
            before = tree(d)
            with tool_reading(self, d, SELFSIGNED_CA_FROM_PIPE, "ca.fifo") as (p, fd):
                p.terminate()
                p.communicate(timeout=60)
                os.close(fd)
            self.assertEqual(tree(d), before)

    def test_a_pair_the_user_may_write_but_not_give_its_mode(self):
        # Root's files that the user's group may write: the user cannot make
        # the key 0600 or the certificate 0644. Refused before the store is
        # written, with the file and why; every file stays as it was.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        group = 4242
        # (case, the files that are root's and the group's, the line)
        cases = [
            ("the key and the certificate", ("k.pem", "c.pem"),
             "k.pem: another user's file, its mode cannot be set to 0600: Operation not permitted"),
            ("the certificate only", ("c.pem",),
             "c.pem: another user's file, its mode cannot be set to 0644: Operation not permitted"),
        ]
        for name, roots, line in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.chown(d, NOBODY, NOBODY)
                for n, data in (("k.pem", b"OLDKEY\n"), ("c.pem", b"OLDCERT\n"), ("s.xml", b"old store")):
                    write(os.path.join(d, n), data)
                    os.chown(os.path.join(d, n), *((0, group) if n in roots else (NOBODY, NOBODY)))
                    os.chmod(os.path.join(d, n), 0o660 if n in roots else 0o600)
                before = tree(d)
                r = run(["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"], d,
                        text=True, user=NOBODY, group=NOBODY, extra_groups=[group])
                self.assertEqual((r.returncode, r.stderr.splitlines()),
                                 (1, ["wbcertstore: cannot write the self-signed certificate or key: " + line]),
                                 r.stdout)
                self.assertEqual(tree(d), before)

    def test_a_pair_changed_while_the_run_waits(self):
        # While the run reads its CA from a pipe, KEY or CERT is replaced
        # (copied, the copy moved over it), removed, or made where no file
        # was (a link made there too), or the file a link leads to is
        # removed: the new pair would go into a file no name leads to, or
        # over a file nobody checked. Refused with what became of the name;
        # nothing written.
        def replace(d, n):
            shutil.copy(os.path.join(d, n), os.path.join(d, "new.pem"))
            os.rename(os.path.join(d, "new.pem"), os.path.join(d, n))

        def remove(n):
            return lambda d: os.unlink(os.path.join(d, n))

        def key_a_link(d):
            os.rename(os.path.join(d, "k.pem"), os.path.join(d, "t.pem"))
            os.symlink("t.pem", os.path.join(d, "k.pem"))

        # (case, how the pair differs from the old one at the start, what happens to it, the reason)
        cases = [
            ("k.pem replaced", None, lambda d: replace(d, "k.pem"), "k.pem: now another file than the one checked"),
            ("c.pem replaced", None, lambda d: replace(d, "c.pem"), "c.pem: now another file than the one checked"),
            ("k.pem removed", None, remove("k.pem"), "k.pem: removed since it was checked"),
            ("c.pem made", remove("c.pem"), lambda d: write(os.path.join(d, "c.pem"), b"NEW\n"),
             "c.pem: a file was made there since it was checked"),
            ("a link made at k.pem", remove("k.pem"), lambda d: os.symlink("other.pem", os.path.join(d, "k.pem")),
             "k.pem: a file was made there since it was checked"),
            ("the file k.pem leads to removed", key_a_link, remove("t.pem"),
             "k.pem: the file it led to was removed since it was checked"),
            ("the link k.pem removed", key_a_link, remove("k.pem"), "k.pem: removed since it was checked"),
        ]
        for name, start, change, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                bh.ec_key_and_cert(d, "cak.pem", "ca.pem")
                old_pair_and_ca_pipe(d)
                write(os.path.join(d, "other.pem"), b"OTHER\n")
                if start:
                    start(d)
                with tool_reading(self, d, SELFSIGNED_CA_FROM_PIPE, "ca.fifo") as (p, fd):
                    change(d)
                    changed = tree(d)
                    os.write(fd, read(os.path.join(d, "ca.pem")))
                    os.close(fd)
                    out, err = p.communicate(timeout=60)
                self.assertEqual((p.returncode, err.splitlines()),
                                 (1, ["wbcertstore: cannot put the new pair in its place: %s; nothing written" % reason]),
                                 out)
                self.assertEqual(tree(d), changed)

    def assert_store_is_the_pair(self, d, cert="c.pem", key="k.pem"):
        store = bh.read_store(os.path.join(d, "s.xml"))
        self.assertEqual([store[i].strip() for i in ("security1", "security2")],
                         [read(os.path.join(d, n)).strip() for n in (cert, key)])
        self.assertEqual(bh.openssl("x509", "-noout", "-pubkey", "-in", cert, cwd=d),
                         bh.openssl("pkey", "-pubout", "-in", key, cwd=d))

    def test_a_run_stopped_while_its_store_is_written(self):
        # Each open of a file in the folder waits for the test, which sends
        # the signal at a chosen step. Stopped before the store is written,
        # the run leaves every file as it was; after, it writes the pair too
        # and then ends by the signal; no temporary file stays. A signal the
        # run was started to ignore changes nothing.
        if os.geteuid() != 0:
            self.skipTest("needs root to hold a program's opens")
        selfsigned = ["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem"]
        # When the signal comes, at the open of:
        # - "checked": the scratch copy of the new store (holding the key), read for its check;
        # - "scratch made": the scratch copy's temporary file, written and flushed right after (the first fsync);
        # - "written": the store's own temporary file, the next one made after the check;
        # - "renamed": the store under its name, read for its check once it took the old one's place;
        # - "key written": the new certificate as it is made, right after the new key was written.
        # (case, arguments, signal, when)
        cases = [
            ("SIGTERM while the new store is checked", selfsigned, signal.SIGTERM, "checked"),
            ("SIGHUP while the store is written", selfsigned, signal.SIGHUP, "written"),
            ("SIGINT while a store of a given pair is checked", ["--cert", "c.pem", "--key", "k.pem"], signal.SIGINT,
             "checked"),
            ("SIGQUIT at the first fsync", selfsigned, signal.SIGQUIT, "scratch made"),
            ("SIGPIPE at the first fsync", ["--cert", "c.pem", "--key", "k.pem"], signal.SIGPIPE, "scratch made"),
            ("SIGQUIT after the key's write", ["--selfsigned", "localhost", "--cert", "nc.pem", "--key", "nk.pem"],
             signal.SIGQUIT, "key written"),
            ("SIGUSR1 after the store's rename", selfsigned, signal.SIGUSR1, "renamed"),
            # glibc's own two, which its sigaction refuses.
            ("signal 32 at the first fsync", selfsigned, 32, "scratch made"),
            ("signal 33 after the store's rename", selfsigned, 33, "renamed"),
            ("signal 32 after the key's write", ["--selfsigned", "localhost", "--cert", "nc.pem", "--key", "nk.pem"],
             32, "key written"),
            ("SIGQUIT the run was started to ignore", selfsigned, signal.SIGQUIT, "ignored"),
        ]
        for name, args, sig, when in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                bh.ec_key_and_cert(d, "k.pem", "c.pem")
                write(os.path.join(d, "s.xml"), b"old store")
                cert, key = args[args.index("--cert") + 1], args[args.index("--key") + 1]
                before = tree(d)
                try:
                    opens = HeldOpens(d)
                except OSError as e:
                    self.skipTest("unavailable: %s" % e)
                with opens:
                    p = subprocess.Popen([TOOL, *args, "--out", "s.xml"], cwd=d, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True,
                                         preexec_fn=ignoring_sigquit if when == "ignored" else default_stops)
                    try:
                        checked = sent = False
                        for file, size in opens.of(p):
                            if sent:
                                continue
                            scratch = ".~tmp" in file
                            now = {"checked": scratch and size > 0, "ignored": scratch and size > 0,
                                   "written": scratch and checked and size == 0,
                                   "scratch made": file.count(".~tmp") == 2,
                                   "renamed": file == "s.xml", "key written": file == cert}[when]
                            if now:
                                p.send_signal(sig)
                                sent = True
                            checked = checked or (scratch and size > 0)
                        out, err = p.communicate(timeout=60)
                    finally:
                        if p.poll() is None:
                            p.kill()
                            p.communicate()
                self.assertTrue(sent, out + err)
                self.assertEqual(p.returncode, 0 if when == "ignored" else -sig, out + err)
                self.assertEqual([n for n in tree(d) if ".~tmp" in n], [])
                if when in ("checked", "scratch made"):
                    self.assertEqual(tree(d), before)
                else:
                    self.assert_store_is_the_pair(d, cert, key)
                    self.assertEqual(sorted(os.listdir(d)), sorted({"c.pem", "k.pem", "s.xml", "s.xml.lock", cert, key}))

    def test_two_runs_on_one_store(self):
        # Run A waits just after its store took the old one's place, and run
        # B, the same command, runs whole meanwhile: one run at a time, so B
        # ends at once, naming the store, with nothing written, and the store
        # A wrote holds the pair A wrote.
        if os.geteuid() != 0:
            self.skipTest("needs root to hold a program's opens")
        command = [TOOL, "--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"]
        with tempfile.TemporaryDirectory() as d:
            bh.ec_key_and_cert(d, "k.pem", "c.pem")
            write(os.path.join(d, "s.xml"), b"old store")
            try:
                opens = HeldOpens(d)
            except OSError as e:
                self.skipTest("unavailable: %s" % e)
            with opens:
                p = subprocess.Popen(command, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    second = None
                    for file, _ in opens.of(p):
                        if file == "s.xml" and second is None:
                            second = opens.run_beside(command, d)
                    out, err = p.communicate(timeout=60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
            self.assertIsNotNone(second, out + err)
            self.assertEqual((p.returncode, err), (0, ""), out)
            self.assert_store_is_the_pair(d)
            self.assertEqual((second.returncode, second.stdout, second.stderr.splitlines()),
                             (1, "", ["wbcertstore: s.xml: locked by another process (another run, say); "
                                      "nothing written"]))
            self.assertEqual(sorted(os.listdir(d)), ["c.pem", "k.pem", "s.xml", "s.xml.lock"])

    def test_another_users_locks_hold_off_no_run(self):
        # Root's store in a folder open to all: another user, and a member
        # of the store's group (who may read the store), hold every lock
        # they can take there, on the folder and on each file they may open.
        # Root's run writes the store nonetheless, on a new folder and again
        # once its lock file is there; that file is closed to them.
        if os.geteuid() != 0:
            self.skipTest("needs root to hold locks as another user")
        group = 4242
        # (case, the other user's further groups)
        cases = [("another user", []), ("a member of the store's group", [group])]
        for name, groups in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.chmod(d, 0o755)
                bh.ec_key_and_cert(d, "k.pem", "c.pem")
                os.chmod(os.path.join(d, "c.pem"), 0o644)
                write(os.path.join(d, "s.xml"), b"old store")
                os.chown(os.path.join(d, "s.xml"), 0, group)
                os.chmod(os.path.join(d, "s.xml"), 0o640)
                for round_ in ("no lock file yet", "its lock file there"):
                    with bh.LocksOfAnotherUser(d, NOBODY, NOBODY, groups) as other:
                        self.assertIn((".", "flock"), other.held)
                        self.assertIn(("c.pem", "read lock"), other.held)
                        self.assertEqual(("s.xml", "read lock") in other.held, bool(groups))
                        self.assertNotIn("s.xml.lock", [n for n, _ in other.held])
                        r = run(["--selfsigned", "localhost", "--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"],
                                d, text=True)
                    self.assertEqual((r.returncode, r.stderr), (0, ""), round_ + ": " + r.stdout)
                    self.assert_store_is_the_pair(d)
                    st = os.stat(os.path.join(d, "s.xml.lock"))
                    self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), st.st_size), (0, 0o600, 0))

    def test_a_lock_name_another_user_took_first(self):
        # In a folder where anyone may make files (a sticky one, as /tmp),
        # another user can make the store's lock file before the store's
        # first run, as it could the store's own name: the run is refused,
        # naming it and its owner, with nothing written.
        if os.geteuid() != 0:
            self.skipTest("needs root to make a file as another user")
        with tempfile.TemporaryDirectory() as d:
            os.chmod(d, 0o1777)
            bh.ec_key_and_cert(d, "k.pem", "c.pem")
            subprocess.run(["touch", os.path.join(d, "s.xml.lock")], check=True, user=NOBODY, group=NOBODY)
            before = tree(d)
            r = run(["--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"], d, text=True)
            self.assertEqual((r.returncode, r.stderr.splitlines()),
                             (1, ["wbcertstore: s.xml: cannot be locked: s.xml.lock belongs to user 65534, not to "
                                  "user 0: another user made it there first; nothing written"]), r.stdout)
            self.assertEqual(tree(d), before)


    def test_by_the_folder_and_what_lies_there(self):
        # For each kind of folder and what lies under the lock's name before
        # root's run (or the store owner's): a file that another account
        # read-locked through a descriptor it opened while the file was open
        # to all (chmod -R a+rX) gives way to a fresh one; in a group's folder,
        # a file that a member's refused run left keeps root out no more,
        # but the store's owner, to whom a member's 0600 file is closed,
        # cannot tell whether a run holds it: its run is refused, naming the
        # file, and leaves it to be deleted; elsewhere another user's file is
        # refused by name. Where the folder's ACL lets a user write it, by
        # name or through a group, or through the others' bits beside an
        # empty mask (the kernel then reads the mode bits alone), that user's
        # write lock, as a run holds it, keeps root's run out as a second
        # run. A lock set aside is named on standard error.
        if os.geteuid() != 0:
            self.skipTest("needs root to act as other accounts")
        member, owner, shared = 2001, 2002, 3001
        belongs = ["wbcertstore: s.xml: cannot be locked: s.xml.lock belongs to user 2001, not to user 0: another "
                   "user made it there first; nothing written"]
        closed = ["wbcertstore: s.xml: cannot be locked: s.xml.lock belongs to user 2001 and has mode 0600, which "
                  "user 2002 may not open to tell whether another run holds it: delete it when no run is going; "
                  "nothing written"]
        in_use = ["wbcertstore: s.xml: locked by another process (another run, say); nothing written"]
        # folder kind: (its group, its mode, its ACL entry, the lock file's
        # mode); an ACL's mask shows as the group's bits.
        folders = {"the user's own": (0, 0o755, None, 0o600), "a group's": (shared, 0o2775, None, 0o660),
                   "a sticky": (0, 0o1777, None, 0o600), "an ACL user's": (0, 0o755, "u:%d:rwx" % member, 0o660),
                   "an ACL group's": (0, 0o755, "g:%d:rwx" % shared, 0o660),
                   "an empty-mask ACL user's": (0, 0o707, "u:%d:rwx,o::rwx,m::---" % member, 0o666)}
        # before: the lock file there (its owner, group and mode); another
        # account's is opened by it for reading while open to all, a writer's
        # write-locked by the writer, as a run holds it.
        lock_files = {"the user's own file": (0, 0, 0o600), "a member's file": (member, shared, 0o600),
                      "another account's descriptor": (0, 0, 0o644),
                      "a writer's run holding it": (member, shared, 0o660)}
        # (folder, before, who runs, refused with, the lock file made anew)
        cases = [
            ("the user's own", "nothing", 0, None, False),
            ("the user's own", "the user's own file", 0, None, False),
            ("the user's own", "a member's file", 0, belongs, False),
            ("the user's own", "another account's descriptor", 0, None, True),
            ("a group's", "nothing", 0, None, False),
            ("a group's", "the user's own file", 0, None, False),
            ("a group's", "a member's file", 0, None, False),
            ("a group's", "a member's file", owner, closed, False),
            ("a group's", "another account's descriptor", 0, None, True),
            ("a sticky", "nothing", 0, None, False),
            ("a sticky", "the user's own file", 0, None, False),
            ("a sticky", "a member's file", 0, belongs, False),
            ("a sticky", "another account's descriptor", 0, None, True),
            ("an ACL user's", "a writer's run holding it", 0, in_use, False),
            ("an ACL user's", "another account's descriptor", 0, None, True),
            ("an ACL group's", "a writer's run holding it", 0, in_use, False),
            ("an ACL group's", "another account's descriptor", 0, None, True),
            ("an empty-mask ACL user's", "a writer's run holding it", 0, in_use, False),
        ]
        set_aside = re.compile(r"wbcertstore: s\.xml: s\.xml\.lock was held by process \d+ only for reading: a new one "
                               r"took its place\n")
        for folder, before, who, refused, anew in cases:
            with self.subTest(folder=folder, before=before, user=who), tempfile.TemporaryDirectory() as d:
                group, mode, acl, lock_mode = folders[folder]
                if acl and not shutil.which("setfacl"):
                    self.skipTest("unavailable: setfacl (acl) is not installed")
                os.chmod(d, 0o755)
                g = os.path.join(d, "g")
                os.mkdir(g)
                os.chown(g, 0, group)
                os.chmod(g, mode)
                if acl:
                    subprocess.run(["setfacl", "-m", acl, g], check=True)
                bh.ec_key_and_cert(g, "k.pem", "c.pem")
                store, lock = os.path.join(g, "s.xml"), os.path.join(g, "s.xml.lock")
                write(store, b"old store")
                for n in ("k.pem", "c.pem", "s.xml"):
                    os.chown(os.path.join(g, n), owner, shared)
                os.chmod(store, 0o640)
                was = None
                if before != "nothing":
                    uid, gid, file_mode = lock_files[before]
                    write(lock, b"")
                    os.chown(lock, uid, gid)
                    os.chmod(lock, file_mode)
                    was = os.stat(lock)
                with contextlib.ExitStack() as stack:
                    if before == "another account's descriptor":
                        other = stack.enter_context(bh.LocksOfAnotherUser(g, NOBODY, NOBODY))
                        self.assertIn(("s.xml.lock", "flock"), other.held)
                    elif before == "a writer's run holding it":
                        stack.enter_context(bh.LockHolder(lock, member, member, [shared], lock="write lock"))
                    as_user = {} if who == 0 else {"user": who, "group": who, "extra_groups": [shared]}
                    r = run(["--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"], g, text=True, **as_user)
                if refused:
                    self.assertEqual((r.returncode, r.stderr.splitlines()), (1, refused), r.stdout)
                    self.assertEqual(read(store), b"old store")
                    # The file stays where it is, as it was.
                    st = os.stat(lock)
                    self.assertEqual((st.st_ino, st.st_uid, st.st_mode, st.st_size),
                                     (was.st_ino, was.st_uid, was.st_mode, was.st_size))
                    self.assertEqual(sorted(os.listdir(g)), ["c.pem", "k.pem", "s.xml", "s.xml.lock"])
                    continue
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if anew:
                    self.assertRegex(r.stderr, "^%s$" % set_aside.pattern)
                else:
                    self.assertEqual(r.stderr, "")
                self.assert_store_is_the_pair(g)
                st = os.stat(lock)
                self.assertEqual((was is not None and st.st_ino != was.st_ino, stat.S_IMODE(st.st_mode), st.st_size),
                                 (anew, lock_mode, 0))
                self.assertEqual(sorted(os.listdir(g)), ["c.pem", "k.pem", "s.xml", "s.xml.lock"])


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
        write(self.path("badca.pem"), BAD_CA)
        cases = [
            ("key that does not match", ["--cert", "c.pem", "--key", "other.pem"], "SSLErrorCodes:176:2"),
            ("protected PKCS#8 key", ["--cert", "c.pem", "--key", "prot8.pem"], "SSLErrorCodes:176:9"),
            ("protected traditional key", ["--cert", "c.pem", "--key", "protold.pem"], "SSLErrorCodes:176:9"),
            ("DER key", ["--cert", "c.pem", "--key", "k.der"], "SSLErrorCodes:176:9"),
            ("RSA-512", ["--cert", "c512.pem", "--key", "k512.pem"], "SSLErrorCodes:173:7"),
            ("one file as both", ["--cert", "c.pem", "--key", "c.pem"], "SSLErrorCodes:176:9"),
            ("certificate and key swapped", ["--cert", "k.pem", "--key", "c.pem"], "SSLErrorCodes:176:9"),
            ("empty certificate", ["--cert", "empty.pem", "--key", "k.pem"], "SSLErrorCodes:176:2"),
            ("DER certificate", ["--cert", "c.der", "--key", "k.pem"], "SSLErrorCodes:176:2"),
            ("CA certificate that does not read", ["--cert", "c.pem", "--key", "k.pem", "--ca", "badca.pem"],
             "SSLErrorCodes:173:7"),
            ("certificate from a device that never ends", ["--cert", "/dev/zero", "--key", "k.pem"],
             'File too large "/dev/zero"'),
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

    def test_the_certificate_description_decides_nothing(self):
        # The server starts with these stores: the tool writes them and shows
        # what it can say of the certificate.
        self.ec_pair("k.pem", "c.pem")
        self.openssl("req", "-new", "-key", "k.pem", "-subj", "/CN=localhost", "-out", "c.csr")
        self.openssl("x509", "-req", "-in", "c.csr", "-signkey", "k.pem", "-days", "-1", "-out", "expired.pem")
        self.openssl("req", "-x509", "-new", "-key", "k.pem", "-subj", "/O=A\\\\B/CN=localhost", "-days", "30",
                     "-out", "backslash.pem")
        good = read(self.store)
        # (case, certificate, what the description shows)
        cases = [("expired certificate", "expired.pem", "CERTIFIKÁT NENÍ PLATNÝ!!!"),
                 ("backslash in the subject", "backslash.pem", "")]
        for name, cert, shows in cases:
            with self.subTest(name):
                write(self.store, good)
                r = run(["--cert", cert, "--key", "k.pem", "--out", self.store], self.d, text=True, encoding="utf-8")
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                self.assertTrue(r.stdout.startswith("wrote " + self.store + "\n"), r.stdout)
                self.assertIn(shows, r.stdout)
                self.assertNotEqual(read(self.store), good)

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


class PipedSources(unittest.TestCase):
    """The certificate and key may come through pipes (a password store's
    output, standard input), read to their end under the 16 MiB bound; with
    --delete-sources a pipe's name is left alone."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.store = os.path.join(self.d, "security_server.xml")
        bh.ec_key_and_cert(self.d, "k.pem", "c.pem")
        self.key, self.cert = read(os.path.join(self.d, "k.pem")), read(os.path.join(self.d, "c.pem"))
        # A name of standard input in the folder, as /dev/stdin is one.
        os.symlink("/proc/self/fd/0", os.path.join(self.d, "stdin"))

    def tearDown(self):
        self.tmp.cleanup()

    def test_table(self):
        big = b"-" * (16 * 1024 * 1024 + 1)
        # (case, arguments with {pipe} for a pipe of the pipe's bytes, the pipe's bytes, standard input,
        #  exit code, reason, files deleted)
        cases = [
            ("key on /dev/stdin", ["--cert", "c.pem", "--key", "/dev/stdin"], None, self.key, 0, None, []),
            ("certificate through <(...)", ["--cert", "{pipe}", "--key", "k.pem"], self.cert, None, 0, None, []),
            ("--delete-sources leaves the pipe's name",
             ["--cert", "c.pem", "--key", "stdin", "--delete-sources"], None, self.key, 0, None, ["c.pem"]),
            ("standard input over 16 MiB", ["--cert", "c.pem", "--key", "/dev/stdin"], None, big, 1,
             'wbcertstore: File too large "/dev/stdin"', []),
            ("pipe over 16 MiB", ["--cert", "{pipe}", "--key", "k.pem"], big, None, 1,
             'wbcertstore: File too large "/dev/fd/', []),
        ]
        for name, args, piped, stdin, code, reason, deleted in cases:
            with self.subTest(name):
                for n, data in (("k.pem", self.key), ("c.pem", self.cert)):
                    write(os.path.join(self.d, n), data)
                write(self.store, b"old")
                with bh.Pipe(piped or b"") as pipe:
                    r = run([a.format(pipe=pipe.path) for a in args] + ["--out", self.store], self.d,
                            input=stdin if stdin is not None else b"", pass_fds=(pipe.read_fd,))
                err = r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, code, err)
                if code == 0:
                    self.assertEqual(err, "")
                    self.assertNotEqual(read(self.store), b"old")
                else:
                    self.assertEqual(len(err.splitlines()), 1, err)
                    self.assertTrue(err.startswith(reason), err)
                    self.assertEqual(read(self.store), b"old")
                self.assertEqual(sorted(os.listdir(self.d)),
                                 sorted(n for n in ("c.pem", "k.pem", "stdin", "security_server.xml",
                                                    "security_server.xml.lock") if n not in deleted))


class SourcesThatAreNoFilesOfTheirOwn(unittest.TestCase):
    """--delete-sources deletes a source only when its own name is a regular
    file outside /dev and /proc. A link (/dev/stdin, /dev/fd/N, a link in the
    folder) and the file it leads to stay, and so does a file in /dev; each
    kept source is named with why, the store is written, exit 0. The /dev
    cases run in a mount namespace with a /dev of its own (a tmpfs holding
    the links), where the system's /dev/stdin can be watched."""

    RUN = '"$@" <k.pem 3<k.pem'
    OWN_DEV = ('mount -t tmpfs tmpfs /dev && ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin && '
               'cp k.pem /dev/k.pem && { ' + RUN + '; rc=$?; ls -A /dev >dev.txt; readlink /dev/stdin >>dev.txt; '
               'exit $rc; }')

    @staticmethod
    def namespaces():
        return shutil.which("unshare") and subprocess.run(
            ["unshare", "-m", "--propagation", "private", "true"], capture_output=True).returncode == 0

    def test_table(self):
        own_dev = self.namespaces()
        # (case, --key, in a /dev of its own, the line that keeps it, what stays besides the store)
        cases = [
            ("/dev/stdin from k.pem", "/dev/stdin", True, "kept /dev/stdin: a link, not a file of its own",
             ["k.pem"]),
            ("a file in /dev", "/dev/k.pem", True, "kept /dev/k.pem: in /dev", ["k.pem"]),
            ("/dev/fd/3 opened on k.pem", "/dev/fd/3", False, "kept /dev/fd/3: a link, not a file of its own",
             ["k.pem"]),
            ("a link to k.pem", "link.pem", False, "kept link.pem: a link, not a file of its own",
             ["k.pem", "link.pem"]),
        ]
        for name, key, in_own_dev, kept, stays in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                if in_own_dev and not own_dev:
                    self.skipTest("unavailable: no private mount namespace here")
                bh.ec_key_and_cert(d, "k.pem", "c.pem")
                os.symlink("k.pem", os.path.join(d, "link.pem"))
                key_pem = read(os.path.join(d, "k.pem"))
                args = [TOOL, "--cert", "c.pem", "--key", key, "--out", "s.xml", "--delete-sources"]
                if in_own_dev:
                    args = ["unshare", "-m", "--propagation", "private", "sh", "-c", self.OWN_DEV, "sh", *args]
                else:
                    args = ["sh", "-c", self.RUN, "sh", *args]
                r = subprocess.run(args, cwd=d, capture_output=True, text=True, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                if in_own_dev:
                    with open(os.path.join(d, "dev.txt")) as f:
                        self.assertEqual(f.read().splitlines(), ["fd", "k.pem", "stdin", "/proc/self/fd/0"])
                    os.unlink(os.path.join(d, "dev.txt"))
                if "link.pem" not in stays:
                    os.unlink(os.path.join(d, "link.pem"))
                self.assertEqual(sorted(os.listdir(d)), sorted(stays + ["s.xml", "s.xml.lock"]))
                self.assertEqual(read(os.path.join(d, "k.pem")), key_pem)
                self.assertNotEqual(read(os.path.join(d, "s.xml")), b"")
                lines = r.stdout.splitlines()
                self.assertEqual(lines[0], "wrote s.xml", r.stdout)
                self.assertEqual([l for l in lines if l.startswith("kept ")], [kept], r.stdout)


class SourcesThatStayAfterTheStore(unittest.TestCase):
    """Once the store is written the run succeeds: a source that cannot be
    deleted, or whose name meanwhile stands for another file, stays and is
    named on its "kept" line with why, after "wrote"; exit 0."""

    def check(self, r, d, kept, stays):
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "wrote s.xml", r.stdout)
        self.assertEqual([l for l in lines if l.startswith("kept ")], kept, r.stdout)
        self.assertNotEqual(read(os.path.join(d, "s.xml")), b"")
        self.assertEqual({n: read(os.path.join(d, n)) for n in stays}, stays)

    def test_a_key_in_a_folder_the_user_cannot_write(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "ro"), 0o755)
            bh.ec_key_and_cert(d, "ro/k.pem", "c.pem")
            os.chmod(os.path.join(d, "ro", "k.pem"), 0o644)
            os.chown(d, NOBODY, NOBODY)
            os.chown(os.path.join(d, "c.pem"), NOBODY, NOBODY)
            key = read(os.path.join(d, "ro", "k.pem"))
            r = run(["--cert", "c.pem", "--key", "ro/k.pem", "--out", "s.xml", "--delete-sources"], d, text=True,
                    user=NOBODY, group=NOBODY, extra_groups=[])
            self.check(r, d, ["kept ro/k.pem: Permission denied"], {"ro/k.pem": key})
            self.assertFalse(os.path.exists(os.path.join(d, "c.pem")))

    def test_a_certificate_replaced_while_the_key_is_read(self):
        # The key comes through a pipe that is filled only after c.pem, read
        # already, was replaced by a new file (which the freed inode number
        # would go to). Three rounds: that reuse is the file system's choice.
        for round_ in range(3):
            with self.subTest(round=round_), tempfile.TemporaryDirectory() as d:
                bh.ec_key_and_cert(d, "k.pem", "c.pem")
                key = read(os.path.join(d, "k.pem"))
                fifo = os.path.join(d, "key.fifo")
                os.mkfifo(fifo)
                # The tool opens the pipe once it has read c.pem.
                with tool_reading(self, d, ["--cert", "c.pem", "--key", "key.fifo", "--out", "s.xml",
                                            "--delete-sources"], "key.fifo") as (p, fd):
                    os.unlink(os.path.join(d, "c.pem"))
                    write(os.path.join(d, "c.pem"), b"NEW\n")
                    os.write(fd, key)
                    os.close(fd)
                    out, err = p.communicate(timeout=60)
                r = subprocess.CompletedProcess(p.args, p.returncode, out, err)
                self.check(r, d, ["kept c.pem: now another file than the one read", "kept key.fifo: a pipe"],
                           {"c.pem": b"NEW\n"})


class NoFileOutputs(unittest.TestCase):
    """An output that is a device or a pipe (or a link to one) is refused with
    its reason before anything is written: the device stays as it was, and no
    file appears. The device is made like /dev/null in the test's folder."""

    def test_table(self):
        store = ["--cert", "c.pem", "--key", "k.pem", "--out"]
        # (case, arguments, the output refused)
        cases = [
            ("store to a device", store + ["null"], "null"),
            ("store to a link to a device", store + ["link"], "link"),
            ("store to a FIFO", store + ["fifo"], "fifo"),
            ("self-signed certificate to a device",
             ["--selfsigned", "localhost", "--cert", "null", "--key", "new.pem", "--out", "new.xml"], "null"),
            ("self-signed key to a device",
             ["--selfsigned", "localhost", "--cert", "new.pem", "--key", "null", "--out", "new.xml"], "null"),
        ]
        for name, args, output in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                reason = bh.null_node(os.path.join(d, "null"))
                if reason:
                    self.skipTest(reason)
                os.mkfifo(os.path.join(d, "fifo"), 0o644)
                os.symlink(os.path.join(d, "null"), os.path.join(d, "link"))
                bh.ec_key_and_cert(d, "k.pem", "c.pem")
                before = {n: bh.node_kind(os.path.join(d, n)) for n in os.listdir(d)}
                contents = {n: read(os.path.join(d, n)) for n in ("c.pem", "k.pem")}
                r = run(args, d, text=True)
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertEqual(r.stderr.splitlines(),
                                 ['wbcertstore: Cannot create file "%s". Not a regular file; nothing written' % output])
                self.assertEqual({n: bh.node_kind(os.path.join(d, n)) for n in os.listdir(d)}, before)
                self.assertEqual({n: read(os.path.join(d, n)) for n in contents}, contents)


class StoreMode(unittest.TestCase):
    """A rewritten store keeps its owner and group and at most owner
    read-write and group read: the key is never left open to others. A store
    whose owner and group the new file cannot be given is left alone."""

    def test_table(self):
        with tempfile.TemporaryDirectory() as d:
            bh.ec_key_and_cert(d, "k.pem", "c.pem")
            out = os.path.join(d, "security_server.xml")
            owner = (65534, 65534) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
            # (mode of the old store, mode of the new one)
            for old, new in ((0o666, 0o640), (0o644, 0o640), (0o604, 0o600), (0o2660, 0o640), (0o640, 0o640),
                             (0o600, 0o600), (0o400, 0o400), (None, 0o600)):
                with self.subTest(old=oct(old) if old else "no store"):
                    if old is None:
                        os.unlink(out)
                    else:
                        write(out, b"old")
                        os.chown(out, *owner)
                        os.chmod(out, old)
                    r = run(["--cert", "c.pem", "--key", "k.pem", "--out", out], d, text=True)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    st = os.stat(out)
                    self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(new))
                    if old is not None:
                        self.assertEqual((st.st_uid, st.st_gid), owner)

    def test_an_owner_or_group_the_user_cannot_keep(self):
        # uid 2001 (group 2001, also in 3001) writes in a folder of group
        # 3001 whose new files take that group (2775). A store whose owner and
        # group the new file can be given is replaced and keeps them; another
        # user's store, or one of a group the user is not in, is refused
        # before anything is written, naming the store and the owner.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        user, shared = 2001, 3001
        # (case, owner and group of the old store, refused)
        cases = [
            ("another user's store of the folder's group", (2002, shared), True),
            ("the user's store of a group the user is not in", (user, 4242), True),
            ("the user's store of the folder's group", (user, shared), False),
            ("the user's store of the user's own group", (user, user), False),
        ]
        for name, owner, refused in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                os.chmod(d, 0o755)
                g = os.path.join(d, "g")
                os.mkdir(g)
                os.chown(g, 0, shared)
                os.chmod(g, 0o2775)
                bh.ec_key_and_cert(g, "k.pem", "c.pem")
                for n in ("k.pem", "c.pem"):
                    os.chown(os.path.join(g, n), user, user)
                store = os.path.join(g, "s.xml")
                write(store, b"old store")
                os.chown(store, *owner)
                os.chmod(store, 0o640)
                before = tree(g)
                r = run(["--cert", "c.pem", "--key", "k.pem", "--out", "s.xml"], g, text=True, user=user, group=user,
                        extra_groups=[shared])
                if refused:
                    self.assertEqual((r.returncode, r.stderr.splitlines()),
                                     (1, ['wbcertstore: Cannot create security XML: the owner and group of "s.xml" '
                                          '(%d:%d) cannot be kept. Operation not permitted' % owner]), r.stdout)
                    self.assertEqual(tree(g), before)
                else:
                    self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                    st = os.stat(store)
                    self.assertEqual((st.st_uid, st.st_gid, oct(stat.S_IMODE(st.st_mode))), owner + (oct(0o640),))
                    self.assertNotEqual(read(store), b"old store")


if __name__ == "__main__":
    if not TOOL:
        print("WBCERTSTORE not set: certificate-store tool not built")
        sys.exit(77)
    bh.skip_unless_built()
    unittest.main(argv=[sys.argv[0]])
