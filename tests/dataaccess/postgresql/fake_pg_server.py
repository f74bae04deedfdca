#!/usr/bin/env python3
"""A scripted stand-in for a PostgreSQL server, for what a real server no
longer does (crypt passwords) and for broken servers.

    fake_pg_server.py

Listens on 127.0.0.1 on a free port and prints the port on one line. Each
connection is served by the scenario named by the database of its start-up
packet. The server exits after 60 seconds without a new connection, so a
test that dies never leaves it behind for long.
"""
import socket
import struct
import threading

CRYPT_USER = "crypt_user"
# Traditional crypt(3) of "password" with the salt "ab".
CRYPT_ANSWER = b"abJnggxhB/yWI"


def msg(kind, body=b""):
    return kind + struct.pack("!i", 4 + len(body)) + body


def cstr(text):
    return (text if isinstance(text, bytes) else text.encode()) + b"\0"


def ready():
    return msg(b"Z", b"I")


def startup_reports():
    return (msg(b"S", cstr("server_encoding") + cstr("UTF8")) + msg(b"K", struct.pack("!ii", 1234, 5678))
            + ready())


def version_answer(text):
    row_desc = struct.pack("!h", 1) + cstr("version") + struct.pack("!ihihih", 0, 0, 25, -1, -1, 0)
    value = text.encode()
    return (msg(b"T", row_desc) + msg(b"D", struct.pack("!hi", 1, len(value)) + value)
            + msg(b"C", cstr("SELECT 1")) + ready())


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
        (length,) = struct.unpack("!i", self.recv_exact(4))
        body = self.recv_exact(length - 4)
        fields = body[4:].split(b"\0")
        return dict(zip(fields[0::2], fields[1::2]))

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


def row_desc_header(length):
    return b"T" + struct.pack("!i", length)


SCENARIOS = {
    "crypt": scenario_crypt,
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
    # Reads the start-up packet and never answers.
    "silent": lambda c, p: None,
}


# Scenarios after which the server closes instead of waiting for the client.
CLOSE_AT_ONCE = {"truncated", "close_mid_message"}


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
