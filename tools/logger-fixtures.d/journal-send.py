"""Entries sent to the journal over its native protocol, as sd_journal_send() sends them: every
syslog priority, fields of the program's own, a multi-line MESSAGE (a Python traceback) and a
MESSAGE that is not UTF-8, which journalctl's JSON output writes as an array of byte values."""
import socket
import struct
import traceback

SOCKET = "/run/systemd/journal/socket"


def field(name, value):
    data = value if isinstance(value, bytes) else str(value).encode()
    if b"\n" in data or any(b < 0x20 and b != 0x09 for b in data) or not data.isascii():
        # The binary form: the name, a line feed, the length as 64 bits little-endian, the bytes.
        return name.encode() + b"\n" + struct.pack("<Q", len(data)) + data + b"\n"
    return name.encode() + b"=" + data + b"\n"


def send(message, priority, **fields):
    entry = field("MESSAGE", message) + field("PRIORITY", priority)
    entry += field("SYSLOG_IDENTIFIER", "orders")
    for name, value in fields.items():
        entry += field(name, value)
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.sendto(entry, SOCKET)


send("loading configuration", 7, CODE_FILE="orders.py", CODE_LINE=40, CODE_FUNC="main")
send("server started", 6, PORT=8080, DB_HOST="db1")
send("user signed in", 5, USER="alice")
send("slow request", 4, REQUEST_ID="r-42", DURATION_MS=1234.5)
try:
    raise RuntimeError("order 42 lookup failed")
except RuntimeError:
    send("request failed\n" + traceback.format_exc().rstrip("\n"), 3, REQUEST_ID="r-42")
send("disk almost full", 2)
send("database unreachable", 1)
send("system unusable", 0)
send(b"caf\xe9 ol\xe9 (Latin-1 bytes)", 6)
