#!/usr/bin/env python3
"""Draws pelmic's four icons and writes them as XPM sources.

Each icon is drawn from the same picture description at 32 x 32 and at
64 x 64, with at most 15 colours of one shared palette over a transparent
mask ("None"). Shapes are given in units of a 64-pixel grid and sampled at
pixel centres, so both sizes stay crisp (no anti-aliasing, which a 16-colour
icon cannot carry). Outline widths are whole pixels at each size.

Run from anywhere: python3 resources/mkicons.py  (writes resources/icons/*.xpm,
and the application icon for the desktop's icon theme as PNG files at 32, 48, 64
and 128 pixels in data/icons/hicolor/)
"""
import math
import os
import struct
import zlib

PALETTE = {
    ".": "#1C2530",  # outline
    "w": "#FFFFFF",
    "c": "#FFF6D8",  # card cream
    "l": "#C8CED6",  # light grey
    "g": "#7C8794",  # mid grey
    "b": "#2F6DB5",  # blue
    "B": "#17427A",  # dark blue
    "s": "#8CC4F0",  # sky / screen
    "r": "#C8382E",  # red
    "G": "#3C9A48",  # green
    "n": "#8A5A2B",  # wood brown
    "N": "#5E3B19",  # dark brown
    "k": "#F2C9A0",  # skin
    "y": "#E8B93A",  # yellow
}


class Canvas:
    def __init__(self, size):
        self.n = size
        self.px = [[" "] * size for _ in range(size)]
        self.u = size / 64.0  # pixels per design unit

    def fill(self, inside, colour):
        for j in range(self.n):
            for i in range(self.n):
                x = (i + 0.5) / self.u
                y = (j + 0.5) / self.u
                if inside(x, y):
                    self.px[j][i] = colour

    # Outline widths are whole pixels; convert to design units.
    def b(self, pixels=1):
        return pixels / self.u

    def rect(self, x0, y0, x1, y1, colour, border=None, bw=1, r=0.0):
        def inside_rect(a0, b0, a1, b1, rr):
            def f(x, y):
                if not (a0 <= x < a1 and b0 <= y < b1):
                    return False
                if rr <= 0:
                    return True
                cx = min(max(x, a0 + rr), a1 - rr)
                cy = min(max(y, b0 + rr), b1 - rr)
                return (x - cx) ** 2 + (y - cy) ** 2 <= rr * rr
            return f

        if border:
            self.fill(inside_rect(x0, y0, x1, y1, r), border)
            d = self.b(bw)
            self.fill(inside_rect(x0 + d, y0 + d, x1 - d, y1 - d, max(r - d, 0)), colour)
        else:
            self.fill(inside_rect(x0, y0, x1, y1, r), colour)

    def ellipse(self, cx, cy, rx, ry, colour, border=None, bw=1):
        def inside(a, b_):
            return lambda x, y: ((x - cx) / a) ** 2 + ((y - cy) / b_) ** 2 <= 1.0

        if border:
            self.fill(inside(rx, ry), border)
            d = self.b(bw)
            self.fill(inside(rx - d, ry - d), colour)
        else:
            self.fill(inside(rx, ry), colour)

    def line(self, x0, y0, x1, y1, colour, width):
        dx, dy = x1 - x0, y1 - y0
        ln2 = dx * dx + dy * dy
        half = max(width, self.b(1)) / 2.0

        def f(x, y):
            t = ((x - x0) * dx + (y - y0) * dy) / ln2 if ln2 else 0.0
            t = min(max(t, 0.0), 1.0)
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= half * half

        self.fill(f, colour)

    def poly(self, pts, colour):
        def f(x, y):
            inside = False
            k = len(pts) - 1
            for m in range(len(pts)):
                (xi, yi), (xk, yk) = pts[m], pts[k]
                if (yi > y) != (yk > y) and x < (xk - xi) * (y - yi) / (yk - yi) + xi:
                    inside = not inside
                k = m
            return inside

        self.fill(f, colour)


def card_index(c):
    """Icon 1: a wooden card-index box with three tabbed cards standing in it."""
    cards = [(14, 8, "b"), (22, 14, "r"), (30, 20, "G")]
    for x, top, tab in cards:
        c.rect(x - 4, top + 4, x + 26, 44, "c", ".", r=2)
        c.rect(x + 14, top, x + 24, top + 6, tab, ".", r=1.5)
        # One line of writing on the part of each card that shows.
        c.rect(x + 1, top + 8, x + 12, top + 8 + max(2, c.b(1)), "g")
    # The box, its front a little lighter at the top edge.
    c.poly([(4, 34), (60, 34), (56, 60), (8, 60)], ".")
    d = c.b(1)
    c.poly([(4 + 2 * d, 34 + d), (60 - 2 * d, 34 + d), (56 - d, 60 - d), (8 + d, 60 - d)], "n")
    c.rect(6, 34 + d, 58, 38, "N")
    c.rect(23, 44, 41, 53, "c", ".", r=1)
    c.rect(26, 47.5, 38, 49.5 if c.n == 64 else 48 + c.b(1), "g")


def dialog_window(c):
    """Icon 2: a dialog window with a title bar, form fields and a green button."""
    c.rect(4, 8, 60, 56, "l", ".", r=2)
    c.rect(4, 8, 60, 20, "b", ".", r=2)
    c.rect(4 + c.b(1), 17, 60 - c.b(1), 20, "b")
    c.rect(8, 11, 15, 17, "w", ".")
    c.rect(46, 11, 52, 17, "l", ".")
    c.rect(53, 11, 59 - c.b(1), 17, "l", ".")
    c.rect(4, 19, 60, 20 + c.b(1) - (0 if c.n == 64 else 0), ".")
    for k, w in enumerate((26, 18, 22)):
        y = 25 + k * 8
        c.rect(9, y + 1, 20, y + 3 + (0 if c.n == 64 else 1), "g")
        c.rect(22, y, 22 + w, y + 5, "w", ".")
    c.rect(38, 47, 55, 53, "G", ".", r=1)


def network(c):
    """Icon 3: three computers joined through a globe."""
    ends = [(12, 14), (52, 14), (32, 54)]
    for x, y in ends:
        c.line(32, 33, x, y, ".", 3)
    c.ellipse(32, 33, 12, 12, "b", ".")
    c.line(21, 33, 43, 33, "s", 2)
    c.ellipse(32, 33, 5, 11, "b", "s", bw=1 if c.n == 32 else 2)
    c.rect(31, 22, 33, 44, "s")

    def computer(x, y):
        c.rect(x - 10, y - 8, x + 10, y + 6, "l", ".", r=1.5)
        c.rect(x - 7, y - 5, x + 7, y + 3, "s", ".")
        c.rect(x - 3, y + 6, x + 3, y + 8, "g")
        c.rect(x - 7, y + 8, x + 7, y + 11, "g", ".")

    for x, y in ends:
        computer(x, y)


def person(c):
    """Icon 4: head and shoulders of a person in a blue jacket and red tie."""
    c.ellipse(32, 66, 26, 27, "b", ".")
    c.poly([(24, 40), (40, 40), (32, 52)], "w")
    c.poly([(30, 42), (34, 42), (35, 56), (32, 60), (29, 56)], "r")
    c.ellipse(32, 24, 12, 14, "k", ".")
    # Hair over the top of the head.
    c.fill(lambda x, y: ((x - 32) / 12) ** 2 + ((y - 22) / 13) ** 2 <= 1 and y < 16 + abs(x - 32) * 0.25, "N")
    c.fill(lambda x, y: 20.5 <= x < 44 and 9 <= y < 12.5 and ((x - 32) / 12) ** 2 + ((y - 24) / 14) ** 2 <= 1, "N")
    # Clip the torso to the icon and close its lower edge.
    c.rect(0, 63, 64, 64, " ")


PICTURES = [
    (1, "custrecord", card_index),
    (2, "custrecorddlg", dialog_window),
    (3, "netstatus", network),
    (4, "userdetails", person),
]


def to_xpm(name, canvas):
    used = sorted({ch for row in canvas.px for ch in row})
    lines = ["/* XPM */", f"static const char* const {name}[] = {{"]
    lines.append(f'"{canvas.n} {canvas.n} {len(used)} 1",')
    for ch in used:
        spec = "None" if ch == " " else PALETTE[ch]
        lines.append(f'"{ch} c {spec}",')
    rows = ['"' + "".join(r) + '"' for r in canvas.px]
    lines.append(",\n".join(rows))
    lines.append("};")
    return "\n".join(lines) + "\n"


def to_png(canvas):
    """An RGBA PNG of the canvas, transparent where the mask is ("None")."""
    rows = b""
    for row in canvas.px:
        rows += b"\0"  # filter type: none
        for ch in row:
            if ch == " ":
                rows += b"\0\0\0\0"
            else:
                rows += bytes.fromhex(PALETTE[ch][1:]) + b"\xff"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", canvas.n, canvas.n, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# The application icon of the desktop entry: the main window's customer
# record icon.
APP_ICON = "custrecord"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "icons")
    os.makedirs(out, exist_ok=True)
    for _, name, draw in PICTURES:
        for size in (32, 64):
            cv = Canvas(size)
            draw(cv)
            with open(os.path.join(out, f"{name}{size}.xpm"), "w") as f:
                f.write(to_xpm(f"xpm_{name}{size}", cv))
        if name != APP_ICON:
            continue
        for size in (32, 48, 64, 128):
            cv = Canvas(size)
            draw(cv)
            folder = os.path.join(here, "..", "data", "icons", "hicolor", f"{size}x{size}", "apps")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "pelmic.png"), "wb") as f:
                f.write(to_png(cv))


if __name__ == "__main__":
    main()
