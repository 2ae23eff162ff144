#!/usr/bin/env python3
"""A local stand-in for the backend, for tests and local runs.

Serves the JSON API and the multipart upload path on 127.0.0.1 only, records every
request exactly as it arrived (method, target, headers in wire order, body bytes,
multipart parts with their hashes), and can be scripted to answer or misbehave per
route. It uses nothing but the Python standard library, so its HTTP and multipart
parsing share no code with the program under test.

Control API (never under /api):
  POST /__double/script    {"method": "GET"|null, "path": "/api/clients",
                            "actions": [action, ...], "repeat_last": false}
                           queues actions for a route (FIFO); method null matches any
  GET  /__double/requests  {"requests": [record, ...]} in arrival order; a record holds
                           the request as it arrived, its multipart parts split by our own
                           reader ("parts") and again by the email package ("email_parts",
                           "email_errors"), and "reply_status": the status whose head was
                           about to be written (set before it leaves; null while none was)
  POST /__double/reset     forgets scripts and records

An action: {"status": 200, "headers": [["Name", "value"], ...] or {"Name": "value"},
            "body": "text" | "body_hex": "..." | "body_json": <any JSON>,
            "delay": seconds before the head,
            "fault": "hang" | "close" | "reset" | "reset_mid_body" | "short_body" |
                     "drip" | "head_then_hang" | "flood",
            "drip_bps": bytes per second for "drip"}
"flood" announces a body of 1 TiB and sends spaces until the client leaves.
A route without a queued action gets its default reply (see DEFAULT_REPLIES).

With --tls-cert and --tls-key it speaks HTTPS instead (the control API too). The handshake
runs on the connection's own thread; a client that rejects the certificate leaves no record.
"""

import argparse
import email.parser
import email.policy
import hashlib
import http.server
import json
import os
import re
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time

MAX_RECORDED_BODY = 1 << 20     # bodies up to 1 MiB are kept whole (hex); larger ones only hashed
MAX_PART_CONTENT = 4096         # multipart part contents below this size are kept
MAX_HANG_SECONDS = 120          # a hanging reply never outlives this
HANDSHAKE_SECONDS = 10          # a TLS client that stalls its handshake is dropped after this

DEFAULT_REPLIES = {
    ("GET", "/api/clients"): {"body_json": {"success": True, "data": []}},
    ("POST", "/api/recording/session-init"): {"body_json": {
        "session_id": 101, "patient_folder_id": 202, "patient_folder_name": "Default client",
        "return_url": "https://web.invalid/sessions/101", "summary_type": "SOAP"}},
    ("GET", "/api/settings"): {"body_json": {"success": True, "data": {}}},
    ("PATCH", "/api/settings"): {"body_json": {"success": True}},
    ("POST", "/api/recording/desktop-handshake-ack"): {"body_json": {"success": True}},
    ("POST", "/api/recording/desktop-status"): {"body_json": {"success": True}},
}
DEFAULT_UPLOAD_REPLY = {"status": 201, "body_json": {"success": True, "data": {"id": 1}}}
NOT_FOUND_REPLY = {"status": 404, "body_json": {"error": "not found"}}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = {}      # (method or "*", path) -> {"actions": [...], "repeat_last": bool}
        self.records = []
        self.record_file = None
        self.stopping = threading.Event()

    def next_action(self, method, path):
        with self.lock:
            for key in ((method, path), ("*", path)):
                script = self.scripts.get(key)
                if not script or not script["actions"]:
                    continue
                if len(script["actions"]) == 1 and script["repeat_last"]:
                    return script["actions"][0]
                return script["actions"].pop(0)
        return None

    def add_record(self, record):
        with self.lock:
            record["seq"] = len(self.records)
            self.records.append(record)
            if self.record_file:
                self.record_file.write(json.dumps(record) + "\n")
                self.record_file.flush()


STATE = State()


def parse_params(header_value):
    """The value before the first ';' and its parameters (quoted strings unescaped)."""
    head, _, rest = header_value.partition(";")
    params = {}
    for m in re.finditer(r'\s*([^=;\s]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)\s*;?', rest):
        key, value = m.group(1).lower(), m.group(2).strip()
        if value.startswith('"') and value.endswith('"') and len(value) >= 2:
            value = re.sub(r'\\(.)', r'\1', value[1:-1])
        params[key] = value
    return head.strip().lower(), params


def parse_multipart(body, boundary):
    """Splits a multipart/form-data body strictly, recording each part and any framing fault."""
    result = {"boundary": boundary, "parts": [], "errors": [], "closed": False}
    dash = b"--" + boundary.encode("latin-1")
    if not body.startswith(dash):
        result["errors"].append("body does not begin with the first boundary")
        return result
    pos = len(dash)
    while True:
        if body[pos:pos + 2] == b"--":
            result["closed"] = True
            epilogue = body[pos + 2:]
            if epilogue not in (b"", b"\r\n"):
                result["errors"].append("content after the closing boundary")
            break
        if body[pos:pos + 2] != b"\r\n":
            result["errors"].append("boundary not followed by CRLF")
            break
        pos += 2
        header_end = body.find(b"\r\n\r\n", pos)
        if header_end < 0:
            result["errors"].append("part headers not terminated")
            break
        headers = []
        for line in body[pos:header_end].split(b"\r\n"):
            name, sep, value = line.decode("latin-1").partition(":")
            if not sep:
                result["errors"].append("malformed part header line")
                continue
            headers.append([name, value.strip()])
        pos = header_end + 4
        delim = body.find(b"\r\n" + dash, pos)
        if delim < 0:
            result["errors"].append("part not closed by a CRLF and boundary")
            break
        content = body[pos:delim]
        pos = delim + 2 + len(dash)
        part = {"headers": headers, "name": None, "filename": None, "content_type": None,
                "size": len(content), "sha256": hashlib.sha256(content).hexdigest()}
        for name, value in headers:
            lname = name.lower()
            if lname == "content-disposition":
                kind, params = parse_params(value)
                if kind != "form-data":
                    result["errors"].append("part disposition is not form-data")
                part["name"] = params.get("name")
                part["filename"] = params.get("filename")
            elif lname == "content-type":
                part["content_type"] = value
        if len(content) < MAX_PART_CONTENT:
            part["content_hex"] = content.hex()
            try:
                part["text"] = content.decode("utf-8")
            except UnicodeDecodeError:
                pass
        result["parts"].append(part)
    if not result["closed"] and not result["errors"]:
        result["errors"].append("no closing boundary")
    return result


def defect_text(defect):
    detail = str(defect)
    return type(defect).__name__ + (": " + detail if detail else "")


def email_parts(content_type, body):
    """The same body through the standard library's MIME parser: an independent reading of
    each part (name, filename, decoded payload hash) and the defects it found."""
    try:
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
        parts, errors = [], [defect_text(d) for d in message.defects]
        for part in message.iter_parts():
            payload = part.get_payload(decode=True) or b""
            parts.append({"name": part.get_param("name", header="content-disposition"),
                          "filename": part.get_filename(),
                          "content_type": str(part["content-type"]) if "content-type" in part else None,
                          "size": len(payload), "sha256": hashlib.sha256(payload).hexdigest()})
            errors.extend(defect_text(d) for d in part.defects)
        return parts, errors
    except Exception as e:  # recorded; the test decides what it means
        return [], ["email parser failed: %r" % e]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeBackend/1"

    def log_message(self, fmt, *args):  # quiet: tests read the records instead
        pass

    def setup(self):
        context = self.server.tls_context
        if context is not None:
            self.request.settimeout(HANDSHAKE_SECONDS)
            self.request = context.wrap_socket(self.request, server_side=True)
            self.request.settimeout(None)
        super().setup()

    def finish(self):
        super().finish()
        if isinstance(self.request, ssl.SSLSocket):
            # The server closes the plain socket it accepted; this one took over its descriptor.
            try:
                self.request.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            self.request.close()

    # Every method goes through one entry.
    def do_GET(self):
        self.handle_any()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    def handle_any(self):
        path = self.path.split("?", 1)[0]
        if path.startswith("/__double/"):
            return self.handle_control(path)
        action = STATE.next_action(self.command, path)
        if action is None:
            action = self.default_action(path)
        record, complete = self.read_request(path, action)
        STATE.add_record(record)
        if not complete:
            return
        self.perform(action, record)

    def default_action(self, path):
        if (self.command, path) in DEFAULT_REPLIES:
            return DEFAULT_REPLIES[(self.command, path)]
        if self.command == "POST" and self.headers.get("Content-Type", "").lower().startswith("multipart/form-data"):
            return DEFAULT_UPLOAD_REPLY
        return NOT_FOUND_REPLY

    # ---- reading ----------------------------------------------------------------------

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.rfile.read(n - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def read_chunked(self):
        data = b""
        while True:
            line = self.rfile.readline()
            if not line:
                return data, False
            size = int(line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while True:  # trailers up to the blank line
                    t = self.rfile.readline()
                    if not t or t in (b"\r\n", b"\n"):
                        return data, bool(t)
            chunk = self.read_exact(size)
            data += chunk
            if len(chunk) < size:
                return data, False
            self.rfile.readline()

    def read_request(self, path, action):
        chunked = "chunked" in self.headers.get("Transfer-Encoding", "").lower()
        declared = self.headers.get("Content-Length")
        complete = True
        if chunked:
            body, complete = self.read_chunked()
        elif declared is not None:
            length = int(declared)
            if action.get("fault") == "reset_mid_body":
                body = self.read_exact(length // 2)
                complete = False
            else:
                body = self.read_exact(length)
                complete = len(body) == length
        else:
            body = b""
        record = {
            "method": self.command,
            "target": self.path,
            "path": path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.raw_items()],
            "chunked": chunked,
            "content_length": int(declared) if declared is not None else None,
            "body_size": len(body),
            "body_sha256": hashlib.sha256(body).hexdigest(),
            "complete": complete,
            "time": time.time(),
            "reply_status": None,
        }
        if len(body) <= MAX_RECORDED_BODY:
            record["body_hex"] = body.hex()
        ctype = self.headers.get("Content-Type", "")
        kind, params = parse_params(ctype)
        if kind == "multipart/form-data" and "boundary" in params:
            record["multipart"] = parse_multipart(body, params["boundary"])
            parts, errors = email_parts(ctype, body)
            record["multipart"]["email_parts"] = parts
            record["multipart"]["email_errors"] = errors
        if action.get("fault") == "reset_mid_body":
            self.reset_connection()
        return record, complete

    # ---- answering --------------------------------------------------------------------

    def reset_connection(self):
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        except OSError:
            pass
        self.close_connection = True

    def peer_closed(self):
        """Whether a readable connection has reached its end (what else it sent is not wanted)."""
        try:
            if isinstance(self.connection, ssl.SSLSocket):
                # TLS records cannot be peeked at; a partial one must not block the wait.
                self.connection.settimeout(0.1)
                return not self.connection.recv(1)
            return not self.connection.recv(1, socket.MSG_PEEK)
        except (TimeoutError, ssl.SSLWantReadError):
            return False
        except OSError:
            return True

    def wait_while_client_connected(self, limit):
        end = time.time() + limit
        while time.time() < end and not STATE.stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable and self.peer_closed():
                return

    def reply_body(self, action):
        if "body_json" in action:
            return json.dumps(action["body_json"], separators=(",", ":")).encode("utf-8")
        if "body_hex" in action:
            return bytes.fromhex(action["body_hex"])
        return action.get("body", "").encode("utf-8")

    def head_bytes(self, status, headers, content_length):
        reason = http.server.BaseHTTPRequestHandler.responses.get(status, ("Status",))[0]
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        names = {k.lower() for k, _ in headers}
        if "content-type" not in names:
            lines.append("Content-Type: application/json")
        for k, v in headers:
            lines.append("%s: %s" % (k, v))
        lines.append("Content-Length: %d" % content_length)
        lines.append("Connection: close")
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def perform(self, action, record):
        self.close_connection = True
        fault = action.get("fault")
        if action.get("delay"):
            time.sleep(float(action["delay"]))
        if fault == "hang":
            return self.wait_while_client_connected(MAX_HANG_SECONDS)
        if fault == "close":
            return
        if fault == "reset":
            return self.reset_connection()
        status = int(action.get("status", 200))
        body = self.reply_body(action)
        raw_headers = action.get("headers", [])
        if isinstance(raw_headers, dict):
            raw_headers = raw_headers.items()
        headers = [list(h) for h in raw_headers]
        with STATE.lock:  # marked before the head leaves: a client that saw it finds it here
            record["reply_status"] = status
        try:
            if fault == "head_then_hang":
                self.wfile.write(self.head_bytes(status, headers, max(len(body), 1)))
                self.wfile.flush()
                return self.wait_while_client_connected(MAX_HANG_SECONDS)
            if fault == "short_body":
                self.wfile.write(self.head_bytes(status, headers, len(body) + 100))
                self.wfile.write(body[: max(1, len(body) // 2)])
                self.wfile.flush()
                return
            if fault == "flood":
                self.wfile.write(self.head_bytes(status, headers, 1 << 40))
                chunk = b" " * 65536
                deadline = time.monotonic() + MAX_HANG_SECONDS
                while time.monotonic() < deadline:
                    self.wfile.write(chunk)
                return
            if fault == "drip":
                self.wfile.write(self.head_bytes(status, headers, len(body)))
                self.wfile.flush()
                delay = 1.0 / max(1, int(action.get("drip_bps", 1)))
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(delay)
                return
            self.wfile.write(self.head_bytes(status, headers, len(body)))
            if self.command != "HEAD":
                self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass

    # ---- control ----------------------------------------------------------------------

    def handle_control(self, path):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.read_exact(length)
        if path == "/__double/requests" and self.command == "GET":
            with STATE.lock:
                payload = {"requests": list(STATE.records)}
            return self.control_reply(200, payload)
        if path == "/__double/reset" and self.command == "POST":
            with STATE.lock:
                STATE.scripts.clear()
                STATE.records.clear()
            return self.control_reply(200, {"ok": True})
        if path == "/__double/script" and self.command == "POST":
            try:
                spec = json.loads(raw)
                key = (spec.get("method") or "*", spec["path"])
                with STATE.lock:
                    script = STATE.scripts.setdefault(key, {"actions": [], "repeat_last": False})
                    script["actions"].extend(spec.get("actions", []))
                    script["repeat_last"] = bool(spec.get("repeat_last", False))
            except (ValueError, KeyError, TypeError) as e:
                return self.control_reply(400, {"error": str(e)})
            return self.control_reply(200, {"ok": True})
        return self.control_reply(404, {"error": "unknown control path"})

    def control_reply(self, status, payload):
        body = json.dumps(payload).encode("utf-8")
        self.close_connection = True
        self.wfile.write(self.head_bytes(status, [], len(body)))
        self.wfile.write(body)
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128
    tls_context = None

    def handle_error(self, request, client_address):
        # A client that rejects our certificate (or stalls its handshake) is expected in tests.
        if isinstance(sys.exc_info()[1], (ssl.SSLError, TimeoutError)):
            return
        super().handle_error(request, client_address)


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    return context


def watch_parent(parent_pid):
    while True:
        if os.getppid() != parent_pid:
            os._exit(0)
        time.sleep(0.5)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", help="write the chosen port here once listening")
    ap.add_argument("--record", help="also append every request record to this JSON-lines file")
    ap.add_argument("--parent-pid", type=int, help="exit when this process is no longer the parent")
    ap.add_argument("--tls-cert", help="serve HTTPS with this PEM certificate (needs --tls-key)")
    ap.add_argument("--tls-key", help="the PEM private key of --tls-cert")
    args = ap.parse_args()
    if args.host not in ("127.0.0.1", "localhost", "::1"):
        ap.error("the fake backend listens on loopback only")
    if bool(args.tls_cert) != bool(args.tls_key):
        ap.error("--tls-cert and --tls-key go together")

    if args.record:
        STATE.record_file = open(args.record, "a", encoding="utf-8")
    server = Server((args.host, args.port), Handler)
    if args.tls_cert:
        server.tls_context = tls_context(args.tls_cert, args.tls_key)
    port = server.server_address[1]
    if args.parent_pid:
        threading.Thread(target=watch_parent, args=(args.parent_pid,), daemon=True).start()
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        STATE.stopping.set()
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
