#!/usr/bin/env python3
"""Hostile-input pass over every written built-in, run by CTest once per build.

    fuzz_builtins.py KORVEX_EXE [KORVEX_COMPILE_EXE]

Every row of the built-in table whose handler is written (read from the family files under src/, so a
built-in joins the pass as soon as its handler replaces BiNotImplemented) is called with each value of
HOSTILE at each argument position, the other positions holding a harmless value. Many calls share one
process; a marker line is written before each call, so that when a process dies the last marker names the
call. A process that ends without reaching its end marker and without an error report (a crash), a C++
abort ("terminate called", exit code 3) or a process that outlives its time limit fails the test, and the
call is named with the script line that made it.

Everything happens inside one throw-away folder made for the run (the working folder is three levels
below its root, so that "..\\..\\x" stays inside it) and one throw-away registry key; both are removed at
the end. Built-ins that would act outside them, block, or wait for a user follow the rules in RULES.

The default mode is bounded (a few minutes where 32-bit programs run emulated): each position gets the
CORE values and a few others in turn. KORVEX_FUZZ_SECONDS asks for the long mode: every value at every
position first, then random calls with random argument counts and values, mutated script tests and
damaged compiled scripts, until that many seconds have passed; the 10 MB text is then used as it is (the
default mode uses 1 MB, since every conversion of 10 MB costs seconds under emulation).
KORVEX_FUZZ_SEED fixes the random choices; KORVEX_FUZZ_KEEP=1 keeps the folder of the run and the scripts
of failing batches.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(TOP, "scripts", "wine-run")
MARK = "@@KXFUZZ"
ROW = re.compile(r'\{L"([A-Z0-9_]+)",\s*(-?\d+),\s*(-?\d+),\s*([^}]+?)\s*\}')

# Values at each argument position, as script expressions. $__-variables are made once per process in
# PROLOGUE; BIG_CHARS sets the size of $__big.
HOSTILE = [
    '""', "0", "-1", "1", "2147483647", "-2147483648", "9223372036854775807", "-9223372036854775808",
    "$__nan", "$__inf", "-$__inf", "1.7976931348623157e308", "4.9e-324", "-0.0", "$__big",
    '"a" & Chr(0) & "b.txt"', "ChrW(0xD800)", 'ChrW(0xDC00) & "x" & ChrW(0xD800)', '"中文名字"',
    '"..\\..\\x"', '"CON"', '"NUL"', '"AUX"', '"*"', '"%s%n%999999999d"', '"((("', "$__name300",
    "$__longpath", "$__nested", "$__emptyarr", "$__bin", "Binary(\"\")", "Default", "True",
]
HARMLESS = '"x"'
# The default mode gives each position these values and ROTATING others in turn (over the built-ins and
# positions, every value is still used many times); the long mode gives each position every value.
CORE = ['""', "-1", "9223372036854775807", "$__big", '"a" & Chr(0) & "b.txt"', "$__longpath"]
ROTATING = 3

# What a built-in may not be given freely, and why. "skip": never called; "pin N": argument N is always
# the given safe expression (hostile values still go to every other position).
SKIP = {
    # Ends or blocks the session, or blocks all input.
    "SHUTDOWN", "BLOCKINPUT",
    # Starts programs: a hostile command line could be anything.
    "RUN", "RUNWAIT", "RUNAS", "RUNASWAIT", "SHELLEXECUTE", "SHELLEXECUTEWAIT",
    # Modal dialogs without a time-out wait for a user who is not there.
    "MSGBOX", "INPUTBOX", "FILEOPENDIALOG", "FILESAVEDIALOG", "FILESELECTFOLDER",
    # Sleeping or sounding for a hostile length of time (up to 24 days) is what they are asked to do.
    "SLEEP", "BEEP",
    # Keys and the mouse reach whatever window has the focus on the display.
    "SEND", "CONTROLSEND", "MOUSECLICK", "MOUSECLICKDRAG", "MOUSEDOWN", "MOUSEUP", "MOUSEMOVE", "MOUSEWHEEL",
    # Act on other processes and windows, or on the machine outside the throw-away folder.
    "PROCESSCLOSE", "PROCESSSETPRIORITY", "WINKILL", "WINCLOSE", "WINMINIMIZEALL", "WINMINIMIZEALLUNDO",
    "FILERECYCLEEMPTY", "DRIVEMAPADD", "DRIVEMAPDEL", "DRIVESETLABEL", "CDTRAY", "SOUNDSETWAVEVOLUME",
    # Native calls and plug-ins run any code at any address they are given.
    "DLLCALL", "DLLCALLADDRESS", "PLUGINOPEN",
}
# At most this many arguments: later ones would make the call act on memory or code at any address.
MAX_ARGS = {
    "DLLSTRUCTCREATE": 1,  # the second argument places the structure at a given address
}
# Any built-in whose name holds WAIT waits for a condition with a hostile (huge) time-out.
SKIP_PATTERN = re.compile(r"WAIT")

# The window a window or control built-in may act on: the pass's own splash window, by its title.
OWN_WINDOW = '"KorvexFuzzTarget"'
# Network built-ins talk to this machine only: the address is pinned (port 9 is closed here).
LOCAL_ADDRESS = '"127.0.0.1"'
LOCAL_URL = '"http://127.0.0.1:9/x"'


def rule_for(name):
    """None to skip the built-in, else {position: pinned expression}."""
    if name in SKIP or SKIP_PATTERN.search(name):
        return None
    if name.startswith("REG"):
        return {0: "$__regkey"}  # the throw-away key; hostile subkeys are appended below
    if name.startswith(("WINGET", "WINEXISTS", "WINACTIVE", "WINLIST", "CONTROLGET")):
        return {}  # reading any window is harmless
    if name.startswith(("WIN", "CONTROL", "STATUSBAR")):
        return {0: OWN_WINDOW}
    if name.startswith(("TCPCONNECT", "UDPOPEN", "UDPBIND", "TCPLISTEN", "PING", "TCPNAMETOIP")):
        return {0: LOCAL_ADDRESS}
    if name.startswith("INET"):
        return {0: LOCAL_URL}
    return {}


def read_table():
    """(name, min, max) of every built-in whose handler is written, from the family files."""
    rows = []
    for folder, _, files in os.walk(os.path.join(TOP, "src")):
        for f in sorted(files):
            if not f.endswith(".cpp"):
                continue
            with open(os.path.join(folder, f), encoding="utf-8") as fh:
                for m in ROW.finditer(fh.read()):
                    name, lo, hi, handler = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
                    if handler != "BiNotImplemented":
                        rows.append((name, lo, hi))
    return sorted(set(rows))


def prologue(root, work, regkey, big_chars, written):
    q = lambda s: '"' + s.replace('"', '""') + '"'
    return "\n".join([
        "Global $__root = " + q(root),
        "Global $__work = " + q(work),
        "Global $__regkey = " + q(regkey),
        "Global $__r",
        "FileChangeDir($__work)",
        "Global $__nan = Sqrt(-1), $__inf = 1 / 0",
        'Global $__big = "0123456789abcdef"',
        "While StringLen($__big) < %d" % big_chars,
        "    $__big &= $__big",
        "WEnd",
        'Global $__name300 = StringLeft(StringReplace($__big, "0", "n"), 300)',
        'Global $__longpath = "\\\\?\\" & $__root & "\\" & '
        'StringLeft(StringReplace($__big, "f", "\\"), 33000)',
        "Global $__inner[2] = [1, \"two\"]",
        "Global $__nested[3] = [$__inner, 2, 3]",
        "$__nested[1] = $__nested",
        "Global $__emptyarr[1]",
        'Global $__bin = Binary("0x00FF7F80FFFE0000")',
        # The window that window and control built-ins may act on, once the splash built-in is written.
        ('SplashTextOn(' + OWN_WINDOW + ', "fuzz", 200, 80, 0, 0, 16)') if "SPLASHTEXTON" in written else "",
        "",
    ])


def call_line(name, args):
    line = "$__r = %s(%s)" % (name, ", ".join(args))
    if name == "FILECHANGEDIR":
        line += " + FileChangeDir($__work)"  # back into the throw-away folder at once
    return line


def build_args(name, lo, hi, rule, position, value):
    count = max(lo, position + 1)
    args = [HARMLESS] * count
    args[position] = value
    for pos, pinned in rule.items():
        if pos < count:
            if name.startswith("REG") and pos == position:
                args[pos] = '$__regkey & "\\" & ' + value
            else:
                args[pos] = pinned
    return args


def positions(hi):
    """The argument positions tried: all of them up to ten, then only the last (for BITAND and its kin,
    which take up to 255 arguments of the same kind)."""
    return list(range(min(hi, 10))) + ([hi - 1] if hi > 10 else [])


def systematic_calls(table, every_value):
    calls = []
    others = [v for v in HOSTILE if v not in CORE]
    turn = 0
    for name, lo, hi in table:
        rule = rule_for(name)
        if rule is None:
            continue
        hi = min(hi, MAX_ARGS.get(name, hi))
        if lo == 0:
            calls.append((name, []))
        for position in positions(hi):
            values = HOSTILE
            if not every_value:
                values = CORE + [others[(turn + k) % len(others)] for k in range(ROTATING)]
                turn += ROTATING
            for value in values:
                if rule.get(position) is not None and not name.startswith("REG"):
                    continue
                calls.append((name, build_args(name, lo, hi, rule, position, value)))
    return calls


def random_calls(table, rng, n):
    usable = [(name, lo, min(hi, MAX_ARGS.get(name, hi)), rule_for(name))
              for name, lo, hi in table if rule_for(name) is not None]
    calls = []
    for _ in range(n):
        name, lo, hi, rule = rng.choice(usable)
        count = rng.randint(lo, hi)
        args = [rng.choice(HOSTILE) for _ in range(count)]
        for pos, pinned in rule.items():
            if pos < count:
                args[pos] = ('$__regkey & "\\" & ' + args[pos]) if name.startswith("REG") else pinned
        calls.append((name, args))
    return calls


class Findings:
    def __init__(self):
        self.items = []
        self.processes = 0
        self.calls = 0
        self.reports = 0

    def add(self, kind, what, detail=""):
        self.items.append("%s: %s%s" % (kind, what, (" (" + detail + ")") if detail else ""))
        print("FINDING %s: %s %s" % (kind, what, detail), flush=True)


def korvex_command(exe, script):
    return [WINE_RUN, exe, "/ErrorStdOut", "/Korvex3ExecuteScript", winpath(script)]


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_program(cmd, cwd, timeout):
    """(exit code or None on time-out, stdout text, stderr text). The output goes to files, not pipes: a
    wineserver that the run starts inherits them and outlives the program by minutes."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            # The whole group: wine-run and the Windows process under it.
            try:
                os.killpg(proc.pid, 9)
            except ProcessLookupError:
                pass
            proc.wait()
            code = None
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("gb18030", "replace"), err.read().decode("gb18030", "replace")


def run_batch(exe, ctx, calls, findings, timeout):
    """Runs calls in one process and then again from the call after any that ended the process."""
    start = 0
    while start < len(calls):
        batch = calls[start:]
        lines = [prologue(ctx["root"], winpath(ctx["work"]), ctx["regkey"], ctx["big"], ctx["written"])]
        for i, (name, args) in enumerate(batch):
            lines.append('ConsoleWrite(@LF & "%s %d" & @LF)' % (MARK, i))
            lines.append(call_line(name, args))
        lines.append('ConsoleWrite(@LF & "%s END" & @LF)' % MARK)
        script = os.path.join(ctx["uroot"], "batch.kx3")
        with open(script, "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        code, out, err = run_program(korvex_command(exe, script), ctx["work"], timeout)
        findings.processes += 1
        marks = [int(m) for m in re.findall(r"\n%s (\d+)\n" % MARK, out)]
        last = marks[-1] if marks else -1
        findings.calls += last + 1
        if "\n%s END\n" % MARK in out and code == 0:
            return
        tail = out[out.rfind("\n%s %d\n" % (MARK, last)):] if last >= 0 else out
        what = ("%s(%s)" % (batch[last][0], ", ".join(batch[last][1])))[:300] if last >= 0 else "the prologue"
        if code is None:
            findings.add("time-out", what, "no end after %d s" % timeout)
            keep_failure(ctx, script, what)
        elif "terminate called" in err or code == 3:
            findings.add("abort", what, err.strip().splitlines()[-1][:200] if err.strip() else "exit 3")
            keep_failure(ctx, script, what)
        elif "==> " in tail or "Error allocating memory." in tail:
            findings.reports += 1  # a fatal error or the allocation-failure report: an orderly end
        else:
            findings.add("death without a report", what, "exit code %s" % code)
            keep_failure(ctx, script, what)
        if last < 0:
            findings.add("the prologue failed", out.strip()[-300:])
            return
        start += last + 1


def keep_failure(ctx, script, what):
    if os.environ.get("KORVEX_FUZZ_KEEP"):
        target = os.path.join(ctx["keep"], "failure_%d.kx3" % len(os.listdir(ctx["keep"])))
        shutil.copy(script, target)
        print("  kept as", target, flush=True)


# --- Long mode: mutated script tests and damaged compiled scripts ----------------------------------------

# A mutated script may name any built-in it likes; those that act outside the throw-away folder are not
# run at all, and neither are absolute paths, folder macros (replaced by the throw-away root first) or
# includes.
UNSAFE_IN_SCRIPTS = re.compile(
    r"\b(RUN\w*|SHELLEXECUTE\w*|SHUTDOWN|BLOCKINPUT|SEND|CONTROLSEND|MOUSE\w+|PROCESSCLOSE|"
    r"PROCESSSETPRIORITY|"
    r"WINKILL|WINCLOSE|WINMINIMIZEALL\w*|FILERECYCLEEMPTY|DRIVE\w+|CDTRAY|SOUNDSETWAVEVOLUME|DLL\w+|"
    r"PLUGIN\w+|REG\w+|OBJ\w+|INET\w+|TCP\w+|UDP\w+|PING|MSGBOX|INPUTBOX|FILE\w*DIALOG|FILESELECTFOLDER|"
    r"BEEP|\w*WAIT\w*|HOTKEYSET|ENVUPDATE|FILEINSTALL|FILECHANGEDIR|EXECUTE|EVAL|CALL|ASSIGN)\b|"
    r"[A-Za-z]:\\|\\\\|(\.\.[\\/]){3}|#include|"
    r"@KORVEXEXE|@COMSPEC", re.I)
FOLDER_MACROS = re.compile(r"@(TEMPDIR|SCRIPTDIR|WORKINGDIR|WINDOWSDIR|SYSTEMDIR|PROGRAMFILESDIR|APPDATA\w*|"
                           r"USERPROFILEDIR|HOMEDRIVE|HOMEPATH|DESKTOP\w*|MYDOCUMENTSDIR|\w*COMMONFILESDIR|"
                           r"STARTMENU\w*|STARTUP\w*|PROGRAMS\w*|FAVORITES\w*|LOCALAPPDATADIR|"
                           r"DOCUMENTSCOMMONDIR|SCRIPTFULLPATH)\b", re.I)


def script_tests():
    found = []
    for folder, _, files in os.walk(os.path.join(TOP, "tests", "scripts")):
        for f in files:
            if f.endswith(".kx3"):
                found.append(os.path.join(folder, f))
    return sorted(found)


def mutate(text, other, rng):
    lines = text.split("\n")
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(7)
        i = rng.randrange(len(lines)) if lines else 0
        if not lines:
            lines = [""]
        if kind == 0:  # splice a line of another script
            lines.insert(i, rng.choice(other.split("\n")))
        elif kind == 1:
            del lines[i]
        elif kind == 2:  # duplicate a stretch (deeper nesting, repeated blocks)
            j = min(len(lines), i + rng.randint(1, 8))
            lines[i:i] = lines[i:j] * rng.randint(1, 50)
        elif kind == 3 and lines[i]:  # change characters
            s = list(lines[i])
            for _ in range(rng.randint(1, 5)):
                s[rng.randrange(len(s))] = rng.choice('()[]"\',&=$@.;_ 0123456789xX\t' + "\u4e2d\ud7ff\ufffd")
            lines[i] = "".join(s)
        elif kind == 4:  # a hostile value in place of a literal
            lines[i] = re.sub(r'"[^"\n]*"|\b\d+\b', lambda m: rng.choice(HOSTILE), lines[i], count=1)
        elif kind == 5:  # cut a line
            lines[i] = lines[i][: rng.randrange(len(lines[i]) + 1)]
        else:  # nest it deeply
            depth = rng.randint(10, 400)
            if rng.random() < 0.5:
                lines[i] = "(" * depth + lines[i] + ")" * depth
            else:
                lines[i] = lines[i] + " & (" * depth + "1" + ")" * depth
    return "\n".join(lines)


def run_mutations(exe, compiler, ctx, findings, rng, deadline, timeout):
    tests = script_tests()
    root = ctx["root"]
    uroot = ctx["uroot"]
    while time.time() < deadline:
        a, b = rng.choice(tests), rng.choice(tests)
        with open(a, encoding="utf-8-sig", errors="replace") as f:
            text = f.read()
        with open(b, encoding="utf-8-sig", errors="replace") as f:
            other = f.read()
        quoted_root = '"' + root + '"'
        text = FOLDER_MACROS.sub(quoted_root, text)
        other = FOLDER_MACROS.sub(quoted_root, other)
        mutated = mutate(text, other, rng)
        if UNSAFE_IN_SCRIPTS.search(mutated.replace(root, "")):
            continue
        script = os.path.join(uroot, "mutated.kx3")
        with open(script, "w", encoding="utf-8", newline="\r\n") as f:
            f.write(mutated)
        compiled = rng.random() < 0.25 and compiler
        if compiled:
            target = os.path.join(uroot, "mutated.k3x")
            code, out, err = run_program([WINE_RUN, compiler, winpath(script), winpath(target)], ctx["work"],
                                         timeout)
            findings.processes += 1
            if code != 0 or not os.path.exists(target):
                continue
            data = bytearray(open(target, "rb").read())
            for _ in range(rng.randint(0, 3)):  # damage it, or not
                if data:
                    data[rng.randrange(len(data))] = rng.randrange(256)
            if rng.random() < 0.2:
                data = data[: rng.randrange(len(data) + 1)]
            with open(target, "wb") as f:
                f.write(data)
            script = target
        code, out, err = run_program(korvex_command(exe, script), ctx["work"], timeout)
        findings.processes += 1
        findings.calls += 1
        label = "%s%s mutated" % (os.path.relpath(a, TOP), " compiled" if compiled else "")
        if code is None:
            # A mutated loop may never end: a time-out here is reported but does not fail the run.
            print("note: time-out of", label, flush=True)
            ctx["mutation_timeouts"] += 1
        elif "terminate called" in err or code == 3:
            findings.add("abort", label)
            keep_failure(ctx, script, label)
        elif code not in (0, 1) and "==> " not in out and "Error allocating memory." not in out:
            # Scripts may end with any exit code of their own; a crash under Wine shows as a code without
            # a report and with Wine's fault notice on standard error.
            if "page fault" in err or "Unhandled exception" in err or "segfault" in err.lower():
                findings.add("death without a report", label, "exit code %s" % code)
                keep_failure(ctx, script, label)


def main():
    exe = os.path.abspath(sys.argv[1])
    compiler = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    long_seconds = float(os.environ.get("KORVEX_FUZZ_SECONDS", "0") or 0)
    seed = int(os.environ.get("KORVEX_FUZZ_SEED", str(int(time.time()))))
    rng = random.Random(seed)
    table = read_table()
    root = tempfile.mkdtemp(prefix="korvex_fuzz_")
    work = os.path.join(root, "w1", "w2", "w3")
    os.makedirs(work)
    keep = os.path.join(root, "kept")
    os.makedirs(keep)
    regkey = "HKCU\\Software\\KorvexFuzz_%d" % os.getpid()
    ctx = {"root": winpath(root), "uroot": root, "work": work, "regkey": regkey, "keep": keep,
           "big": 10 * 1024 * 1024 if long_seconds else 1024 * 1024, "mutation_timeouts": 0,
           "written": {name for name, _, _ in table}}
    findings = Findings()
    started = time.time()
    print("seed %d, %d written built-ins, %d skipped" %
          (seed, len(table), sum(1 for n, _, _ in table if rule_for(n) is None)), flush=True)
    try:
        calls = systematic_calls(table, every_value=bool(long_seconds))
        batch = int(os.environ.get("KORVEX_FUZZ_BATCH", "400"))
        for i in range(0, len(calls), batch):
            run_batch(exe, ctx, calls[i:i + batch], findings, timeout=240)
            print("%d of %d calls, %.0f s" % (min(i + batch, len(calls)), len(calls), time.time() - started),
                  flush=True)
        if long_seconds:
            deadline = started + long_seconds
            while time.time() < deadline:
                run_batch(exe, ctx, random_calls(table, rng, batch), findings, timeout=240)
                run_mutations(exe, compiler, ctx, findings, rng, min(deadline, time.time() + 120), timeout=60)
    finally:
        subprocess.run([WINE_RUN, "reg", "delete", regkey, "/f"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if not os.environ.get("KORVEX_FUZZ_KEEP"):
            shutil.rmtree(root, ignore_errors=True)
    print("%d processes, %d calls, %d orderly error reports, %d findings, %d mutation time-outs, %.0f s" %
          (findings.processes, findings.calls, findings.reports, len(findings.items),
           ctx["mutation_timeouts"], time.time() - started), flush=True)
    for item in findings.items:
        print("  " + item)
    return 1 if findings.items else 0


if __name__ == "__main__":
    sys.exit(main())
