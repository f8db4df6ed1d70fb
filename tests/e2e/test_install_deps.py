"""scripts/install-deps.sh on a machine where everything is installed: run
again without any network (a network namespace of its own, as `unshare -n`
gives), for the whole set and for the run set, it ends with exit code 0
within 60 s, prints nothing and leaves tests/browser/node_modules as it was.
Its check that decides whether npm ci must run (--npm-current) finds a
missing node_modules, a changed lock file or package.json, and a removed or
replaced package.

The real tests/browser is never written, as the browser tests use it: the
runs without network see it read-only (a bind mount in a mount namespace of
their own), and the check's cases work on copies in a temporary folder."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "install-deps.sh")
BROWSER = os.path.join(ROOT, "tests", "browser")
NODE_MODULES = os.path.join(BROWSER, "node_modules")
LIMIT = 60

# Inside a network and mount namespace of its own: tests/browser read-only,
# then the command.
_OFFLINE = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'


def offline_command(*command):
    return ["unshare", "--net", "--mount", "sh", "-c", _OFFLINE, BROWSER, *command]


def run_limited(command, limit):
    """(exit code, stdout, stderr, seconds); exit code None where it was
    still running after limit seconds, when it and what it started are
    killed."""
    t0 = time.monotonic()
    p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True)
    try:
        out, err = p.communicate(timeout=limit)
        return p.returncode, out, err, time.monotonic() - t0
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        return None, out, err, time.monotonic() - t0


def snapshot(folder):
    """Every name under folder, the folder itself as ".", with its inode,
    mode, size, modification and change times (links are not followed)."""
    def entry(path):
        st = os.lstat(path)
        return (st.st_ino, st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    found = {".": entry(folder)}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = entry(path)
    return found


def differences(before, after):
    """What changed between two snapshots, in words (at most ten names)."""
    lines = ["gone: " + n for n in sorted(before.keys() - after.keys())]
    lines += ["new: " + n for n in sorted(after.keys() - before.keys())]
    lines += ["changed (inode, mode, size, mtime, ctime) %s -> %s: %s" % (before[n], after[n], n)
              for n in sorted(before.keys() & after.keys()) if before[n] != after[n]]
    return "\n".join(lines[:10])


def npm_current(folder):
    return subprocess.run(["bash", SCRIPT, "--npm-current", folder], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=LIMIT)


class Offline(unittest.TestCase):
    """A second run of install-deps.sh with no network."""

    def check_offline(self, *args):
        npm_there = shutil.which("npm") is not None
        if npm_there and "run" not in args:
            # The run without network may not need npm ci: install-deps.sh
            # (scripts/test.sh runs it first) installs what the lock file names.
            r = npm_current(BROWSER)
            self.assertEqual(r.returncode, 0, "tests/browser/node_modules does not match package-lock.json (%s): "
                             "bash scripts/install-deps.sh installs it; where it just did, its check is wrong"
                             % r.stderr.strip())
        have_modules = os.path.isdir(NODE_MODULES)
        before = snapshot(NODE_MODULES) if have_modules else None
        code, out, err, took = run_limited(offline_command("bash", SCRIPT, *args), LIMIT)
        what = " ".join(["install-deps.sh", *args]) + " without network"
        self.assertIsNotNone(code, "%s was still running after %d s (waiting for apt-get or npm?); it printed:\n%s%s"
                             % (what, LIMIT, out, err))
        self.assertEqual(code, 0, "%s ended with exit code %s after %.1f s:\n%s%s" % (what, code, took, out, err))
        if npm_there or "run" in args:
            self.assertEqual(out + err, "", "%s printed something, so it did not find everything installed" % what)
        if have_modules:
            self.assertTrue(os.path.isdir(NODE_MODULES), "%s removed tests/browser/node_modules" % what)
            after = snapshot(NODE_MODULES)
            self.assertEqual(before, after, "%s changed tests/browser/node_modules:\n%s"
                             % (what, differences(before, after)))
            self.assertIn(".package-lock.json", after)

    def test_all(self):
        self.check_offline()

    def test_all_named(self):
        self.check_offline("all")

    def test_run_set(self):
        self.check_offline("run")


class NpmCurrent(unittest.TestCase):
    """install-deps.sh --npm-current DIR on a copy of tests/browser, as it is
    and with one thing changed."""

    def setUp(self):
        if shutil.which("node") is None:
            self.skipTest("unavailable: node not found")
        if not os.path.isfile(os.path.join(NODE_MODULES, ".package-lock.json")):
            self.skipTest("unavailable: tests/browser/node_modules is not installed, there is nothing to copy")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def copy(self, name):
        """A copy of tests/browser's package.json, lock file and
        node_modules in a new folder."""
        folder = os.path.join(self.tmp.name, name)
        os.mkdir(folder)
        for f in ("package.json", "package-lock.json"):
            shutil.copy2(os.path.join(BROWSER, f), folder)
        shutil.copytree(NODE_MODULES, os.path.join(folder, "node_modules"), symlinks=True)
        return folder

    @staticmethod
    def edit_json(path, change):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        change(data)
        os.unlink(path)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=2)

    def first_package(self, folder):
        with open(os.path.join(folder, "package-lock.json"), encoding="utf-8") as f:
            lock = json.load(f)
        names = sorted(p for p in lock["packages"] if p.startswith("node_modules/") and not lock["packages"][p].get("link"))
        self.assertTrue(names, "tests/browser/package-lock.json names no package")
        return names[0], lock["packages"][names[0]]

    def test_decides(self):
        def nothing(d, p):
            pass

        def layout(d, p):
            # The same lock file written anew (another layout, a new time).
            self.edit_json(os.path.join(d, "package-lock.json"), lambda lock: None)

        def no_node_modules(d, p):
            shutil.rmtree(os.path.join(d, "node_modules"))

        def lock_version(d, p):
            self.edit_json(os.path.join(d, "package-lock.json"),
                           lambda lock: lock["packages"][p].update(version=lock["packages"][p]["version"] + "-1"))

        def lock_integrity(d, p):
            self.edit_json(os.path.join(d, "package-lock.json"),
                           lambda lock: lock["packages"][p].update(integrity="sha512-" + "A" * 86 + "=="))

        def lock_new_package(d, p):
            self.edit_json(os.path.join(d, "package-lock.json"),
                           lambda lock: lock["packages"].update({"node_modules/wb-added": {"version": "1.0.0"}}))

        def lock_optional_elsewhere(d, p):
            # An optional package for another system, which npm leaves out.
            self.edit_json(os.path.join(d, "package-lock.json"), lambda lock: lock["packages"].update(
                {"node_modules/wb-other-os": {"version": "1.0.0", "optional": True, "os": ["darwin"]}}))

        def package_json(d, p):
            self.edit_json(os.path.join(d, "package.json"),
                           lambda pkg: pkg.setdefault("dependencies", {}).update({"wb-added": "1.0.0"}))

        def folder_removed(d, p):
            shutil.rmtree(os.path.join(d, p))

        def folder_other_version(d, p):
            self.edit_json(os.path.join(d, p, "package.json"), lambda pkg: pkg.update(version="0.0.1"))

        def no_installed_list(d, p):
            os.unlink(os.path.join(d, "node_modules", ".package-lock.json"))

        def installed_extra(d, p):
            self.edit_json(os.path.join(d, "node_modules", ".package-lock.json"),
                           lambda got: got["packages"].update({"node_modules/wb-extra": {"version": "1.0.0"}}))

        # (name, change, what the check says: None for "current")
        cases = [
            ("as installed", nothing, None),
            ("lock file written anew", layout, None),
            ("optional package for another system", lock_optional_elsewhere, None),
            ("no node_modules", no_node_modules, "no node_modules"),
            ("other version in the lock file", lock_version, "{p}: version "),
            ("other integrity in the lock file", lock_integrity, "{p}: integrity "),
            ("new package in the lock file", lock_new_package, "node_modules/wb-added: in package-lock.json, not installed"),
            ("new dependency in package.json", package_json, "package.json's dependencies differ from package-lock.json's"),
            ("package folder removed", folder_removed, "{p}: missing"),
            ("package folder of another version", folder_other_version, "{p}: version 0.0.1 there"),
            ("no node_modules/.package-lock.json", no_installed_list, "no node_modules/.package-lock.json"),
            ("package installed, not in the lock file", installed_extra, "node_modules/wb-extra: installed, not in package-lock.json"),
        ]
        for i, (name, change, says) in enumerate(cases):
            with self.subTest(case=name):
                folder = self.copy("case%d" % i)
                package, _ = self.first_package(folder)
                change(folder, package)
                r = npm_current(folder)
                if says is None:
                    self.assertEqual((r.returncode, r.stderr), (0, ""),
                                     "%s: the check wants npm ci, exit code %d: %s" % (name, r.returncode, r.stderr))
                else:
                    self.assertEqual(r.returncode, 1, "%s: the check took node_modules as current (exit code %d): %s"
                                     % (name, r.returncode, r.stderr))
                    self.assertIn(says.format(p=package), r.stderr, "%s: the check gave another reason" % name)
                self.assertEqual(r.stdout, "")

    def test_real_folder_untouched(self):
        # The copies' cases change nothing in tests/browser itself.
        before = snapshot(NODE_MODULES)
        r = npm_current(BROWSER)
        self.assertEqual(snapshot(NODE_MODULES), before, "--npm-current changed tests/browser/node_modules")
        if shutil.which("npm"):
            self.assertEqual((r.returncode, r.stderr), (0, ""),
                             "tests/browser/node_modules does not match package-lock.json")


def unavailable():
    """Why the runs without network cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root for unshare -n"
    if shutil.which("unshare") is None:
        return "unshare (util-linux) not found"
    try:
        r = subprocess.run(offline_command("true"), capture_output=True, text=True, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return "unshare -n -m still running after %d s" % LIMIT
    if r.returncode != 0:
        return "unshare -n -m with a read-only bind mount: exit code %d: %s" % (r.returncode, r.stderr.strip())
    return None


if __name__ == "__main__":
    # The check's cases run everywhere; the whole test is reported as skipped
    # where the runs without network cannot be made.
    why = unavailable()
    tests = unittest.TestSuite()
    loader = unittest.defaultTestLoader
    tests.addTests(loader.loadTestsFromTestCase(NpmCurrent))
    if not why:
        tests.addTests(loader.loadTestsFromTestCase(Offline))
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    if not result.wasSuccessful():
        sys.exit(1)
    if why:
        print("unavailable: " + why)
        sys.exit(77)
