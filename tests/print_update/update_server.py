#!/usr/bin/python3
"""A stand-in for the maker's update information page, over HTTPS on 127.0.0.1 (a free port,
printed on the first line of standard output).

Pages: /newer.htm (7.0.1.0), /same.htm (7.0.0.65), /v701.htm (7.0.1), /redirect.htm (read
/newer.htm instead), /noversion.htm, /short.htm and /slow.htm (their downloads break off or
stall), /plain.htm (its download address is plain HTTP). Files: /files/qpsetup.run (204,800
bytes, byte i is i*7 mod 251), /files/short (announces 100,000 bytes, sends 5,000),
/files/slow (announces 1 MiB, sends 64 KiB, then waits for the client to go away).
"""
import argparse
import socket
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SETUP = bytes((i * 7) % 251 for i in range(204800))


def page(version=None, download="/files/qpsetup.run", redirect=None, product="Quillpack"):
    lines = ["<html><head>"]
    if product:
        lines.append('<META NAME="mxProduct" CONTENT="%s">' % product)
    if version:
        lines.append('<meta name="mxVersion" content="%s">' % version)
    if download:
        lines.append("<meta content='%s' name='mxDownload'>" % download)
    lines.append('<META NAME="mxClientSideName" CONTENT="../../qpsetup.run">')
    if redirect:
        lines.append('<META NAME="mxRedirection" CONTENT="%s">' % redirect)
    lines.append("</head><body>Quillpack updates</body></html>")
    return "\n".join(lines).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=None, ctype="text/html"):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        port = self.server.server_address[1]
        pages = {
            "/newer.htm": page("7.0.1.0"),
            "/same.htm": page("7.0.0.65"),
            "/v701.htm": page("7.0.1"),
            "/redirect.htm": page(redirect="/newer.htm", product=None),
            "/noversion.htm": page(None),
            "/short.htm": page("7.0.1.0", download="/files/short"),
            "/slow.htm": page("7.0.1.0", download="/files/slow"),
            "/plain.htm": page("7.0.1.0", download="http://127.0.0.1:%d/files/qpsetup.run" % port),
        }
        if self.path in pages:
            self.send_body(pages[self.path])
        elif self.path == "/files/qpsetup.run":
            self.send_body(SETUP, ctype="application/octet-stream")
        elif self.path == "/files/short":
            self.send_body(SETUP[:5000], length=100000, ctype="application/octet-stream")
        elif self.path == "/files/slow":
            self.send_body(SETUP[:65536], length=1 << 20, ctype="application/octet-stream")
            # Stalls until the client hangs up (or half a minute has passed).
            self.connection.settimeout(0.2)
            deadline = time.time() + 30
            while time.time() < deadline:
                try:
                    if self.connection.recv(1) == b"":
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
        else:
            self.send_error(404)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    a = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
