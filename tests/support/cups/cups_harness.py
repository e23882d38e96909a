#!/usr/bin/env python3
"""A private print spooler for tests: its own cupsd, raw queues, and capture servers.

    cups_harness.py serve --dir DIR [--printer NAME]... [--default NAME] [--reject NAME]...

starts a cupsd of its own (every path of its configuration inside a fresh
folder, listening only on a Unix socket), adds one raw queue per --printer whose
device is socket://127.0.0.1:PORT, and behind each port a capture server that
keeps what every connection sends. When ready it prints one JSON line on
standard output:

    {"cups_server": SOCKET, "captures": {NAME: FILE}, "jobs": {NAME: FOLDER},
     "env": {...}, "cupsd_pid": PID, "root": FOLDER}

FILE holds the bytes of every finished connection to that queue's printer, in
the order they ended; FOLDER holds one file per connection (1.bin, 2.bin ...).
Point the spooler's client tools at it with the variables in "env"
(CUPS_SERVER, LC_ALL=C; LPDEST and PRINTER must be unset). The harness runs
until it gets SIGTERM or SIGINT, or its standard input ends when started with
--until-stdin-closes; it then stops cupsd and removes its CUPS folder (DIR
stays, with the captures).

--reject NAME makes a queue refuse new jobs (as cupsreject does); --default
NAME makes it the default destination.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

CUPSD = shutil.which("cupsd", path="/usr/sbin:/usr/bin:/sbin:/bin") or "/usr/sbin/cupsd"
LPADMIN = shutil.which("lpadmin", path="/usr/sbin:/usr/bin:/sbin:/bin") or "/usr/sbin/lpadmin"
CUPSREJECT = shutil.which("cupsreject", path="/usr/sbin:/usr/bin:/sbin:/bin") or "/usr/sbin/cupsreject"


def die_with_parent():
    """Runs in the child: cupsd gets SIGTERM when the harness goes, however it goes."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class CaptureServer:
    """Accepts connections on a loopback port and keeps what each one sends."""

    def __init__(self, name, combined, jobs):
        self.name = name
        self.combined = combined
        self.jobs = jobs
        self.jobs.mkdir(parents=True, exist_ok=True)
        self.combined.write_bytes(b"")
        self.count = 0
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.receive, args=(conn,), daemon=True).start()

    def receive(self, conn):
        with self.lock:
            self.count += 1
            number = self.count
        chunks = []
        with conn:
            while True:
                try:
                    data = conn.recv(1 << 16)
                except OSError:
                    break
                if not data:
                    break
                chunks.append(data)
        body = b"".join(chunks)
        part = self.jobs / f"{number}.bin"
        part.with_suffix(".tmp").write_bytes(body)
        part.with_suffix(".tmp").rename(part)
        with self.lock:
            with open(self.combined, "ab") as out:
                out.write(body)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def write_config(root, sock):
    for sub in ("etc", "spool", "spool/tmp", "cache", "state", "log"):
        (root / sub).mkdir(parents=True, exist_ok=True)
    # The socket backend runs as the spooler's own user and reads the spool.
    for path in [root] + [p for p in root.rglob("*") if p.is_dir()]:
        path.chmod(0o755)
    (root / "etc/cups-files.conf").write_text(
        f"ServerRoot {root}/etc\n"
        f"RequestRoot {root}/spool\n"
        f"TempDir {root}/spool/tmp\n"
        f"CacheDir {root}/cache\n"
        f"StateDir {root}/state\n"
        f"ErrorLog {root}/log/error_log\n"
        f"AccessLog {root}/log/access_log\n"
        f"PageLog {root}/log/page_log\n"
        f"Printcap {root}/etc/printcap\n"
        "FileDevice No\n"
        "SystemGroup root\n")
    (root / "etc/cupsd.conf").write_text(
        f"Listen {sock}\n"
        "Browsing No\n"
        "WebInterface No\n"
        "LogLevel warn\n"
        "MaxJobs 0\n"
        "PreserveJobFiles No\n"
        "PreserveJobHistory No\n"
        "<Location />\n"
        "</Location>\n")


def client_env(sock):
    env = dict(os.environ)
    for name in ("LPDEST", "PRINTER"):
        env.pop(name, None)
    env["CUPS_SERVER"] = str(sock)
    env["LC_ALL"] = "C"
    return env


def run_admin(args, env):
    done = subprocess.run(args, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed: {done.stderr.strip()}")


def wait_ready(proc, sock, env, timeout=90.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"cupsd ended with status {proc.returncode}")
        if sock.exists():
            done = subprocess.run(["lpstat", "-r"], env=env, capture_output=True, text=True)
            if "scheduler is running" in done.stdout and "not running" not in done.stdout:
                return
        time.sleep(0.05)
    raise RuntimeError("cupsd did not come up")


def serve(options):
    out_dir = Path(options.dir).resolve()
    out_dir.mkdir(parents=True, exist_ok=True)
    # A short path of its own: Unix socket names are limited to 108 bytes, and
    # every folder above the spool must be open to the spooler's user.
    root = Path(tempfile.mkdtemp(prefix="qcups-", dir="/tmp"))
    sock = root / "cups.sock"
    write_config(root, sock)
    env = client_env(sock)

    servers = {}
    proc = None
    stopping = threading.Event()

    def stop(*_):
        stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        with open(root / "log/cupsd.out", "wb") as log:
            proc = subprocess.Popen([CUPSD, "-f", "-c", str(root / "etc/cupsd.conf"), "-s",
                                     str(root / "etc/cups-files.conf")], stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL, env=env, preexec_fn=die_with_parent)
        wait_ready(proc, sock, env)
        for name in options.printer:
            server = CaptureServer(name, out_dir / f"{name}.bin", out_dir / f"{name}.jobs")
            servers[name] = server
            # "-m raw": a queue that hands the bytes to the device unchanged.
            run_admin([LPADMIN, "-p", name, "-E", "-v", f"socket://127.0.0.1:{server.port}", "-m", "raw"], env)
        if options.default:
            run_admin([LPADMIN, "-d", options.default], env)
        for name in options.reject:
            run_admin([CUPSREJECT, "-r", "fila fechada para teste", name], env)

        info = {
            "cups_server": str(sock),
            "captures": {name: str(s.combined) for name, s in servers.items()},
            "jobs": {name: str(s.jobs) for name, s in servers.items()},
            "ports": {name: s.port for name, s in servers.items()},
            "env": {"CUPS_SERVER": str(sock), "LC_ALL": "C"},
            "cupsd_pid": proc.pid,
            "root": str(root),
        }
        print(json.dumps(info), flush=True)

        if options.until_stdin_closes:
            threading.Thread(target=lambda: (sys.stdin.read(), stopping.set()), daemon=True).start()
        while not stopping.is_set():
            if proc.poll() is not None and not options.allow_cupsd_exit:
                break
            stopping.wait(0.2)
    except Exception as error:  # reported as a JSON line so callers need no second channel
        print(json.dumps({"error": str(error)}), flush=True)
        if root.exists() and (root / "log/error_log").exists():
            sys.stderr.write((root / "log/error_log").read_text(errors="replace")[-4000:])
        return_code = 1
    else:
        return_code = 0
    finally:
        if proc is not None and proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for server in servers.values():
            server.close()
        if not options.keep:
            shutil.rmtree(root, ignore_errors=True)
    return return_code


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("serve", help="start the spooler and keep it running")
    run.add_argument("--dir", required=True, help="folder for the captured bytes")
    run.add_argument("--printer", action="append", default=[], help="a raw queue (repeatable)")
    run.add_argument("--default", help="the default destination")
    run.add_argument("--reject", action="append", default=[], help="a queue that refuses jobs (repeatable)")
    run.add_argument("--until-stdin-closes", action="store_true", help="also stop when standard input ends")
    run.add_argument("--allow-cupsd-exit", action="store_true", help="keep running when cupsd is stopped")
    run.add_argument("--keep", action="store_true", help="leave the CUPS folder behind (for debugging)")
    options = parser.parse_args()
    if options.command == "serve":
        for name in options.reject + ([options.default] if options.default else []):
            if name not in options.printer:
                parser.error(f"{name} is not one of the --printer queues")
        sys.exit(serve(options))


if __name__ == "__main__":
    main()
