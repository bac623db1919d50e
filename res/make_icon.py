#!/usr/bin/env python3
"""Writes the application icon: a device with a download arrow, 32x32 and 16x16, 16 colours.
Given a size, writes one image drawn afresh at that size instead (for desktop icons larger
than the program's own, which scaling up would blur).

usage: make_icon.py OUTPUT.ico [SIZE]
"""
import struct
import sys

# The 16 standard colours (R, G, B); pixel characters below index into it.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INK = {'K': 0, 'N': 4, 'B': 12, 'C': 14, 'G': 7, 'D': 8, 'L': 10, 'W': 15}


def draw(size):
    """Rows of characters: '.' transparent, else a key of INK."""
    px = [['.'] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, ink):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = ink

    s = size / 32
    def sc(v):
        return int(round(v * s))

    # Device: a grey case with a dark outline, a highlight, three green lights and a port block.
    rect(sc(2), sc(18), sc(29), sc(29), 'K')
    rect(sc(2) + 1, sc(18) + 1, sc(29) - 1, sc(29) - 1, 'G')
    rect(sc(2) + 1, sc(18) + 1, sc(29) - 1, sc(18) + 1, 'W')
    for x in (5, 10, 15):
        rect(sc(x), sc(24), sc(x) + max(1, sc(2)) - 1, sc(24) + max(1, sc(2)) - 1, 'L')
    rect(sc(20), sc(22), sc(26), sc(26), 'D')

    # Arrow pointing down into the device.
    shaft = max(1, sc(3))
    mid = size // 2
    rect(mid - shaft, sc(1), mid + shaft - 1, sc(9), 'B')
    head_top, head_bottom = sc(9), sc(17)
    for y in range(head_top, head_bottom):
        half = (head_bottom - y) * (mid - sc(5)) // (head_bottom - head_top)
        rect(max(0, mid - half), y, min(size - 1, mid + half - 1), y, 'B')
    return [''.join(r) for r in px]


def image(size):
    rows = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, ch in enumerate(row):
            if ch == '.':
                bits[x // 8] |= 0x80 >> (x % 8)
                continue
            index = INK[ch]
            line[x // 2] |= index << 4 if x % 2 == 0 else index
        xor += line
        mask += bits
    return header + palette + bytes(xor) + bytes(mask)


def main():
    sizes = [int(sys.argv[2])] if len(sys.argv) > 2 else [32, 16]
    images = [image(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        side = size % 256  # 0 stands for 256 in the directory
        out += struct.pack('<BBBBHHII', side, side, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
