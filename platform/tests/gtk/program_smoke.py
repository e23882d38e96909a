#!/usr/bin/env python3
"""The real program under the display of the test run: its main window
appears with the program's title, a second launch ends with status 0 and
opens no window of its own, and a polite end removes the instance socket."""

import os
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests/support"))
from x_windows import windows_titled  # noqa: E402

TITLE = "^Vorlix App Quandor 0.1.7$"


def windows():
    return windows_titled(TITLE)


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main():
    binary = sys.argv[1]
    if not os.environ.get("DISPLAY"):
        print("program_smoke: no DISPLAY (run the tests under xvfb-run -a)")
        return 1
    failures = []
    with tempfile.TemporaryDirectory(prefix="quandor-smoke-", ignore_cleanup_errors=True) as tmp:
        runtime = Path(tmp) / "run"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, HOME=tmp, XDG_RUNTIME_DIR=str(runtime), XDG_DATA_HOME=str(Path(tmp) / "data"),
                   GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        log = open(Path(tmp) / "first.log", "wb")
        # Windows of other tests on the same display carry other titles; count ours before.
        before = len(windows())
        first = subprocess.Popen([binary], env=env, stdout=log, stderr=log)
        try:
            if not wait_for(lambda: len(windows()) > before, 60):
                failures.append("no window titled 'Vorlix App Quandor 0.1.7' appeared")
            second = subprocess.run([binary, "vorlix-quandor://abrir?ir=/app/"], env=env, capture_output=True,
                                    timeout=60)
            if second.returncode != 0:
                failures.append(f"second launch ended with {second.returncode}: {second.stderr.decode()[-400:]}")
            time.sleep(1.0)
            if first.poll() is not None:
                failures.append(f"first instance ended after the second launch ({first.returncode})")
            ours = len(windows()) - before
            if ours != 1:
                failures.append(f"expected one window of ours, found {ours}")
            socket = runtime / "com.vorlix.quandor.sock"
            if not socket.exists():
                failures.append("no instance socket in the runtime folder")
            first.send_signal(signal.SIGTERM)
            code = first.wait(timeout=30)
            if code != 0:
                failures.append(f"first instance ended with {code} on SIGTERM")
            if socket.exists():
                failures.append("the instance socket outlived the instance")
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()
            log.close()
        if failures:
            sys.stdout.write((Path(tmp) / "first.log").read_text(errors="replace")[-2000:])
    for failure in failures:
        print("FAIL", failure)
    print("program_smoke:", "ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
