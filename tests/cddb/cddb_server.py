#!/usr/bin/python3
"""A small CDDB server for the tests: the line protocol and the HTTP gateway over one
folder of xmcd files named <category>.<discid>.xmcd, plus a submission script.

It prints "cddbp <port> http <port>" on stdout once both listen on 127.0.0.1 (ports
chosen by the system). Behaviour can be bent per command, matched by the start of the
command line ("cddb query", "proto", ...), "greeting" for the line protocol's greeting
and "submit" for the submission script:

  --reply KEY=TEXT   answer TEXT instead (lines separated by newlines; sent with CR LF;
                     for "submit" TEXT is the whole raw HTTP response)
  --stall KEY=MS     wait MS milliseconds before answering
  --close KEY        close the connection after answering (with --reply) or instead of it
  --flood KEY=KIND   answer without end: KIND "lines" sends match lines forever, "line"
                     a status line and then one line that never ends, "bytes" only
                     that endless line
  --drip KEY=MS      send the answer (for the gateway its body) one byte at a time, MS
                     milliseconds apart; with --flood the drip never ends
  --log FILE         append one JSON object per received command or request

Like the reference server it keeps to these rules: categories are case-sensitive ("Jazz"
gives 501); every connection starts at protocol level 1 and asking for the current level
gives 502; below level 6 text outside Latin-1 goes out as "?"; the gateway takes exactly
cmd=...&hello=...&proto=... in that order (anything else: 500); with --refuse-repeats the
same query or read sent twice on one connection gets 502 and the connection is closed. The submission script
answers "200 OK, submission has been sent." before it looks at the entry; a valid entry
(see check_submission) then goes into the data folder, where reads find it.

Standard library only.
"""
import argparse
import json
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CATEGORIES = ["blues", "classical", "country", "data", "folk", "jazz", "misc", "newage", "reggae", "rock",
              "soundtrack"]
FLOOD_LIMIT = 64 * 1024 * 1024
# Ends a reply: the connection is closed after it.
CLOSE = object()


class Config:
    def __init__(self, args):
        self.data = args.data
        self.gateway_path = args.gateway_path
        self.submit_path = args.submit_path
        self.replies = dict(kv.split("=", 1) for kv in args.reply)
        self.stalls = {k: int(v) for k, v in (kv.split("=", 1) for kv in args.stall)}
        self.closes = set(args.close)
        self.floods = dict(kv.split("=", 1) for kv in args.flood)
        self.drips = {k: int(v) for k, v in (kv.split("=", 1) for kv in args.drip)}
        self.log_path = args.log
        self.exit_on_eof = args.exit_on_stdin_eof
        self.refuse_repeats = args.refuse_repeats
        self.lock = threading.Lock()

    def match(self, table, command):
        command = command.lower()
        best = None
        for key in table:
            if command.startswith(key.lower()) and (best is None or len(key) > len(best)):
                best = key
        return best

    def log(self, record):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record, ensure_ascii=True) + "\n")


def disc_id(offsets, length):
    def digit_sum(n):
        return sum(int(d) for d in str(n)) if n > 0 else 0
    s = sum(digit_sum(o // 75) for o in offsets)
    t = length - offsets[0] // 75 if offsets else length - 2
    return "%08x" % (((s % 255) << 24 | t << 8 | len(offsets)) & 0xFFFFFFFF)


class Session:
    """One conversation: the state of a line-protocol connection or of one gateway request."""

    def __init__(self, config, gateway):
        self.config = config
        self.level = 1
        self.hello = gateway
        self.seen = set()

    def encoding(self):
        return "utf-8" if self.level >= 6 else "latin-1"

    def entries(self, discid):
        found = []
        for name in sorted(os.listdir(self.config.data)):
            parts = name.split(".")
            if len(parts) == 3 and parts[2] == "xmcd" and parts[1].lower() == discid.lower():
                found.append((parts[0], parts[1]))
        return found

    def read_file(self, category, discid):
        path = os.path.join(self.config.data, "%s.%s.xmcd" % (category, discid.lower()))
        if "/" in category or "/" in discid or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("utf-8")

    def dtitle(self, text):
        for line in text.splitlines():
            if line.upper().startswith("DTITLE="):
                return line[7:]
        return ""

    def answer(self, line):
        """The reply lines to one command line, or None for "quit"."""
        words = line.split(" ")
        cmd = [w.lower() for w in words[:2]]
        if cmd[0] == "quit":
            return None
        if cmd[0] == "proto":
            if len(words) != 2 or not words[1].isdigit():
                return ["500 Command syntax error."]
            n = int(words[1])
            if n == self.level:
                return ["502 Protocol level already %d." % n]
            if not 1 <= n <= 6:
                return ["501 Illegal protocol level."]
            self.level = n
            return ["201 OK, CDDB protocol level now: %d" % n]
        if cmd == ["cddb", "hello"]:
            if len(words) != 6:
                return ["500 Command syntax error: incorrect number of arguments."]
            if self.hello:
                return ["402 Already shook hands."]
            self.hello = True
            return ["200 Hello and welcome %s@%s running %s %s." % tuple(words[2:6])]
        if not self.hello:
            return ["409 No handshake."]
        if cmd == ["cddb", "lscat"]:
            return ["210 OK, category list follows (until terminating `.')"] + CATEGORIES + ["."]
        if cmd[0] == "discid":
            try:
                n = int(words[1])
                offsets = [int(w) for w in words[2:2 + n]]
                length = int(words[2 + n])
            except (IndexError, ValueError):
                return ["500 Command syntax error."]
            return ["200 Disc ID is %s" % disc_id(offsets, length)]
        if cmd == ["cddb", "query"] or cmd == ["cddb", "read"]:
            if self.config.refuse_repeats and line in self.seen:
                return ["502 Already performed."] + [CLOSE]
            self.seen.add(line)
        if cmd == ["cddb", "query"]:
            if len(words) < 4:
                return ["500 Command syntax error."]
            found = self.entries(words[2])
            if not found:
                return ["202 No match for disc ID %s." % words[2]]
            lines = ["%s %s %s" % (c, d, self.dtitle(self.read_file(c, d))) for c, d in found]
            if len(lines) == 1:
                return ["200 " + lines[0]]
            return ["210 Found exact matches, list follows (until terminating `.')"] + lines + ["."]
        if cmd == ["cddb", "read"]:
            if len(words) != 4:
                return ["500 Command syntax error."]
            if words[2] not in CATEGORIES:
                return ["501 Invalid category: %s" % words[2]]
            text = self.read_file(words[2], words[3])
            if text is None:
                return ["401 %s %s No such CD entry in database." % (words[2], words[3])]
            return ["210 %s %s CD database entry follows (until terminating `.')" % (words[2], words[3])] + \
                text.splitlines() + ["."]
        return ["500 Unrecognized command."]


def write_flood(write, kind):
    """Sends a reply that does not end (up to FLOOD_LIMIT bytes): match lines without the
    "." line, for "line" a status line and then a line that never gets its line break,
    for "bytes" only that endless line."""
    sent = 0
    if kind in ("line", "bytes"):
        if kind == "line":
            write(b"210 flood follows\r\n")
        chunk = b"x" * 65536
        while sent < FLOOD_LIMIT:
            write(chunk)
            sent += len(chunk)
        return
    write(b"210 Found inexact matches, list follows (until terminating `.')\r\n")
    n = 0
    while sent < FLOOD_LIMIT:
        data = "".join("rock %08x Flood Artist / Album %d\r\n" % (i, i) for i in range(n, n + 100)).encode()
        write(data)
        sent += len(data)
        n += 100


def writer(cfg, key, sock, write):
    """write, or for a dripping key a function that writes one byte at a time."""
    drip = cfg.match(cfg.drips, key)
    if drip is None:
        return write
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pause = cfg.drips[drip] / 1000.0

    def slow(data):
        for i in range(len(data)):
            write(data[i:i + 1])
            time.sleep(pause)
    return slow


def encode_lines(lines, encoding):
    """Reply lines as sent; below level 6 what Latin-1 cannot hold becomes "?"."""
    return "".join(l + "\r\n" for l in lines).encode(encoding, "replace")


class LineHandler(socketserver.BaseRequestHandler):
    encoding = "utf-8"

    def send(self, lines, write=None):
        (write or self.request.sendall)(encode_lines(lines, self.encoding))

    def respond(self, key, default):
        """Answers a command as configured. Returns False when the connection must end."""
        cfg = self.server.config
        stall = cfg.match(cfg.stalls, key)
        if stall:
            time.sleep(cfg.stalls[stall] / 1000.0)
        write = writer(cfg, key, self.request, self.request.sendall)
        flood = cfg.match(cfg.floods, key)
        if flood:
            write_flood(write, cfg.floods[flood])
            return False
        reply = cfg.match(cfg.replies, key)
        if reply:
            self.send(cfg.replies[reply].split("\n"), write)
        elif cfg.match(cfg.closes, key) is None and default is not None:
            self.send(default, write)
        return cfg.match(cfg.closes, key) is None and default is not None

    def handle(self):
        cfg = self.server.config
        session = Session(cfg, gateway=False)
        try:
            if not self.respond("greeting", ["201 sorvane-test CDDBP server v1.5.2PL0 ready at Tue Dec 15"]):
                return
            f = self.request.makefile("rb")
            while True:
                raw = f.readline(1 << 20)
                if not raw:
                    return
                line = raw.decode("utf-8", "replace").rstrip("\r\n")
                cfg.log({"proto": "cddbp", "line": line})
                if line.lower().startswith("cddb write"):
                    if not self.write_entry(session, line, f):
                        return
                    continue
                answer = session.answer(line)
                if answer is None:
                    self.respond("quit", ["230 sorvane-test Closing connection.  Goodbye."])
                    return
                closing = bool(answer) and answer[-1] is CLOSE
                if closing:
                    answer = answer[:-1]
                if not self.respond(line, answer) or closing:
                    return
                self.encoding = session.encoding()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def write_entry(self, session, line, f):
        words = line.split(" ")
        if not session.hello:
            return self.respond(line, ["409 No handshake."])
        if len(words) != 4:
            return self.respond(line, ["500 Command syntax error."])
        if not self.respond(line, ["320 OK, input CDDB data (terminate with a '.')"]):
            return False
        body = []
        while True:
            raw = f.readline(1 << 20)
            if not raw:
                return False
            text = raw.decode("utf-8", "backslashreplace").rstrip("\r\n")
            if text == ".":
                break
            body.append(text)
        self.server.config.log({"proto": "cddbp", "write": body})
        return self.respond("cddb write entry", ["200 CDDB entry accepted."])


class LineServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class GatewayHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def prepare(self, key):
        """Stall and close handling; returns False when nothing more is to be sent."""
        cfg = self.server.config
        stall = cfg.match(cfg.stalls, key)
        if stall:
            time.sleep(cfg.stalls[stall] / 1000.0)
        if cfg.match(cfg.closes, key) is not None and cfg.match(cfg.replies, key) is None:
            self.close_connection = True
            return False
        return True

    def do_HEAD(self):
        body = self.gateway_lines()[1]
        self.server.config.log({"proto": "http", "method": "HEAD", "path": self.path})
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=UTF-8")
        self.send_header("Content-Length", str(len("".join(l + "\r\n" for l in body).encode("utf-8"))))
        self.end_headers()

    def gateway_lines(self):
        """(command, reply lines) of a gateway request; reply None for an unknown path."""
        cfg = self.server.config
        url = urllib.parse.urlsplit(self.path)
        if url.path != cfg.gateway_path:
            return "", None
        pairs = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        params = dict(pairs)
        command = params.get("cmd", "")
        session = Session(cfg, gateway=True)
        if [k for k, _ in pairs] != ["cmd", "hello", "proto"]:
            return command, ["500 Command syntax error."]
        if len(params["hello"].split(" ")) != 4:
            return command, ["500 Command syntax error: incorrect number of arguments."]
        if not params["proto"].isdigit():
            return command, ["500 Command syntax error."]
        self.level = max(1, min(6, int(params["proto"])))
        answer = session.answer(command) or ["530 Server error."]
        return command, [l for l in answer if l is not CLOSE]

    def do_GET(self):
        cfg = self.server.config
        url = urllib.parse.urlsplit(self.path)
        cfg.log({"proto": "http", "method": "GET", "path": url.path, "query": url.query,
                 "headers": dict(self.headers.items())})
        command, lines = self.gateway_lines()
        if lines is None:
            self.send_error(404)
            return
        if not self.prepare(command):
            return
        try:
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=UTF-8")
            self.end_headers()
            self.wfile.flush()
            write = writer(cfg, command, self.connection, self.wfile.write)
            flood = cfg.match(cfg.floods, command)
            if flood:
                write_flood(write, cfg.floods[flood])
                return
            reply = cfg.match(cfg.replies, command)
            if reply:
                lines = cfg.replies[reply].split("\n")
            write(encode_lines(lines, "utf-8" if getattr(self, "level", 6) >= 6 else "latin-1"))
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_POST(self):
        cfg = self.server.config
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        text = body.decode("utf-8", "backslashreplace")
        category = self.headers.get("Category", "")
        problem = check_submission(text, category, self.headers.get("Discid", ""))
        cfg.log({"proto": "http", "method": "POST", "path": self.path, "request_line": self.requestline,
                 "headers": dict(self.headers.items()), "body": text,
                 "body_length": len(body), "accepted": problem is None, "problem": problem or ""})
        if problem is None and self.path == cfg.submit_path and cfg.match(cfg.replies, "submit") is None:
            discid = self.headers.get("Discid", "").lower()
            with cfg.lock, open(os.path.join(cfg.data, "%s.%s.xmcd" % (category, discid)), "wb") as f:
                f.write(text.replace("\r\n", "\n").encode("utf-8"))
        if not self.prepare("submit"):
            return
        reply = cfg.match(cfg.replies, "submit")
        try:
            if reply:
                self.wfile.write(cfg.replies[reply].encode("utf-8"))
                return
            if self.path != cfg.submit_path:
                self.send_error(404)
                return
            text = b"200 OK, submission has been sent.\r\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.wfile.write(text)
        except (BrokenPipeError, ConnectionResetError):
            pass


def check_submission(text, category, discid_header):
    """None for an entry the database takes, otherwise what is wrong with it."""
    if category not in CATEGORIES:
        return "invalid category"
    lines = text.split("\r\n")
    while lines and lines[-1] == "":
        lines.pop()
    if not lines or not lines[0].startswith("# xmcd"):
        return "no xmcd signature"
    if "" in lines:
        return "blank line"
    offsets, length, via, i = [], None, None, 1
    while i < len(lines) and lines[i].startswith("#"):
        line = lines[i]
        if line == "# Track frame offsets:":
            i += 1
            while i < len(lines) and lines[i].startswith("#") and lines[i][1:].strip().isdigit():
                offsets.append(int(lines[i][1:].strip()))
                i += 1
            continue
        if line.startswith("# Disc length:"):
            words = line[len("# Disc length:"):].split()
            if offsets and words and words[0].isdigit():
                length = int(words[0])
        if line.startswith("# Submitted via:"):
            if length is None or len(line[len("# Submitted via:"):].split()) < 2:
                return "bad Submitted via"
            via = line
        i += 1
    if not offsets or length is None or via is None:
        return "missing offsets, disc length or Submitted via"
    keys = []
    values = {}
    for line in lines[i:]:
        if line.startswith("#"):
            return "comment among the keywords"
        if "=" not in line:
            return "unrecognized input: %s" % line
        key, value = line.split("=", 1)
        if not keys or keys[-1] != key:
            keys.append(key)
        values[key] = values.get(key, "") + value
    n = len(offsets)
    wanted = ["DISCID", "DTITLE"]
    optional = ["DYEAR", "DGENRE"]
    order = [k for k in keys if k not in optional]
    expected = wanted + ["TTITLE%d" % t for t in range(n)] + ["EXTD"] + ["EXTT%d" % t for t in range(n)] + \
        ["PLAYORDER"]
    if order != expected:
        return "keywords out of order or missing"
    if values["DISCID"].split(",")[0].lower() != disc_id(offsets, length) or \
            discid_header.lower() != disc_id(offsets, length):
        return "disc id does not match the offsets"
    if not values["DTITLE"].strip():
        return "empty DTITLE"
    return None


class GatewayServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--data", required=True)
    p.add_argument("--gateway-path", default="/~cddb/cddb.cgi")
    p.add_argument("--submit-path", default="/~cddb/submit.cgi")
    p.add_argument("--reply", action="append", default=[])
    p.add_argument("--stall", action="append", default=[])
    p.add_argument("--close", action="append", default=[])
    p.add_argument("--flood", action="append", default=[])
    p.add_argument("--drip", action="append", default=[])
    p.add_argument("--log")
    p.add_argument("--refuse-repeats", action="store_true")
    p.add_argument("--exit-on-stdin-eof", action="store_true",
                   help="end when stdin closes (the test that started us is gone)")
    config = Config(p.parse_args())

    line_server = LineServer(("127.0.0.1", 0), LineHandler)
    line_server.config = config
    http_server = GatewayServer(("127.0.0.1", 0), GatewayHandler)
    http_server.config = config
    for server in (line_server, http_server):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("cddbp %d http %d" % (line_server.server_address[1], http_server.server_address[1]), flush=True)
    args_wait = sys.stdin.read if config.exit_on_eof else threading.Event().wait
    try:
        args_wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
