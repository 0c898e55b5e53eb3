# bench/symbolize.py EXE PERF_DATA [N] [FUNCTION]: the share of samples per function of EXE (a Windows
# executable with its symbol table) and per other library, from a perf recording of a Wine process.
# With FUNCTION, also the disassembly of the functions whose names start with it, each instruction
# with its sample count.
import collections
import subprocess
import sys

from pe_symbols import Symbols

exe, data = sys.argv[1], sys.argv[2]
most = int(sys.argv[3]) if len(sys.argv) > 3 else 30
symbol_of = Symbols(exe, "i686-w64-mingw32-nm").of

samples = subprocess.run(["perf", "script", "-i", data, "-F", "ip,dso"], capture_output=True,
                         text=True).stdout.splitlines()
counts = collections.Counter()
hits = collections.Counter()
total = 0
for line in samples:
    fields = line.split()
    if len(fields) < 2:
        continue
    total += 1
    address = int(fields[0], 16)
    # The executable is mapped without a file name perf knows: its samples come as a perf map.
    if "perf-" in fields[1] and address < 0x10000000:
        name = symbol_of(address)[1]
        counts[name[:110]] += 1
        if len(sys.argv) > 4 and name.startswith(sys.argv[4]):
            hits[address] += 1
    else:
        counts[fields[1]] += 1
for name, n in counts.most_common(most):
    print(f"{100.0 * n / max(total, 1):6.2f}% {name}")
if hits:
    first = symbol_of(min(hits))[0]
    listing = subprocess.run(["i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", "-C", exe,
                              f"--start-address={first:#x}", f"--stop-address={max(hits) + 16:#x}"],
                             capture_output=True, text=True).stdout
    for line in listing.splitlines():
        try:
            address = int(line.split(":")[0].strip(), 16)
        except ValueError:
            continue
        print(f"{hits.get(address, 0):5d} {line}")
