#!/usr/bin/env python3
"""The board server's settings dialog on a real X server with a window manager.

Runs itself again under xvfb-run, starts icewm on that display and runs the
dialog's screenshot case of the manager tests there; the picture is kept as
<build>/screenshots/settings_dialog.png. Exits 77 when xvfb-run, icewm,
ImageMagick's import or the test program is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "..", "manager", "lsan.supp")


def skip(reason):
    print(f"skipped: {reason}")
    return 77


def inner(program, shot):
    """On the display xvfb-run made: icewm, then the dialog."""
    wm = subprocess.Popen(["icewm"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", ZT_DIALOG_SCREENSHOT=shot)
        if os.path.exists(SUPPRESSIONS):
            env["LSAN_OPTIONS"] = f"suppressions={os.path.abspath(SUPPRESSIONS)}"
        env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":fast_unwind_on_malloc=0"
        run = subprocess.run([program, "--gtest_filter=SettingsDialogScreen.*", "--gtest_color=no"], env=env,
                             timeout=180)
        return run.returncode
    finally:
        wm.terminate()
        try:
            wm.wait(timeout=10)
        except subprocess.TimeoutExpired:
            wm.kill()
            wm.wait()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inner":
        return inner(sys.argv[2], sys.argv[3])
    build = os.environ.get("E2E_BUILD_DIR", "")
    program = os.path.join(build, "tests", "test_manager")
    for tool in ("xvfb-run", "Xvfb", "icewm", "import"):
        if not shutil.which(tool):
            return skip(f"{tool} is not installed")
    if not os.path.exists(program):
        return skip(f"{program} is not built")
    shots = os.path.join(build, "screenshots")
    os.makedirs(shots, exist_ok=True)
    shot = os.path.join(shots, "settings_dialog.png")
    if os.path.exists(shot):
        os.remove(shot)
    runtime = tempfile.mkdtemp(prefix="zt-dialog-")
    os.chmod(runtime, 0o700)
    try:
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp",
                              sys.executable, os.path.abspath(__file__), "--inner", program, shot],
                             env=env, timeout=300)
        if run.returncode != 0:
            print(f"the dialog's screen case ended with {run.returncode}")
            return 1
        if not os.path.exists(shot) or os.path.getsize(shot) == 0:
            print(f"no screenshot at {shot}")
            return 1
        print(f"screenshot: {shot}")
        return 0
    finally:
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
