"""The board server as a systemd service: "-install" writes and enables the
unit, systemctl starts, reports and stops it, "-uninstall" disables and
removes it; another user's lock on the page it shares with the manager
holds up no start; systemd's own review rates what the unit lets the server do;
discovery answers the host's current name after a rename; the program runs
from folders whose names hold a space (one ends in it), "$" and "%" under
/usr, which the unit keeps read-only but for the program folder, and
"-install" refuses, writing nothing, a folder whose name no unit can run a
program from; "-install" and "-uninstall" from a folder whose name is not
UTF-8 end with the line that says so and touch nothing. Runs under a private
systemd (with-systemd); where that cannot run, the test is skipped with the
tool's reason."""
import fcntl
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from systemdharness import (LOCK_FILE, UNIT, UNIT_FILE, WANTS_LINK, WITH_SYSTEMD, require_runner, run_script, skip,  # noqa: E402
                            skip_if_unavailable)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=kw.pop("timeout", 60), **kw)


class Failure(Exception):
    pass


def check(cond, what, r=None):
    if not cond:
        detail = ""
        if r is not None:
            detail = "\n  exit %s\n  stdout: %s\n  stderr: %s" % (r.returncode, r.stdout.strip(), r.stderr.strip())
        raise Failure(what + detail)


# The page the service shares with the manager, and a user without rights.
PAGE = "/run/wurloboard/SHAREDMEM_ZTAPP_GLOBAL_SMIDWurloBoard"
NOBODY = 65534
# The highest overall exposure systemd-analyze may give the unit.
MAX_EXPOSURE = 6.5
# Program folders whose names the unit must quote or escape, and where the
# run mounts their parent: a folder under /usr, which ProtectSystem=full makes
# read-only.
SPACED = ("Wurlo Board", "Wurlo $b ${HOME} %n ")
UNDER_USR = "/usr/local/src"
# Program folders no unit can run a program from (systemd refuses a quote or a
# backslash in a program path), and what "-install" names.
REFUSED = (('a$b "q"', 'a double quote (")'), ("it's", "a single quote (')"), ("a\\b", "a backslash (\\)"))


# ---- inside the private systemd ----

def inner(exe, machine_uts, spaced_parent, spaced):
    """Runs as the command of with-systemd: the whole life of the service."""
    r = run([exe, "-install"])
    check(r.returncode == 0, "-install failed", r)
    check(os.path.isfile(UNIT_FILE), "-install wrote no unit file")
    with open(UNIT_FILE) as f:
        unit = f.read()
    for line in ("Description=Quarbel Wurlo Board Server", 'ExecStart="%s"' % exe,
                 "WorkingDirectory=%s" % os.path.dirname(exe), "Type=notify", "Restart=no",
                 "LimitNOFILE=65536", "WantedBy=multi-user.target"):
        check(line in unit.splitlines(), "unit file lacks %r:\n%s" % (line, unit))
    r = run(["systemctl", "is-enabled", UNIT])
    check(r.stdout.strip() == "enabled", "unit is not enabled after -install", r)
    not_utf8_folder(exe)
    exposure()

    # Type=notify: start returns once the server has told systemd it is ready.
    r = run(["systemctl", "start", UNIT], timeout=60)
    check(r.returncode == 0, "systemctl start failed", r)
    r = run(["systemctl", "is-active", UNIT])
    check(r.stdout.strip() == "active", "service is not active after start", r)
    r = run(["systemctl", "show", "-p", "MainPID", "--value", UNIT])
    with open("/proc/%s/limits" % r.stdout.strip()) as f:
        files = [l.split()[3:5] for l in f if l.startswith("Max open files")]
    # LimitNOFILE, or the ceiling of the machine when that is lower; the
    # program takes the hard limit as its soft one.
    check(len(files) == 1 and files[0][0] == files[0][1] and int(files[0][0]) > 1024,
          "the service's descriptor limits are %r" % files, r)
    renamed_host(int(r.stdout), machine_uts)

    t0 = time.monotonic()
    r = run(["systemctl", "stop", UNIT], timeout=60)
    check(r.returncode == 0, "systemctl stop failed", r)
    check(time.monotonic() - t0 < 10, "stop took %.1f s" % (time.monotonic() - t0))
    r = run(["systemctl", "is-active", UNIT])
    check(r.stdout.strip() == "inactive", "service is not inactive after stop", r)
    r = run(["systemctl", "show", "-p", "Result", "-p", "ExecMainStatus", UNIT])
    check("Result=success" in r.stdout and "ExecMainStatus=0" in r.stdout, "service did not end cleanly", r)

    page_held_by_another_user(exe)
    failed_start(exe)

    r = run([exe, "-uninstall"])
    check(r.returncode == 0, "-uninstall failed", r)
    check(not os.path.exists(UNIT_FILE), "the unit file is still there after -uninstall")
    check(not os.path.lexists(WANTS_LINK), "the enable link is still there after -uninstall")
    r = run(["systemctl", "is-enabled", UNIT])
    check(r.returncode != 0, "systemd still knows the unit after -uninstall", r)

    r = run([exe, "-uninstall"])
    check(r.returncode != 0 and r.stderr.strip(), "a second -uninstall must fail with a message", r)

    refused_folders(exe)
    spaced_folders(spaced_parent, json.loads(spaced))
    print("inner: ok")


def exposure():
    """systemd's review of the installed unit, as an administrator runs it:
    its overall exposure is at most MAX_EXPOSURE."""
    r = run(["systemd-analyze", "security", "--offline=yes", UNIT_FILE])
    m = re.search(r"Overall exposure level for \S+: (\d+(?:\.\d+)?)", r.stdout)
    check(m is not None, "systemd-analyze gives no overall exposure", r)
    print("systemd-analyze security --offline=yes: %s" % m.group(1))
    check(float(m.group(1)) <= MAX_EXPOSURE, "the unit's exposure is %s, above %s" % (m.group(1), MAX_EXPOSURE), r)


def page_held_by_another_user(exe):
    """Another user's lock on the page that the service shares with the
    manager holds up no start. As the service leaves them, the page and its
    holders file are open to root alone: the user's `flock` cannot open
    them. Where an earlier version left them open to all and the user opened
    them first, the service puts files of its own in their place, and a
    shared or an exclusive lock on either holds a file that no longer is the
    page: each time the service starts and answers on its web port."""
    import boardharness as bh

    folder = os.path.dirname(exe)
    with open(os.path.join(folder, "Settings", "WurloBoardSrvSvc.ini"), "rb") as f:
        ini = f.read()
    board = bh.Board.running_in(folder, int(re.search(rb"(?m)^ServerPort=(\d+)", ini).group(1)),
                                int(re.search(rb"(?m)^WebServerPort=(\d+)", ini).group(1)))
    files = (PAGE, PAGE + ".holders")
    for left_open in (False, True):
        for path in files:
            for lock in ("-s", "-x"):
                what = "%s %s%s" % (lock, path, " (left open to all)" if left_open else "")
                if left_open:
                    for p in files:
                        os.chmod(p, 0o644)
                holder = subprocess.Popen(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                                           "flock", lock, path, "-c", "echo held; exec cat"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                try:
                    # "held" once the lock is taken; the end of its output when
                    # flock could not open the file.
                    held = holder.stdout.readline().strip() == "held"
                    # These starts come faster than systemd's start limit allows.
                    run(["systemctl", "reset-failed", UNIT])
                    r = run(["systemctl", "start", "--no-block", UNIT])
                    check(r.returncode == 0, "systemctl start --no-block failed", r)
                    end = time.monotonic() + 30
                    while True:
                        state = run(["systemctl", "is-active", UNIT]).stdout.strip()
                        if state != "activating" or time.monotonic() > end:
                            break
                        time.sleep(0.2)
                    check(state == "active", "the service is %s while user %d holds %s" % (state, NOBODY, what),
                          run(["journalctl", "-u", UNIT, "-n", "15", "--no-pager", "-o", "cat"]))
                    a = board.web("/api/pickups")
                    check(a.status == 200, "the web port answers %r while user %d holds %s" % (a, NOBODY, what))
                    check(held == left_open, "user %d %s %s" % (NOBODY, "holds" if held else "cannot hold", what))
                    for p in files:
                        mode = stat.S_IMODE(os.stat(p).st_mode)
                        check(mode == 0o600, "%s has mode %o after the start" % (p, mode))
                    r = run(["systemctl", "stop", UNIT])
                    check(r.returncode == 0, "systemctl stop failed", r)
                finally:
                    holder.stdin.close()
                    holder.wait(10)
                    run(["systemctl", "stop", UNIT])
                print("page held by user %d: %s: %s, the service started" % (NOBODY, what,
                      "held" if held else "cannot be opened"))
    left = sorted(os.listdir(os.path.dirname(PAGE)))
    check(left == sorted(os.path.basename(p) for p in files), "%s holds %r" % (os.path.dirname(PAGE), left))


def renamed_host(pid, machine_uts):
    """The running service sees the host's name as it is now: after a rename
    (of this run's host only) discovery answers the new name."""
    import boardharness as bh

    own_uts = os.readlink("/proc/self/ns/uts")
    check(own_uts != machine_uts, "the runner shares the machine's host name: the host is not renamed")
    if pid not in bh.udp_port_owners(bh.DISCOVERY_PORT):
        print("discovery not checked: another program holds UDP %d" % bh.DISCOVERY_PORT)
    else:
        for name in (socket.gethostname(), "wb-renamed-%d" % os.getpid()):
            r = run(["hostname", name])
            check(r.returncode == 0, "cannot name the host " + name, r)
            answer = None
            end = time.monotonic() + 10
            while time.monotonic() < end:
                ans = bh.discover(b'{"net_disc":"wurloboard","mode":"req"}', timeout=0.5)
                answer = json.loads(ans)["data"]["host"] if ans else None
                if answer == name:
                    break
            check(answer == name, "discovery answers the host %r, not its name %r" % (answer, name))
    check(os.readlink("/proc/%d/ns/uts" % pid) == own_uts, "the service has a host name of its own")


def refused_folders(exe):
    """"-install" from a folder whose name a unit cannot run a program from
    fails, names the character and writes nothing."""
    parent = tempfile.mkdtemp(prefix="wbe2e-refused-")
    try:
        for name, what in REFUSED:
            folder = os.path.join(parent, name)
            os.mkdir(folder)
            there = os.path.join(folder, "WurloBoardSrvSvc")
            os.link(exe, there)
            r = run([there, "-install"])
            check(r.returncode != 0, "-install from %r must be refused" % folder, r)
            check("holds " + what in r.stderr and there in r.stderr, "-install from %r does not say why" % folder, r)
            check(not os.path.lexists(UNIT_FILE) and not os.path.lexists(UNIT_FILE + ".tmp"),
                  "-install from %r wrote a unit file" % folder)
            r = run(["systemctl", "is-enabled", UNIT])
            check(r.returncode != 0, "systemd knows the unit after the refused -install", r)
    finally:
        shutil.rmtree(parent, ignore_errors=True)


def not_utf8_folder(exe):
    """From a program folder whose name is not UTF-8 (made on a Latin-1
    system; systemd cannot even load a unit that names it), "-install" and
    "-uninstall" end with the line that says so, the name's bytes escaped,
    and write nothing: the installed unit stays as it is."""
    parent = tempfile.mkdtemp(prefix="wbe2e-notutf8-")
    try:
        folder = os.path.join(os.fsencode(parent), b"caf\xe9")
        os.mkdir(folder)
        there = os.path.join(folder, b"WurloBoardSrvSvc")
        os.link(exe, there)
        with open(UNIT_FILE, "rb") as f:
            unit = f.read()
        line = "The program folder's name is not UTF-8: %s/caf\\xe9/\n" % parent
        for switch in ("-install", "-uninstall"):
            r = subprocess.run([there, switch], capture_output=True, timeout=60)
            check(r.returncode == 1 and r.stderr.decode("utf-8", "replace") == line and not r.stdout,
                  "%s from %r must end with %r" % (switch, folder, line), r)
            check(os.listdir(folder) == [b"WurloBoardSrvSvc"], "%s from %r wrote %r" % (switch, folder,
                                                                                       os.listdir(folder)))
            with open(UNIT_FILE, "rb") as f:
                check(f.read() == unit, "%s from %r changed the unit file" % (switch, folder))
            check(not os.path.lexists(UNIT_FILE + ".tmp"), "%s from %r left %s.tmp" % (switch, folder, UNIT_FILE))
            r = run(["systemctl", "is-enabled", UNIT])
            check(r.stdout.strip() == "enabled", "the unit is not enabled after %s from %r" % (switch, folder), r)
    finally:
        shutil.rmtree(parent, ignore_errors=True)


def spaced_folders(parent, folders):
    """The program in folders under "/usr/local/src/" (the parent mounted
    there for this run only), one after the other: installed, it starts under
    its own path and name, answers on its endpoint, web port and discovery,
    writes its data file and log into its folder (the one place under /usr it
    may write), writes the journal, and stops."""
    check(os.path.isdir(UNDER_USR), UNDER_USR + " is missing: no folder under /usr to run the program from")
    r = run(["mount", "--bind", parent, UNDER_USR])
    check(r.returncode == 0, "cannot mount the program folders' parent on " + UNDER_USR, r)
    try:
        for name, port, web_port in folders:
            spaced_folder(os.path.join(UNDER_USR, name), port, web_port)
    finally:
        run(["umount", UNDER_USR])


def spaced_folder(folder, port, web_port):
    import boardharness as bh

    try:
        exe = os.path.join(folder, "WurloBoardSrvSvc")
        r = run([exe, "-install"])
        check(r.returncode == 0, "-install from %r failed" % folder, r)
        with open(UNIT_FILE) as f:
            unit = f.read()
        # A folder that ends in a blank keeps its slash: systemd drops the
        # blanks that end a line.
        lines = ["WorkingDirectory=" + folder.replace("%", "%%") + ("/" if folder.endswith(" ") else ""),
                 'ReadWritePaths="%s"' % folder.replace("%", "%%")]
        if "$" not in folder and "%" not in folder:
            lines.append('ExecStart="%s"' % exe)
        for line in lines:
            check(line in unit.splitlines(), "unit file lacks %r:\n%s" % (line, unit))
        r = run(["systemctl", "start", UNIT])
        check(r.returncode == 0, "systemctl start from %r failed" % folder, r)
        pid = int(run(["systemctl", "show", "-p", "MainPID", "--value", UNIT]).stdout)
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
        check(os.readlink("/proc/%d/exe" % pid) == exe and argv[0] == os.fsencode(exe),
              "the service runs %r as %r" % (os.readlink("/proc/%d/exe" % pid), argv[0]))
        invocation = run(["systemctl", "show", "-p", "InvocationID", "--value", UNIT]).stdout.strip()

        # The endpoint takes a set and saves it in the program folder.
        board = bh.Board.running_in(folder, port, web_port)
        board.set_items([("S1", "preparing"), ("S2", "readyforpickup")])
        items = [i["id_pickup"] for i in board.items()]
        check(items == ["S1", "S2"], "the endpoint's items: %r" % items)
        with open(board.data_file, "rb") as f:
            saved = [i["id_pickup"] for i in json.loads(f.read())["items"]]
        check(saved == ["S1", "S2"], "the data file holds %r" % saved)
        a = board.web("/api/pickups")
        check(a.status == 200 and b"S2" in a.body, "the web port's pickups: %r" % a)
        # Discovery, where no other program of the machine holds its port.
        if pid in bh.udp_port_owners(bh.DISCOVERY_PORT):
            ans = bh.discover(b'{"net_disc":"wurloboard","mode":"req"}')
            check(ans is not None and json.loads(ans)["data"]["port"] == port, "the discovery answer: %r" % ans)
        else:
            print("discovery not checked: another program holds UDP %d" % bh.DISCOVERY_PORT)

        r = run(["systemctl", "stop", UNIT])
        check(r.returncode == 0, "systemctl stop failed", r)
        r = run(["systemctl", "show", "-p", "Result", "-p", "ExecMainStatus", UNIT])
        check("Result=success" in r.stdout and "ExecMainStatus=0" in r.stdout, "service did not end cleanly", r)

        check("Start služby Wurlo Board" in board.log_text(), "the Log folder does not hold the start")
        # The journal may take a moment to store the service's last lines.
        end = time.monotonic() + 10
        while True:
            r = run(["journalctl", "_SYSTEMD_INVOCATION_ID=" + invocation, "--no-pager", "-o", "cat"])
            said = [l for l in ("Start služby Wurlo Board", "Zastavení služby Wurlo Board") if l in r.stdout]
            if len(said) == 2 or time.monotonic() > end:
                break
            time.sleep(0.2)
        check(len(said) == 2, "the journal lacks the service's start or stop", r)

        r = run([exe, "-uninstall"])
        check(r.returncode == 0, "-uninstall from %r failed" % folder, r)
    finally:
        run(["systemctl", "stop", UNIT])


def failed_start(exe):
    """Settings without a security code: the start fails, the process ends by
    itself about 3 s later with an error, and a stop in that time ends it at
    once."""
    ini = os.path.join(os.path.dirname(exe), "Settings", "WurloBoardSrvSvc.ini")
    with open(ini, "rb") as f:
        text = f.read()
    with open(ini, "wb") as f:
        f.write(b"".join(l for l in text.splitlines(True) if not l.startswith(b"SecuredHash=")))

    t0 = time.monotonic()
    r = run(["systemctl", "start", UNIT], timeout=60)
    took = time.monotonic() - t0
    check(r.returncode != 0, "systemctl start must fail without a security code", r)
    check(2.5 <= took <= 10, "the failed start ended after %.1f s" % took)
    r = run(["systemctl", "show", "-p", "ActiveState", "-p", "ExecMainStatus", UNIT])
    check("ActiveState=failed" in r.stdout and "ExecMainStatus=0" not in r.stdout,
          "a failed start must leave the unit failed with an error status", r)
    # Why it failed is in the journal, as the service's standard error (which
    # the journal may take a moment to store).
    def said_why(out):
        return any(l.startswith("Nepodařilo se spustit server; Služba bude zastavena; ") and
                   "Chybí bezpečnostní kód Wurlo Serveru" in l for l in out.splitlines())
    end = time.monotonic() + 10
    while True:
        r = run(["journalctl", "-u", UNIT, "--no-pager", "-o", "cat"])
        if said_why(r.stdout) or time.monotonic() > end:
            break
        time.sleep(0.2)
    check(said_why(r.stdout), "the journal does not say why the start failed", r)

    run(["systemctl", "reset-failed", UNIT])
    r = run(["systemctl", "start", "--no-block", UNIT])
    check(r.returncode == 0, "systemctl start --no-block failed", r)
    time.sleep(1.0)
    t0 = time.monotonic()
    r = run(["systemctl", "stop", UNIT], timeout=60)
    took = time.monotonic() - t0
    check(took < 1.9, "a stop during the failed start took %.1f s" % took)
    r = run(["systemctl", "is-active", UNIT])
    check(r.stdout.strip() != "active", "the service is still active", r)
    run(["systemctl", "reset-failed", UNIT])


def remove_leftovers():
    for p in (WANTS_LINK, UNIT_FILE):
        if os.path.lexists(p):
            os.unlink(p)


def outer():
    import boardharness as bh

    bh.skip_unless_built()
    require_runner()
    if os.path.lexists(UNIT_FILE):
        skip(UNIT_FILE + " exists already (an installed board server is not touched)")

    board = bh.Board(service=True)
    # The program folder must be reachable by a user without rights, for the
    # refused install below.
    os.chmod(board.dir, 0o755)
    spaced_parent = tempfile.mkdtemp(prefix="wbe2e-spaced-")
    spaced = []
    for name in SPACED:
        b = bh.Board(service=True)
        os.rename(b.dir, os.path.join(spaced_parent, name))
        b.dir = os.path.join(spaced_parent, name)
        spaced.append(b)
    with open(LOCK_FILE, "w") as lock:
        # One run at a time: the unit file is the machine's.
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            refused_install(board.exe)
            r = run([WITH_SYSTEMD, sys.executable, os.path.abspath(__file__), "--inner", board.exe,
                     os.readlink("/proc/self/ns/uts"), spaced_parent,
                     json.dumps([(name, b.port, b.web_port) for name, b in zip(SPACED, spaced)])], timeout=300)
            sys.stdout.write(r.stdout)
            sys.stderr.write(r.stderr)
            skip_if_unavailable(r)
            if r.returncode != 0:
                print("FAILED (exit %d); program folder log:\n%s" % (r.returncode, board.log_text()))
                return 1
        finally:
            remove_leftovers()
            board.close()
            for b in spaced:
                b.close()
            shutil.rmtree(spaced_parent, ignore_errors=True)
    print("ok")
    return 0


def refused_install(exe):
    """Without root, "-install" fails with a message and writes nothing."""
    if shutil.which("setpriv") is None:
        return
    r = run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe, "-install"])
    check(r.returncode != 0, "-install without root must fail", r)
    check("WurloBoardSrvService" in r.stderr and r.stderr.strip(), "-install without root gives no message", r)
    check(not os.path.exists(UNIT_FILE), "-install without root wrote the unit file")


if __name__ == "__main__":
    run_script(inner, outer, Failure, failed=remove_leftovers)
