#!/usr/bin/env python3
"""The project's systemd runner (tests/tools/with-systemd): two runs side by
side, each installing and starting a unit of the same name, never see each
other's unit file or unit, stopping one leaves the other's running, and the
machine's /etc/systemd/system never holds either; each renames its host, and
neither the other run nor the machine sees the new name. Where the runner
cannot run, the test is skipped with its reason."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from systemdharness import WITH_SYSTEMD, require_runner, run_script, skip, skip_if_unavailable  # noqa: E402

UNIT = "zt-side-by-side.service"
UNIT_FILE = "/etc/systemd/system/" + UNIT


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def sh(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=60)


def wait_for(meeting, other, what, seconds=60):
    """Waits for the other run's step; gives up when that run failed."""
    end = time.monotonic() + seconds
    while not os.path.exists(os.path.join(meeting, what)):
        check(not os.path.exists(os.path.join(meeting, other + ".failed")), "the other run failed")
        check(time.monotonic() < end, "the other run never wrote " + what)
        time.sleep(0.05)


def prop(name):
    return sh("systemctl", "show", "-p", name, "--value", UNIT).stdout.strip()


def inner(tag, other, meeting):
    """Runs as the command of with-systemd."""
    # Checked before the rename: a run that shared the machine's host name
    # would rename the machine.
    with open(os.path.join(meeting, "machine-uts")) as f:
        check(os.readlink("/proc/self/ns/uts") != f.read(), "the run shares the machine's host name")
    r = sh("hostname", "zt-run-" + tag)
    check(r.returncode == 0, "hostname: " + r.stderr)
    check(not os.path.exists(UNIT_FILE), "the unit file is there before this run wrote it")
    with open(UNIT_FILE, "w") as f:
        f.write("[Unit]\nDescription=side %s\n[Service]\nExecStart=/bin/sleep 120\n" % tag)
    r = sh("systemctl", "daemon-reload")
    check(r.returncode == 0, "daemon-reload: " + r.stderr)
    r = sh("systemctl", "start", UNIT)
    check(r.returncode == 0, "start: " + r.stderr)
    open(os.path.join(meeting, tag + ".started"), "w").close()
    wait_for(meeting, other, other + ".started")
    # Both units run now, under the same name.
    with open(UNIT_FILE) as f:
        check("side %s\n" % tag in f.read(), "the unit file is the other run's")
    check(prop("Description") == "side " + tag, "the unit is the other run's: " + prop("Description"))
    check(prop("ActiveState") == "active", "the unit is not active")
    check(socket.gethostname() == "zt-run-" + tag, "the host name is " + socket.gethostname())
    if tag == "a":
        r = sh("systemctl", "stop", UNIT)
        check(r.returncode == 0, "stop: " + r.stderr)
        open(os.path.join(meeting, "a.stopped"), "w").close()
        wait_for(meeting, other, "b.checked")
    else:
        pid = int(prop("MainPID"))
        wait_for(meeting, other, "a.stopped")
        time.sleep(0.5)
        check(prop("ActiveState") == "active", "stopping the other run's unit stopped this one")
        check(int(prop("MainPID")) == pid and os.path.exists("/proc/%d" % pid), "this run's process is gone")
        open(os.path.join(meeting, "b.checked"), "w").close()


def outer():
    require_runner()
    if os.path.lexists(UNIT_FILE):
        skip(UNIT_FILE + " exists on this machine")
    results = {}
    host = socket.gethostname()
    with tempfile.TemporaryDirectory() as meeting:
        with open(os.path.join(meeting, "machine-uts"), "w") as f:
            f.write(os.readlink("/proc/self/ns/uts"))
        def run(tag, other):
            try:
                results[tag] = subprocess.run(
                    [WITH_SYSTEMD, sys.executable, os.path.abspath(__file__), "--inner", tag, other, meeting],
                    capture_output=True, text=True, timeout=180)
            except subprocess.TimeoutExpired as e:
                results[tag] = subprocess.CompletedProcess(e.cmd, -1, e.stdout or "", "timed out")
        threads = [threading.Thread(target=run, args=p) for p in (("a", "b"), ("b", "a"))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    for tag in ("a", "b"):
        r = results[tag]
        skip_if_unavailable(r)
        check(r.returncode == 0, "run %s: exit %d\n%s%s" % (tag, r.returncode, r.stdout, r.stderr))
    check(not os.path.lexists(UNIT_FILE), "a unit file was left in the machine's " + UNIT_FILE)
    check(socket.gethostname() == host, "the machine's host name became " + socket.gethostname())
    print("ok")
    return 0


def mark_failed(tag, other, meeting):
    open(os.path.join(meeting, tag + ".failed"), "w").close()


if __name__ == "__main__":
    run_script(inner, outer, Failure, inner_failed=mark_failed)
