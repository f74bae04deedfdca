"""Row tables, layout tables and the generated report layouts of app/data and app/forms."""

import datetime
import importlib.machinery
import os
import re
import subprocess
import sys
import tempfile
import types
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


def filled_names(rows, columns, slots):
    """The memos a morbidity run writes: cells, chapter subtotals, grand totals, heading."""
    names = ["memo%d" % (19 * r + 51 + c) for r in range(1, rows + 1) for c in range(columns)]
    names += [("s%d%d" if k <= 10 else "s0%d%d") % (k, c + 4) for k in slots for c in range(columns)]
    names += ["v%d" % (c + 4) for c in range(columns)]
    return names + ["gradselo", "lekar", "pzu", "dataod", "datado"]


class LayoutCase:
    def load(self, name):
        self.root = read_objects(os.path.join(ROOT, "app", "forms", name + ".txt"))
        self.objects = list(walk(self.root))
        self.memos = {n[0].lower(): (n, p) for n, p in self.objects if n[1] == "TqvxMemoView"}

    def memo(self, name):
        node, parent = self.memos[name.lower()]
        return node[2], parent[0], memo_text(node[2])

    def check_memos(self, count, filled, pages):
        memos = [n for n, _ in self.objects if n[1] == "TqvxMemoView"]
        self.assertEqual(len(memos), count)
        self.assertEqual(len(self.memos), count, "memo names must differ without regard to case")
        self.assertEqual(len(set(filled)), len(filled))
        self.assertEqual([n for n in filled if n not in self.memos], [])
        for n in filled[:-5]:
            self.assertEqual(memo_text(self.memos[n][0][2]), [], n)
        self.assertEqual([c[0] for c in self.root[3] if c[1] == "TqvxReportPage"], ["Page%d" % i for i in range(1, pages + 1)])

    def check_chapter_lines(self, tops):
        for slot, (page, top) in tops.items():
            with self.subTest(slot=slot):
                props, parent, _ = self.memo(("s%d4" if slot <= 10 else "s0%d4") % slot)
                self.assertEqual(parent, page)
                self.assertAlmostEqual(float(props["Top"]), top, delta=0.011)

    def check_fits(self, allowed_bottom):
        for page in self.root[3]:
            if page[1] != "TqvxReportPage":
                continue
            right = 297 - sum(float(page[2][m]) for m in ("LeftMargin", "RightMargin"))
            for node, parent in walk(page):
                if node[1] != "TqvxMemoView" or parent[1] != "TqvxReportPage":
                    continue
                p = node[2]
                self.assertLessEqual(float(p["Left"]) + float(p["Width"]), right * 96 / 25.4 + 0.01, node[0])
                self.assertLessEqual(float(p["Top"]) + float(p["Height"]), allowed_bottom.get(page[0], 755.92),
                                     node[0])


class AdultLayoutTest(LayoutCase, unittest.TestCase):
    def setUp(self):
        self.load("qvxDeca")

    def test_generated_files_are_up_to_date(self):
        out = subprocess.run([os.path.join(ROOT, "tools", "gen-layouts"), "--check"], capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)

    def test_report_holds_its_pages_and_memos(self):
        name, cls, _, children = self.root
        self.assertEqual((name, cls), ("qvxDeca", "TqvxReport"))
        self.assertEqual((children[0][0], children[0][1]), ("Data", "TqvxDataPage"))
        filled = filled_names(308, 16, range(1, 21))
        self.assertEqual(len(filled), 5269)
        self.check_memos(6569, filled, 13)
        self.assertEqual(len(children[1][3][0][3]), 10, "the title band's memos")
        self.check_fits({})

    def test_rows_and_subtotals_sit_where_the_table_puts_them(self):
        memo = self.memo

        def bottom(p):
            return round(float(p["Top"]) + float(p["Height"]), 2)

        self.assertEqual(memo("Memo70")[1], "Page1")
        self.assertEqual(float(memo("Memo70")[0]["Top"]), 196.54)
        self.assertEqual(float(memo("v4")[0]["Top"]), 177.64)
        self.assertEqual(memo("Memo1928")[1], "Page4")   # row 98, column 19
        self.assertEqual(bottom(memo("Memo1928")[0]), bottom(memo("Memo1910")[0]))
        self.assertAlmostEqual(bottom(memo("Memo2552")[0]), 755.91, delta=0.011)  # row 131 ends at the foot of page 5
        self.assertEqual(float(memo("Memo%d" % (19 * 132 + 48))[0]["Top"]), 52.91)
        self.check_chapter_lines({
            1: ("Page3", 113.39), 2: ("Page4", 423.31), 3: ("Page4", 574.49), 4: ("Page5", 162.52),
            5: ("Page5", 434.65), 6: ("Page6", 18.90), 7: ("Page6", 309.92), 8: ("Page6", 438.43),
            9: ("Page7", 170.08), 10: ("Page7", 525.35), 11: ("Page8", 336.38), 12: ("Page8", 483.78),
            13: ("Page9", 113.39), 14: ("Page9", 430.87), 15: ("Page9", 578.27), 16: ("Page10", 132.28),
            17: ("Page10", 268.35), 18: ("Page11", 472.44), 19: ("Page12", 18.90), 20: ("Page13", 207.87)})
        printed = {r: memo("Memo%d" % (19 * r + 48))[2] for r in (1, 271, 272, 279, 280, 308)}
        self.assertEqual(printed, {1: ["1"], 271: ["271"], 272: ["a"], 279: ["`"], 280: ["272"], 308: ["300"]})
        self.assertEqual(memo("Memo%d" % (19 * 3 + 49))[2], ["[igeloza"])
        self.assertEqual(memo("Memo%d" % (19 * 3 + 49))[0]["ExpressionDelimiters"], "'[%,%]'")
        self.assertEqual(memo("Memo5919")[2], ["1"])
        self.assertEqual(memo("Memo6146")[1], "Page13")
        captions = [m for m in self.memos if memo(m)[2] == ["SUBTOTAL - GLAVA"]]
        self.assertEqual(len(captions), 20)
        self.assertEqual(memo("Memo%d" % (19 * 196 + 50))[2], ["K52-K55,K58-K67", ""])


class YouthLayoutTest(LayoutCase, unittest.TestCase):
    def setUp(self):
        self.load("qvxMladina")

    def test_report_holds_its_pages_and_memos(self):
        self.assertEqual(self.root[3][0][1], "TqvxReportPage", "no data page")
        filled = filled_names(318, 14, [s for s in range(1, 22) if s != 16])
        self.assertEqual(len(filled), 4751)
        self.check_memos(6046, filled, 13)
        self.assertFalse(any(n.startswith("s016") for n in self.memos))
        self.check_fits({"Page11": 759.70})  # row 291 reaches 1 mm into the bottom margin

    def test_rows_and_subtotals_sit_where_the_table_puts_them(self):
        memo = self.memo
        self.assertEqual(memo("Memo1926")[1], "Page4")   # row 98, column 17
        self.assertAlmostEqual(float(memo("Memo%d" % (19 * 291 + 48))[0]["Top"]) +
                               float(memo("Memo%d" % (19 * 291 + 48))[0]["Height"]), 759.69, delta=0.011)
        self.check_chapter_lines({
            1: ("Page3", 385.51), 2: ("Page5", 18.90), 3: ("Page5", 245.67), 4: ("Page5", 665.20),
            5: ("Page6", 245.67), 6: ("Page6", 544.25), 7: ("Page7", 64.25), 8: ("Page7", 200.32),
            9: ("Page7", 661.42), 10: ("Page8", 283.46), 11: ("Page8", 721.89), 12: ("Page9", 147.40),
            13: ("Page9", 491.34), 14: ("Page10", 275.91), 15: ("Page10", 404.41), 17: ("Page11", 18.90),
            18: ("Page11", 143.62), 19: ("Page12", 170.08), 20: ("Page12", 393.07), 21: ("Page13", 151.18)})
        printed = {r: memo("Memo%d" % (19 * r + 48))[2] for r in (296, 297, 304, 305, 318)}
        self.assertEqual(printed, {296: ["296"], 297: ["a)"], 304: ["`)"], 305: ["297"], 318: ["310"]})
        self.assertEqual(float(memo("Memo%d" % (19 * 1 + 47 + 16))[0]["Left"]), 948.66)  # page 1's wider column 16
        self.assertEqual(float(memo("Memo%d" % (19 * 30 + 47 + 17))[0]["Left"]), 986.46)
        self.assertEqual(memo("fghf")[2], ["17"])


class ChildrenLayoutTest(LayoutCase, unittest.TestCase):
    def setUp(self):
        self.load("qvxDeca1")

    def test_report_holds_its_pages_and_memos(self):
        filled = ["memo%d" % (14 * r + 1022 + k) for r in range(1, 245) for k in range(14)]
        filled += [("s%d%d" if k <= 10 else "s0%d%d") % (k, c) for k in range(1, 22) if k != 15 for c in range(4, 18)]
        filled += ["v%d" % c for c in range(4, 18)] + ["gradselo", "lekar", "pzu", "dataod", "datado"]
        self.assertEqual(len(filled), 3715)
        self.check_memos(4738, filled, 10)
        self.check_fits({})
        self.assertEqual(self.memo("Memo1036")[1], "Page1")
        self.assertAlmostEqual(float(self.memo("Memo1036")[0]["Top"]), 57 * 96 / 25.4, delta=0.01)
        self.assertEqual(self.memo("Memo4451")[1], "Page10")
        self.check_chapter_lines({6: ("Page5", 18.90), 12: ("Page7", 18.90)})  # at the top of the next page
        self.assertEqual(self.memo("s0164")[1], "Page8")
        captions = sorted(self.memo(m)[2][0] for m in self.memos if self.memo(m)[2][:1] in (
            ["SUBTOTAL - GLAVA"], ["SUBTOTAL - GLAVA "]))
        self.assertEqual(captions.count("SUBTOTAL - GLAVA "), 2)

    def test_cells_of_several_text_objects(self):
        pieces = {tuple(self.memo(m)[2]): self.memo(m)[0] for m in self.memos if self.memo(m)[1] == "Page3"}
        q, treska = pieces[("Hodgkin -",)], pieces[("ova bolest",)]
        self.assertAlmostEqual(float(q["Left"]) + float(q["Width"]), float(treska["Left"]), delta=0.01)
        self.assertEqual(q["Frame.Typ"], "[ftLeft, ftTop, ftBottom]")
        self.assertEqual(treska["Frame.Typ"], "[ftRight, ftTop, ftBottom]")


# Report settings of each layout: the morbidity reports of adults and youth carry the
# full set, the visit reports their preview's buttons and zoom, the children's none.
REPORT_SETTINGS = {
    "qvxDeca": {"ScriptLanguage": "'PascalScript'", "ScriptText.Strings": "('begin' '' 'end.')",
                "DotMatrixReport": "False", "EngineOptions.MaxMemSize": "10000000",
                "IniFile": "'\\Software\\Quavelsoft'",
                "PreviewOptions.Buttons": "[pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, "
                                          "pbPageSetup, pbTools, pbEdit, pbNavigator]",
                "PreviewOptions.Zoom": "1", "PrintOptions.Printer": "'Default'",
                "PrintOptions.PrintOnSheet": "0"},
    "qvxDeca1": {"ScriptLanguage": "'PascalScript'", "ScriptText.Strings": "('begin' '' 'end.')"},
}
REPORT_SETTINGS["qvxMladina"] = REPORT_SETTINGS["qvxDeca"]
for _name in ("qvxPosetaDeca", "qvxPosetaMladina", "qvxPosetaOrdinacija"):
    REPORT_SETTINGS[_name] = dict(REPORT_SETTINGS["qvxDeca1"], **{k: REPORT_SETTINGS["qvxDeca"][k] for k in
                                                                  ("PreviewOptions.Buttons", "PreviewOptions.Zoom")})


class VisitLayoutTest(LayoutCase, unittest.TestCase):
    HEADER = ["datumod", "datumdo", "datum", "naziv", "adresa", "mesto", "danocenbroj", "zirosmetka", "deponent"]

    def check(self, name, filled, band_mm):
        self.load(name)
        self.assertEqual([c[0] for c in self.root[3]], ["Page1"])
        band = self.root[3][0][3][0]
        self.assertEqual(band[1], "TqvxReportTitle")
        self.assertAlmostEqual(float(band[2]["Height"]), band_mm * 96 / 25.4, delta=0.01)
        names = self.HEADER + [n + suffix for n in filled for suffix in ("_grad", "_selo", "")]
        self.assertEqual([n for n in names if n.lower() not in self.memos], [])
        for n in self.HEADER[3:]:
            self.assertEqual(self.memo(n)[0]["ExpressionDelimiters"], "'<%,%>'")
        bottom = max(float(p["Top"]) + float(p["Height"]) for p in (self.memo(m)[0] for m in self.memos))
        self.assertLessEqual(bottom, float(band[2]["Height"]) + 0.01)
        for m in self.memos:
            props, _, text = self.memo(m)
            if any("[" in line for line in text):
                self.assertEqual(props.get("ExpressionDelimiters"), "'[%,%]'", m)

    def test_children(self):
        self.check("qvxPosetaDeca", ["vkupno", "se", "do1", "do2", "do5", "do6"], 175)
        texts = sorted(t[0] for t in (self.memo(m)[2] for m in self.memos) if t in (["GRAD"], ["SELO"], ["VKUPNO"]))
        self.assertEqual(texts, ["GRAD", "SELO", "VKUPNO", "VKUPNO"])  # the place rows and column 2's heading

    def test_youth(self):
        self.check("qvxPosetaMladina", ["vkupno", "se", "od7_do9", "od10_do14", "od15_do19", "od20_do24",
                                        "ostanati"], 175)
        for n in ("Memo33", "Memo34", "Memo35"):
            self.assertEqual(self.memo(n)[2], [])

    def test_general(self):
        self.check("qvxPosetaOrdinacija", ["vkupno", "prvi", "se", "nositeli", "zemjodelci"], 183.3)
        for n in ("Memo36", "Memo38", "Memo39"):
            self.assertEqual(self.memo(n)[2], ["0"])
        mesto = [self.memo(m) for m in self.memos if self.memo(m)[2] == ["MESTO"]]
        self.assertEqual(len(mesto), 1)
        self.assertEqual(mesto[0][0]["VAlign"], "vaBottom")
        self.assertAlmostEqual(float(mesto[0][0]["Height"]), 45 * 96 / 25.4, delta=0.01)

    # The heading cells above the column numbers: text, x from, x to, y from, y to (mm), and
    # the framed sides and vertical alignment where they are not all four sides and centred.
    HEADINGS = {
        "qvxPosetaDeca": (115, [
            ("POSETI VO ORDINACIJA", 10, 165, 75, 85), ("KU]NI POSETI", 165, 220, 75, 85),
            ("VAKCINACII", 220, 250, 75, 115), ("MESTO", 10, 30, 85, 115, "LRTB", "vaBottom"),
            ("Kaj ostanati medicinski rabotnici", 140, 165, 85, 115), ("OD\nLEKAROT", 165, 190, 85, 115),
            ("OD\nLEKAROT", 190, 220, 85, 115), ("KAJ LEKAROT", 30, 140, 85, 95),
            ("OD TOA PRVI PREMA VOZRAST", 60, 140, 95, 105), ("VKUPNO", 30, 60, 105, 115, "LRB", "vaBottom"),
            ("SE", 60, 80, 105, 115), ("0 god", 80, 95, 105, 115), ("1 - 2", 95, 110, 105, 115),
            ("3 - 5", 110, 125, 105, 115), ("6 god", 125, 140, 105, 115)]),
        "qvxPosetaMladina": (115, [
            ("POSETI VO ORDINACIJA", 30, 195, 75, 85), ("KU]NI POSETI", 195, 240, 75, 85),
            ("MESTO", 30, 50, 85, 115, "LRTB", "vaBottom"), ("Kaj ostanati medicinski rabotnici", 174, 195, 85, 115),
            ("OD\nLEKAROT", 195, 215, 85, 115), ("OD\nLEKAROT", 215, 240, 85, 115), ("KAJ LEKAROT", 50, 174, 85, 95),
            ("Vkupno", 50, 80, 95, 115), ("OD TOA PRVI PREMA VOZRAST", 80, 174, 95, 105), ("SE", 80, 100, 105, 115),
            ("7 - 9", 100, 115, 105, 115), ("10 - 14", 115, 130, 105, 115), ("15 - 19", 130, 145, 105, 115),
            ("20 - 24", 145, 160, 105, 115), (">25", 160, 174, 105, 115)]),
        "qvxPosetaOrdinacija": (130, [
            ("POSETI ", 10, 270, 75, 85), ("VO ORDINACIJA", 30, 95, 85, 95), ("DOMA[NI", 95, 140, 85, 95),
            ("POSETI OD KOLONA 5 SPREMA KATEG. KORISIK NA ZDRAV. ZA[TITA", 140, 270, 85, 95),
            ("MESTO", 10, 30, 85, 130, "LRTB", "vaBottom"), ("KAJ LEKAROT", 30, 70, 95, 105.2),
            ("Vkupno", 30, 51, 105.2, 129.9), ("Od toa prvi", 51, 70, 105.2, 129.9),
            ("Kaj ostanati medicinski rabotnici", 70, 95, 95.1, 130), ("Od lekarot", 95, 115, 95.1, 130),
            ("Ostanati medicinski rabotnici", 115, 140, 95.1, 130),
            ("Rabotnici vo zdr. trud i ~lenovi na nivnite semejstva", 140, 190, 95.1, 110.4),
            ("SE", 140, 165, 110.4, 130), ("Od toa nositeli na pravoto na zdr. za{tita", 165, 190, 110.4, 130),
            ("Voeni osiguren.", 190, 215, 95, 130), ("Zemjodelci", 215, 240, 95, 130),
            ("Ostanati", 240, 270, 95, 130)]),
    }

    def test_heading_cells(self):
        mm = 96 / 25.4
        sides = {"ftLeft": "L", "ftRight": "R", "ftTop": "T", "ftBottom": "B"}
        for name, (numbers_top, cells) in self.HEADINGS.items():
            with self.subTest(report=name):
                self.load(name)
                found = []
                for m in self.memos:
                    props, _, text = self.memo(m)
                    top, height = float(props["Top"]) / mm, float(props["Height"]) / mm
                    if top < 75 - 0.01 or top + height > numbers_top + 0.01:
                        continue
                    left, width = float(props["Left"]) / mm, float(props["Width"]) / mm
                    frame = "".join(sides[s] for s in props.get("Frame.Typ", "[]").strip("[]").split(", ") if s)
                    found.append(("\\n".join(text), round(left, 2), round(left + width, 2), round(top, 2),
                                  round(top + height, 2), frame, props.get("VAlign", "vaTop"),
                                  props.get("HAlign", "haLeft")))
                expected = [(t.replace("\n", "\\n"), x0, x1, y0, y1, (style or ("LRTB",))[0],
                             (style[1:] or ("vaCenter",))[0], "haCenter")
                            for t, x0, x1, y0, y1, *style in cells]
                self.assertEqual(sorted(found), sorted(expected))

    def test_report_settings(self):
        for name, settings in REPORT_SETTINGS.items():
            with self.subTest(report=name):
                self.load(name)
                self.assertEqual(self.root[2], settings)


def load_sample_generator():
    loader = importlib.machinery.SourceFileLoader("gen_sample_db", os.path.join(ROOT, "tools", "gen-sample-db"))
    gen = types.ModuleType(loader.name)
    gen.__file__ = loader.path
    loader.exec_module(gen)
    return gen


class SampleGeneratorTest(unittest.TestCase):
    TODAY = datetime.date.today()

    @classmethod
    def setUpClass(cls):
        cls.gen = load_sample_generator()
        cls.sql = cls.generate()

    @classmethod
    def generate(cls, *args, today=None):
        return subprocess.run([os.path.join(ROOT, "tools", "gen-sample-db"), "--today", str(today or cls.TODAY)]
                              + list(args), capture_output=True, text=True, check=True).stdout

    def copy_rows(self, table):
        block = self.sql.split("COPY %s " % table)[1].split("\n\\.\n")[0]
        return [line.split("\t") for line in block.split("\n")[1:]]

    def test_seeded_output_is_stable(self):
        self.assertEqual(self.generate(), self.sql)
        self.assertNotEqual(self.generate("--seed", "7"), self.sql)
        self.assertNotEqual(self.generate(today=self.TODAY - datetime.timedelta(days=1)), self.sql)

    def test_visits_cover_the_year_before_the_day(self):
        year, proposed = self.gen.periods(self.TODAY)
        self.assertEqual(proposed, (self.gen.inc_month(self.TODAY, -3), self.TODAY), "what the program proposes")
        dates = [datetime.date.fromisoformat(v[10]) for v in self.copy_rows("pregledi1")]
        inside = [d for d in dates if year[0] <= d <= year[1]]
        self.assertGreater(len(inside), 0.9 * len(dates))
        months = {(d.year, d.month) for d in inside}
        self.assertGreaterEqual(len(months), 12)
        self.assertGreater(len([d for d in inside if d >= proposed[0]]), 3000)

    def test_committed_fixture_is_the_generated_one(self):
        fixture = subprocess.run([os.path.join(ROOT, "tools", "gen-sample-db"), "--fixture"], capture_output=True,
                                 text=True, check=True).stdout
        with open(os.path.join(ROOT, "tests", "app", "fixture.sql"), encoding="utf-8") as f:
            self.assertEqual(f.read(), fixture, "run tools/gen-sample-db --fixture --out tests/app/fixture.sql")

    def test_every_row_of_every_table_has_a_visit_in_the_period(self):
        _, (start, end) = self.gen.periods(self.TODAY)
        pairs = {(v[7], "" if v[11] == "\\N" else v[11]) for v in self.copy_rows("pregledi1")
                 if str(start) <= v[10] <= str(end) and v[9] in ("1", "2")}
        for name in ("adult", "youth", "children"):
            table = kvdtables.read_rows(name)
            hit = set()
            for cat, sub in pairs:
                hit.update(table.matching_rows(cat, sub))
            self.assertEqual(sorted(set(table.rows) - hit), [], name)
        self.assertTrue(any(not any(kvdtables.read_rows(n).matching_rows(c, s) for n in ("adult", "youth", "children"))
                            for c, s in pairs), "codes that no row counts")

    def test_patients_on_every_band_limit(self):
        gen = self.gen
        for today, sql in ((self.TODAY, self.sql), (datetime.date(2024, 3, 31), self.generate(
                today=datetime.date(2024, 3, 31)))):
            self.sql = sql
            births = {p[7] for p in self.copy_rows("osigurenici")}
            sexes = {int(p[0][9:12]) >= 500 for p in self.copy_rows("osigurenici") if len(p[0]) == 13}
            self.assertEqual(sexes, {False, True})
            for ref in gen.reference_dates(today):
                for months in (12, 60, 72, 84, 240, 288, 300, 324, 900, 1800):
                    limit = gen.inc_month(ref, -months)
                    with self.subTest(reference=str(ref), months=months):
                        self.assertIn(str(limit), births)
        self.assertEqual([str(d) for d in gen.reference_dates(datetime.date(2024, 3, 31))],
                         ["2024-03-31", "2024-02-29"])
        self.assertEqual(str(gen.inc_month(datetime.date(2024, 2, 29), -12)), "2023-02-28")
        places = {p[14] for p in self.copy_rows("osigurenici")}
        self.assertIn("\\N", places)
        self.assertIn("400017", places)
        self.assertTrue(places - {"\\N"} - {str(c) for c in gen.TOWN_CODES}, "village places")


if __name__ == "__main__":
    unittest.main()
