#!/usr/bin/python3
"""Writes the preview toolbar's 25 button pictures (16 x 16 each, left to
right) as one 400 x 16 24-bit BMP, packed the way the program's resources
are: a gzip member whose header carries the Adler-32 of the data where gzip
keeps the modification time.

The pictures are the 16-pixel symbolic icons of the Adwaita icon theme
(Debian package adwaita-icon-theme), one glyph set for every button. Each
icon's alpha is blended over the tool bar's face colour; fully transparent
pixels take the strip's transparent colour, so the list masks them out.

The build runs it:  gen_preview_buttons.py OUTPUT [THEME_DIR]"""
import struct
import sys
import zlib

W, H, N = 400, 16, 25
BACK = (255, 0, 255)  # the strip's transparent colour
FACE = (240, 240, 240)  # the tool bar's face colour under the glyphs

# Picture index -> icon name (folder/name under THEME/16x16); the index is
# what the windows ask for: 0 open, 1 save, 2 print, 3 export, 4 find,
# 5 thumbnails, 6 close, 7 page settings, 8-11 first/prior/next/last page,
# 12 outline, 13 collapse all, 14 expand all, 15 zoom in, 16 zoom out,
# 17 page width, 18 whole page, 21 edit, 22 full screen, 23 e-mail, 24 PDF.
ICONS = {
    0: "actions/document-open",
    1: "actions/document-save",
    2: "actions/document-print",
    3: "actions/document-send",
    4: "actions/edit-find",
    5: "actions/view-grid",
    6: "ui/window-close",
    7: "actions/document-page-setup",
    8: "actions/go-first",
    9: "actions/go-previous",
    10: "actions/go-next",
    11: "actions/go-last",
    12: "places/user-bookmarks",
    13: "ui/pan-up",
    14: "ui/pan-down",
    15: "actions/zoom-in",
    16: "actions/zoom-out",
    17: "actions/zoom-fit-best",
    18: "actions/view-paged",
    21: "actions/document-edit",
    22: "actions/view-fullscreen",
    23: "actions/mail-send",
    24: "mimetypes/x-office-document",
}


def read_png(path):
    """The RGBA rows of an 8-bit, non-interlaced RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color != 6 or interlace != 0:
                sys.exit(f"{path}: expected 8-bit RGBA without interlacing")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 0xFF
            elif kind == 2:
                cur[i] = (cur[i] + b) & 0xFF
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                cur[i] = (cur[i] + pred) & 0xFF
        rows.append([tuple(cur[x * 4:x * 4 + 4]) for x in range(width)])
        prev = cur
    return width, height, rows


def pack_strip(pixels, name, path):
    """A strip of 16-pixel-high pictures (rows of RGB tuples, top down) as a
    24-bit BMP named `name` in a resource gzip member written to `path`."""
    height, width = len(pixels), len(pixels[0])
    rows = b""
    for y in range(height - 1, -1, -1):  # bottom-up
        row = b"".join(bytes((b, g, r)) for (r, g, b) in pixels[y])
        rows += row + b"\0" * ((4 - len(row) % 4) % 4)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    data = header + info + rows
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = raw.compress(data) + raw.flush()
    adler = zlib.adler32(data)
    member = (b"\x1f\x8b\x08\x08" + struct.pack(">I", adler) + b"\x02\x0b" + name + b"\0" + deflated +
              struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF))
    # Unchanged output keeps its time stamp, so configuring again relinks nothing.
    try:
        with open(path, "rb") as f:
            if f.read() == member:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(member)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    output = sys.argv[1]
    theme = sys.argv[2] if len(sys.argv) == 3 else "/usr/share/icons/Adwaita"
    pixels = [[BACK] * W for _ in range(H)]
    for index, name in ICONS.items():
        path = f"{theme}/16x16/{name}-symbolic.symbolic.png"
        try:
            width, height, rows = read_png(path)
        except OSError as e:
            sys.exit(f"{e}: install the Debian package adwaita-icon-theme")
        if (width, height) != (16, 16):
            sys.exit(f"{path}: {width} x {height}, expected 16 x 16")
        for y in range(16):
            for x in range(16):
                r, g, b, a = rows[y][x]
                if a == 0:
                    continue
                pixels[y][index * 16 + x] = tuple((c * a + f * (255 - a) + 127) // 255 for c, f in zip((r, g, b), FACE))
        # The list takes each picture's bottom-left pixel for its transparent
        # colour: a glyph reaching that corner gives up that one pixel.
        pixels[15][index * 16] = BACK

    pack_strip(pixels, b"PreviewButtons.bmp", output)

if __name__ == "__main__":
    main()
