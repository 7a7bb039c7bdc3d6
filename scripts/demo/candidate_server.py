#!/usr/bin/env python3
"""The demo's candidate servers: HTTP on port 80 and HTTPS on port 443 of each given address,
with the certificate given for it. GET /speedtest/<anything> streams zeros (64 MiB unless the
name starts with a number of MB); any other path answers a short page. Each request is logged
as one line: address, Host header, path, bytes sent, seconds taken; each TLS handshake too
(address, the name asked for, "tls-handshake", 0, 0), since a client that rejects the
certificate sends no request.

    candidate_server.py --log FILE --site 10.13.1.1,good.pem,good.key --site ...
"""
import argparse
import http.server
import re
import socket
import ssl
import sys
import threading
import time

CHUNK = b"\0" * 65536


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_file = None
    log_lock = threading.Lock()

    def do_GET(self):
        started = time.monotonic()
        sent = 0
        try:
            if self.path.startswith("/speedtest/"):
                match = re.match(r"/speedtest/(\d+)MB", self.path)
                size = (int(match.group(1)) if match else 64) * 1024 * 1024
                # A bounded send buffer keeps the logged byte count close to what arrived.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 256 * 1024)
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                while sent < size:
                    piece = CHUNK[: min(len(CHUNK), size - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
            else:
                body = f"Velkor demo candidate {self.server.server_address[0]}\n".encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                sent = len(body)
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        finally:
            self.record(sent, time.monotonic() - started)

    def record(self, sent, seconds):
        Handler.log(f"{self.server.server_address[0]} {self.headers.get('Host', '-')} {self.path} "
                    f"{sent} {seconds:.3f}")

    @staticmethod
    def log(line):
        with Handler.log_lock:
            with open(Handler.log_file, "a") as log:
                log.write(line + "\n")

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # handshakes that the certificate check cuts short, refused clients


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--log", required=True)
    parser.add_argument("--site", action="append", required=True,
                        help="ADDRESS,CERTIFICATE,KEY")
    options = parser.parse_args()
    Handler.log_file = options.log
    servers = []
    for site in options.site:
        address, certificate, key = site.split(",")
        plain = Server((address, 80), Handler)
        secure = Server((address, 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        context.set_alpn_protocols(["http/1.1"])
        context.sni_callback = lambda tls, name, _: Handler.log(
            f"{tls.getsockname()[0]} {name or '-'} tls-handshake 0 0.000")
        # The handshake happens in the request's thread, so a slow client holds up nobody.
        secure.socket = context.wrap_socket(secure.socket, server_side=True,
                                            do_handshake_on_connect=False)
        servers += [plain, secure]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("serving", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
