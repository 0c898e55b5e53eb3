#!/usr/bin/env python3
"""Writes the tray and window icons of korvex.exe into res/: korvex.ico (main, resource 99),
paused.ico (164) and flash.ico (162). Each holds a 16x16 and a 32x32 image with 4 bits per pixel,
drawn here from 16x16 pixel maps, so that the icons stay tiny and need no image tools.
Run it again after changing a map; the .ico files are kept in the repository."""
import os
import struct

# The 16-colour palette (R, G, B); map characters index it.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
COLOURS = {"#": 4, "w": 15, "o": 3, "y": 11, "g": 8}  # "." is transparent

MAIN = [
    "................",
    ".##############.",
    ".##############.",
    ".##ww######ww##.",
    ".##ww#####ww###.",
    ".##ww####ww####.",
    ".##ww###ww#####.",
    ".##ww##ww######.",
    ".##wwwww#######.",
    ".##ww##ww######.",
    ".##ww###ww#####.",
    ".##ww####ww####.",
    ".##ww#####ww###.",
    ".##ww######ww##.",
    ".##############.",
    "................",
]
PAUSED = [
    "................",
    ".oooooooooooooo.",
    ".oooooooooooooo.",
    ".oooooooooooooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".ooowwwoowwwooo.",
    ".oooooooooooooo.",
    ".oooooooooooooo.",
    ".oooooooooooooo.",
    "................",
]
FLASH = [
    "................",
    ".yyyyyyyyyyyyyy.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".y............y.",
    ".yyyyyyyyyyyyyy.",
    "................",
]


def image(rows, scale):
    size = 16 * scale
    pixels = [[rows[y // scale][x // scale] for x in range(size)] for y in range(size)]
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bitmaps are stored bottom-up
        for x in range(0, size, 2):
            xor.append((COLOURS.get(row[x], 0) << 4) | COLOURS.get(row[x + 1], 0))
        bits = 0
        line = bytearray()
        for x, ch in enumerate(row):
            bits = (bits << 1) | (1 if ch == "." else 0)
            if x % 8 == 7:
                line.append(bits)
                bits = 0
        line += b"\0" * (-len(line) % 4)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return size, header + palette + bytes(xor) + bytes(mask)


def write_icon(path, rows):
    images = [image(rows, 1), image(rows, 2)]
    offset = 6 + 16 * len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    res = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res")
    write_icon(os.path.join(res, "korvex.ico"), MAIN)
    write_icon(os.path.join(res, "paused.ico"), PAUSED)
    write_icon(os.path.join(res, "flash.ico"), FLASH)


if __name__ == "__main__":
    main()
