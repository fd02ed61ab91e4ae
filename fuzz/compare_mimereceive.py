#!/usr/bin/python3
"""Compares what the receiver reads in each input of a mimereceive fuzz corpus with Python's email
package (policy=default) reading the same bytes: every body line Python reads must be in our text,
our HTML or one of our files.

    BREVANT_MIME_DUMP=<dump> fuzz_mimereceive -runs=0 <corpus>
    /usr/bin/python3 fuzz/compare_mimereceive.py <corpus> <dump> [report]

Python's leaves are those of tests/engine/data/readcorpus.py: in order, a message/rfc822 part one
leaf (its bytes as the message carries them). Lines are compared without their line ends and
trailing blanks; a NUL counts as U+FFFD (ours shows it so); HTML lines with a "cid:" reference are
not compared (ours point at the stored image). Inputs flagged as encrypted are left out: Python
cannot decrypt them. Prints the counts; the report gets each mismatch with its input and line."""
import base64
import hashlib
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'engine', 'data'))
import readcorpus  # noqa: E402  (its reading of the leaves)
from email import message_from_bytes, policy  # noqa: E402

LINE_END = re.compile(rb'\r\n|\r|\n')
TEXT_LINE_END = re.compile(r'\r\n|\r|\n')


def normal(data):
    return data.replace(b'\r\n', b'\n').replace(b'\r', b'\n')


def normal_text(text):
    return text.replace('\r\n', '\n').replace('\r', '\n')


BASE64 = b'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'


def tolerant_base64(text):
    """Base64 as RFC 2045 6.8 reads it (and ours): characters outside the alphabet skipped, padding ends a
    group, a last group of one character carries nothing."""
    out, bits, count = bytearray(), 0, 0

    def flush():
        if count == 2:
            out.append((bits >> 4) & 0xff)
        elif count == 3:
            out.extend((((bits >> 10) & 0xff), ((bits >> 2) & 0xff)))

    for c in text:
        value = BASE64.find(bytes([c]))
        if value >= 0:
            bits, count = (bits << 6) | value, count + 1
            if count == 4:
                out.extend(((bits >> 16) & 0xff, (bits >> 8) & 0xff, bits & 0xff))
                bits, count = 0, 0
        elif c == ord('=') and count:
            flush()
            bits, count = 0, 0
    flush()
    return bytes(out)


def base64_text(part):
    """A Base64 body as the message carries it; characters outside ASCII (which Python may have replaced)
    are left out: no Base64 reader takes them."""
    body = part.get_payload(decode=False)
    if not isinstance(body, str):
        return body or b''
    return body.encode('utf-8', 'surrogateescape').decode('ascii', 'ignore').encode('ascii')


def payload(part):
    """The decoded body and whether Python could not decode its Base64 (it then gives it undecoded)."""
    data = part.get_payload(decode=True) or b''
    if any(type(d).__name__ == 'InvalidBase64LengthDefect' for d in part.defects):
        return tolerant_base64(base64_text(part)), True
    return data, False


def text_of(part, data):
    try:
        return data.decode(part.get_content_charset() or 'utf-8', 'replace')
    except LookupError:
        return data.decode('utf-8', 'replace')


def leaves(part, boundaries=(), message=False):
    """(leaf, whether it is a multipart without parts whose boundary an enclosing multipart uses, whether it
    lies in a message part of a subtype we do not know)."""
    if part.get_content_type() in ('message/rfc822', 'message/delivery-status') or not part.is_multipart():
        reused = part.get_content_maintype() == 'multipart' and part.get_param('boundary') in boundaries
        yield part, reused, message
        return
    message = message or part.get_content_maintype() == 'message'
    for child in part.get_payload():
        yield from leaves(child, boundaries + (part.get_param('boundary'),), message)


def python_lines(raw):
    """(kind, line, leaf) for every non-blank body line Python reads: 'text' lines are str, 'bytes' lines
    bytes; leaf: (index, type, transfer encoding, reused boundary, Base64 read here, "=" inside Base64, in a
    message part of an unknown subtype, blanks after the transfer encoding). An attached message
    is compared as its compat32 reading regenerates it (its lines as they came), where that reading sees
    the same part."""
    message = message_from_bytes(raw, policy=policy.default)
    compat = list(readcorpus.leaves(message_from_bytes(raw, policy=policy.compat32)))
    for index, (part, reused, in_message) in enumerate(leaves(message)):
        kind = part.get_content_type()
        encoding = str(part.get('content-transfer-encoding', '')).strip().lower()
        inner_padding = False
        if kind == 'message/rfc822' or kind == 'message/delivery-status':
            same = compat[index] if index < len(compat) else None
            data = readcorpus.raw_bytes(same) if same is not None and same.get_content_type() == kind else b''
            lines, text = LINE_END.split(data), False
            tolerant = False
        else:
            data, tolerant = payload(part)
            if encoding == 'base64':
                # Python stops at a complete padding and skips a "=" early in a group; ours ends the group there.
                inner_padding = re.search(rb'=[^=]*[A-Za-z0-9+/]', base64_text(part)) is not None
            text = part.get_content_maintype() in ('text', 'multipart')
            lines = TEXT_LINE_END.split(text_of(part, data).replace('\0', '\ufffd')) if text else LINE_END.split(data)
        blanks = encoding in ('quoted-printable', 'base64') and str(part.get('content-transfer-encoding', '')).lower() \
            not in ('quoted-printable', 'base64')
        leaf = (index, kind, encoding, reused, tolerant, encoding == 'base64' and inner_padding, in_message, blanks)
        for line in lines:
            line = line.rstrip()
            if line and not (kind == 'text/html' and 'cid:' in line.lower()):
                yield ('text' if text else 'bytes'), line, leaf


def replaced(text):
    """Undecodable bytes as one U+FFFD per run: decoders differ in how many they put."""
    return REPLACEMENTS.sub('\ufffd', text.replace('\0', '\ufffd'))


REPLACEMENTS = re.compile('\ufffd+')
BLANKS = re.compile(rb'\s+')


def compare(raw, ours):
    """The lines Python reads that ours lacks, each with its explanation (None: unexplained)."""
    text = replaced(normal_text(ours['text']) + '\n' + normal_text(ours['html']))
    files = [normal(base64.b64decode(f['content'])) for f in ours['files']]
    file_texts = [replaced(f.decode(charset, 'replace')) for f in files for charset in ('utf-8', 'latin-1')]
    pool_text = [text] + file_texts
    pool_bytes = files + [text.encode('utf-8')]
    missing = []
    tolerant = set()
    for kind, line, leaf in python_lines(raw):
        if leaf[4]:
            tolerant.add(leaf[0])
        if kind == 'text':
            line = replaced(line)
            if any(line in p for p in pool_text):
                continue
        elif any(line in p for p in pool_bytes) or replaced(line.decode('utf-8', 'replace')) in text:
            continue  # a part Python reads as bytes may be text to us, in its charset
        pool = pool_text if kind == 'text' else pool_bytes
        empty = '' if kind == 'text' else b''
        new_line = '\n' if kind == 'text' else b'\n'
        equals = '=' if kind == 'text' else b'='
        if leaf[1] == 'message/rfc822' and (line.startswith(b'--') or any(
                BLANKS.sub(b'', line) in BLANKS.sub(b'', p) for p in pool_bytes)):
            reason = "an attached message as Python's generator writes it anew (blanks, delimiters)"
        elif leaf[6]:
            reason = ('in a message part of a subtype we do not know: a file decoded by its transfer encoding '
                      '(RFC 2046 5.2.4: application/octet-stream); Python reads a message in it')
        elif leaf[7]:
            reason = 'blanks after the transfer encoding: Python does not decode, we do (RFC 2045 6.1: a token)'
        elif leaf[3]:
            reason = 'a nested multipart reuses an enclosing boundary: read as nested (RFC 2046 5.1.2)'
        elif leaf[5]:
            reason = 'a "=" in the midst of Base64: read on past it, Python stops or skips it (RFC 2045 6.8)'
        elif leaf[2] == 'quoted-printable' and any(line.replace(equals, empty) in p.replace(equals, empty)
                                                   for p in pool):
            reason = 'a broken quoted-printable escape: kept as it came (RFC 2045 6.7, note 1)'
        elif any(line in p.replace(new_line, empty) for p in pool):
            reason = 'line breaks differ: a lone CR ends a line, a soft break before it joins nothing'
        else:
            reason = None
        missing.append((kind, line, leaf, reason))
    return missing, tolerant


def main():
    corpus, dump = sys.argv[1], sys.argv[2]
    report = open(sys.argv[3], 'w') if len(sys.argv) > 3 else None
    inputs = {}
    for name in os.listdir(corpus):
        with open(os.path.join(corpus, name), 'rb') as f:
            data = f.read()
        inputs[hashlib.sha1(data).hexdigest()] = (name, data)
    counts = {'inputs': len(inputs), 'dumped': 0, 'compared': 0, 'encrypted': 0, 'not read': 0,
              'python failed': 0, 'base64 Python cannot decode, read tolerantly (RFC 2045 6.8)': 0,
              'explained': {}, 'unexplained inputs': 0, 'unexplained lines': 0}
    for sha, (name, raw) in sorted(inputs.items()):
        path = os.path.join(dump, sha + '.json')
        if not os.path.exists(path):
            continue
        counts['dumped'] += 1
        with open(path) as f:
            ours = json.load(f)
        if re.search(rb'(?im)^x-brevant-encrypted:\s*true', raw):
            counts['encrypted'] += 1
            continue
        if not ours['ok']:
            counts['not read'] += 1
            continue
        try:
            missing, tolerant = compare(raw, ours)
        except Exception as error:  # Python's own reading failed: nothing to compare with
            counts['python failed'] += 1
            if report:
                report.write('%s: Python failed: %r\n' % (name, error))
            continue
        counts['compared'] += 1
        if tolerant:
            counts['base64 Python cannot decode, read tolerantly (RFC 2045 6.8)'] += 1
        reasons = {reason for _, _, _, reason in missing}
        for reason in reasons - {None}:
            counts['explained'][reason] = counts['explained'].get(reason, 0) + 1
        unexplained = [m for m in missing if m[3] is None]
        if unexplained:
            counts['unexplained inputs'] += 1
            counts['unexplained lines'] += len(unexplained)
        if report and missing:
            report.write('%s: %d lines missing, %d unexplained\n' % (name, len(missing), len(unexplained)))
            for kind, line, leaf, reason in (unexplained + missing)[:5]:
                report.write('    leaf %d %s %s: %r\n        %s\n' % (leaf[0], leaf[1], leaf[2], line[:160], reason))
    print(json.dumps(counts, indent=1))


if __name__ == "__main__":
    main()
