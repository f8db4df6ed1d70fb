#!/usr/bin/env python3
"""The board server's settings dialog on a real X server with a window manager.

For each screen of the table, runs itself again under xvfb-run, starts icewm
on that display and runs the dialog's screenshot case of the manager tests
there: the dialog, title bar included, lies inside the screen's free area
(as the X server has it, at Qt's scale factors too), and where the screen
is smaller than the dialog every control can be scrolled to. The pictures
are kept in <build>/screenshots: settings_dialog.png (1024x768),
settings_dialog-<screen>.png for the others, a "-scrolled" picture of the
form scrolled to its end where it does not fit, and where it fits, pictures
with the focus on Storno ("-focus-cancel") and on "Výchozí vzhled"
("-focus-defcolors"). Exits 77 when xvfb-run,
icewm, ImageMagick's import or the test program is missing.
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


# Screen, Qt's scale factor (None: none), whether the dialog fits, picture.
# With a fractional scale Qt rounds the work area, the frame and the window
# to whole pixels, so these check the frame in the X server's own pixels.
SCREENS = [
    ("1024x768", None, True, "settings_dialog.png"),
    ("1920x1080", None, True, "settings_dialog-1920x1080.png"),
    ("800x600", None, False, "settings_dialog-800x600.png"),
    ("1280x720", None, False, "settings_dialog-1280x720.png"),
    ("1024x768", "1.5", False, "settings_dialog-1024x768-scale1.5.png"),
    ("1920x1080", "1.5", False, "settings_dialog-1920x1080-scale1.5.png"),
    ("1024x768", "2", False, "settings_dialog-1024x768-scale2.png"),
    ("1920x1080", "2", False, "settings_dialog-1920x1080-scale2.png"),
]


def inner(program, shot, fits, scale):
    """On the display xvfb-run made: icewm, then the dialog."""
    wm = subprocess.Popen(["icewm"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", ZT_DIALOG_SCREENSHOT=shot, ZT_DIALOG_SCREEN_FITS=fits)
        env.pop("QT_SCALE_FACTOR", None)
        if scale != "-":
            env["QT_SCALE_FACTOR"] = scale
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
    if len(sys.argv) == 6 and sys.argv[1] == "--inner":
        return inner(*sys.argv[2:])
    build = os.environ.get("E2E_BUILD_DIR", "")
    program = os.path.join(build, "tests", "test_manager")
    for tool in ("xvfb-run", "Xvfb", "icewm", "import"):
        if not shutil.which(tool):
            return skip(f"{tool} is not installed")
    if not os.path.exists(program):
        return skip(f"{program} is not built")
    shots = os.path.join(build, "screenshots")
    os.makedirs(shots, exist_ok=True)
    failed = []
    for screen, scale, fits, name in SCREENS:
        what = screen + (f" at scale {scale}" if scale else "")
        stem = name[:-len(".png")]
        extra = ["-focus-cancel", "-focus-defcolors"] if fits else ["-scrolled"]
        names = [name] + [stem + suffix + ".png" for suffix in extra]
        # The pictures are taken in a folder of this run and kept when they
        # are there, so runs side by side do not take each other's.
        runtime = tempfile.mkdtemp(prefix="zt-dialog-")
        os.chmod(runtime, 0o700)
        try:
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
            run = subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {screen}x24 -nolisten tcp",
                                  sys.executable, os.path.abspath(__file__), "--inner", program,
                                  os.path.join(runtime, name), "1" if fits else "0", scale or "-"],
                                 env=env, timeout=300)
            missing = [n for n in names if not os.path.exists(os.path.join(runtime, n))
                       or os.path.getsize(os.path.join(runtime, n)) == 0]
            kept = []
            for n in names:
                if n not in missing:
                    kept.append(os.path.join(shots, n))
                    shutil.move(os.path.join(runtime, n), kept[-1])
        finally:
            shutil.rmtree(runtime, ignore_errors=True)
        if run.returncode != 0:
            print(f"{what}: the dialog's screen case ended with {run.returncode}")
            failed.append(what)
            continue
        if missing:
            print(f"{what}: no screenshot {', '.join(missing)}")
            failed.append(what)
            continue
        print(f"{what}: screenshots {', '.join(kept)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
