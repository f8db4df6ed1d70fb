"""The board server against clients that hold on to what it has: hosts off
the allow-list, large lists, kills during saves."""
import os
import resource
import socket
import time
import unittest

import boardharness as bh
from boardharness import Board

STRANGER = "127.0.0.2"


def idle_connections(port, count, source=STRANGER):
    """Connections that send nothing; those the server refuses at once are
    already closed when this returns."""
    socks = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        socks.append(s)
    return socks


def closed_by_server(s, timeout):
    s.settimeout(timeout)
    try:
        return s.recv(1) == b""
    except socket.timeout:
        return False
    except OSError:
        return True


def open_files_limits(pid):
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                return line.split()[3:5]
    return None


class Strangers(unittest.TestCase):
    def test_hosts_off_the_allow_list_cannot_lock_out_the_point_of_sale(self):
        b = Board(allowed=("127.0.0.1",))
        held = []
        try:
            b.start()
            # A stranger's request is answered 403, as ever.
            self.assertEqual(b.web("/api/pickups", source=STRANGER).status, 403)
            # More idle connections than the endpoint's client limit (10) and
            # than the strangers' own cap, on both ports.
            self.served_while_idle_strangers_wait(b, 40, held)
            # Idle strangers are let go after their short time-out.
            t0 = time.monotonic()
            self.assertTrue(all(closed_by_server(s, 6.0) for s in held))
            self.assertLess(time.monotonic() - t0, 6.0)
            self.assertEqual(b.stop()[0], 0, b.output())
        finally:
            for s in held:
                s.close()
            b.close()


    def served_while_idle_strangers_wait(self, b, count, held):
        """Opens count idle connections on each port (kept in held) and
        checks that the endpoint and the board page still answer."""
        held += idle_connections(b.port, count)
        held += idle_connections(b.web_port, count)
        time.sleep(0.3)
        ok = sum(1 for _ in range(20) if b.cmd("get", "info")["result"]["res"] == "success")
        self.assertEqual(ok, 20)
        self.assertEqual(b.web("/api/pickups").status, 200)

    def test_a_thousand_idle_strangers_on_each_port(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 2200:
            self.skipTest("descriptor limit %d" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 2200), hard))
        b = Board(allowed=("127.0.0.1",))
        held = []
        try:
            b.start()
            self.served_while_idle_strangers_wait(b, 1000, held)
            # Those over the strangers' cap were closed at accept; they hold nothing.
            self.assertLess(len(os.listdir("/proc/%d/fd" % b.proc.pid)), 200)
            self.assertTrue(all(closed_by_server(s, 6.0) for s in held))
            self.assertEqual(b.stop()[0], 0, b.output())
        finally:
            for s in held:
                s.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
            b.close()


class LowDescriptorLimit(unittest.TestCase):
    def test_the_web_port_answers_under_a_low_descriptor_limit(self):
        # The idle server holds some 20 descriptors; the web server's reserve
        # must leave the rest of such a limit to the board's browsers.
        for nofile in (48, 64, 80):
            with self.subTest(nofile=nofile):
                b = Board()
                try:
                    b.start(nofile=nofile)
                    self.assertEqual(open_files_limits(b.proc.pid), [str(nofile), str(nofile)])
                    for _ in range(10):
                        a = b.web("/api/pickups", timeout=5)
                        self.assertEqual((a.status, a.json()["items"]), (200, []))
                    b.set_item("101", "preparing")
                    self.assertEqual(b.web("/api/pickups", timeout=5).json()["items"][0]["id_pickup"], "101")
                    self.assertEqual(b.stop()[0], 0, b.output())
                finally:
                    b.close()


class DataFile(unittest.TestCase):
    def test_what_it_saved_loads_and_cut_saves_are_cleaned_up(self):
        b = Board()
        try:
            b.start()
            pid = b.proc.pid
            lim = open_files_limits(pid)
            self.assertEqual(lim[0], lim[1], "soft descriptor limit not raised: %r" % lim)
            ids = [chr(ord("a") + i) + "x" * (1024 * 1024) for i in range(17)]
            for i in ids:
                b.set_item(i, "preparing")
            self.assertEqual(b.stop()[0], 0, b.output())
            self.assertGreater(os.path.getsize(b.data_file), 16 * 1024 * 1024)
            # What a kill during saves leaves behind.
            leftovers = [b.data_file + ".~tmp%06d" % n for n in range(5)]
            for p in leftovers:
                with open(p, "w") as f:
                    f.write('{"header":')
            other = b.path("LocalData", "notes.txt.~tmpABCDEF")
            with open(other, "w") as f:
                f.write("keep")
            b.start()
            self.assertEqual(sorted(i["id_pickup"] for i in b.items()), ids)
            self.assertEqual([p for p in leftovers if os.path.exists(p)], [])
            self.assertTrue(os.path.exists(other))
            self.assertEqual(b.stop()[0], 0, b.output())
        finally:
            b.close()


if __name__ == "__main__":
    bh.skip_unless_built()
    unittest.main(argv=[bh.sys.argv[0]], verbosity=2)
