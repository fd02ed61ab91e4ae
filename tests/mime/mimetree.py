"""Prints the MIME tree of a message file (or of several) as JSON, as Python's email package reads it.

The content builder's tree is made by mimetic, so an independent parser judges it."""
import hashlib
import json
import sys
from email import message_from_binary_file, policy


def node(part):
    result = {
        "type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "filename": part.get_filename(),
        "name": part.get_param("name"),
        "cid": part.get("Content-ID"),
        "disposition": part.get_content_disposition(),
        "cte": part.get("Content-Transfer-Encoding"),
        "defects": [type(d).__name__ for d in part.defects],
    }
    if part.is_multipart():
        result["parts"] = [node(child) for child in part.get_payload()]
    else:
        data = part.get_payload(decode=True) or b""
        result["size"] = len(data)
        result["sha256"] = hashlib.sha256(data).hexdigest()
        # The email package gives a part sent as text (not Base64) with LF line ends.
        result["sha256_lf"] = hashlib.sha256(data.replace(b"\r\n", b"\n")).hexdigest()
        if part.get_content_maintype() == "text":
            result["text"] = data.decode("utf-8", "replace")
    return result


def parsed(path):
    with open(path, "rb") as f:
        message = message_from_binary_file(f, policy=policy.default)
    return {"headers": [[k, str(v)] for k, v in message.items()], "tree": node(message)}


# One file gives one object, several a list of them in the same order.
paths = sys.argv[1:]
print(json.dumps(parsed(paths[0]) if len(paths) == 1 else [parsed(path) for path in paths]))
