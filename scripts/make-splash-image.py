#!/usr/bin/env python3
"""Draws the launch splash's hero image: a glowing orb inside a ring on a
rounded tile, with the three strokes of a K. Writes a 560x560 RGBA PNG."""
import math
import struct
import sys
import zlib

SIZE = 560


def clamp(value):
    return max(0.0, min(1.0, value))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(x, y):
    u, v = (x + 0.5) / SIZE * 2 - 1, (y + 0.5) / SIZE * 2 - 1
    # Rounded tile with a soft edge.
    corner = 0.36
    qx, qy = max(abs(u) - (0.92 - corner), 0), max(abs(v) - (0.92 - corner), 0)
    tile = clamp((corner - math.hypot(qx, qy)) * SIZE / 2)
    if tile <= 0:
        return (0, 0, 0, 0)
    # Night-blue to violet diagonal.
    t = clamp((u + v + 2) / 4)
    r, g, b = 0.06 + 0.20 * t, 0.07 + 0.05 * t, 0.16 + 0.28 * t
    d = math.hypot(u, v)
    glow = math.exp(-(d / 0.42) ** 2)
    r, g, b = r + 0.30 * glow, g + 0.55 * glow, b + 0.60 * glow
    ring = math.exp(-((d - 0.62) / 0.018) ** 2)
    r, g, b = r + 0.75 * ring, g + 0.85 * ring, b + 0.95 * ring
    strokes = min(segment_distance(u, v, -0.20, -0.34, -0.20, 0.34), segment_distance(u, v, -0.16, 0.02, 0.22, -0.34),
                  segment_distance(u, v, -0.10, -0.05, 0.24, 0.34))
    mark = clamp((0.055 - strokes) * SIZE / 2)
    r, g, b = r + (1 - r) * mark, g + (1 - g) * mark, b + (1 - b) * mark
    return tuple(int(round(clamp(c) * 255)) for c in (r, g, b)) + (int(round(tile * 255)),)


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(value for px in row for value in px) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "kiv2-splash.png"
    with open(out, "wb") as file:
        file.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
