"""The program as a user meets it, through the batch runner (tools/report-run):
it starts the real program offscreen on the capitation database of the
`pgapp` fixture (tools/pgcluster start-app, loaded with tests/app/fixture.sql),
with the settings file written through the drive mapping.

    program_test.py RUNNER PGAPP_ENV
"""

import calendar
import contextlib
import datetime
import os
import random
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

RUNNER = sys.argv.pop(1) if len(sys.argv) > 1 else ""
ENV_FILE = sys.argv.pop(1) if len(sys.argv) > 1 else ""

CANNOT_CONNECT = "Неможе да се поврзе со базата!"
CHOOSE_DOCTOR = "Izberete lekar"
DOWN_HOST = "127.0.0.5"  # a loopback address where no server listens (the fixture's lies in 127.0.0.10-250)


VANISHING_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vanishing_server.py")


@contextlib.contextmanager
def full_backlog_listener():
    """A loopback address whose port 5432 takes no more connections: its
    listener's backlog is full, so a connect there is never answered."""
    for n in random.sample(range(10, 251), 241):
        host = "127.0.0.%d" % n
        listener = socket.socket()
        try:
            listener.bind((host, 5432))
        except OSError:
            listener.close()
            continue
        break
    else:
        raise RuntimeError("no loopback address has port 5432 free")
    listener.listen(0)
    fillers = []
    for _ in range(4):
        f = socket.socket()
        f.setblocking(False)
        try:
            f.connect((host, 5432))
        except BlockingIOError:
            pass
        fillers.append(f)
    time.sleep(0.1)
    try:
        yield host
    finally:
        for f in fillers:
            f.close()
        listener.close()


def read_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            env[key] = value
    return env


@unittest.skipUnless(ENV_FILE and os.path.exists(ENV_FILE), "no program database (fixture pgapp)")
class ProgramTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pg = read_env(ENV_FILE)
        cls.host = cls.pg["PGTEST_HOST"]

    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="kvd-drive-")
        self.addCleanup(shutil.rmtree, self.drive)

    def settings(self, text):
        folder = os.path.join(self.drive, "velornplus")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "velornplus.ini"), "w", newline="") as f:
            f.write(text)

    def run_report(self, *args):
        env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
        return subprocess.run([RUNNER] + list(args), env=env, capture_output=True, text=True, timeout=240)

    def psql(self, sql):
        subprocess.run(["psql", "-X", "-q", "-h", self.pg["PGTEST_DIR"], "-p", "5432", "-U", "postgres",
                        "-d", "postgres", "-c", sql], check=True, capture_output=True)

    def test_connection_failures_show_the_message_and_run_nothing(self):
        cases = [
            ("no settings file", None),
            ("server down", "[server]\r\nIP=%s\r\n" % DOWN_HOST),
            ("no key in the section", "[server]\r\nHost=%s\r\n" % self.host),
        ]
        for name, text in cases:
            with self.subTest(name):
                if text is not None:
                    self.settings(text)
                r = self.run_report("--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024",
                                    "--all-doctors")
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(CANNOT_CONNECT, r.stderr)
                # Shown once, by the window's creation; the report is never run.
                self.assertEqual(r.stderr.count(CANNOT_CONNECT), 1, r.stderr)

    def test_connection_messages_say_where_and_why(self):
        """The reason names the host, the port and the system's words, the
        driver's line break is one, and a missing settings file is named."""
        refused = "Cannot connect to database\nSocket error on connect to %s:5432: Connection refused" % DOWN_HOST
        settings_path = os.path.join(self.drive, "velornplus", "velornplus.ini")
        with full_backlog_listener() as silent_host:
            cases = [
                ("no settings file", None, [CANNOT_CONNECT + "\n", "localhost:5432",
                                            "The settings file %s does not exist" % settings_path]),
                ("no IP key", "[server]\r\nHost=%s\r\n" % self.host,
                 [CANNOT_CONNECT + "\n", "localhost:5432",
                  "The settings file %s has no IP key in [server]" % settings_path]),
                ("empty IP value", "[server]\r\nIP=\r\n",
                 [CANNOT_CONNECT + "\n", "localhost:5432",
                  "The settings file %s gives an empty IP value in [server]" % settings_path]),
                ("refused port", "[server]\r\nIP=%s\r\n" % DOWN_HOST, [CANNOT_CONNECT + "\n" + refused]),
                ("unanswered host", "[server]\r\nIP=%s\r\n" % silent_host,
                 ["Socket error on connect to %s:5432: Connection timed out" % silent_host]),
            ]
            for name, text, expected in cases:
                with self.subTest(name):
                    if text is not None:
                        self.settings(text)
                    r = self.run_report("--report", "visit-general", "--from", "01.02.2024", "--to", "29.02.2024")
                    self.assertNotEqual(r.returncode, 0)
                    for part in expected:
                        self.assertIn(part, r.stderr)
                    self.assertNotIn("\r", r.stderr)
                    self.assertNotIn("WSAGetLastError", r.stderr)
                    if not any("settings file" in part for part in expected):
                        self.assertNotIn("settings file", r.stderr)

    def test_a_server_that_goes_away_ends_the_run_with_an_error(self):
        """The server goes away under the open connection when the doctor
        list or the report's query is asked for: a few reconnect attempts,
        then an error and a non-zero exit within seconds."""
        cases = [
            ("doctor list", "from Lekari", ["--report", "visit-general"]),
            ("report query", "PREGLEDI1", ["--report", "adult", "--all-doctors"]),
        ]
        for name, marker, args in cases:
            with self.subTest(name):
                count_file = os.path.join(self.drive, "attempts")
                proxy = subprocess.Popen([sys.executable, VANISHING_SERVER, self.host, marker, count_file],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                try:
                    address = proxy.stdout.readline().strip()
                    self.settings("[server]\r\nIP=%s\r\n" % address)
                    r = self.run_report(*(args + ["--from", "01.02.2024", "--to", "29.02.2024"]))
                finally:
                    proxy.stdin.close()
                    proxy.wait(10)
                with open(count_file) as f:
                    attempts = int(f.read())
                self.assertNotEqual(r.returncode, 0, r.stderr)
                self.assertGreaterEqual(attempts, 1, r.stderr)
                self.assertLessEqual(attempts, 5, r.stderr)
                self.assertIn(address + ":5432", r.stderr)
                # Nothing ran inside the reconnect pauses (the runner's own
                # work waits for the window's show handler to end).
                self.assertNotIn("Connection is not connected", r.stderr)

    def test_scram_password_logs_in_and_a_wrong_one_names_the_server(self):
        """The program's password stored the server's default way (SCRAM,
        as on a stock server) logs in; a wrong one says which server
        refused and why."""
        self.settings("[server]\r\nIP=%s\r\n" % self.host)
        stored = subprocess.run(["psql", "-X", "-At", "-h", self.pg["PGTEST_DIR"], "-p", "5432", "-U", "postgres",
                                 "-d", "postgres", "-c", "select rolpassword from pg_authid where rolname = 'ab_bixq'"],
                                check=True, capture_output=True, text=True).stdout
        self.assertTrue(stored.startswith("SCRAM-SHA-256$"), stored)
        out = tempfile.mkdtemp(prefix="kvd-out-")
        self.addCleanup(shutil.rmtree, out)
        qp3 = os.path.join(out, "visits.qp3")
        r = self.run_report("--qp3", qp3, "--report", "visit-general", "--from", "01.02.2024", "--to", "29.02.2024")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.getsize(qp3) > 0)

        self.psql("ALTER ROLE ab_bixq PASSWORD 'another'")
        try:
            r = self.run_report("--report", "visit-general", "--from", "01.02.2024", "--to", "29.02.2024")
        finally:
            self.psql("ALTER ROLE ab_bixq PASSWORD 'rosa4618'")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(CANNOT_CONNECT, r.stderr)
        self.assertIn('password authentication failed for user "ab_bixq" (server %s:5432)' % self.host, r.stderr)

    def test_a_morbidity_report_without_a_doctor_asks_for_one(self):
        self.settings("[server]\r\nIP=%s\r\n" % self.host)
        for report in ("adult", "youth", "children"):
            with self.subTest(report):
                r = self.run_report("--report", report, "--from", "01.02.2024", "--to", "29.02.2024")
                self.assertNotEqual(r.returncode, 0)
                self.assertEqual(r.stderr.strip(), CHOOSE_DOCTOR)

    def test_options_the_report_lacks_are_refused(self):
        cases = [
            (["--report", "visit-youth", "--doctor", "L1"], "has no doctor choice"),
            (["--report", "visit-children", "--all-doctors"], "has no doctor choice"),
            (["--report", "visit-general", "--place", "town"], "has no place choice"),
            (["--report", "adult", "--place", "city", "--all-doctors"], "--place is town, village or both"),
            (["--report", "adult", "--doctor", "L1", "--all-doctors"], "exclude each other"),
            (["--report", "sideways"], "there is no report 'sideways'"),
            (["--report", "adult", "--to", "30.02.2024", "--all-doctors"], "wants a date DD.MM.YYYY"),
            (["--report", "adult", "--to", "2024-02-29", "--all-doctors"], "wants a date DD.MM.YYYY"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                if "--from" not in args:
                    args = args + ["--from", "01.02.2024"]
                if "--to" not in args:
                    args = args + ["--to", "29.02.2024"]
                r = self.run_report(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message, r.stderr)

    def test_help_shows_an_example_over_the_last_three_months(self):
        r = self.run_report("--help")
        self.assertEqual(r.returncode, 0, r.stderr)
        today = datetime.date.today()
        y, m = divmod(today.year * 12 + today.month - 1 - 3, 12)
        start = datetime.date(y, m + 1, min(today.day, calendar.monthrange(y, m + 1)[1]))
        self.assertIn("--from %s --to %s" % (start.strftime("%d.%m.%Y"), today.strftime("%d.%m.%Y")), r.stdout)

    def test_an_inactive_doctor_cannot_be_chosen(self):
        self.settings("[server]\r\nIP=%s\r\n" % self.host)
        r = self.run_report("--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024", "--doctor", "L4")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("not in the list of active doctors", r.stderr)

    def test_a_full_disk_keeps_the_old_files_and_says_so_once(self):
        """Each export and the prepared report on a full disk: the old file
        stays, no temporary file is left, one message names the file."""
        self.settings("[server]\r\nIP=%s\r\n" % self.host)
        folder = tempfile.mkdtemp(prefix="kvd-full-")
        self.addCleanup(shutil.rmtree, folder, True)
        # A small tmpfs where this may mount; else a file-size limit on the runner.
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", "tmpfs", folder],
                                 capture_output=True).returncode == 0
        if mounted:
            self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
        reason = "No space left on device" if mounted else "File too large"

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, resource.RLIM_INFINITY))

        for option in ("--pdf", "--rtf", "--csv", "--qp3"):
            with self.subTest(option):
                target = os.path.join(folder, "r." + option[2:])
                with open(target, "w") as f:
                    f.write("the old file\n")
                env = dict(os.environ, KVD_DRIVE_C=self.drive, QT_QPA_PLATFORM="offscreen")
                r = subprocess.run([RUNNER, "--report", "adult", "--from", "01.02.2024", "--to", "29.02.2024",
                                    "--all-doctors", option, target], env=env, capture_output=True, text=True,
                                   timeout=240, preexec_fn=None if mounted else limit)
                self.assertNotEqual(r.returncode, 0)
                message = 'Cannot write the file "%s": %s' % (target, reason)
                self.assertEqual(r.stderr.count(message), 1, r.stderr)
                with open(target) as f:
                    self.assertEqual(f.read(), "the old file\n")
                self.assertEqual(sorted(os.listdir(folder)), ["r." + option[2:]])
                os.remove(target)


if __name__ == "__main__":
    unittest.main()
