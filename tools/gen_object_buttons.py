#!/usr/bin/python3
"""Writes report/model/data/object_buttons.gz: the 24 object pictures (16 x 16
each, left to right; an empty picture object in design mode shows number 3)
as one 384 x 16 24-bit BMP, packed as the preview's strip is.

Run from the project root: tools/gen_object_buttons.py"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_preview_buttons import pack_strip  # noqa: E402

W, H, N = 384, 16, 24
BACK = (255, 0, 255)  # the strip's transparent colour (bottom-left pixel)
INK = (40, 40, 40)
BLUE = (0, 90, 200)
PAPER = (250, 250, 250)
GREEN = (0, 140, 60)
SUN = (230, 180, 0)

pixels = [[BACK] * W for _ in range(H)]


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        pixels[y][x] = c


def rect(x0, y0, x1, y1, c, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge:
                put(x, y, c)
            elif fill:
                put(x, y, fill)


def hline(x0, x1, y, c):
    for x in range(x0, x1 + 1):
        put(x, y, c)


# A framed box each, with a mark by kind; number 3 (the picture object) shows
# a landscape with a sun.
for i in range(N):
    o = i * 16
    rect(o + 1, 1, o + 14, 14, INK, PAPER)
    if i == 3:
        rect(o + 9, 3, o + 11, 5, SUN, SUN)
        for d in range(5):
            hline(o + 3 + d, o + 12 - d, 12 - d, GREEN)
    elif i % 3 == 0:
        for y in (4, 7, 10):
            hline(o + 4, o + 11, y, INK)
    elif i % 3 == 1:
        rect(o + 4, 4, o + 11, 11, BLUE)
    else:
        for d in range(8):
            put(o + 4 + d, 4 + d, BLUE)
pack_strip(pixels, b"ObjectButtons.bmp", "report/model/data/object_buttons.gz")
