# bench/pe_symbols.py: the code symbols of a Windows executable, read with the toolchain's nm, so that
# the bench scripts can name the function behind an address that perf or callgrind reports.
import bisect
import subprocess


class Symbols:
    def __init__(self, exe, nm):
        self.symbols = []
        listing = subprocess.run([nm, "-C", exe], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[0] and parts[1] in "tT":
                self.symbols.append((int(parts[0], 16), parts[2]))
        self.symbols.sort()
        self.starts = [address for address, _ in self.symbols]

    def of(self, address):
        """(start, name) of the function holding address, or (0, "?") below the first."""
        i = bisect.bisect_right(self.starts, address) - 1
        return self.symbols[i] if i >= 0 else (0, "?")

    def holds(self, address):
        """Whether address lies in the executable's code (up to a megabyte past its last symbol)."""
        return bool(self.starts) and self.starts[0] <= address <= self.starts[-1] + 0x100000
