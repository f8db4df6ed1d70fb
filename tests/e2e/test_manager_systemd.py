"""The service manager on a desktop (Xvfb + icewm) under a private systemd
(with-systemd): install, start, stop and uninstall the real board server from
its window, a failed start (the same box each time), a server program that
is gone (at a start and at a restart), a start that systemd refuses by its
start limit, a stop that needs the kill, a missing parent service, a failing
installer, an install from a folder whose name no unit can run a program
from, a second instance, the tray mode with a handler that fails and
"Ukončit správce", and a user's start whose lock folder another user took.
Each case runs with a desktop and a runtime folder of its own, and removes
what it made (units, files, desktop) also when its set-up fails; a case of
its own checks that with a desktop that cannot start. Screenshots are kept
in tests/e2e/screenshots of the build folder. Arguments name the cases to
run (all by default). Where with-systemd cannot run, the test is skipped
with the tool's reason."""
import ctypes
import fcntl
import glob
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from systemdharness import (LOCK_FILE, UNIT, UNIT_FILE, WANTS_LINK, WITH_SYSTEMD, require_runner, skip,  # noqa: E402
                            skip_if_unavailable)

MANAGER = os.environ.get("WURLOBOARDMGR", "")
HARNESS = os.environ.get("WBMGRHARNESS", "")
SHOTS = os.path.join(os.environ.get("E2E_BUILD_DIR", tempfile.gettempdir()), "tests", "e2e", "screenshots")
CAPTION = "Quarbel Wurlo Board Server"
# What a start refused by systemd's start limit says.
START_LIMIT = "Příliš mnoho pokusů o spuštění v krátké době, zkuste to znovu za chvíli [1237]"
# A desktop that is slow to come up on a busy machine is waited for as long
# as this; a desktop program that ends ends the wait at once.
DESKTOP_WAIT = 60
GREY, GREEN, RED, YELLOW = "#CCCCCC", "#88FF88", "#FF8888", "#FFFF88"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 60), **kw)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(fn, timeout, what, step=0.1):
    end = time.monotonic() + timeout
    while True:
        v = fn()
        if v:
            return v
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


# ---- the desktop ----

class Xlib:
    """The little of libX11 the desktop's waits need: who owns a selection
    (the window manager's, the tray's), which no command-line tool tells."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def selection_owned(self, display, selection):
        dpy = self.lib.XOpenDisplay(display.encode())
        if not dpy:
            return False
        try:
            return self.lib.XGetSelectionOwner(dpy, self.lib.XInternAtom(dpy, selection.encode(), 0)) != 0
        finally:
            self.lib.XCloseDisplay(dpy)


class Desktop:
    """Xvfb on a free display, icewm on it with its tray, and a runtime
    folder of its own. A desktop that cannot start ends what it started
    before it raises."""

    WM = ["icewm"]
    started = []  # every desktop made, for the check that none is left running

    def __init__(self):
        self.procs = []
        self.runtime = None
        Desktop.started.append(self)
        t0 = time.monotonic()
        try:
            self.runtime = tempfile.mkdtemp(prefix="wbmgr-xdg-")
            os.chmod(self.runtime, 0o700)
            self.display = self.start_x()
            x_up = time.monotonic() - t0
            self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime)
            self.env.pop("QT_QPA_PLATFORM", None)
            # Qt and fontconfig keep caches until exit; leaks are checked by the unit tests.
            self.env["ASAN_OPTIONS"] = "detect_leaks=0"
            self.start_wm()
        except BaseException:
            self.close()
            raise
        print("desktop %s: Xvfb ready after %.1f s, icewm's tray after %.1f s" % (
            self.display, x_up, time.monotonic() - t0))

    def start_x(self):
        """The display of an Xvfb that says it is ready (-displayfd). It
        keeps its state when a client leaves (-noreset): the waits' probes
        come and go, and a reset in between would refuse icewm's
        connection."""
        ended = []
        for n in range(171, 230):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            r, w = os.pipe()
            try:
                try:
                    p = subprocess.Popen(["Xvfb", ":%d" % n, "-displayfd", str(w), "-noreset", "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp"], pass_fds=(w,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                finally:
                    os.close(w)
                self.procs.append(p)
                said = b""
                end = time.monotonic() + DESKTOP_WAIT
                while not said.endswith(b"\n"):
                    left = end - time.monotonic()
                    if left <= 0:
                        raise Failure("timed out waiting for Xvfb on :%d" % n)
                    if not select.select([r], [], [], left)[0]:
                        continue
                    chunk = os.read(r, 64)
                    if not chunk:
                        break
                    said += chunk
            finally:
                os.close(r)
            if said.strip() == str(n).encode():
                return ":%d" % n
            # Xvfb ended without a display: another server took the number first.
            ended.append(p.wait(10))
            self.procs.remove(p)
        raise Failure("no X display: Xvfb ended on every free number (exit codes %s)" % ended)

    def start_wm(self):
        """icewm, waited for until it manages the screen and its tray is
        there (the manager shows its tray icon only then)."""
        wm = subprocess.Popen(self.WM, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        x = Xlib()

        def up():
            if wm.poll() is not None:
                raise Failure("%s ended with exit code %d before its tray was there" % (self.WM[0], wm.returncode))
            return x.selection_owned(self.display, "WM_S0") and x.selection_owned(self.display, "_NET_SYSTEM_TRAY_S0")
        wait_for(up, DESKTOP_WAIT, "icewm and its tray")

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name)
        run(["import", "-window", "root", path], env=self.env)
        return path

    def running(self):
        return [p for p in self.procs if p.poll() is None]

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Manager:
    """The manager program with its command channel (wbmgrharness)."""

    def __init__(self, desktop, exe, args=()):
        self.proc = subprocess.Popen([exe] + list(args), env=desktop.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buf = b""
        try:
            check(self.read_line(30) == "ready", "the manager did not start")
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            raise

    def read_line(self, timeout):
        end = time.monotonic() + timeout
        while b"\n" not in self.buf:
            left = end - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                raise Failure("no answer from the manager")
            r, _, _ = select.select([self.proc.stdout], [], [], left)
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure("the manager ended")
                self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8")

    def cmd(self, text, timeout=30):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()
        return self.read_line(timeout)

    def state(self, timeout=30):
        return json.loads(self.cmd("state", timeout))

    def do(self, action):
        check(self.cmd("do " + action) == "ok", "no action " + action)

    def wait_state(self, pred, timeout, what):
        last = {}

        def probe():
            nonlocal last
            try:
                last = self.state(timeout=max(1, timeout))
            except Failure:
                return None
            return last if pred(last) else None
        try:
            return wait_for(probe, timeout, what, step=0.2)
        except Failure:
            raise Failure("timed out waiting for %s; last state %s" % (what, json.dumps(last, ensure_ascii=False)))

    def close(self):
        if self.proc.poll() is None:
            try:
                self.cmd("quit", 5)
                self.proc.wait(10)
            except (Failure, subprocess.TimeoutExpired, BrokenPipeError):
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def systemctl(*args, **kw):
    return run(["systemctl"] + list(args), **kw)


def is_active():
    return systemctl("is-active", UNIT).stdout.strip()


def remove_unit():
    try:
        systemctl("stop", UNIT, timeout=15)
    except subprocess.TimeoutExpired:
        # A stub that ignores SIGTERM, left running by a case that failed
        # before its manager killed it.
        systemctl("kill", "--signal=KILL", UNIT)
        wait_for(lambda: is_active() not in ("active", "deactivating"), 30, "the unit to end")
    for p in (WANTS_LINK, UNIT_FILE):
        if os.path.lexists(p):
            os.unlink(p)
    shutil.rmtree(UNIT_FILE + ".d", ignore_errors=True)
    systemctl("daemon-reload")
    systemctl("reset-failed")


def discovery_port_taken():
    """Another program of the machine may hold the discovery port; the
    service then reports that as its last line instead of its start."""
    import socket
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        try:
            sock.bind(("0.0.0.0", 37901))
        except OSError:
            return True
    return False


def started_line(line):
    if line == "Start služby Wurlo Board":
        return True
    return discovery_port_taken() and "Discovery" in line


def install_server(folder):
    r = run([os.path.join(folder, "WurloBoardSrvSvc"), "-install"])
    check(r.returncode == 0, "-install failed: " + r.stdout + r.stderr)


def write_stub_unit(exec_start, extra=""):
    with open(UNIT_FILE, "w") as f:
        f.write("[Unit]\nDescription=stub\n%s\n[Service]\nType=simple\nExecStart=%s\n" % (extra, exec_start))
    systemctl("daemon-reload")


def run_until_box(d, m, shot):
    """Runs the service from the window: the state with the error box that
    ends it, and the seconds it took."""
    m.wait_state(lambda s: "actSvcRun" in s["enabled"], 10, "run enabled")
    t0 = time.monotonic()
    m.do("actSvcRun")
    s = m.wait_state(lambda s: bool(s["boxes"]), 30, "the error box")
    took = time.monotonic() - t0
    d.shot(shot)
    return s, took


# ---- cases, inside the private systemd ----

def case_program_window(folder):
    """The real program: its window, a second instance that ends at once, and
    "Spustit" clicked with the mouse."""
    try:
        install_server(folder)
        with Desktop() as d:
            exe = os.path.join(folder, "WurloBoardSrvSvcMgr")
            p = subprocess.Popen([exe], env=d.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                win = wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name", CAPTION],
                                           env=d.env).stdout.split(), 30, "the manager window")[0]
                time.sleep(1.0)
                d.shot("manager-program-stopped.png")
                t0 = time.monotonic()
                r = run([exe], env=d.env, timeout=30)
                took = time.monotonic() - t0
                check(r.returncode == 0 and took < 5, "a second instance must end at once (exit %d after %.1f s)"
                      % (r.returncode, took))
                check(p.poll() is None, "the first instance ended")
                print("second instance ended after %.2f s" % took)
                # "Spustit" stands at 8, 92 (72 x 25) in the window.
                run(["xdotool", "mousemove", "--window", win, "44", "104", "click", "1"], env=d.env)
                wait_for(lambda: is_active() == "active", 30, "the service to run after the click")
                time.sleep(1.5)
                d.shot("manager-program-running.png")
            finally:
                p.terminate()
                p.wait(10)
    finally:
        remove_unit()


def case_run_stop(folder):
    """The installed board server started and stopped from the window."""
    try:
        install_server(folder)
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            s = m.state()
            check(s["panel"] == RED and s["line"] == "Služba WurloBoardSrvService je zastavena", "start: %s" % s)
            check(s["tray"] == 2 and s["hint"] == s["line"], "tray: %s" % s)
            m.do("actSvcRun")
            m.wait_state(lambda s: s["panel"] == GREEN and started_line(s["line"]), 30,
                         "green and the service's start line")
            check(is_active() == "active", "systemd does not run the service")
            s = m.wait_state(lambda s: s["tray"] == 1 and "actSvcStop" in s["enabled"], 5, "the running tray picture")
            check(s["hint"] == "Služba WurloBoardSrvService je spuštěna", "tray hint %s" % s)
            d.shot("manager-running.png")
            m.cmd("grab " + os.path.join(SHOTS, "manager-running-window.png"))
            # Stopped from outside: the server's stop line is the last it
            # writes before it ends, and the window shows it.
            systemctl("stop", UNIT, timeout=30)
            m.wait_state(lambda s: s["panel"] == RED and s["line"] == "Zastavení služby Wurlo Board", 30,
                         "red and the server's stop line after a stop from outside")
            d.shot("manager-stopped-outside.png")
            m.do("actSvcRun")
            m.wait_state(lambda s: s["panel"] == GREEN and started_line(s["line"]), 30,
                         "green and the service's start line again")
            m.do("actSvcStop")
            m.wait_state(lambda s: s["panel"] == RED and s["line"] in ("Zastavení služby hotovo",
                                                                       "Zastavení služby Wurlo Board"), 30,
                         "red after the stop")
            check(is_active() != "active", "the service still runs")
            d.shot("manager-stopped.png")
    finally:
        remove_unit()


def case_install_uninstall(folder):
    """Install from the window: the server is installed and started; after a
    stop, uninstall removes it."""
    try:
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            s = m.state()
            check(s["panel"] == GREY and s["line"] == "Služba WurloBoardSrvService není nainstalovaná",
                  "start: %s" % s)
            check("actSvcInstall" in s["enabled"] and "actSvcRun" not in s["enabled"], "start actions: %s" % s)
            d.shot("manager-notinstalled.png")
            m.do("actSvcInstall")
            m.wait_state(lambda s: s["panel"] == GREEN and started_line(s["line"]), 30,
                         "green and the service's start line")
            check(is_active() == "active", "systemd does not run the service")
            m.wait_state(lambda s: "actSvcStop" in s["enabled"], 5, "stop enabled")
            m.do("actSvcStop")
            m.wait_state(lambda s: "actSvcUninstall" in s["enabled"], 30, "uninstall enabled")
            m.do("actSvcUninstall")
            m.wait_state(lambda s: s["panel"] == GREY and s["line"] == "Odinstalace služby hotovo", 30,
                         "grey after uninstall")
            check(not os.path.exists(UNIT_FILE), "the unit file is still there")
            d.shot("manager-uninstalled.png")
    finally:
        remove_unit()


def box_lines(box):
    """The lines of a box's text, without its title line and blank lines."""
    return [l.strip() for l in box.splitlines()[1:] if l.strip()]


def case_failed_start(folder):
    """Settings the server cannot start with (no security code, a port out of
    range), "Spustit" or "Nainstalovat": the service's lines come while the
    action waits; after about 8 s the 112 box says why with those lines below
    its first line, and the status line shows the same lines once it closes,
    with a red panel. The same failure again in the same manager, "Spustit"
    after "Spustit" or after "Nainstalovat", gives the same box."""
    ini = os.path.join(folder, "Settings", "WurloBoardSrvSvc.ini")
    with open(ini, "rb") as f:
        saved = f.read()
    no_code = b"".join(l for l in saved.splitlines(True) if not l.startswith(b"SecuredHash="))
    bad_port = re.sub(rb"(?m)^ServerPort=\d*", b"ServerPort=70000", saved)
    cases = [("no security code", no_code, ["actSvcRun"], None),
             ("ServerPort=70000", bad_port, ["actSvcRun"] * 3, "Chybný port serveru (70000)"),
             ("ServerPort=70000, Nainstalovat", bad_port, ["actSvcInstall", "actSvcRun"], "Chybný port serveru (70000)")]
    failed = []
    try:
        for name, settings, actions, reason in cases:
            try:
                with open(ini, "wb") as f:
                    f.write(settings)
                if actions[0] == "actSvcRun":
                    install_server(folder)
                with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
                    first = None
                    for n, action in enumerate(actions, 1):
                        what = "%s, %s %d" % (name, action, n)
                        shot = "manager-failed-start-%s" % re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
                        if n > 1:
                            shot += "-%d" % n
                        m.wait_state(lambda s: action in s["enabled"], 10, action + " enabled")
                        t0 = time.monotonic()
                        m.do(action)
                        s = m.wait_state(lambda s: bool(s["boxes"]), 30, "the error box")
                        took = time.monotonic() - t0
                        d.shot(shot + "-box.png")
                        check(len(s["boxes"]) == 1, "%s: boxes %s" % (what, s["boxes"]))
                        lines = box_lines(s["boxes"][0])
                        check(lines[:1] == ["Nelze spustit službu WurloBoardSrvService"], "%s: box %r" % (what, lines))
                        check(len(lines) == 4 and lines[1] == "Nepodařilo se spustit server"
                              and lines[2] == "Služba bude zastavena" and (reason is None or lines[3] == reason),
                              "%s: the box does not say why: %r" % (what, lines))
                        check(first is None or s["boxes"] == first, "%s: the box %r differs from the first %r"
                              % (what, s["boxes"], first))
                        first = first or s["boxes"]
                        check(6.5 <= took <= 20, "%s: the box came after %.1f s" % (what, took))
                        print("failed start, %s: the 112 box after %.1f s: %s" % (what, took, " / ".join(lines)))
                        check(m.cmd("closeboxes") == "ok", "closeboxes")
                        # Refreshes resume when the action has ended: the service's
                        # lines, read while the action ran, are the status line.
                        s = m.wait_state(lambda s: not s["boxes"] and "Nepodařilo se spustit server" in s["line"]
                                         and s["panel"] == RED, 5, "red and the service's lines")
                        check([l.strip() for l in s["line"].splitlines() if l.strip()] == lines[1:],
                              "%s: the status line %r is not the box's %r" % (what, s["line"], lines[1:]))
                        d.shot(shot + ".png")
            except Failure as e:
                print("failed start, %s: FAILED: %s" % (name, e))
                failed.append(name)
            finally:
                remove_unit()
    finally:
        with open(ini, "wb") as f:
            f.write(saved)
    check(not failed, "the failed starts of " + ", ".join(failed))


def program_gone(folder):
    """Hides the server program: its path and a function that puts it back."""
    program = os.path.join(folder, "WurloBoardSrvSvc")
    hidden = program + ".away"
    os.rename(program, hidden)

    def back():
        if os.path.lexists(hidden):
            os.rename(hidden, program)
    return program, back


def case_program_gone(folder):
    """The server program is gone: systemd fails the start at once, and the
    box says why, naming the program; uninstall names it too."""
    put_back = None
    try:
        install_server(folder)
        program, put_back = program_gone(folder)
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            s, took = run_until_box(d, m, "manager-program-gone-start.png")
            reason = "Nelze spustit službu WurloBoardSrvService No such file or directory: %s [2]" % program
            check(any(reason in b for b in s["boxes"]), "box %s" % s["boxes"])
            check(took < 4, "the box came after %.1f s" % took)
            print("start without the server program: the box after %.1f s" % took)
            m.cmd("closeboxes")
            s = m.wait_state(lambda s: not s["boxes"] and "actSvcUninstall" in s["enabled"], 10,
                             "uninstall enabled")
            check(s["line"] == "Spuštění služby chyba", "status line %s" % s["line"])
            m.do("actSvcUninstall")
            s = m.wait_state(lambda s: bool(s["boxes"]), 15, "the uninstall box")
            d.shot("manager-program-gone-uninstall.png")
            check(any("Soubor %s nebyl nalezen" % program in b for b in s["boxes"]), "box %s" % s["boxes"])
            m.cmd("closeboxes")
    finally:
        if put_back:
            put_back()
        remove_unit()


def case_restart_program_gone(folder):
    """"Restartovat" of a running service whose program is gone: the server
    stops with its stop line, systemd refuses the start, and the box gives
    systemd's reason alone, not the server's stop line."""
    put_back = None
    try:
        install_server(folder)
        check(systemctl("start", UNIT).returncode == 0, "the service does not start")
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            m.wait_state(lambda s: s["panel"] == GREEN and "actSvcRestart" in s["enabled"], 30,
                         "the service running")
            program, put_back = program_gone(folder)
            m.do("actSvcRestart")
            s = m.wait_state(lambda s: bool(s["boxes"]), 30, "the error box")
            d.shot("manager-restart-program-gone.png")
            check(len(s["boxes"]) == 1, "boxes %s" % s["boxes"])
            lines = box_lines(s["boxes"][0])
            check(lines == ["Nelze spustit službu WurloBoardSrvService No such file or directory: %s [2]" % program],
                  "the box holds more than systemd's reason: %r" % lines)
            m.cmd("closeboxes")
    finally:
        if put_back:
            put_back()
        remove_unit()


def case_start_limit(folder):
    """Five failed starts without the server program, the program put back,
    "Spustit": systemd refuses the start by its start limit, and the box says
    that, not that the program cannot be run. Reset, the same "Spustit"
    starts the server. (The unit keeps systemd's default of five starts, in
    a window widened so that they fall in it on a slow machine too.)"""
    put_back = None
    try:
        install_server(folder)
        os.makedirs(UNIT_FILE + ".d", exist_ok=True)
        with open(os.path.join(UNIT_FILE + ".d", "start-limit.conf"), "w") as f:
            f.write("[Unit]\nStartLimitIntervalSec=600\nStartLimitBurst=5\n")
        systemctl("daemon-reload")
        program, put_back = program_gone(folder)
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            gone = "Nelze spustit službu WurloBoardSrvService No such file or directory: %s [2]" % program
            for n in range(1, 6):
                s, _ = run_until_box(d, m, "manager-start-limit-%d.png" % n)
                check([box_lines(b) for b in s["boxes"]] == [[gone]], "start %d: boxes %s" % (n, s["boxes"]))
                m.cmd("closeboxes")
                m.wait_state(lambda s: not s["boxes"], 5, "the box closed")
            put_back()
            s, took = run_until_box(d, m, "manager-start-limit-box.png")
            check([box_lines(b) for b in s["boxes"]] == [["Nelze spustit službu WurloBoardSrvService " + START_LIMIT]],
                  "the box does not give the start limit: %s" % s["boxes"])
            check(took < 4, "the box came after %.1f s" % took)
            print("start refused by the start limit: the box after %.1f s" % took)
            m.cmd("closeboxes")
            s = m.wait_state(lambda s: not s["boxes"], 5, "the box closed")
            check(s["line"] == "Spuštění služby chyba", "status line %s" % s["line"])
            # The program is fine: once the limit is reset, the start runs it.
            check(systemctl("reset-failed", UNIT).returncode == 0, "reset-failed")
            m.wait_state(lambda s: "actSvcRun" in s["enabled"], 10, "run enabled")
            m.do("actSvcRun")
            m.wait_state(lambda s: s["panel"] == GREEN and started_line(s["line"]), 30,
                         "green and the service's start line")
            check(is_active() == "active", "systemd does not run the service")
    finally:
        if put_back:
            put_back()
        remove_unit()


def case_stop_kills(folder):
    """A service that ignores SIGTERM is killed after the 8 s wait."""
    try:
        write_stub_unit("/usr/bin/python3 -c 'import signal,time; signal.signal(signal.SIGTERM, signal.SIG_IGN); "
                        "time.sleep(600)'")
        check(systemctl("start", UNIT).returncode == 0, "the stub does not start")
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            m.wait_state(lambda s: s["panel"] == GREEN and "actSvcStop" in s["enabled"], 10, "the stub running")
            t0 = time.monotonic()
            m.do("actSvcStop")
            m.wait_state(lambda s: s["line"] == "Zastavení služby hotovo", 30, "the stop done")
            took = time.monotonic() - t0
            check(7.5 <= took <= 12, "the stop took %.1f s" % took)
            print("stop of a service that ignores SIGTERM: %.1f s" % took)
            check(is_active() != "active", "the stub still runs")
            m.wait_state(lambda s: s["panel"] == RED, 5, "red after the stop")
    finally:
        systemctl("kill", "--signal=KILL", UNIT)  # a stop would wait for systemd's own time-out
        remove_unit()


def case_missing_parent(folder):
    try:
        write_stub_unit("/bin/sleep 600", "Requires=WurloBoardMissingParent.service")
        with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness")) as m:
            m.wait_state(lambda s: "actSvcRun" in s["enabled"], 10, "run enabled")
            m.do("actSvcRun")
            s = m.wait_state(lambda s: s["boxes"], 15, "the box")
            d.shot("manager-missing-parent.png")
            check(any("Není nainstalovaná nadřazená služba WurloBoardMissingParent.service" in b
                      for b in s["boxes"]), "box %s" % s["boxes"])
            m.cmd("closeboxes")
            time.sleep(1.0)
            check(is_active() != "active", "the service was started")
    finally:
        remove_unit()


def install_refused(harness, shot, reason):
    """"Nainstalovat" in the manager HARNESS whose installer fails: the box
    gives REASON, the status line stays "Instalace služby", and nothing is
    installed or started."""
    with Desktop() as d, Manager(d, harness) as m:
        m.do("actSvcInstall")
        s = m.wait_state(lambda s: s["boxes"], 15, "the box")
        d.shot(shot)
        # The box breaks long lines where it likes.
        said = [" ".join(b.split()) for b in s["boxes"]]
        check(any(reason in b for b in said), "box %s" % s["boxes"])
        m.cmd("closeboxes")
        s = m.wait_state(lambda s: not s["boxes"], 5, "the box closed")
        check(s["line"] == "Instalace služby", "status line %s" % s["line"])
        check(not os.path.exists(UNIT_FILE) and is_active() != "active", "something was installed or started")


def case_failing_installer(folder):
    """A service program whose "-install" fails: its text in a box, nothing
    started, the status line stays."""
    bad = tempfile.mkdtemp(prefix="wbmgr-bad-")
    try:
        os.chmod(bad, 0o755)
        shutil.copy2(os.path.join(folder, "wbmgrharness"), os.path.join(bad, "wbmgrharness"))
        with open(os.path.join(bad, "WurloBoardSrvSvc"), "w") as f:
            f.write("#!/bin/sh\necho 'zapisuji sluzbu'\necho 'Jednotku nelze zapsat: Permission denied'\nexit 3\n")
        os.chmod(os.path.join(bad, "WurloBoardSrvSvc"), 0o755)
        install_refused(os.path.join(bad, "wbmgrharness"), "manager-failing-installer.png",
                        "Jednotku nelze zapsat: Permission denied")
    finally:
        shutil.rmtree(bad, ignore_errors=True)
        remove_unit()


def case_folder_no_unit_can_name(folder):
    """The real server in a folder whose name no unit can run a program from:
    "Nainstalovat" shows the installer's reason, naming the character, in its
    box; nothing is installed or started."""
    parent = tempfile.mkdtemp(prefix="wbmgr-quote-")
    try:
        os.chmod(parent, 0o755)
        bad = os.path.join(parent, 'a$b "q"')
        os.mkdir(bad)
        for name in ("wbmgrharness", "WurloBoardSrvSvc"):
            os.link(os.path.join(folder, name), os.path.join(bad, name))
        install_refused(os.path.join(bad, "wbmgrharness"), "manager-install-refused.png",
                        "the program path %s holds a double quote (\")" % os.path.join(bad, "WurloBoardSrvSvc"))
    finally:
        shutil.rmtree(parent, ignore_errors=True)
        remove_unit()


def case_tray(folder):
    """With "-tray" the window starts hidden, shows without a task-bar button,
    and its close box hides it again while the program stays."""
    with Desktop() as d, Manager(d, os.path.join(folder, "wbmgrharness"), ["-tray"]) as m:
        s = m.state()
        check(not s["visible"], "the window shows at start")
        check(not run(["xdotool", "search", "--onlyvisible", "--name", CAPTION], env=d.env).stdout.strip(),
              "a window is mapped at start")
        m.do("actShow")
        win = wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name", CAPTION],
                                   env=d.env).stdout.split(), 10, "the shown window")[0]
        r = run(["xprop", "-id", win, "_NET_WM_STATE"], env=d.env)
        check("_NET_WM_STATE_SKIP_TASKBAR" in r.stdout, "the window has a task-bar button: " + r.stdout)
        time.sleep(0.5)
        d.shot("manager-tray-shown.png")
        run(["xdotool", "windowactivate", "--sync", win], env=d.env)
        run(["xdotool", "key", "--window", win, "alt+F4"], env=d.env)
        m.wait_state(lambda s: not s["visible"], 10, "the window hidden by its close box")
        check(m.proc.poll() is None, "the program ended")
        # A handler that fails shows the error box; the program goes on.
        check(m.cmd("throw") == "ok", "throw")
        s = m.wait_state(lambda s: bool(s["boxes"]), 10, "the error box")
        d.shot("manager-tray-handler-failed.png")
        check(any("harness: a handler failed" in b for b in s["boxes"]), "box %s" % s["boxes"])
        m.cmd("closeboxes")
        m.wait_state(lambda s: not s["boxes"], 5, "the box closed")
        # "Ukončit správce" ends the hidden program.
        check(m.cmd("quit") == "ok", "quit")
        try:
            code = m.proc.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the hidden program did not end on \"Ukončit správce\"")
        check(code == 0, "the program ended with %d" % code)


def lock_folder_user():
    """The desktop user of case_lock_folder_refused and the lock folder that
    another user took from it."""
    uid = 4800000 + 2 * (os.getpid() % 100000)
    return uid, "/tmp/zt-%d" % uid


def case_lock_folder_refused(folder):
    """A desktop user without a runtime folder, whose /tmp/zt-<uid> another
    user made first: the manager that user starts shows a box and says on
    standard error which folder and why, and ends with exit code 1 once the
    box is closed."""
    uid, taken = lock_folder_user()
    home = None
    try:
        shutil.rmtree(taken, ignore_errors=True)
        os.mkdir(taken, 0o700)
        os.chown(taken, uid + 1, uid + 1)
        home = tempfile.mkdtemp(prefix="wbmgr-user-")
        os.chown(home, uid, uid)
        with Desktop() as d:
            env = dict(d.env, HOME=home, XDG_RUNTIME_DIR=home)
            p = subprocess.Popen(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups",
                                  os.path.join(folder, "WurloBoardSrvSvcMgr")], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            try:
                box = wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name", CAPTION],
                                           env=d.env).stdout.split(), 30, "the box")[0]
                time.sleep(0.5)
                d.shot("manager-lock-folder-refused.png")
                run(["xdotool", "windowactivate", "--sync", box], env=d.env)
                run(["xdotool", "key", "--window", box, "Return"], env=d.env)
                try:
                    code = p.wait(15)
                except subprocess.TimeoutExpired:
                    raise Failure("the program did not end when its box was closed")
                err = p.stderr.read()
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
        line = "WurloBoardSrvSvcMgr: Cannot hold the instance in %s/: the folder is of user %d, not of user %d" % (
            taken, uid + 1, uid)
        check(code == 1, "exit code %d" % code)
        check(line in err.splitlines(), "standard error: %r" % err)
    finally:
        shutil.rmtree(taken, ignore_errors=True)
        if home:
            shutil.rmtree(home, ignore_errors=True)


def leftovers():
    """What the cases make outside the program folder and may leave behind."""
    return set(glob.glob(os.path.join(tempfile.gettempdir(), "wbmgr-*"))) | {
        p for p in [lock_folder_user()[1]] if os.path.lexists(p)}


def case_failed_set_up_leaves_nothing(folder):
    """Every other case, with a desktop whose window manager ends at once:
    each fails, and leaves nothing behind: no unit (systemctl finds none and
    nothing runs), no X server or window manager, no folder of its own, and
    the program folder as it was."""
    program = os.path.join(folder, "WurloBoardSrvSvc")
    ini = os.path.join(folder, "Settings", "WurloBoardSrvSvc.ini")
    with open(ini, "rb") as f:
        settings = f.read()
    before = leftovers()
    print("(the cases below run with a desktop that cannot start; their own lines may say so)")
    wm = Desktop.WM
    Desktop.WM = ["sh", "-c", "exit 3"]
    bad = []
    try:
        for case in CASES:
            if case is case_failed_set_up_leaves_nothing:
                continue
            name = case.__name__
            made = len(Desktop.started)
            try:
                case(folder)
                bad.append("%s passed without a desktop" % name)
            except Failure as e:
                if len(Desktop.started) == made:
                    bad.append("%s failed before its desktop: %s" % (name, e))
            except Exception as e:
                bad.append("%s failed with %r" % (name, e))
            left = []
            r = systemctl("cat", UNIT)
            if os.path.lexists(UNIT_FILE) or os.path.lexists(UNIT_FILE + ".d") or r.returncode == 0 or r.stdout:
                left.append("the unit (systemctl cat: %r)" % r.stdout)
            if is_active() not in ("inactive", "unknown"):
                left.append("the service %s" % is_active())
            running = [p.args[0] for d in Desktop.started[made:] for p in d.running()]
            if running:
                left.append("running " + ", ".join(running))
            folders = sorted(leftovers() - before)
            if folders:
                left.append("folders " + ", ".join(folders))
            if not os.path.exists(program) or os.path.lexists(program + ".away"):
                left.append("the server program moved")
            with open(ini, "rb") as f:
                if f.read() != settings:
                    left.append("changed settings")
            if left:
                bad.append("%s left %s" % (name, "; ".join(left)))
    finally:
        Desktop.WM = wm
    check(not bad, " / ".join(bad))


CASES = [case_program_window, case_tray, case_run_stop, case_install_uninstall, case_failed_start, case_program_gone,
         case_restart_program_gone, case_start_limit, case_stop_kills, case_missing_parent, case_failing_installer,
         case_folder_no_unit_can_name, case_lock_folder_refused, case_failed_set_up_leaves_nothing]


def inner(folder, only):
    # The manager runs as root here: its lock lies in root's runtime folder,
    # this run's own (the namespace's /run), not in the machine's /tmp/zt-0.
    os.makedirs("/run/user/0", mode=0o700, exist_ok=True)
    os.chmod("/run/user/0", 0o700)
    failed = []
    for case in CASES:
        if only and case.__name__ not in only:
            continue
        t0 = time.monotonic()
        try:
            case(folder)
            print("%s: ok (%.1f s)" % (case.__name__, time.monotonic() - t0))
        except Failure as e:
            print("%s: FAILED: %s" % (case.__name__, e))
            failed.append(case.__name__)
        except Exception as e:  # the next cases still run
            traceback.print_exc(file=sys.stdout)
            print("%s: FAILED: %r" % (case.__name__, e))
            failed.append(case.__name__)
    sys.stdout.flush()
    return 1 if failed else 0


# ---- outside ----

def outer(only):
    import boardharness as bh

    bh.skip_unless_built()
    if not MANAGER or not HARNESS:
        skip("not built: WURLOBOARDMGR, WBMGRHARNESS")
    require_runner()
    for tool in ("Xvfb", "icewm", "xdotool", "import"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    try:
        Xlib()
    except OSError as e:
        skip("libX11 cannot be loaded: %s" % e)
    unknown = [c for c in only if c not in [case.__name__ for case in CASES]]
    if unknown:
        raise Failure("no such case: " + ", ".join(unknown))
    if os.path.lexists(UNIT_FILE):
        skip(UNIT_FILE + " exists already (an installed board server is not touched)")

    board = bh.Board(service=True)
    os.chmod(board.dir, 0o755)
    for exe in (MANAGER, HARNESS):
        dst = os.path.join(board.dir, os.path.basename(exe))
        try:
            os.link(exe, dst)
        except OSError:
            shutil.copy2(exe, dst)
    with open(LOCK_FILE, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            r = run([WITH_SYSTEMD, sys.executable, os.path.abspath(__file__), "--inner", board.dir] + only,
                    timeout=500)
            sys.stdout.write(r.stdout)
            sys.stderr.write(r.stderr)
            skip_if_unavailable(r)
            if r.returncode != 0:
                print("FAILED (exit %d); program folder log:\n%s" % (r.returncode, board.log_text()))
                return 1
        finally:
            for p in (WANTS_LINK, UNIT_FILE):
                if os.path.lexists(p):
                    os.unlink(p)
            board.close()
    print("ok; screenshots in " + SHOTS)
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2], sys.argv[3:]))
    try:
        sys.exit(outer(sys.argv[1:]))
    except Failure as e:
        print("FAILED: " + str(e))
        sys.exit(1)
