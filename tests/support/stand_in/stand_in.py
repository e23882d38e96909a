#!/usr/bin/env python3
"""A stand-in of the store's web service on loopback, over HTTPS.

Two sub-commands:

  make-certs --dir DIR --name HOST [--name HOST ...]
      writes DIR/ca.pem (a test CA), DIR/server.pem and DIR/server.key (a
      server certificate for every name, plus localhost and 127.0.0.1).

  serve --cert FILE --key FILE [--port N] [--address A]
      serves the routes below; --port 0 (the default) takes a free port. The
      first line on standard output is "listening PORT".

Routes (every body byte i is (i * 7 + 3) % 251 unless told otherwise):
  /bytes/N            N bytes with their length announced
  /chunked/N          N bytes in chunked transfer, no length
  /gzip/N, /xgzip/N   N bytes gzip-compressed, "gzip" or "x-gzip" encoding (over
                      1 MiB: compressed as it goes, in chunked transfer)
  /status/CODE        that status with a short body
  /chain/K/REST       K redirects (302) on the same host, then /REST
  /to/HOST/REST       a redirect (302) to https://HOST:PORT/REST
  /to-http/REST       a redirect (302) to http://HOST:PORT/REST
  /cut/N/M            N bytes announced, M sent, then the connection closes
  /stall-head/S       no answer for S seconds (the request is read)
  /stall-body/N/M/S   N bytes announced, M sent, then nothing for S seconds
  /trickle/N/B/S      N bytes announced, sent B bytes at a time every S seconds
  /final/CODE/REST    status CODE (a 3xx that is no redirect) with a location of
                      /REST; a 304 has no body, others a short one
  /slow-redirect/REST a redirect (302) to /REST whose own body announces
                      100 MB and trickles out 1,000 bytes every 0.1 seconds
  /echo-headers       the request's headers as a JSON object (lower-case names)
  /__requests         every request so far as JSON [[host, path], ...]
Other servers (the end-to-end suite) can add routes with `extra_routes`.
"""

import argparse
import gzip
import json
import ssl
import subprocess
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PERIOD = 251
BLOCK = bytes((i * 7 + 3) % PERIOD for i in range(PERIOD)) * 4096  # ~1 MiB, whole periods


def pattern(n: int) -> bytes:
    out = bytearray()
    while len(out) < n:
        out += BLOCK[: n - len(out)]
    return bytes(out)


def make_certs(folder: Path, names):
    folder.mkdir(parents=True, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *ec, "-days", "2", "-subj", "/CN=Quandor test CA",
        "-keyout", str(folder / "ca.key"), "-out", str(folder / "ca.pem"),
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    sans = ",".join([f"DNS:{n}" for n in [*names, "localhost"]] + ["IP:127.0.0.1"])
    run("req", "-x509", *ec, "-days", "2", "-subj", f"/CN={names[0] if names else 'localhost'}",
        "-CA", str(folder / "ca.pem"), "-CAkey", str(folder / "ca.key"),
        "-keyout", str(folder / "server.key"), "-out", str(folder / "server.pem"),
        "-addext", f"subjectAltName={sans}",
        "-addext", "basicConstraints=critical,CA:FALSE",
        "-addext", "extendedKeyUsage=serverAuth")


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []

    def add(self, host, path):
        with self.lock:
            self.requests.append([host, path])

    def all(self):
        with self.lock:
            return list(self.requests)


def make_handler(recorder: Recorder, port_of, extra_routes=None):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def host_name(self):
            host = self.headers.get("Host", "localhost")
            return host.rsplit(":", 1)[0] if not host.endswith("]") else host

        def send_bytes(self, status, body, headers=()):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(body)

        def send_pattern(self, n):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            sent = 0
            view = memoryview(BLOCK)
            while sent < n:
                piece = view[: min(len(BLOCK), n - sent)]
                self.wfile.write(piece)
                sent += len(piece)

        def redirect(self, location):
            # The query goes along, so that a test can mark a whole chain.
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            self.send_bytes(302, b"moved", [("Location", location + ("?" + query if query else ""))])

        def do_GET(self):
            recorder.add(self.headers.get("Host", ""), self.path)
            parts = self.path.split("?", 1)[0].strip("/").split("/")
            try:
                if extra_routes is not None and extra_routes(self, parts):
                    return
                self.route(parts)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                self.close_connection = True

        def route(self, parts):
            kind, args = parts[0], parts[1:]
            port = port_of()
            if kind == "bytes":
                return self.send_pattern(int(args[0]))
            if kind == "chunked":
                n = int(args[0])
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                body = pattern(n)
                for start in range(0, n, 65536):
                    piece = body[start:start + 65536]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
                return None
            if kind in ("gzip", "xgzip"):
                n = int(args[0])
                encoding = ("Content-Encoding", "gzip" if kind == "gzip" else "x-gzip")
                if n <= len(BLOCK):
                    return self.send_bytes(200, gzip.compress(pattern(n), compresslevel=1), [encoding])
                # Large bodies are compressed as they go, in chunked transfer.
                self.send_response(200)
                self.send_header(*encoding)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                packer = zlib.compressobj(1, zlib.DEFLATED, 31)
                left = n
                while left > 0:
                    piece = packer.compress(BLOCK[: min(len(BLOCK), left)])
                    left -= min(len(BLOCK), left)
                    if piece:
                        self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                tail = packer.flush()
                self.wfile.write(b"%x\r\n" % len(tail) + tail + b"\r\n0\r\n\r\n")
                return None
            if kind == "status":
                return self.send_bytes(int(args[0]), b"status page")
            if kind == "chain":
                count = int(args[0])
                rest = "/".join(args[1:])
                if count <= 0:
                    return self.route(args[1:])
                if count == 1:
                    return self.redirect(f"/{rest}")
                return self.redirect(f"/chain/{count - 1}/{rest}")
            if kind == "to":
                return self.redirect(f"https://{args[0]}:{port}/" + "/".join(args[1:]))
            if kind == "to-http":
                return self.redirect(f"http://{self.host_name()}:{port}/" + "/".join(args))
            if kind == "cut":
                announced, sent = int(args[0]), int(args[1])
                self.send_response(200)
                self.send_header("Content-Length", str(announced))
                self.end_headers()
                self.wfile.write(pattern(sent))
                self.wfile.flush()
                self.close_connection = True
                return None
            if kind == "stall-head":
                time.sleep(float(args[0]))
                self.close_connection = True
                return None
            if kind == "stall-body":
                announced, sent, seconds = int(args[0]), int(args[1]), float(args[2])
                self.send_response(200)
                self.send_header("Content-Length", str(announced))
                self.end_headers()
                self.wfile.write(pattern(sent))
                self.wfile.flush()
                time.sleep(seconds)
                self.close_connection = True
                return None
            if kind == "trickle":
                announced, step, seconds = int(args[0]), int(args[1]), float(args[2])
                self.send_response(200)
                self.send_header("Content-Length", str(announced))
                self.end_headers()
                body = pattern(announced)
                for start in range(0, announced, step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(seconds)
                return None
            if kind == "final":
                code, rest = int(args[0]), "/".join(args[1:])
                self.send_response(code)
                self.send_header("Location", f"/{rest}")
                if code == 304:
                    self.end_headers()
                    return None
                body = b"not a redirect"
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return None
            if kind == "slow-redirect":
                self.send_response(302)
                self.send_header("Location", "/" + "/".join(args))
                self.send_header("Content-Length", str(100 * 1000 * 1000))
                self.end_headers()
                self.wfile.flush()
                for _ in range(100 * 1000):
                    self.wfile.write(b"m" * 1000)
                    self.wfile.flush()
                    time.sleep(0.1)
                return None
            if kind == "echo-headers":
                body = json.dumps({k.lower(): v for k, v in self.headers.items()}).encode()
                return self.send_bytes(200, body, [("Content-Type", "application/json")])
            if kind == "__requests":
                return self.send_bytes(200, json.dumps(recorder.all()).encode(), [("Content-Type", "application/json")])
            return self.send_bytes(404, b"not here")

    return Handler


def serve(cert, key, port=0, address="127.0.0.1", extra_routes=None):
    """Starts the server on a thread; returns (server, recorder)."""
    recorder = Recorder()
    holder = {}
    server = ThreadingHTTPServer((address, port), make_handler(recorder, lambda: holder["port"], extra_routes))
    server.daemon_threads = True
    holder["port"] = server.server_address[1]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, recorder


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    certs = sub.add_parser("make-certs")
    certs.add_argument("--dir", required=True)
    certs.add_argument("--name", action="append", default=[])
    run = sub.add_parser("serve")
    run.add_argument("--cert", required=True)
    run.add_argument("--key", required=True)
    run.add_argument("--port", type=int, default=0)
    run.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()
    if args.command == "make-certs":
        make_certs(Path(args.dir), args.name)
        return
    server, _ = serve(args.cert, args.key, args.port, args.address)
    print(f"listening {server.server_address[1]}", flush=True)
    try:
        # Ends when the test closes our standard input (or kills us).
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
