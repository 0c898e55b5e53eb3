#!/usr/bin/python3
"""Test servers for the network scripts, on 127.0.0.1 only.

    _servers.py KIND FOLDER [LIMIT]

KIND is http, https (the same paths over TLS, with a self-signed certificate made at start), proxy (the
same paths, but every request must carry a Basic proxy authorisation or it gets 407) or ftp (anonymous,
read-only, serving FOLDER/ftp). The server listens on a free port, which it writes to FOLDER/KIND.port,
and logs one line per request to FOLDER/KIND.log. It ends itself when FOLDER/KIND.stop appears or after
LIMIT seconds (default 120), so that a test that dies never leaves it behind. It never writes to the
standard streams: the caller points them at /dev/null.
"""
import base64
import http.server
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

KIND, FOLDER = sys.argv[1], sys.argv[2]
LIMIT = float(sys.argv[3]) if len(sys.argv) > 3 else 120.0
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK, open(os.path.join(FOLDER, KIND + ".log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def publish_port(port):
    path = os.path.join(FOLDER, KIND + ".port")
    with open(path + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(path + ".tmp", path)  # the script never reads half a number


def watchdog():
    stop = os.path.join(FOLDER, KIND + ".stop")
    end = time.monotonic() + LIMIT
    while time.monotonic() < end and not os.path.exists(stop):
        time.sleep(0.1)
    os._exit(0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        log("GET %s ua=%s auth=%s" % (self.path, self.headers.get("User-Agent", ""),
                                      self.headers.get("Proxy-Authorization", "")))
        path = self.path
        if path.startswith("http://") or path.startswith("https://"):  # a request to a proxy
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        if KIND == "proxy":
            expected = "Basic " + base64.b64encode(b"kxuser:kxpass").decode()
            if self.headers.get("Proxy-Authorization") != expected:
                self.answer(407, b"auth", [("Proxy-Authenticate", 'Basic realm="kx"')])
                return
        name, _, query = path.partition("?")
        if name == "/hello":
            self.answer(200, b"Hello, world")
        elif name == "/ua":
            self.answer(200, self.headers.get("User-Agent", "").encode())
        elif name == "/empty":
            self.answer(200, b"")
        elif name == "/binary":
            self.answer(200, bytes(range(256)))
        elif name == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"chunk one ", b"chunk two"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif name == "/truncated":  # announces 1000 bytes, sends 500 and closes
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"t" * 500)
            self.wfile.flush()
            self.close_connection = True
        elif name == "/late":  # answers after 1.5 s
            time.sleep(1.5)
            self.answer(200, b"late body")
        elif name == "/trickle":  # 10 bytes every 200 ms for a minute at most
            self.send_response(200)
            self.send_header("Content-Length", "3000")
            self.end_headers()
            try:
                for _ in range(300):
                    self.wfile.write(b"0123456789")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
        elif name == "/big":  # ?BYTES of a repeating pattern, as fast as the socket takes them
            size = int(query or "1048576")
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = bytes(range(256)) * 256
            while size > 0:
                piece = block[: min(size, len(block))]
                self.wfile.write(piece)
                size -= len(piece)
        else:
            self.answer(404, b"not here")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False


def certificate():
    key, cert = os.path.join(FOLDER, "key.pem"), os.path.join(FOLDER, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=localhost", "-keyout", key, "-out", cert], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    threading.Thread(target=watchdog, daemon=True).start()
    if KIND == "ftp":
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import FTPServer
        import logging
        logging.disable(logging.CRITICAL)
        root = os.path.join(FOLDER, "ftp")
        os.makedirs(root, exist_ok=True)
        with open(os.path.join(root, "text.txt"), "wb") as f:
            f.write(b"line1\nline2\n")
        open(os.path.join(root, "empty.txt"), "wb").close()
        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(root)
        handler = FTPHandler
        handler.authorizer = authorizer
        handler.passive_ports = None
        server = FTPServer(("127.0.0.1", 0), handler)
        publish_port(server.socket.getsockname()[1])
        server.serve_forever()
        return
    server = Server(("127.0.0.1", 0), Handler)
    if KIND == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*certificate())
        server.socket = context.wrap_socket(server.socket, server_side=True)
    publish_port(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
