"""The board tool: stores a security code in a settings file the way the
board reads it, and refuses what the board would not accept."""
import base64
import json
import os
import re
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
import threading
import time
import unittest

import boardharness as bh

TOOL = os.environ.get("WBTOOL", "")
CERTSTORE = os.environ.get("WBCERTSTORE", "")
CODE = "229-677"
NOBODY = 65534
DEFAULT_SCRAMBLER_KEY = 0x5A17C09B


def run(*args, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60, **kw)


def token_text(token, key=DEFAULT_SCRAMBLER_KEY):
    """What a Bearer token carries ("wurloboard=" and the code), unscrambled
    as the board does with the scrambler key (the default one unless given):
    the salt differs on every run, the text does not."""
    buf = bytearray(base64.b64decode(token))
    bh._xor(buf, bh._swapped(key))
    buf.reverse()
    bh._xor(buf, key)
    length, start = struct.unpack_from("<II", buf, buf[0] + 2)
    return bytes(buf[start:start + length]).decode("utf-16-le")


def read_bytes(name):
    with open(name, "rb") as f:
        return f.read()


def make_store(folder, name="security_server.xml"):
    """A self-signed certificate and key (PEM) and the store made of them;
    returns the two PEM files."""
    os.makedirs(folder, exist_ok=True)
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    r = subprocess.run([CERTSTORE, "--selfsigned", "localhost", "--cert", cert, "--key", key, "--out",
                        os.path.join(folder, name)], capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("wbcertstore: " + r.stdout + r.stderr)
    return cert, key


class Stub:
    """A listening socket on 127.0.0.1 that records what reaches it: the
    connections, and the request bytes (after the TLS handshake when it has
    a certificate). It answers a whole request with 200, unless it is
    silent: then it holds the connection and says nothing. finish() waits
    for every connection made so far."""

    ANSWER = b'{"result":{"res":"success","text":"stub"}}'

    def __init__(self, cert=None, silent=False, answer=ANSWER):
        self.answer = answer
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.ctx = None
        if cert:
            self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.ctx.load_cert_chain(*cert)
        self.silent = silent
        self.connections = 0
        self.received = b""
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.handlers = []
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def _accept(self):
        while True:
            stopping = self.stopping.is_set()
            if stopping or select.select([self.sock], [], [], 0.05)[0]:
                self.sock.setblocking(False)
                try:
                    conn, _ = self.sock.accept()
                except BlockingIOError:
                    if stopping:
                        return
                    continue
                conn.setblocking(True)
                t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
                self.handlers.append(t)
                t.start()

    def _serve(self, conn):
        with self.lock:
            self.connections += 1
        conn.settimeout(120)
        try:
            if self.ctx:
                conn = self.ctx.wrap_socket(conn, server_side=True)
            data = b""
            if self.ctx or not self.silent:
                data = self._read_request(conn)
            with self.lock:
                self.received += data
            if self.silent:
                self.stopping.wait()
            elif data:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(self.answer) + self.answer)
        except (OSError, ssl.SSLError):
            pass
        finally:
            conn.close()

    @staticmethod
    def _read_request(conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return data
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0]
        m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
        want = len(head) + 4 + (int(m.group(1)) if m else 0)
        while len(data) < want:
            chunk = conn.recv(65536)
            if not chunk:
                break
            data += chunk
        return data

    def finish(self):
        self.stopping.set()
        self.acceptor.join(10)
        for t in self.handlers:
            t.join(10)
        self.sock.close()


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
        # And the code itself, through the board's own unscrambling.
        r = run("code", "--ini", self.ini)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, code + "\n", ""))

    def test_code_of_a_file_without_one(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "wb") as f:
            f.write(b"[Settings]\r\nServerPort=23000\r\n")
        r = run("code", "--ini", self.ini)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", "wbtool: %s: no security code stored\n" % self.ini))

    def test_settings_file_that_is_a_device_is_left_alone(self):
        # A device (made like /dev/null in the test's folder), or a link to
        # one, is neither replaced nor made private.
        node = os.path.join(self.dir.name, "null")
        link = os.path.join(self.dir.name, "link.ini")
        for name in (node, link):
            with self.subTest(name=os.path.basename(name)):
                for n in (node, link):
                    if os.path.lexists(n):
                        os.unlink(n)
                reason = bh.null_node(node)
                if reason:
                    self.skipTest(reason)
                os.symlink(node, link)
                r = run("setcode", "--ini", name, "--new")
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "")
                err = r.stderr.splitlines()
                self.assertEqual(len(err), 1, r.stderr)
                self.assertTrue(err[0].startswith("wbtool: %s: " % name), r.stderr)
                self.assertIn("not a regular file", err[0].lower())
                self.assertEqual(bh.node_kind(node), ("chr", 1, 3, 0o644))
                self.assertEqual(bh.node_kind(link), ("link", node))
                self.assertEqual(sorted(os.listdir(self.dir.name)), ["link.ini", "null"])

    def test_settings_name_that_is_not_utf8(self):
        # The framework takes names as text: "P\xf8.ini" would become
        # another file's name, and the code would be stored there.
        folder = os.path.dirname(self.ini)
        os.makedirs(folder)
        r = run("setcode", "--ini", os.path.join(folder, "P\udcf8.ini"), "--code", CODE)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stderr.splitlines()[0], 'wbtool: argument 3 is not UTF-8: "%s/P\\xf8.ini"' % folder)
        self.assertEqual(os.listdir(folder), [])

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
        bh.ec_key_and_cert(self.dir.name)
        cert = os.path.join(self.dir.name, "c.pem")
        r = run("send", "--port", "1", "--code", "229-677", "--cert", cert, "get-info")
        self.assertEqual(r.returncode, 1)
        self.assertIn("127.0.0.1:1", r.stderr)
        r = run("send", "--code", "229-677", "--cert", cert, "set-item", "12", "ready")
        self.assertEqual(r.returncode, 1)
        r = run("send", "--code", "229-677", "--cert", cert, "nonsense")
        self.assertEqual(r.returncode, 2)

    def test_code_from_standard_input(self):
        # "--code -" takes the first line of standard input, out of the process
        # list, its line end dropped: the code "--code 229-677" gives. What is
        # no code is refused alike, and nothing is stored.
        refused = "wbtool: security code must look like 123-456\n"
        # (standard input, the code taken, or None when refused)
        cases = [(CODE + "\n", CODE), (CODE + "\r\n", CODE), (CODE, CODE), ("476-189\n229-677\n", "476-189"),
                 ("", None), ("\n", None), ("229-67\n", None), (" 229-677\n", None), ("229-677x\n", None),
                 ("229-677\r\r\n", None), ("1" * 100 + "\n", None)]
        for text, code in cases:
            with self.subTest(text=text):
                if os.path.exists(self.ini):
                    os.unlink(self.ini)
                token = run("token", "--code", "-", input=text)
                stored = run("setcode", "--ini", self.ini, "--code", "-", input=text)
                if code is None:
                    for r in (token, stored):
                        self.assertEqual((r.returncode, r.stdout, r.stderr), (1, "", refused))
                    self.assertFalse(os.path.exists(self.ini))
                    continue
                self.assertEqual((token.returncode, token.stderr), (0, ""))
                given = run("token", "--code", code).stdout
                self.assertEqual([token_text(t.strip()) for t in (token.stdout, given)], ["wurloboard=" + code] * 2)
                self.assertEqual((stored.returncode, stored.stdout, stored.stderr), (0, code + "\n", ""))
                self.assertEqual(run("code", "--ini", self.ini).stdout, code + "\n")


@unittest.skipUnless(CERTSTORE, "WBCERTSTORE not set: the certificate-store tool is not built")
class Refusals(unittest.TestCase):
    """What the tool refuses and what it sends: the exit code, the first line
    on standard error, and what reached a stub server at the port it would
    have used. A settings file beside a certificate store is pinned to the
    store's certificate, a code to the certificate given with --cert; a
    refused command sends nothing and changes no file. A request carries the
    token of the code."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        os.chmod(d, 0o755)  # the unreadable-file case runs as another user
        cls.pinned = make_store(os.path.join(d, "pinned"))
        cls.other = make_store(os.path.join(d, "other"))
        cls.paths = {"dir": d, "cert": cls.pinned[0], "other_cert": cls.other[0], "other_key": cls.other[1]}
        # Program folders: settings with a code (root's, mode 0600) beside
        # the store, without a store, and with a mistyped key.
        for name, store, key_line in (("ini", True, b""), ("nostore", False, b""),
                                      ("badkey", True, b"ScramblerKey=5A17C09\r\n")):
            folder = os.path.join(d, name, "Settings")
            os.makedirs(folder)
            for f in (os.path.dirname(folder), folder):
                os.chmod(f, 0o755)
            ini = cls.paths[name] = os.path.join(folder, "WurloBoardSrvSvc.ini")
            with open(ini, "wb") as f:
                f.write(b"[Settings]\r\nServerPort=1\r\n")
            r = run("setcode", "--ini", ini, "--code", CODE)
            assert r.returncode == 0, r.stderr
            text = read_bytes(ini)
            with open(ini, "wb") as f:
                f.write(text.replace(b"[Settings]\r\n", b"[Settings]\r\n" + key_line, 1))
            cls.paths[name + "_store"] = os.path.join(folder, "security_server.xml")
            if store:
                shutil.copy(os.path.join(d, "pinned", "security_server.xml"), folder)
        cls.paths["store"] = cls.paths["ini_store"]
        cls.paths["big"] = os.path.join(d, "big.ini")
        with open(cls.paths["big"], "w", newline="") as f:
            f.write("[Settings]\r\n" + ";" * (16 * 1024 * 1024) + "\r\n")
        cls.paths["bigjson"] = os.path.join(d, "big.json")
        with open(cls.paths["bigjson"], "wb") as f:
            f.truncate(32 * 1024 * 1024 + 1)  # one byte more than the board takes
        cls.paths["json"] = os.path.join(d, "items.json")
        with open(cls.paths["json"], "w") as f:
            f.write('{"header":{"version":1},"items":[{"id_pickup":"P1","state":"preparing"}]}')
        # The code as standard input gets it with "--code - < code.txt", and another name of that file.
        cls.paths["code_file"] = os.path.join(d, "code.txt")
        with open(cls.paths["code_file"], "w") as f:
            f.write(CODE + "\n")
        cls.paths["code_link"] = os.path.join(d, "code-link.txt")
        os.symlink(cls.paths["code_file"], cls.paths["code_link"])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    # What arrives: nothing at all, a TLS handshake and no request, or the request.
    NOTHING, HANDSHAKE, REQUEST = "nothing", "handshake only", "request"

    def check(self, args, stub_kind, code, line, arrived, as_nobody=False, stdin=None):
        """stdin: the file (a name of self.paths, as "{code_file}") that is standard input."""
        stub = Stub(cert={"pinned": self.pinned, "other": self.other, "plain": None}[stub_kind])
        try:
            names = dict(self.paths, port=stub.port)
            for key in ("ini", "nostore", "badkey"):
                text = read_bytes(self.paths[key])
                with open(self.paths[key], "wb") as f:
                    f.write(re.sub(rb"(?m)^ServerPort=\d*", b"ServerPort=%d" % stub.port, text))
            before = {k: read_bytes(self.paths[k]) for k in ("ini", "nostore", "badkey")}
            extra = {"user": NOBODY, "group": NOBODY, "extra_groups": []} if as_nobody else {}
            with open(stdin.format(**names) if stdin else os.devnull) as given:
                r = run(*[a.format(**names) for a in args], stdin=given, **extra)
        finally:
            stub.finish()
        err = r.stderr.splitlines()
        self.assertEqual(r.returncode, code, r.stdout + r.stderr)
        if line:
            self.assertTrue(err, "nothing on standard error")
            self.assertEqual(err[0], line.format(**names), r.stderr)
            if code == 1:
                self.assertEqual(len(err), 1, r.stderr)
                self.assertEqual(r.stdout, "")
        else:
            self.assertEqual(r.stdout.splitlines()[0], "HTTP 200 OK", r.stdout + r.stderr)
        if arrived == self.NOTHING:
            self.assertEqual((stub.connections, stub.received), (0, b""))
        elif arrived == self.HANDSHAKE:
            self.assertEqual((stub.connections, stub.received), (1, b""))
        else:
            self.assertTrue(stub.received.startswith(b"POST /wurloboard/v1/ HTTP/1.1"), stub.received[:200])
            token = re.search(rb"\r\nAuthorization: Bearer (\S+)\r\n", stub.received)
            self.assertTrue(token, stub.received[:200])
            self.assertEqual(token_text(token.group(1).decode()), "wurloboard=" + CODE)
        for k, v in before.items():
            self.assertEqual(read_bytes(self.paths[k]), v, k)

    def test_refused_and_accepted(self):
        port_line = 'wbtool: --port must be a number from 1 to 65535: "%s"'
        key_line = "wbtool: {%s}: Chybný klíč ScramblerKey (5A17C09)"
        cert_line = "wbtool: %s: the server's certificate cannot be checked; nothing sent"
        # With --code to the stub that has the "other" certificate.
        send = ["send", "--code", CODE, "--cert", "{other_cert}", "--port", "{port}"]
        # (name, arguments, stub, exit code, first line on standard error, what arrives)
        cases = [("--port %r" % value, ["send", "--ini", "{ini}", "--port", value, "get-info"], "pinned", 2,
                  port_line % value, self.NOTHING)
                 for value in ("{port}x", "70000", "-1", "abc", "0", "")]
        cases += [
            ("--ini with --code: send", ["send", "--ini", "{ini}", "--code", CODE, "get-info"], "pinned", 2,
             "wbtool: --ini and --code exclude each other", self.NOTHING),
            ("--ini with --code: token", ["token", "--code", CODE, "--ini", "{ini}"], "pinned", 2,
             "wbtool: --ini and --code exclude each other", self.NOTHING),
            ("mistyped scrambler key: send", ["send", "--ini", "{badkey}", "get-info"], "pinned", 1,
             key_line % "badkey", self.NOTHING),
            ("mistyped scrambler key: token", ["token", "--ini", "{badkey}"], "pinned", 1,
             key_line % "badkey", self.NOTHING),
            ("mistyped scrambler key: setcode", ["setcode", "--ini", "{badkey}", "--code", "476-189"], "pinned", 1,
             key_line % "badkey", self.NOTHING),
            ("settings file over 16 MiB", ["send", "--ini", "{big}", "get-info"], "pinned", 1,
             'wbtool: File too large "{big}"', self.NOTHING),
            ("folder as the JSON file", send + ["set-items", "{dir}"], "plain", 1,
             'wbtool: Cannot open file "{dir}". Is a directory', self.NOTHING),
            ("JSON file larger than the board takes", send + ["set-config", "{bigjson}"], "plain", 1,
             'wbtool: File too large "{bigjson}"', self.NOTHING),
            ("no certificate store beside the settings", ["send", "--ini", "{nostore}", "get-info"], "pinned", 1,
             "wbtool: Soubor nebyl nalezen {nostore_store}: the server's certificate cannot be checked; nothing sent",
             self.NOTHING),
            ("a server with another certificate", ["send", "--ini", "{ini}", "get-info"], "other", 1,
             "wbtool: 127.0.0.1:{port}: the server's certificate is not the one in {store}; nothing sent",
             self.HANDSHAKE),
            ("the store's server", ["send", "--ini", "{ini}", "get-info"], "pinned", 0, None, self.REQUEST),
            ("the store's server, port given", ["send", "--ini", "{ini}", "--port", "{port}", "get-info"], "pinned", 0,
             None, self.REQUEST),
            # The token never expires: with --code it goes only to the server of the certificate given.
            ("--code without --cert", ["send", "--code", CODE, "--port", "{port}", "get-info"], "other", 2,
             "wbtool: send --code needs --cert CERT.pem: the token goes only to a server that presents that "
             "certificate", self.NOTHING),
            ("--code, a server with another certificate",
             ["send", "--code", CODE, "--cert", "{cert}", "--port", "{port}", "get-info"], "other", 1,
             "wbtool: 127.0.0.1:{port}: the server's certificate is not the one in {cert}; nothing sent",
             self.HANDSHAKE),
            ("--code, the server of the certificate", send + ["get-info"], "other", 0, None, self.REQUEST),
            ("--cert that is missing", ["send", "--code", CODE, "--cert", "{dir}/none.pem", "--port", "{port}",
                                        "get-info"], "other", 1,
             cert_line % 'Cannot open file "{dir}/none.pem". No such file or directory', self.NOTHING),
            ("--cert without a certificate", ["send", "--code", CODE, "--cert", "{other_key}", "--port", "{port}",
                                              "get-info"], "other", 1,
             cert_line % "{other_key}: no certificate in it", self.NOTHING),
            ("--cert over 16 MiB", ["send", "--code", CODE, "--cert", "{big}", "--port", "{port}", "get-info"],
             "other", 1, cert_line % 'File too large "{big}"', self.NOTHING),
            ("--cert with --ini", ["send", "--ini", "{ini}", "--cert", "{cert}", "get-info"], "pinned", 2,
             "wbtool: --ini and --cert exclude each other: with --ini the server must present the store's "
             "certificate", self.NOTHING),
        ]
        cases += [("--cert with " + args[0], args, "pinned", 2, "wbtool: --cert is only for send --code and checkcert",
                   self.NOTHING)
                  for args in (["token", "--code", CODE, "--cert", "{cert}"],
                               ["setcode", "--ini", "{ini}", "--code", "476-189", "--cert", "{cert}"],
                               ["code", "--ini", "{ini}", "--cert", "{cert}"])]
        # The board's wait: a whole number of milliseconds that fits its 32 bits.
        wait_line = 'wbtool: WAITMS must be a number from 0 to 4294967295: "%s"'
        cases += [("WAITMS %r" % value, send + ["check-for-update", "a", "b", value], "other", 2, wait_line % value,
                   self.NOTHING)
                  for value in ("-1", "abc", "5000x", "", "4294967296")]
        cases += [("WAITMS at its top", send + ["check-for-update", "a", "b", "4294967295"], "other", 0, None,
                   self.REQUEST)]
        # An argument that is not UTF-8 (an id typed on a windows-1250 terminal) would be sent changed, and a
        # file name would name another file: a usage error that names it. os.fsencode gives the tool the bytes.
        bad, shown = "P\udcf8\udcedli\udcb9", "P\\xf8\\xedli\\xb9"
        for name, args in (("set-item ID", send + ["set-item", bad, "preparing"]),
                           ("set-item STATE", send + ["set-item", "12", bad]),
                           ("check-for-update hash", send + ["check-for-update", bad, "b", "0"]),
                           ("command", send + [bad]),
                           ("--host", send + ["--host", bad, "get-info"]),
                           ("--cert", ["send", "--code", CODE, "--cert", "{dir}/" + bad, "--port", "{port}",
                                       "get-info"]),
                           ("--path", send + ["--path", "/" + bad, "get-info"]),
                           ("--code", ["token", "--code", bad]),
                           ("--ini", ["send", "--ini", "{dir}/" + bad, "get-info"]),
                           ("JSON file", send + ["set-items", "{dir}/" + bad])):
            at = next(i for i, a in enumerate(args) if bad in a)
            cases.append(("not UTF-8: " + name, args, "other", 2, 'wbtool: argument %d is not UTF-8: "%s"' % (
                at + 1, args[at].replace(bad, shown)), self.NOTHING))
        for name, args, stub, code, line, arrived in cases:
            with self.subTest(name):
                self.check(args, stub, code, line, arrived)

    def test_checkcert(self):
        # Whether a PEM file holds the certificate send --ini expects of the
        # server (the store's first): exit 0 and a line that says so, or
        # exit 1 with one line of why; anything else is a usage error.
        usage = "usage: wbtool setcode --ini FILE (--code CODE | --new)"
        not_it = "wbtool: {other_cert} is not the certificate of {store}"
        # (name, arguments, the file that is standard input, exit code, standard output, first line on
        # standard error)
        cases = [("the store's certificate", ["--ini", "{ini}", "--cert", "{cert}"], None, 0,
                  "{cert} is the certificate of {store}\n", None),
                 ("the store's certificate from a pipe", ["--ini", "{ini}", "--cert", "/dev/stdin"], "{cert}", 0,
                  "/dev/stdin is the certificate of {store}\n", None),
                 ("another certificate", ["--ini", "{ini}", "--cert", "{other_cert}"], None, 1, "", not_it),
                 ("no store beside the settings", ["--ini", "{nostore}", "--cert", "{cert}"], None, 1, "",
                  "wbtool: Soubor nebyl nalezen {nostore_store}"),
                 ("a certificate file that is missing", ["--ini", "{ini}", "--cert", "{dir}/none.pem"], None, 1, "",
                  'wbtool: Cannot open file "{dir}/none.pem". No such file or directory'),
                 ("a file without a certificate", ["--ini", "{ini}", "--cert", "{other_key}"], None, 1, "",
                  "wbtool: {other_key}: no certificate in it"),
                 ("without --cert", ["--ini", "{ini}"], None, 2, "", usage),
                 ("without --ini", ["--cert", "{cert}"], None, 2, "", usage),
                 ("with --code", ["--ini", "{ini}", "--cert", "{cert}", "--code", CODE], None, 2, "", usage),
                 ("with an argument more", ["--ini", "{ini}", "--cert", "{cert}", "get-info"], None, 2, "", usage)]
        for name, args, stdin, code, out, line in cases:
            with self.subTest(name):
                with open(stdin.format(**self.paths) if stdin else os.devnull) as given:
                    r = run("checkcert", *[a.format(**self.paths) for a in args], stdin=given)
                self.assertEqual((r.returncode, r.stdout), (code, out.format(**self.paths)), r.stderr)
                if line is None:
                    self.assertEqual(r.stderr, "")
                else:
                    err = r.stderr.splitlines()
                    self.assertEqual(err[:1], [line.format(**self.paths)], r.stderr)
                    if code == 1:
                        self.assertEqual(len(err), 1, r.stderr)

    def test_send_with_the_code_from_standard_input(self):
        # "--code - < code.txt" sends as "--code 229-677" does. A JSON file that
        # is standard input too, by any name, is refused before anything is read.
        send = ["send", "--code", "-", "--cert", "{other_cert}", "--port", "{port}"]
        refused = "wbtool: with --code - standard input holds the code: the JSON file cannot be standard input too"
        # (name, arguments, exit code, first line on standard error, what arrives)
        cases = [("get-info", send + ["get-info"], 0, None, self.REQUEST),
                 ("a JSON file of its own", send + ["set-items", "{json}"], 0, None, self.REQUEST)]
        cases += [("JSON file " + name, send + [command, name], 2, refused, self.NOTHING)
                  for command, name in (("set-items", "/dev/stdin"), ("set-config", "/dev/fd/0"),
                                        ("set-items", "/proc/self/fd/0"), ("set-config", "{code_file}"),
                                        ("set-items", "{code_link}"))]
        for name, args, code, line, arrived in cases:
            with self.subTest(name):
                self.check(args, "other", code, line, arrived, stdin="{code_file}")

    def test_json_from_a_pipe(self):
        # As "... | wbtool send ... set-items /dev/stdin" and "set-items <(...)"
        # give it; over the board's bound nothing is sent.
        body = b'{"header":{"version":1},"items":[{"id_pickup":"P1","state":"preparing"}]}'
        big = b" " * (32 * 1024 * 1024 + 1)
        # (case, JSON file argument, the pipe's bytes, standard input, exit code, first line on standard error)
        cases = [("/dev/stdin", "/dev/stdin", b"", body, 0, None),
                 ("<(...)", "{pipe}", body, b"", 0, None),
                 ("/dev/stdin over the board's bound", "/dev/stdin", b"", big, 1, 'wbtool: File too large "/dev/stdin"'),
                 ("<(...) over the board's bound", "{pipe}", big, b"", 1, 'wbtool: File too large "{pipe}"')]
        for name, arg, piped, stdin, code, line in cases:
            with self.subTest(name):
                stub = Stub(cert=self.other)
                try:
                    with bh.Pipe(piped) as pipe:
                        r = subprocess.run([TOOL, "send", "--code", CODE, "--cert", self.other[0], "--port",
                                            str(stub.port), "set-items", arg.format(pipe=pipe.path)], input=stdin,
                                           capture_output=True, timeout=60, pass_fds=(pipe.read_fd,))
                finally:
                    stub.finish()
                err = r.stderr.decode()
                self.assertEqual(r.returncode, code, err)
                if code == 0:
                    self.assertIn(b'"data":' + body, stub.received)
                else:
                    self.assertEqual(err.splitlines(), [line.format(pipe=pipe.path)])
                    self.assertEqual((stub.connections, stub.received), (0, b""))

    def test_an_error_result_exits_1(self):
        # The board refuses a command with 200 and the result "error": the
        # answer is printed as any other, the exit code tells a script.
        # (the answer's result, exit code)
        for res, code in (("success", 0), ("nochange", 0), ("error", 1), ("ERROR", 1)):
            with self.subTest(res):
                answer = b'{"result":{"res":"%s","text":"Chybn\\u00e1 data seznamu pickup\\u016f"}}' % res.encode()
                stub = Stub(cert=self.other, answer=answer)
                try:
                    r = run("send", "--code", CODE, "--cert", self.other[0], "--port", str(stub.port), "set-item", "12",
                            "preparing")
                finally:
                    stub.finish()
                self.assertEqual(r.returncode, code, r.stdout + r.stderr)
                self.assertEqual(r.stdout, "HTTP 200 OK\n" + answer.decode() + "\n")
                self.assertEqual(r.stderr, "")

    def test_unreadable_settings_file(self):
        # The real settings file is root's with mode 0600; an administrator
        # who is not root meets it.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the tool as another user")
        line = 'wbtool: Cannot open file "{ini}". Permission denied'
        for args in (["token", "--ini", "{ini}"], ["send", "--ini", "{ini}", "get-info"]):
            with self.subTest(args[0]):
                self.check(args, "pinned", 1, line, self.NOTHING, as_nobody=True)


# Runs a command in a network namespace: "new COMMAND..." in one of its own
# with its loopback up, "join PID COMMAND..." in that of process PID. A demo
# folder's server there has its fixed ports to itself, the discovery port
# (UDP 37901) that every board binds too, so it meets no other test's board.
# Exits 77 with "unavailable: ..." where the machine does not allow it.
_IN_NETNS = r"""
import ctypes, fcntl, os, socket, struct, sys
CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
libc = ctypes.CDLL(None, use_errno=True)

def unavailable(what, err=None):
    sys.stderr.write("unavailable: %s: %s\n" % (what, os.strerror(err or ctypes.get_errno())))
    sys.exit(77)

if sys.argv[1] == "new":
    if libc.unshare(CLONE_NEWNET) != 0:
        unavailable("unshare(CLONE_NEWNET)")
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            ifreq = fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack("16s24x", b"lo"))
            flags = struct.unpack_from("H", ifreq, 16)[0]
            fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))
    except OSError as e:
        unavailable("loopback up", e.errno)
    command = sys.argv[2:]
else:
    fd = os.open("/proc/%s/ns/net" % sys.argv[2], os.O_RDONLY)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        unavailable("setns(CLONE_NEWNET)")
    os.close(fd)
    command = sys.argv[3:]
os.execvp(command[0], command)
"""


class RunScript(unittest.TestCase):
    """The run script's demo folder, prepared twice from a build: the second
    run keeps the settings, the security code (the point-of-sale's token goes
    on working) and the certificate store, and shows the code again. A
    settings file without a code gets a new one."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo-folder.sh")
    CODE_LINE = re.compile(r"^Security code \(give it to the point-of-sale server\): (\d{3}-\d{3}) ", re.M)

    def setUp(self):
        self.build = os.environ.get("E2E_BUILD_DIR", "")
        if not all(os.path.exists(os.path.join(self.build, p)) for p in ("board/program/WurloBoardSrvSvc",
                                                                           "tools/wbtool", "tools/wbcertstore")):
            self.skipTest("the server and the tools are not built in E2E_BUILD_DIR")
        self.tmp = tempfile.TemporaryDirectory()
        self.demo = os.path.join(self.tmp.name, "demo")
        self.ini = os.path.join(self.demo, "Settings", "WurloBoardSrvSvc.ini")

    def tearDown(self):
        self.tmp.cleanup()

    def prepare(self, output=False):
        """The security code the script shows; with output, also what it printed."""
        r = subprocess.run(["bash", self.SCRIPT, self.build, self.demo], capture_output=True, text=True, timeout=120,
                           env=dict(os.environ, WB_PORT="22999", WB_WEB_PORT="8999"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        m = self.CODE_LINE.search(r.stdout)
        self.assertTrue(m, r.stdout)
        return (m.group(1), r.stdout) if output else m.group(1)

    def settings(self):
        return {n: read_bytes(os.path.join(self.demo, "Settings", n)) for n in sorted(os.listdir(os.path.join(
            self.demo, "Settings")))}

    def test_a_second_run_keeps_the_code(self):
        code = self.prepare()
        first = self.settings()
        self.assertEqual(self.prepare(), code)
        self.assertEqual(self.settings(), first)
        self.assertEqual(run("code", "--ini", self.ini).stdout, code + "\n")

    def test_its_certificate_serves_a_client_given_the_code(self):
        # The demo folder keeps the store's certificate, never its key: a
        # client that has the code and that file reaches the server (here a
        # stand-in that presents the store's pair) with the code's token.
        code, shown = self.prepare(output=True)
        settings = os.path.join(self.demo, "Settings")
        cert = os.path.join(settings, "security_server_cert.pem")
        for line in self.cert_lines(code):
            self.assertIn(line, shown.splitlines(), shown)
        self.assertEqual(sorted(os.listdir(settings)),
                         ["WurloBoardSrvSvc.ini", "security_server.xml", "security_server.xml.lock",
                          "security_server_cert.pem"])
        store = bh.read_store(os.path.join(settings, "security_server.xml"))
        self.assertEqual(read_bytes(cert).strip(), store["security1"].strip())
        key = os.path.join(self.tmp.name, "key.pem")
        with open(key, "wb") as f:
            f.write(store["security2"])
        stub = Stub(cert=(cert, key))
        try:
            r = run("send", "--port", str(stub.port), "--code", "-", "--cert", cert, "get-info", input=code + "\n")
        finally:
            stub.finish()
        self.assertEqual(r.returncode, 0, r.stderr)
        token = re.search(rb"\r\nAuthorization: Bearer (\S+)\r\n", stub.received)
        self.assertTrue(token, stub.received[:200])
        self.assertEqual(token_text(token.group(1).decode()), "wurloboard=" + code)

    def cert_lines(self, code):
        """The certificate line and the command for a client given the code."""
        cert = os.path.join(self.demo, "Settings", "security_server_cert.pem")
        return ["Server certificate (for a client given the code): " + cert,
                '  echo %s | "%s" send --port 22999 --code - --cert "%s" get-info' % (
                    code, os.path.join(self.build, "tools", "wbtool"), cert)]

    def test_a_store_made_by_hand_leaves_its_certificate_file_behind(self):
        # A store made by hand from another certificate: the file beside it
        # is not what its server presents. The script shows neither the file
        # nor a command with it (wbtool's or curl's), and says why; the
        # store's certificate put in its place is shown again. Each step
        # changes the folder as the step before left it.
        settings = os.path.join(self.demo, "Settings")
        store, cert = os.path.join(settings, "security_server.xml"), os.path.join(settings, "security_server_cert.pem")
        other = os.path.join(self.tmp.name, "other")

        def by_hand():
            make_store(other)
            shutil.copy(os.path.join(other, "security_server.xml"), store)

        stale = ("No certificate to give: %s is not the certificate of %s. Copy the certificate the store was made "
                 "from (the --cert file given to wbcertstore) to %s, or delete %s and run this again for a new store "
                 "and its certificate file." % (cert, store, cert, store))
        missing = ("No certificate file: this folder's store was made before one was kept. Delete %s and run this "
                   "again for a new store and its %s." % (store, cert))
        # (step, what it changes, what the script says instead of the certificate and the command, or None
        # when it shows them)
        steps = [("a new folder", lambda: None, None),
                 ("the store made by hand from another certificate", by_hand, stale),
                 ("the store's certificate put beside it", lambda: shutil.copy(os.path.join(other, "cert.pem"), cert),
                  None),
                 ("no certificate file", lambda: os.unlink(cert), missing)]
        for step, change, said in steps:
            with self.subTest(step):
                change()
                code, shown = self.prepare(output=True)
                if said is None:
                    for line in self.cert_lines(code):
                        self.assertIn(line, shown.splitlines(), shown)
                    self.assertTrue(self.CURL_LINE.search(shown), shown)
                    continue
                self.assertNotIn("Server certificate", shown)
                self.assertNotIn(" --code - --cert ", shown)
                self.assertNotIn("curl", shown)
                # As one text: the script breaks its lines where it likes.
                self.assertIn(said, " ".join(shown.split()), shown)

    def test_settings_without_a_code_get_one(self):
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "wb") as f:
            f.write(b"[Settings]\r\nServerPort=22999\r\n")
        code = self.prepare()
        self.assertEqual(run("code", "--ini", self.ini).stdout, code + "\n")
        self.assertIn(b"ServerPort=22999", read_bytes(self.ini))

    def test_the_ports_are_read_as_the_server_reads_them(self):
        # Keys in another case and blanks around "=", as a person writes them:
        # the page's address and the client's command name the server's ports.
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "wb") as f:
            f.write(b"[settings]\r\nServerPort = 41887\r\nwebserverport=41888\r\n")
        code, shown = self.prepare(output=True)
        lines = shown.splitlines()
        self.assertIn("Board page: http://127.0.0.1:41888/", lines, shown)
        self.assertIn('  echo %s | "%s" send --port 41887 --code - --cert "%s" get-info' % (
            code, os.path.join(self.build, "tools", "wbtool"),
            os.path.join(self.demo, "Settings", "security_server_cert.pem")), lines, shown)
        self.assertEqual(run("ports", "--ini", self.ini).stdout, "41887 41888\n")

    CURL_LINE = re.compile(r'^  (curl --cacert "(?P<cert>[^"]+)" -H "Authorization: Bearer (?P<token>[A-Za-z0-9+/=]+)" '
                           r'.* https://127\.0\.0\.1:(?P<port>\d+)/wurloboard/v1/)$', re.M)

    CODE_COMMAND = re.compile(r'^  (echo \d{3}-\d{3} \| "[^"]+" send --port (?P<port>\d+) --code - --cert "[^"]+" get-info)$',
                              re.M)
    NO_CODE_COMMAND = ("No wbtool --code command: this folder's ScramblerKey (%s) is not the default key, with which "
                       "wbtool --code makes its token, so this server would refuse it.")

    def test_its_client_commands_are_answered(self):
        # The client commands the script prints, each run as printed (a shell
        # line) against the board server started in the folder. curl's token
        # is the folder's, made with the scrambler key of its settings; the
        # command with the code alone makes its token with the default key,
        # so it is printed only where the settings' key is the default, and
        # otherwise one line says why. curl's set item is answered with the
        # list, not with an error page, and the pickup is kept in the data
        # file.
        def settings(key_line):
            return (b"[Settings]\r\nServerPort=22999\r\nWebServerPort=8999\r\n" + key_line +
                    b"\r\n[Settings\\AllowedClients]\r\n0=127.0.0.1\r\n")

        def written_by_hand(ini):
            # A file that holds a code already (the script then keeps it as
            # it is), its section header and key then written as a person
            # may: blanks inside the brackets and around "=", another case.
            path = os.path.join(self.tmp.name, "by-hand.ini")
            with open(path, "wb") as f:
                f.write(ini)
            self.assertEqual(run("setcode", "--ini", path, "--new").returncode, 0)
            text = read_bytes(path)
            self.assertTrue(text.startswith(b"[Settings]\r\n"), text)
            return b"[ settings ]" + text[len(b"[Settings]"):].replace(b"ScramblerKey=", b"scramblerKEY = ")

        # (case, the settings file before the script runs, or None, its scrambler key, and the key's
        # text where the --code command is left out)
        cases = [("a new folder", None, DEFAULT_SCRAMBLER_KEY, None),
                 ("the default key written out, in lower case", settings(b"scramblerkey = 5a17c09b\r\n"),
                  DEFAULT_SCRAMBLER_KEY, None),
                 ("an empty key", settings(b"ScramblerKey=\r\n"), DEFAULT_SCRAMBLER_KEY, None),
                 ("a scrambler key of their own", settings(b"ScramblerKey=1A2B3C4D\r\n"), 0x1A2B3C4D, "1A2B3C4D"),
                 ("another key of their own", settings(b"ScramblerKey=12345678\r\n"), 0x12345678, "12345678"),
                 ("a key of their own in a section written by hand, with blanks",
                  written_by_hand(settings(b"ScramblerKey=0badc0de\r\n")), 0x0BADC0DE, "0badc0de"),
                 # A line that does not end with "]" is no section header:
                 # the key below it stays in [Settings].
                 ("a key of their own below \"[Settings] ; main\", which is no header",
                  settings(b"[Settings] ; main\r\nScramblerKey=12345678\r\n"), 0x12345678, "12345678"),
                 # The first line of the key's name counts, and without "="
                 # it gives no key: the default one.
                 ("the key's name alone on a line above a key of their own",
                  settings(b"ScramblerKey\r\nScramblerKey=12345678\r\n"), DEFAULT_SCRAMBLER_KEY, None)]
        for i, (name, ini, key, own_key) in enumerate(cases):
            with self.subTest(name):
                self.demo = os.path.join(self.tmp.name, "demo%d" % i)
                self.ini = os.path.join(self.demo, "Settings", "WurloBoardSrvSvc.ini")
                if ini:
                    os.makedirs(os.path.dirname(self.ini))
                    with open(self.ini, "wb") as f:
                        f.write(ini)
                code, shown = self.prepare(output=True)
                m = self.CURL_LINE.search(shown)
                self.assertTrue(m, shown)
                self.assertEqual((m.group("cert"), m.group("port")),
                                 (os.path.join(self.demo, "Settings", "security_server_cert.pem"), "22999"))
                self.assertEqual(token_text(m.group("token"), key), "wurloboard=" + code)
                by_code = self.CODE_COMMAND.search(shown)
                if own_key:
                    self.assertIsNone(by_code, shown)
                    self.assertIn(self.NO_CODE_COMMAND % own_key, " ".join(shown.split()), shown)
                else:
                    self.assertTrue(by_code, shown)
                    self.assertEqual(by_code.group("port"), "22999")
                    self.assertNotIn("No wbtool --code command", shown)
                if not shutil.which("curl"):
                    self.skipTest("curl is not installed: the printed curl command was not run")
                lines = [m.group(1)] + ([by_code.group(1)] if by_code else [])
                r = self.run_beside_its_server(" && echo '<<>>' && ".join(lines), 22999)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                answers = r.stdout.split("<<>>\n")
                self.assertEqual(len(answers), len(lines), r.stdout)
                self.assertNotIn("<HTML>", answers[0])
                answer = json.loads(answers[0])
                self.assertEqual(answer["result"], {"res": "success", "text": ""})
                pickups = [(p["id_pickup"], p["state"]) for p in answer["command"]["data"]["items"]]
                self.assertEqual(pickups, [("102", "preparing")])
                with open(os.path.join(self.demo, "LocalData", "wurloboarddata.json"), "rb") as f:
                    saved = json.loads(f.read())["items"]
                self.assertEqual([(p["id_pickup"], p["state"]) for p in saved], pickups)
                if by_code:
                    self.assertTrue(answers[1].startswith("HTTP 200 OK\n"), answers[1])
                    self.assertIn("Klient byl ov", answers[1])

    def run_beside_its_server(self, line, port):
        """Runs the shell line while the demo folder's board server runs, both
        in a network namespace of their own; what the line gave. The server
        must stop cleanly afterwards."""
        out_path = os.path.join(self.tmp.name, "server.txt")
        with open(out_path, "ab") as out:
            exe = os.path.join(self.demo, "WurloBoardSrvSvc")
            server = subprocess.Popen([sys.executable, "-c", _IN_NETNS, "new", exe], cwd=self.demo,
                                      stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      preexec_fn=bh._die_with_parent)
        try:
            self.wait_listening(server, port, out_path)
            r = subprocess.run([sys.executable, "-c", _IN_NETNS, "join", str(server.pid), "bash", "-c", line],
                               capture_output=True, text=True, timeout=120)
            if r.returncode == 77 and r.stderr.startswith("unavailable: "):
                self.skipTest(r.stderr.strip())
            server.send_signal(signal.SIGTERM)
            self.assertEqual(server.wait(60), 0, bh.Board._text_of(out_path))
            return r
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()

    def wait_listening(self, server, port, out_path):
        """Until the server listens on the port in its namespace (a skip where
        it cannot have one of its own)."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if server.poll() is not None:
                said = bh.Board._text_of(out_path)
                if server.returncode == 77 and said.startswith("unavailable: "):
                    self.skipTest(said.strip())
                self.fail("the board server ended with %s:\n%s" % (server.returncode, said))
            if bh.listens_on(server.pid, port):
                return
            time.sleep(0.05)
        self.fail("the board server does not listen on %d:\n%s" % (port, bh.Board._text_of(out_path)))


def full_listener():
    """A listening socket whose accept queue is full: a further connection
    attempt gets no answer to its SYN, so connecting hangs."""
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(0)
    fillers = []
    while True:
        s = socket.socket()
        s.settimeout(1)
        try:
            s.connect(lst.getsockname())
        except socket.timeout:
            s.close()
            return lst, fillers
        fillers.append(s)


@unittest.skipUnless(os.environ.get("WBTOOL_TIMEOUTS"),
                     "the time-outs wait their real 30 s: they run as their own test, e2e_wbtool_timeouts")
@unittest.skipUnless(CERTSTORE, "WBCERTSTORE not set: the certificate-store tool is not built")
class TimeOuts(unittest.TestCase):
    """A peer that never answers: each step (connect, TLS handshake, the
    answer) gives up after 30 s with one "timed out" line and exit 1; the
    answer to a long poll waits the poll's time longer. The steps run side
    by side, so the case takes about 35 s."""

    STEP_S = 30

    def test_each_step_times_out(self):
        tmp = tempfile.TemporaryDirectory()
        full, fillers = full_listener()
        silent_tcp = Stub(silent=True)
        cert = make_store(tmp.name)
        silent_tls = Stub(cert=cert, silent=True)
        # (step, port, command, at least seconds)
        cases = [("connect", full.getsockname()[1], ["get-info"], self.STEP_S),
                 ("handshake", silent_tcp.port, ["get-info"], self.STEP_S),
                 ("read", silent_tls.port, ["get-info"], self.STEP_S),
                 ("read", silent_tls.port, ["check-for-update", "a", "b", "5000"], self.STEP_S + 5)]
        results = [None] * len(cases)

        def one(i, port, command):
            t0 = time.monotonic()
            try:
                r = subprocess.run([TOOL, "send", "--code", CODE, "--cert", cert[0], "--port", str(port), *command],
                                   capture_output=True, text=True, timeout=100)
                results[i] = (r.returncode, r.stderr, time.monotonic() - t0)
            except subprocess.TimeoutExpired:
                results[i] = (None, "still waiting after 100 s", time.monotonic() - t0)

        threads = [threading.Thread(target=one, args=(i, port, command))
                   for i, (_, port, command, _) in enumerate(cases)]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            silent_tcp.finish()
            silent_tls.finish()
            for s in fillers + [full]:
                s.close()
            tmp.cleanup()
        for (step, port, command, least), (code, err, took) in zip(cases, results):
            with self.subTest(step=step, command=command[0]):
                self.assertEqual(code, 1, err)
                self.assertEqual(err.splitlines(), ["wbtool: 127.0.0.1:%d: %s timed out after %d s" % (port, step, least)])
                self.assertGreaterEqual(took, least)
                self.assertLess(took, least + 20)


if __name__ == "__main__":
    if not TOOL:
        print("WBTOOL not set: the board tool is not built")
        sys.exit(77)
    unittest.main(verbosity=2)
