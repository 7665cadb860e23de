#!/usr/bin/env python3
"""A small HTTP/1.1 server on loopback for the network tests.

Prints its port on the first line of standard output, then serves until its
standard input closes (the test that started it ended) or it is terminated.
With --tls it speaks HTTPS with a self-signed certificate made by openssl,
which no client should trust.

GET  /text?body=B          200 with B and a Content-Length
GET  /port                 200, the client's port (the same on a kept-alive connection)
GET  /chunked              200 in three chunks
GET  /close                200 without a length: the body ends with the connection
GET  /status?code=N        status N with a short body
GET  /redirect?n=N         302 to n=N-1 (relative and absolute in turn), 200 at 0
GET  /moved?to=URL&code=N  status N (302 by default) with Location URL
GET  /loop                 302 to itself
GET  /big?n=N[&chunked=1]  N bytes of "x", with a length or chunked
GET  /stall                reads the request and never answers
GET  /continue?ms=N        "100 Continue" every N ms for a minute, never a final answer
GET  /drip?ms=N&n=K        200 with a length of K, then one byte every N ms
GET  /raw?answer=NAME      one of the answers of RAW_ANSWERS, as bytes, then closes
GET  /headers              the request's headers, one "name: value" a line
POST /form                 what arrived: the content type, then each field of an
                           URL-encoded or multipart body as name, file name,
                           size and SHA-1 of its content
GET|POST /slow?ms=N        200 "slow" after N milliseconds
GET  /unison?mode=info|down&appname=&id=&pass=&filename=
POST /unison               the save-file exchange: one store of files with
                           their times; the password is "secret"; the file
                           broken.dat is there but its download fails;
                           empty.dat downloads as an empty body
"""
import hashlib
import http.server
import os
import sys
import threading
import time
import urllib.parse

# Answers that are not HTTP, or whose framing is not one length.
RAW_ANSWERS = {
    "abc": b"HTTP/1.1 abc\r\nContent-Length: 2\r\n\r\nhi",
    "hello": b"hello\r\n\r\n",
    "minus5": b"HTTP/1.1 -5 Odd\r\nContent-Length: 2\r\n\r\nhi",
    "bare-5": b"-5\r\n\r\n",
    "two-lengths": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nhello",
    "length-list": b"HTTP/1.1 200 OK\r\nContent-Length: 2, 5\r\n\r\nhello",
    "bad-length": b"HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello",
    "same-lengths": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello",
    "same-list": b"HTTP/1.1 200 OK\r\nContent-Length: 5 , 5\r\n\r\nhello",
}

# (appname, id, filename) -> (time, bytes)
SAVES = {
    ("demo", "mio chan", "s02.dat"): (100, b"from the server\x00\xff"),
    ("demo", "mio chan", "broken.dat"): (200, b"never sent"),
    ("demo", "mio chan", "empty.dat"): (100, b""),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        data = body if isinstance(body, bytes) else body.encode()
        if code in (204, 304):
            data = b""  # these never carry a body
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def chunked(self, parts):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for part in parts:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
        self.wfile.write(b"0\r\n\r\n")

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        return url.path, query

    def do_GET(self):
        path, q = self.route()
        if path == "/text":
            self.reply(200, q.get("body", "hello"))
        elif path == "/port":
            self.reply(200, str(self.client_address[1]))
        elif path == "/chunked":
            self.chunked([b"Hello, ", b"chunked ", b"world"])
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until the end")
            self.close_connection = True
        elif path == "/status":
            code = int(q.get("code", "200"))
            self.reply(code, "status %d" % code)
        elif path == "/redirect":
            n = int(q.get("n", "0"))
            if n <= 0:
                self.reply(200, "arrived")
            else:
                host = self.headers.get("Host")
                target = "/redirect?n=%d" % (n - 1)
                if n % 2 == 0:
                    target = "http://%s%s" % (host, target)
                self.reply(302, "moving on", [("Location", target)])
        elif path == "/loop":
            self.reply(302, "again", [("Location", "/loop")])
        elif path == "/moved":
            self.reply(int(q.get("code", "302")), "moved body", [("Location", q.get("to", "/text"))])
        elif path == "/big":
            n = int(q.get("n", "0"))
            if q.get("chunked"):
                self.chunked([b"x" * 1000] * (n // 1000) + ([b"x" * (n % 1000)] if n % 1000 else []))
            else:
                self.reply(200, b"x" * n)
        elif path == "/stall":
            time.sleep(60)
            self.close_connection = True
        elif path == "/continue":
            pause = int(q.get("ms", "10")) / 1000
            end = time.time() + 60
            while time.time() < end:
                self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
                time.sleep(pause)
            self.close_connection = True
        elif path == "/drip":
            pause, n = int(q.get("ms", "100")) / 1000, int(q.get("n", "10"))
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n)
            for _ in range(n):
                time.sleep(pause)
                self.wfile.write(b"x")
        elif path == "/raw":
            self.wfile.write(RAW_ANSWERS[q.get("answer")])
            self.close_connection = True
        elif path == "/headers":
            self.reply(200, "".join("%s: %s\n" % (k, v) for k, v in self.headers.items()))
        elif path == "/slow":
            time.sleep(int(q.get("ms", "0")) / 1000)
            self.reply(200, "slow")
        elif path == "/unison":
            key = (q.get("appname"), q.get("id"), q.get("filename"))
            if q.get("pass") != "secret":
                self.reply(200, "NG,wrong password")
            elif q.get("mode") == "info":
                self.reply(200, "OK,%d" % SAVES.get(key, (0, b""))[0])
            elif q.get("mode") == "down" and key in SAVES and key[2] != "broken.dat":
                self.reply(200, SAVES[key][1])
            else:
                self.reply(500, "no such save")
        else:
            self.reply(404, "no such page")

    def do_POST(self):
        path, q = self.route()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if path == "/slow":
            time.sleep(int(q.get("ms", "0")) / 1000)
            self.reply(200, "slow")
            return
        if path == "/moved":
            self.reply(302, "moved body", [("Location", "/text")])
            return
        if path == "/unison":
            self.unison(body)
            return
        if path != "/form":
            self.reply(404, "no such page")
            return
        kind = self.headers.get("Content-Type", "")
        lines = [kind.split(";")[0]]
        if kind.startswith("multipart/form-data; boundary="):
            boundary = kind.split("=", 1)[1].encode()
            parts = body.split(b"--" + boundary)
            if parts[0] != b"" or parts[-1] != b"--\r\n":
                self.reply(400, "bad multipart framing")
                return
            for part in parts[1:-1]:
                if not part.startswith(b"\r\n") or not part.endswith(b"\r\n"):
                    self.reply(400, "bad part framing")
                    return
                head, _, content = part[2:-2].partition(b"\r\n\r\n")
                lines.append("part %s | %d | %s" % (
                    head.decode("utf-8", "replace").replace("\r\n", " / "), len(content),
                    hashlib.sha1(content).hexdigest()))
        else:
            lines.append("body " + body.decode("utf-8", "replace"))
        self.reply(200, "\n".join(lines))


    def multipart(self, body):
        """The parts of a multipart body as (header, content), or None."""
        kind = self.headers.get("Content-Type", "")
        if not kind.startswith("multipart/form-data; boundary="):
            return None
        boundary = kind.split("=", 1)[1].encode()
        parts = body.split(b"--" + boundary)
        if parts[0] != b"" or parts[-1] != b"--\r\n":
            return None
        out = []
        for part in parts[1:-1]:
            if not part.startswith(b"\r\n") or not part.endswith(b"\r\n"):
                return None
            head, _, content = part[2:-2].partition(b"\r\n\r\n")
            out.append((head.decode("utf-8", "replace"), content))
        return out

    def unison(self, body):
        parts = self.multipart(body)
        if parts is None:
            self.reply(400, "not a form")
            return
        fields, file = {}, None
        for head, content in parts:
            name = head.split('name="', 1)[1].split('"', 1)[0]
            if name == "file":
                if "\r\nContent-Type: application/octet-stream" not in head:
                    self.reply(200, "NG,no file type")
                    return
                file = content
            else:
                fields[name] = content.decode()
        if fields.get("pass") != "secret" or fields.get("mode") != "up" or file is None:
            self.reply(200, "NG,refused")
            return
        key = (fields["appname"], fields["id"], fields["filename"])
        SAVES[key] = (int(fields["filetime"]), file)
        self.reply(200, "OK,%s" % fields["filetime"])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # Clients that hang up early are part of the tests.
        pass


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if "--tls" in sys.argv:
        import ssl
        import subprocess
        import tempfile
        folder = tempfile.mkdtemp()
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
