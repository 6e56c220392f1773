#!/usr/bin/env python3
"""The key wait after a failure: never on POSIX systems, where the terminal
the program was started from stays open; on Windows only in a console of the
program's own, never when standard input is not a console.

    keywait_test.py PROG [EMULATOR...]

Natively: at a terminal a failing run (no arguments) ends at once, reads
nothing and leaves the terminal's modes as they were; so does one whose
standard input is a pipe kept open. Under an emulator (Wine), with a Windows
program: a pipe kept open and the null device give no wait; a terminal
becomes a console that holds the program alone, so it waits for one key, and
ends with that key.
"""
import os
import pty
import subprocess
import sys
import termios

# Run without arguments: what was wrong, then the usage line.
USAGE = "crmset2rdf: missing input file\nUtilitzacio: {} fileIn fileOut\nTry 'crmset2rdf --help'.\n"


def wait_exit(proc, seconds):
    try:
        return proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        return None


def ended(proc, name, seconds=20):
    status = wait_exit(proc, seconds)
    if status is None:
        proc.kill()
        proc.wait()
        return ["waited with %s" % name]
    err = proc.stderr.read().decode()
    faults = [] if status == 1 else ["status %r, expected 1" % status]
    return faults + ([] if err == USAGE.format(proc.shown) else ["stderr %r" % err])


def start(command, shown, stdin):
    proc = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    proc.shown = shown
    return proc


def at_terminal(command, shown):
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    proc = start(command, shown, slave)
    try:
        faults = ended(proc, "standard input a terminal")
        if termios.tcgetattr(slave) != before:
            faults.append("the terminal's modes were changed")
        return faults
    finally:
        os.close(master)
        os.close(slave)


def at_own_console(command, shown):
    master, slave = pty.openpty()
    proc = start(command, shown, slave)
    try:
        if wait_exit(proc, 10) is not None:
            return ["exited before a key was pressed"]
        os.write(master, b"k")  # one key, no Enter
        return ended(proc, "a key pressed")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(slave)


def on_open_pipe(command, shown):
    # A pipe that stays open and never delivers a key: a script must not hang.
    proc = start(command, shown, subprocess.PIPE)
    try:
        return ended(proc, "standard input a pipe")
    finally:
        proc.stdin.close()


def on_null_device(command, shown):
    return ended(start(command, shown, subprocess.DEVNULL), "standard input the null device")


def main():
    prog = os.path.abspath(sys.argv[1])
    emulator = sys.argv[2:]
    if emulator:
        # Wine hands a Windows program its full path on drive Z:.
        shown = "Z:" + prog.replace("/", "\\")
        tests = (on_open_pipe, on_null_device, at_own_console)
    else:
        shown = prog
        tests = (at_terminal, on_open_pipe, on_null_device)
    failed = 0
    for test in tests:
        faults = test(emulator + [prog], shown)
        # Under load Wine now and then fails to start a program at all; a
        # real fault repeats on every try.
        for _ in range(2 if emulator else 0):
            if not faults:
                break
            print("RETRY %s: %s" % (test.__name__, faults[0]))
            faults = test(emulator + [prog], shown)
        print("%s %s" % ("FAIL" if faults else "ok", test.__name__))
        for fault in faults:
            print("   " + fault)
        failed += bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
