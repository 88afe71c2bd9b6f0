#!/usr/bin/env python3
"""The HTTP endpoint the Windows test programs talk to.

The test programs run under Wine on this machine and reach the endpoint on
127.0.0.1 in place of the production servers: statistics events, the two
configuration requests and the uninstall report. Every request is recorded
before it is answered, so a test can read what the program sent, also when
the answer never came. A test switches the endpoint's behaviour by writing
a word into DIR/mode and then waiting until DIR/state holds the same word.

    endpoint.py --dir DIR [--port PORT]

listens on 127.0.0.1:PORT (0, the default, picks a free port) and serves
until SIGTERM or SIGINT. tools/endpoint/endpoint.sh starts and stops it
detached.

Routes: GET /dot (answers "ok"), GET /live/intf/getUninstallOptions and
/live/intf/GetConfig (JSON), POST /pc/rudare/dogsun (the report), and
GET /echo, which answers the value of its "X-Echo" header line, or its
query as received when it has none: a test tells its requests' answers
apart, and sees which request a header line reached.

DIR holds:
    port            the bound port, written once listening (test waits for it)
    pid             the endpoint's process id
    mode            written by a test: one word (missing = normal; an existing
                    but empty file leaves the mode as it was, so a writer that
                    truncates first does not flip it for a moment)
    state           the mode the endpoint has applied, written after applying it
    requests.jsonl  one JSON object a line per request, appended in one write:
                      seq      1, 2, ... (continues across restarts in DIR)
                      mode     the mode the request was handled in
                      method   "GET", "POST", ...
                      path     the request target before "?", as received
                      query    the request target after "?", as received, not
                               decoded ("" when there is none)
                      headers  {name: value}, names as received; a repeated
                               name has its values joined with ", "
                      body     the raw body (de-chunked), bytes as latin-1
                      report   for POST /pc/rudare/dogsun: the deciphered JSON
                               text, or null when deciphering failed
                      report_json  that text parsed, each object as a list of
                               [name, value] pairs in the order sent (null
                               when it is not a JSON object)
                      report_error why report or report_json is null
                    path, query and header values are latin-1 too: a raw
                    non-ASCII byte on the wire is one character U+0080..U+00FF
    answers/        optional answer files, used as they are at each request:
                      getUninstallOptions.json, GetConfig.json,
                      dogsun.txt (plain text of the report answer; "{mid2}"
                      is replaced by the report's mid2)
    endpoint.log    the endpoint's own log

Modes:
    normal   answer the routes
    down     the listening socket is closed, connections are refused; the
             same port listens again when the mode changes
    hang     read and record the request, never answer; the connection is
             closed without an answer once the mode changes
    500      answer 500
    garbage  answer 200 with 4096 random bytes that are neither UTF-8, JSON
             nor Base64 (Content-Type as the route would have it)
    huge     answer 200 with 10 MiB
    reset    answer 200 with a Content-Length of 64 KiB, send 16 KiB of the
             body, wait 0.5 s and reset the connection (TCP RST): the client
             has the headers and part of the body when its next read fails
             (a reset that comes before the client has read discards what
             it had not read yet, the headers too)
    trickle  answer as normal, but the body one byte every 0.5 s
A request that reaches the endpoint over a connection kept from before the
mode became down is recorded and its connection closed without an answer.
"""

import argparse
import errno
import http.server
import json
import os
import select
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blowfish  # noqa: E402

HOST = "127.0.0.1"
REPORT_KEY = b"d41e7a52-68fb-4c03-b7d6-0f2e95a8c3b1"
REPORT_PATH = "/pc/rudare/dogsun"
CONFIG_ROUTES = {
    "/live/intf/getUninstallOptions": (
        "getUninstallOptions.json", b'{"errno":0,"data":"1,2,3,4"}'),
    "/live/intf/GetConfig": (
        "GetConfig.json",
        b'{"errno":0,"data":{"uninstall_questionnaire":{"status":"0","url":""}}}'),
}
MODES = ("normal", "down", "hang", "500", "garbage", "huge", "reset", "trickle")
POLL = 0.05
HUGE_SIZE = 10 * 1024 * 1024
HUGE_CHUNK = 64 * 1024
RESET_SIZE = 64 * 1024
RESET_SENT = 16 * 1024
RESET_DELAY = 0.5
GARBAGE_SIZE = 4096
TRICKLE_DELAY = 0.5
JSON_TYPE = "application/json; charset=utf-8"
TEXT_TYPE = "text/plain; charset=utf-8"
# A client that neither sends nor reads for this long loses its connection.
IDLE_TIMEOUT = 120
CLIENT_GONE = (BrokenPipeError, ConnectionResetError, ConnectionAbortedError, TimeoutError)


def write_atomically(path, text):
    temporary = "%s.%d.tmp" % (path, os.getpid())
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def garbage_body():
    # 0xFF never occurs in UTF-8 nor in Base64, and no JSON text starts with it.
    return b"\xff" + os.urandom(GARBAGE_SIZE - 1)


class _Pairs(list):
    """A JSON object kept as its [name, value] pairs, in order."""


def decode_report(body):
    """The record fields of a report POST and the report's mid2.

    Returns (fields, mid2); fields["report"] is None when the body does not
    decipher to UTF-8 text, fields["report_json"] None when that text is not
    a JSON object.
    """
    fields = {"report": None, "report_json": None}
    try:
        form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True,
                                     encoding="utf-8", errors="strict")
        values = form.get("data", [])
        if len(values) != 1:
            raise ValueError("the form has %d \"data\" fields" % len(values))
        plain = blowfish.decipher_text(values[0], REPORT_KEY)
        text = plain.rstrip(b"\0").decode("utf-8")
    except ValueError as error:  # UnicodeDecodeError is one
        fields["report_error"] = "cannot decipher: %s" % error
        return fields, None
    fields["report"] = text
    try:
        parsed = json.loads(text, object_pairs_hook=_Pairs)
    except ValueError as error:
        fields["report_error"] = "not JSON: %s" % error
        return fields, None
    if not isinstance(parsed, _Pairs):
        fields["report_error"] = "not a JSON object"
        return fields, None
    fields["report_json"] = parsed
    mid2 = next((value for name, value in parsed if name == "mid2"), "")
    return fields, mid2


class Endpoint:
    """The files in DIR, the mode, the listening socket and its watcher."""

    def __init__(self, directory, port):
        self.dir = os.path.abspath(directory)
        os.makedirs(os.path.join(self.dir, "answers"), exist_ok=True)
        self._log_lock = threading.Lock()
        self._log = open(os.path.join(self.dir, "endpoint.log"), "a", encoding="utf-8")
        self._record_lock = threading.Lock()
        requests_path = os.path.join(self.dir, "requests.jsonl")
        self._seq = self._last_seq(requests_path)
        self._requests = os.open(requests_path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        self._last_mode = "normal"
        self._unknown_word = None
        self._stopping = threading.Event()
        self._serving = None
        self.server = Server((HOST, port), self)  # OSError when the port is taken
        self.port = self.server.server_address[1]
        self.applied = None
        self._apply(self.read_mode())

    @staticmethod
    def _last_seq(path):
        try:
            with open(path, "rb") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return 0
        for line in reversed(lines):
            try:
                return int(json.loads(line)["seq"])
            except (ValueError, KeyError, TypeError):
                continue
        return 0

    def log(self, message):
        stamp = time.strftime("%Y-%m-%d %H:%M:%S")
        with self._log_lock:
            self._log.write("%s.%03d %s\n" % (stamp, int(time.time() * 1000) % 1000, message))
            self._log.flush()

    def path(self, name):
        return os.path.join(self.dir, name)

    def read_mode(self):
        try:
            with open(self.path("mode"), encoding="utf-8", errors="replace") as f:
                word = f.read().strip()
        except FileNotFoundError:
            word = "normal"
        except OSError as error:
            self.log("cannot read the mode: %s" % error)
            return self._last_mode
        if not word:
            return self._last_mode
        mode = word
        if word not in MODES:
            mode = "normal"
            if word != self._unknown_word:
                self.log("unknown mode %r, taken as normal" % word)
        self._unknown_word = None if mode == word else word
        self._last_mode = mode
        return mode

    def record(self, fields):
        with self._record_lock:
            self._seq += 1
            entry = {"seq": self._seq}
            entry.update(fields)
            try:
                line = (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8")
            except UnicodeEncodeError:  # a lone surrogate from a \u escape in a report
                line = (json.dumps(entry) + "\n").encode("ascii")
            while line:
                written = os.write(self._requests, line)
                line = line[written:]
            return entry["seq"]

    # The listening socket. Only the watcher (and the start) call these.

    def _listen(self):
        if self._serving:
            return True
        if self.server.socket.fileno() < 0:
            try:
                self.server.reopen()
            except OSError as error:
                self.log("cannot listen on port %d again: %s" % (self.port, error))
                return False
        self._serving = threading.Thread(target=self.server.serve_forever, args=(POLL,),
                                         name="serve", daemon=True)
        self._serving.start()
        return True

    def _unlisten(self):
        if self._serving:
            self.server.shutdown()
            self._serving.join()
            self._serving = None
        self.server.socket.close()

    def _apply(self, mode):
        if mode == self.applied:
            return
        if mode == "down":
            self._unlisten()
        elif not self._listen():
            return  # state stays as it was; the watcher tries again
        self.applied = mode
        write_atomically(self.path("state"), mode + "\n")
        self.log("mode %s" % mode)

    def _watch(self):
        while not self._stopping.wait(POLL):
            try:
                self._apply(self.read_mode())
            except Exception:  # keep watching whatever happened
                self.log("watcher: %s" % traceback.format_exc().rstrip())

    def run(self):
        watcher = threading.Thread(target=self._watch, name="watcher", daemon=True)
        watcher.start()
        write_atomically(self.path("pid"), "%d\n" % os.getpid())
        write_atomically(self.path("port"), "%d\n" % self.port)
        self.log("listening on %s:%d, pid %d" % (HOST, self.port, os.getpid()))
        while not self._stopping.wait(0.2):
            pass
        watcher.join()
        if self._serving:
            self.server.shutdown()
        self.server.server_close()  # does not wait for the handlers
        for name in ("port", "pid"):
            try:
                with open(self.path(name)) as f:
                    ours = name == "port" or f.read().strip() == str(os.getpid())
                if ours:
                    os.remove(self.path(name))
            except OSError:
                pass
        self.log("stopped")

    def stop(self, *_):
        self._stopping.set()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False  # closing must not wait for hanging handlers
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, endpoint):
        self.endpoint = endpoint
        super().__init__(address, Handler)

    def server_bind(self):
        # HTTPServer's own would look the host name up; nothing here needs it.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def reopen(self):
        self.socket = socket.socket(self.address_family, self.socket_type)
        try:
            self.server_bind()
            self.server_activate()
        except OSError:
            self.socket.close()
            raise

    def handle_error(self, request, client_address):
        self.endpoint.log("error with %s: %s" % (client_address, traceback.format_exc().rstrip()))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "endpoint/1"
    sys_version = ""
    timeout = IDLE_TIMEOUT

    @property
    def endpoint(self):
        return self.server.endpoint

    def log_message(self, format, *args):
        self.endpoint.log("%s %s" % (self.client_address[0], format % args))

    def handle(self):
        try:
            super().handle()
        except CLIENT_GONE as error:
            self.endpoint.log("client %s went: %s" % (self.client_address, error))
            self.close_connection = True

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass

    def parse_request(self):
        # A blank inside the request target splits the request line into more
        # than three words, which the base class rejects. Keep such a target
        # as received: parse with the blanks escaped, then put it back.
        line = str(self.raw_requestline, "iso-8859-1").rstrip("\r\n")
        first, last = line.find(" "), line.rfind(" ")
        target = None
        if 0 < first < last and line[last + 1:].startswith("HTTP/"):
            target = line[first + 1:last]
            if " " in target:
                escaped = "%s %s %s\r\n" % (line[:first], target.replace(" ", "%20"),
                                            line[last + 1:])
                self.raw_requestline = escaped.encode("iso-8859-1")
            else:
                target = None
        if not super().parse_request():
            return False
        if target is not None:
            self.path = target
        return True

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_GET

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = bytearray()
            while True:
                size_line = self.rfile.readline(65537)
                if not size_line:
                    raise ConnectionResetError("the body ended early")
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
                        pass  # trailers
                    return bytes(body)
                body += self.rfile.read(size)
                self.rfile.readline(65537)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if len(body) < length:
            raise ConnectionResetError("the body ended early")
        return body

    def dispatch(self):
        mode = self.endpoint.read_mode()
        try:
            body = self.read_body()
        except ValueError as error:
            self.send_error(400, "bad body: %s" % error)
            return
        path, _, query = self.path.partition("?")
        headers = {}
        for name, value in self.headers.items():
            headers[name] = headers[name] + ", " + value if name in headers else value
        fields = {"mode": mode, "method": self.command, "path": path, "query": query,
                  "headers": headers, "body": body.decode("latin-1")}
        mid2 = None
        if self.command == "POST" and path == REPORT_PATH:
            report, mid2 = decode_report(body)
            fields.update(report)
        seq = self.endpoint.record(fields)
        self.endpoint.log("#%d %s %s %s" % (seq, mode, self.command, self.path))

        if mode in ("down", "hang"):
            if mode == "hang":
                self.hang()
            self.close_connection = True
            return
        status, content_type, answer = self.route(path, fields, mid2)
        if mode == "500":
            status, content_type, answer = 500, TEXT_TYPE, b"internal server error\n"
        elif mode == "garbage":
            status, answer = 200, garbage_body()
        elif mode == "huge":
            self.answer_huge()
            return
        elif mode == "reset":
            self.answer_reset()
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if mode == "trickle":
            for i in range(len(answer)):
                time.sleep(TRICKLE_DELAY)
                self.wfile.write(answer[i:i + 1])
        else:
            self.wfile.write(answer)

    def route(self, path, fields, mid2):
        """The normal answer: status, Content-Type, body."""
        if self.command == "GET" and path == "/dot":
            return 200, TEXT_TYPE, b"ok"
        if self.command == "GET" and path == "/echo":
            echo = self.headers.get("X-Echo")
            return 200, TEXT_TYPE, (fields["query"] if echo is None else echo).encode("latin-1")
        if self.command == "GET" and path in CONFIG_ROUTES:
            name, default = CONFIG_ROUTES[path]
            return 200, JSON_TYPE, self.answer_file(name, default)
        if self.command == "POST" and path == REPORT_PATH:
            if fields["report_json"] is None:
                return 400, TEXT_TYPE, b"bad report\n"
            if not isinstance(mid2, str):
                mid2 = json.dumps(mid2, ensure_ascii=False)
            plain = self.answer_file("dogsun.txt", None)
            if plain is None:
                plain = json.dumps({"ret": 0, "mid2": mid2}, ensure_ascii=False,
                                   separators=(",", ":")).encode("utf-8")
            else:
                plain = plain.replace(b"{mid2}", mid2.encode("utf-8"))
            # An empty answer file gives an empty body: nothing to encipher.
            body = blowfish.encipher_text(plain, REPORT_KEY).encode("ascii") if plain else b""
            return 200, TEXT_TYPE, body
        return 404, TEXT_TYPE, b"not found\n"

    def answer_file(self, name, default):
        try:
            with open(os.path.join(self.endpoint.dir, "answers", name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return default

    def answer_huge(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(HUGE_SIZE))
        self.end_headers()
        if self.command == "HEAD":
            return
        chunk = b"0123456789abcdef" * (HUGE_CHUNK // 16)
        for _ in range(HUGE_SIZE // HUGE_CHUNK):
            self.wfile.write(chunk)

    def answer_reset(self):
        """A 200 whose body breaks off: part of it, then a reset."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(RESET_SIZE))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(b"0123456789abcdef" * (RESET_SENT // 16))
        self.wfile.flush()
        time.sleep(RESET_DELAY)
        # Closing with a zero linger time sends RST instead of an orderly
        # end. The descriptor is closed at once: the socket object would
        # wait for its files, and the handler still flushes (nothing) into
        # them.
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        os.close(self.connection.detach())

    def hang(self):
        """Holds the connection until the mode changes or the client goes."""
        connection = self.connection
        while self.endpoint.read_mode() == "hang":
            readable, _, _ = select.select([connection], [], [], POLL)
            if readable:
                try:
                    if not connection.recv(1, socket.MSG_PEEK):
                        return  # the client closed
                except OSError:
                    return
                time.sleep(POLL)  # it sent more; that gets no answer either


def main(argv=None):
    parser = argparse.ArgumentParser(description="The test programs' HTTP endpoint.")
    parser.add_argument("--dir", required=True, help="folder of the endpoint's files")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    args = parser.parse_args(argv)
    if not 0 <= args.port <= 65535:
        parser.error("port %d is out of range" % args.port)
    try:
        endpoint = Endpoint(args.dir, args.port)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            message = "port %d is in use" % args.port
        else:
            message = "cannot listen on %s:%d: %s" % (HOST, args.port, error)
        print("endpoint: %s" % message, file=sys.stderr)
        return 3
    signal.signal(signal.SIGTERM, endpoint.stop)
    signal.signal(signal.SIGINT, endpoint.stop)
    endpoint.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
