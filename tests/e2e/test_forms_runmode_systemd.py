#!/usr/bin/env python3
"""Whether a desktop program runs as a system service: true when systemd
starts it as a service (systemd-run), false when a shell starts it. Runs the
run-mode case of the form tests under a private systemd (with-systemd);
where that cannot run, the test is skipped with the tool's reason."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from systemdharness import WITH_SYSTEMD, require_runner, skip, skip_if_unavailable  # noqa: E402
SUPPRESSIONS = os.path.abspath(os.path.join(HERE, "..", "Components", "ZT", "forms", "lsan.supp"))
CASE = "--gtest_filter=RunMode.*"


def run(args, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=180, env=env)


def report(what, r):
    print("%s: exit %s\n  stdout: %s\n  stderr: %s" % (what, r.returncode, r.stdout.strip(), r.stderr.strip()))


def inner(program):
    """Runs as the command of with-systemd."""
    sanitizer = ["ASAN_OPTIONS=" + os.environ.get("ASAN_OPTIONS", "detect_leaks=1"),
                 "LSAN_OPTIONS=suppressions=" + SUPPRESSIONS]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("ZT_EXPECT_SERVICE", None)
    failed = 0
    r = run([program, CASE], env=env)
    if r.returncode != 0:
        report("started from a shell, the program must not see a service", r)
        failed += 1
    args = ["systemd-run", "--wait", "--pipe", "--quiet", "--unit=zt-forms-runmode",
            "-E", "QT_QPA_PLATFORM=offscreen", "-E", "ZT_EXPECT_SERVICE=1"]
    for pair in sanitizer:
        args += ["-E", pair]
    r = run(args + [program, CASE])
    if r.returncode != 0:
        report("started by systemd as a service, the program must see one", r)
        failed += 1
    return 1 if failed else 0


def outer():
    program = os.path.join(os.environ.get("E2E_BUILD_DIR", ""), "tests", "test_forms")
    if not os.path.exists(program):
        skip(program + " is not built")
    require_runner()
    r = subprocess.run([WITH_SYSTEMD, sys.executable, os.path.abspath(__file__), "--inner", program],
                       capture_output=True, text=True, timeout=300)
    sys.stdout.write(r.stdout)
    sys.stderr.write(r.stderr)
    skip_if_unavailable(r)
    if r.returncode != 0:
        print("FAILED (exit %d)" % r.returncode)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inner":
        sys.exit(inner(sys.argv[2]))
    sys.exit(outer())
