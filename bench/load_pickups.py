#!/usr/bin/env python3
"""Load run of the board server's web port against nginx on the same machine.

  python3 bench/load_pickups.py --build BUILD_DIR [--runs 5] [--duration 10]
      [--threads 2] [--connections 32] [--latency-samples 300]
      [--server-cpus LIST] [--client-cpus LIST]

BUILD_DIR is a release build holding board/program/WurloBoardSrvSvc,
tools/wbtool and tools/wbcertstore. The script
1. runs the board server in a temporary program folder and posts 20 pickups;
2. serves the same "/api/pickups" bytes as a static file from nginx (own
   configuration, high port, daemon off, keepalive_timeout 0,
   worker_processes auto, and a deferred accept on its listener, as the
   board's web port has);
3. runs wrk with "Connection: close" against both, alternating, --runs times,
   and reports every run, the medians of requests per second and of the p99
   latency, each server's CPU time per request, and how much of its threads'
   CPU wrk itself used;
4. measures the time from the start of a "set item" command (new TCP
   connection and TLS handshake included; the durable save happens before
   the answer) to the first "/api/pickups" answer that shows the change;
5. reads the server's resident memory from /proc idle and under load.
Both servers (every thread and worker) run on the same CPUs, --server-cpus
(default: the upper half of the CPUs this script may use), and wrk and the
latency client on the others, --client-cpus (default: the lower half), so
that neither server gets more of the machine than the other. A list is
given as taskset takes it ("4-7", "0,2"). Not a test: it prints a Markdown
summary for docs/PERFORMANCE.md.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--duration", type=int, default=10)
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--connections", type=int, default=32)
    p.add_argument("--latency-samples", type=int, default=300)
    p.add_argument("--server-cpus", default="")
    p.add_argument("--client-cpus", default="")
    return p.parse_args()


def cpu_list(text):
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    return cpus


def cpu_text(cpus):
    return ",".join(str(c) for c in sorted(cpus))


ARGS = parse_args()
BUILD = os.path.abspath(ARGS.build)
os.environ["WURLOBOARDSRV"] = os.path.join(BUILD, "board", "program", "WurloBoardSrvSvc")
os.environ["WBTOOL"] = os.path.join(BUILD, "tools", "wbtool")
os.environ["WBCERTSTORE"] = os.path.join(BUILD, "tools", "wbcertstore")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import boardharness as bh  # noqa: E402


def pin(cpus):
    """This process and what it starts from now on run on these CPUs."""
    os.sched_setaffinity(0, cpus)


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (which may hold blanks): state first."""
    with open("/proc/%s/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def cpu_seconds(pids):
    """User and system time of the processes (all their threads)."""
    total = 0
    for pid in pids:
        fields = stat_fields(pid)
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if int(stat_fields(entry)[1]) == pid:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def to_ms(text):
    m = re.match(r"([\d.]+)(us|ms|s)$", text)
    v = float(m.group(1))
    return {"us": v / 1000, "ms": v, "s": v * 1000}[m.group(2)]


def wrk(url, pids):
    """One wrk run; the servers' CPU time per answered request in microseconds."""
    cpu0 = cpu_seconds(pids)
    t0 = os.times()
    out = subprocess.run(["wrk", "-t%d" % ARGS.threads, "-c%d" % ARGS.connections, "-d%ds" % ARGS.duration,
                          "--latency", "-H", "Connection: close", url],
                         capture_output=True, text=True, check=True).stdout
    cpu = cpu_seconds(pids) - cpu0
    t1 = os.times()
    # wrk's own CPU time (the only child that ends meanwhile) against what its threads could use.
    client = (t1.children_user + t1.children_system - t0.children_user - t0.children_system) / (
        ARGS.duration * ARGS.threads)
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    count = int(re.search(r"(\d+) requests in", out).group(1))
    p99 = to_ms(re.search(r"^\s+99%\s+(\S+)", out, re.M).group(1))
    errors = re.search(r"Socket errors: (.*)", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return {"rps": rps, "p99": p99, "cpu_us": cpu * 1e6 / max(count, 1), "errors": errors.group(1) if errors else "",
            "non2xx": int(non2xx.group(1)) if non2xx else 0, "client": client}


def start_nginx(root, body):
    os.chmod(root, 0o755)  # nginx's workers run as another user when started by root
    os.makedirs(os.path.join(root, "www", "api"))
    with open(os.path.join(root, "www", "api", "pickups"), "wb") as f:
        f.write(body)
    port = bh.free_port()
    conf = os.path.join(root, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off;
worker_processes auto;
pid %(r)s/nginx.pid;
error_log %(r)s/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path %(r)s/tmp;
  proxy_temp_path %(r)s/tmp;
  fastcgi_temp_path %(r)s/tmp;
  uwsgi_temp_path %(r)s/tmp;
  scgi_temp_path %(r)s/tmp;
  server {
    listen 127.0.0.1:%(p)d deferred;
    root %(r)s/www;
    location /api/ { default_type "application/json; charset=utf-8"; }
  }
}
""" % {"r": root, "p": port})
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", root], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            if bh.request(port, "GET", "/api/pickups", tls=False).body == body:
                return proc, port
        except OSError:
            pass
        time.sleep(0.05)
    proc.kill()
    raise RuntimeError("nginx did not start; see " + root + "/error.log")


def visible_latency(b, samples):
    """ms from the start of "set item" over a new TLS connection to the first
    "/api/pickups" answer that shows it."""
    times = []
    for i in range(samples):
        ident = "L%d" % i
        t0 = time.perf_counter()
        b.set_item(ident, "preparing")
        while True:
            if ('"%s"' % ident).encode() in bh.request(b.web_port, "GET", "/api/pickups", tls=False).body:
                break
        times.append((time.perf_counter() - t0) * 1000)
        b.set_item(ident, "finished")
    times.sort()
    return {"p50": statistics.median(times), "p99": times[min(len(times) - 1, int(len(times) * 0.99))],
            "max": times[-1]}


def main():
    for tool in ("wrk", "nginx"):
        if not shutil.which(tool):
            sys.exit(tool + " is not installed")
    allowed = sorted(os.sched_getaffinity(0))
    server_cpus = cpu_list(ARGS.server_cpus) if ARGS.server_cpus else set(allowed[len(allowed) // 2:])
    client_cpus = cpu_list(ARGS.client_cpus) if ARGS.client_cpus else set(allowed[:len(allowed) // 2]) or server_cpus
    load_before = os.getloadavg()
    b = bh.Board(log_level=0)
    root = tempfile.mkdtemp(prefix="wbbench-nginx-")
    nginx = None
    try:
        pin(server_cpus)
        b.start()
        pin(client_cpus)
        b.set_items([("%d" % (100 + i), "preparing" if i % 2 else "readyforpickup") for i in range(20)])
        body = b.web("/api/pickups").body
        assert body.count(b"id_pickup") == 20
        time.sleep(1)
        rss_idle = rss_kib(b.proc.pid)
        pin(server_cpus)
        nginx, nport = start_nginx(root, body)
        pin(client_cpus)
        time.sleep(0.5)
        nginx_pids = [nginx.pid] + children(nginx.pid)

        peak = [0]
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], rss_kib(b.proc.pid))
                time.sleep(0.1)

        sampler = threading.Thread(target=sample)
        sampler.start()
        board_runs, nginx_runs = [], []
        for _ in range(ARGS.runs):
            board_runs.append(wrk("http://127.0.0.1:%d/api/pickups" % b.web_port, [b.proc.pid]))
            nginx_runs.append(wrk("http://127.0.0.1:%d/api/pickups" % nport, nginx_pids))
        stop.set()
        sampler.join()
        rss_after = rss_kib(b.proc.pid)
        lat = visible_latency(b, ARGS.latency_samples)
        load_after = os.getloadavg()

        med = lambda runs, k: statistics.median(r[k] for r in runs)  # noqa: E731
        brps, nrps = med(board_runs, "rps"), med(nginx_runs, "rps")
        bp99, np99 = med(board_runs, "p99"), med(nginx_runs, "p99")
        print("## Load run (%s)" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))
        print()
        print("wrk -t%d -c%d -d%ds --latency -H 'Connection: close', %d runs each, alternating; %d bytes per answer"
              % (ARGS.threads, ARGS.connections, ARGS.duration, ARGS.runs, len(body)))
        print("servers on CPUs %s (nginx: %d worker processes), wrk and the latency client on CPUs %s; "
              "%d CPUs online; load average %.1f before, %.1f after"
              % (cpu_text(server_cpus), len(nginx_pids) - 1, cpu_text(client_cpus), os.cpu_count(), load_before[0],
                 load_after[0]))
        print()
        print("| run | board req/s | nginx req/s | ratio req/s | board p99 ms | nginx p99 ms | ratio p99 "
              "| board CPU us/req | nginx CPU us/req |")
        print("|---|---|---|---|---|---|---|---|---|")
        for i, (br, nr) in enumerate(zip(board_runs, nginx_runs)):
            print("| %d | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.1f | %.1f |"
                  % (i + 1, br["rps"], nr["rps"], br["rps"] / nr["rps"], br["p99"], nr["p99"], br["p99"] / nr["p99"],
                     br["cpu_us"], nr["cpu_us"]))
        print("| **median** | **%.0f** | **%.0f** | **%.2f** | **%.2f** | **%.2f** | **%.2f** | **%.1f** | **%.1f** |"
              % (brps, nrps, brps / nrps, bp99, np99, bp99 / np99, med(board_runs, "cpu_us"),
                 med(nginx_runs, "cpu_us")))
        print()
        errors = "; ".join("board %s, nginx %s" % (br["errors"] or "none", nr["errors"] or "none")
                           for br, nr in zip(board_runs, nginx_runs))
        print("- socket errors: %s; non-2xx answers: board %d, nginx %d"
              % (errors, sum(r["non2xx"] for r in board_runs), sum(r["non2xx"] for r in nginx_runs)))
        print("- wrk's own CPU use, median share of its %d threads: board runs %.0f %%, nginx runs %.0f %% "
              "(near 100 %%: the client, not the server, sets the rate)"
              % (ARGS.threads, 100 * med(board_runs, "client"), 100 * med(nginx_runs, "client")))
        print("- ratio board/nginx requests per second: %.2f (goal >= 1.0)" % (brps / nrps))
        print("- ratio board/nginx p99: %.2f (goal <= 1.4)" % (bp99 / np99))
        print("- set item -> visible on /api/pickups (%d samples, new TLS connection each, durable save included): "
              "p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 < 10 ms)" % (ARGS.latency_samples, lat["p50"],
                                                                            lat["p99"], lat["max"]))
        print("- resident memory: idle %.1f MiB, peak under load %.1f MiB, after load %.1f MiB"
              % (rss_idle / 1024, peak[0] / 1024, rss_after / 1024))
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait(10)
        b.stop()
        b.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
