#!/usr/bin/env python3
"""Runs one script test under Wine and compares its standard output and exit code.

A test is NAME.kx3 with NAME.expected beside it. The first line of NAME.expected is "exit N" (the
Windows exit code; Wine passes on only its low 8 bits); the rest is the expected standard output,
decoded from code page 936. In the expectation, {DIR} stands for the Windows path of the script's
folder and {EXE} for the Windows path of korvex.exe. A line "; test-cmdline: ..." in the script
replaces the default arguments "/ErrorStdOut /Korvex3ExecuteScript {SCRIPT}" (split like a shell
line, with the same placeholders). Set KORVEX_UPDATE=1 to rewrite the expectation from the run.
"""
import difflib
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    exe, script = sys.argv[1], os.path.abspath(sys.argv[2])
    expected_path = script[: -len(".kx3")] + ".expected"
    subst = {"{DIR}": windows_path(os.path.dirname(script)), "{SCRIPT}": windows_path(script),
             "{EXE}": windows_path(exe)}
    with open(script, "rb") as f:
        head = f.read(4096).decode("utf-8", "replace")
    m = re.search(r"^; test-cmdline:(.*)$", head, re.M)
    args = shlex.split(m.group(1)) if m else ["/ErrorStdOut", "/Korvex3ExecuteScript", "{SCRIPT}"]
    for key, value in subst.items():
        args = [a.replace(key, value) for a in args]
    cmd = [os.path.join(HERE, "wine-run"), exe] + args
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300,
                              cwd=os.path.dirname(script))
    except subprocess.TimeoutExpired:
        print("TIMEOUT running", " ".join(cmd))
        return 1
    out = proc.stdout.decode("gb18030", "replace").replace("\r\n", "\n")
    for key, value in subst.items():
        out = out.replace(value, key)
    if os.environ.get("KORVEX_UPDATE"):
        with open(expected_path, "w", encoding="utf-8", newline="\n") as f:
            f.write("exit %d\n%s" % (proc.returncode if proc.returncode < 128 else proc.returncode - 256, out))
    with open(expected_path, encoding="utf-8") as f:
        first, _, expected = f.read().partition("\n")
    want_code = int(first.split()[1])
    ok = True
    if proc.returncode != (want_code & 0xFF):
        print("exit code %d, expected %d (low 8 bits %d)" % (proc.returncode, want_code, want_code & 0xFF))
        ok = False
    if out != expected:
        print("standard output differs:")
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                                   "expected", "actual"))
        ok = False
    if not ok and proc.stderr:
        print("standard error:\n" + proc.stderr.decode("gb18030", "replace"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
