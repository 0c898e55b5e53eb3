# scripts/wine_env.sh: sourced by the launcher and the test scripts. One private Wine prefix under the
# build folder, a persistent wineserver, an Xvfb display when none is given, and code page 936.
KORVEX_TOP=${KORVEX_TOP:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KORVEX_BUILD=${KORVEX_BUILD:-$KORVEX_TOP/build}
# The folder of the build that scripts/build.sh makes for the current KORVEX_PGO (see there): the
# optimised build in release/ with KORVEX_PGO=1, the development build otherwise. Both share one prefix.
korvex_build_dir() {
    if [ "${KORVEX_PGO:-0}" = 1 ]; then echo "$KORVEX_BUILD/release"; else echo "$KORVEX_BUILD"; fi
}
# Exported, so that the runs a test starts with KORVEX_BUILD naming build/release keep this prefix.
export KORVEX_WINEPREFIX=${KORVEX_WINEPREFIX:-$KORVEX_BUILD/wineprefix}
export WINEPREFIX=$KORVEX_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers (they would ask questions nobody answers) and no crash debugger (it would
# wait for an answer too, and a test would hang instead of failing).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winedbg.exe=d}
# A shell started before the set-up generated this locale cannot switch to it (the C library reads
# the list of locales once per process) and would warn; the programs it starts can, and they are what
# needs it. So the shell's warning is dropped, and a locale that is really missing is named instead.
export LC_ALL=${KORVEX_LOCALE:-zh_CN.UTF-8} 2>/dev/null
if [ "$(locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ] && [ "$LC_ALL" != C ] && [ "$LC_ALL" != POSIX ]; then
    echo "korvex: the locale $LC_ALL is not installed (scripts/setup.sh generates it);" \
        "texts outside code page 1252 are lost" >&2
fi
# Set when 32-bit programs run through QEMU's user-mode emulator (see scripts/setup.sh), for the few
# tests that read something the emulator reports wrongly.
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then export KORVEX_EMULATED_32BIT=1; fi
# Debian's interpreter, which the set-up installs: a version manager's shim in PATH may take seconds.
if [ -x /usr/bin/python3 ]; then korvex_python=/usr/bin/python3; else korvex_python=python3; fi

# The descriptor through which this run holds the prefix's users lock (see scripts/wine_session.py).
korvex_users_fd=

# Sets DISPLAY to the prefix's display: the one DISPLAY names already, the one other runs of the prefix
# use, or an Xvfb started for it. Inside a run that has set everything up (the test runner's tests),
# there is nothing to do.
korvex_ensure_display() {
    [ -n "${DISPLAY:-}" ] && [ -n "${KORVEX_WINESERVER_UP:-}" ] && return 0
    mkdir -p "$WINEPREFIX" || return 1
    [ -n "$korvex_users_fd" ] || exec {korvex_users_fd}>>"$WINEPREFIX/.korvex-users.lock"
    local display
    display=$("$korvex_python" "$KORVEX_TOP/scripts/wine_session.py" display "$korvex_users_fd") || return 1
    export DISPLAY=$display
}

# Creates the prefix once and gives it a virtual desktop; a marker file says it is complete. Without a
# window manager on the display, Wine's stand-alone notification area waits two seconds for the display
# each time it hides (when the last tray icon goes), and the next program's icon waits behind it. In a
# virtual desktop the tray lives in the desktop's task bar and nothing waits.
korvex_ensure_prefix() {
    [ -f "$WINEPREFIX/.korvex-ready-2" ] && return 0
    mkdir -p "$WINEPREFIX"
    # Runs that start at the same time make the prefix once: the others wait here. Wine's programs must
    # not inherit the lock (a server that held it would keep them waiting).
    local lock created=
    exec {lock}>>"$WINEPREFIX/.korvex-prefix.lock"
    flock -x "$lock"
    if [ ! -f "$WINEPREFIX/.korvex-ready-2" ]; then
        if [ ! -f "$WINEPREFIX/.korvex-ready" ]; then
            echo "korvex: creating the Wine prefix (once)" >&2
            wineboot -i >/dev/null 2>&1 {lock}>&- || true
            created=1
        fi
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f {lock}>&- >/dev/null 2>&1 || true
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f {lock}>&- \
            >/dev/null 2>&1 || true
        # A new prefix is complete once its first server has written it out and gone.
        if [ -n "$created" ]; then wineserver -w {lock}>&-; fi
        touch "$WINEPREFIX/.korvex-ready" "$WINEPREFIX/.korvex-ready-2"
    fi
    exec {lock}>&-
}

# Starts a wineserver that stays for $1 seconds after the last program (default 300), and
# the prefix's background services with no inherited output: a service that inherited a test's
# standard output would keep its pipe open, and the test runner would wait for it forever.
korvex_start_wineserver() {
    [ -n "${KORVEX_WINESERVER_UP:-}" ] && return 0
    wineserver "-p${1:-300}" >/dev/null 2>&1 || true
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    export KORVEX_WINESERVER_UP=1
}

# Ends the wineserver and the display this run started when no other run uses the prefix; otherwise
# leaves them to the server's persistence time (and the display's watcher). Programs of other runs are
# never ended here.
korvex_stop_all() {
    if [ -n "$korvex_users_fd" ]; then
        "$korvex_python" "$KORVEX_TOP/scripts/wine_session.py" release "$korvex_users_fd"
        exec {korvex_users_fd}>&-
        korvex_users_fd=
    fi
    unset KORVEX_WINESERVER_UP
}
