#!/usr/bin/env bash
# bench/inetget.sh: 200 MB from a loopback HTTP server (the network tests' own) fetched by curl into a
# file, then by INETGET into a file in the foreground and in the background and by INETREAD into memory
# under Wine; prints the times, checks the files byte for byte, and the peak working set of the INETREAD run.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"
unset http_proxy https_proxy ftp_proxy no_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY NO_PROXY
folder=$(mktemp -d /tmp/korvex_inetget.XXXXXX)
trap 'touch "$folder/http.stop"; sleep 0.3; rm -rf "$folder"; korvex_stop_all' EXIT
size=$((200 * 1024 * 1024))
python3 "$top/tests/scripts/network/_servers.py" http "$folder" 600 </dev/null >/dev/null 2>&1 &
for _ in $(seq 100); do [ -f "$folder/http.port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$folder/http.port")/big?$size"
curl -s -o "$folder/reference" "$url"  # warms the server's page cache and gives the file to compare
want=$(sha256sum <"$folder/reference" | cut -d' ' -f1)
check() { [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$want" ] && echo byte-exact || echo MISMATCH; }
winfolder="Z:${folder//\//\\}"
for run in 1 2 3; do
    echo "run $run"
    echo "  curl into a file:          $(seconds curl -s -o "$folder/curl" "$url") s, $(check "$folder/curl")"
    echo "  INETGET, foreground:       $(seconds run_kx "$top/bench/inetget.kx3" "$url" "$winfolder\\fore" 0) s, $(check "$folder/fore")"
    echo "  INETGET, background:       $(seconds run_kx "$top/bench/inetget.kx3" "$url" "$winfolder\\back" 1) s, $(check "$folder/back")"
    rm -f "$folder/curl" "$folder/fore" "$folder/back"
done
echo "  INETREAD into memory:      $(run_kx "$top/bench/inetget.kx3" "$url" "" 2)"
echo "  (an empty script's start: $(seconds run_kx "$top/bench/empty.kx3") s, included in the times above)"
