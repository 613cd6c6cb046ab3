#!/usr/bin/env python3
"""Contrast of a picture's text against its background, as WCAG 2 reckons it.

    contrast.py TXT   TXT: the picture as ImageMagick's text format (convert FILE txt:-)

The background is the picture's commonest colour; the text is the colour whose
relative luminance lies farthest from it (the solid middle of the glyphs; the
smoothed edges lie between). Prints "BACKGROUND TEXT RATIO", as "#353535 #EEEEEC 10.56".
"""
import collections
import re
import sys


def luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


counts = collections.Counter()
with open(sys.argv[1], encoding="ascii") as text:
    for line in text:
        found = re.search(r"#([0-9A-Fa-f]{6})", line)
        if found and not line.startswith("#"):
            counts[found.group(1).upper()] += 1
if not counts:
    sys.exit("contrast.py: no pixels in " + sys.argv[1])
colour = {h: tuple(int(h[i:i + 2], 16) for i in (0, 2, 4)) for h in counts}
background = counts.most_common(1)[0][0]
lb = luminance(colour[background])
text = max(counts, key=lambda h: abs(luminance(colour[h]) - lb))
lt = luminance(colour[text])
ratio = (max(lb, lt) + 0.05) / (min(lb, lt) + 0.05)
print(f"#{background} #{text} {ratio:.2f}")
