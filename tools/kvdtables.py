"""Readers of the application's data files (app/data): the diagnosis row tables
of the morbidity reports and the tab-separated layout tables.

A row table holds "chapter <slot> <first>-<last> <memo prefix>" and
"row <number> <codes>" lines; the codes are a comma-separated list of
  A01               category A01, any subdivision
  A18.0+            category A18, subdivision exactly "0+"
  K59.1/2/empty     category K59, subdivision "1", "2" or "" (empty)
  K59 except .3/4   category K59, any subdivision but "3" and "4"
  A24-A28, W00-X39  every category from the first to the last
Categories and subdivisions compare as exact, case-sensitive text.
"""

import os
import re

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "data")

_CATEGORY = r"[A-Z][0-9]{2}"
_SUB = r"[^\s,/.]+"
_CODE_RE = re.compile(
    rf"^(?P<cat>{_CATEGORY})(?:-(?P<last>{_CATEGORY})"
    rf"|\.(?P<subs>{_SUB}(?:/{_SUB})*)"
    rf"| except \.(?P<excl>{_SUB}(?:/{_SUB})*))?$")


class TableError(ValueError):
    pass


def category_index(cat):
    return (ord(cat[0]) - ord("A")) * 100 + int(cat[1:])


def category_name(index):
    return "%s%02d" % (chr(ord("A") + index // 100), index % 100)


def _subdivisions(text):
    return frozenset("" if s == "empty" else s for s in text.split("/"))


class Code:
    """One code of a row: categories first..last with a subdivision test."""

    def __init__(self, text):
        m = _CODE_RE.match(text)
        if not m:
            raise TableError("malformed code %r" % text)
        self.text = text
        self.first = category_index(m.group("cat"))
        self.last = category_index(m.group("last")) if m.group("last") else self.first
        if self.last < self.first:
            raise TableError("range runs backwards: %r" % text)
        self.only = _subdivisions(m.group("subs")) if m.group("subs") else None
        self.excluded = _subdivisions(m.group("excl")) if m.group("excl") else frozenset()

    def categories(self):
        return [category_name(i) for i in range(self.first, self.last + 1)]

    def matches(self, category, subdivision):
        if not re.fullmatch(_CATEGORY, category or ""):
            return False
        if not self.first <= category_index(category) <= self.last:
            return False
        if self.only is not None:
            return subdivision in self.only
        return subdivision not in self.excluded

    def samples(self):
        """(category, subdivision) pairs that match this code."""
        for cat in self.categories():
            if self.only is not None:
                for sub in sorted(self.only):
                    yield cat, sub
            else:
                yield cat, next(s for s in ("", "1", "2", "3") if s not in self.excluded)


class RowTable:
    def __init__(self, name, rows, chapters):
        self.name = name
        self.rows = rows          # number -> [Code]
        self.chapters = chapters  # [(slot, first, last, prefix)]

    def matching_rows(self, category, subdivision):
        return [r for r, codes in self.rows.items() if any(c.matches(category, subdivision) for c in codes)]

    def chapter_of(self, row):
        for ch in self.chapters:
            if ch[1] <= row <= ch[2]:
                return ch
        raise KeyError(row)


def read_rows(name, data_dir=DATA_DIR):
    path = os.path.join(data_dir, "rows_%s.txt" % name)
    rows, chapters = {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            where = "%s:%d: " % (path, n)
            kind, _, rest = line.partition(" ")
            try:
                if kind == "row":
                    num, _, codes = rest.partition(" ")
                    num = int(num)
                    if num in rows:
                        raise TableError("row %d given twice" % num)
                    rows[num] = [Code(c.strip()) for c in codes.split(",")]
                elif kind == "chapter":
                    slot, span, prefix = rest.split(" ")
                    first, last = (int(x) for x in span.split("-"))
                    chapters.append((int(slot), first, last, prefix))
                else:
                    raise TableError("unknown line kind %r" % kind)
            except (TableError, ValueError) as e:
                raise TableError(where + str(e)) from None
    return RowTable(name, rows, chapters)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_sections(path):
    """A tab-separated file of "[section]" blocks: section -> list of field lists."""
    sections, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], [])
            elif current is None:
                raise TableError("%s: line outside a section: %r" % (path, line))
            else:
                current.append(line.split("\t"))
    return sections


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


def number_set(text):
    """"1-3,7" -> {1, 2, 3, 7}."""
    out = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out
