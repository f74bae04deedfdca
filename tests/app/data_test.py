"""Row tables, layout tables and the generated report layouts of app/data and app/forms."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import kvdtables  # noqa: E402


def read_objects(path):
    """The object tree of a stored definition: (name, class, {prop: text}, [children])."""
    root, stack = None, []
    with open(path, encoding="utf-8") as f:
        lines = iter(f.read().split("\n"))
    for line in lines:
        s = line.strip()
        if s.startswith("object "):
            name, cls = s[7:].split(": ")
            node = (name, cls, {}, [])
            if stack:
                stack[-1][3].append(node)
            else:
                root = node
            stack.append(node)
        elif s == "end":
            stack.pop()
        elif " = " in s:
            key, value = s.split(" = ", 1)
            if value == "(":
                items = []
                for item in lines:
                    items.append(item.strip().rstrip(")"))
                    if item.endswith(")"):
                        break
                value = items
            stack[-1][2][key] = value
    return root


def walk(node, parent=None):
    yield node, parent
    for child in node[3]:
        yield from walk(child, node)


def memo_text(props):
    return [re.sub(r"^'(.*)'$", r"\1", s).replace("''", "'") for s in props.get("Memo.UTF8W", [])]


class RowTableTest(unittest.TestCase):
    def test_checker_accepts_the_tables_and_counts_rows(self):
        out = subprocess.run([os.path.join(ROOT, "tools", "check-rows")], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("adult: 308 rows", out.stdout)
        self.assertIn("youth: 318 rows", out.stdout)
        self.assertIn("children: 244 rows", out.stdout)

    def test_checker_reports_broken_tables(self):
        with open(os.path.join(kvdtables.DATA_DIR, "rows_adult.txt"), encoding="utf-8") as f:
            good = f.read()
        cases = [
            ("row 17 A49.1\n", "row 17 A49-1\n", "malformed code"),
            ("row 17 A49.1\n", "", "307 rows"),
            ("row 17 A49.1\n", "row 17 A49.1\nrow 17 A50\n", "given twice"),
            ("chapter 2 60-98 s2\n", "chapter 2 61-98 s2\n", "expected to start at 60"),
            ("row 10 A17-A19\n", "row 10 A19-A17\n", "backwards"),
        ]
        for old, new, message in cases:
            with self.subTest(message), tempfile.TemporaryDirectory() as tmp:
                for name in ("youth", "children"):
                    with open(os.path.join(tmp, "rows_%s.txt" % name), "w") as f, \
                            open(os.path.join(kvdtables.DATA_DIR, "rows_%s.txt" % name)) as src:
                        f.write(src.read())
                with open(os.path.join(tmp, "rows_adult.txt"), "w") as f:
                    f.write(good.replace(old, new, 1))
                out = subprocess.run([os.path.join(ROOT, "tools", "check-rows"), "--data", tmp],
                                     capture_output=True, text=True)
                self.assertEqual(out.returncode, 1)
                self.assertIn(message, out.stderr)

    def test_visits_count_in_the_rows_the_notation_names(self):
        cases = [
            # table, category, subdivision, rows
            ("adult", "A01", "", [1]),
            ("adult", "A18", "0+", [9, 10]),
            ("adult", "A18", "1", [10]),
            ("adult", "A18", "0", [10]),
            ("adult", "A49", "1", [17, 18]),
            ("adult", "A49", "", [18]),
            ("adult", "K59", "3", [195]),
            ("adult", "K59", "", [196]),
            ("adult", "K59", "0", []),
            ("adult", "L50", "0", [205]),
            ("adult", "L50", "7", []),
            ("adult", "M63", "*", [215]),
            ("adult", "M63", "1", []),
            ("adult", "Z01", "3", [280]),
            ("adult", "Z13", "6", [292]),
            ("adult", "Z13", "", [293]),
            ("adult", "Z12", "", []),
            ("adult", "W05", "", [273]),   # range across letters W00-X39
            ("adult", "a01", "", []),      # exact, case-sensitive
            ("adult", "A01 ", "", []),
            ("adult", "", "", []),
            ("youth", "A18", "0+", [9]),
            ("youth", "A18", "1+", [10]),
            ("youth", "A18", "1", []),
            ("youth", "H70", "", [159, 162]),  # H65-H75 and H70.1/2/8/9/empty overlap
            ("children", "D55", "", [83]),
            ("children", "D55", "4", []),
        ]
        tables = {n: kvdtables.read_rows(n) for n in ("adult", "youth", "children")}
        for name, cat, sub, rows in cases:
            with self.subTest(table=name, code=(cat, sub)):
                self.assertEqual(sorted(tables[name].matching_rows(cat, sub)), rows)

    def test_except_notation(self):
        code = kvdtables.Code("K59 except .3/empty")
        self.assertTrue(code.matches("K59", "1"))
        self.assertFalse(code.matches("K59", "3"))
        self.assertFalse(code.matches("K59", ""))
        self.assertFalse(code.matches("K58", "1"))
        self.assertTrue(all(code.matches(c, s) for c, s in code.samples()))


class AdultLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = read_objects(os.path.join(ROOT, "app", "forms", "qvxDeca.txt"))
        cls.objects = list(walk(cls.root))
        cls.memos = {n[0].lower(): (n, p) for n, p in cls.objects if n[1] == "TqvxMemoView"}

    def test_generated_file_is_up_to_date(self):
        out = subprocess.run([os.path.join(ROOT, "tools", "gen-layouts"), "--check"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_report_holds_its_pages_and_memos(self):
        name, cls, _, children = self.root
        self.assertEqual((name, cls), ("qvxDeca", "TqvxReport"))
        self.assertEqual([c[0] for c in children], ["Data"] + ["Page%d" % i for i in range(1, 14)])
        self.assertEqual(children[0][1], "TqvxDataPage")
        memos = [n for n, _ in self.objects if n[1] == "TqvxMemoView"]
        self.assertEqual(len(memos), 6569)
        self.assertEqual(len(self.memos), 6569, "memo names must differ without regard to case")
        self.assertEqual(len(children[1][3][0][3]), 10, "the title band's memos")

    def test_every_name_the_run_writes_exists(self):
        filled = ["memo%d" % (19 * r + 51 + c) for r in range(1, 309) for c in range(16)]
        filled += ["s%d%d" % (k, c + 4) for k in range(1, 11) for c in range(16)]
        filled += ["s0%d%d" % (k, c + 4) for k in range(11, 21) for c in range(16)]
        filled += ["v%d" % (c + 4) for c in range(16)]
        filled += ["gradselo", "lekar", "pzu", "dataod", "datado"]
        self.assertEqual(len(filled), 5269)
        self.assertEqual(len(set(filled)), 5269)
        missing = [n for n in filled if n not in self.memos]
        self.assertEqual(missing, [])
        for n in filled[:4928] + filled[4928:5264]:
            self.assertEqual(memo_text(self.memos[n][0][2]), [], n)

    def test_objects_lie_inside_the_printable_area(self):
        for page in self.root[3][1:]:
            for node, parent in walk(page):
                if node[1] != "TqvxMemoView" or parent[1] != "TqvxReportPage":
                    continue
                p = node[2]
                right = float(p["Left"]) + float(p["Width"])
                bottom = float(p["Top"]) + float(p["Height"])
                self.assertLessEqual(right, 1084.73, node[0])
                self.assertLessEqual(bottom, 755.92, node[0])

    def test_rows_and_subtotals_sit_where_the_table_puts_them(self):
        def memo(name):
            node, parent = self.memos[name.lower()]
            return node[2], parent[0], memo_text(node[2])

        def bottom(p):
            return round(float(p["Top"]) + float(p["Height"]), 2)

        self.assertEqual(memo("Memo70")[1], "Page1")
        self.assertEqual(float(memo("Memo70")[0]["Top"]), 196.54)
        self.assertEqual(float(memo("v4")[0]["Top"]), 177.64)
        self.assertEqual(bottom(memo("Memo19%d" % 28)[0]), bottom(memo("Memo1910")[0]))  # row 98, columns 4 and 19
        self.assertEqual(memo("Memo1928")[1], "Page4")
        self.assertAlmostEqual(bottom(memo("Memo2552")[0]), 755.91, delta=0.011)  # row 131 ends at the foot of page 5
        self.assertEqual(memo("S64")[1], "Page6")
        self.assertEqual(float(memo("S64")[0]["Top"]), 18.9)
        self.assertEqual(float(memo("Memo%d" % (19 * 132 + 48))[0]["Top"]), 52.91)
        self.assertEqual(memo("S0194")[1], "Page12")
        self.assertEqual(float(memo("S14")[0]["Top"]), 113.39)
        self.assertEqual(memo("S0164")[1], "Page10")
        self.assertEqual(float(memo("S0204")[0]["Top"]), 207.87)
        printed = {r: memo("Memo%d" % (19 * r + 48))[2] for r in (1, 271, 272, 279, 280, 308)}
        self.assertEqual(printed, {1: ["1"], 271: ["271"], 272: ["a"], 279: ["`"], 280: ["272"], 308: ["300"]})
        self.assertEqual(memo("Memo%d" % (19 * 3 + 49))[2], ["[igeloza"])
        self.assertEqual(memo("Memo%d" % (19 * 3 + 49))[0]["ExpressionDelimiters"], "'[%,%]'")
        self.assertEqual(memo("Memo5919")[2], ["1"])
        self.assertEqual(memo("Memo6146")[1], "Page13")
        numerals = sorted(m[2][0] for m in [memo(n) for n in self.memos] if m[2] and m[2][0] == "SUBTOTAL - GLAVA")
        self.assertEqual(len(numerals), 20)


if __name__ == "__main__":
    unittest.main()
