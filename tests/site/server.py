#!/usr/bin/env python3
"""The launcher's local test site: every host of the dev build points here.

Standard library only. Logs each request as one JSON line (method, path, query,
headers) to the file given with --log, so tests can assert what reached it.
"""
import argparse
import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>QuoviOrvane login</title></head>
<body>
<form action="/game/login.php" method="post">
<input type="text" name="username" value="">
<input type="password" name="password" value="">
<input type="submit" value="Login">
</form>
</body></html>
"""

PAGES = {
    "/game/index.php": ("text/html; charset=utf-8", LOGIN_PAGE),
}


class Handler(BaseHTTPRequestHandler):
    server_version = "TarnletTestSite/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet on stderr; the log file has it all
        pass

    def record(self):
        parts = urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": parts.path,
            "query": parts.query,
            "headers": {k: v for k, v in self.headers.items()},
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def send_body(self, status, content_type, body):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_GET(self):
        self.record()
        page = PAGES.get(urlsplit(self.path).path)
        if page is None:
            self.send_body(404, "text/plain", "not found\n")
        else:
            self.send_body(200, *page)

    do_HEAD = do_GET

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        self.do_GET()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=8731)
    ap.add_argument("--log", default="site.log")
    args = ap.parse_args()
    ThreadingHTTPServer.allow_reuse_address = True
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.serve_forever()


if __name__ == "__main__":
    main()
