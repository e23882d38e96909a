"""The windows of the test run's display, found by title with xdotool."""

import subprocess
import time


def windows_titled(title):
    """The ids of the windows whose name matches `title` (a regular expression).
    Other tests' windows come and go on the shared display; one that goes in
    the middle of a search ends it with an X error and no list, so such a
    search is made again."""
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
        if found.returncode in (0, 1) and "X Error" not in found.stderr:
            return [w for w in found.stdout.split() if w]
        time.sleep(0.05)
    raise RuntimeError("xdotool search kept failing: " + found.stderr[-300:])
