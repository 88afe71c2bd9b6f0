#!/usr/bin/env python3
"""Tests of the test programs' HTTP endpoint and its cipher.

    python3 tools/endpoint/endpoint_test.py

Starts the endpoint with endpoint.sh in a temporary folder on a free port and
talks to it over 127.0.0.1, as the Windows programs do.
"""

import http.client
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import blowfish  # noqa: E402

SCRIPT = os.path.join(HERE, "endpoint.sh")
KEY = b"d41e7a52-68fb-4c03-b7d6-0f2e95a8c3b1"
REPORT = "/pc/rudare/dogsun"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def endpoint_sh(*args):
    # capture_output: a start that left the endpoint holding our pipes would
    # never return here.
    return subprocess.run([SCRIPT, *args], capture_output=True, text=True, timeout=15)


def start_endpoint(directory, port=0):
    done = endpoint_sh("start", directory, str(port))
    if done.returncode != 0:
        raise RuntimeError("endpoint.sh start failed: %s" % done.stderr)
    return int(done.stdout)


def write_atomically(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def wait_for(condition, timeout=5.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.02)


def ended(pid):
    """True when process `pid` is gone or a zombie not yet reaped."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except FileNotFoundError:
        return True


def reset_connection(sock):
    """Closes with a reset rather than an orderly end."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class CipherTest(unittest.TestCase):
    def test_pi_words(self):
        for name, word, expected in [
            ("P[0]", blowfish.INITIAL_P[0], 0x243F6A88),
            ("P[1]", blowfish.INITIAL_P[1], 0x85A308D3),
            ("P[17]", blowfish.INITIAL_P[17], 0x8979FB1B),
            ("S0[0]", blowfish.INITIAL_S[0][0], 0xD1310BA6),
            ("S3[255]", blowfish.INITIAL_S[3][255], 0x3AC372E6),
        ]:
            with self.subTest(name):
                self.assertEqual(word, expected)

    def test_known_answers(self):
        variable_key = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677"
        for key, plain, cipher in [
            ("0000000000000000", "0000000000000000", "4EF997456198DD78"),
            ("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"),
            ("3000000000000000", "1000000000000001", "7D856F9A613063F2"),
            ("1111111111111111", "1111111111111111", "2466DD878B963C9D"),
            ("0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"),
            ("1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"),
            ("FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"),
            ("7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"),
            # Keys shorter and longer than the 8 bytes above are used cyclically.
            (variable_key[:2], "FEDCBA9876543210", "F9AD597C49DB005E"),
            (variable_key[:6], "FEDCBA9876543210", "E9C2B70A1BC65CF3"),
            (variable_key, "FEDCBA9876543210", "05044B62FA52D080"),
        ]:
            with self.subTest(key=key, plain=plain):
                cipher_bytes = bytes.fromhex(cipher)
                bf = blowfish.Blowfish(bytes.fromhex(key))
                self.assertEqual(bf.encrypt_ecb(bytes.fromhex(plain)), cipher_bytes)
                self.assertEqual(bf.decrypt_ecb(cipher_bytes), bytes.fromhex(plain))

    def test_zero_fill(self):
        for length, cipher_length, base64_length, padding in [
            (1, 8, 12, "="),
            (7, 8, 12, "="),
            (8, 8, 12, "="),
            (9, 16, 24, "=="),
            (16, 16, 24, "=="),
        ]:
            with self.subTest(length=length):
                plain = bytes(range(65, 65 + length))
                cipher = blowfish.encipher(plain, KEY)
                self.assertEqual(len(cipher), cipher_length)
                text = blowfish.encipher_text(plain, KEY)
                self.assertEqual(len(text), base64_length)
                self.assertEqual(len(text) - len(text.rstrip("=")), len(padding))
                self.assertEqual(blowfish.decipher_text(text, KEY),
                                 plain + b"\0" * (cipher_length - length))

    def test_round_trip(self):
        text = '{"mid2":"x","名":"中文 ü"}'
        plain = blowfish.decipher_text(blowfish.encipher_text(text, KEY), KEY)
        self.assertEqual(plain.rstrip(b"\0").decode("utf-8"), text)

    def test_refused(self):
        for what, call in [
            ("empty plain text", lambda: blowfish.encipher(b"", KEY)),
            ("empty cipher text", lambda: blowfish.decipher(b"", KEY)),
            ("cipher not whole blocks", lambda: blowfish.decipher(b"1234567", KEY)),
            ("Base64 length 3", lambda: blowfish.from_base64("QUF")),
            ("Base64 without padding", lambda: blowfish.from_base64("QUFBQQ")),
            ("Base64 with a blank", lambda: blowfish.from_base64("QUFB QUFB")),
            ("Base64 with a line break", lambda: blowfish.from_base64("QUFB\nQUFB")),
            ("URL-safe Base64", lambda: blowfish.from_base64("-_-_")),
            ("empty key", lambda: blowfish.Blowfish(b"")),
        ]:
            with self.subTest(what):
                self.assertRaises(ValueError, call)
        self.assertEqual(blowfish.from_base64(""), b"")


class EndpointCase(unittest.TestCase):
    """One endpoint for the class, back in normal mode for every test."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="endpoint-test-")
        cls.port = start_endpoint(cls.dir)

    @classmethod
    def tearDownClass(cls):
        endpoint_sh("stop", cls.dir)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.set_mode("normal")
        answers = os.path.join(self.dir, "answers")
        for name in os.listdir(answers):
            os.remove(os.path.join(answers, name))

    def set_mode(self, word):
        write_atomically(os.path.join(self.dir, "mode"), (word + "\n").encode())

        def applied():
            try:
                with open(os.path.join(self.dir, "state")) as f:
                    return f.read().strip() == word
            except FileNotFoundError:
                return False
        wait_for(applied, what="state %s" % word)

    def answer_file(self, name, data):
        write_atomically(os.path.join(self.dir, "answers", name), data)

    def records(self):
        with open(os.path.join(self.dir, "requests.jsonl"), encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def next_record(self, before):
        """The first record after the `before` ones, once it is there."""
        records = wait_for(lambda: self.records()[before:], what="a record")
        return records[0]

    def connect(self, timeout=5):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, target, body=None, headers=None):
        """(status, headers, body, record) of one request."""
        before = len(self.records())
        connection = self.connect()
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            answer = response.read()
        finally:
            connection.close()
        return response.status, response, answer, self.next_record(before)

    def raw_request(self, data):
        """Sends `data` as it is; (status, body, record)."""
        before = len(self.records())
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
            sock.sendall(data)
            response = http.client.HTTPResponse(sock)
            response.begin()
            answer = response.read()
        return response.status, answer, self.next_record(before)

    def log_text(self):
        with open(os.path.join(self.dir, "endpoint.log"), encoding="utf-8") as f:
            return f.read()


class RecordTest(EndpointCase):
    def test_request_target_as_received(self):
        for name, target, path, query in [
            ("percent-encoded", b"/dot?a=1&b=x%20y&c=%E4%B8%AD", "/dot", "a=1&b=x%20y&c=%E4%B8%AD"),
            ("raw blanks", b"/dot?a=x y&b=two  blanks", "/dot", "a=x y&b=two  blanks"),
            ("raw UTF-8", "/dot?n=中&m=1".encode(), "/dot", "n=\xe4\xb8\xad&m=1"),
            ("plus kept", b"/dot?a=1+2&b=%2B", "/dot", "a=1+2&b=%2B"),
            ("no query", b"/dot", "/dot", ""),
        ]:
            with self.subTest(name):
                status, answer, record = self.raw_request(
                    b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                self.assertEqual((status, answer), (200, b"ok"))
                self.assertEqual((record["method"], record["path"], record["query"], record["body"]),
                                 ("GET", path, query, ""))

    def test_headers_and_body(self):
        body = bytes(range(256))
        status, answer, record = self.raw_request(
            b"POST /dot?t=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nx-MiXeD-Case: v\r\n"
            b"X-Twice: a\r\nX-Twice: b\r\nContent-Length: 256\r\nConnection: close\r\n\r\n" + body)
        self.assertEqual(status, 404)  # /dot is GET only
        self.assertEqual(record["method"], "POST")
        self.assertEqual(record["body"].encode("latin-1"), body)
        self.assertEqual(record["headers"]["x-MiXeD-Case"], "v")
        self.assertEqual(record["headers"]["X-Twice"], "a, b")
        self.assertNotIn("report", record)

    def test_sequence(self):
        before = len(self.records())
        for _ in range(3):
            self.request("GET", "/dot?s=1")
        seqs = [r["seq"] for r in self.records()]
        self.assertEqual(seqs, list(range(1, len(seqs) + 1)))
        self.assertEqual(len(seqs), before + 3)


class ConfigTest(EndpointCase):
    ROUTES = [
        ("/live/intf/getUninstallOptions", "getUninstallOptions.json",
         b'{"errno":0,"data":"1,2,3,4"}'),
        ("/live/intf/GetConfig", "GetConfig.json",
         b'{"errno":0,"data":{"uninstall_questionnaire":{"status":"0","url":""}}}'),
    ]

    def test_answers(self):
        own = '{"errno":3,\r\n "data":"中"} \n'.encode("utf-8")
        for path, name, default in self.ROUTES:
            for answer_file, expected in [(None, default), (own, own)]:
                with self.subTest(path=path, answer_file=answer_file is not None):
                    if answer_file is not None:
                        self.answer_file(name, answer_file)
                    status, response, answer, record = self.request("GET", path + "?v=1&lang=zh")
                    self.assertEqual(status, 200)
                    self.assertEqual(answer, expected)
                    self.assertEqual(response.getheader("Content-Type"),
                                     "application/json; charset=utf-8")
                    self.assertEqual((record["path"], record["query"]), (path, "v=1&lang=zh"))

    def test_other_paths(self):
        for method, target in [("GET", "/live/intf/getconfig"), ("GET", "/"),
                               ("POST", "/live/intf/GetConfig"), ("GET", REPORT)]:
            with self.subTest(method=method, target=target):
                status, _, _, record = self.request(method, target, body=b"" if method == "POST" else None)
                self.assertEqual(status, 404)
                self.assertNotIn("report", record)


class ReportTest(EndpointCase):
    TEXT = '{"mid2":"m-42","zeta":1,"alpha":"中文 ü","nested":{"b":null,"a":[1,{"y":2,"x":3}]}}'
    PAIRS = [["mid2", "m-42"], ["zeta", 1], ["alpha", "中文 ü"],
             ["nested", [["b", None], ["a", [1, [["y", 2], ["x", 3]]]]]]]

    def post(self, body):
        status, _, answer, record = self.request("POST", REPORT, body=body, headers=FORM)
        return status, answer, record

    def post_report(self, text, key=KEY):
        data = blowfish.encipher_text(text, key)
        return self.post(urllib.parse.urlencode({"data": data}).encode("ascii"))

    def plain_answer(self, answer):
        return blowfish.decipher_text(answer.decode("ascii"), KEY).rstrip(b"\0").decode("utf-8")

    def test_round_trip(self):
        template = '{"ret":7,"mid2":"{mid2}","again":"{mid2}","msg":"中"}'
        for name, answer_file, expected in [
            ("default answer", None, {"ret": 0, "mid2": "m-42"}),
            ("answer file", template, {"ret": 7, "mid2": "m-42", "again": "m-42", "msg": "中"}),
        ]:
            with self.subTest(name):
                if answer_file is not None:
                    self.answer_file("dogsun.txt", answer_file.encode("utf-8"))
                status, answer, record = self.post_report(self.TEXT)
                self.assertEqual(status, 200)
                self.assertEqual(record["report"], self.TEXT)
                self.assertEqual(record["report_json"], self.PAIRS)
                self.assertEqual(json.loads(self.plain_answer(answer)), expected)

    def test_refused(self):
        # Base64 with a "+" in it: sent unescaped, form decoding turns it into
        # a blank and the text no longer decodes.
        plus = next(t for t in ('{"mid2":"%d"}' % i for i in range(1000))
                    if "+" in blowfish.encipher_text(t, KEY))
        plus_data = blowfish.encipher_text(plus, KEY)
        wrong_key = blowfish.encipher_text(self.TEXT, b"another key")
        self.assertRaises(UnicodeDecodeError,
                          blowfish.decipher_text(wrong_key, KEY).rstrip(b"\0").decode, "utf-8")
        good = blowfish.encipher_text(self.TEXT, KEY)
        for name, body, report in [
            ("no data field", b"other=" + good.encode(), None),
            ("two data fields", ("data=%s&data=%s" % (good, good)).encode(), None),
            ("unescaped +", b"data=" + plus_data.encode(), None),
            ("Base64 cut short", urllib.parse.urlencode({"data": good[:-1]}).encode(), None),
            ("Base64 not whole blocks", urllib.parse.urlencode({"data": good[:-4]}).encode(), None),
            ("empty data", b"data=", None),
            ("another key", urllib.parse.urlencode({"data": wrong_key}).encode(), None),
            ("not JSON", urllib.parse.urlencode(
                {"data": blowfish.encipher_text("mid2=1", KEY)}).encode(), "mid2=1"),
            ("JSON array", urllib.parse.urlencode(
                {"data": blowfish.encipher_text('[{"mid2":"1"}]', KEY)}).encode(), '[{"mid2":"1"}]'),
        ]:
            with self.subTest(name):
                status, _, record = self.post(body)
                self.assertEqual(status, 400)
                self.assertIn("report", record)
                self.assertEqual(record["report"], report)
                self.assertIsNone(record["report_json"])
        # The same "+" text, escaped, is a good report.
        status, answer, record = self.post(urllib.parse.urlencode({"data": plus_data}).encode())
        self.assertEqual((status, record["report"]), (200, plus))


class ModeTest(EndpointCase):
    def test_answers_by_mode(self):
        def server_error(status, response, answer):
            self.assertEqual(status, 500)
            self.assertLess(len(answer), 100)

        def garbage(status, response, answer):
            self.assertEqual((status, len(answer)), (200, 4096))
            self.assertRaises(UnicodeDecodeError, answer.decode, "utf-8")
            self.assertRaises(ValueError, json.loads, answer)
            self.assertRaises(ValueError, blowfish.from_base64, answer)

        def huge(status, response, answer):
            self.assertEqual(status, 200)
            self.assertEqual(response.getheader("Content-Length"), str(10 * 1024 * 1024))
            self.assertEqual(len(answer), 10 * 1024 * 1024)

        for mode, check in [("500", server_error), ("garbage", garbage), ("huge", huge)]:
            with self.subTest(mode):
                self.set_mode(mode)
                status, response, answer, record = self.request("GET", "/live/intf/GetConfig?m=1")
                check(status, response, answer)
                self.assertEqual((record["path"], record["mode"]), ("/live/intf/GetConfig", mode))

    def test_down(self):
        kept = self.connect()
        kept.request("GET", "/dot?kept=1")
        self.assertEqual(kept.getresponse().read(), b"ok")
        self.set_mode("down")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", self.port), timeout=5).close()
        # A connection from before is not answered either.
        before = len(self.records())
        kept.request("GET", "/dot?kept=2")
        with self.assertRaises(http.client.RemoteDisconnected):
            kept.getresponse()
        kept.close()
        self.assertEqual(self.next_record(before)["mode"], "down")
        self.set_mode("normal")
        status, _, answer, _ = self.request("GET", "/dot?back=1")
        self.assertEqual((status, answer), (200, b"ok"))

    def test_hang(self):
        self.set_mode("hang")
        before = len(self.records())
        timed_out = self.connect(timeout=1)
        timed_out.request("GET", "/dot?hang=1")
        with self.assertRaises(TimeoutError):
            timed_out.getresponse()
        timed_out.close()
        record = self.next_record(before)
        self.assertEqual((record["query"], record["mode"]), ("hang=1", "hang"))

        held = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        held.sendall(b"GET /dot?hang=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        wait_for(lambda: any(r["query"] == "hang=2" for r in self.records()), what="hang=2")
        # While it hangs, the watcher still changes the mode, the held
        # connection ends without an answer and new requests are answered.
        self.set_mode("normal")
        self.assertEqual(held.recv(100), b"")
        held.close()
        status, _, answer, _ = self.request("GET", "/dot?after=1")
        self.assertEqual((status, answer), (200, b"ok"))

    def test_trickle(self):
        self.set_mode("trickle")
        connection = self.connect()
        started = time.monotonic()
        connection.request("GET", "/dot?slow=1")
        response = connection.getresponse()
        headers_at = time.monotonic() - started
        answer = response.read()
        body_took = time.monotonic() - started - headers_at
        connection.close()
        self.assertEqual((response.status, answer), (200, b"ok"))
        self.assertEqual(response.getheader("Content-Length"), "2")
        self.assertLess(headers_at, 0.45)
        self.assertGreater(body_took, 0.9)

    def test_reset(self):
        self.set_mode("reset")
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
        sock.sendall(b"GET /dot?reset=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        received = b""
        with self.assertRaises(ConnectionResetError):
            while True:
                data = sock.recv(65536)
                if not data:
                    break  # an orderly end: not what the mode is for
                received += data
        sock.close()
        head, _, body = received.partition(b"\r\n\r\n")
        self.assertIn(b"Content-Length: 65536", head)
        self.assertEqual(len(body), 16384)
        self.set_mode("normal")
        status, _, answer, _ = self.request("GET", "/dot?after=1")
        self.assertEqual((status, answer), (200, b"ok"))
        self.assertNotIn("Traceback", self.log_text())

    def test_echo(self):
        for mode in ("normal", "trickle"):
            with self.subTest(mode):
                self.set_mode(mode)
                status, _, answer, record = self.request("GET", "/echo?r%207")
                self.assertEqual((status, answer, record["query"]), (200, b"r%207", "r%207"))
                status, _, answer, _ = self.request("GET", "/echo?q", headers={"X-Echo": "h 8"})
                self.assertEqual((status, answer), (200, b"h 8"))

    def test_client_leaving_mid_answer(self):
        for mode, read in [("huge", 65536), ("trickle", 0)]:
            with self.subTest(mode):
                self.set_mode(mode)
                sock = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                sock.sendall(b"GET /live/intf/GetConfig HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                received = b""
                while b"\r\n\r\n" not in received or len(received) < read:
                    received += sock.recv(65536)
                client = "client %r went" % (sock.getsockname(),)
                reset_connection(sock)
                wait_for(lambda: client in self.log_text(), what=client)
                self.set_mode("normal")
                status, _, answer, _ = self.request("GET", "/dot?alive=1")
                self.assertEqual((status, answer), (200, b"ok"))
        self.assertNotIn("Traceback", self.log_text())


class ScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="endpoint-script-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read().strip()

    def test_start_twice_busy_port_and_stop(self):
        port = start_endpoint(self.dir)
        self.addCleanup(endpoint_sh, "stop", self.dir)
        pid = int(self.read("pid"))
        self.assertEqual(int(self.read("port")), port)

        self.assertEqual(start_endpoint(self.dir), port)
        self.assertEqual(int(self.read("pid")), pid)

        other = tempfile.mkdtemp(prefix="endpoint-script-test-")
        self.addCleanup(shutil.rmtree, other, ignore_errors=True)
        busy = endpoint_sh("start", other, str(port))
        self.assertNotEqual(busy.returncode, 0)
        self.assertIn("port %d is in use" % port, busy.stderr)
        self.assertFalse(os.path.exists(os.path.join(other, "port")))

        # A request left hanging does not hold up the end.
        write_atomically(os.path.join(self.dir, "mode"), b"hang")
        wait_for(lambda: self.read("state") == "hang", what="state hang")
        held = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.addCleanup(held.close)
        held.sendall(b"GET /dot HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        wait_for(lambda: "GET /dot" in self.read("endpoint.log"), what="the held request")
        stopped = endpoint_sh("stop", self.dir)
        self.assertEqual((stopped.returncode, stopped.stderr), (0, ""))  # SIGTERM was enough
        self.assertTrue(ended(pid))
        for name in ("pid", "port"):
            self.assertFalse(os.path.exists(os.path.join(self.dir, name)), name)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()


if __name__ == "__main__":
    unittest.main()
