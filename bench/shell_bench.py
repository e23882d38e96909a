#!/usr/bin/env python3
"""Benchmarks of the real program against its peers on the same page.

The program has no test hooks and opens https://SERVICE_HOST/app/, so the
benchmark runs inside private mount and network namespaces (it re-enters
itself through unshare, as root): /etc/hosts maps the service's names to
loopback, a test CA joins a copy of the CA bundle bound over the system one,
and an HTTPS server on port 443 serves the page. Xvfb runs inside too.

Every browser runs under a session bus of its own (dbus-run-session), as on
a desktop. Figures are ratios measured side by side: in every round ours and
each peer run one after the other, a ratio is taken per round, and the line
gives the median of the rounds with their spread (min-max) beside it.
  startup    process start to the load event of the first service page, as
             the page measures it (performance.timeOrigin + performance.now()
             at the load event, posted by the page), against chromium --app
             and Debian's MiniBrowser
  memory     PSS of every process of the browser 2 s after that load
  bridge     core.invoke("versao_do_app") against a call the access list
             refuses (the same full round trip, answered "Command ... not
             allowed by ACL"), 100 calls per sample
  print      "imprimir_termica" of 2 MiB from core.invoke in the page, through
             a private spooler, against `lp` on the same bytes plus the
             engine's upload of the same JSON text in one request (posted
             without the key, which the channel drops once it has it; beside
             it, the same bytes as one refused call); and the main loop's
             longest stall during that print: the longest wait for the
             window's answer to a window manager's ping
             (_NET_WM_PING, answered from the main loop), sent about once a
             millisecond by bench/wm_ping_probe from outside the process, so
             that the page's own work (building the body) is not counted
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
addEventListener('load', () => {
  const loaded = performance.timeOrigin + performance.now();
  fetch('/__loaded', {method: 'POST', body: String(loaded)});
});
</script></body></html>"""

# A command nobody registered: the access list refuses it with the full round
# trip through the engine and the shell.
REFUSED = "comando_recusado_no_bench"

BRIDGE_PAGE = b"""<!doctype html><html><head><meta charset=utf-8><title>app</title></head><body><script>
addEventListener('load', async () => {
  const core = window.__WEBSHELL__ && window.__WEBSHELL__.core;
  if (!core) { fetch('/__bridge', {method: 'POST', body: JSON.stringify({error: 'no bridge'})}); return; }
  const invokeTimes = [], refusedTimes = [];
  // The engine's clock ticks in whole milliseconds: one sample is the mean of
  // a hundred calls in a row.
  const once = async (list, call) => { const t = performance.now();
    for (let k = 0; k < 100; k++) { try { await call(); } catch (e) {} }
    list.push((performance.now() - t) / 100); };
  const invoke = () => core.invoke('versao_do_app', {});
  const refused = () => core.invoke('REFUSED', {});
  for (let i = 0; i < 100; i++) { await invoke(); try { await refused(); } catch (e) {} }   // warm-up
  let said = '';
  try { await refused(); } catch (e) { said = String(e); }
  for (let i = 0; i < 40; i++) { await once(invokeTimes, invoke); await once(refusedTimes, refused); }
  fetch('/__bridge', {method: 'POST', body: JSON.stringify({invoke: invokeTimes, refused: refusedTimes, said})});
});
</script></body></html>""".replace(b"REFUSED", REFUSED.encode())

PRINTER = "Caixa_Termica_80mm"
PRINT_BYTES = 2 * 1024 * 1024

PRINT_PAGE = b"""<!doctype html><html><head><meta charset=utf-8><title>app</title></head><body><script>
addEventListener('load', async () => {
  const core = window.__WEBSHELL__ && window.__WEBSHELL__.core;
  const post = (o) => fetch('/__print', {method: 'POST', body: JSON.stringify(o)});
  if (!core) { post({error: 'no bridge'}); return; }
  const dados = await (await fetch('/__data')).text();
  const job = {impressora: 'PRINTER', dados, titulo: 'bench'};
  // The engine's upload of the same JSON text in one request: posted without
  // the key, so the channel drops it once it has it (a long text from
  // core.invoke goes in segments). And the same bytes as one call the access
  // list refuses, answered in full; the engine copies bytes faster than it
  // encodes a text.
  const uploadText = () => fetch('webshell-ipc://localhost/REFUSED', {method: 'POST',
      headers: {'Content-Type': 'application/json'}, body: JSON.stringify(job)}).catch(() => {});
  const jobBytes = new TextEncoder().encode(JSON.stringify(job));
  const refusedBytes = () => core.invoke('REFUSED', jobBytes).catch(() => {});
  // Wall-clock milliseconds, the clock of the window pings.
  const clock = () => performance.timeOrigin + performance.now();
  const print = [], upload = [], bytesUpload = [], spans = [], quiet = [], sent = [];
  let error = '';
  for (let i = 0; i < 7; i++) {
    let t = clock(); await new Promise(r => setTimeout(r, 60)); const rest = [t, clock()];
    t = clock();
    try { await core.invoke('imprimir_termica', job); } catch (e) { error = String(e); }
    const done = clock();
    const u = clock(); await uploadText(); const up = clock() - u;
    const b = clock(); await refusedBytes(); const bytesUp = clock() - b;
    if (i > 0) { print.push(done - t); upload.push(up); bytesUpload.push(bytesUp); spans.push([t, done]); quiet.push(rest);
                 sent.push([u, u + up]); }
  }
  post({print, upload, bytesUpload, spans, quiet, sent, error});
});
</script></body></html>""".replace(b"REFUSED", REFUSED.encode()).replace(b"PRINTER", PRINTER.encode())


class Server:
    def __init__(self, cert, key):
        self.page = LOAD_PAGE
        self.cond = threading.Condition()
        self.loaded_at = None
        self.bridge = None
        self.print = None
        self.data = b""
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
                elif self.path == "/__data":
                    self.reply(server.data, "text/plain")
                else:
                    self.reply(b"", status=404)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                with server.cond:
                    if self.path == "/__loaded" and server.loaded_at is None:
                        # Wall-clock milliseconds of the load event, as the page measured it.
                        server.loaded_at = float(body) / 1000.0
                    if self.path == "/__bridge":
                        server.bridge = json.loads(body)
                    if self.path == "/__print":
                        server.print = json.loads(body)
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
            self.print = None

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


class WindowPings:
    """The answers to bench/wm_ping_probe's pings of one process's window:
    (wall-clock ms of the ping, ms until the answer)."""

    def __init__(self, probe, pid):
        self.samples = []
        self.proc = subprocess.Popen([str(probe), str(pid)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for text in self.proc.stdout:
            sent, took = text.split()
            self.samples.append((float(sent), float(took)))

    def stop(self):
        self.proc.kill()
        self.proc.wait()
        self.reader.join(timeout=5)
        return self.samples


def longest_wait(pings, spans):
    """The longest answer among the pings that were waiting at some time inside one of the spans."""
    return max((took for sent, took in pings for start, end in spans if sent <= end and sent + took >= start),
               default=None)


class Browser:
    def __init__(self, name, argv, env):
        self.name, self.argv, self.env = name, argv, env

    def run(self, server, page, tmp, memory=False, probe=None):
        home = Path(tempfile.mkdtemp(dir=tmp))
        runtime = home / "run"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime), XDG_DATA_HOME=str(home / "data"),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"), GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1", **self.env)
        argv = [a.replace("{home}", str(home)) for a in self.argv]
        server.reset(page)
        started = time.time()  # the page's timeOrigin is wall-clock time too
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        pings = WindowPings(probe, proc.pid) if probe else None
        try:
            what = {id(LOAD_PAGE): "loaded_at", id(BRIDGE_PAGE): "bridge", id(PRINT_PAGE): "print"}[id(page)]
            loaded = server.wait(what, timeout=180)
            result = {"startup": (server.loaded_at - started) if server.loaded_at else None, "bridge": server.bridge,
                      "print": server.print}
            if memory and loaded is not None:
                time.sleep(2.0)
                result["pss"] = pss_kib(proc.pid)
            if pings:
                result["pings"] = pings.stop()
            return result
        finally:
            if pings:
                pings.stop()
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


def line(name, value, unit, op, goal, spread=""):
    met = {"<=": value <= goal, "<": value < goal, ">=": value >= goal}[op]
    print(f"bench {name}: {value:.2f} {unit} goal {op} {goal} {'met' if met else 'missed'}"
          + (f"  # {spread}" if spread else ""), flush=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def spread(values, digits=2):
    values = sorted(v for v in values if v is not None)
    if not values:
        return "no rounds"
    return f"min-max {values[0]:.{digits}f}-{values[-1]:.{digits}f} over {len(values)} rounds"


def ratio_line(name, ratios, op, goal):
    line(name, median(ratios), "ratio", op, goal, spread(ratios))


def pct(samples, q):
    samples = sorted(samples)
    return samples[min(len(samples) - 1, int(q * len(samples)))]


def start_spooler(work):
    harness = Path(__file__).resolve().parent.parent / "tests/support/cups/cups_harness.py"
    spooler = subprocess.Popen([sys.executable, str(harness), "serve", "--dir", str(work), "--printer", PRINTER,
                                "--until-stdin-closes"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    info = json.loads(spooler.stdout.readline() or "{}")
    if "cups_server" not in info:
        sys.exit(f"print: the private spooler did not start: {info}")
    return spooler, info


def time_lp(data_file, env):
    started = time.monotonic()
    subprocess.run(["lp", "-d", PRINTER, "-o", "raw", "-t", "bench", str(data_file)], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.monotonic() - started) * 1000.0


def inside(args):
    tmp = Path(tempfile.mkdtemp(prefix="quandor-bench-"))
    cert, key = prepare(args.host, tmp)
    server = Server(cert, key)
    url = f"https://{args.host}/app/"
    ours = Browser("quandor", [args.program], {})
    peers = [
        Browser("chromium", ["chromium", "--app=" + url, "--no-sandbox", "--ignore-certificate-errors",
                             "--user-data-dir={home}/chromium", "--no-first-run", "--no-default-browser-check",
                             "--password-store=basic", "--ozone-platform=x11"], {}),
        Browser("minibrowser", [MINIBROWSER, url], {}),
    ]
    rounds = args.rounds
    if args.mode in ("startup", "memory"):
        key = "startup" if args.mode == "startup" else "pss"
        results = {b.name: [] for b in [ours] + peers}
        ratios = {p.name: [] for p in peers}
        for number in range(rounds):
            # Pairs: ours, then each peer, alternating who goes first.
            order = [ours] + peers if number % 2 == 0 else peers + [ours]
            got = {b.name: b.run(server, LOAD_PAGE, tmp, memory=args.mode == "memory").get(key) for b in order}
            for name, value in got.items():
                results[name].append(value)
            for peer in peers:
                if got["quandor"] and got[peer.name]:
                    ratios[peer.name].append(got["quandor"] / got[peer.name])
        for name, values in results.items():
            unit = "s" if key == "startup" else "MiB"
            shown = [v if key == "startup" or v is None else v / 1024 for v in values]
            print(f"# {args.mode} {name}: {median(shown):.3f} {unit} median, {spread(shown, 3)}", flush=True)
        if args.mode == "startup":
            ratio_line("startup_vs_chromium", ratios["chromium"], "<=", 0.8)
            ratio_line("startup_vs_minibrowser", ratios["minibrowser"], "<=", 1.0)
        else:
            lower = min(peers, key=lambda p: median(results[p.name]))
            ratio_line("memory_vs_lower_peer", ratios[lower.name], "<=", 0.65)
            print(f"# memory: the lower peer is {lower.name}", flush=True)
    elif args.mode == "bridge":
        p50s, p99s, invoke, refused = [], [], [], []
        said = ""
        for _ in range(rounds):
            result = ours.run(server, BRIDGE_PAGE, tmp)["bridge"] or {}
            if "invoke" not in result:
                print(f"# bridge: round failed: {result}", flush=True)
                continue
            said = result.get("said", "")
            invoke += result["invoke"]
            refused += result["refused"]
            p50s.append(pct(result["invoke"], 0.5) / pct(result["refused"], 0.5))
            p99s.append(pct(result["invoke"], 0.99) / pct(result["refused"], 0.99))
        print(f"# bridge invoke p50 {pct(invoke, 0.5):.3f} ms, p99 {pct(invoke, 0.99):.3f} ms; refused call p50 "
              f"{pct(refused, 0.5):.3f} ms, p99 {pct(refused, 0.99):.3f} ms (means of 100 calls); "
              f"the refusal: {said}", flush=True)
        ratio_line("bridge_p50_vs_refused_call", p50s, "<=", 1.05)
        ratio_line("bridge_p99_vs_refused_call", p99s, "<=", 1.2)
    elif args.mode == "print":
        work = tmp / "spool"
        work.mkdir()
        spooler, info = start_spooler(work)
        try:
            os.environ.update(info["env"])
            for name in ("LPDEST", "PRINTER"):
                os.environ.pop(name, None)
            raw = os.urandom(PRINT_BYTES)
            data_file = tmp / "job.bin"
            data_file.write_bytes(raw)
            import base64
            server.data = base64.b64encode(raw)
            time_lp(data_file, os.environ)  # warm-up
            probe = Path(args.build_dir) / "bench/wm_ping_probe"
            if not probe.exists():
                print(f"# print: {probe} is missing; no stall figure", flush=True)
                probe = None
            vs_upload, vs_bytes, vs_lp, stalls, idles, upload_stalls = [], [], [], [], [], []
            prints, lps, uploads, bytes_uploads = [], [], [], []
            for _ in range(rounds):
                result = ours.run(server, PRINT_PAGE, tmp, probe=probe)
                got = result["print"] or {}
                if not got.get("print"):
                    print(f"# print: round failed: {got}", flush=True)
                    continue
                lp = median([time_lp(data_file, os.environ) for _ in range(len(got["print"]))])
                page, upload = median(got["print"]), median(got["upload"])
                bytes_upload = median(got["bytesUpload"])
                prints.append(page)
                lps.append(lp)
                uploads.append(upload)
                bytes_uploads.append(bytes_upload)
                vs_upload.append(page / (lp + upload))
                vs_bytes.append(page / (lp + bytes_upload))
                vs_lp.append((page - upload) / lp)
                stall = longest_wait(result.get("pings", []), got["spans"])
                idle = longest_wait(result.get("pings", []), got["quiet"])
                upload_stall = longest_wait(result.get("pings", []), got["sent"])
                if stall is not None and idle is not None and upload_stall is not None:
                    stalls.append(stall)
                    idles.append(idle)
                    upload_stalls.append(upload_stall)
                if got.get("error"):
                    print(f"# print: the page got {got['error']}", flush=True)
        finally:
            spooler.stdin.close()
            spooler.terminate()
            spooler.wait(timeout=30)
        print(f"# print 2 MiB from the page {median(prints):.1f} ms, lp {median(lps):.1f} ms, the upload of the text "
              f"{median(uploads):.1f} ms, of its bytes as a refused call {median(bytes_uploads):.1f} ms", flush=True)
        ratio_line("print_page_vs_lp_plus_upload", vs_upload, "<=", 1.1)
        print(f"# against lp plus the bytes' upload as a refused call: {median(vs_bytes):.2f} ({spread(vs_bytes)})",
              flush=True)
        print(f"# print from the page less the upload, against lp: {median(vs_lp):.2f} ({spread(vs_lp)}); "
              "print_vs_lp itself is the in-process benchmark's line", flush=True)
        if stalls:
            print(f"# the window's longest answer to a ping while idle: {median(idles):.2f} ms ({spread(idles)}); "
                  f"while the engine hands over the same text in one request: {median(upload_stalls):.2f} ms "
                  f"({spread(upload_stalls)})", flush=True)
            line("main_loop_stall_during_print", median(stalls), "ms", "<=", 5, spread(stalls))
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
    parser.add_argument("mode", choices=["startup", "memory", "bridge", "print", "renderers"])
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=10)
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
                            "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--", sys.executable, __file__, args.mode, str(build),
                            "--inside", "--host", host, "--program", str(program), "--rounds", str(args.rounds)])


if __name__ == "__main__":
    sys.exit(main())
