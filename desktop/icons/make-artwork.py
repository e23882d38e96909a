#!/usr/bin/env python3
"""Draws the brand artwork once; its outputs are committed and nothing runs it
at build time.

  desktop/icons/window-icon-32.txt   pixel map of the default window icon
                                     (turned into RGBA bytes by the build)
  desktop/icons/32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico
  OUT/splash-icon.png                512x512, 8-bit RGB, for dist/index.html
  OUT/splash-wordmark.png            1200x143, 8-bit RGBA with an sRGB profile

Usage: make-artwork.py OUT  (needs ImageMagick's convert)
"""
import base64
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BRAND = (0x1F, 0x5F, 0xBF)
SRGB_PROFILE = "/usr/share/color/icc/ghostscript/srgb.icc"
DROP_CHUNKS = "-define", "png:exclude-chunk=bKGD,cHRM,date,tIME,tEXt,zTXt,iTXt,gAMA,pHYs"


def convert(*args):
    subprocess.run(["/usr/bin/convert", *args], check=True)


def mark(size, background):
    """The Q mark on a gradient square, scaled from a 512 design."""
    s = size / 512.0

    def p(v):
        return f"{v * s:.2f}"

    return [
        "-size", f"{size}x{size}", background,
        "-fill", "none", "-stroke", "white", "-strokewidth", p(58),
        "-draw", f"circle {p(248)},{p(242)} {p(248)},{p(116)}",
        "-strokewidth", p(56),
        "-draw", f"stroke-linecap round line {p(337)},{p(331)} {p(398)},{p(394)}",
        "-stroke", "none", "-fill", "#FFD54A",
        "-draw", f"circle {p(394)},{p(124)} {p(394)},{p(98)}",
    ]


def rounded_icon(size, path):
    """The bundle icon: the mark in a rounded square, transparent corners."""
    radius = size * 0.22
    convert(*mark(size, "gradient:#3C82E6-#1F5FBF"),
            "(", "-size", f"{size}x{size}", "xc:none", "-fill", "white",
            "-draw", f"roundrectangle 0,0 {size - 1},{size - 1} {radius:.1f},{radius:.1f}", ")",
            "-compose", "DstIn", "-composite", "-strip", *DROP_CHUNKS, f"PNG32:{path}")


def window_icon_map():
    """32x32, opaque: navy corners, brand-blue square, white Q, a long shadow
    in a darker blue sized so that exactly 524 pixels stay brand blue."""
    n = 32
    grid = [["B"] * n for _ in range(n)]
    r = 6
    for y in range(n):
        for x in range(n):
            cx = min(max(x, r), n - 1 - r)
            cy = min(max(y, r), n - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
                grid[y][x] = "N"
    # The ring and its tail.
    for y in range(n):
        for x in range(n):
            d2 = (x + 0.5 - 15.5) ** 2 + (y + 0.5 - 14.5) ** 2
            if 5.2 ** 2 <= d2 <= 8.8 ** 2:
                grid[y][x] = "W"
    for t in range(0, 9):
        for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
            x, y = 20 + t + dx - 1, 19 + t + dy - 1
            if 0 <= x < n and 0 <= y < n and grid[y][x] != "N":
                grid[y][x] = "W"
    grid[7][24] = grid[7][25] = grid[6][24] = grid[6][25] = "Y"
    blue = [(x, y) for y in range(n) for x in range(n) if grid[y][x] == "B"]
    extra = len(blue) - 524
    if extra < 0:
        raise SystemExit(f"only {len(blue)} brand-blue pixels")
    # Darken the blue pixels furthest to the lower right.
    blue.sort(key=lambda p: (-(p[0] + p[1]), -p[1], -p[0]))
    for x, y in blue[:extra]:
        grid[y][x] = "D"
    return grid


def write_map(grid, path):
    lines = [
        "// The default window icon, 32x32, every pixel opaque. Drawn by make-artwork.py.",
        "color B 1F5FBF",
        "color D 174A96",
        "color N 0B2A5C",
        "color W FFFFFF",
        "color Y FFD54A",
        "pixels",
    ]
    lines += ["".join(row) for row in grid]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def png_rgb_from_map(grid, path):
    colours = {"B": BRAND, "D": (0x17, 0x4A, 0x96), "N": (0x0B, 0x2A, 0x5C), "W": (255, 255, 255),
               "Y": (0xFF, 0xD5, 0x4A)}
    raw = b"".join(b"\x00" + b"".join(bytes(colours[c]) + b"\xff" for c in row) for row in grid)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_icns(pngs, path):
    """ICNS holding PNG entries: ic07 128, ic08 256, ic09 512."""
    body = b""
    for kind, png in pngs:
        data = open(png, "rb").read()
        body += kind + struct.pack(">I", len(data) + 8) + data
    with open(path, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


def write_ico(pngs, path):
    """ICO holding PNG entries (16, 32, 48, 256)."""
    datas = [(size, open(png, "rb").read()) for size, png in pngs]
    out = struct.pack("<HHH", 0, 1, len(datas))
    offset = 6 + 16 * len(datas)
    for size, data in datas:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(d for _, d in datas)
    with open(path, "wb") as f:
        f.write(out)


def add_colour_profile(path, profile):
    """Puts an iCCP chunk with the given ICC profile right after IHDR."""
    data = open(path, "rb").read()
    ihdr_end = 8 + 12 + struct.unpack(">I", data[8:12])[0]
    body = b"sRGB\x00\x00" + zlib.compress(open(profile, "rb").read(), 9)
    chunk = struct.pack(">I", len(body)) + b"iCCP" + body + struct.pack(">I", zlib.crc32(b"iCCP" + body))
    with open(path, "wb") as f:
        f.write(data[:ihdr_end] + chunk + data[ihdr_end:])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    grid = window_icon_map()
    write_map(grid, os.path.join(HERE, "window-icon-32.txt"))
    png_rgb_from_map(grid, os.path.join(HERE, "32x32.png"))

    sizes = {}
    for size in (16, 48, 128, 256, 512):
        sizes[size] = os.path.join(out, f"bundle-{size}.png")
        rounded_icon(size, sizes[size])
    os.replace(sizes[128], os.path.join(HERE, "128x128.png"))
    sizes[128] = os.path.join(HERE, "128x128.png")
    os.replace(sizes[256], os.path.join(HERE, "128x128@2x.png"))
    sizes[256] = os.path.join(HERE, "128x128@2x.png")
    write_icns([(b"ic07", sizes[128]), (b"ic08", sizes[256]), (b"ic09", sizes[512])], os.path.join(HERE, "icon.icns"))
    write_ico([(16, sizes[16]), (32, os.path.join(HERE, "32x32.png")), (48, sizes[48]), (256, sizes[256])],
              os.path.join(HERE, "icon.ico"))

    icon = os.path.join(out, "splash-icon.png")
    convert(*mark(512, "gradient:#3C82E6-#1F5FBF"), "-strip", *DROP_CHUNKS, f"PNG24:{icon}")
    wordmark = os.path.join(out, "splash-wordmark.png")
    convert("-size", "1200x143", "xc:none",
            "-font", "Helvetica-Bold", "-pointsize", "128", "-fill", "white", "-annotate", "+249+106", "VORLIX",
            "-font", "Helvetica", "-fill", "#DCE8FA", "-annotate", "+739+106", "app",
            "-profile", SRGB_PROFILE, *DROP_CHUNKS, f"PNG32:{wordmark}")
    add_colour_profile(wordmark, SRGB_PROFILE)
    for name in (icon, wordmark):
        with open(name + ".b64", "w") as f:
            f.write("data:image/png;base64," + base64.b64encode(open(name, "rb").read()).decode())


if __name__ == "__main__":
    main()
