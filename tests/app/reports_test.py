"""The six reports end to end: the batch runner starts the program on the
fixture database (fixture `pgapp`), presses a report's button, and saves the
prepared report from the preview window; the memos are read back from the
prepared-report file. The adult report is checked cell by cell against
hand counts of tests/app/fixture.sql (period 01.02.-29.02.2024, a leap-day
end; the people and visits are listed in tools/gen-sample-db).

    reports_test.py RUNNER PGAPP_ENV
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import kvdtables  # noqa: E402

RUNNER = sys.argv.pop(1) if len(sys.argv) > 1 else ""
ENV_FILE = sys.argv.pop(1) if len(sys.argv) > 1 else ""

ADULT_ROWS = kvdtables.read_rows("adult")
# Adult columns: V_M, V_Z, then 20-24, 25-34, 35-44, 45-54, 55-64, 65-74, 75+ (m, z each).
M, Z, M2024, M2534, Z4554, Z75 = 0, 1, 2, 4, 9, 15

# The fixture's counted adult visits: (row, column) for each person.
GORAN = [(9, M), (9, M2024), (10, M), (10, M2024), (169, M), (169, M2024)]  # 20 on 29.02., town, L1
MARKO = [(195, M), (195, M2534)]                                            # 25, village, L1
ANA = [(293, Z), (293, Z75), (215, Z), (215, Z75)]                          # 75, village, L2
VESNA = [(147, Z), (147, Z4554)]                                            # 45, no place, L2
# Elena (a day short of 20, L1, town) matches row 147 and counts nowhere.


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return env


def prepared_memos(path):
    """Memo name (lower case) -> printed text, from a prepared-report file."""
    root = ET.parse(path).getroot()
    names = {item.tag: item.get("name").split(".", 1)[1].lower() for item in root.find("dictionary")}
    texts = {}
    for page in root.find("previewpages"):
        for item in page.iter():
            if item.tag in names and item.get("u") is not None:
                texts[names[item.tag]] = item.get("u")
    return texts


def expectation(rows, cells, stride, base, columns):
    """Every cell, chapter subtotal and grand total memo of a morbidity report with its text."""
    counts = {}
    for key in cells:
        counts[key] = counts.get(key, 0) + 1
    text = lambda n: str(n) if n else "-"  # noqa: E731
    memos = {}
    for row in range(1, rows.chapters[-1][2] + 1):
        for c in range(columns):
            memos["memo%d" % (stride * row + base + c)] = text(counts.get((row, c), 0))
    totals = [0] * columns
    for slot, first, last, prefix in rows.chapters:
        for c in range(columns):
            n = sum(counts.get((row, c), 0) for row in range(first, last + 1))
            memos["%s%d" % (prefix.lower(), c + 4)] = text(n)
            totals[c] += n
    for c in range(columns):
        memos["v%d" % (c + 4)] = text(totals[c])
    return memos


def adult_expectation(cells):
    return expectation(ADULT_ROWS, cells, 19, 51, 16)


@unittest.skipUnless(ENV_FILE and os.path.exists(ENV_FILE), "no program database (fixture pgapp)")
class ReportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        pg = read_env(ENV_FILE)
        cls.drive = tempfile.mkdtemp(prefix="kvd-drive-")
        os.makedirs(os.path.join(cls.drive, "velornplus"))
        with open(os.path.join(cls.drive, "velornplus", "velornplus.ini"), "w", newline="") as f:
            f.write("[server]\r\nIP=%s\r\n" % pg["PGTEST_HOST"])
        cls.out = tempfile.mkdtemp(prefix="kvd-reports-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.drive)
        shutil.rmtree(cls.out)

    def run_report(self, name, *args):
        qp3 = os.path.join(self.out, name + ".qp3")
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([RUNNER, "--qp3", qp3] + list(args), env=env, capture_output=True, text=True,
                           timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        return prepared_memos(qp3)

    def test_adult_report_cell_by_cell(self):
        feb = ["--from", "01.02.2024", "--to", "29.02.2024"]
        cases = [
            ("all doctors, both places", ["--all-doctors"], GORAN + MARKO + ANA + VESNA,
             "Site lekari", "Grad i Selo", feb),
            ("one doctor", ["--doctor", "L1"], GORAN + MARKO, "Trajkovski Petar", "Grad i Selo", feb),
            ("town", ["--all-doctors", "--place", "town"], GORAN, "Site lekari", "Grad", feb),
            ("village", ["--all-doctors", "--place", "village"], MARKO + ANA, "Site lekari", "Selo", feb),
            ("empty period", ["--all-doctors"], [], "Site lekari", "Grad i Selo",
             ["--from", "01.01.2023", "--to", "31.01.2023"]),
        ]
        for name, args, cells, doctor, place, period in cases:
            with self.subTest(name):
                memos = self.run_report("adult", "--report", "adult", *(args + period))
                want = adult_expectation(cells)
                got = {key: memos.get(key) for key in want}
                self.assertEqual(got, want)
                self.assertEqual((memos["lekar"], memos["gradselo"], memos["pzu"], memos["dataod"],
                                  memos["datado"]),
                                 (doctor, place, "PZU Ordinacija Zdravje", period[1], period[3]))

    def test_adult_grand_totals_by_hand(self):
        memos = self.run_report("adult", "--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024",
                                "--all-doctors")
        self.assertEqual([memos["v%d" % c] for c in range(4, 20)],
                         ["4", "3", "3", "-", "1", "-", "-", "-", "-", "1", "-", "-", "-", "-", "-", "2"])

    def test_youth_and_children_cell_by_cell(self):
        # Youth columns: V_M, V_Z, then 7, 7-9, 10-14, 15-19, 20-24, 25+ (m, z each); children: V_M, V_Z,
        # then under 2 months, 3-5 and 6-11 months, then the 12-24, 25-48 and 49-72 month bands.
        youth = [(9, 0), (9, 10), (187, 0), (187, 10),  # Goran, 20 on the end day: 20-24 m
                 (165, 1), (165, 11),                   # Elena, a day short of 20: 20-24 z
                 (211, 0), (211, 12), (211, 0), (211, 12),  # Marko, 25: K59.3 and K59.0 both in row 211
                 (187, 0), (187, 6)]                    # Stefan, 10: 10-14 m
        children = [(127, 1), (127, 11)]  # Ivana, 30 months: 25-48 z; Bojan's visit has no kind
        for report, rows, cells, stride, base in (("youth", "youth", youth, 19, 51),
                                                  ("children", "children", children, 14, 1022)):
            with self.subTest(report):
                memos = self.run_report(report, "--report", report, "--all-doctors", "--from", "01.02.2024",
                                        "--to", "29.02.2024")
                want = expectation(kvdtables.read_rows(rows), cells, stride, base, 14)
                self.assertEqual({key: memos.get(key) for key in want}, want)

    def test_general_medicine_visits_by_hand(self):
        # Town (place code in the list, or none): Goran's three visits (two first, basis 1, holder) and
        # Vesna's one (first, basis 1, holder); Elena is a day short of 20. Village: Marko's and Ana's
        # two first visits each, farmers. Stefan, Ivana and Bojan are under 20.
        memos = self.run_report("visit-general", "--report", "visit-general", "--from", "01.02.2024",
                                "--to", "29.02.2024")
        want = {"vkupno": ("4", "4", "8"), "prvi": ("3", "4", "7"), "se": ("4", "0", "4"),
                "nositeli": ("4", "0", "4"), "zemjodelci": ("0", "4", "4")}
        got = {name: (memos[name + "_grad"], memos[name + "_selo"], memos[name]) for name in want}
        self.assertEqual(got, want)
        self.assertEqual((memos["memo36"], memos["memo38"], memos["memo39"]), ("0", "0", "0"))

    def test_every_report_is_prepared_with_its_header(self):
        feb = ["--from", "01.02.2024", "--to", "29.02.2024"]
        for report in ("youth", "children"):
            with self.subTest(report):
                memos = self.run_report(report, "--report", report, "--all-doctors", *feb)
                self.assertEqual((memos["lekar"], memos["gradselo"], memos["dataod"], memos["datado"]),
                                 ("Site lekari", "Grad i Selo", "01.02.2024", "29.02.2024"))
        for report in ("visit-children", "visit-youth", "visit-general"):
            with self.subTest(report):
                memos = self.run_report(report, "--report", report, *feb)
                self.assertEqual((memos["datumod"], memos["datumdo"], memos["naziv"]),
                                 ("01.02.2024", "29.02.2024",
                                  "Naziv na zdravstvena ustanova : PZU Ordinacija Zdravje"))

    def test_exports_from_the_preview_window(self):
        pdf = os.path.join(self.out, "adult.pdf")
        csv_file = os.path.join(self.out, "adult.csv")
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([RUNNER, "--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024",
                            "--all-doctors", "--pdf", pdf, "--csv", csv_file], env=env, capture_output=True,
                           text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Pages:\s+13\b")
        # The display font's Latin letters print as Cyrillic.
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
        self.assertIn("Сите лекари", text)
        self.assertGreater(os.path.getsize(csv_file), 0)

    def test_adult_pdf_carries_its_fonts(self):
        """Every font is in the file: a reader without the report's fonts shows the same page."""
        pdf = os.path.join(self.out, "adult-fonts.pdf")
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([RUNNER, "--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024",
                            "--all-doctors", "--pdf", pdf], env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertNotIn("WARNING", check.stdout + check.stderr)
        fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True)
        self.assertEqual(fonts.stderr, "")
        rows = fonts.stdout.splitlines()[2:]
        self.assertGreaterEqual(len(rows), 2, fonts.stdout)
        for row in rows:
            # ... emb sub uni object generation
            self.assertRegex(row, r"\syes\s+(yes|no)\s+yes\s+\d+\s+\d+$", fonts.stdout)
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True)
        self.assertEqual(text.stderr, "")
        self.assertIn("Сите лекари", text.stdout)

        # The first page rendered with no fonts on the font path at all, and
        # with the usual ones: the same picture, with text on it.
        hidden = os.path.join(self.out, "no-fonts")
        os.makedirs(hidden, exist_ok=True)
        conf = os.path.join(hidden, "fonts.conf")
        with open(conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                    "<fontconfig><cachedir>%s</cachedir></fontconfig>\n" % hidden)
        pictures = {}
        for name, extra in (("hidden", {"FONTCONFIG_FILE": conf}), ("usual", {})):
            base = os.path.join(self.out, "adult-page1-" + name)
            subprocess.run(["pdftoppm", "-r", "60", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, base],
                           env=dict(os.environ, **extra), capture_output=True, check=True)
            with open(base + ".pgm", "rb") as f:
                pictures[name] = f.read()
        self.assertEqual(pictures["hidden"], pictures["usual"])
        header, _, pixels = pictures["hidden"].partition(b"\n255\n")
        dark = sum(1 for b in pixels if b < 128)
        self.assertGreater(dark, len(pixels) // 100, "the page shows its text")

    @unittest.skipUnless(shutil.which("soffice"), "LibreOffice (libreoffice-writer-nogui) is missing")
    def test_children_rtf_keeps_its_ten_pages(self):
        # A word processor lays the RTF out: each page's rows fit its page, so the ten pages stay ten.
        rtf = os.path.join(self.out, "children.rtf")
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([RUNNER, "--report", "children", "--from", "01.02.2024", "--to", "29.02.2024",
                            "--all-doctors", "--rtf", rtf], env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        home = tempfile.mkdtemp(prefix="kvd-office-")
        try:
            subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", self.out, rtf],
                           env=dict(os.environ, HOME=home), capture_output=True, timeout=240, check=True)
        finally:
            shutil.rmtree(home)
        laid_out = os.path.join(self.out, "children.pdf")
        info = subprocess.run(["pdfinfo", laid_out], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Pages:\s+10\b")
        # Every page after the first opens with the column numbers of its page header, as printed.
        for page in range(2, 11):
            text = subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), laid_out, "-"],
                                  capture_output=True, text=True, check=True).stdout
            first = next(line for line in text.splitlines() if line.strip())
            self.assertRegex(first, r"^\s*1\s+2\s+3\s+4\b", "page %d:\n%s" % (page, text[:400]))


@unittest.skipUnless(ENV_FILE and os.path.exists(ENV_FILE), "no program database (fixture pgapp)")
class DataInReportsTest(unittest.TestCase):
    """Values from the database reach the reports as they are: brackets,
    percent signs and quotes are never read as the report's expressions, and
    a letter the program's code page lacks stops no report that does not
    read it."""

    @classmethod
    def setUpClass(cls):
        cls.pg = read_env(ENV_FILE)
        cls.drive = tempfile.mkdtemp(prefix="kvd-drive-")
        os.makedirs(os.path.join(cls.drive, "velornplus"))
        with open(os.path.join(cls.drive, "velornplus", "velornplus.ini"), "w", newline="") as f:
            f.write("[server]\r\nIP=%s\r\n" % cls.pg["PGTEST_HOST"])
        cls.out = tempfile.mkdtemp(prefix="kvd-reports-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.drive)
        shutil.rmtree(cls.out)

    def setUp(self):
        # Each case changes the data on a fresh copy of the fixture: no case
        # depends on another's cleanup, nor on one a kill cut short.
        r = subprocess.run([os.path.join(ROOT, "tools", "pgcluster"), "reset-app", ENV_FILE], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def psql(self, sql):
        subprocess.run(["psql", "-X", "-q", "-h", self.pg["PGTEST_DIR"], "-p", "5432", "-U", "ab_bixq",
                        "-d", "dornavista", "-c", sql], check=True, capture_output=True)

    def runner(self, name, *args):
        qp3 = os.path.join(self.out, name + ".qp3")
        if os.path.exists(qp3):
            os.remove(qp3)
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        r = subprocess.run([RUNNER, "--qp3", qp3, "--from", "01.02.2024", "--to", "29.02.2024"] + list(args),
                           env=env, capture_output=True, text=True, timeout=240)
        return r, (prepared_memos(qp3) if os.path.exists(qp3) else None)

    def test_names_with_expression_brackets_print_as_they_are(self):
        self.psql("update lekari set pre = '[1+1] [%x%]', ime = 'O''H\"%d' where lekar_s = 'L2';"
                  "update pzo set naziv = 'PZU [SUM(1)] [%Ime%]', mesto = 'Grad ''[S]'' 100%'")
        for report in ("adult", "youth", "children"):
            with self.subTest(report):
                r, memos = self.runner(report, "--report", report, "--doctor", "L2")
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(memos["lekar"], "[1+1] [%x%] O'H\"%d")
                self.assertEqual(memos["pzu"], "PZU [SUM(1)] [%Ime%]")
        for report in ("visit-children", "visit-youth", "visit-general"):
            with self.subTest(report):
                r, memos = self.runner(report, "--report", report)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(memos["naziv"], "Naziv na zdravstvena ustanova : PZU [SUM(1)] [%Ime%]")
                self.assertEqual(memos["mesto"], "Mesto : Grad '[S]' 100%")

    def test_a_letter_outside_the_code_page_in_a_doctors_name_is_shown_as_a_question_mark(self):
        """Every report runs and counts as usual; the name shows "?" for the
        letters the code page lacks, and the run warns once, naming the row."""
        self.psql("update lekari set ime = 'Ĺupčo' where lekar_s = 'L1'")
        warning = ('The doctor list shows "?" for letters code page 1251 cannot show: the value '
                   '("L1    ","Trajkovski Ĺupčo",001) holds the letter "Ĺ".')
        runs = [("visit-children", ["--report", "visit-children"]), ("visit-youth", ["--report", "visit-youth"]),
                ("visit-general", ["--report", "visit-general"]),
                ("adult", ["--report", "adult", "--all-doctors"]),
                ("adult, the doctor", ["--report", "adult", "--doctor", "L1"])]
        for name, args in runs:
            with self.subTest(name):
                r, memos = self.runner(name, *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.count(warning), 1, r.stderr)
                self.assertIsNotNone(memos, r.stderr)
                if name.startswith("visit"):
                    self.assertEqual(memos["naziv"], "Naziv na zdravstvena ustanova : PZU Ordinacija Zdravje")
                elif name == "adult":
                    self.assertEqual(memos["lekar"], "Site lekari")
                else:
                    self.assertEqual(memos["lekar"], "Trajkovski ?up?o")
                    want = adult_expectation(GORAN + MARKO)
                    self.assertEqual({key: memos.get(key) for key in want}, want)

    def test_a_doctor_whose_code_has_a_letter_outside_the_code_page_is_left_out(self):
        """Such a code shown as "?2" would find none of the doctor's visits:
        the doctor is not listed, and the warning says so; the others count."""
        tables = ("lekari", "osigurenici", "pregledi1")
        self.psql("".join("update %s set lekar_s = 'Ĺ2' where lekar_s = 'L2';" % t for t in tables))
        left_out = "The doctor list leaves out 1 row(s) whose lekar_s holds such a letter"
        for doctor in ("?2", "L1"):
            with self.subTest(doctor):
                r, memos = self.runner("adult", "--report", "adult", "--doctor", doctor)
                if doctor == "L1":
                    self.assertEqual(r.returncode, 0, r.stderr)
                    want = adult_expectation(GORAN + MARKO)
                    self.assertEqual({key: memos.get(key) for key in want}, want)
                else:
                    self.assertNotEqual(r.returncode, 0, r.stderr)
                    self.assertIn("the doctor ?2 is not in the list", r.stderr)
                self.assertEqual(r.stderr.count(left_out), 1, r.stderr)

    def test_a_letter_outside_the_code_page_in_the_institution_is_named(self):
        """Every report prints the institution: each run stops with the
        message naming the value and its letter, not the server's words."""
        self.psql("update pzo set naziv = 'PZU Ĺupčo'")
        for name, args in [("adult", ["--report", "adult", "--all-doctors"]),
                           ("visit-general", ["--report", "visit-general"])]:
            with self.subTest(name):
                r, memos = self.runner(name, *args)
                self.assertNotEqual(r.returncode, 0)
                self.assertIsNone(memos)
                message = "The institution cannot be read: the value (\"PZU Ĺupčo\",123/2005,"
                # Once from the window's show handler, once from the run.
                self.assertEqual(r.stderr.count(message), 2, r.stderr)
                self.assertIn("holds the letter \"Ĺ\", which code page 1251 cannot show.", r.stderr)
                self.assertNotIn("WIN1251", r.stderr)

    def test_a_letter_outside_the_code_page_in_a_patient_is_named(self):
        """The report queries read the patients' rows: each of the six runs
        stops with the message naming the row and its letter."""
        self.psql("update osigurenici set ime = 'Ĺupčo' where mb = '2902004451237'")
        for report in ("adult", "youth", "children", "visit-children", "visit-youth", "visit-general"):
            with self.subTest(report):
                args = ["--all-doctors"] if report in ("adult", "youth", "children") else []
                r, memos = self.runner(report, "--report", report, *args)
                self.assertNotEqual(r.returncode, 0)
                self.assertIsNone(memos)
                self.assertIn("The visits cannot be read: the value (", r.stderr)
                self.assertIn(",Ĺupčo,", r.stderr)
                self.assertIn("holds the letter \"Ĺ\", which code page 1251 cannot show.", r.stderr)
                self.assertNotIn("WIN1251", r.stderr)


if __name__ == "__main__":
    unittest.main()
