"""What the tests that run under a private systemd share: where the
with-systemd tool is, and the board server's unit."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def _with_systemd():
    # Beside the checkout (shared/ next to the repository folder), else the
    # workplace's own copy.
    for path in (os.environ.get("WITH_SYSTEMD", ""),
                 os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "tools", "with-systemd")),
                 "/work/shared/tools/with-systemd"):
        if path and os.path.exists(path):
            return path
    return "/work/shared/tools/with-systemd"


WITH_SYSTEMD = _with_systemd()
UNIT = "WurloBoardSrvService.service"
UNIT_FILE = "/etc/systemd/system/" + UNIT
WANTS_LINK = "/etc/systemd/system/multi-user.target.wants/" + UNIT
# Tests that install the board server's unit must not run at the same time.
LOCK_FILE = "/tmp/wurloboard-systemd-test.lock"
