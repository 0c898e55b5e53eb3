# scripts/wine_env.sh: sourced by the launcher and the test scripts. One private Wine prefix under the
# build folder, a persistent wineserver, an Xvfb display when none is given, and code page 936.
KORVEX_TOP=${KORVEX_TOP:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KORVEX_BUILD=${KORVEX_BUILD:-$KORVEX_TOP/build}
export WINEPREFIX=${KORVEX_WINEPREFIX:-$KORVEX_BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers (they would ask questions nobody answers) and no crash debugger (it would
# wait for an answer too, and a test would hang instead of failing).
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=;winedbg.exe=d}
export LC_ALL=${KORVEX_LOCALE:-zh_CN.UTF-8}
# Set when 32-bit programs run through QEMU's user-mode emulator (see scripts/setup.sh), for the few
# tests that read something the emulator reports wrongly.
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then export KORVEX_EMULATED_32BIT=1; fi

korvex_xvfb_pid=

# Starts Xvfb on a free display unless DISPLAY is already set.
korvex_ensure_display() {
    [ -n "${DISPLAY:-}" ] && return 0
    local n
    for n in $(seq 90 140); do
        # A lock whose server is gone (a killed run) is stale: clear it instead of skipping the display.
        if [ -e "/tmp/.X$n-lock" ]; then
            local owner
            owner=$(tr -dc '0-9' <"/tmp/.X$n-lock" 2>/dev/null)
            if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
            rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
        fi
        [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        korvex_xvfb_pid=$!
        local i
        for i in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        export DISPLAY=":$n"
        return 0
    done
    echo "korvex: no free X display for Xvfb" >&2
    return 1
}

# Creates the prefix once and gives it a virtual desktop; a marker file says it is complete. Without a
# window manager on the display, Wine's stand-alone notification area waits two seconds for the display
# each time it hides (when the last tray icon goes), and the next program's icon waits behind it. In a
# virtual desktop the tray lives in the desktop's task bar and nothing waits.
korvex_ensure_prefix() {
    [ -f "$WINEPREFIX/.korvex-ready-2" ] && return 0
    mkdir -p "$WINEPREFIX"
    local created=
    if [ ! -f "$WINEPREFIX/.korvex-ready" ]; then
        echo "korvex: creating the Wine prefix (once)" >&2
        wineboot -i >/dev/null 2>&1 || true
        created=1
    fi
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1 || true
    # A new prefix is complete once its first server has written it out and gone.
    if [ -n "$created" ]; then wineserver -w; fi
    touch "$WINEPREFIX/.korvex-ready" "$WINEPREFIX/.korvex-ready-2"
}

# Starts a wineserver that stays for $1 seconds after the last program (default: until killed), and
# the prefix's background services with no inherited output: a service that inherited a test's
# standard output would keep its pipe open, and the test runner would wait for it forever.
korvex_start_wineserver() {
    [ -n "${KORVEX_WINESERVER_UP:-}" ] && return 0
    wineserver "-p${1:-}" >/dev/null 2>&1 || true
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    export KORVEX_WINESERVER_UP=1
}

korvex_stop_all() {
    wineserver -k >/dev/null 2>&1 || true
    unset KORVEX_WINESERVER_UP
    korvex_stop_display
}

korvex_stop_display() {
    if [ -n "$korvex_xvfb_pid" ]; then
        kill "$korvex_xvfb_pid" 2>/dev/null || true
        wait "$korvex_xvfb_pid" 2>/dev/null || true
        korvex_xvfb_pid=
    fi
}
