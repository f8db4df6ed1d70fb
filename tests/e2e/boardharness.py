"""Runs the real board server in a temporary program folder and talks to it
as the point-of-sale server (HTTPS endpoint with a Bearer token), a browser
(the web port) and a discovery client (UDP) would. Standard library only."""
import base64
import ctypes
import hashlib
import http.client
import json
import os
import random
import re
import resource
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
import xml.etree.ElementTree as ET
import zlib

SERVER = os.environ.get("WURLOBOARDSRV", "")
WBTOOL = os.environ.get("WBTOOL", "")
WBCERTSTORE = os.environ.get("WBCERTSTORE", "")
CODE = "229-677"
OTHER_CODE = "476-189"
ENDPOINT = "/wurloboard/v1/"
DISCOVERY_PORT = 37901
EMPTY_LIST_HASH = "67abdd721024f0ff4e0b3f4c2fc13bc5bad42d0b7851d456d88d203d15aaa450"
ENV_JSON = {"Content-Type": "application/json; charset=utf-8"}


def skip_unless_built():
    missing = [n for n, v in (("WURLOBOARDSRV", SERVER), ("WBTOOL", WBTOOL), ("WBCERTSTORE", WBCERTSTORE)) if not v]
    if missing:
        print("not built: " + ", ".join(missing))
        sys.exit(77)


# Where the tests' servers find their ports, below the kernel's range for
# outgoing connections (a port from that range can be taken by any client's
# connection before the server binds it); the C++ suites' FreePort uses the
# same. The boards that systemd runs, which Board.start cannot start again
# on other ports, have a range of their own: their tests run one at a time
# (systemdharness.LOCK_FILE).
TEST_PORTS = (20000, 30999)
SERVICE_PORTS = (31000, 31999)


def free_port(kind=socket.SOCK_STREAM, ports=TEST_PORTS):
    """A port no socket uses now. Another program can still bind it first:
    Board.start then starts the server again on other ports."""
    while True:
        port = random.randint(*ports)
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind(("", port))
            except OSError:
                continue
            return port


def _socket_inodes(tables, port, state=None):
    """Inodes of the sockets of the tables bound to the port (any address),
    in the given state only when one is given ("0A": listening)."""
    inodes = set()
    for table in tables:
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    cols = line.split()
                    if int(cols[1].rsplit(":", 1)[1], 16) == port and state in (None, cols[3]):
                        inodes.add(cols[9])
        except OSError:
            pass
    return inodes


def _holds_socket(pid, inodes):
    try:
        for fd in os.listdir("/proc/%s/fd" % pid):
            link = os.readlink("/proc/%s/fd/%s" % (pid, fd))
            if link.startswith("socket:[") and link[8:-1] in inodes:
                return True
    except OSError:
        pass
    return False


def udp_port_owners(port):
    """Process ids holding a UDP socket bound to the port (any address)."""
    inodes = _socket_inodes(("/proc/net/udp", "/proc/net/udp6"), port)
    return {int(pid) for pid in filter(str.isdigit, os.listdir("/proc")) if _holds_socket(pid, inodes)}


def listens_on(pid, port):
    """Whether the process listens on the TCP port (not some other program),
    in its own network namespace."""
    return _holds_socket(pid, _socket_inodes(("/proc/%s/net/tcp" % pid, "/proc/%s/net/tcp6" % pid), port, "0A"))


def set_ini_ports(ini, port, web_port):
    """The endpoint's and the web server's ports into a settings file,
    whatever else it holds."""
    with open(ini, "rb") as f:
        text = f.read()
    text = re.sub(rb"(?m)^ServerPort=\d*", b"ServerPort=%d" % port, text)
    text = re.sub(rb"(?m)^WebServerPort=\d*", b"WebServerPort=%d" % web_port, text)
    with open(ini, "wb") as f:
        f.write(text)


class PortTaken(Exception):
    """Another program bound the server's port after it was found free."""


def _die_with_parent():
    # A test runner that is killed (time-out) must not leave a server behind
    # holding the fixed discovery port.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def _child_setup(nofile):
    """What a server process does before it runs: it ends with the test
    runner and, when nofile is given, runs under that descriptor limit (soft
    and hard, as `prlimit --nofile=N:N` sets it)."""
    def setup():
        _die_with_parent()
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
    return setup


def tls_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


def wbtool(*args, timeout=30):
    r = subprocess.run([WBTOOL, *args], capture_output=True, text=True, timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError("wbtool %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout.strip()


_tokens = {}


def token(code=CODE):
    """The scrambled Bearer token for a security code (salted: one per code is enough)."""
    if code not in _tokens:
        _tokens[code] = wbtool("token", "--code", code)
    return _tokens[code]


def pickups_hash(items):
    """The board's pickups hash over the items of a set as the board answers them."""
    b = struct.pack("<I", 1)
    for it in items:
        for t in (it["id_pickup"], it["state"], it["created"]):
            raw = t.encode("utf-8")
            b += struct.pack("<I", len(raw)) + raw
    return hashlib.sha256(b).hexdigest()


class Answer:
    def __init__(self, status, reason, headers, body, elapsed):
        self.status, self.reason, self.headers, self.body, self.elapsed = status, reason, headers, body, elapsed

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "<%d %s %r>" % (self.status, self.reason, self.body[:200])


def request(port, method, path, body=None, headers=None, tls=True, source=None, timeout=20):
    t0 = time.monotonic()
    if tls:
        conn = http.client.HTTPSConnection("127.0.0.1", port, timeout=timeout, context=tls_context(),
                                           source_address=(source, 0) if source else None)
    else:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                          source_address=(source, 0) if source else None)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        r = conn.getresponse()
        data = r.read()
        return Answer(r.status, r.reason, r.getheaders(), data, time.monotonic() - t0)
    finally:
        conn.close()


class Board:
    """One program folder with settings, certificate store and media folder,
    and the board server process running in it."""

    def __init__(self, code=CODE, allowed=("127.0.0.1",), options="", log_level=9, web=True,
                 extra_settings=None, service=False):
        """service: systemd runs the server (ports of SERVICE_PORTS)."""
        self.dir = tempfile.mkdtemp(prefix="wbe2e-")
        ports = SERVICE_PORTS if service else TEST_PORTS
        self.port = free_port(ports=ports)
        self.web_port = free_port(ports=ports) if web else 0
        self.proc = None
        self.out_path = os.path.join(self.dir, "stdout.txt")
        self.err_path = os.path.join(self.dir, "stderr.txt")
        exe = os.path.join(self.dir, os.path.basename(SERVER))
        # The program folder is the folder of the executable: a hard link (or a
        # copy) puts the program into the temporary folder.
        try:
            os.link(SERVER, exe)
        except OSError:
            shutil.copy2(SERVER, exe)
        self.exe = exe
        for sub in ("Settings", "Data/media", "LocalData"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
        lines = ["[General]", "LogToFileLevel=%d" % log_level, "", "[Settings]",
                 "Options=%s" % options, "ServerPort=%d" % self.port, "WebServerPort=%d" % self.web_port]
        for k, v in (extra_settings or {}).items():
            lines.append("%s=%s" % (k, v))
        lines += ["", "[Settings\\AllowedClients]"] + ["%d=%s" % (i, a) for i, a in enumerate(allowed)]
        with open(self.ini, "w", encoding="ascii", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        if code:
            wbtool("setcode", "--ini", self.ini, "--code", code)
        c, k = os.path.join(self.dir, "c.pem"), os.path.join(self.dir, "k.pem")
        r = subprocess.run([WBCERTSTORE, "--selfsigned", "localhost", "--cert", c, "--key", k, "--out",
                            os.path.join(self.dir, "Settings", "security_server.xml"), "--delete-sources"],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError("wbcertstore: " + r.stdout + r.stderr)

    @classmethod
    def running_in(cls, folder, port, web_port):
        """The board of a program folder whose server something else runs
        (systemd, for a test in another process): its endpoint, web port and
        files; nothing to start or remove."""
        b = cls.__new__(cls)
        b.dir, b.port, b.web_port, b.proc = folder, port, web_port, None
        return b

    @property
    def ini(self):
        return os.path.join(self.dir, "Settings", "WurloBoardSrvSvc.ini")

    @property
    def data_file(self):
        return os.path.join(self.dir, "LocalData", "wurloboarddata.json")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    # ---- process ----

    def start(self, wait=True, stderr_apart=False, nofile=None, user=None, groups=(), command=None):
        """Starts the server; with wait, until it listens on its ports. A port
        found free can be taken by another program before the server binds
        it: the server is then started again on other ports.
        stderr_apart: standard error goes to its own file (errors()).
        user: the uid (and gid) it runs as, when not the tests' own, with
        the further groups groups.
        command: what runs instead of the program, a command that ends by
        executing it (so that its process is the server's)."""
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": list(groups)}
        for attempt in range(10):
            self.out = open(self.out_path, "ab")
            self.out_start = self.out.tell()
            # Only this start's standard error counts (an earlier run's stays).
            self.err_start = os.path.getsize(self.err_path) if os.path.exists(self.err_path) else 0
            err = open(self.err_path, "ab") if stderr_apart else None
            try:
                self.proc = subprocess.Popen(command or [self.exe], cwd=self.dir, stdout=self.out,
                                             stderr=err or subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                             preexec_fn=_child_setup(nofile), **as_user)
            finally:
                if err:
                    err.close()
            self.started = time.monotonic()
            if not wait:
                return
            try:
                for port in (self.port, self.web_port):
                    if port:
                        self.wait_listening(port)
                return
            except PortTaken:
                if attempt == 9:
                    raise
            self.proc.kill()
            self.proc.wait()
            self.out.close()
            # The failed try's lines are not this start's.
            if stderr_apart:
                os.truncate(self.err_path, self.err_start)
            self.port = free_port()
            self.web_port = free_port() if self.web_port else 0
            set_ini_ports(self.ini, self.port, self.web_port)

    def wait_listening(self, port, timeout=30):
        """Until this server listens on the port; PortTaken when it cannot
        bind one of its ports."""
        end = time.monotonic() + timeout
        taken = ["Could not bind socket *:%d. Address already in use" % p for p in (self.port, self.web_port) if p]
        while time.monotonic() < end:
            out = self.output(self.out_start) + self.errors(self.err_start)
            if any(t in out for t in taken):
                raise PortTaken(port)
            if self.proc.poll() is not None:
                raise RuntimeError("board server ended with %s:\n%s"
                                   % (self.proc.returncode, self.output() + self.errors()))
            if listens_on(self.proc.pid, port):
                return
            time.sleep(0.05)
        raise RuntimeError("board server does not listen on %d:\n%s" % (port, self.output() + self.errors()))

    def stop(self, timeout=15):
        """SIGTERM; returns (exit code, seconds it took)."""
        if not self.proc or self.proc.poll() is not None:
            return (self.proc.returncode if self.proc else None, 0.0)
        t0 = time.monotonic()
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
            return (rc, float("inf"))
        finally:
            self.out.close()
        return (rc, time.monotonic() - t0)

    def close(self, keep=False):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            self.out.close()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    @staticmethod
    def _text_of(path, since=0):
        try:
            with open(path, "rb") as f:
                f.seek(since)
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def output(self, since=0):
        """What the server wrote, from byte since on."""
        return self._text_of(self.out_path, since)

    def errors(self, since=0):
        """What the runs started with stderr_apart wrote to standard error,
        from byte since on."""
        return self._text_of(self.err_path, since)

    def log_text(self):
        """Every file under Log/, decoded (UTF-8, else windows-1250)."""
        texts = []
        root = self.path("Log")
        for d, _, files in os.walk(root):
            for n in sorted(files):
                with open(os.path.join(d, n), "rb") as f:
                    raw = f.read()
                try:
                    texts.append(raw.decode("utf-8"))
                except UnicodeDecodeError:
                    texts.append(raw.decode("cp1250", "replace"))
        return "\n".join(texts)

    # ---- endpoint ----

    def post(self, body, path=ENDPOINT, tok=None, headers=None, source=None, timeout=20):
        h = {"Authorization": "Bearer " + (tok or token())}
        h.update(ENV_JSON)
        if headers:
            h.update(headers)
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode("utf-8")
        return request(self.port, "POST", path, body, h, source=source, timeout=timeout)

    def cmd(self, method, cmd, data=None, subcmd=None, expect=(200, 204)):
        c = {"method": method, "cmd": cmd}
        if subcmd:
            c["subcmd"] = subcmd
        if data is not None:
            c["data"] = data
        a = self.post({"command": c})
        if a.status not in expect:
            raise AssertionError("%s %s: %r" % (method, cmd, a))
        return a.json() if a.body else None

    def items(self):
        return self.cmd("get", "items")["command"]["data"]["items"]

    def set_items(self, pairs):
        # A pickup without a creation time is dropped when the list is loaded
        # again, so the items carry the current time.
        now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        data = {"header": {"version": 1}, "items": [{"id_pickup": i, "state": s, "created": now} for i, s in pairs]}
        return self.cmd("set", "items", data)

    def set_item(self, ident, state):
        return self.cmd("set", "item", {"id_pickup": ident, "state": state})

    # ---- web ----

    def web(self, path, method="GET", source=None, headers=None, timeout=20):
        return request(self.web_port, method, path, headers=headers, tls=False, source=source, timeout=timeout)


def openssl(*args, cwd=None):
    """The openssl command line (an install dependency), for keys and
    certificates of every kind an administrator might bring."""
    r = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, timeout=60)
    if r.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), r.stderr.decode("utf-8", "replace")))
    return r.stdout


def ec_key_and_cert(folder, key="k.pem", cert="c.pem"):
    """A new EC key (PKCS#8 PEM) and a self-signed certificate for it
    (CN=localhost, 30 days), written to the two files in folder."""
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key, cwd=folder)
    openssl("req", "-x509", "-new", "-key", key, "-subj", "/CN=localhost", "-days", "30", "-out", cert, cwd=folder)


def null_node(path):
    """A character device made like /dev/null (1, 3), mode 0644, at path in a
    test's own folder (never the real one). None, or the reason when this
    machine lets no test make one."""
    try:
        os.mknod(path, stat.S_IFCHR | 0o644, os.makedev(1, 3))
    except OSError as e:
        return "cannot make a device node: %s" % e
    os.chmod(path, 0o644)
    return None


def node_kind(path):
    """What stands at path, not following a link: ("chr", major, minor, mode),
    ("fifo", mode), ("link", target), ("file", mode) or None."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    if stat.S_ISCHR(st.st_mode):
        return ("chr", os.major(st.st_rdev), os.minor(st.st_rdev), stat.S_IMODE(st.st_mode))
    if stat.S_ISFIFO(st.st_mode):
        return ("fifo", stat.S_IMODE(st.st_mode))
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    return ("file", stat.S_IMODE(st.st_mode))


class Pipe:
    """A pipe whose writer hands over data and closes, as the shell's <(...)
    gives one: path is "/dev/fd/N" of the read end, which the program gets
    through pass_fds. A reader that stops early ends the writer."""

    def __init__(self, data):
        self.read_fd, write_fd = os.pipe()
        self.path = "/dev/fd/%d" % self.read_fd

        def write():
            view = memoryview(data)
            try:
                while view:
                    view = view[os.write(write_fd, view):]
            except BrokenPipeError:
                pass
            finally:
                os.close(write_fd)

        self.writer = threading.Thread(target=write, daemon=True)
        self.writer.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.read_fd)
        self.writer.join(30)


_LOCK_HOLDER = r"""
import fcntl, json, os, sys
folder = sys.argv[1]
held, fds = [], []
def hold(name, fd, read):
    fds.append(fd)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held.append((name, "flock"))
    except OSError:
        pass
    if read:
        try:
            fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
            held.append((name, "read lock"))
        except OSError:
            pass
hold(".", os.open(folder, os.O_RDONLY | os.O_DIRECTORY), False)
for name in sorted(os.listdir(folder)):
    path = os.path.join(folder, name)
    for flags, read in ((os.O_RDONLY, True), (os.O_WRONLY, False)):
        try:
            fd = os.open(path, flags | os.O_NONBLOCK | os.O_NOFOLLOW)
        except OSError:
            continue
        hold(name, fd, read)
        break
print(json.dumps(held), flush=True)
sys.stdin.read()
"""


class LocksOfAnotherUser:
    """Another user (uid, gid and further groups) holding every lock it can
    take in a folder: an exclusive flock on the folder and on each file
    there it may open, and a classic read lock (F_SETLK, which names its
    process) on each it may read. held: the
    (name, lock) pairs taken ("." for the folder). The locks go at the end
    of the block."""

    def __init__(self, folder, uid, gid, groups=()):
        # The system's interpreter: the one running the tests may lie where
        # that user cannot reach it.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.proc = subprocess.Popen([python, "-c", _LOCK_HOLDER, folder], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, user=uid, group=gid,
                                     extra_groups=list(groups))
        line = self.proc.stdout.readline()
        if not line:
            self.close()
            raise RuntimeError("the lock holder ended before it held anything")
        self.held = [tuple(h) for h in json.loads(line)]

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(30)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_LOCK_HOLDER_OF_ONE = r"""
import ctypes, fcntl, os, pty, signal, struct, sys
path, lock, how, su, byte = sys.argv[1:6]
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]

def take():
    # A read lock can only be taken through a descriptor open for reading,
    # a write lock through one open for writing.
    write = lock.endswith("write lock") or lock == "flock for writing"
    fd = os.open(path, os.O_RDWR if write else os.O_RDONLY)
    if lock.startswith("flock"):
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    else:
        kind = fcntl.F_WRLCK if write else fcntl.F_RDLCK
        command = fcntl.F_SETLK if lock.startswith("classic") else fcntl.F_OFD_SETLK
        # The whole file, or the one byte given.
        start, length = (0, 0) if byte == "-" else (int(byte), 1)
        fcntl.fcntl(fd, command, struct.pack("hhqqi4x", kind, 0, start, length, 0))
    if how == "mapped":
        # The mapping keeps the open file description, and its lock, alive.
        if libc.mmap(None, 4096, 1, 1, fd, 0) in (None, ctypes.c_void_p(-1).value):  # PROT_READ, MAP_SHARED
            fail("mmap")
        os.close(fd)
        fd = -1
    return fd

def write(name, text):
    with open(name, "w") as f:
        f.write(text)

def fail(what):
    sys.exit("%s: %s" % (what, os.strerror(ctypes.get_errno())))

if how in ("plain", "mapped"):
    fd, keeper = take(), os.getpid()
elif how == "own user namespace":
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(0x10000000) != 0:  # CLONE_NEWUSER
        fail("unshare")
    write("/proc/self/setgroups", "deny")
    write("/proc/self/uid_map", "0 %d 1" % uid)
    write("/proc/self/gid_map", "0 %d 1" % gid)
    fd, keeper = take(), os.getpid()
elif how == "su":
    # su in a terminal of its own, the locked descriptor left open across
    # the exec, waiting for a password that never comes.
    keeper, tty = pty.fork()
    if keeper == 0:
        try:
            os.set_inheritable(take(), True)
            os.execve(su, ["su"], {"LC_ALL": "C"})
        finally:
            os._exit(127)
    said = b""
    while b"Password:" not in said:
        try:
            chunk = os.read(tty, 1024)
        except OSError:
            chunk = b""
        if not chunk:
            sys.exit("su ended before it asked for a password: %r" % said)
        said += chunk
elif how == "forked":
    # The process that takes the lock forks and ends; its child keeps the
    # descriptor and comes to this process (a subreaper) to be waited for.
    if libc.prctl(36, 1) != 0:  # PR_SET_CHILD_SUBREAPER
        fail("prctl")
    r, w = os.pipe()
    locker = os.fork()
    if locker == 0:
        try:
            take()
            if os.fork() == 0:
                os.write(w, b"%d\n" % os.getpid())
                sys.stdin.read()
        finally:
            os._exit(0)
    os.close(w)
    os.waitpid(locker, 0)
    with os.fdopen(r) as f:
        said = f.readline()
    if not said:
        sys.exit("the locking process did not hold the lock")
    keeper = int(said)
print(keeper, flush=True)
sys.stdin.read()
if how == "su":
    os.kill(keeper, signal.SIGKILL)
if how in ("su", "forked"):
    os.waitpid(keeper, 0)
"""


class LockHolder:
    """A process of another account (uid, gid and further groups) holding
    one file by a lock of one kind: "flock" (through a descriptor open for
    reading), "flock for writing" (through one open for reading and writing,
    as a build that knew only flocks holds its lock), "read lock" and "write
    lock" (an open file description's, through a descriptor open for
    reading or for writing), "classic read lock" and "classic write lock"
    (a process's, F_SETLK). It is got as how says: "plain" (it opens the
    file and locks it), "mapped" (it then maps the file into memory and
    closes the descriptor), "own user namespace" (it does so in a user
    namespace of its own, where it is root with every capability, as
    `unshare -Ur` makes one), "su" (su, a set-user-id program started by
    that account, waits at its password prompt with the locked descriptor
    it inherited) or "forked" (the locking process forks and ends, and its
    child keeps the descriptor). A lock other than a flock covers the whole
    file, or only the one byte at byte. keeper: the process that keeps the
    lock. The lock goes at the end of the block."""

    LOCKS = ("flock", "flock for writing", "read lock", "write lock", "classic read lock", "classic write lock")
    HOWS = ("plain", "mapped", "own user namespace", "su", "forked")

    def __init__(self, path, uid, gid, groups=(), lock="read lock", how="plain", byte=None):
        assert lock in self.LOCKS and how in self.HOWS, (lock, how)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.proc = subprocess.Popen([python, "-c", _LOCK_HOLDER_OF_ONE, path, lock, how, shutil.which("su") or "su",
                                      "-" if byte is None else str(byte)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, user=uid, group=gid, extra_groups=list(groups))
        line = self.proc.stdout.readline()
        if not line:
            err = self.proc.stderr.read()
            self.close()
            raise RuntimeError("the lock holder (%s, %s) ended before it held the lock: %s" % (lock, how, err))
        self.keeper = int(line)

    def close(self):
        # Its end of input ends the holder, and the process that keeps the
        # lock with it.
        self.proc.stdin.close()
        self.proc.wait(30)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


_IDMAPPED_RUN = r"""
import ctypes, os, struct, sys
folder, mount_at, uid = sys.argv[1], sys.argv[2], int(sys.argv[3])
command = sys.argv[4:]
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
SYS_open_tree, SYS_move_mount, SYS_mount_setattr = 428, 429, 442
CLONE_NEWNS, CLONE_NEWUSER = 0x00020000, 0x10000000
MS_REC, MS_PRIVATE = 0x4000, 1 << 18
OPEN_TREE_CLONE, AT_EMPTY_PATH, AT_RECURSIVE = 1, 0x1000, 0x8000
MOUNT_ATTR_IDMAP, MOVE_MOUNT_F_EMPTY_PATH = 0x00100000, 0x4

def unavailable(what):
    sys.stderr.write("unavailable: %s: %s\n" % (what, os.strerror(ctypes.get_errno())))
    sys.exit(77)

# A mount namespace of its own: the mount goes with the process.
if libc.unshare(CLONE_NEWNS) != 0:
    unavailable("unshare(CLONE_NEWNS)")
if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
    unavailable("mount --make-rprivate /")
# The user namespace that gives the mount its map: its root is uid on
# the outside, and so is every file of root's seen through the mount.
ready_r, ready_w = os.pipe()
go_r, go_w = os.pipe()
child = os.fork()
if child == 0:
    os.write(ready_w, b"1" if libc.unshare(CLONE_NEWUSER) == 0 else b"0")
    os.read(go_r, 1)
    os._exit(0)
if os.read(ready_r, 1) != b"1":
    unavailable("unshare(CLONE_NEWUSER)")
for name in ("uid_map", "gid_map"):
    with open("/proc/%d/%s" % (child, name), "w") as f:
        f.write("0 %d 65536" % uid)
userns = os.open("/proc/%d/ns/user" % child, os.O_RDONLY)
tree = libc.syscall(SYS_open_tree, -100, folder.encode(), OPEN_TREE_CLONE | os.O_CLOEXEC | AT_RECURSIVE)
if tree < 0:
    unavailable("open_tree")
attr = struct.pack("QQQQ", MOUNT_ATTR_IDMAP, 0, 0, userns)
if libc.syscall(SYS_mount_setattr, tree, b"", AT_EMPTY_PATH, attr, len(attr)) != 0:
    unavailable("mount_setattr(MOUNT_ATTR_IDMAP) on %s" % folder)
if libc.syscall(SYS_move_mount, tree, b"", -100, mount_at.encode(), MOVE_MOUNT_F_EMPTY_PATH) != 0:
    unavailable("move_mount")
os.write(go_w, b"1")
os.waitpid(child, 0)
os.setgroups([])
os.setgid(uid)
os.setuid(uid)
os.chdir(mount_at)
os.execv(command[0], command)
"""


def idmapped_command(folder, mount_at, uid, command):
    """A command that runs command (its first word a path under mount_at)
    as uid, with folder mounted at mount_at through a map that gives uid
    whatever root owns there, as a container's shifted folder is (Incus's
    shifted disks, podman's :idmap). It exits 77 with "unavailable: ..."
    where the kernel or the file system refuses such a mount."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    return [python, "-c", _IDMAPPED_RUN, folder, mount_at, str(uid)] + list(command)


def _xor(buf, k):
    for i in range(len(buf)):
        for b in range(min(4, len(buf) - i)):
            buf[i + b] ^= (k >> (8 * b)) & 0xFF
        k = (k * 3) & 0xFFFFFFFF


def _swapped(key):
    return ((key << 16) | (key >> 16)) & 0xFFFFFFFF


def _scramble(data, key):
    """The container's item scrambling: a keystream of key * 3^i over the
    bytes, the bytes reversed, the keystream of the key with its halves
    swapped; then Base64 in lines of 76."""
    buf = bytearray(data)
    _xor(buf, key)
    buf.reverse()
    _xor(buf, _swapped(key))
    return base64.encodebytes(bytes(buf)).decode("ascii").replace("\n", "\r\n").rstrip("\r\n")


def _salt_key(salt):
    return zlib.crc32(bytes(c for c in salt.encode("ascii") if c not in b"\t\n\r "))


def write_store(path, items):
    """A certificate store written by hand, without the tool's checks (as an
    administrator could): items maps "security1".."security3" to bytes."""
    parts = []
    for name, data in items.items():
        salt = base64.encodebytes(bytes(random.randrange(255) for _ in range(255))).decode("ascii")
        salt = salt.replace("\n", "\r\n").rstrip("\r\n")
        key = _salt_key(salt)
        parts.append('<data type="%s"><part1>%s</part1><part2>%s</part2></data>' % (name, salt, _scramble(data, key)))
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?><security type="base">%s</security>' % "".join(parts))


def read_store(path):
    """The items of a certificate store, as write_store takes them."""
    items = {}
    for item in ET.parse(path).getroot().iter("data"):
        buf = bytearray(base64.decodebytes(item.findtext("part2").encode("ascii")))
        key = _salt_key(item.findtext("part1"))
        _xor(buf, _swapped(key))
        buf.reverse()
        _xor(buf, key)
        items[item.get("type")] = bytes(buf)
    return items


def discover(request_bytes, port=DISCOVERY_PORT, timeout=1.5):
    """Sends one datagram to the discovery port; the answer or None."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(request_bytes, ("127.0.0.1", port))
        try:
            data, _ = s.recvfrom(65536)
            return data
        except socket.timeout:
            return None
