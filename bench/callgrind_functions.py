# bench/callgrind_functions.py EXE N CALLGRIND_FILE...: of the files written for EXE's process (the one
# with the most instructions), the total and the N functions of EXE with the highest own counts. callgrind
# cannot read the Windows executable's symbols, so its addresses are looked up in EXE's symbol table.
import re
import subprocess
import sys

from pe_symbols import Symbols

exe, most, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
symbols = Symbols(exe, "x86_64-w64-mingw32-nm")


def total_of(path):
    with open(path, errors="replace") as f:
        text = f.read()
    if "korvex" not in (re.search(r"^cmd:.*$", text, re.M) or [""])[0].lower():
        return -1
    m = re.search(r"^(?:summary|totals):\s+(\d+)", text, re.M)
    return int(m.group(1)) if m else -1


main = max(files, key=total_of)
print(f"instructions: {total_of(main):,}")
listing = subprocess.run(["callgrind_annotate", "--threshold=100", main], capture_output=True,
                         text=True).stdout
own = {}
for line in listing.splitlines():
    m = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+\?\?\?:0x([0-9a-f]+)", line)
    if not m:
        continue
    address = int(m.group(2), 16)
    if not symbols.holds(address):
        continue
    name = symbols.of(address)[1][:100]
    own[name] = own.get(name, 0) + int(m.group(1).replace(",", ""))
for name, count in sorted(own.items(), key=lambda item: -item[1])[:most]:
    print(f"{count:>15,} {name}")
