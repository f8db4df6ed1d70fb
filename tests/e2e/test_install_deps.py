"""scripts/install-deps.sh: which packages it asks apt-get for, when it runs
npm ci for tests/browser, and that an installed machine needs no network.

Decisions: the script runs on a copy of itself and of tests/browser's
package.json and package-lock.json in a temporary folder, with stand-ins
for dpkg-query, apt-get, sudo, id and npm first on PATH that write their
calls to a file (the npm stand-in's `ci` installs one package folder, or
fails as npm does without network). One table holds these cases.

With the real npm and no network (a network namespace of its own, as
`unshare -n` gives), on such a copy: with an empty npm cache it ends within
40 s with an "install-deps: " line and a non-zero exit code; with npm's
cache as it is and a version range in package.json, a new checkout gets
playwright-core from the cache and a second run runs no npm ci.

On this checkout, installed (scripts/test.sh runs install-deps.sh first):
run again with no network, for the whole set and for the run set, it ends
with exit code 0, prints nothing and leaves tests/browser/node_modules as it
was. The real tests/browser is never written, as the browser tests use it:
these runs see it read-only (a bind mount in a mount namespace of their
own). Where node_modules is not the one install-deps.sh installed, or a
Debian package is missing, these runs are reported as unavailable (exit
code 77) after the others ran."""
import collections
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
STAMP = os.path.join("node_modules", ".install-deps-stamp")
LIMIT = 60
# Without network and without the packages in npm's cache.
GIVE_UP_LIMIT = 40

# Stand-ins, sh scripts, that append their calls to $FAKE_LOG.
FAKES = {
    # Every package installed, except those named in $FAKE_UNKNOWN (which
    # dpkg does not know: a message and exit code 1) and $FAKE_NOT_INSTALLED.
    # Its call is written with the package names only.
    "dpkg-query": r'''
names=
status=0
for p; do
  case "$p" in -*) continue ;; esac
  names="$names $p"
  case " $FAKE_UNKNOWN " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; status=1; continue ;; esac
  case " $FAKE_NOT_INSTALLED " in *" $p "*) echo "$p unknown ok not-installed"; continue ;; esac
  echo "$p install ok installed"
done
echo "dpkg-query$names" >>"$FAKE_LOG"
exit $status
''',
    "apt-get": r'''
echo "apt-get sudo=${FAKE_VIA_SUDO:-0} frontend=${DEBIAN_FRONTEND:-} $*" >>"$FAKE_LOG"
''',
    # As sudo's default env_reset: the caller's environment is not passed on
    # (PATH and the log stay, for the stand-ins).
    "sudo": r'''
echo "sudo $*" >>"$FAKE_LOG"
exec env -i PATH="$PATH" FAKE_LOG="$FAKE_LOG" FAKE_VIA_SUDO=1 "$@"
''',
    "id": r'''
if [ "$*" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi
''',
    "npm": r'''
echo "npm $*" >>"$FAKE_LOG"
case "$1" in
  config) echo "$FAKE_NPM_CACHE" ;;
  ci)
    # Without network: npm 10 and later begin their error lines with
    # "npm error", npm 9 with "npm ERR!".
    case "$FAKE_NPM" in
      offline) e="npm error" ;;
      "offline npm 9") e="npm ERR!" ;;
      *) e= ;;
    esac
    if [ -n "$e" ]; then
      echo "$e code EAI_AGAIN" >&2
      echo "$e request to https://registry.npmjs.org/playwright-core failed, reason: getaddrinfo EAI_AGAIN registry.npmjs.org" >&2
      exit 1
    fi
    rm -rf node_modules
    mkdir -p node_modules/.bin node_modules/playwright-core
    echo '{"name": "playwright-core", "version": "1.66.0"}' >node_modules/playwright-core/package.json
    echo "added 1 package in 1s" ;;
esac
''',
}

# Inside a network and mount namespace of its own: tests/browser read-only,
# then the command.
_OFFLINE = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"'


def offline_command(*command):
    return ["unshare", "--net", "--mount", "sh", "-c", _OFFLINE, BROWSER, *command]


def run_limited(command, limit, env=None):
    """(exit code, stdout, stderr, seconds); exit code None where it was
    still running after limit seconds, when it and what it started are
    killed."""
    t0 = time.monotonic()
    p = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True, env=env)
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


def stamp_matches(browser):
    """Whether browser/node_modules is what install-deps.sh's last npm ci
    there made from the present package.json and lock file."""
    return subprocess.run(["sha256sum", "-c", "--status", STAMP], cwd=browser,
                          stdin=subprocess.DEVNULL, capture_output=True).returncode == 0


def namespaces_unavailable():
    """Why runs without network cannot be made here, or None."""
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


NAMESPACES_WHY = namespaces_unavailable()


class Sandbox:
    """A temporary copy of scripts/install-deps.sh and tests/browser's
    package files, and a folder of stand-ins (those named) for PATH."""

    def __init__(self, test, fakes=tuple(FAKES)):
        tmp = tempfile.TemporaryDirectory()
        test.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        self.repo = os.path.join(self.tmp, "repo")
        self.browser = os.path.join(self.repo, "tests", "browser")
        os.makedirs(os.path.join(self.repo, "scripts"))
        os.makedirs(self.browser)
        shutil.copy2(SCRIPT, os.path.join(self.repo, "scripts"))
        for f in ("package.json", "package-lock.json"):
            shutil.copy2(os.path.join(BROWSER, f), self.browser)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        for name in fakes:
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#!/bin/sh" + FAKES[name])
            os.chmod(path, 0o755)
        self.log = os.path.join(self.tmp, "calls")
        self.npm_cache = os.path.join(self.tmp, "npm-cache")

    def env(self, uid=0, unknown=(), not_installed=(), npm="ok", **more):
        env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""), FAKE_LOG=self.log,
                   FAKE_UID=str(uid), FAKE_UNKNOWN=" ".join(unknown), FAKE_NOT_INSTALLED=" ".join(not_installed),
                   FAKE_NPM=npm, FAKE_NPM_CACHE=self.npm_cache, **more)
        env.pop("DEBIAN_FRONTEND", None)
        return env

    def run(self, *args, command=(), limit=LIMIT, **env):
        """(exit code, output lines, seconds, calls): the script run with the
        stand-ins (env: see env()), the calls those saw."""
        with open(self.log, "w"):
            pass
        code, out, err, took = run_limited([*command, "bash", os.path.join(self.repo, "scripts", "install-deps.sh"),
                                            *args], limit, self.env(**env))
        with open(self.log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        return code, (out + err).splitlines(), took, calls

    def edit_json(self, name, change):
        path = os.path.join(self.browser, name)
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        change(data)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=4)

    def set_ranges(self):
        """package.json's dependencies as ranges ("^" + the version), which
        the lock file's versions satisfy."""
        def change(pkg):
            deps = pkg["dependencies"]
            for name, version in deps.items():
                deps[name] = version if version.startswith("^") else "^" + version
        self.edit_json("package.json", change)


def npm_ci_calls(calls):
    return [c for c in calls if c.split()[:2] == ["npm", "ci"]]


# (name, steps before the run, set, the uid id -u gives, Debian packages
# dpkg-query does not know, packages it knows as not installed, the npm
# stand-in ("ok"; without network "offline" answers as npm 10 and later,
# "offline npm 9" as npm 9), the packages apt-get must install, the reason
# npm ci must give (None: no npm ci), whether the run fails). RUN stands for
# a package of the run set, ALL_ONLY for one only the whole set has.
Case = collections.namedtuple("Case", "name steps set uid unknown not_installed npm apt ci fails",
                              defaults=((), "all", 0, (), (), "ok", (), None, False))
CHANGED = "package.json or package-lock.json changed since the last npm ci"
CASES = [
    Case("new checkout", ci="no node_modules"),
    Case("installed", ["install"]),
    Case("installed with a version range in package.json", ["range", "install"]),
    Case("package.json changed since", ["install", "range"], ci=CHANGED),
    Case("package-lock.json written anew since", ["install", "lock"], ci=CHANGED),
    Case("node_modules without the stamp", ["install", "unstamp"], ci="no stamp"),
    Case("package folder gone", ["install", "remove package"], ci="node_modules/playwright-core changed or gone"),
    Case("package of another version", ["install", "replace package"], ci="node_modules/playwright-core changed or gone"),
    Case("no network, not in npm's cache", npm="offline", ci="no node_modules", fails=True),
    Case("no network, not in npm's cache, npm 9", npm="offline npm 9", ci="no node_modules", fails=True),
    Case("no network, stamp gone", ["install", "unstamp"], npm="offline", ci="no stamp", fails=True),
    Case("root, one of each set missing", ["install"], unknown=["RUN"], not_installed=["ALL_ONLY"],
         apt=["RUN", "ALL_ONLY"]),
    Case("not root, one of each set missing", ["install"], uid=1000, unknown=["ALL_ONLY"], not_installed=["RUN"],
         apt=["RUN", "ALL_ONLY"]),
    Case("not root, nothing missing", ["install"], uid=1000),
    Case("run set, not root, one of each set missing", set="run", uid=1000, unknown=["RUN"],
         not_installed=["ALL_ONLY"], apt=["RUN"]),
    Case("run set, only the whole set's package missing", set="run", unknown=["ALL_ONLY"]),
]


class Decisions(unittest.TestCase):
    """The table of cases, with the stand-ins."""

    def queried(self, sandbox, set_name):
        code, lines, _, calls = sandbox.run(set_name)
        self.assertEqual(code, 0, "install-deps.sh %s with everything installed:\n%s" % (set_name, "\n".join(lines)))
        queries = [c.split()[1:] for c in calls if c.startswith("dpkg-query ")]
        self.assertEqual(len(queries), 1, "install-deps.sh %s asked dpkg-query more than once: %s" % (set_name, calls))
        return queries[0]

    def test_cases(self):
        # The packages each set asks for, from a first run.
        first = Sandbox(self)
        every = self.queried(first, "all")
        run_set = self.queried(first, "run")
        only_all = [p for p in every if p not in run_set]
        self.assertTrue(run_set and only_all, "the sets asked for %s and %s" % (every, run_set))
        names = {"RUN": run_set[0], "ALL_ONLY": only_all[0]}

        def steps(s, step):
            if step == "install":
                code, lines, _, calls = s.run("all")
                self.assertEqual((code, len(npm_ci_calls(calls))), (0, 1),
                                 "the installing run:\n%s\n%s" % ("\n".join(lines), calls))
            elif step == "range":
                s.set_ranges()
            elif step == "lock":
                s.edit_json("package-lock.json", lambda lock: None)
            elif step == "unstamp":
                os.unlink(os.path.join(s.browser, STAMP))
            elif step == "remove package":
                shutil.rmtree(os.path.join(s.browser, "node_modules", "playwright-core"))
            elif step == "replace package":
                with open(os.path.join(s.browser, "node_modules", "playwright-core", "package.json"), "w") as f:
                    f.write('{"name": "playwright-core", "version": "0.0.1"}\n')
            else:
                self.fail("no step " + step)

        for case in CASES:
            with self.subTest(case=case.name):
                s = Sandbox(self)
                for step in case.steps:
                    steps(s, step)
                code, lines, _, calls = s.run(case.set, uid=case.uid, npm=case.npm,
                                              unknown=[names[n] for n in case.unknown],
                                              not_installed=[names[n] for n in case.not_installed])
                said = "\n".join(["exit code %s; it printed:" % code, *lines, "calls:", *calls])
                self.assertEqual(code != 0, case.fails, said)

                # Debian packages: one query; apt-get only for the missing
                # ones, through sudo where not root, and non-interactive.
                self.assertEqual(sum(c.startswith("dpkg-query ") for c in calls), 1, said)
                apt = [c.split() for c in calls if c.startswith("apt-get ")]
                sudo = "sudo=%d" % (case.uid != 0)
                if case.apt:
                    self.assertEqual([a[3] for a in apt], ["update", "install"], said)
                    for a in apt:
                        self.assertEqual(a[1:3], [sudo, "frontend=noninteractive"], said)
                    self.assertEqual(sorted(p for p in apt[1][4:] if not p.startswith("-")),
                                     sorted(names[n] for n in case.apt), said)
                else:
                    self.assertEqual(apt, [], said)
                self.assertEqual(sum(c.startswith("sudo ") for c in calls), len(apt) if case.uid else 0, said)

                # npm ci: once where it must, with the reason, from npm's cache
                # where the packages are there; no other output.
                ci = npm_ci_calls(calls)
                if case.set == "run":
                    self.assertEqual([c for c in calls if c.startswith("npm ")], [], said)
                    self.assertEqual(lines, [], said)
                    continue
                if case.ci is None:
                    self.assertEqual((ci, lines), ([], []), said)
                else:
                    self.assertEqual(len(ci), 1, said)
                    self.assertIn("--prefer-offline", ci[0].split(), said)
                    self.assertTrue(lines and lines[0].startswith("install-deps: tests/browser: npm ci ("), said)
                    self.assertIn(case.ci, lines[0], said)
                    if not case.fails:
                        self.assertEqual(len(lines), 1, said)
                if case.fails:
                    self.assertTrue(all(line.startswith("install-deps: ") for line in lines), said)
                    self.assertIn("npm ci failed (EAI_AGAIN): ", lines[-1], said)
                    self.assertIn("network", lines[-1], said)
                    self.assertIn(s.npm_cache, lines[-1], said)
                stamp = os.path.join(s.browser, STAMP)
                self.assertEqual(os.path.exists(stamp), not case.fails, said)

                # The next run: npm ci only where this one failed.
                code, lines, _, calls = s.run("all")
                said = "\n".join(["the next run: exit code %s; it printed:" % code, *lines, "calls:", *calls])
                self.assertEqual(code, 0, said)
                self.assertEqual(len(npm_ci_calls(calls)), 1 if case.fails else 0, said)
                self.assertEqual(len(lines), 1 if case.fails else 0, said)


class RealNpm(unittest.TestCase):
    """The real npm without network, on a copy (Debian packages from the
    stand-ins)."""

    def setUp(self):
        if shutil.which("npm") is None:
            self.skipTest("unavailable: npm not found")
        if NAMESPACES_WHY:
            self.skipTest("unavailable: " + NAMESPACES_WHY)
        self.sandbox = Sandbox(self, fakes=("dpkg-query", "apt-get", "sudo", "id"))
        # npm's log files go to the temporary folder.
        self.npm_env = {"npm_config_logs_dir": os.path.join(self.sandbox.tmp, "npm-logs")}

    def test_empty_cache_gives_up(self):
        s = self.sandbox
        os.mkdir(s.npm_cache)
        code, lines, took, _ = s.run(command=["unshare", "--net"], limit=GIVE_UP_LIMIT,
                                     npm_config_cache=s.npm_cache, **self.npm_env)
        said = "exit code %s after %.1f s; it printed:\n%s" % (code, took, "\n".join(lines))
        self.assertIsNotNone(code, "still running after %d s without network and npm cache:\n%s"
                             % (GIVE_UP_LIMIT, said))
        self.assertNotEqual(code, 0, said)
        self.assertTrue(lines and all(line.startswith("install-deps: ") for line in lines), said)
        self.assertIn(s.npm_cache, lines[-1], said)
        self.assertFalse(os.path.exists(os.path.join(s.browser, STAMP)), said)

    def test_new_checkout_from_cache_with_range(self):
        s = self.sandbox
        s.set_ranges()
        code, lines, took, _ = s.run(command=["unshare", "--net"], **self.npm_env)
        said = "the first run: exit code %s after %.1f s; it printed:\n%s" % (code, took, "\n".join(lines))
        if code != 0 and lines and "cache" in lines[-1]:
            self.skipTest("unavailable: playwright-core is not in npm's cache (install-deps.sh with network "
                          "fills it): " + lines[-1])
        self.assertEqual(code, 0, said)
        self.assertEqual(len(lines), 1, said)
        self.assertTrue(os.path.isfile(os.path.join(s.browser, "node_modules", "playwright-core", "package.json")),
                        said)
        before = snapshot(os.path.join(s.browser, "node_modules"))
        code, lines, took, _ = s.run(command=["unshare", "--net"], **self.npm_env)
        self.assertEqual((code, lines), (0, []), "the second run ran npm ci (%.1f s)" % took)
        after = snapshot(os.path.join(s.browser, "node_modules"))
        self.assertEqual(before, after, differences(before, after))


class Offline(unittest.TestCase):
    """A second run of install-deps.sh on this checkout with no network.
    apt-get and sudo are stand-ins: a run that asks for a package that is
    not installed is reported as unavailable."""

    def check_offline(self, *args):
        if NAMESPACES_WHY:
            self.skipTest("unavailable: " + NAMESPACES_WHY)
        npm_there = shutil.which("npm") is not None
        if npm_there and "run" not in args and not stamp_matches(BROWSER):
            self.skipTest("unavailable: tests/browser/node_modules is not the one install-deps.sh installed for "
                          "the present package files (bash scripts/install-deps.sh installs it)")
        sandbox = Sandbox(self, fakes=("apt-get", "sudo"))
        have_modules = os.path.isdir(NODE_MODULES)
        before = snapshot(NODE_MODULES) if have_modules else None
        open(sandbox.log, "w").close()
        code, out, err, took = run_limited(offline_command("bash", SCRIPT, *args), LIMIT, sandbox.env())
        with open(sandbox.log, encoding="utf-8") as f:
            calls = f.read().splitlines()
        what = " ".join(["install-deps.sh", *args]) + " without network"
        installs = [c.split()[4:] for c in calls if c.startswith("apt-get ") and c.split()[3] == "install"]
        if installs:
            asked = [p for p in installs[0] if not p.startswith("-")]
            status = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Status}\n", *asked],
                                    capture_output=True, text=True).stdout
            there = [line.split()[0] for line in status.splitlines() if line.endswith(" ok installed")]
            self.assertEqual(there, [], "%s asked apt-get for installed packages" % what)
            self.skipTest("unavailable: Debian packages not installed (scripts/install-deps.sh installs them): "
                          + " ".join(asked))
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

    def test_all(self):
        self.check_offline()

    def test_all_named(self):
        self.check_offline("all")

    def test_run_set(self):
        self.check_offline("run")


if __name__ == "__main__":
    # The cases that need nothing installed run everywhere; the whole test is
    # reported as skipped where others could not run.
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    reasons = sorted({why.replace("unavailable: ", "", 1) for _, why in result.skipped})
    if reasons:
        print("unavailable: " + "; ".join(reasons))
        sys.exit(77)
