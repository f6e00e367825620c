#!/usr/bin/python3
"""Small HTTP server for the host services tests.

Binds 127.0.0.1 on a free port and prints "PORT <n>" once it listens. Routes:
  /echo                 JSON with the method, path, headers and body (base64) it received
  /empty                200 with an empty body
  /status/<code>        that status; a short body unless the status has none
  /stream?pieces=&size= chunked body of `pieces` pieces of `size` bytes ("a", "b", ...)
  /setcookie            sets a persistent and a session cookie
  /cookies              answers the Cookie header it received
  /redirect?to=<url>    302 to the given address
  /chain/<n>?status=    `n` redirections (302 unless `status` says) back to /chain/0, which echoes
  /plain/<any>          sets a cookie without Path, so its path comes from the request path
  /interim              an informational 103 answer and then nothing more
  /drop                 closes the connection without answering
  /hang                 answers nothing for a long time
  /truncated            promises 100 bytes, sends 10, closes
  /files/<name>         a file from the root folder (given as the first argument)
  /strict/<name>        the same, only for the update service's Accept and User-Agent
"""
import base64
import json
import os
import socket
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
NO_BODY = {101, 103, 204, 205, 304}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _send(self, status, body=b"", ctype="text/plain", extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        if status not in NO_BODY:
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in NO_BODY and self.command != "HEAD":
            self.wfile.write(body)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        path = url.path
        body = self._body()
        if path == "/echo" or path == "/chain/0":
            data = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "raw_headers": [k.lower() for k in self.headers.keys()],
                "body": base64.b64encode(body).decode(),
            }
            return self._send(200, json.dumps(data).encode(), "application/json")
        if path == "/empty":
            return self._send(200)
        if path.startswith("/status/"):
            return self._send(int(path.split("/")[2]), b"status body")
        if path == "/stream":
            pieces = int(query.get("pieces", ["3"])[0])
            size = int(query.get("size", ["10"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(pieces):
                piece = bytes([ord("a") + i % 26]) * size
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.01)
            self.wfile.write(b"0\r\n\r\n")
            return None
        if path == "/setcookie":
            return self._send(200, b"set", extra=[
                ("Set-Cookie", "pelorin_keep=kept-value; Path=/; Max-Age=3600; HttpOnly"),
                ("Set-Cookie", "pelorin_session=session-value; Path=/"),
            ])
        if path == "/cookies":
            return self._send(200, (self.headers.get("Cookie") or "").encode())
        if path == "/redirect":
            return self._send(302, b"", extra=[("Location", query["to"][0])])
        if path.startswith("/chain/"):
            hops = int(path.split("/")[2])
            status = int(query.get("status", ["302"])[0])
            target = "/chain/%d" % (hops - 1) + ("?" + url.query if url.query else "")
            return self._send(status, b"", extra=[("Location", target)])
        if path.startswith("/plain/"):
            return self._send(200, b"set", extra=[("Set-Cookie", "pelorin_plain=plain-value; Max-Age=3600")])
        if path == "/interim":
            self.wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n")
            self.wfile.flush()
            time.sleep(0.2)
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        if path == "/drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        if path == "/hang":
            time.sleep(20)
            self.close_connection = True
            return None
        if path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return None
        if path.startswith("/files/") or path.startswith("/strict/"):
            name = os.path.basename(path.split("/", 2)[2])
            full = os.path.join(ROOT, name)
            if not os.path.isfile(full):
                return self._send(404, b"missing")
            with open(full, "rb") as f:
                data = f.read()
            ctype = "application/json" if name.endswith(".json") else "application/octet-stream"
            if path.startswith("/strict/") and (
                    self.headers.get("Accept") != ctype
                    or not (self.headers.get("User-Agent") or "").startswith("PELORIN-updater/")):
                return self._send(406, b"unexpected accept or user agent")
            return self._send(200, data, ctype)
        return self._send(404, b"no such route")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _route


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
