"""Checks that the tests on a private X server take turns on its screen.

Every test that needs an X server fixture (xvfb, xvfb_wm) must hold the lock
of that server's screen (RESOURCE_LOCK <fixture>_screen): two tests running
at once on one screen cover each other's windows and take each other's
clicks and keys. Reads the tests of a build through ctest.
  screen_locks_test.py CTEST BUILD_DIR
"""

import json
import re
import subprocess
import sys


def properties(test):
    """A test's properties as a dict of lists."""
    found = {}
    for prop in test.get("properties", []):
        value = prop["value"]
        found[prop["name"]] = value if isinstance(value, list) else [value]
    return found


def unlocked(tests):
    """(test, fixture) for each X server fixture a test needs without its screen's lock."""
    missing = []
    for test in tests:
        props = properties(test)
        for fixture in props.get("FIXTURES_REQUIRED", []):
            if re.fullmatch(r"xvfb\w*", fixture) and fixture + "_screen" not in props.get("RESOURCE_LOCK", []):
                missing.append((test["name"], fixture))
    return missing


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    missing = unlocked(tests)
    for name, fixture in missing:
        print(f"{name}: needs {fixture} without RESOURCE_LOCK {fixture}_screen")
    print(f"{len(tests)} tests read, {len(missing)} without their screen's lock")
    return 1 if missing or not tests else 0


if __name__ == "__main__":
    sys.exit(main())
