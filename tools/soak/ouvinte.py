#!/usr/bin/env python3
"""The soak run's call panel: accepts every connection on a loopback port and
writes one line per connection to the log, so that what the stations
announced can be compared with what the database recorded.

    ouvinte.py LOG PORT_FILE

The port is chosen by the system and written to PORT_FILE once the listener
accepts. Each log line, written when its connection closes:

    accepted<TAB>closed<TAB>peer<TAB>bytes<TAB>hex

with the times in seconds since the epoch (the harness's clock). A station
sends one message per connection and closes it; a connection still open after
30 seconds is logged with what it sent so far.
"""
import os
import socketserver
import sys
import threading
import time


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        accepted = time.time()
        data = b""
        self.request.settimeout(30)
        try:
            while True:
                chunk = self.request.recv(4096)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        closed = time.time()
        peer = "%s:%d" % self.client_address
        self.server.write("%.6f\t%.6f\t%s\t%d\t%s\n" % (accepted, closed, peer, len(data), data.hex()))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, log):
        super().__init__(("127.0.0.1", 0), Handler)
        self.log = log
        self.lock = threading.Lock()

    def write(self, line):
        with self.lock:
            self.log.write(line)
            self.log.flush()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ouvinte.py LOG PORT_FILE")
    with open(sys.argv[1], "a", encoding="ascii") as log:
        server = Server(log)
        with open(sys.argv[2] + ".new", "w", encoding="ascii") as f:
            f.write("%d\n" % server.server_address[1])
        os.replace(sys.argv[2] + ".new", sys.argv[2])
        server.serve_forever()


if __name__ == "__main__":
    main()
