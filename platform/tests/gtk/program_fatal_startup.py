#!/usr/bin/env python3
"""The real program's fatal start-up paths under the display of the test run.

- A shell that cannot be built: the runtime folder is open to every user and
  the user-only fallback cannot be made, so the single instance has no safe
  place. The program writes its start-up failure line and ends with 101,
  before any window.
- A setup step that fails: the engine is made to keep its own user agent
  (LD_PRELOAD), so the main window is refused. The shell reports the failed
  setup step with the window's error, the program adds no text of its own,
  and the process ends with 101 with no window left.
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests/support"))
from x_windows import windows_titled  # noqa: E402

TITLE = "^Vorlix App Quandor 0.1.7$"
STARTUP_FAILURE = "erro ao iniciar o Vorlix App Quandor: "


def windows():
    return windows_titled(TITLE)


def main():
    binary, shim = sys.argv[1], sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("program_fatal_startup: no DISPLAY (run the tests under xvfb-run -a)")
        return 1
    failures = []

    def check(name, condition, detail=""):
        print(("ok   " if condition else "FAIL ") + name + ("" if condition else " " + str(detail)), flush=True)
        if not condition:
            failures.append(name)

    with tempfile.TemporaryDirectory(prefix="quandor-fatal-", ignore_cleanup_errors=True) as tmp:
        tmp = Path(tmp)
        base = dict(os.environ, HOME=str(tmp), XDG_DATA_HOME=str(tmp / "data"), GDK_BACKEND="x11", NO_AT_BRIDGE="1")
        before = len(windows())

        # 1. The shell fails to build.
        open_runtime = tmp / "aberta"
        open_runtime.mkdir()
        open_runtime.chmod(0o777)
        env = dict(base, XDG_RUNTIME_DIR=str(open_runtime), TMPDIR=str(tmp / "nao-existe"))
        ran = subprocess.run([binary], env=env, capture_output=True, timeout=120)
        err = ran.stderr.decode(errors="replace")
        check("shell build failure: exit status 101", ran.returncode == 101, f"{ran.returncode}: {err[-600:]}")
        lines = [l for l in err.splitlines() if l.startswith(STARTUP_FAILURE)]
        check("shell build failure: one start-up failure line", len(lines) == 1, err[-600:])
        check("shell build failure: it names the single instance's folder",
              bool(lines) and str(tmp / "nao-existe") in lines[0], err[-600:])
        check("shell build failure: no socket in the open runtime folder", not any(open_runtime.iterdir()))
        check("shell build failure: no window", len(windows()) == before)

        # 2. The setup step fails.
        runtime = tmp / "run"
        runtime.mkdir(mode=0o700)
        env = dict(base, XDG_RUNTIME_DIR=str(runtime), LD_PRELOAD=shim)
        ran = subprocess.run([binary], env=env, capture_output=True, timeout=120)
        err = ran.stderr.decode(errors="replace")
        check("setup step failure: exit status 101", ran.returncode == 101, f"{ran.returncode}: {err[-600:]}")
        check("setup step failure: the report holds the window's error",
              "setup step" in err and "refused the user agent" in err, err[-600:])
        check("setup step failure: the program adds no text of its own", STARTUP_FAILURE not in err, err[-600:])
        check("setup step failure: no window left", len(windows()) == before)
        check("setup step failure: the instance socket went with it",
              not (runtime / "com.vorlix.quandor.sock").exists())
    print("program_fatal_startup:", "ok" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
