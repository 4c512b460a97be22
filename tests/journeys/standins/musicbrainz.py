#!/usr/bin/env python3
"""Loopback stand-in for MusicBrainz and the Cover Art Archive.

Answers each request from a table of routes (the longest matching path prefix wins) and writes
every path it was asked for, one a line, to a log. The routes file is JSON:
    [["/ws/2/discid/", {"status": 200, "file": "release.json", "type": "application/json"}], ...]
A route without "file" answers with its status and an empty body. The chosen port is written to
the port file once the server listens.
"""
import argparse
import http.server
import json
import os
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    base = os.path.dirname(os.path.abspath(args.routes))

    def routes():
        # Read at every request, so that a journey can change the answers while the program runs.
        with open(args.routes, encoding="utf-8") as file:
            return json.load(file)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")
            matches = [r for r in routes() if self.path.startswith(r[0])]
            if not matches:
                self.answer(404, b"", "text/plain")
                return
            prefix, route = max(matches, key=lambda r: len(r[0]))
            body = b""
            if "file" in route:
                with open(os.path.join(base, route["file"]), "rb") as file:
                    body = file.read()
            self.answer(route.get("status", 200), body, route.get("type", "application/json"))

        def answer(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".part", "w") as file:
        file.write(str(server.server_address[1]))
    os.replace(args.port_file + ".part", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
