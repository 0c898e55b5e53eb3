# string_replace: plain replace over a 10 MB text, case-sensitive and case-insensitive
import re

text = "alpha12 Beta7 gamma300 delta ZETA45 epsilon zeta9 eta Theta81 iota0 kappa66 la5\n"
for _ in range(17):
    text += text
exact_count = text.count("eta")
exact = text.replace("eta", "ETA!")
folded, folded_count = re.subn("(?i)eta", "ETA!", text)
print("string_replace %d %d %d %d %s" % (len(exact), exact_count, len(folded), folded_count, folded[5000000:5000032]))
