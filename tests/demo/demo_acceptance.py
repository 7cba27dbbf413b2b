#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

"""The demo in a real X server, driven as a user would: keys, the real open-file dialog, the
window's own title and buttons. It follows the status log through the demo's mirror on
standard output.

usage: demo_acceptance.py DEMO_BINARY OUTPUT_DIR

Leaves demo-start.png, demo-writing.png, demo-end.png and demo-verify-errors.png in
OUTPUT_DIR. Every process it starts is ended and reaped however it exits.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TITLE = "ZELMORA BootLoader V1.1"
DIALOG_TITLE = "Wybierz plik do zaprogramowania"
DEVICE_LINE = 'Wykryto BootLoader wersja 1.2 dla urządzenia "Vornex 300" '
LOAD = "Wczytywanie pliku...        "
ERASE = "Kasowanie pamięci...       "
WRITE = "Programowanie...             "
READ = "Odczyt...                          "
VERIFY = "Weryfikacja...                  "
DONE = "Zakończono."
BUTTONS = [
    ("BT_Program", "&Programowanie", "Alt+P"),
    ("BT_Erase", "&Kasowanie", "Alt+K"),
    ("BT_Zamknij", "&Zamknij", "Alt+Z"),
]
CORRUPTED = 7  # bytes the device returns wrong in the second run

# Bounds generous enough for a loaded 2-core machine running a sanitizer build alongside.
START_TIMEOUT = 60
RUN_TIMEOUT = 120
STEP_TIMEOUT = 20


class Failure(Exception):
    pass


def log_table(verification):
    return [DEVICE_LINE, "", LOAD + DONE, ERASE + DONE, WRITE + DONE, READ + DONE,
            VERIFY + verification, "KONIEC."]


def die_with_parent():
    # A test runner that kills this script outright must not leave an X server behind.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Demo:
    """The demo process and what it printed: its start lines and every state of the log."""

    def __init__(self, binary, env):
        self.proc = subprocess.Popen([binary, "--commands"], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, preexec_fn=die_with_parent)
        self.lines = []
        self.logs = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        block = None
        for raw in self.proc.stdout:
            line = raw.decode("utf-8").rstrip("\n")
            with self.cond:
                if line == "LOG-BEGIN":
                    block = []
                elif line == "LOG-END" and block is not None:
                    self.logs.append(block)
                    block = None
                elif line.startswith("LOG: ") and block is not None:
                    block.append(line[len("LOG: "):])
                else:
                    self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                result = predicate()
                if result:
                    return result
                if self.proc.poll() is not None and not self.reader.is_alive():
                    raise Failure(f"the demo ended (exit {self.proc.returncode}) while waiting for {what}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout} s waiting for {what}; "
                                  f"last log: {self.last_log()!r}")
                self.cond.wait(min(left, 0.5))

    def last_log(self):
        return self.logs[-1] if self.logs else None

    def line_starting(self, prefix):
        return next((l for l in self.lines if l.startswith(prefix)), None)

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()


def run(cmd, env, timeout=STEP_TIMEOUT, check=True):
    result = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def visible_windows(env, name):
    result = run(["xdotool", "search", "--onlyvisible", "--name", name], env, check=False)
    return result.stdout.split()


def wait_for_window(env, name, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = visible_windows(env, name)
        if windows:
            return windows[0]
        time.sleep(0.2)
    raise Failure(f"no visible window named {name!r} within {timeout} s")


def key(env, window, keys):
    # Keys go to the focused window; without a window manager nothing else gives it focus.
    for attempt in range(5):
        if run(["xdotool", "windowfocus", "--sync", window], env, check=False).returncode == 0:
            break
        time.sleep(0.3)
    run(["xdotool", "key", "--clearmodifiers", keys], env)


def screenshot(env, window, path):
    geometry = dict(line.split("=", 1) for line in
                    run(["xdotool", "getwindowgeometry", "--shell", window], env).stdout.split())
    crop = f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}"
    run(["import", "-window", "root", "-crop", crop, "+repage", path], env)
    print(f"screenshot: {path}")


def start_xvfb(env):
    # -displayfd lets the server pick a free display number and tell us which.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=die_with_parent)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip().isdigit():
        raise Failure("Xvfb did not start" + (f" (exit {xvfb.poll()})" if xvfb.poll() is not None else ""))
    display = ":" + number.decode().strip()
    deadline = time.monotonic() + START_TIMEOUT
    while run(["xdpyinfo", "-display", display], env, check=False).returncode != 0:
        if xvfb.poll() is not None or time.monotonic() > deadline:
            raise Failure(f"Xvfb on {display} does not answer")
        time.sleep(0.2)
    return xvfb, display


def choose_file(env, demo, window, path, run_number):
    """Alt+P, then the path typed into the dialog's file-name field and Enter."""
    logs_before = len(demo.logs)
    dialog = None
    for attempt in range(4):
        key(env, window, "alt+p")
        try:
            dialog = wait_for_window(env, DIALOG_TITLE, 10)
            break
        except Failure:
            # The buttons come on only once the device has answered; try again.
            continue
    if dialog is None:
        raise Failure(f"run {run_number}: Alt+P opened no file dialog")
    # Qt gives the file-name field the focus when the dialog opens.
    run(["xdotool", "windowfocus", "--sync", dialog], env, check=False)
    run(["xdotool", "type", "--delay", "30", path], env)
    time.sleep(0.5)
    for attempt in range(3):
        # The first Enter may only close the completion list under the field.
        key(env, dialog, "Return")
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and dialog in visible_windows(env, DIALOG_TITLE):
            time.sleep(0.2)
        if dialog not in visible_windows(env, DIALOG_TITLE):
            break
    else:
        raise Failure(f"run {run_number}: the file dialog did not take the typed path")
    demo.wait(lambda: len(demo.logs) > logs_before and any(
        LOAD in l for log in demo.logs[logs_before:] for l in log), STEP_TIMEOUT,
        f"run {run_number}: the file to load")
    return logs_before


def wait_for_end(demo, since, run_number):
    return demo.wait(lambda: next((log for log in demo.logs[since:]
                                   if log and log[-1] in ("KONIEC.", "PRZERWANO.")), None),
                     RUN_TIMEOUT, f"run {run_number} to end")


def expect_log(actual, expected, what):
    if actual != expected:
        lines = "\n".join(f"  {'ok ' if i < len(actual) and actual[i] == e else 'BAD'} "
                          f"{e!r} / {actual[i] if i < len(actual) else None!r}"
                          for i, e in enumerate(expected))
        raise Failure(f"{what}: the status log differs (expected / actual):\n{lines}\n"
                      f"  actual: {actual!r}")


def acceptance(binary, out_dir, env):
    xvfb, display = start_xvfb(env)
    children = [xvfb]
    try:
        env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        # The program's own dialogs, not a desktop's, whatever desktop runs the tests.
        for name in ("QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                     "WAYLAND_DISPLAY", "QT_STYLE_OVERRIDE"):
            env.pop(name, None)
        runtime = tempfile.mkdtemp(prefix="demo-acceptance-")
        env["XDG_RUNTIME_DIR"] = runtime
        os.chmod(runtime, 0o700)
        try:
            demo = Demo(binary, env)
            children.insert(0, demo.proc)
            drive(demo, env, out_dir)
        finally:
            shutil.rmtree(runtime, ignore_errors=True)
    finally:
        for child in children:
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()


def drive(demo, env, out_dir):
    # The buttons as the program made them, with their accelerators.
    demo.wait(lambda: sum(l.startswith("BUTTON: ") for l in demo.lines) == len(BUTTONS),
              START_TIMEOUT, "the demo's button lines")
    for name, text, shortcut in BUTTONS:
        line = demo.line_starting(f"BUTTON: {name} ")
        if line != f"BUTTON: {name} {text} {shortcut}":
            raise Failure(f"button {name}: {line!r}, expected text {text!r} and {shortcut}")
    sample = demo.line_starting("SAMPLE: ")[len("SAMPLE: "):]

    window = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE], env,
                 timeout=START_TIMEOUT).stdout.split()[0]
    title = run(["xdotool", "getwindowname", window], env).stdout.rstrip("\n")
    if title != TITLE:
        raise Failure(f"window title {title!r}, expected {TITLE!r}")
    demo.wait(lambda: demo.last_log() == [DEVICE_LINE, ""], START_TIMEOUT,
              "the bootloader to be found")
    screenshot(env, window, os.path.join(out_dir, "demo-start.png"))

    # Run 1: the sample, start to end.
    since = choose_file(env, demo, window, sample, 1)
    writing = demo.wait(lambda: next((log for log in demo.logs[since:] if log and (
                                      log[-1] == WRITE or log[-1] in ("KONIEC.", "PRZERWANO."))),
                                     None),
                        RUN_TIMEOUT, "run 1 to start writing")
    screenshot(env, window, os.path.join(out_dir, "demo-writing.png"))
    if writing[-1] != WRITE:
        print("note: the run ended before the write step was seen")
    expect_log(wait_for_end(demo, since, 1), log_table("Weryfikacja poprawna."), "run 1")
    screenshot(env, window, os.path.join(out_dir, "demo-end.png"))

    # Run 2: the device now returns some bytes wrong in its read-back, and verification
    # must count exactly those.
    demo.send(f"corrupt-read {CORRUPTED}")
    demo.wait(lambda: f"DEVICE: corrupt-read {CORRUPTED}" in demo.lines, STEP_TIMEOUT,
              "the device command to be taken")
    since = choose_file(env, demo, window, sample, 2)
    expect_log(wait_for_end(demo, since, 2),
               log_table(f"Weryfikacja nieporawna! Ilosc błedów: {CORRUPTED}"), "run 2")
    screenshot(env, window, os.path.join(out_dir, "demo-verify-errors.png"))

    key(env, window, "alt+z")
    try:
        code = demo.proc.wait(STEP_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("Alt+Z did not close the demo")
    if code != 0:
        raise Failure(f"the demo exited with {code}")
    print("the demo closed with exit code 0")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    missing = [tool for tool in ("Xvfb", "xdotool", "xdpyinfo", "import") if not shutil.which(tool)]
    if missing:
        print("missing tools: " + ", ".join(missing) +
              " (packages xvfb, xdotool, x11-utils, imagemagick)", file=sys.stderr)
        return 1
    # CTest ends a test that overruns with SIGTERM first: clean up then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        acceptance(binary, out_dir, dict(os.environ))
    except (Failure, subprocess.TimeoutExpired, OSError) as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
