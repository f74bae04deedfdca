#!/usr/bin/env python3
"""A loopback stand-in for the program's database server that goes away in
the middle of the work, as a stopped server does.

    vanishing_server.py TARGET_HOST MARKER COUNT_FILE

Listens on port 5432 of a free loopback address 127.0.0.N (N from 10 to 250)
and prints that address on one line. Each connection is passed on to port
5432 of TARGET_HOST until a client sends bytes containing MARKER: then every
connection is reset, and from then on each new connection is reset as soon
as it is accepted and counted in COUNT_FILE (the number of reconnect
attempts the program made). A line "back" on its standard input brings the
server back: connections pass again and MARKER no longer matters, and it
answers "back" on a line of its own. Ends when its standard input closes.
"""
import os
import random
import socket
import struct
import sys
import threading

TARGET, MARKER, COUNT_FILE = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
PORT = 5432

lock = threading.Lock()
open_sockets = []
gone = threading.Event()
back = threading.Event()
attempts = 0


def reset(sock):
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    except OSError:
        pass


def vanish():
    with lock:
        gone.set()
        for s in open_sockets:
            reset(s)
        open_sockets.clear()


def pump(source, sink, watch):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            if watch and not back.is_set() and MARKER in data:
                vanish()
                return
            sink.sendall(data)
    except OSError:
        pass
    if not gone.is_set():
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client):
    try:
        server = socket.create_connection((TARGET, PORT))
    except OSError:
        reset(client)
        return
    with lock:
        if gone.is_set():
            reset(client)
            reset(server)
            return
        open_sockets.extend([client, server])
    threading.Thread(target=pump, args=(client, server, True), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, False), daemon=True).start()


def listen():
    hosts = ["127.0.0.%d" % n for n in random.sample(range(10, 251), 241)]
    for host in hosts:
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind((host, PORT))
        except OSError:
            listener.close()
            continue
        listener.listen(64)
        return host, listener
    raise SystemExit("vanishing_server: no loopback address has port 5432 free")


def read_commands():
    """Brings the server back on "back"; ends with the test that started it."""
    for line in sys.stdin:
        if line.strip() == "back":
            back.set()
            gone.clear()
            try:
                print("back", flush=True)  # the caller may connect now
            except OSError:
                pass
    os._exit(0)


def main():
    global attempts
    host, listener = listen()
    with open(COUNT_FILE, "w") as f:
        f.write("0")
    print(host, flush=True)
    threading.Thread(target=read_commands, daemon=True).start()
    while True:
        client, _ = listener.accept()
        if gone.is_set():
            attempts += 1
            with open(COUNT_FILE, "w") as f:
                f.write(str(attempts))
            reset(client)
            continue
        serve(client)


if __name__ == "__main__":
    main()
