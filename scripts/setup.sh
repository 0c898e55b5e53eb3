#!/usr/bin/env bash
# scripts/setup.sh: installs everything the build and the tests need on a fresh Debian 12 machine
# (mingw-w64 cross compiler, Wine with 32-bit support, Xvfb, PCRE2 source, Lua for the benchmarks).
# Safe to run again; it returns at once when everything is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
third="$top/third_party"
pcre_ver=10.42

need_pkgs() {
    command -v i686-w64-mingw32-g++-posix >/dev/null || return 0
    command -v wine >/dev/null || return 0
    command -v Xvfb >/dev/null || return 0
    command -v xauth >/dev/null || return 0
    command -v cmake >/dev/null || return 0
    command -v ninja >/dev/null || return 0
    command -v lua5.4 >/dev/null || return 0
    [ -d /usr/src/googletest/googletest ] || return 0
    dpkg -s wine32:i386 >/dev/null 2>&1 || return 0
    dpkg -s fonts-wqy-microhei >/dev/null 2>&1 || return 0
    dpkg -s fonts-wine >/dev/null 2>&1 || return 0
    command -v import >/dev/null || return 0
    dpkg -s python3-pyftpdlib >/dev/null 2>&1 || return 0  # the network tests' FTP server
    command -v openssl >/dev/null || return 0  # their HTTPS server's certificate
    locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$' || return 0
    return 1
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if need_pkgs; then
    echo "setup: installing packages" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    # Source packages for the main suite only: the security suite serves no sources.
    if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/korvex-src.sources; then
        as_root tee /etc/apt/sources.list.d/korvex-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    fi
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends \
        g++-mingw-w64-i686-posix mingw-w64-i686-dev cmake ninja-build \
        wine wine32:i386 wine64 xvfb xauth x11-utils locales fonts-wqy-microhei fonts-wine imagemagick \
        googletest dpkg-dev python3 lua5.4 python3-pyftpdlib openssl >/dev/null
    if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
        as_root sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
        as_root locale-gen >/dev/null
    fi
fi

# PCRE2 comes as Debian's source package; our CMake builds it as a static library.
if [ ! -f "$third/pcre2/CMakeLists.txt" ]; then
    echo "setup: fetching the pcre2 source package" >&2
    mkdir -p "$third"
    tmp=$(mktemp -d)
    (cd "$tmp" && apt-get source -qq --download-only "pcre2=$pcre_ver-1" >/dev/null 2>&1 \
        || apt-get source -qq --download-only pcre2 >/dev/null)
    (cd "$tmp" && dpkg-source -x --no-check ./pcre2_*.dsc src >/dev/null)
    rm -rf "$third/pcre2"
    mv "$tmp/src" "$third/pcre2"
    rm -rf "$tmp"
fi

# Wine's 32-bit side is a 32-bit x86 Linux program. Some virtual machines boot their kernel with its
# 32-bit emulation off (dmesg: "32-bit emulation disabled"), and no such program starts there ("Exec
# format error"). On those machines 32-bit programs go through QEMU's user-mode emulator, registered
# with binfmt_misc. The backports' QEMU is the one that works here: bookworm's 7.2 spends about a
# minute starting each Wine program, the later one about a second.
runs_32bit() {
    local probe
    probe=$(mktemp "$top/.probe32.XXXXXX")  # beside the project: /tmp may be mounted noexec
    # A 32-bit ELF program of 96 bytes that exits with code 42 through int 0x80.
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
    printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000' >>"$probe"
    printf '\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000' >>"$probe"
    printf '\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010' >>"$probe"
    printf '\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000' >>"$probe"
    printf '\000\020\000\000\270\001\000\000\000\273\052\000\000\000\315\200' >>"$probe"
    chmod +x "$probe"
    local rc=0
    "$probe" 2>/dev/null || rc=$?
    rm -f "$probe"
    [ "$rc" = 42 ]
}

if ! runs_32bit; then
    echo "setup: this kernel does not run 32-bit programs; using QEMU's user-mode emulator for them" >&2
    qemu=/usr/bin/qemu-i386-static
    if [ ! -x "$qemu" ] || ! "$qemu" --version | grep -q 'version [1-9][0-9]'; then
        as_root tee /etc/apt/sources.list.d/korvex-backports.sources >/dev/null <<'BPO'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
BPO
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            -t bookworm-backports qemu-user-static >/dev/null
    fi
    binfmt=/proc/sys/fs/binfmt_misc
    [ -f "$binfmt/register" ] || as_root mount -t binfmt_misc binfmt_misc "$binfmt"
    # The F flag opens the emulator once, now: an entry made before an upgrade keeps the old one.
    [ -f "$binfmt/qemu-i386" ] && { echo -1 | as_root tee "$binfmt/qemu-i386" >/dev/null; }
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:' \
        '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:' \
        "$qemu:F" | as_root tee "$binfmt/register" >/dev/null
    if ! runs_32bit; then
        echo "setup: 32-bit programs still do not start; Wine cannot run korvex.exe here" >&2
        exit 1
    fi
fi
