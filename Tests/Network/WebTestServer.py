#!/usr/bin/env python3
"""The web server the download tests talk to, on a loopback port of its own.

Usage: WebTestServer.py <files folder> [<certificate> <key>]
Prints the port it listens on, then serves until stdin closes (its test went away).

Routes:
  /fixed/<n>        n bytes of a fixed pattern, with their length
  /chunked/<n>      n bytes of the pattern, chunked, without a length
  /files/<name>     a file of the folder, with its length
  /echo             the request's header lines, a blank line, then the request body
  /headers          a small body with two headers of our own
  /stall[/<tag>]    a length of 1000, ten bytes, then nothing until the client goes
  /stall-opened[/<tag>], /stall-closed[/<tag>]
                    how many stalled clients of the tag have come, and gone ("0", "1", ...)
  /redirect-loop    a redirect to itself, forever
  /lying-length     a length far above the body, then the connection closes
  /endless-headers  header lines without end
  /redirect-file    a redirect to a file:// URL
  /gated/<bytes>/<name>
                    a file of the folder with its length: its first <bytes>, then the rest once
                    /open-gate/<name> has been asked for (a download that is still arriving)
  /open-gate/<name> lets the rest of the gated file go
  /cut/<bytes>/<name>
                    a file of the folder announced one byte longer than it is: its first <bytes>
                    (all of it when the file is shorter), then the connection closes
"""
import os
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FILES = sys.argv[1]
stall_lock = threading.Lock()
stall_opened = {}
stall_closed = {}
gates_lock = threading.Lock()
gates = {}


def gate(name):
    with gates_lock:
        return gates.setdefault(name, threading.Event())


def pattern(n):
    unit = bytes(range(256))
    return (unit * (n // 256 + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, content_type="application/octet-stream", extra=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        path = self.path.split("?")[0]
        try:
            if path.startswith("/fixed/"):
                self.send_body(pattern(int(path[7:])))
            elif path.startswith("/chunked/"):
                body = pattern(int(path[9:]))
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for start in range(0, len(body), 4096):
                    piece = body[start:start + 4096]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            elif path.startswith("/files/"):
                name = os.path.basename(path[7:])
                with open(os.path.join(FILES, name), "rb") as f:
                    self.send_body(f.read())
            elif path.startswith("/gated/"):
                held, name = path[7:].split("/", 1)
                name = os.path.basename(name)
                with open(os.path.join(FILES, name), "rb") as f:
                    body = f.read()
                held = min(int(held), len(body))
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:held])
                self.wfile.flush()
                gate(name).wait(120)
                self.wfile.write(body[held:])
            elif path.startswith("/cut/"):
                sent, name = path[5:].split("/", 1)
                with open(os.path.join(FILES, os.path.basename(name)), "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(body) + 1))
                self.end_headers()
                self.wfile.write(body[:int(sent)])
                self.wfile.flush()
                self.close_connection = True
            elif path.startswith("/open-gate/"):
                gate(os.path.basename(path[11:])).set()
                self.send_body(b"open", "text/plain")
            elif path == "/echo":
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length > 0 else b""
                lines = "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
                self.send_body(lines.encode() + b"\r\n" + body)
            elif path == "/headers":
                self.send_body(b"hello", "text/plain", [("X-First", "one"), ("X-Second", "two")])
            elif path == "/stall" or path.startswith("/stall/"):
                tag = path[7:]
                with stall_lock:
                    stall_opened[tag] = stall_opened.get(tag, 0) + 1
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b"0123456789")
                self.wfile.flush()
                # Wait for the client to go: a read answers when it closes the connection.
                self.connection.settimeout(120)
                try:
                    self.connection.recv(1)
                except OSError:
                    pass
                with stall_lock:
                    stall_closed[tag] = stall_closed.get(tag, 0) + 1
                self.close_connection = True
            elif path.startswith("/stall-opened") or path.startswith("/stall-closed"):
                counts = stall_opened if path.startswith("/stall-opened") else stall_closed
                with stall_lock:
                    count = counts.get(path[14:], 0)
                self.send_body(str(count).encode(), "text/plain")
            elif path == "/redirect-loop":
                self.send_response(302)
                self.send_header("Location", "/redirect-loop")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif path == "/redirect-file":
                self.send_response(302)
                self.send_header("Location", "file:///etc/hostname")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif path == "/lying-length":
                self.send_response(200)
                self.send_header("Content-Length", "4000000000")
                self.end_headers()
                self.wfile.write(pattern(1000))
                self.close_connection = True
            elif path == "/endless-headers":
                self.send_response(200)
                self.flush_headers()
                line = b"X-Filler: " + b"f" * 100 + b"\r\n"
                while True:
                    self.wfile.write(line * 100)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) >= 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # The test holds our stdin: when it ends (even by a crash) we end too.
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
