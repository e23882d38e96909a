"""A stand-in of the store's web service for the end-to-end suite.

It serves the service's pages (each carrying the driver's agent script), the
version file, installers (whole and cut off), and records every request. The
driver talks to the pages through /__cmd (instructions) and /__report and
/__result (what the pages saw).
"""

import json
import queue
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

AGENT = (Path(__file__).parent / "agent.js").read_bytes()
INSTALLER_BYTES = 150_000


def installer_body() -> bytes:
    return bytes((i * 7 + 3) % 251 for i in range(INSTALLER_BYTES))


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (host, path, headers)
        self.reports = queue.Queue()
        self.results = {}
        self.results_ready = threading.Condition(self.lock)
        self.commands = {}  # page id -> queue of (seq, code)
        self.version_file = b'{"versao": "0.1.7"}'
        self.installer = installer_body()

    def command_queue(self, page_id):
        with self.lock:
            return self.commands.setdefault(page_id, queue.Queue())


def page_html(path: str) -> bytes:
    frame = ""
    if path.startswith("/moldura"):
        frame = '<iframe id="fora" src="https://outro.example.test/quadro"></iframe>'
    return (
        "<!doctype html><html lang=pt-BR><head><meta charset=utf-8>"
        f"<title>servico {path}</title><script src=\"/__agent.js\"></script></head>"
        f"<body><h1>{path}</h1>{frame}</body></html>"
    ).encode()


def make_handler(state: State):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def record(self):
            with state.lock:
                state.requests.append((self.headers.get("Host", ""), self.path, dict(self.headers)))

        def send(self, status, body, content_type="text/html; charset=utf-8", extra=None):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for key, value in (extra or {}).items():
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = json.loads(self.rfile.read(length) or b"{}")
            path = urlsplit(self.path).path
            if path == "/__report":
                body["host"] = self.headers.get("Host", "")
                state.reports.put(body)
            elif path == "/__result":
                with state.results_ready:
                    state.results[(body["id"], body["seq"])] = body
                    state.results_ready.notify_all()
            self.send(204, b"")

        def do_GET(self):
            self.record()
            parts = urlsplit(self.path)
            path = parts.path
            if path == "/__agent.js":
                return self.send(200, AGENT, "text/javascript")
            if path == "/__cmd":
                page_id = parse_qs(parts.query).get("id", [""])[0]
                try:
                    seq, code = state.command_queue(page_id).get(timeout=15)
                except queue.Empty:
                    return self.send(204, b"")
                return self.send(200, json.dumps({"seq": seq, "code": code}).encode(), "application/json")
            if path == "/baixar/versao.json":
                with state.lock:
                    body = state.version_file
                return self.send(200, body, "application/json")
            if path == "/baixar/instalador.dmg":
                return self.send(200, state.installer, "application/octet-stream")
            if path == "/baixar/quebrado.dmg":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(INSTALLER_BYTES))
                self.end_headers()
                self.wfile.write(state.installer[: INSTALLER_BYTES // 3])
                self.wfile.flush()
                self.close_connection = True
                return None
            if path == "/favicon.ico":
                return self.send(404, b"")
            return self.send(200, page_html(path))

    return Handler


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Pages go away mid-request all the time (navigations); that is no fault.
        pass


class StandIn:
    def __init__(self, cert: str, key: str):
        self.state = State()
        self.cert, self.key = cert, key
        self.servers = []

    def start(self):
        handler = make_handler(self.state)
        for port, tls in ((443, True), (8443, True), (80, False)):
            server = QuietServer(("127.0.0.1", port), handler)
            if tls:
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(self.cert, self.key)
                server.socket = context.wrap_socket(server.socket, server_side=True)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.servers.append(server)

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()
        self.servers = []

    # The driver's side.
    def next_load(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                report = self.state.reports.get(timeout=left)
            except queue.Empty:
                return None
            if report.get("kind") == "load" and predicate(report["data"]):
                return report

    def send(self, page_id, code):
        seq = time.monotonic_ns()
        self.state.command_queue(page_id).put((seq, code))
        return seq

    def run(self, page_id, code, timeout=30.0):
        seq = self.send(page_id, code)
        deadline = time.monotonic() + timeout
        with self.state.results_ready:
            while (page_id, seq) not in self.state.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False, "no answer from the page"
                self.state.results_ready.wait(left)
            result = self.state.results.pop((page_id, seq))
        return result["ok"], result["value"]

    def requests_for(self, path_prefix):
        with self.state.lock:
            return [r for r in self.state.requests if r[1].startswith(path_prefix)]
