#!/usr/bin/env python3
"""The framework's desktop forms on a real X server with a window manager.

Starts Xvfb and icewm on a free display, runs the screenshot case of the form
tests there (a progress form, then a timed question over a main window, and
a device viewer with a receipt),
keeping the screenshots under <build>/screenshots/, and the form loader cases
(a window reopens where it was saved, with a real frame around it). Exits 77 when Xvfb, icewm,
ImageMagick's import or the test program is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "..", "Components", "ZT", "forms", "lsan.supp")


def skip(reason):
    print(f"skipped: {reason}")
    return 77


def free_display():
    for n in range(87, 120):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    return None


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.05)
    return False


def main():
    build = os.environ.get("E2E_BUILD_DIR", "")
    program = os.path.join(build, "tests", "test_forms")
    for tool in ("Xvfb", "icewm", "import"):
        if not shutil.which(tool):
            return skip(f"{tool} is not installed")
    if not os.path.exists(program):
        return skip(f"{program} is not built")
    display = free_display()
    if display is None:
        return skip("no free X display number")

    shots = os.path.join(build, "screenshots")
    os.makedirs(shots, exist_ok=True)
    shot = os.path.join(shots, "forms_message_box.png")
    progress_shot = os.path.join(shots, "forms_message_box_progress.png")
    devform_shot = os.path.join(shots, "forms_device_viewer.png")
    box_shots = [os.path.join(shots, f"forms_message_box_{name}.png")
                 for name in ("plain_update", "short_title", "two_lines")]
    for old in [shot, progress_shot, devform_shot] + box_shots:
        if os.path.exists(old):
            os.remove(old)

    runtime = tempfile.mkdtemp(prefix="zt-forms-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, DISPLAY=f":{display}", XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               ZT_FORMS_SCREENSHOT=shot, ZT_DEVFORM_SCREENSHOT=devform_shot)
    if os.path.exists(SUPPRESSIONS):
        env["LSAN_OPTIONS"] = f"suppressions={os.path.abspath(SUPPRESSIONS)}"
    # Full stacks, so that a leak inside a library is matched by the library
    # that drives it (Qt's D-Bus thread reading through libdbus).
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":fast_unwind_on_malloc=0"
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wm = None
    try:
        if not wait_for(f"/tmp/.X11-unix/X{display}", 15):
            print("Xvfb did not start")
            return 1
        wm = subprocess.Popen(["icewm"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)
        run = subprocess.run([program, "--gtest_filter=Screenshot.*:FormLoaderOnScreen.*:DevFormScreen.*", "--gtest_color=no"], env=env,
                             timeout=180)
        if run.returncode != 0:
            print(f"test_forms ended with {run.returncode}")
            return 1
        for path in [progress_shot, shot, devform_shot] + box_shots:
            if not os.path.exists(path) or os.path.getsize(path) == 0:
                print(f"no screenshot at {path}")
                return 1
            print(f"screenshot: {path}")
        return 0
    finally:
        for proc in (wm, xvfb):
            if proc is not None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
