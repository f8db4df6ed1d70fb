"""What the tests that run under a private systemd share: the project's
runner (tests/tools/with-systemd) and the board server's unit."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The runner of this checkout; WITH_SYSTEMD may name another one.
WITH_SYSTEMD = os.environ.get("WITH_SYSTEMD") or os.path.normpath(os.path.join(HERE, "..", "tools", "with-systemd"))
UNIT = "WurloBoardSrvService.service"
UNIT_FILE = "/etc/systemd/system/" + UNIT
WANTS_LINK = "/etc/systemd/system/multi-user.target.wants/" + UNIT
# Tests that install the board server's unit must not run at the same time,
# in one run or in runs side by side; the lock file lies with the machine's
# other lock files, not in /tmp.
LOCK_FILE = "/run/lock/wurloboard-systemd-test.lock" if os.path.isdir("/run/lock") else \
    os.path.join(os.environ.get("TMPDIR") or "/tmp", "wurloboard-systemd-test.lock")


def skip(reason):
    """Ends the test as skipped (CTest: exit 77) with its reason."""
    print("SKIPPED: " + reason)
    sys.exit(77)


def require_runner():
    """Skips where the runner cannot be used at all."""
    if os.geteuid() != 0:
        skip("needs root for with-systemd")
    if not os.access(WITH_SYSTEMD, os.X_OK):
        skip("with-systemd not found at " + WITH_SYSTEMD)


def skip_if_unavailable(r):
    """Skips with the runner's reason when it could not boot systemd (exit 77)."""
    if r.returncode == 77:
        reason = [l for l in r.stderr.splitlines() if l.startswith("with-systemd: unavailable:")]
        skip(reason[0] if reason else "with-systemd: unavailable")


def run_script(inner, outer, failure, inner_failed=None, failed=None):
    """A script's entry: with "--inner ARGS..." the part that runs inside the
    runner, else the outer part that starts it. A `failure` ends either with
    exit code 1 and its text; `inner_failed(*args)` and `failed()` clean up."""
    if len(sys.argv) >= 2 and sys.argv[1] == "--inner":
        args = sys.argv[2:]
        try:
            inner(*args)
        except failure as e:
            print("inner: %s" % e)
            if inner_failed:
                inner_failed(*args)
            sys.exit(1)
        sys.exit(0)
    try:
        sys.exit(outer())
    except failure as e:
        print("FAILED: " + str(e))
        if failed:
            failed()
        sys.exit(1)
