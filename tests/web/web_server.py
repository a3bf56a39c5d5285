#!/usr/bin/python3
"""A small web service for the tests: the vote script, the artwork search, images and
resources that misbehave in chosen ways, on 127.0.0.1 (port chosen by the system).

It prints "http <port>" on stdout once it listens. Paths:

  /sorvane/vote.php?act=handshake  --handshake TEXT (default "200 OK")
  /sorvane/vote.php?act=vote       --vote TEXT (default "200 OK")
  /sorvane/artwork.cgi?act=get     --artwork TEXT (default: three image addresses); "\\n"
                                   and "\\r" in TEXT are line breaks, "{base}" is the
                                   server's own address
  /files/NAME                      the file NAME of --files DIR (404 when missing)
  /text/empty                      200 with an empty body
  /text/hello                      "hello, world"
  /text/missing                    404 with the body "not here"
  /chunked/N                       N bytes, chunked, no Content-Length
  /bytes/N                         N bytes with their Content-Length
  /stall                           takes the request and never answers
  /stall-body                      headers and 10 bytes of 100, then nothing
  /trickle                         a byte every 50 ms, without end
  /nohead/N                        N bytes; HEAD gets 405 without a length
  /badlength                       HEAD says "Content-Length: many"
  /ws/2/discid/-                   MusicBrainz stand-in: the file mb-discid.json of --files
  /ws/2/release/                   mb-release-search.json (a search)
  /ws/2/release/ID                 mb-release-ID.json (a lookup)
  /ws/2/release-group/             mb-release-group-search.json
                                   (a missing file answers 404 {"error": "Not Found"};
                                   --mb-busy N answers the first N of them 503 with
                                   "Retry-After: 1")
  /release-group/ID/front-N        Cover Art Archive stand-in: caa-front-N.jpg of --files

--drip PREFIX=MS sends the body of every path that starts with PREFIX one byte at a time,
MS milliseconds apart (headers, with the length, at once); --delay PREFIX=MS waits MS
milliseconds before answering such a path at all. Both may be given more than once.
--log FILE appends one JSON object per request: method, path, query (raw), agent.
The server ends when its standard input closes (--exit-on-stdin-eof). Standard library only.
"""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        path, _, query = self.path.partition("?")
        cfg = self.server.cfg
        if cfg.log:
            with cfg.lock, open(cfg.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({"method": self.command, "path": path, "query": query,
                                    "agent": self.headers.get("User-Agent", "")}) + "\n")
        return path, query

    def send(self, status, body, headers=None, length=True):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        pause = self.server.cfg.pause_for(self.server.cfg.drips, self.path)
        if pause is None:
            self.wfile.write(body)
            return
        self.wfile.flush()
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(pause)

    def text(self, s):
        s = s.replace("\\n", "\n").replace("\\r", "\r").replace("{base}", self.server.base)
        return s.encode("latin-1")

    def do_HEAD(self):
        self.handle_request()

    def do_GET(self):
        self.handle_request()

    def handle_request(self):
        path, query = self.record()
        cfg = self.server.cfg
        delay = cfg.pause_for(cfg.delays, self.path)
        if delay is not None:
            time.sleep(delay)
        if path == "/sorvane/vote.php":
            reply = cfg.handshake if "act=handshake" in query else cfg.vote
            return self.send(200, self.text(reply), {"Content-Type": "text/plain"})
        if path == "/sorvane/artwork.cgi":
            return self.send(200, self.text(cfg.artwork), {"Content-Type": "text/plain"})
        if path.startswith("/ws/2/"):
            return self.musicbrainz(path)
        if path.startswith("/release-group/") and "/front-" in path:
            return self.serve_file("caa-front-" + path.rsplit("-", 1)[1] + ".jpg", "image/jpeg")
        if path.startswith("/files/") and cfg.files:
            name = os.path.basename(path[len("/files/"):])
            full = os.path.join(cfg.files, name)
            if not name or not os.path.isfile(full):
                return self.send(404, b"not here")
            with open(full, "rb") as f:
                return self.send(200, f.read(), {"Content-Type": "image/jpeg"})
        if path == "/text/empty":
            return self.send(200, b"")
        if path == "/text/hello":
            return self.send(200, b"hello, world")
        if path == "/text/missing":
            return self.send(404, b"not here")
        if path.startswith("/bytes/"):
            return self.send(200, b"x" * int(path[len("/bytes/"):]))
        if path.startswith("/nohead/"):
            if self.command == "HEAD":
                return self.send(405, b"", {"Connection": "close"}, length=False)
            return self.send(200, b"n" * int(path[len("/nohead/"):]))
        if path == "/badlength":
            if self.command == "HEAD":
                self.send_response(200)
                self.send_header("Content-Length", "many")
                self.end_headers()
                return
            return self.send(200, b"bad")
        if path.startswith("/chunked/"):
            n = int(path[len("/chunked/"):])
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if self.command == "HEAD":
                return
            sent = 0
            while sent < n:
                piece = min(4096, n - sent)
                self.wfile.write(b"%x\r\n" % piece + b"c" * piece + b"\r\n")
                sent += piece
            self.wfile.write(b"0\r\n\r\n")
            return
        if path == "/stall":
            time.sleep(3600)
            return
        if path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            if self.command == "HEAD":
                return
            self.wfile.write(b"s" * 10)
            self.wfile.flush()
            time.sleep(3600)
            return
        if path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            if self.command == "HEAD":
                return
            while True:
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.05)
        return self.send(404, b"no such path")

    def serve_file(self, name, content_type, missing=b"not here"):
        full = os.path.join(self.server.cfg.files or "", os.path.basename(name))
        if not os.path.isfile(full):
            return self.send(404, missing, {"Content-Type": content_type})
        with open(full, "rb") as f:
            return self.send(200, f.read(), {"Content-Type": content_type})

    def musicbrainz(self, path):
        cfg = self.server.cfg
        with cfg.lock:
            busy = cfg.mb_busy > 0
            cfg.mb_busy -= 1 if busy else 0
        if busy:
            return self.send(503, b'{"error": "busy"}', {"Retry-After": "1"})
        rest = path[len("/ws/2/"):]
        if rest == "discid/-":
            name = "mb-discid.json"
        elif rest == "release/":
            name = "mb-release-search.json"
        elif rest.startswith("release/"):
            name = "mb-release-" + rest[len("release/"):] + ".json"
        elif rest == "release-group/":
            name = "mb-release-group-search.json"
        else:
            name = ""
        return self.serve_file(name, "application/json", b'{"error": "Not Found"}')


class Config:
    def pause_for(self, table, path):
        """The pause in seconds of the longest prefix of `path` in `table`, or None."""
        best = None
        for prefix in table:
            if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
                best = prefix
        return None if best is None else table[best] / 1000.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--handshake", default="200 OK")
    p.add_argument("--vote", default="200 OK")
    p.add_argument("--artwork", default="{base}/files/small.jpg\\n{base}/files/medium.jpg\\n{base}/files/large.jpg\\n")
    p.add_argument("--files")
    p.add_argument("--log")
    p.add_argument("--drip", action="append", default=[])
    p.add_argument("--delay", action="append", default=[])
    p.add_argument("--mb-busy", type=int, default=0)
    p.add_argument("--exit-on-stdin-eof", action="store_true")
    args = p.parse_args()
    cfg = Config()
    cfg.handshake, cfg.vote, cfg.artwork = args.handshake, args.vote, args.artwork
    cfg.files, cfg.log, cfg.lock = args.files, args.log, threading.Lock()
    cfg.mb_busy = args.mb_busy
    cfg.drips = {k: int(v) for k, v in (kv.split("=", 1) for kv in args.drip)}
    cfg.delays = {k: int(v) for k, v in (kv.split("=", 1) for kv in args.delay)}

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.handle_error = lambda request, address: None  # clients that hang up are part of the tests
    server.daemon_threads = True
    server.cfg = cfg
    server.base = "http://127.0.0.1:%d" % server.server_address[1]
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("http %d" % server.server_address[1], flush=True)
    if args.exit_on_stdin_eof:
        sys.stdin.read()
    else:
        threading.Event().wait()
    os._exit(0)


if __name__ == "__main__":
    main()
