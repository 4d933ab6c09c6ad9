#!/usr/bin/env python3
"""The launcher's local test site: every host of the dev build points here.

Standard library only. Logs each request as one JSON line (method, path, query,
headers; for a POST the body's length and first bytes) to the file given with
--log, so tests can assert what reached it.
"""
import argparse
import html
import json
import os
import socket
import ssl
import struct
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOGIN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>QuoviOrvane login</title></head>
<body>
<form action="/game/login.php" method="post">
<input type="text" name="username" value="player1">
<input type="password" name="password" value="">
<input type="submit" value="Login">
</form>
<a href="/game/entergame_pc.php?sid=1&amp;server=s1">进入游戏</a>
</body></html>
"""

GAME_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>quovinet - QuoviOrvane 1区</title></head>
<body><p>game</p></body></html>
"""

PAGES = {
    "/game/index.php": ("text/html; charset=utf-8", LOGIN_PAGE),
    "/game/entergame_pc.php": ("text/html; charset=utf-8", GAME_PAGE),
}


def built_page(query):
    """/page: a page made from its query.

    title=T          the page title
    inputs=a|b|...   inputs, each "type:name:value" ("type:name" has no value attribute)
    frames=u1|u2     <iframe> sources
    body=0           no <body> element
    n=N              N more text inputs named f0, f1, ...
    """
    q = {k: v[0] for k, v in parse_qs(query, keep_blank_values=True).items()}
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\">"]
    if "title" in q:
        parts.append("<title>%s</title>" % html.escape(q["title"]))
    parts.append("</head>")
    body = q.get("body", "1") != "0"
    parts.append("<body>" if body else "<div>")
    for entry in filter(None, q.get("inputs", "").split("|")):
        fields = entry.split(":", 2)
        attrs = 'type="%s" name="%s"' % (html.escape(fields[0]), html.escape(fields[1] if len(fields) > 1 else ""))
        if len(fields) > 2:
            attrs += ' value="%s"' % html.escape(fields[2])
        parts.append("<input %s>" % attrs)
    for i in range(int(q.get("n", "0") or 0)):
        parts.append('<input type="text" name="f%d" value="v%d">' % (i, i))
    for src in filter(None, q.get("frames", "").split("|")):
        parts.append('<iframe src="%s"></iframe>' % html.escape(src))
    parts.append("</body></html>" if body else "</div></html>")
    return "".join(parts)


def body_bytes(n):
    """N bytes of a fixed pattern, so a test can check what it saved."""
    pattern = bytes(range(256))
    return (pattern * (n // 256 + 1))[:n]


def query_int(q, name, default):
    try:
        return int(q.get(name, [str(default)])[0])
    except ValueError:
        return default


class Handler(BaseHTTPRequestHandler):
    server_version = "TarnletTestSite/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet on stderr; the log file has it all
        pass

    def record(self):
        parts = urlsplit(self.path)
        entry = {
            "time": time.time(),
            "method": self.command,
            "path": parts.path,
            "query": parts.query,
            "headers": {k: v for k, v in self.headers.items()},
        }
        body = getattr(self, "request_body", None)
        if body is not None:
            # The length and the first bytes (hex) of a POST body.
            entry["body_length"] = len(body)
            entry["body_start"] = body[:64].hex()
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

    def send_paced(self, data, q):
        """The whole length announced, the body in pieces of chunk bytes with gap ms
        between them; with cut=N the connection is reset after N bytes."""
        chunk = max(1, query_int(q, "chunk", len(data) or 1))
        gap = query_int(q, "gap", 0) / 1000.0
        cut = query_int(q, "cut", -1)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            sent = 0
            while sent < len(data):
                end = min(sent + chunk, len(data))
                if 0 <= cut < end:
                    end = cut
                self.wfile.write(data[sent:end])
                self.wfile.flush()
                sent = end
                if sent == cut:
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.close_connection = True
                    self.connection.close()
                    return
                if gap and sent < len(data):
                    time.sleep(gap)
        except OSError:
            self.close_connection = True

    def send_drip(self, n, first, every):
        """n bytes announced: `first` of them at once, then one byte every `every`
        seconds, until the body is whole or the client has gone."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        data = body_bytes(n)
        try:
            self.wfile.write(data[:first])
            self.wfile.flush()
            for i in range(min(first, n), n):
                time.sleep(every)
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def controlled(self, path):
        """A test can script the reply for an address by the file "<last segment>.reply":
        "status N", "reset", "stall SECONDS", "delay SECONDS" (then the usual reply),
        "announce N" (a Content-Length of N, then 1000 bytes), "drip N MS" (a
        Content-Length of N, then one byte every MS ms) or "body:" followed by
        the raw body. A stall takes the request and says nothing,
        then closes the connection: after SECONDS, or as soon as the test removes the
        file, so a test can hold a reply until it is ready for it."""
        name = path.rsplit("/", 1)[1]
        control = os.path.join(self.server.files_dir, name + ".reply") if name else ""
        if not control or not os.path.isfile(control):
            return False
        with open(control, "rb") as f:
            command = f.read()
        if command.startswith(b"delay"):
            time.sleep(float(command.split()[1]))
            return False
        if command.startswith(b"drip"):
            fields = command.split()
            self.send_drip(int(fields[1]), 0, int(fields[2]) / 1000.0)
        elif command.startswith(b"body:"):
            self.send_body(200, "text/plain", command[5:])
        elif command.startswith(b"announce"):
            # A Content-Length of N, then 1000 bytes and the end of the connection.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", command.split()[1].decode())
            self.end_headers()
            try:
                self.wfile.write(body_bytes(1000))
                self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif command.startswith(b"status"):
            self.send_body(int(command.split()[1]), "text/plain", "scripted\n")
        elif command.startswith(b"stall"):
            end = time.time() + float(command.split()[1])
            while time.time() < end and os.path.isfile(control):
                time.sleep(0.02)
            self.close_connection = True
        else:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
        return True

    def scripted(self, parts):
        """Replies for the download worker's tests; True when one was sent."""
        q = parse_qs(parts.query)
        path = parts.path
        if self.controlled(path):
            return True
        if path == "/ic.asp":
            # The IP-echo page: the caller's address in brackets on a line with "IP".
            return self.send_body(200, "text/html", "<html><body>Your IP address is [%s]</body></html>\r\n"
                                  % self.client_address[0]) or True
        if path == "/controller/istat.controller.php":
            return self.send_body(200, "text/plain", "ok\n") or True
        if path == "/bytes" or path.startswith("/bytes/"):
            # n bytes with Content-Length; chunk/delay (ms) make the body slow.
            n = query_int(q, "n", 0)
            chunk = max(1, query_int(q, "chunk", n or 1))
            delay = query_int(q, "delay", 0) / 1000.0
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            data = body_bytes(n)
            try:
                for i in range(0, n, chunk):
                    self.wfile.write(data[i:i + chunk])
                    self.wfile.flush()
                    if delay:
                        time.sleep(delay)
            except OSError:
                pass
            return True
        if path == "/drip":
            # A reply that never stalls long enough for a read's time-out: n bytes
            # announced, `first` of them at once, then one byte every `every` ms.
            self.send_drip(query_int(q, "n", 6), query_int(q, "first", 0), query_int(q, "every", 1000) / 1000.0)
            return True
        if path == "/chunked":
            n = query_int(q, "n", 100)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = body_bytes(n)
            for i in range(0, n, 1000):
                piece = data[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return True
        if path == "/short":
            # Announces more (or less) than it sends, then closes the connection; one
            # that sends more says so, so that no client keeps the rest for its next reply.
            announce = query_int(q, "announce", 1000)
            send = query_int(q, "send", 10)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(announce))
            if send > announce:
                self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body_bytes(send))
            self.wfile.flush()
            self.close_connection = True
            return True
        if path == "/stall":
            # Takes the request and says nothing.
            time.sleep(query_int(q, "seconds", 60))
            self.close_connection = True
            return True
        if path.startswith("/flaky/"):
            # One reply per visit of the key, in the order of "plan" (the last one
            # repeats): ok (n bytes), short (half of n, then the connection closes),
            # status N, or stall (says nothing for `seconds`).
            key = q.get("key", [path])[0]
            plan = q.get("plan", ["ok"])[0].split(",")
            with self.server.log_lock:
                visits = self.server.flaky_visits.get(key, 0)
                self.server.flaky_visits[key] = visits + 1
            step = plan[min(visits, len(plan) - 1)]
            n = query_int(q, "n", 1000)
            if step == "ok":
                self.send_body(200, "application/octet-stream", body_bytes(n))
            elif step == "short":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(n))
                self.end_headers()
                self.wfile.write(body_bytes(n // 2))
                self.wfile.flush()
                self.close_connection = True
            elif step.startswith("status"):
                self.send_body(int(step[6:] or 500), "text/plain", "scripted\n")
            else:
                time.sleep(query_int(q, "seconds", 60))
                self.close_connection = True
            return True
        if path == "/reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
            return True
        if path == "/hangup":
            # Reads the request and closes the connection without a byte of reply.
            self.close_connection = True
            return True
        if path == "/badstatus":
            self.wfile.write(b"HTTP/1.1 abc what\r\nContent-Length: 5\r\n\r\nhello")
            self.close_connection = True
            return True
        # The game entry's own page under both, as a game site has it.
        if path in ("/redirect", "/redirect/entergame_pc.php"):
            self.send_response(302)
            self.send_header("Location", q.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return True
        if path.startswith("/files/") or path.startswith("/Quovi/orv/official/"):
            # Files the tests put into the site's folder (version files, installers).
            name = path.rsplit("/", 1)[1]
            time.sleep(query_int(q, "delay", 0) / 1000.0)
            full = os.path.join(self.server.files_dir, name)
            if not name or name.startswith(".") or not os.path.isfile(full):
                self.send_body(404, "text/plain", "not found\n")
            else:
                with open(full, "rb") as f:
                    data = f.read()
                if "chunk" in q or "cut" in q:
                    self.send_paced(data, q)
                else:
                    self.send_body(200, "application/octet-stream", data)
            return True
        return False

    def do_GET(self):
        self.record()
        parts = urlsplit(self.path)
        if self.scripted(parts):
            return
        if parts.path in ("/page", "/page/entergame_pc.php"):
            return self.send_body(200, "text/html; charset=utf-8", built_page(parts.query))
        if parts.path.startswith("/status/"):
            code = int(parts.path.rsplit("/", 1)[1] or 500)
            return self.send_body(code, "text/html", "<html><body>status %d</body></html>" % code)
        if parts.path == "/slow":
            # Headers at once, the body only after a long wait: a page that does not finish.
            seconds = float(parse_qs(parts.query).get("seconds", ["30"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "20")
            self.end_headers()
            self.wfile.flush()
            time.sleep(seconds)
            try:
                self.wfile.write(b"<html>late</html>   ")
            except OSError:
                pass
            return
        page = PAGES.get(parts.path)
        if page is None:
            self.send_body(404, "text/plain", "not found\n")
        else:
            self.send_body(200, *page)

    do_HEAD = do_GET

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.request_body = self.rfile.read(length)
        try:
            self.do_GET()
        finally:
            self.request_body = None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=8731)
    ap.add_argument("--log", default="site.log")
    ap.add_argument("--ready", help="file written once the port is bound")
    ap.add_argument("--files", help="folder served under /files/ and the download paths")
    ap.add_argument("--tls", action="append", default=[],
                    help="PORT:CERT:KEY, the same site over TLS (repeatable)")
    args = ap.parse_args()
    ThreadingHTTPServer.allow_reuse_address = True
    ThreadingHTTPServer.daemon_threads = True
    log_lock = threading.Lock()
    files_dir = args.files or os.path.join(os.path.dirname(os.path.abspath(args.log)), "files")
    os.makedirs(files_dir, exist_ok=True)

    def make(port):
        srv = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        srv.log_path = args.log
        srv.log_lock = log_lock
        srv.files_dir = files_dir
        srv.flaky_visits = {}
        return srv

    server = make(args.port)
    for listener in args.tls:
        port, cert, key = listener.split(":", 2)
        tls = make(int(port))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        tls.socket = context.wrap_socket(tls.socket, server_side=True)
        threading.Thread(target=tls.serve_forever, daemon=True).start()
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("%d\n" % args.port)
    server.serve_forever()


if __name__ == "__main__":
    main()
