#!/usr/bin/python3
"""Prints what a reader of each message file sees, as Python's email package (policy=default) reads it,
as one JSON list in the order of the files given:

  {"subject", "from", "to", "cc", "date" (ISO 8601 in UTC, or null), "text", "html",
   "files": [{"name" (or null), "sha256"}, ...]}

Body text is every leaf part that is neither an attachment nor named, of type text/plain,
message/delivery-status or text/rfc822-headers, or a multipart that has no parts (no boundary, or
one that never comes: its body is what a reader sees), joined in order, each part beginning on a
line of its own; HTML the same of text/html, joined as it comes. When there is neither, the first
named text/plain or text/html part that is not an attachment is the body, as get_body() would take
it. Every other leaf is a file; a message/rfc822 part is one file (its bytes as the message carries
them) and is not looked into. Line ends of texts and of file contents are LF, so that CR LF, LF and
a lone CR compare."""
import datetime
import email.generator
import hashlib
import io
import json
import sys
from email import message_from_binary_file, policy

# Header lines as they came: compat32 keeps them, and no line is folded anew.
AS_CAME = policy.compat32.clone(max_line_length=0)
TEXT_TYPES = ('text/plain', 'message/delivery-status', 'text/rfc822-headers')


def lf(data):
    return data.replace(b'\r\n', b'\n').replace(b'\r', b'\n')


def lf_text(text):
    return text.replace('\r\n', '\n').replace('\r', '\n')


def joined(text, part):
    """Text parts one after the other, each beginning on a line of its own."""
    if text and part and not text.endswith('\n'):
        text += '\n'
    return text + part


def leaves(part):
    if part.get_content_type() in ('message/rfc822', 'message/delivery-status') or not part.is_multipart():
        yield part
        return
    for child in part.get_payload():
        yield from leaves(child)


def generated(message):
    buffer = io.BytesIO()
    email.generator.BytesGenerator(buffer, mangle_from_=False, policy=AS_CAME).flatten(message)
    return buffer.getvalue()


def raw_bytes(part):
    """The bytes of a part (of the compat32 reading) as the message carries them: an attached message or
    a delivery status regenerated with its header lines as they came, any other part decoded by its
    transfer encoding."""
    if part.get_content_type() == 'message/rfc822' and part.is_multipart():
        inner = part.get_payload(0)
        data = generated(inner)
        # The generator ends a multipart with a line end; in the message it belongs to the delimiter after it.
        if inner.is_multipart() and not inner.epilogue and data.endswith(b'\n'):
            data = data[:-1]
        return data
    if part.is_multipart():
        # message/delivery-status: its header blocks, an empty line between two.
        return b'\n'.join(generated(child).rstrip(b'\n') + b'\n' for child in part.get_payload())
    return part.get_payload(decode=True) or b''


def text_of(part, same):
    data = raw_bytes(same)
    charset = part.get_content_charset() or 'utf-8'
    try:
        return data.decode(charset, 'replace')
    except LookupError:
        return data.decode('utf-8', 'replace')


def address_list(message, name):
    header = message[name]
    if header is None:
        return []
    try:
        return [str(address) for address in header.addresses]
    except Exception:
        return []


def date_of(message):
    header = message['date']
    try:
        when = header.datetime if header is not None else None
    except Exception:
        when = None
    if when is None:
        return None
    if when.tzinfo is None:
        when = when.replace(tzinfo=datetime.timezone.utc)
    return when.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')


def read(path):
    with open(path, 'rb') as f:
        message = message_from_binary_file(f, policy=policy.default)
    # Attached messages come from a compat32 reading, which regenerates them as they came.
    with open(path, 'rb') as f:
        compat = message_from_binary_file(f, policy=policy.compat32)
    text, html, files = '', '', []
    has_body = False
    named_texts = []
    for part, same in zip(leaves(message), leaves(compat)):
        kind = part.get_content_type()
        named = part.get_filename() is not None
        shown = not part.is_attachment() and not named
        if shown and (kind in TEXT_TYPES or part.get_content_maintype() == 'multipart'):
            text = joined(text, lf_text(text_of(part, same)))
            has_body = True
        elif shown and kind == 'text/html':
            html += text_of(part, same)
            has_body = True
        else:
            if not part.is_attachment() and kind in ('text/plain', 'text/html'):
                named_texts.append((len(files), kind, text_of(part, same)))
            files.append({'name': part.get_filename(),
                          'sha256': hashlib.sha256(lf(raw_bytes(same))).hexdigest()})
    if not has_body and named_texts:
        index, kind, body = named_texts[0]
        del files[index]
        if kind == 'text/plain':
            text = body
        else:
            html = body
    subject = message['subject']
    sender = message['from']
    return {
        'subject': str(subject) if subject is not None else '',
        'from': ', '.join(address_list(message, 'from')) if sender is not None else '',
        'to': address_list(message, 'to'),
        'cc': address_list(message, 'cc'),
        'date': date_of(message),
        'text': lf_text(text),
        'html': lf_text(html),
        'files': files,
    }


if __name__ == '__main__':
    print(json.dumps([read(path) for path in sys.argv[1:]]))
