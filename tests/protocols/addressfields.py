"""Prints how Python's email package (policy=default) reads the From, To and Cc fields and the
subject of a received message, as JSON, with the longest line of its header in octets."""
import json
import sys
from email import message_from_binary_file, policy

with open(sys.argv[1], "rb") as f:
    data = f.read()
    f.seek(0)
    message = message_from_binary_file(f, policy=policy.default)
header = data.split(b"\r\n\r\n", 1)[0]


def addresses(name):
    field = message.get(name)
    if field is None:
        return []
    return [[a.display_name, a.addr_spec] for a in field.addresses]


print(json.dumps({
    "from": addresses("From"),
    "to": addresses("To"),
    "cc": addresses("Cc"),
    "subject": str(message.get("Subject", "")),
    "longest": max(len(line) for line in header.split(b"\r\n")),
    "defects": sorted({type(d).__name__ for name in ("From", "To", "Cc", "Subject")
                       for d in getattr(message.get(name), "defects", [])}),
}))
