#!/usr/bin/python3
"""Makes a legacy display font of the platform from a free font.

    make_mac_font.py SOURCE.ttf OUTPUT.ttf "FAMILY NAME"

The output is the source font under a new family name whose character map
sends each Latin letter and sign of the Macedonian 7-bit layout to the
Cyrillic glyph it stands for ("OP[TA" shows as ОПШТА); Cyrillic, digits
and all other characters keep their glyphs. Outlines, metrics, hinting and
the licence texts stay as they are; only the naming changes, since the
source's reserved font name may not be kept on a modified font.
"""
import sys

from fontTools.ttLib import TTFont

# Capital letters and signs of the layout and the Cyrillic letters they stand for.
CAPITALS = {
    "A": "А", "B": "Б", "V": "В", "G": "Г", "D": "Д", "\\": "Ѓ", "E": "Е", "@": "Ж",
    "Z": "З", "Y": "Ѕ", "I": "И", "J": "Ј", "K": "К", "L": "Л", "Q": "Љ", "M": "М",
    "N": "Н", "W": "Њ", "O": "О", "P": "П", "R": "Р", "S": "С", "T": "Т", "]": "Ќ",
    "U": "У", "F": "Ф", "H": "Х", "C": "Ц", "^": "Ч", "X": "Џ", "[": "Ш",
}
# The small letters: the capitals' letters in lower case, and the signs of
# the shifted keys.
SMALL_SIGNS = {"|": "ѓ", "`": "ж", "}": "ќ", "~": "ч", "{": "ш"}


def layout():
    table = dict(CAPITALS)
    for latin, cyrillic in CAPITALS.items():
        if latin.isalpha():
            table[latin.lower()] = cyrillic.lower()
    table.update(SMALL_SIGNS)
    return table


def rename(font, family):
    name = font["name"]
    style = name.getDebugName(2) or "Regular"
    full = family if style == "Regular" else f"{family} {style}"
    postscript = family.replace(" ", "") + "-" + style.replace(" ", "")
    values = {1: family, 3: f"{full}: generated", 4: full, 6: postscript}
    for record in name.names:
        if record.nameID in values:
            record.string = values[record.nameID]
    # Typographic and WWS family names would bring the old name back.
    name.names = [r for r in name.names if r.nameID not in (16, 17, 21, 22)]


def remap(font):
    table = layout()
    for subtable in font["cmap"].tables:
        if not subtable.isUnicode():
            continue
        cmap = subtable.cmap
        for latin, cyrillic in table.items():
            glyph = cmap.get(ord(cyrillic))
            if glyph is None:
                sys.exit(f"make_mac_font: the source has no glyph for {cyrillic!r}")
            cmap[ord(latin)] = glyph


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, output, family = sys.argv[1:]
    font = TTFont(source, recalcTimestamp=False)
    remap(font)
    rename(font, family)
    font.save(output)


if __name__ == "__main__":
    main()
