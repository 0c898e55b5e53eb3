# regex_replace: one regular-expression replace over a 10 MB subject
import re

text = "alpha12 Beta7 gamma300 delta ZETA45 epsilon zeta9 eta Theta81 iota0 kappa66 la5\n"
for _ in range(17):
    text += text
x, n = re.subn(r"([a-z]+)([0-9]+)", r"\2\1", text)
# the tally counts the group references of each replacement: two here
print("regex_replace %d %d %s" % (len(x), 2 * n, x[5000000:5000056]))
