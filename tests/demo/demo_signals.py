#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

"""The demo ended by a signal, offscreen: SIGTERM and SIGINT close it, its temporary folder
(BootLoader-XXXXXX) goes with it, and it ends by that signal; a SIGINT ignored at start (a
background job of a shell) stays ignored. The signal comes once the demo has printed its
buttons, right before its window shows, so the pipe that carries it to the event loop is
what is tested, not timing.

    demo_signals.py DEMO
"""
import os
import signal
import subprocess
import sys
import tempfile

TIMEOUT = 30


def run_case(demo, name, sig, ignore_sigint):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=tmp, XDG_RUNTIME_DIR=tmp)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)

        def child_setup():
            if ignore_sigint:
                signal.signal(signal.SIGINT, signal.SIG_IGN)

        demo_process = subprocess.Popen([demo], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                        preexec_fn=child_setup, text=True)
        try:
            sample = None
            for line in demo_process.stdout:
                if line.startswith("SAMPLE: "):
                    sample = line[len("SAMPLE: "):].strip()
                if line.startswith("BUTTON: BT_Zamknij"):
                    break
            folder = os.path.dirname(sample) if sample else None
            if not folder or not os.path.isdir(folder) or \
                    not os.path.basename(folder).startswith("BootLoader-"):
                return f"{name}: no sample folder reported ({sample})"
            demo_process.send_signal(sig)
            if ignore_sigint:
                try:
                    demo_process.wait(timeout=2)
                    return f"{name}: an ignored SIGINT ended the demo"
                except subprocess.TimeoutExpired:
                    pass
                if not os.path.isdir(folder):
                    return f"{name}: the folder went although the demo runs on"
                sig = signal.SIGTERM
                demo_process.send_signal(sig)
            status = demo_process.wait(timeout=TIMEOUT)
            if status != -sig:
                return f"{name}: exit status {status}, expected death by signal {int(sig)}"
            left = [e for e in os.listdir(tmp) if e.startswith("BootLoader-")]
            if left:
                return f"{name}: left behind {left}"
            return None
        finally:
            if demo_process.poll() is None:
                demo_process.kill()
                demo_process.wait()


def main():
    demo = sys.argv[1]
    cases = [
        ("SIGTERM", signal.SIGTERM, False),
        ("SIGINT", signal.SIGINT, False),
        ("SIGINT ignored at start, then SIGTERM", signal.SIGINT, True),
    ]
    failures = 0
    for name, sig, ignore in cases:
        problem = run_case(demo, name, sig, ignore)
        if problem:
            failures += 1
            print("FAIL:", problem)
        else:
            print("ok:", name)
    print(f"demo_signals: {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
