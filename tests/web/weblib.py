"""Helpers of the web door's tests: kobble-door with its web port on, and a
small WebSocket client on a plain socket (RFC 6455 framing written out
here, so that a test can also send what no browser would)."""
import base64
import os
import re
import select
import socket
import ssl
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "door"))
import doorlib  # noqa: E402
from doorlib import BIN, System  # noqa: E402,F401

TEXT, BINARY, CLOSE, PING, PONG, CONTINUATION = 1, 2, 8, 9, 10, 0


class WebDoor(doorlib.Door):
    """kobble-door with plain HTTP on a free loopback port (TLS when given
    web_cert and web_key)."""

    def __init__(self, system, **keys):
        settings = {"web": "127.0.0.1:0", "web_plain": "yes", "telnet": "127.0.0.1:0", "login_time": "60",
                    "mode": doorlib.handover_modes()[0]}
        settings.update(keys)
        super().__init__(system, **settings)
        m = ([None] + list(re.finditer(r"web (https?)://\S+:(\d+)", self.log())))[-1]
        if not m:
            raise RuntimeError("the door did not say its web port: " + self.log())
        self.scheme, self.web_port = m.group(1), int(m.group(2))
        self.url = "%s://127.0.0.1:%d/" % (self.scheme, self.web_port)


def connect(port, tls=False):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    if tls:
        ctx = ssl.create_default_context()
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        sock = ctx.wrap_socket(sock)
    return sock


def read_response(sock, limit=1 << 20, timeout=10):
    """An HTTP response's head and as much of its body as comes (until the
    server closes or Content-Length is met)."""
    data = b""
    deadline = time.time() + timeout
    while time.time() < deadline and len(data) < limit:
        head_end = data.find(b"\r\n\r\n")
        if head_end >= 0:
            m = re.search(rb"(?i)content-length: *(\d+)", data[:head_end])
            if m and len(data) >= head_end + 4 + int(m.group(1)):
                break
        r, _, _ = select.select([sock], [], [], 0.2)
        if not r:
            continue
        try:
            chunk = sock.recv(65536)
        except (ConnectionError, ssl.SSLError, OSError):
            break
        if not chunk:
            break
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body


def get(port, path, tls=False, extra=""):
    sock = connect(port, tls)
    sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%sConnection: close\r\n\r\n" % (path, extra)).encode())
    head, body = read_response(sock)
    sock.close()
    return head, body


def frame(opcode, payload=b"", fin=True, mask=b"\x01\x02\x03\x04", length=None):
    """One frame as a client sends it; length overrides the length field."""
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | opcode])
    bit = 0x80 if mask is not None else 0
    if n < 126:
        head += bytes([bit | n])
    elif n < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if mask is None:
        return head + payload
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class WsCaller:
    """A WebSocket call: answers the board's cursor question as a UTF-8
    terminal does, keeps what it was sent (decoded as UTF-8)."""

    def __init__(self, port, path="/call?cols=80&rows=25", tls=False, headers=None, answer=True):
        self.sock = connect(port, tls)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % path, "Host: 127.0.0.1", "Upgrade: websocket", "Connection: Upgrade",
                 "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        lines += headers or []
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        self.status = head.split(b"\r\n")[0].decode("latin-1")
        self.buf = rest
        self.data = b""
        self.pos = 0
        self.closed = False
        self.close_code = None
        self.close_reason = ""
        self.answer = answer
        self.asked = 0
        self._take()  # frames that came with the handshake's answer

    def upgraded(self):
        return " 101 " in self.status

    def send_frame(self, data):
        self.sock.sendall(data)

    def send(self, text, opcode=BINARY):
        if isinstance(text, str):
            text = text.encode("utf-8")
        self.sock.sendall(frame(opcode, text))

    def line(self, text):
        self.send(text + "\r")

    def _frames(self):
        while True:
            if len(self.buf) < 2:
                return
            op, n = self.buf[0] & 15, self.buf[1] & 127
            at = 2
            if n == 126:
                if len(self.buf) < 4:
                    return
                n, at = struct.unpack(">H", self.buf[2:4])[0], 4
            elif n == 127:
                if len(self.buf) < 10:
                    return
                n, at = struct.unpack(">Q", self.buf[2:10])[0], 10
            if len(self.buf) < at + n:
                return
            payload, self.buf = self.buf[at:at + n], self.buf[at + n:]
            yield op, payload

    def pump(self, timeout):
        if self.closed:
            return False
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return False
        try:
            chunk = self.sock.recv(65536)
        except (OSError, ssl.SSLError):
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.buf += chunk
        self._take()
        return True

    def _take(self):
        for op, payload in self._frames():
            if op in (BINARY, TEXT, CONTINUATION):
                self.data += payload
                if self.answer:
                    for _ in range(payload.count(b"\x1b[6n")):
                        self.asked += 1
                        self.send(b"\x1b[1;%dR" % (1 if self.asked % 2 else 2))
            elif op == CLOSE:
                self.close_code = struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
                self.close_reason = payload[2:].decode("utf-8", "replace")
                try:
                    self.sock.sendall(frame(CLOSE, payload[:2]))
                except OSError:
                    pass
            elif op == PING:
                self.sock.sendall(frame(PONG, payload))

    def shown(self):
        return self.data.decode("utf-8", "replace").replace("\r", "")

    def expect(self, what, timeout=15):
        deadline = time.time() + timeout
        while True:
            i = self.shown().find(what, self.pos)
            if i >= 0:
                self.pos = i + len(what)
                return True
            left = deadline - time.time()
            if left <= 0 or self.closed:
                raise AssertionError("expected %r; the page saw:\n%s" % (what, self.shown()[-2000:]))
            self.pump(min(left, 0.2))

    def wait_closed(self, timeout=15):
        deadline = time.time() + timeout
        while not self.closed and time.time() < deadline:
            self.pump(0.2)
        return self.closed

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
