#!/usr/bin/env python3
""""Odeslat vzhled" of the settings dialog against the real board server.

The board server runs in a temporary program folder; the dialog's send case
of the manager tests opens the server's settings file, picks a page colour
and a tile colour, sends and cancels. Sent: "get" "config" and the page "/"
show the new colours and the settings file is unchanged. With a wrong code
or the server stopped, the "Update" box shows why and nothing changes.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardharness as bh  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "..", "manager", "lsan.supp")
PROGRAM = os.path.join(os.environ.get("E2E_BUILD_DIR", ""), "tests", "test_manager")
BACK = "#123456FF"
TILE = "#654321FF"


def run_dialog(ini, code=None):
    """Returns (box shown, title, text) of the dialog's send case."""
    with tempfile.NamedTemporaryFile(prefix="wbdlg-", delete=False) as f:
        result = f.name
    try:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", ZT_DIALOG_SEND_INI=ini, ZT_DIALOG_SEND_RESULT=result)
        if code:
            env["ZT_DIALOG_SEND_CODE"] = code
        if os.path.exists(SUPPRESSIONS):
            env["LSAN_OPTIONS"] = f"suppressions={os.path.abspath(SUPPRESSIONS)}"
        run = subprocess.run([PROGRAM, "--gtest_filter=SettingsDialogSend.*", "--gtest_color=no"], env=env,
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0 or "[  PASSED  ] 1 test" not in run.stdout:
            raise AssertionError("the dialog's send case failed:\n" + run.stdout + run.stderr)
        with open(result, encoding="utf-8") as f:
            lines = f.read().split("\n")
        return lines[0] == "box", lines[1], lines[2]
    finally:
        os.remove(result)


def appearance(board):
    return json.dumps(board.cmd("get", "config")["command"]["data"]["config"])


def page(board):
    return board.web("/").body.decode("utf-8", "replace")


class SendAppearance(unittest.TestCase):
    def setUp(self):
        self.b = bh.Board()
        self.addCleanup(self.b.close)
        self.b.start()
        with open(self.b.ini, "rb") as f:
            self.ini_before = f.read()

    def ini_unchanged(self):
        with open(self.b.ini, "rb") as f:
            self.assertEqual(f.read(), self.ini_before, "the settings file was written")

    def test_sent_appearance_shows_on_the_server(self):
        self.assertNotIn(BACK, appearance(self.b).upper())
        self.assertNotIn(BACK, page(self.b).upper())
        shown, title, text = run_dialog(self.b.ini)
        self.assertFalse(shown, f"box {title!r}: {text!r}")
        cfg = appearance(self.b).upper()
        self.assertIn(BACK, cfg)
        self.assertIn(TILE, cfg)
        body = page(self.b).upper()
        self.assertIn(BACK, body)
        self.assertIn(TILE, body)
        self.ini_unchanged()

    def test_wrong_code_gives_update_box(self):
        before = appearance(self.b)
        shown, title, text = run_dialog(self.b.ini, code=bh.OTHER_CODE.replace("-", ""))
        self.assertTrue(shown)
        self.assertEqual(title, "Update")
        self.assertIn("Unauthorized", text)
        print(f"wrong code: {text!r}")
        self.assertEqual(appearance(self.b), before)
        self.ini_unchanged()

    def test_server_down_gives_update_box(self):
        self.b.stop()
        shown, title, text = run_dialog(self.b.ini)
        self.assertTrue(shown)
        self.assertEqual(title, "Update")
        self.assertNotEqual(text.strip(), "")
        print(f"server down: {text!r}")
        self.ini_unchanged()


class SendWithTheSettingsKey(unittest.TestCase):
    # A settings file with a scrambler key of its own: the server checks
    # tokens made with that key, so the dialog must send with it.
    def test_sent_appearance_shows_on_the_server(self):
        b = bh.Board(extra_settings={"ScramblerKey": "1234ABCD"})
        self.addCleanup(b.close)
        b.start()
        shown, title, text = run_dialog(b.ini)
        self.assertFalse(shown, f"box {title!r}: {text!r}")
        self.assertIn(BACK, page(b).upper())


if __name__ == "__main__":
    bh.skip_unless_built()
    if not os.path.exists(PROGRAM):
        print(f"not built: {PROGRAM}")
        sys.exit(77)
    unittest.main(verbosity=2)
