#!/usr/bin/env python3
"""Benchmarks of the real program against its peers on the same page.

The program has no test hooks and opens https://SERVICE_HOST/app/, so the
benchmark runs inside private mount and network namespaces (it re-enters
itself through unshare, as root): /etc/hosts maps the service's names to
loopback, a test CA joins a copy of the CA bundle bound over the system one,
and an HTTPS server on port 443 serves the page. Xvfb runs inside too.

Figures (ratios measured side by side in one run, medians of rounds):
  startup    process start to the load event of the first service page,
             against Debian's MiniBrowser and chromium --app
  memory     PSS of every process of the browser 2 s after that load
  bridge     core.invoke("versao_do_app") round trip p50/p99 against a no-op
             post to the same channel
  renderers  the program's start-up and memory under GSK_RENDERER and
             WebKit compositing settings (informational)
"""

import argparse
import json
import os
import shutil
import signal
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser"
BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

LOAD_PAGE = b"""<!doctype html><html><head><meta charset=utf-8><title>app</title></head>
<body><h1>Quandor</h1><p>servico de teste</p><script>
addEventListener('load', () => { fetch('/__loaded', {method: 'POST', body: String(performance.now())}); });
</script></body></html>"""

BRIDGE_PAGE = b"""<!doctype html><html><head><meta charset=utf-8><title>app</title></head><body><script>
addEventListener('load', async () => {
  const core = window.__WEBSHELL__ && window.__WEBSHELL__.core;
  if (!core) { fetch('/__bridge', {method: 'POST', body: JSON.stringify({error: 'no bridge'})}); return; }
  const invokeTimes = [], fetchTimes = [];
  // The engine's clock ticks in whole milliseconds: one sample is the mean of
  // ten calls in a row.
  const once = async (list, call) => { const t = performance.now();
    for (let k = 0; k < 10; k++) { try { await call(); } catch (e) {} }
    list.push((performance.now() - t) / 10); };
  const invoke = () => core.invoke('versao_do_app', {});
  const noop = () => fetch('webshell-ipc://localhost/', {method: 'POST', body: '{}'});
  for (let i = 0; i < 50; i++) { await invoke(); try { await noop(); } catch (e) {} }   // warm-up
  for (let round = 0; round < 20; round++) {
    for (let i = 0; i < 10; i++) await once(invokeTimes, invoke);
    for (let i = 0; i < 10; i++) await once(fetchTimes, noop);
  }
  fetch('/__bridge', {method: 'POST', body: JSON.stringify({invoke: invokeTimes, fetch: fetchTimes})});
});
</script></body></html>"""


class Server:
    def __init__(self, cert, key):
        self.page = LOAD_PAGE
        self.cond = threading.Condition()
        self.loaded_at = None
        self.bridge = None
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, body, type_="text/html; charset=utf-8", status=200):
                self.send_response(status)
                self.send_header("Content-Type", type_)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path.startswith("/app/"):
                    self.reply(server.page)
                else:
                    self.reply(b"", status=404)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                now = time.monotonic()
                with server.cond:
                    if self.path == "/__loaded" and server.loaded_at is None:
                        server.loaded_at = now
                    if self.path == "/__bridge":
                        server.bridge = json.loads(body)
                    server.cond.notify_all()
                self.reply(b"", "text/plain", 204)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self, page):
        with self.cond:
            self.page = page
            self.loaded_at = None
            self.bridge = None

    def wait(self, what, timeout=90):
        with self.cond:
            self.cond.wait_for(lambda: getattr(self, what) is not None, timeout)
            return getattr(self, what)


def sh(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def prepare(host, tmp):
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
    hosts = tmp / "hosts"
    hosts.write_text(f"127.0.0.1 localhost {host} www.{host}\n::1 localhost\n")
    sh("mount", "--bind", str(hosts), "/etc/hosts")
    ca_key, ca_crt = tmp / "ca.key", tmp / "ca.crt"
    sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quandor bench CA",
       "-keyout", str(ca_key), "-out", str(ca_crt))
    key, csr, crt = tmp / "server.key", tmp / "server.csr", tmp / "server.crt"
    sh("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host, "-keyout", str(key), "-out", str(csr))
    ext = tmp / "san.ext"
    ext.write_text(f"subjectAltName=DNS:{host},DNS:www.{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    sh("openssl", "x509", "-req", "-in", str(csr), "-CA", str(ca_crt), "-CAkey", str(ca_key), "-CAcreateserial",
       "-days", "2", "-extfile", str(ext), "-out", str(crt))
    bundle = tmp / "bundle.crt"
    bundle.write_bytes(Path(BUNDLE).read_bytes() + b"\n" + ca_crt.read_bytes())
    sh("mount", "--bind", str(bundle), BUNDLE)
    return str(crt), str(key)


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kib(root):
    total = 0
    for pid in descendants(root):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


class Browser:
    def __init__(self, name, argv, env):
        self.name, self.argv, self.env = name, argv, env

    def run(self, server, page, tmp, memory=False):
        home = Path(tempfile.mkdtemp(dir=tmp))
        runtime = home / "run"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime), XDG_DATA_HOME=str(home / "data"),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"), GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1", **self.env)
        argv = [a.replace("{home}", str(home)) for a in self.argv]
        server.reset(page)
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            loaded = server.wait("loaded_at" if page is LOAD_PAGE else "bridge")
            result = {"startup": (server.loaded_at - started) if server.loaded_at else None, "bridge": server.bridge}
            if memory and loaded is not None:
                time.sleep(2.0)
                result["pss"] = pss_kib(proc.pid)
            return result
        finally:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
                proc.wait(timeout=15)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
            shutil.rmtree(home, ignore_errors=True)


def line(name, value, unit, op, goal):
    met = {"<=": value <= goal, "<": value < goal, ">=": value >= goal}[op]
    print(f"bench {name}: {value:.2f} {unit} goal {op} {goal} {'met' if met else 'missed'}", flush=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def inside(args):
    tmp = Path(tempfile.mkdtemp(prefix="quandor-bench-"))
    cert, key = prepare(args.host, tmp)
    server = Server(cert, key)
    url = f"https://{args.host}/app/"
    ours = Browser("quandor", [args.program], {})
    peers = [
        Browser("minibrowser", [MINIBROWSER, url], {}),
        Browser("chromium", ["chromium", "--app=" + url, "--no-sandbox", "--ignore-certificate-errors",
                             "--user-data-dir={home}/chromium", "--no-first-run", "--no-default-browser-check",
                             "--password-store=basic", "--ozone-platform=x11"], {}),
    ]
    rounds = args.rounds
    if args.mode in ("startup", "memory"):
        results = {b.name: [] for b in [ours] + peers}
        for _ in range(rounds):
            for browser in [ours] + peers:
                results[browser.name].append(browser.run(server, LOAD_PAGE, tmp, memory=args.mode == "memory"))
        key = "startup" if args.mode == "startup" else "pss"
        figures = {name: median([r.get(key) for r in runs]) for name, runs in results.items()}
        for name, value in figures.items():
            unit = "s" if key == "startup" else "MiB"
            shown = value if key == "startup" else value / 1024
            print(f"# {args.mode} {name}: {shown:.3f} {unit} (median of {rounds})", flush=True)
        best_peer = min(figures["minibrowser"], figures["chromium"])
        if args.mode == "startup":
            line("startup_vs_fastest_peer", figures["quandor"] / best_peer, "ratio", "<=", 1.0)
        else:
            line("memory_vs_minibrowser", figures["quandor"] / figures["minibrowser"], "ratio", "<", 1.0)
            line("memory_vs_chromium", figures["quandor"] / figures["chromium"], "ratio", "<", 1.0)
    elif args.mode == "bridge":
        invoke, fetch = [], []
        for _ in range(rounds):
            result = ours.run(server, BRIDGE_PAGE, tmp)["bridge"] or {}
            if "invoke" in result:
                invoke.append(result["invoke"])
                fetch.append(result["fetch"])
        def pct(samples, q):
            samples = sorted(samples)
            return samples[min(len(samples) - 1, int(q * len(samples)))]
        p50 = median([pct(i, 0.5) / pct(f, 0.5) for i, f in zip(invoke, fetch)])
        p99 = median([pct(i, 0.99) / pct(f, 0.99) for i, f in zip(invoke, fetch)])
        print(f"# bridge invoke p50 {median([pct(i, 0.5) for i in invoke]):.3f} ms, p99 "
              f"{median([pct(i, 0.99) for i in invoke]):.3f} ms; no-op post p50 "
              f"{median([pct(f, 0.5) for f in fetch]):.3f} ms, p99 {median([pct(f, 0.99) for f in fetch]):.3f} ms",
              flush=True)
        line("bridge_p50_vs_noop_post", p50, "ratio", "<=", 1.2)
        line("bridge_p99_vs_noop_post", p99, "ratio", "<=", 1.2)
    elif args.mode == "renderers":
        variants = [("default", {}), ("GSK_RENDERER=cairo", {"GSK_RENDERER": "cairo"}),
                    ("GSK_RENDERER=gl", {"GSK_RENDERER": "gl"}), ("GSK_RENDERER=ngl", {"GSK_RENDERER": "ngl"}),
                    ("no compositing", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
                    ("cairo + no compositing", {"GSK_RENDERER": "cairo", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})]
        for name, env in variants:
            browser = Browser(name, [args.program], env)
            runs = [browser.run(server, LOAD_PAGE, tmp, memory=True) for _ in range(rounds)]
            print(f"# {name}: start-up {median([r['startup'] for r in runs]):.3f} s, "
                  f"PSS {median([r.get('pss') for r in runs]) / 1024:.1f} MiB", flush=True)
    server.httpd.shutdown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["startup", "memory", "bridge", "renderers"])
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("--host")
    parser.add_argument("--program")
    args = parser.parse_args()
    if args.inside:
        inside(args)
        return 0
    if os.geteuid() != 0:
        print(f"# {args.mode}: needs root for its namespaces; skipped")
        return 1
    build = Path(args.build_dir)
    cache = (build / "CMakeCache.txt").read_text()
    host = next(l.split("=", 1)[1] for l in cache.splitlines() if l.startswith("SERVICE_HOST:"))
    program = build / "desktop/src/main/vorlix-quandor"
    return subprocess.call(["unshare", "--mount", "--net", "--fork", "--propagation", "private", "xvfb-run", "-a",
                            "-s", "-screen 0 1920x1080x24", sys.executable, __file__, args.mode, str(build),
                            "--inside", "--host", host, "--program", str(program), "--rounds", str(args.rounds)])


if __name__ == "__main__":
    sys.exit(main())
