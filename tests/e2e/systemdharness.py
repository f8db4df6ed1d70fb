"""What the tests that run under a private systemd share: the project's
runner (tests/tools/with-systemd) and the board server's unit."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The runner of this checkout; WITH_SYSTEMD may name another one.
WITH_SYSTEMD = os.environ.get("WITH_SYSTEMD") or os.path.normpath(os.path.join(HERE, "..", "tools", "with-systemd"))
UNIT = "WurloBoardSrvService.service"
UNIT_FILE = "/etc/systemd/system/" + UNIT
WANTS_LINK = "/etc/systemd/system/multi-user.target.wants/" + UNIT
# Tests that install the board server's unit must not run at the same time.
LOCK_FILE = "/tmp/wurloboard-systemd-test.lock"
