# bench/dir_copy.py: the work of dir_copy.kx3: create 1000 files of about 1 KB in 10 subfolders, copy the
# folder, measure the copy and remove everything.
import os
import shutil
import tempfile

root = os.path.join(tempfile.gettempdir(), "korvex_bench_dircopy")
shutil.rmtree(root, ignore_errors=True)
pad = "0123456789abcdef" * 64
for i in range(10):
    os.makedirs(os.path.join(root, "src", "d%d" % i))
for i in range(1, 1001):
    with open(os.path.join(root, "src", "d%d" % (i % 10), "f%d.txt" % i), "a", newline="") as f:
        f.write("file %d %s" % (i, pad))

shutil.copytree(os.path.join(root, "src"), os.path.join(root, "dst"))
size = files = folders = 0
for folder, subfolders, names in os.walk(os.path.join(root, "dst")):
    folders += len(subfolders)
    files += len(names)
    size += sum(os.path.getsize(os.path.join(folder, name)) for name in names)
shutil.rmtree(root)
print("dir_copy %d %d %d" % (size, files, folders))
