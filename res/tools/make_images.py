#!/usr/bin/env python3
"""Draws the program's pictures: icon group 128 (32 x 32 and 16 x 16, 16 colours, the
ground transparent), the same robot at 48 x 48 and as SVG for the desktop's icon
theme, and the logo bitmap 132 (177 x 34, 8 bits a pixel with a 256-colour palette).
Run from res/: python3 tools/make_images.py [icons | logo] (both when not told). Needs
ImageMagick's convert for the logo's lettering; the output is committed, so building
never needs it."""
import struct, subprocess, sys, zlib

# The sixteen classic colours.
VGA = [(0,0,0),(128,0,0),(0,128,0),(128,128,0),(0,0,128),(128,0,128),(0,128,128),(192,192,192),
       (128,128,128),(255,0,0),(0,255,0),(255,255,0),(0,0,255),(255,0,255),(0,255,255),(255,255,255)]
BLACK, DKRED, DKGREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(16)

# The robot, in the units of a 32 x 32 picture, drawn in this order: ("rect", x0, y0,
# x1, y1, colour) or ("disc", cx, cy, r, colour).
ROBOT = [
    ("rect", 6, 12, 26, 24, NAVY),       # body
    ("rect", 7, 13, 25, 23, BLUE),
    ("rect", 13, 6, 19, 12, GREY),       # camera mast and head
    ("rect", 11, 4, 21, 10, SILVER),
    ("disc", 16, 7, 2.2, BLACK),         # lens
    ("disc", 16.6, 6.4, 0.7, CYAN),
    ("disc", 9, 25, 4, BLACK),           # wheels
    ("disc", 23, 25, 4, BLACK),
    ("disc", 9, 25, 1.5, GREY),
    ("disc", 23, 25, 1.5, GREY),
    ("rect", 10, 16, 22, 18, YELLOW),    # stripe
]

# The robot at 16 pixels, drawn pixel by pixel: scaled down from the shapes above, the
# lens and the wheels blur into the body. "." is the ground.
ROBOT16 = [
    "................",
    ".....KKKKKK.....",
    ".....KSSSSK.....",
    ".....KSKCSK.....",
    ".....KSKKSK.....",
    ".....KKKKKK.....",
    ".......GG.......",
    "..NNNNNNNNNNNN..",
    "..NBBBBBBBBBBN..",
    "..NBYYYYYYYYBN..",
    "..NBBBBBBBBBBN..",
    "..NNNNNNNNNNNN..",
    ".KKKK......KKKK.",
    ".KGGK......KGGK.",
    ".KKKK......KKKK.",
    "................",
]
PIXEL = {".": TEAL, "K": BLACK, "N": NAVY, "B": BLUE, "S": SILVER, "G": GREY, "Y": YELLOW, "C": CYAN}

def robot(size):
    """A small wheeled robot with a camera eye, on a teal ground that the icons leave
    transparent."""
    if size == 16:
        return [[PIXEL[c] for c in row] for row in ROBOT16]
    s = size / 32.0
    img = [[TEAL] * size for _ in range(size)]
    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    img[y][x] = c
    def disc(cx, cy, r, c):
        for y in range(size):
            for x in range(size):
                if ((x + 0.5) / s - cx) ** 2 + ((y + 0.5) / s - cy) ** 2 <= r * r:
                    img[y][x] = c
    for kind, *args in ROBOT:
        (rect if kind == "rect" else disc)(*args)
    return img

def svg(path):
    """The same robot as a scalable picture, for the desktop's icon theme."""
    hexa = lambda c: "#%02x%02x%02x" % VGA[c]
    shapes = []
    for kind, *args in ROBOT:
        if kind == "rect":
            x0, y0, x1, y1, c = args
            shapes.append(f'  <rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" fill="{hexa(c)}"/>')
        else:
            cx, cy, r, c = args
            shapes.append(f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{hexa(c)}"/>')
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" stroke="none">\n'
            + "\n".join(shapes) + "\n</svg>\n")
    open(path, "w").write(text)

def png4(path, img):
    """A 16-colour PNG whose teal ground is transparent."""
    h, w = len(img), len(img[0])
    raw = b""
    for row in img:
        raw += b"\0" + bytes((row[x] << 4) | (row[x + 1] if x + 1 < w else 0) for x in range(0, w, 2))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 4, 3, 0, 0, 0))
    data += chunk(b"PLTE", b"".join(bytes(c) for c in VGA))
    data += chunk(b"tRNS", bytes(0 if i == TEAL else 255 for i in range(TEAL + 1)))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)

def logo(path):
    w, h = 177, 34
    text = subprocess.run(["convert", "-size", f"{w}x{h}", "xc:black", "-fill", "white", "-font", "DejaVu-Sans-Bold",
                           "-pointsize", "22", "-annotate", "+46+25", "trundel", "-depth", "8", "gray:-"],
                          check=True, capture_output=True).stdout
    # Palette: 0-127 a dark-to-light blue ramp for the ground, 128-255 blue-to-white for the letters.
    palette = [(20 + i // 3, 40 + i // 2, 90 + i) for i in range(128)]
    palette += [(int(40 + 215 * t), int(90 + 165 * t), 255) for t in (i / 127 for i in range(128))]
    icon = robot(32)
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            a = text[y * w + x]
            ground = int(127 * x / (w - 1))
            index = 128 + a // 2 if a > 16 else ground
            ix, iy = x - 6, y + 1
            if 0 <= ix < 32 and 0 <= iy < 32 and icon[iy][ix] != TEAL:
                r, g, b = VGA[icon[iy][ix]]
                index = min(range(256), key=lambda k: sum((p - q) ** 2 for p, q in zip(palette[k], (r, g, b))))
            row.append(index)
        pixels.append(row)
    stride = (w + 3) // 4 * 4
    body = b"".join(bytes(r) + b"\0" * (stride - w) for r in reversed(pixels))
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(colours)
    header = b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(body), 3780, 3780, 256, 256)
    open(path, "wb").write(header + info + colours + body)

what = sys.argv[1:] or ["icons", "logo"]
if "icons" in what:
    png4("images/icon128-32.png", robot(32))
    png4("images/icon128-16.png", robot(16))
    # Not part of the icon group: the desktop entry's 48-pixel and scalable icons.
    png4("images/icon128-48.png", robot(48))
    svg("images/icon128.svg")
if "logo" in what:
    logo("images/bitmap132.bmp")
