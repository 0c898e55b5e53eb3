# bench/file_lines.py: the work of file_lines.kx3: write 1048576 numbered lines in 1024 blocks, then read
# them back line by line, counting lines and characters.
import os
import tempfile

path = os.path.join(tempfile.gettempdir(), "korvex_bench_lines.txt")
block = "".join("row %d the quick brown fox jumps over the lazy dog\r\n" % i for i in range(1024))
with open(path, "w", newline="") as f:
    for i in range(1024):
        f.write(block)
size = os.path.getsize(path)

count = 0
chars = 0
with open(path, newline="") as f:
    for line in f:
        count += 1
        chars += len(line.rstrip("\r\n"))
os.remove(path)
print("file_lines %d %d %d" % (size, count, chars))
