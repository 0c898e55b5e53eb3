#!/usr/bin/env python3
"""Tests of ./korvex, the launcher: launcher_test.py CASE, run by CTest.

side_by_side  a long run waits while two short ones start, end and report; then the long one ends:
              each has its own output and exit code.
killed        the program of a running script is killed: the launcher's exit code is not 0 and one
              line on standard error says why.
display_numbers, users_lock, runner_reasons
              the parts of scripts/wine_session.py that those rest on, without Wine.

CTest starts this with KORVEX_BUILD naming its build; the launches run with KORVEX_NO_BUILD=1 (the
build exists and other tests are using it). They go without DISPLAY, as a person's would: they must
find the display that the prefix already uses (the test run's own) or start one, and never disturb
each other.
"""
import contextlib
import io
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "korvex")
START_SECONDS = 120  # the first Wine program on a loaded machine, or through an emulator, is slow


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Launch:
    """One ./korvex run with its output collected as it comes."""

    def __init__(self, script, *args):
        env = dict(os.environ, KORVEX_NO_BUILD="1")
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen([LAUNCHER, os.path.join(HERE, script), *args], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.out, self.err = bytearray(), bytearray()
        self.readers = [threading.Thread(target=self._read, args=(s, b), daemon=True)
                        for s, b in ((self.proc.stdout, self.out), (self.proc.stderr, self.err))]
        for r in self.readers:
            r.start()
        LAUNCHES.append(self)

    @staticmethod
    def _read(stream, buf):
        for chunk in iter(lambda: stream.read1(4096), b""):
            buf.extend(chunk)

    def wait_for_output(self, text):
        deadline = time.monotonic() + START_SECONDS
        while text.encode() not in self.out:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.fail("never printed %r" % text)
            time.sleep(0.05)

    def finish(self):
        try:
            code = self.proc.wait(START_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail("did not end")
        for r in self.readers:
            r.join(10)
        return code, self.out.decode("utf-8", "replace"), self.err.decode("utf-8", "replace")

    def fail(self, why):
        sys.exit("%s %s; output %r, errors %r" % (" ".join(self.proc.args[1:]), why, bytes(self.out),
                                                 bytes(self.err)))

    def descendants(self):
        """The processes started under this launch (the launcher's own process excluded)."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        parents[int(entry)] = int(f.read().rpartition(")")[2].split()[1])
                except (OSError, ValueError, IndexError):
                    pass
        found, todo = [], [self.proc.pid]
        while todo:
            pid = todo.pop()
            children = [p for p, parent in parents.items() if parent == pid]
            found += children
            todo += children
        return found


LAUNCHES = []


def end_all():
    """Whatever a failed check left running ends with the test (the launcher's process group)."""
    for launch in LAUNCHES:
        if launch.proc.poll() is None:
            os.killpg(launch.proc.pid, signal.SIGKILL)
            launch.proc.wait()


def check(what, actual, expected):
    if actual != expected:
        sys.exit("%s: %r, expected %r" % (what, actual, expected))


def side_by_side(tmp):
    go = os.path.join(tmp, "go")
    long = Launch("long.kx3", windows_path(go))
    long.wait_for_output("long started")
    shorts = [Launch("short.kx3", "one", "5"), Launch("short.kx3", "two", "0")]
    for launch, name, code in zip(shorts, ("one", "two"), (5, 0)):
        check("short %s" % name, launch.finish(), (code, "short %s\r\n" % name, ""))
    if long.proc.poll() is not None:
        long.fail("ended before it was told to")
    open(go, "w").close()
    check("long", long.finish(), (3, "long started\r\nlong done 长\r\n", ""))


def killed(tmp):
    long = Launch("long.kx3", windows_path(os.path.join(tmp, "never")))
    long.wait_for_output("long started")
    programs = []
    for pid in long.descendants():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"korvex.exe" in f.read():
                    programs.append(pid)
        except OSError:
            pass
    if not programs:
        long.fail("has no korvex.exe process to kill")
    for pid in programs:
        os.kill(pid, signal.SIGKILL)
    code, out, err = long.finish()
    check("exit code", code, 128 + signal.SIGKILL)
    check("output", out, "long started\r\n")
    check("reason", err, "korvex: korvex.exe was ended by SIGKILL\n")


sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts"))
sys.dont_write_bytecode = True  # nothing written into the source tree
import wine_session  # noqa: E402

HELD = 150  # a display number beyond those the scripts use and those people give their displays
X_REPLY = b"\x01" + bytes(7)  # the start of a granted connection


@contextlib.contextmanager
def fake_x_server(reply):
    """Something answering on the abstract socket of display HELD only, as an X server of another root
    (a container, a chroot) does: its socket file is not ours to see."""
    stop = threading.Event()
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind("\0/tmp/.X11-unix/X%d" % HELD)
    listener.listen()
    listener.settimeout(0.1)

    def serve():
        while not stop.is_set():
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            with conn:
                conn.recv(12)
                conn.sendall(reply)
    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    try:
        yield
    finally:
        stop.set()
        thread.join()
        listener.close()


def display_numbers(tmp):
    """A display number held elsewhere is taken, and a started Xvfb counts only once it answers."""
    for reply, answer in ((b"", False), (X_REPLY, True)):
        with fake_x_server(reply):
            check("answer of a %r server" % reply, wine_session.x_answer(HELD), answer)
            check("held number free", wine_session.number_free(HELD), False)
    check("answer of a free number", wine_session.x_answer(HELD), None)
    with fake_x_server(X_REPLY):
        wine_session.FIRST_DISPLAY, wine_session.LAST_DISPLAY = HELD, HELD + 20
        display, pid = wine_session.start_xvfb()
        try:
            number = wine_session.display_number(display)
            check("display skipping the held number", number > HELD, True)
            check("Xvfb answers", wine_session.x_answer(number), True)
        finally:
            wine_session.end_process(pid)


def users_lock(tmp):
    """Runs of one prefix share its display, and one that leaves while another stays keeps the hold of
    the programs it started (they share its lock)."""
    os.environ["WINEPREFIX"] = tmp
    users = os.path.join(tmp, ".korvex-users.lock")
    first, second = os.open(users, os.O_WRONLY | os.O_CREAT), os.open(users, os.O_WRONLY)

    def display_for(fd, display):
        os.environ.pop("DISPLAY", None)
        if display:
            os.environ["DISPLAY"] = display
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            wine_session.cmd_display(fd)
        return out.getvalue().strip()

    with fake_x_server(X_REPLY):
        check("a run with its own display", display_for(first, ":%d" % HELD), ":%d" % HELD)
        check("the next run without one", display_for(second, None), ":%d" % HELD)
    wine_session.cmd_release(second)  # the first run still uses the prefix: nothing ends
    os.close(first)
    check("prefix in use by the released run's programs", wine_session.prefix_in_use(), True)
    os.close(second)
    check("prefix in use by nobody", wine_session.prefix_in_use(), False)


def runner_reasons(tmp):
    """The launcher's runner turns a program that did not end by itself into a non-zero exit code and
    one line saying why; a program's own exit code, even with messages on standard error, passes as is.
    Shell commands stand in for Wine, printing what Wine and Xlib print."""
    x_error = "X Error of failed request:  BadWindow (invalid Window parameter)"
    cases = [
        ("exit 7", 7, ""),
        ("echo note >&2; exit 0", 0, "note\n"),
        ("kill -TERM $$", 128 + signal.SIGTERM, "korvex: sh was ended by SIGTERM\n"),
        ("echo '%s' >&2; exit 1" % x_error, 1,
         "%s\nkorvex: sh ended with exit code 1 after an X error: %s\n" % (x_error, x_error)),
        ("echo '%s' >&2; exit 0" % x_error, 1,
         "%s\nkorvex: sh ended with exit code 1 after an X error: %s\n" % (x_error, x_error)),
        ("echo 'wine: could not load kernel32.dll' >&2; exit 53", 53,
         "wine: could not load kernel32.dll\nkorvex: sh ended with exit code 53 after a failure of Wine: "
         "wine: could not load kernel32.dll\n"),
    ]
    runner = os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts", "wine_session.py")
    for command, code, err in cases:
        proc = subprocess.run([sys.executable, runner, "run", "--", "sh", "-c", command],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check(command, (proc.returncode, proc.stderr.decode()), (code, err))


def main():
    case = {"side_by_side": side_by_side, "killed": killed, "display_numbers": display_numbers,
            "users_lock": users_lock, "runner_reasons": runner_reasons}[sys.argv[1]]
    try:
        with tempfile.TemporaryDirectory(prefix="korvex_launcher_") as tmp:
            case(tmp)
    finally:
        end_all()


if __name__ == "__main__":
    main()
