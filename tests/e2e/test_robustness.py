"""The board server under hostile input: a few hundred malformed requests,
bad tokens, slow and abandoned connections and garbage datagrams; afterwards
it still answers on every port and the pickup list is what it was."""
import base64
import json
import random
import socket
import ssl
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

import boardharness as bh
from boardharness import Board, ENDPOINT


def tls_connect(port, attempts=40):
    """A TLS connection to the endpoint. Connections abandoned just before may
    still hold the endpoint's places (its limit is 10) while a busy machine
    has not yet run their threads to the end; the endpoint closes a connection
    over the limit at once, so a refused one is tried again a moment later."""
    for attempt in range(attempts):
        try:
            return bh.tls_context().wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=5))
        except (ssl.SSLError, ConnectionError):
            if attempt == attempts - 1:
                raise
            time.sleep(0.05)


def raw_exchange(port, data, tls, timeout=5.0, chunks=None, delay=0.0):
    """Sends bytes (optionally in pieces with a pause) and reads until the
    server closes or stops talking. Returns what came back (maybe b"")."""
    got = b""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        if tls:
            s = bh.tls_context().wrap_socket(s)
        try:
            pieces = [data[i:i + chunks] for i in range(0, len(data), chunks)] if chunks else [data]
            for p in pieces:
                s.sendall(p)
                if delay:
                    time.sleep(delay)
            while True:
                b = s.recv(65536)
                if not b:
                    break
                got += b
        finally:
            s.close()
    except (OSError, ssl.SSLError):
        pass
    return got


def malformed_requests(rng, tok, other_tok):
    """(port kind, bytes, tls) triples; none of them may change the list."""
    good_head = ("POST %s HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                 "Content-Type: application/json; charset=utf-8\r\n" % (ENDPOINT, tok))
    out = []
    fixed = [
        b"\r\n\r\n",
        b"GET\r\n\r\n",
        b"GET / HTTP/9.9\r\n\r\n",
        b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
        b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"b" * 20000 + b"\r\n\r\n",
        b"GET / HTTP/1.1\r\n" + b"".join(b"H%d: v\r\n" % i for i in range(2000)) + b"\r\n",
        b"GET / HTTP/1.1\r\nHost x\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: x\0y\r\n\r\n",
        b"GET /\0 HTTP/1.1\r\nHost: x\r\n\r\n",
        b"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        b"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
        b"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        b"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcdefg",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nabc\r\n",
        b"POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\nContent-Length: 3\r\n\r\nabc",
        b"\x16\x03\x01\x00\x05hello",
        bytes(range(256)) * 4,
    ]
    for f in fixed:
        out += [("web", f, False), ("ep", f, True), ("ep", f, False)]
    # Authenticated but broken bodies that must leave the list alone.
    bodies = [b"{", b"[]", b"null", b'"x"', b"1e999999", b'{"command":1}', b'{"command":[]}',
              b'{"command":{"method":1,"cmd":2}}', b'{"command":{"method":"get","cmd":"items","subcmd":"checkforupdate","data":{"waittimeout":"x"}}}',
              b'{"command":{"method":"set","cmd":"item","data":{"id_pickup":"R9","state":"nope"}}}',
              b'{"command":{"method":"set","cmd":"item","data":[]}}',
              b'{"command":{"method":"get","cmd":"config","data":{"x":' + b"[" * 5000 + b"]" * 5000 + b"}}}",
              b"[" * 100000, b'{"a":"\\ud800"}', b"\xff\xfe\xfd", "{\"command\":{\"method\":\"get\",\"cmd\":\"ítems\"}}".encode()]
    for body in bodies:
        out.append(("ep", (good_head + "Content-Length: %d\r\n\r\n" % len(body)).encode() + body, True))
        # Declared longer than sent: the server must give up on it.
        out.append(("ep", (good_head + "Content-Length: %d\r\n\r\n" % (len(body) + 100)).encode() + body, True))
    # Bad tokens on a command that would empty the board: tokens of another
    # code (whole, cut or with one character changed; the scrambled form
    # tolerates some changes, so the board's own token is never mutated),
    # random ones, and the board's token under another scheme.
    empty = json.dumps({"command": {"method": "set", "cmd": "items",
                                    "data": {"header": {"version": 1}, "items": []}}}).encode()
    for _ in range(80):
        kind = rng.randrange(6)
        scheme = "Bearer"
        if kind == 0:
            t = base64.b64encode(rng.randbytes(rng.randrange(1, 200))).decode()
        elif kind == 1:
            t = other_tok[:rng.randrange(len(other_tok) + 1)]
        elif kind == 2:
            i = rng.randrange(len(other_tok))
            t = other_tok[:i] + rng.choice("ABCxyz019+/") + other_tok[i + 1:]
        elif kind == 3:
            t = "A" * rng.randrange(1, 6000)
        elif kind == 4:
            t = ""
        else:
            t, scheme = tok, rng.choice(["bearer", "BEARER", "Basic", ""])
        head = ("POST %s HTTP/1.1\r\nHost: x\r\nAuthorization: %s %s\r\n"
                "Content-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                % (ENDPOINT, scheme, t, len(empty)))
        out.append(("ep", head.encode() + empty, True))
    # Random bytes and mangled request lines on both ports.
    for _ in range(100):
        junk = rng.randbytes(rng.randrange(1, 3000))
        out.append((rng.choice(["ep", "web"]), junk, rng.random() < 0.5))
    paths = ["/%zz", "/media/%00", "/media/" + "../" * 50 + "etc/passwd", "/media/%c0%af", "/api/callback?mediacmd=%",
             "/api/callback?" + "a=b&" * 3000, "/media/" + "x" * 5000, "//api//pickups", "/api/pickups?%%%",
             "/media/\\..\\..\\Settings\\WurloBoardSrvSvc.ini", "/api/callback?mediacmd=pickup%3B0%3Bclear%3B%3B"]
    for p in paths:
        for m in ("GET", "HEAD", "POST", "OPTIONS", "BREW"):
            out.append(("web", ("%s %s HTTP/1.1\r\nHost: x\r\n\r\n" % (m, p)).encode("latin1"), False))
    rng.shuffle(out)
    return out


class Robustness(unittest.TestCase):
    def test_hostile_input_leaves_the_server_working(self):
        rng = random.Random(20261212)
        b = Board()
        try:
            b.start()
            b.set_items([("R1", "preparing"), ("R2", "readyforpickup"), ("ř3", "preparing")])
            before = b.items()
            with open(b.data_file, "rb") as f:
                file_before = f.read()
            ports = {"ep": b.port, "web": b.web_port}
            reqs = malformed_requests(rng, bh.token(), bh.token(bh.OTHER_CODE))
            self.assertGreater(len(reqs), 300)

            with ThreadPoolExecutor(8) as pool:
                answers = list(pool.map(lambda r: raw_exchange(ports[r[0]], r[1], r[2]), reqs))
            # Nothing that is not HTTP comes back, and no secret leaks.
            for (kind, data, tls), ans in zip(reqs, answers):
                if ans and (tls or kind == "web"):  # a TLS port may answer plain bytes with an alert
                    self.assertTrue(ans.startswith(b"HTTP/1."), (kind, data[:80], ans[:80]))
                self.assertNotIn(b"SecuredHash", ans)
                self.assertNotIn(b"root:x:", ans)
            self.assertIsNone(b.proc.poll(), b.output())

            # Slow clients: a request a few bytes at a time still gets its answer.
            get_items = json.dumps({"command": {"method": "get", "cmd": "items"}}).encode()
            slow_ep = ("POST %s HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\n"
                       "Content-Type: application/json; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                       % (ENDPOINT, bh.token(), len(get_items))).encode() + get_items
            slow_web = b"GET /api/pickups HTTP/1.1\r\nHost: x\r\n\r\n"
            with ThreadPoolExecutor(4) as pool:
                slow = [pool.submit(raw_exchange, b.port, slow_ep, True, 30, 40, 0.05),
                        pool.submit(raw_exchange, b.web_port, slow_web, False, 30, 3, 0.05)]
                got = [f.result() for f in slow]
            self.assertTrue(got[0].startswith(b"HTTP/1.1 200"), got[0][:100])
            self.assertTrue(got[1].startswith(b"HTTP/1.1 200"), got[1][:100])

            # Abandoned connections: silent, half a TLS handshake, half a request.
            for _ in range(30):
                for port, data in ((b.port, b""), (b.port, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"),
                                   (b.web_port, b"GET /api/pick"), (b.web_port, b"")):
                    s = socket.create_connection(("127.0.0.1", port), timeout=5)
                    if data:
                        s.sendall(data)
                    s.close()
            for _ in range(20):
                s = tls_connect(b.port)
                s.sendall(slow_ep[:50])
                s.close()

            # Garbage datagrams on the discovery port.
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                for i in range(200):
                    n = rng.choice([0, 1, 2, 50, 1000, 9000, 65000])
                    d = rng.randbytes(n)
                    if i % 10 == 0:
                        d = b'{"net_disc":"wurloboard","mode":"req","x":"' + b"\xff" * n + b'"}'
                    if i % 10 == 1:
                        d = b'{"net_disc":' + b"[" * 10000 + b"}"
                    u.sendto(d, ("127.0.0.1", bh.DISCOVERY_PORT))

            # Afterwards: everything answers, nothing changed.
            time.sleep(0.5)
            self.assertIsNone(b.proc.poll(), b.output())
            for _ in range(15):  # more than the connection limit: no slot was lost
                a = b.post({"command": {"method": "get", "cmd": "info"}}, timeout=10)
                self.assertEqual(a.status, 200, a)
            self.assertEqual(b.items(), before)
            self.assertEqual(b.web("/api/pickups").json()["items"], before)
            self.assertEqual(b.web("/").status, 200)
            with open(b.data_file, "rb") as f:
                self.assertEqual(f.read(), file_before)
            ans = bh.discover(b'{"net_disc":"wurloboard","mode":"req"}')
            self.assertIsNotNone(ans)
            self.assertEqual(json.loads(ans)["data"]["port"], b.port)
            rc, took = b.stop()
            self.assertEqual(rc, 0, b.output()[-3000:])
            self.assertLess(took, 5.0)
        finally:
            b.close()


if __name__ == "__main__":
    bh.skip_unless_built()
    unittest.main(argv=[bh.sys.argv[0]], verbosity=2)
