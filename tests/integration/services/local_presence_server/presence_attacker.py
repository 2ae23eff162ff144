#!/usr/bin/env python3
"""A hostile local client of the presence port, in its own process so that the test
process's descriptors and memory are the server's alone.

usage: presence_attacker.py <slow|idle|headers> <port> <seconds> [connections]

slow     each connection trickles an endless head, one byte every 100 ms
idle     connections opened and held without a byte; those cut off are replaced
headers  endless header lines as fast as the socket takes them
Every connection the server ends is opened again until the time is up. Prints one line:
the connections opened and the bytes sent.
"""
import selectors
import socket
import sys
import time

HEAD = b"GET /galvorue-desktop/health HTTP/1.1\r\n"


def connect(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    except OSError:
        s.close()
        return None
    return s


def main():
    mode, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    wanted = int(sys.argv[4]) if len(sys.argv) > 4 else {"slow": 40, "idle": 2000, "headers": 8}[mode]
    end = time.monotonic() + seconds
    sel = selectors.DefaultSelector()
    opened = 0
    sent = 0
    line = b"X-Flood: " + b"v" * 1000 + b"\r\n"
    block = HEAD + line * 64
    slow = HEAD + b"X-Slow: "
    position = {}

    def refill():
        nonlocal opened
        while len(position) < wanted and time.monotonic() < end:
            s = connect(port)
            if s is None:
                time.sleep(0.01)
                continue
            opened += 1
            position[s] = 0
            sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE)

    def drop(s):
        sel.unregister(s)
        del position[s]
        s.close()

    refill()
    next_trickle = time.monotonic()
    while time.monotonic() < end:
        for key, events in sel.select(timeout=0.05):
            s = key.fileobj
            if events & selectors.EVENT_READ:
                try:
                    if not s.recv(65536):
                        drop(s)
                        continue
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    drop(s)
                    continue
            if events & selectors.EVENT_WRITE and mode == "headers":
                try:
                    sent += s.send(block[position[s] and len(HEAD):])
                    position[s] = 1
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    drop(s)
            elif events & selectors.EVENT_WRITE and mode != "headers":
                sel.modify(s, selectors.EVENT_READ)
        if mode == "slow" and time.monotonic() >= next_trickle:
            next_trickle += 0.1
            for s in list(position):
                data = slow[position[s]:position[s] + 1] or b"a"
                try:
                    sent += s.send(data)
                    position[s] += 1
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    drop(s)
        refill()
    print("opened %d connections, sent %d bytes" % (opened, sent), flush=True)


if __name__ == "__main__":
    main()
