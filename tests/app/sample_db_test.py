"""The sample database and the end-to-end fixture load into the test cluster,
and the report queries run against them (psql, as the server sees them)."""

import datetime
import importlib.machinery
import os
import subprocess
import sys
import types
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ENV_FILE = sys.argv.pop(1) if len(sys.argv) > 1 else os.environ.get("KVD_PGTEST_ENV", "")
TODAY = datetime.date.today()


def proposed_period(today):
    """The last three months before the day, as the program proposes them and the sample covers."""
    loader = importlib.machinery.SourceFileLoader("gen_sample_db", os.path.join(ROOT, "tools", "gen-sample-db"))
    gen = types.ModuleType(loader.name)
    gen.__file__ = loader.path
    loader.exec_module(gen)
    return tuple(str(d) for d in gen.periods(today)[1])

TOWN = [400017, 400262, 401668, 402281, 402516, 402729, 403318, 404195, 404560, 404934, 405469, 406163, 406864,
        407321, 407798, 408247, 408948, 409839, 410365, 411469, 412058, 412554, 413127, 413623, 415588, 416371,
        417360, 418382, 419265, 491004, 491012, 491039, 491047, 491055, 491063, 400092, 404616, 412066]


def morbidity_query(filter_line):
    lines = ["select * from  PREGLEDI1 inner join osigurenici on osigurenici.mb = pregledi1.mb",
             "WHERE DATA  between  :datumod and :datumdo",
             "and (pregledi1.vidnausluga='1' or pregledi1.vidnausluga='2') ",
             "/*dodaden uslov*/",
             filter_line]
    return "\n".join(lines)


TOWN_FILTER = " and (" + " or ".join("osigurenici.MESTO_S =%d" % c for c in TOWN) + ")"
VILLAGE_FILTER = "".join(" and MESTO_S <>%d" % c for c in TOWN)
VISITS = ("select * from  PREGLEDI1 inner join osigurenici on osigurenici.mb = pregledi1.mb\n"
          "WHERE DATA  between  :datumod and :datumdo\n")
VISITS_TOWN = VISITS + "and (" + " or ".join("osigurenici.MESTO_S =%d" % c for c in TOWN) + \
    " or osigurenici.MESTO_S is null)\norder by data"
VISITS_VILLAGE = VISITS + "and " + " and ".join("MESTO_S <>%d" % c for c in TOWN) + \
    " and MESTO_S is not null \norder by data"
DOCTORS = "select lekar_s,cast(pre||' '||ime as varchar(40)) as ime,ops_s from Lekari\nwhere aktiven=true"


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return env


@unittest.skipUnless(ENV_FILE and os.path.exists(ENV_FILE), "no PostgreSQL test cluster")
class SampleDatabaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = read_env(ENV_FILE)
        cls.server = ["-h", env["PGTEST_HOST"], "-p", env["PGTEST_PORT"], "-U", env["PGTEST_TRUST_USER"]]
        cls.databases = []
        for name, args in (("sample", ["--today", str(TODAY)]), ("fixture", ["--fixture"])):
            db = "kvd_%s_%d" % (name, os.getpid())
            cls.psql("postgres", "DROP DATABASE IF EXISTS %s" % db)
            cls.psql("postgres", "CREATE DATABASE %s" % db)
            cls.databases.append(db)
            sql = subprocess.run([os.path.join(ROOT, "tools", "gen-sample-db")] + args, check=True,
                                 capture_output=True, text=True).stdout
            cls.psql(db, None, stdin=sql)
        cls.sample, cls.fixture = cls.databases

    @classmethod
    def tearDownClass(cls):
        for db in cls.databases:
            cls.psql("postgres", "DROP DATABASE IF EXISTS %s" % db)

    @classmethod
    def psql(cls, db, sql, stdin=None, params=None):
        args = ["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-d", db] + cls.server
        for k, v in (params or {}).items():
            args += ["-v", "%s='%s'" % (k, v)]
        if sql is not None:
            stdin = sql.replace(":datumod", ":'datumod'::date").replace(":datumdo", ":'datumdo'::date") + ";\n"
            args += ["-f", "-"]
        out = subprocess.run(args, input=stdin, capture_output=True, text=True)
        if out.returncode != 0:
            raise AssertionError("psql failed: " + out.stderr)
        return [line.split("\t") for line in out.stdout.splitlines()]

    def count(self, db, sql, start, end):
        return len(self.psql(db, sql, params={"datumod": start, "datumdo": end}))

    def test_report_queries_run_on_the_sample(self):
        period = proposed_period(TODAY)
        everyone = self.count(self.sample, morbidity_query(""), *period)
        town = self.count(self.sample, morbidity_query(TOWN_FILTER), *period)
        village = self.count(self.sample, morbidity_query(VILLAGE_FILTER), *period)
        doctor = self.count(self.sample, morbidity_query("and osigurenici.lekar_s ='L00101'"), *period)
        self.assertGreater(town, 100)
        self.assertGreater(village, 100)
        self.assertGreater(everyone, town + village, "patients without a place count only with both")
        self.assertTrue(0 < doctor < everyone)
        self.assertGreater(self.count(self.sample, morbidity_query("order by data"), *period), 1000)
        visits_town = self.count(self.sample, VISITS_TOWN, *period)
        visits_village = self.count(self.sample, VISITS_VILLAGE, *period)
        all_visits = self.count(self.sample, VISITS + "order by data", *period)
        self.assertEqual(visits_town + visits_village, all_visits)
        doctors = self.psql(self.sample, DOCTORS)
        self.assertEqual(len(doctors), 4)
        self.assertEqual(len(self.psql(self.sample, "select * from PZO")), 1)
        self.assertEqual(self.psql(self.sample, "select count(*) from (select mb from osigurenici group by mb"
                                                " having count(*) > 1) twice"), [["1"]])
        self.assertEqual(self.psql(self.sample, "select count(*) from osigurenici where dat_r is null"), [["1"]])
        kinds = {r[0] for r in self.psql(self.sample, "select coalesce(vidnausluga, 'null') from pregledi1")}
        self.assertTrue({"1", "2", "3", "0", " ", "null"} <= kinds, kinds)

    def test_repeated_columns_and_trimmed_codes(self):
        # The join returns PREGLEDI1's columns first: mb, pre, ime, lekar_s and ro_s twice.
        header = subprocess.run(
            ["psql", "-X", "-A", "-F", "\t", "-d", self.fixture] + self.server + ["-c", morbidity_query("") .replace(
                ":datumod", "'2024-02-01'").replace(":datumdo", "'2024-02-29'") + " limit 1"],
            capture_output=True, text=True, check=True).stdout.splitlines()[0].split("\t")
        self.assertEqual([c for c in header if header.count(c) > 1],
                         ["mb", "pre", "ime", "lekar_s", "ro_s", "mb", "pre", "ime", "ro_s", "lekar_s"])
        self.assertEqual(header.index("dat_r"), 19)
        rows = self.psql(self.fixture, "select s_dija, s_dija2, length(s_dija2), octet_length(s_dija) from pregledi1"
                                       " where red_br = 1")
        self.assertEqual(rows, [["A18  ", "0+", "2", "5"]], "char(5) keeps its blanks on the wire; the driver trims them")

    def test_fixture_counts_by_hand(self):
        feb = ("2024-02-01", "2024-02-29")
        cases = [
            ("all doctors, both places", morbidity_query(""), 10),
            ("doctor L1", morbidity_query("and osigurenici.lekar_s ='L1'"), 6),
            ("town", morbidity_query(TOWN_FILTER), 4),
            ("village", morbidity_query(VILLAGE_FILTER), 5),
            ("doctor L2 in the village", morbidity_query("and osigurenici.lekar_s ='L2'" + VILLAGE_FILTER), 2),
            ("town visits", VISITS_TOWN, 7),
            ("village visits", VISITS_VILLAGE, 5),
        ]
        for name, sql, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.count(self.fixture, sql, *feb), expected)
        self.assertEqual(self.count(self.fixture, morbidity_query(""), "2024-03-02", "2024-03-31"), 0)
        self.assertEqual(self.count(self.fixture, morbidity_query(""), "2024-02-29", "2024-03-01"), 2)
        doctors = self.psql(self.fixture, DOCTORS)
        self.assertEqual(sorted(d[0].rstrip() for d in doctors), ["L1", "L2", "L3"])
        self.assertEqual([d[1] for d in doctors if d[0].rstrip() == "L3"], [""], "a null first name nulls the display name")


if __name__ == "__main__":
    unittest.main()
