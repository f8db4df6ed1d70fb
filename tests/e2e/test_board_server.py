"""The board server program end to end: the real binary in a temporary
program folder, driven as the point-of-sale server, a browser and a
discovery client drive it."""
import contextlib
import json
import os
import random
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import boardharness as bh
from boardharness import Board, CODE, ENDPOINT, EMPTY_LIST_HASH, ENV_JSON

FAIL_LINES = ["Nepodařilo se spustit server", "Služba bude zastavena", "Chybí bezpečnostní kód Wurlo Serveru"]


class StartWithoutSecurityCode(unittest.TestCase):
    def test_service_message_and_own_exit(self):
        b = Board(code=None)
        try:
            b.start(wait=False)
            try:
                rc = b.proc.wait(15)
            except Exception:
                self.fail("the server did not stop by itself:\n" + b.output())
            elapsed = time.monotonic() - b.started
            self.assertNotEqual(rc, 0, b.output())
            self.assertGreaterEqual(elapsed, 2.5, b.output())
            self.assertLessEqual(elapsed, 6.5, b.output())
            lines = [l.rstrip("\r") for l in b.log_text().split("\n")]
            at = [i for i, l in enumerate(lines) if l.endswith(FAIL_LINES[0])]
            self.assertTrue(at, "no service message in the log:\n" + b.log_text() + "\n" + b.output())
            i = at[0]
            for k in (1, 2):
                self.assertTrue(lines[i + k].strip().endswith(FAIL_LINES[k]), "\n".join(lines[i:i + 4]))
            self.assertFalse(os.path.exists(b.data_file))
        finally:
            b.stop()
            b.close()


class StartFailureOnStandardError(unittest.TestCase):
    """A start that fails says why on standard error (the journal under
    systemd): the service message as one line, its line breaks as "; "."""

    def test_reason_of_a_failed_start(self):
        # (name, security code, change of the settings text, reason)
        cases = [("server port out of range", CODE,
                  lambda t: re.sub(r"(?m)^ServerPort=\d+$", "ServerPort=99999999", t),
                  "Chybný port serveru (99999999)"),
                 ("no security code", None, None, "Chybí bezpečnostní kód Wurlo Serveru"),
                 ("mistyped scrambler key", CODE,
                  lambda t: t.replace("[Settings]\n", "[Settings]\nScramblerKey=5A17C09\n", 1),
                  "Chybný klíč ScramblerKey (5A17C09)")]
        for name, code, change, reason in cases:
            with self.subTest(name):
                b = Board(code=code)
                try:
                    if change:
                        with open(b.ini, encoding="ascii") as f:
                            text = f.read()
                        with open(b.ini, "w", encoding="ascii") as f:
                            f.write(change(text))
                    r = subprocess.run([b.exe], cwd=b.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=30)
                    err = r.stderr.decode("utf-8")
                    self.assertEqual(r.returncode, 1, err)
                    lines = err.splitlines()
                    wanted = "; ".join(FAIL_LINES[:2])
                    failed = [l for l in lines if l.startswith(wanted + "; ")]
                    self.assertEqual(len(failed), 1, err)
                    self.assertIn(reason, failed[0].split("; ")[2:])
                finally:
                    b.close()


def tree(top):
    """Every name under a folder with its size and time: what a run wrote."""
    found = []
    for d, dirs, files in os.walk(top):
        for n in dirs + files:
            st = os.lstat(os.path.join(d, n))
            found.append((os.path.relpath(os.path.join(d, n), top), st.st_size, st.st_mtime_ns))
    return sorted(found)


class ProgramPathNotUTF8(unittest.TestCase):
    """A program folder (or program file) whose name is not UTF-8, such as
    one made on a Latin-1 system: the program ends with the line that says
    so, the name's bytes escaped, and writes nothing. The folder the program
    is started from is not the program's: a start from such a folder goes
    on."""

    FOLDER = "The program folder's name is not UTF-8: "
    FILE = "The program's file name is not UTF-8: "

    def test_refused_before_anything_is_written(self):
        # (case, program folder under the parent, program file name or None,
        # the line after the parent)
        cases = [("Latin-1", b"caf\xe9", None, self.FOLDER + "%s/caf\\xe9/"),
                 ("windows-1250 beside UTF-8", b"\xe8esk\xe9 caf\xc3\xa9", None,
                  self.FOLDER + "%s/\\xe8esk\\xe9 caf\u00e9/"),
                 ("a parent folder", b"caf\xe9/Wurlo Board", None, self.FOLDER + "%s/caf\\xe9/Wurlo Board/"),
                 ("program file", b"Wurlo", b"WurloBoardSrvSvc\xe9", self.FILE + "%s/Wurlo/WurloBoardSrvSvc\\xe9")]
        for name, folder, program, line in cases:
            with self.subTest(name):
                b = Board()
                parent = tempfile.mkdtemp(prefix="wbe2e-notutf8-")
                try:
                    there = os.path.join(os.fsencode(parent), folder)
                    os.makedirs(os.path.dirname(there), exist_ok=True)
                    os.rename(b.dir, there)
                    b.dir = parent
                    exe = os.path.join(there, os.fsencode(os.path.basename(b.exe)))
                    if program:
                        os.rename(exe, os.path.join(there, program))
                        exe = os.path.join(there, program)
                    before = tree(parent)
                    try:
                        r = subprocess.run([exe], cwd=there, stdin=subprocess.DEVNULL, capture_output=True,
                                           timeout=30)
                    except subprocess.TimeoutExpired:
                        self.fail("the program runs from %r" % exe)
                    err = r.stderr.decode("utf-8")
                    self.assertEqual(r.returncode, 1, err)
                    self.assertEqual(err, line % parent + "\n")
                    self.assertEqual(r.stdout, b"")
                    self.assertEqual(tree(parent), before)
                finally:
                    b.close()

    def test_started_from_such_a_folder_it_runs(self):
        b = Board(code=None)
        caller = tempfile.mkdtemp(prefix="wbe2e-notutf8-")
        try:
            there = os.path.join(os.fsencode(caller), b"caf\xe9")
            os.mkdir(there)
            r = subprocess.run([b.exe], cwd=there, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
            err = r.stderr.decode("utf-8")
            # It reaches its settings: the start fails for the missing code.
            self.assertEqual(r.returncode, 1, err)
            self.assertIn("; ".join(FAIL_LINES), err)
            self.assertNotIn("UTF-8", err)
            self.assertEqual(os.listdir(there), [])
        finally:
            shutil.rmtree(caller, ignore_errors=True)
            b.close()


class Running(unittest.TestCase):
    """One server for the protocol tests; each test leaves a known list."""

    @classmethod
    def setUpClass(cls):
        cls.b = Board()
        with open(cls.b.path("Data", "media", "a.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)))
        with open(cls.b.path("Data", "media", "Clip.MP4"), "wb") as f:
            f.write(b"\0\0\0\x18ftypmp42")
        with open(cls.b.path("Data", "secret.txt"), "w") as f:
            f.write("secret")
        cls.b.start()

    @classmethod
    def tearDownClass(cls):
        rc, took = cls.b.stop()
        cls.b.close()
        if rc != 0:
            raise AssertionError("board server ended with %s after SIGTERM" % rc)

    def setUp(self):
        self.b.set_items([])

    # ---- endpoint status ladder ----

    def test_status_ladder(self):
        b = self.b
        get_items = json.dumps({"command": {"method": "get", "cmd": "items"}}).encode()
        auth = {"Authorization": "Bearer " + bh.token()}
        other = {"Authorization": "Bearer " + bh.token(bh.OTHER_CODE)}

        def req(method, path, body=None, headers=None, source=None):
            return bh.request(b.port, method, path, body, headers, source=source)

        cases = [
            # (what, answer, expected status)
            ("address not allowed, good token", lambda: req("POST", ENDPOINT, get_items, {**auth, **ENV_JSON}, "127.0.0.2"), 403),
            ("address not allowed, no token", lambda: req("POST", ENDPOINT, get_items, ENV_JSON, "127.0.0.2"), 403),
            ("no Authorization", lambda: req("POST", ENDPOINT, get_items, ENV_JSON), 401),
            ("scheme in lower case", lambda: req("POST", ENDPOINT, get_items, {"Authorization": "bearer " + bh.token(), **ENV_JSON}), 401),
            ("token of another code", lambda: req("POST", ENDPOINT, get_items, {**other, **ENV_JSON}), 401),
            ("token that does not unscramble", lambda: req("POST", ENDPOINT, get_items, {"Authorization": "Bearer unsecure", **ENV_JSON}), 401),
            ("health check", lambda: req("GET", "/", None, auth), 200),
            ("POST to /", lambda: req("POST", "/", get_items, {**auth, **ENV_JSON}), 404),
            ("outside the endpoint", lambda: req("POST", "/wurloboard/v10", get_items, {**auth, **ENV_JSON}), 404),
            ("endpoint parent", lambda: req("POST", "/wurloboard", get_items, {**auth, **ENV_JSON}), 404),
            ("PUT", lambda: req("PUT", ENDPOINT, get_items, {**auth, **ENV_JSON}), 405),
            ("DELETE", lambda: req("DELETE", ENDPOINT, None, auth), 405),
            ("text/plain", lambda: req("POST", ENDPOINT, get_items, {**auth, "Content-Type": "text/plain; charset=utf-8"}), 400),
            ("JSON without charset", lambda: req("POST", ENDPOINT, get_items, {**auth, "Content-Type": "application/json"}), 400),
            ("JSON in latin1", lambda: req("POST", ENDPOINT, get_items, {**auth, "Content-Type": "application/json; charset=iso-8859-1"}), 400),
            ("empty body", lambda: req("POST", ENDPOINT, b"", {**auth, **ENV_JSON}), 204),
            # A body that is no envelope is refused with its reason; only
            # what needs no answer gets 204.
            ("bad JSON", lambda: req("POST", ENDPOINT, b"{nope", {**auth, **ENV_JSON}), 400),
            ("not JSON", lambda: req("POST", ENDPOINT, b"not json", {**auth, **ENV_JSON}), 400),
            ("set items without its last brace",
             lambda: req("POST", ENDPOINT, b'{"command":{"method":"set","cmd":"items","data":{"header":{"version":1},'
                                           b'"items":[]}}', {**auth, **ENV_JSON}), 400),
            ("misspelled command", lambda: req("POST", ENDPOINT, b'{"comand":{"method":"get","cmd":"items"}}', {**auth, **ENV_JSON}), 400),
            ("empty array", lambda: req("POST", ENDPOINT, b"[]", {**auth, **ENV_JSON}), 400),
            ("JSON text", lambda: req("POST", ENDPOINT, b'"hello"', {**auth, **ENV_JSON}), 400),
            ("result alone", lambda: req("POST", ENDPOINT, b'{"result":{"res":"success"}}', {**auth, **ENV_JSON}), 204),
            ("get item", lambda: req("POST", ENDPOINT, b'{"command":{"method":"get","cmd":"item"}}', {**auth, **ENV_JSON}), 204),
            ("get items, other subcmd",
             lambda: req("POST", ENDPOINT, b'{"command":{"method":"get","cmd":"items","subcmd":"x"}}', {**auth, **ENV_JSON}), 204),
            ("get items", lambda: req("POST", ENDPOINT, get_items, {**auth, **ENV_JSON}), 200),
            ("get items, GET", lambda: req("GET", ENDPOINT, get_items, {**auth, **ENV_JSON}), 200),
            ("path in other case", lambda: req("POST", "/WurloBoard/V1/", get_items, {**auth, **ENV_JSON}), 200),
            ("path below the endpoint", lambda: req("POST", "/wurloboard/v1/items", get_items, {**auth, **ENV_JSON}), 200),
            ("path without the slash", lambda: req("POST", "/wurloboard/v1", get_items, {**auth, **ENV_JSON}), 200),
            ("unknown method word", lambda: req("POST", ENDPOINT, b'{"command":{"cmd":"items"}}', {**auth, **ENV_JSON}), 500),
            ("unknown command", lambda: req("POST", ENDPOINT, b'{"command":{"method":"get"}}', {**auth, **ENV_JSON}), 500),
            ("set info", lambda: req("POST", ENDPOINT, b'{"command":{"method":"set","cmd":"info"}}', {**auth, **ENV_JSON}), 500),
        ]
        not_json, no_envelope = "Request body is not JSON", 'Request body holds neither "command" nor "result"'
        reasons = {"bad JSON": not_json, "not JSON": not_json, "set items without its last brace": not_json,
                   "misspelled command": no_envelope, "empty array": no_envelope, "JSON text": no_envelope}
        for what, run, status in cases:
            with self.subTest(what):
                a = run()
                self.assertEqual(a.status, status, "%s: %r" % (what, a))
                if status == 405:
                    self.assertEqual(a.header("Allow"), "GET, POST")
                if status == 500:
                    self.assertNotIn(b"Unknown", a.body)
                if status == 200 and what.startswith(("get items", "path")):
                    self.assertEqual(a.header("Content-Type").replace(" ", "").lower(), "application/json;charset=utf-8")
                    self.assertEqual(a.json()["result"], {"res": "success", "text": ""})
                if status == 204:
                    self.assertEqual(a.body, b"")
                if what in reasons:
                    self.assertEqual(a.body.decode(), reasons[what])
                    self.assertEqual(a.header("Content-Type").replace(" ", "").lower(), "text/plain;charset=utf-8")

    def test_body_limit_from_content_length(self):
        # Decided before the body is read: only the headers are sent.
        for length, status in ((33554433, 413), (2 ** 40, 413)):
            with self.subTest(length=length):
                raw = socket.create_connection(("127.0.0.1", self.b.port), timeout=10)
                s = bh.tls_context().wrap_socket(raw)
                try:
                    s.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                               "Content-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                               % (ENDPOINT, bh.token(), length)).encode())
                    head = s.recv(4096).decode("latin1")
                finally:
                    s.close()
                self.assertRegex(head, r"^HTTP/1\.1 %d " % status)

    def test_body_at_the_limit_reaches_the_handler(self):
        body = b'{"result":{"res":"success"}}'
        body += b" " * (33554432 - len(body))
        a = self.b.post(body, timeout=60)
        self.assertEqual(a.status, 204, a)

    # ---- commands ----

    def test_set_items_and_get_items(self):
        ans = self.b.set_items([("12", "preparing"), ("ř7", "readyforpickup"), ("13", "preparing")])
        self.assertIsNone(ans)  # set items has no answer: 204
        items = self.b.items()
        self.assertEqual([(i["id_pickup"], i["state"]) for i in items],
                         [("12", "preparing"), ("ř7", "readyforpickup"), ("13", "preparing")])
        for i in items:
            self.assertRegex(i["created"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        a = self.b.post({"command": {"method": "GET", "cmd": "Items"}})
        self.assertIn(b"\\u0159", a.body)  # the answer is plain ASCII
        a.body.decode("ascii")

    def test_get_items_empty_answer_is_exact(self):
        a = self.b.post({"command": {"method": "GET", "cmd": "Items"}})
        self.assertEqual(a.body, b'{"result":{"res":"success","text":""},"command":{"method":"set","cmd":"items",'
                                 b'"data":{"header":{"version":1},"items":[]}}}')

    def test_set_item(self):
        ans = self.b.set_item("5", "preparing")
        self.assertEqual(ans["result"]["res"], "success")
        self.assertEqual(ans["command"]["cmd"], "items")
        self.assertEqual([(i["id_pickup"], i["state"]) for i in ans["command"]["data"]["items"]], [("5", "preparing")])
        ans = self.b.set_item("5", "readyforpickup")
        self.assertEqual([(i["id_pickup"], i["state"]) for i in ans["command"]["data"]["items"]], [("5", "readyforpickup")])
        ans = self.b.set_item("5", "finished")
        self.assertEqual(ans["command"]["data"]["items"], [])
        ans = self.b.set_item("12", "ready")
        self.assertEqual(ans, {"result": {"res": "error", "text": "Neznámý stav pro pickup [12] (ready)"}})
        ans = self.b.set_item("", "preparing")
        self.assertEqual(ans["result"]["text"], "Neznámý stav pro pickup [] (preparing)")

    def test_set_items_that_is_no_pickup_set_changes_nothing(self):
        self.b.set_items([("31", "preparing"), ("32", "readyforpickup")])
        before, web = self.b.items(), self.b.web("/api/pickups").body
        with open(self.b.data_file, "rb") as f:
            saved = f.read()
        error = {"result": {"res": "error", "text": "Chybná data seznamu pickupů"}}
        header = {"version": 1}
        bodies = [{"items": [{"id_pickup": "N1", "state": "preparing"}]},
                  {"header": header, "items": {"a": 1}}, {"header": 1, "items": []}, [1, 2], "text", None,
                  # Items that are no pickups, each refusing the whole set.
                  {"header": header, "items": [{"id": "104", "status": "preparing"}]},
                  {"header": header, "items": [1, "x", None]},
                  {"header": header, "items": [{"id_pickup": "N2", "state": "ready"}]},
                  {"header": header, "items": [{"id_pickup": "N3"}]},
                  {"header": header, "items": [{"id_pickup": "N4", "state": "preparing"}, {"id_pickup": "", "state": "preparing"}]}]
        for data in bodies:
            with self.subTest(data=data):
                self.assertEqual(self.b.cmd("set", "items", data), error)
                self.assertEqual(self.b.items(), before)
                self.assertEqual(self.b.web("/api/pickups").body, web)
                with open(self.b.data_file, "rb") as f:
                    self.assertEqual(f.read(), saved)
        # As a point-of-sale sends it with the project's tool.
        path = self.b.path("no-header.json")
        with open(path, "w") as f:
            json.dump(bodies[0], f)
        r = subprocess.run([bh.WBTOOL, "send", "--port", str(self.b.port), "--code", CODE, "--cert", "/dev/stdin",
                            "set-items", path], capture_output=True, text=True, timeout=30,
                           input=bh.read_store(self.b.path("Settings", "security_server.xml"))["security1"].decode())
        self.assertTrue(r.stdout.startswith("HTTP 200"), r.stdout)
        self.assertIn('"res":"error"', r.stdout)
        self.assertEqual(r.returncode, 1, "the refusal is in the exit code")
        self.assertEqual(self.b.items(), before)
        # The empty pickup set still clears the board.
        self.assertIsNone(self.b.cmd("set", "items", {"header": {"version": 1}, "items": []}))
        self.assertEqual(self.b.items(), [])

    def test_wbtool_posts_a_pickup(self):
        # The board's certificate, from its store, through a pipe.
        r = subprocess.run([bh.WBTOOL, "send", "--port", str(self.b.port), "--code", CODE, "--cert", "/dev/stdin",
                            "set-item", "77", "preparing"], capture_output=True, text=True, timeout=30,
                           input=bh.read_store(self.b.path("Settings", "security_server.xml"))["security1"].decode())
        out = r.stdout
        self.assertTrue(out.startswith("HTTP 200"), out + r.stderr)
        self.assertIn('"id_pickup":"77"', out)
        self.assertEqual([i["id_pickup"] for i in self.b.items()], ["77"])
        out = bh.wbtool("send", "--port", str(self.b.port), "--ini", self.b.ini, "get-info")
        self.assertIn("Klient byl ov", out)

    def test_get_info(self):
        ans = self.b.cmd("get", "info")
        self.assertEqual(ans, {"result": {"res": "success", "text": "Klient byl ověřen"}})

    def test_config(self):
        ans = self.b.cmd("get", "config")
        self.assertEqual(ans["result"]["res"], "success")
        self.assertEqual((ans["command"]["method"], ans["command"]["cmd"]), ("set", "config"))
        cfg = ans["command"]["data"]
        prep = cfg["config"]["boards"]["appearance"]["preparing"]
        self.assertEqual(list(prep), ["fillcolor", "headertextcolor", "tilefillcolor", "tiletextcolor", "tilesize", "tilemode"])
        try:
            prep["tilefillcolor"] = "#123456FF"
            prep["tilesize"] = 5
            self.assertEqual(self.b.cmd("set", "config", cfg), {"result": {"res": "success", "text": ""}})
            got = self.b.cmd("get", "config")["command"]["data"]["config"]["boards"]["appearance"]["preparing"]
            self.assertEqual((got["tilefillcolor"], got["tilesize"]), ("#123456FF", 5))
            page = self.b.web("/").body.decode("utf-8", "replace")
            self.assertRegex(page.lower(), r"123456|18,\s*52,\s*86")
            # Data that is no object is refused and keeps what was just set.
            set_now = self.b.cmd("get", "config")
            for data in ([1, 2], "text", 7, None):
                with self.subTest(data=data):
                    self.assertEqual(self.b.cmd("set", "config", data),
                                     {"result": {"res": "error", "text": "Chybná data konfigurace"}})
                    self.assertEqual(self.b.cmd("get", "config"), set_now)
        finally:
            self.b.cmd("set", "config", ans["command"]["data"])

    def test_data_file(self):
        self.b.set_items([("21", "preparing"), ("22", "readyforpickup")])
        self.b.set_item("23", "preparing")
        with open(self.b.data_file, "rb") as f:
            raw = f.read()
        raw.decode("ascii")
        data = json.loads(raw)
        self.assertEqual(list(data), ["header", "items"])
        self.assertEqual(data["header"], {"version": 1})
        self.assertEqual([(i["id_pickup"], i["state"]) for i in data["items"]],
                         [("21", "preparing"), ("22", "readyforpickup"), ("23", "preparing")])
        self.assertEqual(list(data["items"][0]), ["id_pickup", "state", "created"])
        # No temporary files are left beside it, only the running server's lock.
        self.assertEqual(sorted(os.listdir(self.b.path("LocalData"))), ["wurloboarddata.json", "wurloboarddata.lock"])

    # ---- long poll ----

    def poll(self, itemshash, confighash="", waitms=0, timeout=30):
        return self.b.post({"command": {"method": "get", "cmd": "items", "subcmd": "checkforupdate",
                                        "data": {"itemshash": itemshash, "confighash": confighash,
                                                 "waittimeout": waitms}}}, timeout=timeout)

    def test_long_poll_times_out(self):
        a = self.poll(EMPTY_LIST_HASH, waitms=1200)
        self.assertEqual(a.json(), {"result": {"res": "nochange", "text": ""}})
        self.assertGreaterEqual(a.elapsed, 1.15)
        self.assertLess(a.elapsed, 3.0)

    def test_long_poll_with_other_hash_answers_at_once(self):
        self.b.set_item("31", "preparing")
        a = self.poll(EMPTY_LIST_HASH, waitms=10000)
        self.assertLess(a.elapsed, 2.0)
        self.assertEqual(a.json()["command"]["cmd"], "items")
        self.assertEqual([i["id_pickup"] for i in a.json()["command"]["data"]["items"]], ["31"])

    def test_long_poll_hash_matches_the_list(self):
        self.b.set_items([("41", "preparing"), ("42", "readyforpickup")])
        h = bh.pickups_hash(self.b.items())
        a = self.poll(h, waitms=300)
        self.assertEqual(a.json()["result"]["res"], "nochange")

    def test_long_poll_wakes_on_change(self):
        h = bh.pickups_hash(self.b.items())
        result = {}

        def run():
            result["a"] = self.poll(h, waitms=8000)

        t = threading.Thread(target=run)
        t.start()
        time.sleep(0.7)
        changed = time.monotonic()
        self.b.set_item("51", "readyforpickup")
        t.join(15)
        a = result["a"]
        woke = time.monotonic() - changed
        self.assertLess(woke, 1.5)
        self.assertEqual(a.json()["command"]["data"]["items"][0]["id_pickup"], "51")

    def test_long_poll_on_config_change(self):
        cfg = self.b.cmd("get", "config")["command"]["data"]
        a = self.poll("", confighash="0" * 64, waitms=5000)
        self.assertLess(a.elapsed, 2.0)
        self.assertEqual(a.json()["command"]["cmd"], "config")
        self.assertEqual(a.json()["command"]["data"], cfg)

    def test_abandoned_long_polls_free_their_connections(self):
        # More abandoned polls than the connection limit (10): each must end
        # when its client goes, or the next command would wait for a slot.
        h = bh.pickups_hash(self.b.items())
        body = json.dumps({"command": {"method": "get", "cmd": "items", "subcmd": "checkforupdate",
                                       "data": {"itemshash": h, "confighash": "", "waittimeout": 60000}}}).encode()
        for _ in range(12):
            raw = socket.create_connection(("127.0.0.1", self.b.port), timeout=10)
            s = bh.tls_context().wrap_socket(raw)
            s.sendall(("POST %s HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                       "Content-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                       % (ENDPOINT, bh.token(), len(body))).encode() + body)
            time.sleep(0.05)
            s.close()
        time.sleep(0.5)
        a = self.b.post({"command": {"method": "get", "cmd": "info"}}, timeout=10)
        self.assertEqual(a.status, 200)
        self.assertLess(a.elapsed, 3.0)

    # ---- web routes ----

    def test_web_page(self):
        for path in ("/", "/index.html", "/INDEX.HTML"):
            with self.subTest(path):
                a = self.b.web(path)
                self.assertEqual(a.status, 200)
                self.assertEqual(a.header("Content-Type").replace(" ", "").lower(), "text/html;charset=utf-8")
                self.assertIn(b"<html", a.body.lower())

    def test_web_pickups_follow_the_list(self):
        self.b.set_items([("61", "preparing")])
        self.b.set_item("62", "readyforpickup")
        for path in ("/api/pickups", "/API/PICKUPS"):
            a = self.b.web(path)
            self.assertEqual(a.status, 200)
            self.assertEqual(a.header("Content-Type").replace(" ", "").lower(), "application/json;charset=utf-8")
            got = a.json()
            self.assertEqual(got["header"], {"version": 1})
            self.assertEqual([(i["id_pickup"], i["state"]) for i in got["items"]],
                             [("61", "preparing"), ("62", "readyforpickup")])
            self.assertEqual(got["items"], self.b.items())

    def test_web_media(self):
        a = self.b.web("/api/media")
        self.assertEqual(a.status, 200)
        pl = a.json()
        self.assertEqual((pl["intervalms"], pl["shuffle"], pl["reloadintervalmin"]), (8000, False, 0))
        srcs = {i["src"]: i for i in pl["items"]}
        self.assertEqual(set(srcs), {"/media/a.png", "/media/Clip.MP4"})
        self.assertEqual(srcs["/media/a.png"]["type"], "image")
        self.assertEqual(srcs["/media/Clip.MP4"]["type"], "video")
        a = self.b.web("/media/a.png")
        self.assertEqual(a.status, 200)
        self.assertEqual(a.header("Content-Type"), "image/png")
        with open(self.b.path("Data", "media", "a.png"), "rb") as f:
            self.assertEqual(a.body, f.read())
        self.assertEqual(self.b.web("/media/Clip.MP4").header("Content-Type"), "video/mp4")
        self.assertEqual(self.b.web("/media/missing.png").status, 404)

    def test_web_refuses(self):
        for path in ("/media/..%2Fsecret.txt", "/media/%2e%2e/secret.txt", "/media/../secret.txt",
                     "/media/..%2F..%2FSettings%2FWurloBoardSrvSvc.ini", "/media/%2Fetc%2Fpasswd"):
            with self.subTest(path):
                a = self.b.web(path)
                self.assertNotEqual(a.status, 200, a)
                self.assertNotIn(b"secret", a.body)
                self.assertNotIn(b"SecuredHash", a.body)
                self.assertNotIn(b"root:", a.body)
        self.assertEqual(self.b.web("/nothing").status, 404)
        a = self.b.web("/api/pickups", source="127.0.0.2")
        self.assertEqual(a.status, 403)
        self.assertNotIn(b"items", a.body)

    def test_web_callback_answers_without_running_foreign_commands(self):
        self.b.set_items([("71", "preparing")])
        a = self.b.web("/api/callback?mediaid=x&mediacmd=pickup%3B0%3Bclear%3B%3B")
        self.assertEqual(a.status, 200)
        time.sleep(0.5)
        # Not a command of the current playlist: the board stays as it was.
        self.assertEqual([i["id_pickup"] for i in self.b.items()], ["71"])

    # ---- discovery ----

    def test_discovery(self):
        others = bh.udp_port_owners(bh.DISCOVERY_PORT) - {self.b.proc.pid}
        if others:
            self.skipTest("discovery port held by another process (pid %s)" % ", ".join(map(str, sorted(others))))
        ans = bh.discover(b'  {"net_disc":"wurloboard","mode":"req"}\r\n')
        others = bh.udp_port_owners(bh.DISCOVERY_PORT) - {self.b.proc.pid}
        if others:  # another board server came up meanwhile and may have answered
            self.skipTest("discovery port held by another process (pid %s)" % ", ".join(map(str, sorted(others))))
        self.assertIsNotNone(ans, "no discovery answer")
        self.assertTrue(ans.startswith(b'{"net_disc":"wurloboard","ver":1,"mode":"rsp","data":{"host":'), ans)
        data = json.loads(ans)["data"]
        self.assertEqual(data["mode"], "tcp")
        self.assertEqual(data["port"], self.b.port)
        self.assertEqual(list(data), ["host", "mode", "port"])
        for foreign in (b'{"net_disc":"WurloBoard","mode":"req"}', b'{"net_disc":"wurloboard","mode":"REQ"}',
                        b"{}", b"net_disc", b'{"net_disc":"wurloboard","mode":"req"'):
            with self.subTest(foreign):
                self.assertIsNone(bh.discover(foreign, timeout=0.4))


class RestartAndStop(unittest.TestCase):
    def test_restart_keeps_the_list_and_sigterm_stops_quickly(self):
        b = Board()
        try:
            b.start()
            b.set_items([("81", "preparing"), ("82", "readyforpickup")])
            b.set_item("83", "preparing")
            before = b.items()
            rc, took = b.stop()
            self.assertEqual(rc, 0, b.output())
            self.assertLess(took, 5.0)
            b.start()
            self.assertEqual(b.items(), before)
            self.assertEqual(b.web("/api/pickups").json()["items"], before)
            # A long poll in progress does not hold the stop up.
            def long_poll():
                try:
                    b.post({"command": {"method": "get", "cmd": "items", "subcmd": "checkforupdate",
                                        "data": {"itemshash": bh.pickups_hash(before), "confighash": "",
                                                 "waittimeout": 30000}}}, timeout=40)
                except OSError:
                    pass

            t = threading.Thread(target=long_poll, daemon=True)
            t.start()
            time.sleep(0.5)
            rc, took = b.stop()
            self.assertEqual(rc, 0, b.output())
            self.assertLess(took, 5.0)
        finally:
            b.close()

    def test_sighup_is_ignored_and_sigint_stops(self):
        b = Board()
        try:
            b.start()
            b.proc.send_signal(signal.SIGHUP)
            time.sleep(0.5)
            self.assertIsNone(b.proc.poll(), b.output())
            self.assertEqual(b.cmd("get", "info")["result"]["res"], "success")
            t0 = time.monotonic()
            b.proc.send_signal(signal.SIGINT)
            self.assertEqual(b.proc.wait(10), 0, b.output())
            self.assertLess(time.monotonic() - t0, 5.0)
        finally:
            b.close()

    def test_old_pickups_are_dropped_at_start(self):
        b = Board()
        try:
            old = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 25 * 3600))
            new = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() - 3600))
            with open(b.data_file, "w") as f:
                json.dump({"header": {"version": 1}, "items": [
                    {"id_pickup": "old", "state": "preparing", "created": old},
                    {"id_pickup": "new", "state": "preparing", "created": new},
                    {"id_pickup": "none", "state": "preparing", "created": ""}]}, f)
            b.start()
            # An order without a creation time gets the time it was loaded
            # rather than being dropped.
            items = b.items()
            self.assertEqual([i["id_pickup"] for i in items], ["new", "none"])
            self.assertTrue(items[1]["created"])
            self.assertEqual(b.stop()[0], 0)
        finally:
            b.close()


class OneServerPerFolder(unittest.TestCase):
    def assert_a_second_server_is_refused(self, b, user=None, groups=(), held=""):
        """A copy of the program started by hand on b's folder (the settings
        changed under the running server, so it would find its ports free)
        ends before it touches the data file, with the line that names the
        folder and, after it, held (a pattern; "" for nothing); the first runs
        on untouched. user: the uid (and gid) the copy runs as, when not the
        tests' own, with the further groups groups."""
        with open(b.data_file, "rb") as f:
            saved = f.read()
        with open(b.ini, "rb") as f:
            old_ini = f.read()
        bh.set_ini_ports(b.ini, bh.free_port(), bh.free_port())
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": list(groups)}
        try:
            r = subprocess.run([b.exe], cwd=b.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                               **as_user)
        finally:
            with open(b.ini, "wb") as f:
                f.write(old_ini)
        err = r.stderr.decode("utf-8")
        self.assertEqual(r.returncode, 1, err)
        lines = [l for l in err.splitlines() if "používá jiný spuštěný server" in l]
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], re.escape("Složku %s/ používá jiný spuštěný server" % b.path("LocalData")) +
                         (r" \(%s\)$" % held if held else "$"))
        with open(b.data_file, "rb") as f:
            self.assertEqual(f.read(), saved)

    @staticmethod
    def set_aside_line(b, pid=None):
        """The line a start writes, to standard error and to the log, when it
        put a new lock file in the place of one that was held only through
        read locks; pid: the holder the kernel named (a classic lock's)."""
        return ("Složka %s/: wurloboarddata.lock was held %sonly for reading: a new one took its place" %
                (b.path("LocalData"), "by process %d " % pid if pid else ""))

    def test_a_second_server_on_the_same_folder_ends_before_touching_the_data(self):
        b = Board()
        try:
            b.start(stderr_apart=True)
            b.set_item("501", "preparing")
            self.assert_a_second_server_is_refused(b)
            b.set_item("502", "preparing")
            with open(b.data_file) as f:
                self.assertEqual([i["id_pickup"] for i in json.load(f)["items"]], ["501", "502"])
            self.assertEqual(b.stop()[0], 0, b.errors())
            # Once it has gone, the folder is free again.
            b.start(stderr_apart=True)
            self.assertEqual([i["id_pickup"] for i in b.items()], ["501", "502"])
            self.assertEqual(b.stop()[0], 0, b.errors())
        finally:
            b.close()

    def test_another_users_locks_hold_off_no_start(self):
        # LocalData/ open to all (0755), as a program folder under /opt is,
        # and the data file too: another user holds every lock it can take
        # there, on the folder and on each file it may open. The server
        # starts and serves nonetheless, on a new folder and on one a run
        # has used; a second server on the folder is still refused. The
        # server's own lock file is closed to that user, and a lock file
        # that the user read-locked while it was open to all is set aside.
        # In a group's LocalData/, a lock file that a member's start left
        # keeps root's start out no more either.
        if os.geteuid() != 0:
            self.skipTest("needs root to hold locks as another user")
        b = Board()
        lock = b.path("LocalData", "wurloboarddata.lock")

        def open_to_all():
            # While no server ran; the other user's descriptor then outlives
            # the start's chmod, and the start puts a new file in its place.
            subprocess.run(["chmod", "-R", "a+rX", b.dir], check=True)

        def a_groups_folder_with_a_members_file():
            os.chown(b.path("LocalData"), 0, 3001)
            os.chmod(b.path("LocalData"), 0o2775)
            os.chown(lock, 2001, 3001)
            os.chmod(lock, 0o600)

        data = [("wurloboarddata.json", "flock"), ("wurloboarddata.json", "read lock")]
        held_lock = [("wurloboarddata.lock", "flock"), ("wurloboarddata.lock", "read lock")]
        # (round, what is done first, what the other user holds besides the
        # folder, the lock file's owner, group and mode afterwards)
        rounds = [("a new folder", None, [], (0, 0, 0o600)),
                  ("a folder a run has used", None, data, (0, 0, 0o600)),
                  ("a program folder opened to all", open_to_all, data + held_lock, (0, 0, 0o600)),
                  ("a group's folder with a member's lock file", a_groups_folder_with_a_members_file, data,
                   (2001, 3001, 0o660))]
        try:
            for f in (b.dir, b.path("LocalData")):
                os.chmod(f, 0o755)
            for n, (name, prepare, files, lock_after) in enumerate(rounds):
                if prepare:
                    prepare()
                with self.subTest(name), bh.LocksOfAnotherUser(b.path("LocalData"), 65534, 65534) as other:
                    self.assertEqual(other.held, [(".", "flock")] + files)
                    b.start(stderr_apart=True)
                    b.set_item("60%d" % n, "preparing")
                    self.assertEqual([i["id_pickup"] for i in b.items()], ["60%d" % i for i in range(n + 1)])
                    self.assert_a_second_server_is_refused(b)
                    self.assertEqual(b.stop()[0], 0, b.errors())
                    # The lock file the user held was set aside: the server
                    # said so on standard error (a service's journal) too.
                    set_aside = [l for l in b.errors(b.err_start).splitlines() if "wurloboarddata.lock was" in l]
                    wanted = [self.set_aside_line(b, other.proc.pid)] if held_lock[0] in files else []
                    self.assertEqual(set_aside, wanted, b.errors(b.err_start))
                    os.chmod(b.data_file, 0o644)
                    st = os.stat(lock)
                    self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode), st.st_size), lock_after + (0,))
            self.assertRegex(b.log_text(), "wurloboarddata.lock was held by process [0-9]+ only for reading: a new "
                                           "one took its place")
        finally:
            b.close()

    def test_a_users_folder_is_shared_with_roots_server(self):
        # A user's program folder whose server runs now as root (a service),
        # now as the user (by hand), one after the other: the lock file is
        # the folder owner's, also where root made it, so each start, by
        # either, holds it, and a second server beside a running one is
        # refused.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the server as another user")
        user = 65534
        b = Board()
        try:
            os.chmod(b.dir, 0o755)
            for top, dirs, files in os.walk(b.dir):
                # The program is a link to the build's own file, which stays root's.
                for n in [top] + [os.path.join(top, f) for f in files if os.path.join(top, f) != b.exe]:
                    os.chown(n, user, user)
            # (who starts it: the folder's owner, or root)
            for n, who in enumerate((None, user, None)):
                with self.subTest(round=n, user=who):
                    b.start(stderr_apart=True, user=who)
                    b.set_item("70%d" % n, "preparing")
                    self.assertEqual([i["id_pickup"] for i in b.items()], ["70%d" % i for i in range(n + 1)])
                    self.assert_a_second_server_is_refused(b)
                    self.assertEqual(b.stop()[0], 0, b.errors())
                    st = os.stat(b.path("LocalData", "wurloboarddata.lock"))
                    self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), st.st_size), (user, 0o600, 0))
        finally:
            b.close()

    def test_a_user_the_folders_acl_lets_write_runs_the_only_server(self):
        # Root's program folder (0755) whose ACL lets a user write it, by
        # name or through a group the user is in: the user's server runs
        # there, and root's server (a service, say) started beside it is
        # refused as a second server, however the mode bits read.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the server as another user")
        if not shutil.which("setfacl"):
            self.skipTest("unavailable: setfacl (acl) is not installed")
        user, group = 2001, 3001
        # (round, the ACL entry, the user's further groups)
        rounds = [("a named user", "u:%d:rwX" % user, []), ("a named group", "g:%d:rwX" % group, [group])]
        for n, (name, entry, groups) in enumerate(rounds):
            with self.subTest(name):
                b = Board()
                try:
                    os.chmod(b.dir, 0o755)
                    # Every folder and file but the program, a link to the
                    # build's own file.
                    names = [top for top, _, _ in os.walk(b.dir)]
                    names += [os.path.join(top, f) for top, _, files in os.walk(b.dir) for f in files]
                    subprocess.run(["setfacl", "-m", entry] + [f for f in names if f != b.exe], check=True)
                    first = "8%d1" % n
                    b.start(stderr_apart=True, user=user, groups=groups)
                    b.set_item(first, "preparing")
                    self.assert_a_second_server_is_refused(b)
                    b.set_item("8%d2" % n, "preparing")
                    with open(b.data_file) as f:
                        self.assertEqual([i["id_pickup"] for i in json.load(f)["items"]], [first, "8%d2" % n])
                    # The user's server is the one that serves.
                    self.assertIsNone(b.proc.poll())
                    self.assertTrue(bh.listens_on(b.proc.pid, b.port))
                    self.assertEqual([i["id_pickup"] for i in b.items()], [first, "8%d2" % n])
                    self.assertEqual(b.stop()[0], 0, b.errors())
                finally:
                    b.close()

    def test_a_server_holding_its_lock_for_writing_keeps_every_start_out(self):
        # Servers whose right to write LocalData/ shows in no rule about
        # accounts: a set-group-id program run by a user outside LocalData/'s
        # group; a user whom an ACL with an empty mask lets write through the
        # others' bits (the kernel reads no ACL whose mask is empty); a
        # container's server on an idmapped mount of the program folder. Each
        # holds a write lock on its lock file: root's start beside it, and
        # the start of LocalData/'s owner, are refused as second servers, and
        # every pickup the server acknowledged is kept.
        if os.geteuid() != 0:
            self.skipTest("needs root to run the server as other users")
        owner, server_user, group, container = 2001, 2002, 3001, 100000

        def set_group_id(b):
            # A set-id program ignores TMPDIR (the C library drops it): its
            # starts keep their temporary files in /tmp/Temp_ZT-<uid>, and
            # the folders this round makes there go with it.
            for uid in (0, owner, server_user):
                folder = "/tmp/Temp_ZT-%d" % uid
                if not os.path.lexists(folder):
                    self.addCleanup(shutil.rmtree, folder, True)
            # The program a copy of its own, set-group-id to LocalData/'s
            # group (0775), which the server's user is not in.
            os.unlink(b.exe)
            shutil.copy2(bh.SERVER, b.exe)
            subprocess.run(["chown", "-R", "%d:%d" % (owner, group), b.dir], check=True)
            subprocess.run(["chmod", "-R", "g+rwX,o+rX", b.dir], check=True)
            os.chown(b.exe, 0, group)
            os.chmod(b.exe, 0o2755)
            return {"user": server_user}, [(None, ""), (owner, "")]

        def empty_mask(b):
            if not shutil.which("setfacl"):
                self.skipTest("unavailable: setfacl (acl) is not installed")
            names = [top for top, _, _ in os.walk(b.dir)]
            names += [os.path.join(top, f) for top, _, files in os.walk(b.dir) for f in files]
            # Every folder and file but the program, a link to the build's own file.
            subprocess.run(["setfacl", "-m", "u:%d:rwX,o::rwX,m::---" % owner] + [f for f in names if f != b.exe],
                           check=True)
            self.assertEqual(stat.S_IMODE(os.stat(b.path("LocalData")).st_mode), 0o707)
            return {"user": owner}, [(None, "")]

        def idmapped(b):
            mount_at = tempfile.mkdtemp(prefix="wbe2e-idmap-")
            self.addCleanup(os.rmdir, mount_at)
            probe = subprocess.run(bh.idmapped_command(b.dir, mount_at, container, ["/bin/true"]),
                                   capture_output=True, text=True, timeout=30)
            if probe.returncode == 77:
                self.skipTest(probe.stderr.strip())
            self.assertEqual(probe.returncode, 0, probe.stderr)
            command = bh.idmapped_command(b.dir, mount_at, container, [os.path.join(mount_at, os.path.basename(b.exe))])
            return {"command": command}, [(None, "")]

        rounds = [("a set-group-id server", set_group_id), ("a server that an ACL with an empty mask lets write",
                                                             empty_mask),
                  ("a container's server on an idmapped mount", idmapped)]
        for n, (name, prepare) in enumerate(rounds):
            with self.subTest(name):
                b = Board()
                try:
                    server, starts = prepare(b)
                    b.start(stderr_apart=True, **server)
                    acknowledged = ["b%d1" % n]
                    b.set_item(acknowledged[0], "preparing")
                    for who, held in starts:
                        self.assert_a_second_server_is_refused(b, who, held=held)
                        acknowledged.append("b%d%d" % (n, len(acknowledged) + 1))
                        b.set_item(acknowledged[-1], "preparing")
                    self.assertTrue(bh.listens_on(b.proc.pid, b.port))
                    with open(b.data_file) as f:
                        self.assertEqual([i["id_pickup"] for i in json.load(f)["items"]], acknowledged)
                    self.assertEqual([i["id_pickup"] for i in b.items()], acknowledged)
                    code = b.stop()[0]
                    # A set-id process may not read its own /proc/self/environ,
                    # where a sanitizer build reads its options, nor be stopped
                    # for the leak check at its end, which then fails.
                    if not (prepare is set_group_id and "LeakSanitizer has encountered a fatal error" in b.errors()):
                        self.assertEqual(code, 0, b.errors())
                    self.assertIn("Zastavení služby Wurlo Board", b.output() + b.errors())
                finally:
                    b.close()

    def test_only_a_write_lock_keeps_a_start_out(self):
        # A program folder opened to all (chmod -R a+rX) after a run made its
        # lock file, so that another user could open it meanwhile. A write
        # lock on the file, which only a descriptor open for writing can
        # take, is a server's or a writer's: root's start is refused and
        # leaves the file as it was. Nothing else keeps a start out, however
        # it is held: root's server starts, serves and refuses a second
        # server. Where it found read locks it puts a new lock file in place
        # and says so (naming the holder where the kernel does, for a classic
        # lock); a flock, which any reader may take, it does not look at.
        if os.geteuid() != 0:
            self.skipTest("needs root to hold a lock as another user")
        su = shutil.which("su")
        stranger = 65534
        # (round, the holder's user (root: one that may write the file), the
        # lock, how it is held, the start's outcome[, the one byte it locks,
        # and a second holder's user, lock and byte, taken after it])
        rounds = [
            ("a writer's write lock", 0, "write lock", "plain", "refused"),
            ("a writer's write lock through a memory mapping only", 0, "write lock", "mapped", "refused"),
            ("a writer's classic write lock", 0, "classic write lock", "plain", "refused"),
            ("a stranger's flock", stranger, "flock", "plain", "runs"),
            ("a writer's flock alone, as a server built before this one holds it", 0, "flock for writing", "plain",
             "runs"),
            ("a stranger's read lock", stranger, "read lock", "plain", "set aside"),
            ("a stranger's classic read lock", stranger, "classic read lock", "plain", "set aside"),
            ("a stranger's read lock through a memory mapping only", stranger, "read lock", "mapped", "set aside"),
            ("a stranger's read lock kept by a child, whose taker has ended", stranger, "read lock", "forked",
             "set aside"),
            ("a stranger's read lock from su waiting for a password", stranger, "read lock", "su", "set aside"),
            ("a stranger's read lock in a user namespace of its own", stranger, "read lock", "own user namespace",
             "set aside"),
            # A question about the whole file that either lock could answer
            # is answered with the one taken first.
            ("a stranger's read lock on byte 0 beside a writer's write lock on byte 10", stranger, "read lock",
             "plain", "refused", 0, (0, "write lock", 10)),
        ]
        for n, (name, user, lock_kind, how, outcome, *parts) in enumerate(rounds):
            byte, beside = parts or (None, None)
            with self.subTest(name):
                if how == "su" and (not su or os.stat(su).st_uid != 0 or not os.stat(su).st_mode & stat.S_ISUID):
                    self.skipTest("unavailable: no set-user-id root su")
                b = Board()
                lock = b.path("LocalData", "wurloboarddata.lock")
                try:
                    b.start(stderr_apart=True)
                    b.set_item("a%d" % n, "preparing")
                    self.assertEqual(b.stop()[0], 0, b.errors())
                    subprocess.run(["chmod", "-R", "a+rX", b.dir], check=True)
                    old = os.stat(lock)
                    with contextlib.ExitStack() as held:
                        holder = held.enter_context(bh.LockHolder(lock, user, user, lock=lock_kind, how=how, byte=byte))
                        if beside:
                            held.enter_context(bh.LockHolder(lock, beside[0], beside[0], lock=beside[1], byte=beside[2]))
                        if outcome == "refused":
                            self.assert_a_second_server_is_refused(b)
                            st = os.stat(lock)
                            self.assertEqual((st.st_ino, st.st_uid, st.st_mode), (old.st_ino, old.st_uid, old.st_mode))
                            continue
                        b.start(stderr_apart=True)
                        b.set_item("90%d" % n, "preparing")
                        self.assertEqual([i["id_pickup"] for i in b.items()], ["a%d" % n, "90%d" % n])
                        self.assert_a_second_server_is_refused(b)
                        said = [l for l in b.errors(b.err_start).splitlines() if "wurloboarddata.lock was" in l]
                        if outcome == "set aside":
                            line = self.set_aside_line(b, holder.keeper if lock_kind.startswith("classic") else None)
                            self.assertEqual(said, [line])
                            self.assertIn(line, b.log_text())
                        else:
                            self.assertEqual(said, [])
                        self.assertEqual(b.stop()[0], 0, b.errors())
                    st = os.stat(lock)
                    self.assertEqual(st.st_ino != old.st_ino, outcome == "set aside")
                    self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode), st.st_size), (0, 0o600, 0))
                finally:
                    b.close()


class SaveFailure(unittest.TestCase):
    """A save that fails is answered 500 and also told to the administrator:
    one line naming the data file and the reason, on standard error and in
    the log, once for as long as the saves keep failing."""

    def test_one_line_per_failing_streak(self):
        b = Board()
        try:
            b.start(stderr_apart=True)
            b.set_item("61", "preparing")

            def block():
                os.unlink(b.data_file)
                os.mkdir(b.data_file)  # a folder where the data file goes

            def failed_lines():
                return [l for l in b.errors().splitlines() if "Chyba zápisu dat" in l]

            block()
            for ident in ("62", "63"):
                a = b.post({"command": {"method": "set", "cmd": "item", "data": {"id_pickup": ident, "state": "preparing"}}})
                self.assertEqual(a.status, 500, a)
            self.assertEqual([i["id_pickup"] for i in b.items()], ["61"])
            lines = failed_lines()
            self.assertEqual(len(lines), 1, b.errors())
            self.assertIn(b.data_file, lines[0])
            self.assertIn("Is a directory", lines[0])
            self.assertIn(lines[0].split("Chyba zápisu dat", 1)[1], b.log_text())

            # Saved again, then failing again: a new streak, a new line.
            os.rmdir(b.data_file)
            b.set_item("64", "preparing")
            with open(b.data_file) as f:
                self.assertEqual([i["id_pickup"] for i in json.load(f)["items"]], ["61", "64"])
            block()
            self.assertEqual(b.post({"command": {"method": "set", "cmd": "item",
                                                 "data": {"id_pickup": "65", "state": "preparing"}}}).status, 500)
            self.assertEqual(len(failed_lines()), 2, b.errors())
        finally:
            b.close()


class NotARegularFile(unittest.TestCase):
    """The start never waits on a pipe or a device in place of its files."""
    KINDS = (("pipe", os.mkfifo), ("device", lambda p: os.symlink("/dev/zero", p)))

    def test_settings_file(self):
        b = Board()
        try:
            with open(b.ini, "rb") as f:
                ini = f.read()
            os.unlink(b.ini)
            for name, make in self.KINDS:
                with self.subTest(name):
                    make(b.ini)
                    try:
                        r = subprocess.run([b.exe], cwd=b.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                           timeout=30)
                    finally:
                        os.unlink(b.ini)
                    err = r.stderr.decode("utf-8")
                    self.assertEqual(r.returncode, 1, err)
                    self.assertIn('"%s". Not a regular file' % b.ini, err)
            with open(b.ini, "wb") as f:
                f.write(ini)
        finally:
            b.close()

    def test_data_file_is_kept_aside(self):
        b = Board()
        try:
            for name, make in self.KINDS:
                with self.subTest(name):
                    make(b.data_file)
                    b.start(stderr_apart=True)
                    kept = [n for n in os.listdir(b.path("LocalData")) if n.endswith(".bad")]
                    self.assertEqual(len(kept), 1, os.listdir(b.path("LocalData")))
                    lines = [l for l in b.errors(b.err_start).splitlines() if kept[0] in l]
                    self.assertEqual(len(lines), 1, b.errors())
                    # What stood there is no file of the board's making, not a damaged one.
                    self.assertIn("Chyba čtení dat souboru pickupů %s: Not a regular file" % b.data_file, lines[0])
                    self.assertNotIn("Neplatný formát", lines[0])
                    b.set_item("71", "preparing")
                    self.assertTrue(os.path.isfile(b.data_file) and not os.path.islink(b.data_file))
                    self.assertEqual(b.stop()[0], 0, b.errors())
                    os.unlink(b.path("LocalData", kept[0]))
                    os.unlink(b.data_file)
        finally:
            b.close()


class UnreadableDataFile(unittest.TestCase):
    """A data file that holds no pickup list is moved aside under a new name
    before the board starts with an empty list, and standard error names
    both files; a missing file is the quiet empty start."""

    def kept(self, b):
        return sorted(n for n in os.listdir(b.path("LocalData"))
                      if n not in ("wurloboarddata.json", "wurloboarddata.lock"))

    def run_once(self, b, post=None):
        b.start(stderr_apart=True)
        if post:
            b.set_item(post, "preparing")
        rc, _ = b.stop()
        self.assertEqual(rc, 0, b.errors())

    def kept_lines(self, b):
        return [l for l in b.errors().splitlines() if b.data_file in l]

    def test_start_post_stop_keeps_the_unreadable_file(self):
        b = Board()
        try:
            self.run_once(b)
            self.assertEqual(self.kept(b), [])
            self.assertEqual(self.kept_lines(b), [])

            now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
            whole = json.dumps({"header": {"version": 1}, "items": [
                {"id_pickup": "41", "state": "preparing", "created": now},
                {"id_pickup": "42", "state": "readyforpickup", "created": now}]}).encode()
            cut = whole[:len(whole) // 2]
            with open(b.data_file, "wb") as f:
                f.write(cut)
            self.run_once(b, post="N1")
            kept = self.kept(b)
            self.assertEqual(len(kept), 1, kept)
            with open(b.path("LocalData", kept[0]), "rb") as f:
                self.assertEqual(f.read(), cut)
            with open(b.data_file) as f:
                self.assertEqual([i["id_pickup"] for i in json.load(f)["items"]], ["N1"])
            lines = self.kept_lines(b)
            self.assertEqual(len(lines), 1, b.errors())
            self.assertIn(b.path("LocalData", kept[0]), lines[0])

            # A second bad start keeps a second file.
            noise = bytes(random.Random(7).randrange(256) for _ in range(500))
            with open(b.data_file, "wb") as f:
                f.write(noise)
            self.run_once(b)
            kept = self.kept(b)
            self.assertEqual(len(kept), 2, kept)
            contents = set()
            for k in kept:
                with open(b.path("LocalData", k), "rb") as f:
                    contents.add(f.read())
            self.assertEqual(contents, {cut, noise})
            self.assertEqual(len(self.kept_lines(b)), 2, b.errors())
        finally:
            b.close()


class DataFileThatCannotBeMovedAside(unittest.TestCase):
    def test_the_start_ends_with_the_reason_and_keeps_the_file(self):
        # A read-only local-data folder, in a mount namespace of the server's own.
        if not shutil.which("unshare") or subprocess.run(
                ["unshare", "-m", "--propagation", "private", "true"], capture_output=True).returncode != 0:
            self.skipTest("unavailable: no private mount namespace here")
        b = Board()
        try:
            with open(b.data_file, "wb") as f:
                f.write(b'{"header":{"version":1},"items":[{"id_pickup":"8')
            script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2"'
            r = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                b.path("LocalData"), b.exe], cwd=b.dir, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            err = r.stderr.decode("utf-8")
            self.assertEqual(r.returncode, 1, err)
            lines = [l for l in err.splitlines() if "Cannot rename " + b.data_file in l]
            self.assertEqual(len(lines), 1, err)
            self.assertIn("Read-only file system", lines[0])
            self.assertEqual(os.listdir(b.path("LocalData")), ["wurloboarddata.json"])
            with open(b.data_file, "rb") as f:
                self.assertEqual(f.read(), b'{"header":{"version":1},"items":[{"id_pickup":"8')
        finally:
            b.close()


if __name__ == "__main__":
    bh.skip_unless_built()
    unittest.main(argv=[bh.sys.argv[0]], verbosity=2)
