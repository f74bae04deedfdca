#!/usr/bin/env python3
"""A scripted stand-in for a PostgreSQL server, for what a real server no
longer does (crypt passwords, protocol 2.0) and for broken servers.

    fake_pg_server.py

Listens on 127.0.0.1 on a free port and prints the port on one line. Each
connection is served by the scenario named by the database of its start-up
packet (protocol 3.0 or 2.0). An SSL request is refused ('N') and the
start-up packet that follows is read. The server exits after 60 seconds
without a new connection, so a test that dies never leaves it behind for
long.
"""
import base64
import hashlib
import hmac
import socket
import struct
import threading

SSL_REQUEST_CODE = 80877103
PROTOCOL_20 = 131072
CRYPT_USER = "crypt_user"
# Traditional crypt(3) of "password" with the salt "ab".
CRYPT_ANSWER = b"abJnggxhB/yWI"


def fixed(field):
    """A zero-padded fixed-width field of the 2.0 start-up packet."""
    return field.split(b"\0", 1)[0]


def msg(kind, body=b""):
    return kind + struct.pack("!i", 4 + len(body)) + body


class Run:
    """`count` copies of one byte, sent in pieces rather than built whole."""

    def __init__(self, byte, count):
        self.byte, self.count = byte, count

    def __len__(self):
        return self.count


def send_message(client, kind, *parts):
    """Sends one message whose body is `parts` (bytes or Run), so that a
    flood leaves as it is made: the client sees data from the start."""
    client.send(kind + struct.pack("!i", 4 + sum(len(p) for p in parts)))
    for part in parts:
        if isinstance(part, Run):
            piece = part.byte * (1 << 20)
            left = part.count
            while left:
                n = min(left, len(piece))
                client.send(piece[:n])
                left -= n
        else:
            client.send(part)


def cstr(text):
    return (text if isinstance(text, bytes) else text.encode()) + b"\0"


def ready():
    return msg(b"Z", b"I")


def startup_reports():
    return (msg(b"S", cstr("server_encoding") + cstr("UTF8")) + msg(b"K", struct.pack("!ii", 1234, 5678))
            + ready())


def one_value_answer(name, text):
    row_desc = struct.pack("!h", 1) + cstr(name) + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0)
    value = text.encode()
    return (msg(b"T", row_desc) + msg(b"D", struct.pack("!hi", 1, len(value)) + value)
            + msg(b"C", cstr("SELECT 1")) + ready())


def version_answer(text):
    return one_value_answer("version", text)


def error(severity, code, text):
    return msg(b"E", b"S" + cstr(severity) + b"C" + cstr(code) + b"M" + cstr(text) + b"\0")


class Client:
    def __init__(self, conn):
        self.conn = conn

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.conn.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read_startup(self):
        """The start-up packet's parameters; b"protocol" is b"2" or b"3", and
        b"ssl_request" is present when an SSL request came first."""
        ssl_request = False
        while True:
            (length,) = struct.unpack("!i", self.recv_exact(4))
            body = self.recv_exact(length - 4)
            (code,) = struct.unpack("!i", body[:4])
            if code != SSL_REQUEST_CODE:
                break
            ssl_request = True
            self.send(b"N")
        if code == PROTOCOL_20:
            params = {b"database": fixed(body[4:68]), b"user": fixed(body[68:100]), b"protocol": b"2"}
        else:
            fields = body[4:].split(b"\0")
            params = dict(zip(fields[0::2], fields[1::2]))
            params[b"protocol"] = b"3"
        if ssl_request:
            params[b"ssl_request"] = b"1"
        return params

    def read_message(self):
        kind = self.recv_exact(1)
        (length,) = struct.unpack("!i", self.recv_exact(4))
        return kind, self.recv_exact(length - 4)

    def send(self, data):
        self.conn.sendall(data)

    def wait_for_close(self):
        try:
            while self.conn.recv(4096):
                pass
        except OSError:
            pass


def trust_then(client, params, answer_to_query):
    """Accepts the client, then answers its first query (the version query)
    with `answer_to_query`."""
    client.send(msg(b"R", struct.pack("!i", 0)) + startup_reports())
    client.read_message()
    client.send(answer_to_query)


def scenario_crypt(client, params):
    client.send(msg(b"R", struct.pack("!i", 4) + b"ab"))
    kind, body = client.read_message()
    if kind != b"p" or body != CRYPT_ANSWER + b"\0" or params.get(b"user") != CRYPT_USER.encode():
        client.send(error("FATAL", "28P01", "password authentication failed for user \"%s\""
                          % params.get(b"user", b"").decode()))
        return
    client.send(msg(b"R", struct.pack("!i", 0)) + startup_reports())
    kind, _ = client.read_message()
    client.send(version_answer("PostgreSQL 7.2.1 on fake"))
    kind, _ = client.read_message()
    if kind != b"X":
        client.send(error("FATAL", "08P01", "expected Terminate"))


def scenario_old_startup(client, params):
    """A 3.0 server older than 8.4: IntervalStyle in the start-up packet ends
    the start-up after authentication, as an unknown setting does. The user
    "refuses_all" is refused so whatever is sent; the user "newer" is a 9.6
    server that refused it all the same, and expects the newer settings set
    by SQL; the user "v84" is an 8.4 server, which has IntervalStyle but
    refuses extra_float_digits 3, and expects IntervalStyle set by SQL."""
    client.send(msg(b"R", struct.pack("!i", 0)))
    user = params.get(b"user")
    if user == b"v84" and b"extra_float_digits" in params:
        client.send(error("FATAL", "22023", '3 is outside the valid range for parameter "extra_float_digits"'))
        return
    if b"IntervalStyle" in params or user == b"refuses_all":
        client.send(error("FATAL", "42704", 'unrecognized configuration parameter "intervalstyle"'))
        return
    if params.get(b"DateStyle") != b"ISO":
        client.send(error("FATAL", "08P01", "expected DateStyle ISO"))
        return
    versions = {b"newer": "9.6.24", b"v84": "8.4.22"}
    settings = {b"newer": (b"SET IntervalStyle TO 'postgres'", b"SET extra_float_digits TO '3'"),
                b"v84": (b"SET IntervalStyle TO 'postgres'",)}
    client.send(startup_reports())
    client.read_message()
    client.send(version_answer("PostgreSQL %s on fake" % versions.get(user, "8.3.23")))
    if user in settings:
        kind, body = client.read_message()
        for setting in settings[user]:
            if kind != b"Q" or body != setting + b"\0":
                client.send(error("FATAL", "08P01", "expected " + setting.decode()))
                return
            client.send(msg(b"C", cstr("SET")) + ready())
            kind, body = client.read_message()
        client.send(one_value_answer("IntervalStyle", "postgres"))


def scenario_trust(client, params):
    """Accepts anyone and says in its version text whether TLS was asked for."""
    asked = "ssl request" if b"ssl_request" in params else "no ssl request"
    trust_then(client, params, version_answer("PostgreSQL 15.0 on fake, " + asked))


# ---- protocol 2.0: no message lengths; errors and notices are one text.

V2_USER = "v2_user"
V2_PASSWORD = "v2_secret"
V2_SALT = b"\x01\x02\x03\x04"
V2_PID, V2_KEY = 4321, 8765
V2_COPY_ROWS = b"1\tone\n2\ttwo\n"


def md5_hex(data):
    return hashlib.md5(data).hexdigest().encode()


def v2_row_desc(names, oid=25):
    body = struct.pack("!H", len(names))
    for name in names:
        body += cstr(name) + struct.pack("!ihi", oid, -1, -1)
    return b"T" + body


def v2_data_row(values):
    """Text values, None for NULL, after the null bitmap (high bit first)."""
    bitmap = bytearray((len(values) + 7) // 8)
    fields = b""
    for i, v in enumerate(values):
        if v is not None:
            bitmap[i // 8] |= 0x80 >> (i % 8)
            fields += struct.pack("!i", 4 + len(v)) + v.encode()
    return b"D" + bytes(bitmap) + fields


def v2_select(names, rows, tag="SELECT"):
    return (b"P" + cstr("blank") + v2_row_desc(names) + b"".join(v2_data_row(r) for r in rows)
            + b"C" + cstr(tag) + b"Z")


V2_ANSWERS = {
    # Three fields, the second NULL: bitmap A0.
    b"select three": v2_select(["a", "b", "c"], [["x", None, "zz"], [None, "", None]]),
    # Nine fields: the ninth is the high bit of the second bitmap byte.
    b"select nine": v2_select([str(i) for i in range(9)], [["first"] + [None] * 7 + ["ninth"]]),
    b"select bad": b"E" + cstr('ERROR:  parser: parse error at or near "bad"\n') + b"Z",
    b"select notice": (b"N" + cstr("NOTICE:  watch out\n") + v2_select(["n"], [["1"]])),
    b"notify": b"C" + cstr("NOTIFY") + b"A" + struct.pack("!i", 999) + cstr("v2_channel") + b"Z",
    b"": b"I" + b"\0" + b"Z",
    b"select binary": b"P" + cstr("blank") + v2_row_desc(["b"]) + b"B\x80" + struct.pack("!i", 8) + b"abcd",
}


def v2_read_string(client):
    data = b""
    while True:
        c = client.recv_exact(1)
        if c == b"\0":
            return data
        data += c


def v2_read_copy_data(client):
    data = b""
    while not data.endswith(b"\\.\n"):
        data += client.recv_exact(1)
    return data[:-3]


def v2_fast_path(client):
    """'F', " ", function OID, argument count, arguments; the function
    answers the sum of its integer arguments."""
    if v2_read_string(client) != b" ":
        raise EOFError
    oid, count = struct.unpack("!ii", client.recv_exact(8))
    total = 0
    for _ in range(count):
        (size,) = struct.unpack("!i", client.recv_exact(4))
        if size == 4:
            total += struct.unpack("!i", client.recv_exact(4))[0]
        elif size > 0:
            client.recv_exact(size)
    if oid == 1:
        return b"V" + b"G" + struct.pack("!ii", 4, total) + b"0" + b"Z"
    if oid == 2:  # no result
        return b"V" + b"0" + b"Z"
    return b"E" + cstr("ERROR:  function %d does not exist\n" % oid) + b"Z"


def v2_copy_out(rows):
    return b"H" + rows + b"\\.\n" + b"C" + cstr("COPY") + b"Z"


def scenario_v2(client, params, version="7.3.4"):
    """A 2.0 server: MD5 password, then queries from V2_ANSWERS, the date
    and interval styles (SET and SHOW; IntervalStyle from 8.4), COPY,
    fast-path calls, until Terminate."""
    major, minor = (int(n) for n in version.split(".")[:2])
    styles = {b"DateStyle": b"Postgres, MDY"}
    if (major, minor) >= (8, 4):
        styles[b"IntervalStyle"] = b"sql_standard"
    if params[b"protocol"] != b"2":
        client.send(b"E" + cstr("FATAL:  unsupported frontend protocol\n"))
        return
    client.send(b"R" + struct.pack("!i", 5) + V2_SALT)
    (length,) = struct.unpack("!i", client.recv_exact(4))
    answer = client.recv_exact(length - 4)
    expected = b"md5" + md5_hex(md5_hex(V2_PASSWORD.encode() + params[b"user"]) + V2_SALT) + b"\0"
    if params[b"user"] != V2_USER.encode() or answer != expected:
        client.send(b"E" + cstr('FATAL:  Password authentication failed for user "%s"\n'
                                % params[b"user"].decode()))
        return
    client.send(b"R" + struct.pack("!i", 0) + b"K" + struct.pack("!ii", V2_PID, V2_KEY) + b"Z")
    while True:
        kind = client.recv_exact(1)
        if kind == b"X":
            client.recv_exact(4)
            return
        if kind == b"F":
            client.send(v2_fast_path(client))
            continue
        if kind != b"Q":
            client.send(b"E" + cstr("FATAL:  unexpected message\n"))
            return
        query = v2_read_string(client)
        words = query.split(b" ")
        if query == b"SELECT VERSION()":
            client.send(v2_select(["version"], [["PostgreSQL %s on fake" % version]]))
        elif len(words) == 4 and words[0] == b"SET" and words[2] == b"TO" and words[1] in styles:
            value = words[3].strip(b"'")
            styles[words[1]] = value + b", MDY" if words[1] == b"DateStyle" else value
            client.send(b"C" + cstr("SET VARIABLE") + b"Z")
        elif len(words) == 2 and words[0] == b"show" and words[1] in styles:
            client.send(v2_select([words[1].decode()], [[styles[words[1]].decode()]], "SHOW"))
        elif query == b"copy t from stdin":
            client.send(b"G")
            rows = v2_read_copy_data(client)
            client.send(b"C" + cstr("COPY") + b"Z" if rows == b"" else
                        b"E" + cstr("ERROR:  copy: rows came %r\n" % rows) + b"Z")
        elif query == b"copy t to stdout":
            client.send(v2_copy_out(V2_COPY_ROWS))
        elif query == b"copy":
            client.send(b"G")
            rows = v2_read_copy_data(client)
            if rows == V2_COPY_ROWS:
                client.send(b"C" + cstr("COPY") + b"Z")
            else:
                client.send(b"E" + cstr("ERROR:  copy: unexpected rows %r\n" % rows) + b"Z")
        elif query in V2_ANSWERS:
            client.send(V2_ANSWERS[query])
        else:
            client.send(b"E" + cstr("ERROR:  unknown query\n") + b"Z")


# ---- SCRAM-SHA-256 (RFC 7677's salt, nonce and password): a server that
# checks the client, and servers that get their side of it wrong.

SCRAM_PASSWORD = b"pencil"
SCRAM_SALT = b"W22ZaJ0SNY7soEsUEjb6gQ=="
SCRAM_SERVER_NONCE = b"%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0"
SCRAM_ITERATIONS = 4096
# RFC 7677's client-final message, for its client nonce.
RFC_CLIENT_NONCE = b"rOprNGfwEbeRWgbNEkqO"
RFC_CLIENT_FINAL = (b"c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
                    b"p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=")
AUTH_SASL, AUTH_SASL_CONTINUE, AUTH_SASL_FINAL = 10, 11, 12

# What each faulty SCRAM scenario saw from the client after its faulty
# message: "closed", or what came. The scenario "scram_report" tells it.
SCRAM_SEEN = {}
SCRAM_SEEN_CHANGED = threading.Condition()


def auth(code, data=b""):
    return msg(b"R", struct.pack("!i", code) + data)


def hmac256(key, data):
    return hmac.new(key, data, "sha256").digest()


def note_what_follows(client, scenario):
    """Waits for the client's next bytes or its close, and notes which."""
    client.conn.settimeout(10)
    try:
        data = client.conn.recv(64)
        seen = "closed" if not data else "sent %r" % data[:1]
    except OSError as e:
        seen = "no close: %s" % e
    with SCRAM_SEEN_CHANGED:
        SCRAM_SEEN[scenario] = seen
        SCRAM_SEEN_CHANGED.notify_all()


def scenario_scram(client, params, fault=None):
    """SCRAM-SHA-256 with RFC 7677's password and salt. With `fault` the
    server gets its side wrong at one point and notes what the client does
    next; without, it checks the client's proof (and, for RFC 7677's
    client nonce, the published client-final message) and answers the
    version query with what it found."""
    scenario = params[b"database"].decode()
    client.send(auth(AUTH_SASL, cstr("SCRAM-SHA-256") + b"\0"))
    kind, body = client.read_message()
    mechanism, rest = body.split(b"\0", 1)
    (size,) = struct.unpack("!i", rest[:4])
    first = rest[4:4 + size]
    if kind != b"p" or mechanism != b"SCRAM-SHA-256" or not first.startswith(b"n,,") or len(rest) != 4 + size:
        client.send(error("FATAL", "08P01", "malformed SASLInitialResponse %r" % body))
        return
    bare = first[3:]
    client_nonce = bare.split(b",r=", 1)[1]
    nonce = client_nonce + SCRAM_SERVER_NONCE
    iterations = SCRAM_ITERATIONS
    if fault == "foreign_nonce":
        nonce = b"x" + nonce[1:]
    if fault == "iterations_0":
        iterations = 0
    server_first = b"r=" + nonce + b",s=" + SCRAM_SALT + b",i=%d" % iterations
    if fault == "truncated_first":
        server_first = server_first[:server_first.index(b",s=") + 8]
    client.send(auth(AUTH_SASL_CONTINUE, server_first))
    if fault in ("foreign_nonce", "iterations_0", "truncated_first"):
        note_what_follows(client, scenario)
        return
    kind, final = client.read_message()
    without_proof, proof = final.rsplit(b",p=", 1)
    auth_message = bare + b"," + server_first + b"," + without_proof
    salted = hashlib.pbkdf2_hmac("sha256", SCRAM_PASSWORD, base64.b64decode(SCRAM_SALT), SCRAM_ITERATIONS)
    client_key = hmac256(salted, b"Client Key")
    stored_key = hashlib.sha256(client_key).digest()
    signature = hmac256(stored_key, auth_message)
    sent_key = bytes(a ^ b for a, b in zip(base64.b64decode(proof), signature))
    if kind != b"p" or hashlib.sha256(sent_key).digest() != stored_key:
        client.send(error("FATAL", "28P01", 'password authentication failed for user "%s"'
                          % params[b"user"].decode()))
        return
    server_final = b"v=" + base64.b64encode(hmac256(hmac256(salted, b"Server Key"), auth_message))
    if fault == "wrong_signature":
        server_final = b"v=" + base64.b64encode(bytes(32))
    if fault == "truncated_final":
        server_final = server_final[:13]
    if fault == "final_extension":
        server_final += b",x=an extension"
    if fault == "no_signature":
        client.send(auth(0) + startup_reports())
    elif fault == "cleartext_after_final":
        client.send(auth(AUTH_SASL_FINAL, server_final) + auth(3))
    else:
        client.send(auth(AUTH_SASL_FINAL, server_final) + auth(0) + startup_reports())
    if fault and fault != "final_extension":
        note_what_follows(client, scenario)
        return
    client.read_message()
    found = "proof checked"
    if client_nonce == RFC_CLIENT_NONCE:
        found = "client-final as published" if final == RFC_CLIENT_FINAL else "client-final %r" % final
    client.send(version_answer("PostgreSQL 15.0 on fake, " + found))


def scenario_scram_report(client, params):
    """Trusts the client and answers the version query with what the SCRAM
    scenario named as the user saw from its client (waiting for it)."""
    name = params[b"user"].decode()
    with SCRAM_SEEN_CHANGED:
        SCRAM_SEEN_CHANGED.wait_for(lambda: name in SCRAM_SEEN, timeout=20)
        seen = SCRAM_SEEN.pop(name, "nothing noted")
    trust_then(client, params, version_answer("PostgreSQL 15.0 on fake, " + seen))


# ---- floods: what a hostile server sends to make the client spend memory
# and time.


def notice(text):
    return msg(b"N", b"SNOTICE\0" + b"C00000\0" + b"M" + cstr(text) + b"\0")


def scenario_parameter_flood(client, params):
    """76,000 distinct parameters at start-up."""
    flood = b"".join(msg(b"S", cstr("parameter_%d" % i) + cstr("value %d" % i)) for i in range(76000))
    client.send(msg(b"R", struct.pack("!i", 0)) + flood + startup_reports())
    client.read_message()
    client.send(version_answer("PostgreSQL 15.0 on fake"))


def scenario_notice_flood(client, params):
    """300,000 notices of 200 bytes at start-up, then an ordinary start."""
    text = "n" * 200
    client.send(msg(b"R", struct.pack("!i", 0)))
    block = notice(text) * 1000
    for _ in range(300):
        client.send(block)
    client.send(startup_reports())
    client.read_message()
    client.send(version_answer("PostgreSQL 15.0 on fake"))


def scenario_version_rows(client, params):
    """A version query answered with a million rows."""
    row_desc = struct.pack("!h", 1) + cstr("version") + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0)
    value = b"PostgreSQL 15.0 on fake, one of very many rows of the answer"
    row = msg(b"D", struct.pack("!hi", 1, len(value)) + value)
    client.send(msg(b"R", struct.pack("!i", 0)) + startup_reports())
    client.read_message()
    client.send(msg(b"T", row_desc))
    block = row * 10000
    for _ in range(100):
        client.send(block)
    client.send(msg(b"C", cstr("SELECT 1000000")) + ready())


def scenario_huge_error(client, params):
    """A version query answered with an error of 50 MB."""
    client.send(msg(b"R", struct.pack("!i", 0)) + startup_reports())
    client.read_message()
    send_message(client, b"E", b"SERROR\0CXX000\0M", Run(b"e", 50 << 20), b"\0\0")
    client.send(ready())


def scenario_huge_names(client, params):
    """A notification of 200 MB at start-up, then the version query
    answered with a column name and a command tag of 200 MB each."""
    huge = Run(b"x", 200 << 20)
    client.send(msg(b"R", struct.pack("!i", 0)))
    send_message(client, b"A", struct.pack("!i", 1), huge, b"\0", huge, b"\0")
    client.send(startup_reports())
    client.read_message()
    value = b"PostgreSQL 15.0 on fake"
    send_message(client, b"T", struct.pack("!h", 1), huge, b"\0" + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0))
    client.send(msg(b"D", struct.pack("!hi", 1, len(value)) + value))
    send_message(client, b"C", b"SELECT ", huge, b"\0")
    client.send(ready())


def row_desc_header(length):
    return b"T" + struct.pack("!i", length)


SCENARIOS = {
    "crypt": scenario_crypt,
    "trust": scenario_trust,
    "v2": scenario_v2,
    "v2_84": lambda c, p: scenario_v2(c, p, "8.4.22"),
    "old_startup": scenario_old_startup,
    # A message cut short by the server closing the connection.
    "truncated": lambda c, p: trust_then(c, p, row_desc_header(100) + b"\0\1version\0"),
    # CommandComplete whose length says 4 bytes of body, with 9 following.
    "lying_length": lambda c, p: trust_then(c, p, b"C" + struct.pack("!i", 8) + cstr("SELECT 1") + ready()),
    # A length smaller than the length field itself.
    "short_length": lambda c, p: trust_then(c, p, b"Z" + struct.pack("!i", 3) + b"I"),
    # A length no server message can have.
    "huge_length": lambda c, p: trust_then(c, p, row_desc_header(0x7FFFFFFF) + b"\0\1"),
    # A row description announcing 30000 columns in a 10-byte body.
    "column_count_lie": lambda c, p: trust_then(c, p, msg(b"T", struct.pack("!h", 30000) + b"12345678")),
    # A data row whose field claims more bytes than the row has.
    "field_size_lie": lambda c, p: trust_then(
        c, p, msg(b"T", struct.pack("!h", 1) + cstr("v") + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0))
        + msg(b"D", struct.pack("!hi", 1, 1000) + b"abc") + ready()),
    # A message type the protocol does not have.
    "unknown_type": lambda c, p: trust_then(c, p, msg(b"?", b"xyz") + ready()),
    # Half a data row, then the connection closes.
    "close_mid_message": lambda c, p: trust_then(
        c, p, msg(b"T", struct.pack("!h", 1) + cstr("v") + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0))
        + b"D" + struct.pack("!i", 20) + struct.pack("!h", 1)),
    # An administrator stops the server as the first query comes.
    "admin_stop": lambda c, p: trust_then(
        c, p, error("FATAL", "57P01", "terminating connection due to administrator command")),
    # Another service at the address, answering in its own protocol.
    "not_postgres": lambda c, p: c.send(b"HTTP/1.1 400 Bad Request\r\n\r\n"),
    # Reads the start-up packet and never answers.
    "silent": lambda c, p: None,
    "parameter_flood": scenario_parameter_flood,
    "notice_flood": scenario_notice_flood,
    "version_rows": scenario_version_rows,
    "huge_error": scenario_huge_error,
    "huge_names": scenario_huge_names,
    "scram": scenario_scram,
    "scram_report": scenario_scram_report,
    "scram_final_extension": lambda c, p: scenario_scram(c, p, "final_extension"),
}
for _fault in ("foreign_nonce", "iterations_0", "truncated_first", "wrong_signature", "truncated_final",
               "no_signature", "cleartext_after_final"):
    SCENARIOS["scram_" + _fault] = lambda c, p, fault=_fault: scenario_scram(c, p, fault)


# Scenarios after which the server closes instead of waiting for the client.
CLOSE_AT_ONCE = {"truncated", "close_mid_message", "admin_stop", "not_postgres"} | {
    name for name in SCENARIOS if name.startswith("scram_") and name not in ("scram_report", "scram_final_extension")}


def serve(conn):
    conn.settimeout(30)
    client = Client(conn)
    try:
        params = client.read_startup()
        name = params.get(b"database", b"").decode()
        SCENARIOS[name](client, params)
        if name not in CLOSE_AT_ONCE:
            client.wait_for_close()
    except (EOFError, OSError, KeyError):
        pass
    finally:
        conn.close()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(60)
    print(listener.getsockname()[1], flush=True)
    while True:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            return
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
