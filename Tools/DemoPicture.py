"""Reads the demo's courtyard picture for Tools/run-demo.sh's checks.

The player writes an 8-bit RGB or RGBA PNG; this decodes its rows (unfiltered) without any
library beyond Python's own, so the checks run wherever the player does.
"""
import struct
import sys
import zlib


class Picture:
    def __init__(self, width, height, channels, rows):
        self.width = width
        self.height = height
        self.channels = channels
        self.rows = rows

    def pixel(self, x, y):
        """The (r, g, b) of the pixel x from the left, y from the top."""
        return tuple(self.rows[y][x * self.channels:x * self.channels + 3])


def read_picture(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG file")
    position, compressed = 8, b""
    width = height = depth = colour_type = None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            compressed += body
    channels = {2: 3, 6: 4}.get(colour_type)
    if depth != 8 or channels is None:
        sys.exit("unexpected PNG pixel format")
    raw, stride, previous, at, rows = zlib.decompress(compressed), width * channels, None, 0, []
    for y in range(height):
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        above = previous or bytearray(stride)
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = above[x]
            c = above[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = row
        rows.append(row)
    return Picture(width, height, channels, rows)
