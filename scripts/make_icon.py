#!/usr/bin/env python3
"""Draws the Windows programs' icon and writes it as an .ico file.

    scripts/make_icon.py [ICO]      (platform/win32/resources/pelmora.ico)

The picture is the launcher's: a phone standing upright, its black screen showing a page with a
folded corner and the Exit button's dark blue face below it. Every shape is a plain geometric
one drawn here, 4x4 samples a pixel, at 16, 24, 32, 48 and 256 pixels; the small sizes as 32-bit
bitmaps with alpha, the large one as PNG, as Windows reads them. The output is the same byte for
byte on every run, so the icon in the repository can be checked against this script.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def page(x0, y0, x1, y1, fold):
    # A page whose top right corner is folded over: the corner's triangle is cut away.
    def inside(x, y):
        return x0 <= x <= x1 and y0 <= y <= y1 and (x1 - x) + (y - y0) >= fold
    return inside


def fold_triangle(x1, y0, fold):
    # The folded-over corner: the lower left half of the corner's square.
    def inside(x, y):
        return x1 - fold <= x and y <= y0 + fold and x - (x1 - fold) <= y - y0
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


# Back to front: (shape, RGB). Coordinates in the unit square, y downwards.
LAYERS = [
    (rounded_rect(0.17, 0.02, 0.83, 0.98, 0.12), (0x26, 0x32, 0x38)),   # the phone
    (rounded_rect(0.23, 0.10, 0.77, 0.86, 0.03), (0x00, 0x00, 0x00)),   # its screen
    (page(0.32, 0.17, 0.68, 0.58, 0.11), (0xF4, 0xF6, 0xF8)),           # the document
    (fold_triangle(0.68, 0.17, 0.11), (0xB8, 0xC4, 0xCE)),              # its folded corner
    (rect(0.38, 0.33, 0.62, 0.36), (0x5A, 0x78, 0x96)),                 # lines of text
    (rect(0.38, 0.41, 0.62, 0.44), (0x5A, 0x78, 0x96)),
    (rect(0.38, 0.49, 0.55, 0.52), (0x5A, 0x78, 0x96)),
    (rounded_rect(0.30, 0.65, 0.70, 0.79, 0.02), (0x20, 0x30, 0x50)),   # the Exit button
    (rect(0.40, 0.71, 0.60, 0.73), (0xFF, 0xFF, 0xFF)),                 # its label
    (rounded_rect(0.44, 0.895, 0.56, 0.935, 0.02), (0x4A, 0x5A, 0x64)), # the phone's key
]


def draw(size):
    """RGBA rows, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, rgb in LAYERS:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(alpha * 255),))
        rows.append(row)
    return rows


def bitmap_entry(size, rows):
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # the alpha channel decides; the mask lets everything through
    return header + pixels + mask


def png_entry(size, rows):
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + \
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon():
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png_entry(size, rows) if size >= 256 else bitmap_entry(size, rows)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, data in images)


def main():
    target = Path(sys.argv[1] if len(sys.argv) > 1 else
                  Path(__file__).resolve().parent.parent / 'platform/win32/resources/pelmora.ico')
    target.write_bytes(icon())
    print(f'make_icon.py: wrote {target}')


if __name__ == '__main__':
    main()
