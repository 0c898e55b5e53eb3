# bench/pipe_read.py FILE: the same work as pipe_read.kx3 with Python's subprocess module, natively: a child
# (cat) writes FILE to its standard output, a loop of reads takes all of it and passes it on unchanged.
import subprocess
import sys

out = sys.stdout.buffer
total = 0
with subprocess.Popen(["cat", sys.argv[1]], stdout=subprocess.PIPE) as child:
    while True:
        chunk = child.stdout.read1(65536)
        if not chunk:
            break
        total += len(chunk)
        out.write(chunk)
out.flush()
print("%d bytes" % total, file=sys.stderr)
