#!/usr/bin/env python3
"""The shared parts of a Wine prefix's session, for scripts/wine_env.sh and the launcher.

Everything that runs in one prefix shares its wineserver, and the wineserver keeps its virtual desktop
on the display of the first program: a program of the same prefix on another display fails with X
errors. So a prefix has one display, named in WINEPREFIX/.korvex-display ("DISPLAY PID", PID 0 when the
display is not one of ours), used by every run of the prefix that brings no DISPLAY of its own.

Two locks in the prefix keep this consistent between runs that start at the same time:
- .korvex-display.lock (exclusive, held briefly) orders finding, starting and ending the display;
- .korvex-users.lock is held shared by every run that uses the prefix, through a descriptor its shell
  keeps open. Wine programs and the wineserver inherit that descriptor, so the lock stays held while
  any of them lives (a program a script started, or a server waiting out its persistence time).
An Xvfb started here gets a watcher that ends it once nobody holds the users lock any more.

  wine_session.py display FD     prints the display to use, holding the users lock on descriptor FD
  wine_session.py release FD     when FD's run is the only user: ends the wineserver and our display
  wine_session.py watch PID N    (internal) ends Xvfb PID on :N when the prefix is no longer used
  wine_session.py run [--ansi] -- COMMAND...
                                 runs COMMAND and returns its exit code; with --ansi its output is
                                 converted from code page 936 to UTF-8. A program killed by a signal, a
                                 failed Wine start or an X error gives a non-zero code and one line on
                                 standard error saying why.
"""
import codecs
import contextlib
import fcntl
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

FIRST_DISPLAY, LAST_DISPLAY = 90, 140
XVFB_START_SECONDS = 20  # a loaded machine, or 32-bit programs through an emulator, start slowly


def fail(message):
    print("korvex: " + message, file=sys.stderr)
    sys.exit(1)


def prefix_file(name):
    return os.path.join(os.environ["WINEPREFIX"], name)


@contextlib.contextmanager
def display_lock():
    with open(prefix_file(".korvex-display.lock"), "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def prefix_in_use():
    """True while some run holds the users lock (this process holds none of its own)."""
    with open(prefix_file(".korvex-users.lock"), "a") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        return False


def read_record():
    try:
        with open(prefix_file(".korvex-display")) as f:
            display, pid = f.read().split()
        return display, int(pid)
    except (OSError, ValueError):
        return None


def write_record(display, pid):
    path = prefix_file(".korvex-display")
    with open(path + ".new", "w") as f:
        f.write("%s %d\n" % (display, pid))
    os.replace(path + ".new", path)


def remove_record(display):
    record = read_record()
    if record and record[0] == display:
        with contextlib.suppress(FileNotFoundError):
            os.remove(prefix_file(".korvex-display"))


def display_number(display):
    """The number of a local display (":N", ":N.S", "unix:N"), or None for any other form."""
    host, _, rest = display.rpartition(":")
    number = rest.split(".")[0]
    return int(number) if host in ("", "unix") and number.isdigit() else None


def x_answer(number):
    """Asks the X server of display :number for a connection, through the abstract socket first as Xlib
    does (a server in another root is reached there, though its socket file is not ours to see).
    Returns None when nothing listens, False when something listens but gives no X reply, True when an
    X server replies (granting the connection or not: either way the number is taken)."""
    listening = False
    for address in ("\0/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(3)
            try:
                s.connect(address)
            except OSError:
                continue
            listening = True
            try:
                # Connection set-up: little-endian, protocol 11.0, no authorisation.
                s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
                reply = s.recv(8)
            except OSError:
                continue
            if reply and reply[0] in (0, 1, 2):
                return True
    return False if listening else None


def display_answers(display):
    number = display_number(display)
    return True if number is None else x_answer(number) is True  # a remote display is trusted


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def is_our_xvfb(pid, display):
    if pid <= 0 or not process_alive(pid):
        return False
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return False
    return os.path.basename(args[0]) == b"Xvfb" and display.encode() in args


def end_process(pid):
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while process_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    if process_alive(pid):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)


def end_our_xvfb(display, pid):
    if is_our_xvfb(pid, display):
        end_process(pid)


def number_free(number):
    lock = "/tmp/.X%d-lock" % number
    if x_answer(number) is not None:
        return False
    if os.path.exists(lock):
        # A lock whose server is gone (a killed run) is stale: clear it instead of skipping the number.
        try:
            with open(lock) as f:
                owner = int(f.read().strip())
        except (OSError, ValueError):
            owner = 0
        if owner and process_alive(owner):
            return False
        for stale in (lock, "/tmp/.X11-unix/X%d" % number):
            with contextlib.suppress(OSError):
                os.remove(stale)
    return True


def start_xvfb():
    """Starts Xvfb on the first free number; the display counts as started once it answers, and as ours
    once its lock file names our process (another run may have taken the number meanwhile)."""
    for number in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
        if not number_free(number):
            continue
        display = ":%d" % number
        proc = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + XVFB_START_SECONDS
        while proc.poll() is None and time.monotonic() < deadline:
            if x_answer(number):
                try:
                    with open("/tmp/.X%d-lock" % number) as f:
                        owner = int(f.read().strip())
                except (OSError, ValueError):
                    owner = 0
                if owner == proc.pid and proc.poll() is None:
                    return display, proc.pid
            time.sleep(0.05)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            fail("Xvfb on display %s did not answer within %d seconds" % (display, XVFB_START_SECONDS))
    fail("no free X display for Xvfb (tried :%d to :%d)" % (FIRST_DISPLAY, LAST_DISPLAY))


def start_watcher(display, pid):
    subprocess.Popen([sys.executable, os.path.abspath(__file__), "watch", str(pid), display],
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True)


def cmd_display(users_fd):
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    own = os.environ.get("DISPLAY", "")
    with display_lock():
        record = read_record()
        in_use = prefix_in_use()
        if record and not in_use and (own or not is_our_xvfb(record[1], record[0])):
            # Nobody uses the prefix: only an Xvfb of ours that is still up may serve again.
            end_our_xvfb(*record)
            record = None
        if own:
            display = own
            if record and record[0] != own and display_answers(record[0]):
                print("korvex: warning: this Wine prefix has its desktop on display %s, not on %s; its "
                      "windows may fail with X errors" % (record[0], own), file=sys.stderr)
            elif not record or record[0] != own:
                write_record(own, 0)
        elif record and display_answers(record[0]):
            display = record[0]
        else:
            if record:
                end_our_xvfb(*record)  # ours but silent: it serves nobody
            display, pid = start_xvfb()
            write_record(display, pid)
            start_watcher(display, pid)
        # Only a run that holds the display lock takes this lock exclusively, so this never waits long.
        fcntl.flock(users_fd, fcntl.LOCK_SH)
    print(display)


def cmd_release(users_fd):
    with display_lock():
        try:
            fcntl.flock(users_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            # Others use the prefix: the server's time-out and the watcher end what is left. The failed
            # conversion dropped our shared lock, which the programs of this run (the server, if this run
            # started it) still need: nobody else takes the lock exclusively while we hold the display
            # lock, so it comes back at once.
            fcntl.flock(users_fd, fcntl.LOCK_SH)
            return
        subprocess.run(["wineserver", "-k"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with contextlib.suppress(subprocess.TimeoutExpired):
            subprocess.run(["wineserver", "-w"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30)
        record = read_record()
        if record:
            end_our_xvfb(*record)
            remove_record(record[0])
        fcntl.flock(users_fd, fcntl.LOCK_UN)


def cmd_watch(pid, display):
    while is_our_xvfb(pid, display):
        with display_lock():
            if not prefix_in_use():
                end_process(pid)
                remove_record(display)
                return
        time.sleep(1)
    with display_lock():
        record = read_record()
        if record == (display, pid):
            remove_record(display)


# Wine's own messages when it cannot start a program, and Xlib's on an X protocol error.
WINE_FAILURE_PREFIXES = ("wine: ", "wine client error", "Application tried to create a window")
X_ERROR = "X Error of failed request"


def forward(source, sink, decoder, stderr_lines):
    """Copies a child's output stream as it comes; stderr_lines, when given, collects the lines that
    explain a failure."""
    pending = ""
    while True:
        try:
            chunk = os.read(source, 65536)
        except OSError:
            chunk = b""
        if decoder:
            text = decoder.decode(chunk, final=not chunk)
            data = text.encode("utf-8", "replace")
        else:
            data = chunk
            text = chunk.decode("utf-8", "replace") if stderr_lines is not None else ""
        if data:
            with contextlib.suppress(OSError):
                sink.write(data)
                sink.flush()
        if stderr_lines is not None:
            pending += text
            *lines, pending = pending.split("\n")
            stderr_lines.extend(l for l in lines if l.startswith(WINE_FAILURE_PREFIXES) or X_ERROR in l)
        if not chunk:
            os.close(source)
            return


def cmd_run(argv):
    ansi = argv[:1] == ["--ansi"]
    if ansi:
        argv = argv[1:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    # The program is named by the first .exe among the arguments (wine's own name says nothing).
    name = next((os.path.basename(a) for a in argv if a.lower().endswith(".exe")),
                os.path.basename(argv[0]))
    # The inherited descriptors (the prefix's users lock) go on to the program.
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, close_fds=False)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda s, _frame: proc.send_signal(s))
    notes = []

    def decoder():
        return codecs.getincrementaldecoder("gb18030")("replace") if ansi else None
    threads = [threading.Thread(target=forward, args=(stream.fileno(), sink, decoder(), lines), daemon=True)
               for stream, sink, lines in ((proc.stdout, sys.stdout.buffer, None),
                                           (proc.stderr, sys.stderr.buffer, notes))]
    for t in threads:
        t.start()
    code = proc.wait()
    # A program the script started may hold the streams open after the script ended: its later output
    # is not waited for.
    for t in threads:
        t.join(2)
    if code < 0:
        try:
            signame = signal.Signals(-code).name
        except ValueError:
            signame = "signal %d" % -code
        print("korvex: %s was ended by %s" % (name, signame), file=sys.stderr)
        return 128 - code
    x_error = any(X_ERROR in n for n in notes)
    if code == 0 and x_error:
        code = 1  # the display failed the program, whatever it returned
    if code != 0 and notes:
        what = "an X error" if x_error else "a failure of Wine"
        print("korvex: %s ended with exit code %d after %s: %s" % (name, code, what, notes[0].strip()),
              file=sys.stderr)
    return code


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "display":
        cmd_display(int(args[0]))
    elif command == "release":
        cmd_release(int(args[0]))
    elif command == "watch":
        cmd_watch(int(args[0]), args[1])
    elif command == "run":
        sys.exit(cmd_run(args))
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
