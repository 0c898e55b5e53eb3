#!/usr/bin/env python3
"""Runs one script test under Wine and compares its standard output and exit code.

A test is NAME.kx3 with NAME.expected beside it. The first line of NAME.expected is "exit N" (the
Windows exit code; Wine passes on only its low 8 bits); the rest is the expected standard output,
decoded from code page 936. In the expectation, {DIR} stands for the Windows path of the script's
folder and {EXE} for the Windows path of korvex.exe. A line "; test-cmdline: ..." in the script
replaces the default arguments "/ErrorStdOut /Korvex3ExecuteScript {SCRIPT}" (split like a shell
line, with the same placeholders). A line "; test-stdin: TEXT" feeds TEXT (perhaps empty) to the program
through a pipe that is closed after it; without one, the program inherits the runner's standard input. Set
KORVEX_UPDATE=1 to rewrite the expectation from the run.

KORVEX_TEST_MODE=k3x or exe runs the same test compiled: the script is first compiled with
korvex-compile.exe (beside korvex.exe, or KORVEX_COMPILER) into the build folder, then run from the
.k3x file with korvex.exe, or as an executable with the script attached (the pair
"/Korvex3ExecuteScript {SCRIPT}" is then left out of the arguments). The expectation is the same, with
two differences that compiling makes by design: the compiled file's path is read as the script's (the
files beside the script are linked into its folder, so fixtures are found through @SCRIPTDIR), and
a run-time error report is compared by its message only (a compiled script reports the line index
without line text or caret). A script that does not compile must make the compiler print the
expected output and exit with the expected code, as a load error does when run from source. A comment
line containing "test-source-only" skips the test in these modes (exit code 77), for scripts that
observe how they were started (@COMPILED, @SCRIPTLINENUMBER, CMDLINERAW).
"""
import difflib
import os
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS_ROOT = os.path.join(os.path.dirname(HERE), "tests", "scripts")
SKIPPED = 77

# A run-time error report from source: header, line text, caret line. Compiled: the header alone, naming
# the script itself and a line index.
SOURCE_RUNTIME_ERROR = re.compile(r"^[^\n]* \(-?\d+\) : ==> ([^\n]*):\n[^\n]*\n[^\n]*\n", re.M)
COMPILED_RUNTIME_ERROR = r"^%s \(\d+\) : ==> ([^\n]*):\n"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Wine takes its proxy from these: the network tests talk to servers on 127.0.0.1 only.
PROXY_VARIABLES = ("http_proxy", "https_proxy", "ftp_proxy", "no_proxy", "all_proxy")


def run(cmd, cwd, stdin_bytes=None):
    env = {k: v for k, v in os.environ.items() if k.lower() not in PROXY_VARIABLES}
    try:
        return subprocess.run(cmd, input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=300, cwd=cwd, env=env)
    except subprocess.TimeoutExpired:
        print("TIMEOUT running", " ".join(cmd))
        return None


def decode(proc, replacements):
    out = proc.stdout.decode("gb18030", "replace").replace("\r\n", "\n")
    for key, value in replacements:
        out = out.replace(key, value)
    return out


def compiled_paths(exe, script, mode):
    """Where the compiled form of a test goes: the build folder, by mode and by the test's family."""
    rel = os.path.relpath(script, TESTS_ROOT)
    if rel.startswith(".."):
        rel = os.path.basename(script)
    base = os.path.join(os.path.dirname(os.path.abspath(exe)), "compiled", mode, rel[: -len(".kx3")])
    os.makedirs(os.path.dirname(base), exist_ok=True)
    return base + (".k3x" if mode == "k3x" else ".exe")


def mirror_siblings(script, target):
    """Links the files beside the script into the compiled script's folder, so that a script still finds
    its fixtures through @SCRIPTDIR; the compiled file itself is never a link into the source tree."""
    if os.path.islink(target):
        os.remove(target)
    folder = os.path.dirname(target)
    for name in os.listdir(os.path.dirname(script)):
        link = os.path.join(folder, name)
        if link != target and not os.path.lexists(link):
            try:
                os.symlink(os.path.join(os.path.dirname(script), name), link)
            except FileExistsError:  # the other compiled mode of the same folder got there first
                pass


def compiled_arguments(args, mode, target):
    if mode == "k3x":
        return [a.replace("{SCRIPT}", target) for a in args]
    out = []
    i = 0
    while i < len(args):
        if args[i].lower() == "/korvex3executescript" and i + 1 < len(args) and args[i + 1] == "{SCRIPT}":
            i += 2
            continue
        out.append(args[i].replace("{SCRIPT}", target))
        i += 1
    return out


def main():
    exe, script = sys.argv[1], os.path.abspath(sys.argv[2])
    mode = os.environ.get("KORVEX_TEST_MODE", "source") or "source"
    expected_path = script[: -len(".kx3")] + ".expected"
    subst = {"{DIR}": windows_path(os.path.dirname(script)), "{SCRIPT}": windows_path(script),
             "{EXE}": windows_path(exe)}
    with open(script, "rb") as f:
        head = f.read(4096).decode("utf-8", "replace")
    m = re.search(r"^; test-cmdline:(.*)$", head, re.M)
    args = shlex.split(m.group(1)) if m else ["/ErrorStdOut", "/Korvex3ExecuteScript", "{SCRIPT}"]
    m = re.search(r"^; test-stdin:(.*)$", head, re.M)
    stdin_bytes = m.group(1)[1:].encode("gb18030") if m else None
    wine_run = os.path.join(HERE, "wine-run")
    output_replacements = []
    compiled_target = None
    normalise_errors = False

    if mode == "source":
        for key, value in subst.items():
            args = [a.replace(key, value) for a in args]
        proc = run([wine_run, exe] + args, os.path.dirname(script), stdin_bytes)
    else:
        if re.search(r"^;.*\btest-source-only\b", head, re.M):
            print("skipped: the test observes how the script was started (test-source-only)")
            return SKIPPED
        compiled_target = compiled_paths(exe, script, mode)
        mirror_siblings(script, compiled_target)
        compiler = os.environ.get("KORVEX_COMPILER") or os.path.join(os.path.dirname(exe), "korvex-compile.exe")
        target = windows_path(compiled_target)
        tool_args = [target] if mode == "k3x" else ["/exe", target]
        proc = run([wine_run, compiler, windows_path(script)] + tool_args, os.path.dirname(script))
        if proc is not None and proc.returncode == 0:
            args = compiled_arguments(args, mode, target)
            for key, value in subst.items():
                args = [a.replace(key, value) for a in args]
            program = exe if mode == "k3x" else compiled_target
            proc = run([wine_run, program] + args, os.path.dirname(script), stdin_bytes)
            output_replacements = [(target, subst["{SCRIPT}"]),
                                   (windows_path(os.path.dirname(compiled_target)), subst["{DIR}"])]
            normalise_errors = True
    if proc is None:
        return 1

    out = decode(proc, output_replacements)
    # A script that cannot test here (say, pinging without the right to) exits 77 after a line "skipped: ...".
    if proc.returncode == SKIPPED and out.startswith("skipped:"):
        print(out.strip())
        return SKIPPED
    for key, value in subst.items():
        out = out.replace(value, key)
    if os.environ.get("KORVEX_UPDATE") and mode == "source":
        with open(expected_path, "w", encoding="utf-8", newline="\n") as f:
            f.write("exit %d\n%s" % (proc.returncode if proc.returncode < 128 else proc.returncode - 256, out))
    with open(expected_path, encoding="utf-8") as f:
        first, _, expected = f.read().partition("\n")
    if normalise_errors:
        expected = SOURCE_RUNTIME_ERROR.sub(r"==> \1:\n", expected)
        own_path = re.escape("{DIR}\\" + os.path.basename(script))
        out = re.sub(COMPILED_RUNTIME_ERROR % own_path, r"==> \1:\n", out, flags=re.M)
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
    # A copy of korvex.exe per test adds up; a failing one stays for a closer look.
    if ok and mode == "exe" and compiled_target and os.path.exists(compiled_target):
        os.remove(compiled_target)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
