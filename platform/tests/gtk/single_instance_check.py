#!/usr/bin/env python3
"""Second launches against the real shell: the second process ends with 0
before any setup of its own and reaches the first instance with its arguments,
working directory and deep links; a malformed frame changes nothing; a socket
left behind by a first instance that died is taken over; a second launch that
comes while the first is still starting still gets its link to the program."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def wait_for(predicate, timeout=90):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def main():
    host = sys.argv[1]
    failures = []

    def check(name, condition, detail=""):
        print(("ok   " if condition else "FAIL ") + name + ("" if condition else " " + str(detail)), flush=True)
        if not condition:
            failures.append(name)

    with tempfile.TemporaryDirectory(prefix="quandor-instance-", ignore_cleanup_errors=True) as tmp:
        tmp = Path(tmp)
        runtime = tmp / "run"
        runtime.mkdir(mode=0o700)
        record = tmp / "record.txt"
        ident = f"com.vorlix.gtktest.instance{os.getpid()}"
        sock = runtime / f"{ident}.sock"
        env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime), HOME=str(tmp), QUANDOR_TEST_ID=ident,
                   QUANDOR_TEST_RECORD=str(record), GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        lines = lambda: record.read_text().splitlines() if record.exists() else []
        log = open(tmp / "host.log", "ab")

        def first_instance():
            proc = subprocess.Popen([host], env=env, stdout=log, stderr=log)
            started = wait_for(lambda: any(l == f"setup {proc.pid}" for l in lines()))
            return proc, started

        def second_launch(*args, cwd):
            return subprocess.run([host, *args], env=env, cwd=cwd, capture_output=True, timeout=60)

        first, started = first_instance()
        try:
            check("first instance runs its setup step", started)
            check("first instance listens on its socket", wait_for(sock.exists))
            workdir = tmp / "pasta de trabalho"
            workdir.mkdir()
            second = second_launch("vorlix-quandor://abrir?ir=/app/pedidos", "--outro", cwd=workdir)
            check("second launch ends with status 0", second.returncode == 0, second.stderr.decode()[-300:])
            check("second launch runs no setup of its own",
                  sum(1 for l in lines() if l.startswith("setup")) == 1, lines())
            want = f"second {host}|vorlix-quandor://abrir?ir=/app/pedidos|--outro @ {workdir}"
            check("first instance gets the arguments and directory", wait_for(lambda: want in lines()), lines())
            check("forwarded links go out as the deep-link event",
                  wait_for(lambda: 'event ["vorlix-quandor://abrir?ir=/app/pedidos"]' in lines()), lines())

            # Outside input: garbage on the socket changes nothing.
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.connect(str(sock))
                peer.sendall(b"\xff\xff\xff\xffnonsense")
            # A later launch reaching it shows the frame has been dealt with;
            # only then is it known whether the first instance outlived it.
            again = second_launch("depois", cwd=tmp)
            reached = again.returncode == 0 and wait_for(lambda: f"second {host}|depois @ {tmp}" in lines())
            check("a malformed frame leaves the first instance running", first.poll() is None)
            check("a later launch still reaches it", reached, lines())

            first.send_signal(signal.SIGTERM)
            check("first instance ends with 0 when told to", first.wait(timeout=30) == 0)
            check("its socket goes with it", not sock.exists())
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()

        # A first instance that died leaves its socket; nobody listens on it.
        stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stale.bind(str(sock))
        stale.close()
        check("a stale socket is left behind", sock.exists())
        record.write_text("")
        taker, started = first_instance()
        try:
            check("a new first instance takes the stale socket over", started and taker.poll() is None)
            third = second_launch("de-novo", cwd=tmp)
            check("and later launches reach it", third.returncode == 0 and
                  wait_for(lambda: f"second {host}|de-novo @ {tmp}" in lines()), lines())
            taker.send_signal(signal.SIGTERM)
            check("it ends with 0", taker.wait(timeout=30) == 0)
        finally:
            if taker.poll() is None:
                taker.kill()
                taker.wait()
        # A second launch 0, 50 and 150 ms after the first, whose setup step
        # takes 400 ms before it listens: the link is kept until it listens.
        # At 0 ms either process may win the lock; the link then arrives as
        # the winner's launch link instead.
        slow_env = dict(env, QUANDOR_TEST_SETUP_DELAY_MS="400")
        for delay in (0.0, 0.05, 0.15):
            record.write_text("")
            link = f"vorlix-quandor:?ir=/app/cedo/{int(delay * 1000)}"
            starter = subprocess.Popen([host], env=slow_env, stdout=log, stderr=log)
            time.sleep(delay)
            early = subprocess.Popen([host, link], env=slow_env, cwd=tmp, stdout=log, stderr=log)
            name = f"second launch {int(delay * 1000)} ms after the first"
            try:
                check(name + ": one process serves", wait_for(lambda: any(l.startswith("setup") for l in lines())))
                running = [p for p in (starter, early) if any(l == f"setup {p.pid}" for l in lines())]
                other = [p for p in (starter, early) if p not in running]
                check(name + ": the other ends with 0", len(other) == 1 and other[0].wait(timeout=30) == 0)
                arrived = lambda: f'event ["{link}"]' in lines() or f"launch {link}" in lines()
                check(name + ": its link reaches the program", wait_for(arrived, timeout=60), lines())
                for p in running:
                    p.send_signal(signal.SIGTERM)
                    p.wait(timeout=30)
            finally:
                for p in (starter, early):
                    if p.poll() is None:
                        p.kill()
                        p.wait()
        log.close()
        if failures:
            sys.stdout.write((tmp / "host.log").read_text(errors="replace")[-3000:])
    print("single_instance_check:", "ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
