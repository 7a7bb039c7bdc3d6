#!/usr/bin/env python3
"""The demo's web endpoint on loopback: the sample catalogue and banner pictures at the root,
and the tool's own about and statistics pages under /Velkor/."""
import argparse
import functools
import http.server
import os

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".php": "text/html; charset=utf-8", ".ini": "text/plain; charset=utf-8"}

    def __init__(self, *args, catalogue, **kwargs):
        self.catalogue = catalogue
        super().__init__(*args, directory=catalogue, **kwargs)

    def translate_path(self, path):
        # /Velkor/... comes from the demo's own pages, everything else from the catalogue.
        if path.split("?", 1)[0].startswith("/Velkor/"):
            name = os.path.basename(path.split("?", 1)[0])
            return os.path.join(HERE, "pages", name)
        return super().translate_path(path)

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=18470)
    parser.add_argument("--catalogue", required=True, help="folder served at the root")
    options = parser.parse_args()
    handler = functools.partial(Handler, catalogue=os.path.abspath(options.catalogue))
    with http.server.ThreadingHTTPServer(("127.0.0.1", options.port), handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
