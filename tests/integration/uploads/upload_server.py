#!/usr/bin/env python3
"""A small upload backend for the upload tests (standard library only).

Prints "PORT <n>" once listening on 127.0.0.1. Every POST outside /__* is an upload:
it is recorded (headers, body length and SHA-256, and each multipart part with its
SHA-256, split by hand and cross-checked with the email package's MIME parser), then
answered by the next scripted behaviour, or by a confirming 201 when none is left.

Control: POST /__script (JSON list of behaviours, appended), POST /__reset, GET /__requests.
Behaviours: {"status", "body", "headers"}; {"redirect": url}; {"fault": "hang" |
"close_after_request" | "reset_mid_body" | "short_body" | "drip" | "delay_head",
"seconds": s}; {"delay": s, ...reply} (waits s seconds before replying).
"""
import email.message
import email.parser
import email.policy
import hashlib
import http.server
import json
import socket
import struct
import sys
import threading
import time

CONFIRM = {"status": 201, "body": json.dumps({"success": True, "data": {"id": 7.5}})}
lock = threading.Lock()
script = []
requests = []


def sha(data):
    return hashlib.sha256(data).hexdigest()


def confirms(status, text):
    try:
        j = json.loads(text)
    except ValueError:
        return False
    if not isinstance(j, dict):
        return False
    data = j.get("data")
    return (status in (200, 201) and j.get("success") is True and isinstance(data, dict)
            and type(data.get("id")) in (int, float))


def split_multipart(body, boundary):
    """Parts by hand: exact bytes between the delimiters."""
    delimiter = b"--" + boundary
    pieces = body.split(b"\r\n" + delimiter)
    first = pieces[0]
    if not first.startswith(delimiter):
        raise ValueError("body does not start with the boundary")
    pieces[0] = first[len(delimiter):]
    parts = []
    for piece in pieces[:-1]:
        if not piece.startswith(b"\r\n"):
            raise ValueError("delimiter not followed by CRLF")
        head, _, content = piece[2:].partition(b"\r\n\r\n")
        headers = [line.decode("utf-8", "replace") for line in head.split(b"\r\n")]
        parts.append((headers, content))
    if not pieces[-1].startswith(b"--"):
        raise ValueError("no closing delimiter")
    return parts


def describe_part(headers, content):
    info = {"headers": headers, "sha256": sha(content), "size": len(content), "name": None,
            "filename": None, "content_type": None}
    for h in headers:
        key, _, value = h.partition(":")
        if key.lower() == "content-type":
            info["content_type"] = value.strip()
        if key.lower() == "content-disposition":
            msg = email.message.Message()
            msg["content-disposition"] = value.strip()
            info["name"] = msg.get_param("name", header="content-disposition")
            info["filename"] = msg.get_param("filename", header="content-disposition")
    if info["filename"] is None and len(content) < 4096:
        info["text"] = content.decode("utf-8", "replace")
    return info


def email_parts(content_type, body):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    out = []
    for part in msg.iter_parts():
        payload = part.get_payload(decode=True) or b""
        out.append({"name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(), "sha256": sha(payload)})
    return out


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_GET(self):
        if self.path == "/__requests":
            with lock:
                body = json.dumps(requests).encode()
            return self.reply(200, body, {"Content-Type": "application/json"})
        self.reply(404, b"not found")

    def next_behaviour(self):
        with lock:
            return script.pop(0) if script else dict(CONFIRM)

    def do_POST(self):
        if self.path == "/__reset":
            self.read_body()
            with lock:
                script.clear()
                requests.clear()
            return self.reply(200, b"{}")
        if self.path == "/__script":
            items = json.loads(self.read_body())
            with lock:
                script.extend(items)
            return self.reply(200, b"{}")
        behaviour = self.next_behaviour()
        fault = behaviour.get("fault")
        if fault == "reset_mid_body":
            self.rfile.read(max(1, int(self.headers.get("Content-Length", "2")) // 2))
            self.record(None, behaviour)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        body = self.read_body()
        entry = self.record(body, behaviour)
        if fault == "hang":
            time.sleep(behaviour.get("seconds", 60))
            self.close_connection = True
            return
        if fault == "close_after_request":
            self.close_connection = True
            return
        if fault == "short_body":
            self.send_response(201)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"success":')
            self.wfile.flush()
            self.close_connection = True
            return
        if fault == "drip":
            text = CONFIRM["body"].encode()
            self.send_response(201)
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            for i in range(len(text)):
                self.wfile.write(text[i:i + 1])
                self.wfile.flush()
                time.sleep(behaviour.get("seconds", 1))
            return
        if fault == "delay_head" or "delay" in behaviour:
            time.sleep(behaviour.get("seconds", behaviour.get("delay", 0)))
        if "redirect" in behaviour:
            return self.reply(302, b"", {"Location": behaviour["redirect"]})
        status = behaviour.get("status", 201)
        text = behaviour.get("body", "")
        if confirms(status, text):
            with lock:  # marked before the reply leaves, so a removed file always has its mark
                entry["confirmed"] = True
        self.reply(status, text.encode(), behaviour.get("headers"))

    def record(self, body, behaviour):
        entry = {"method": self.command, "path": self.path,
                 "headers": [[k, v] for k, v in self.headers.items()],
                 "behaviour": behaviour, "confirmed": False}
        if body is not None:
            entry["body_size"] = len(body)
            entry["body_sha256"] = sha(body)
            content_type = self.headers.get("Content-Type", "")
            try:
                boundary = content_type.split("boundary=", 1)[1].strip('"').encode()
                entry["parts"] = [describe_part(h, c) for h, c in split_multipart(body, boundary)]
                entry["email_parts"] = email_parts(content_type, body)
            except Exception as e:  # recorded, the test decides
                entry["parse_error"] = repr(e)
        with lock:
            requests.append(entry)
        return entry


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
