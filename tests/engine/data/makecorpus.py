#!/usr/bin/python3
"""Writes a corpus of hand-made mail messages, one file each, into the folder given.

The messages cover what real mail does: every transfer encoding, nested multiparts, RFC 2231
file names, broken boundaries, missing headers, 8-bit headers, a 0-byte attachment and a
message that is only headers. Contents are made here and are the same on every run."""
import base64
import glob
import hashlib
import os
import quopri
import sys

messages = []


def data(seed, size):
    """Bytes of any value, the same for the same seed."""
    out = b''
    block = seed.encode()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return out[:size]


def b64(raw):
    text = base64.b64encode(raw)
    return b'\r\n'.join(text[i:i + 76] for i in range(0, len(text), 76)) + b'\r\n'


def qp(raw):
    return quopri.encodestring(raw).replace(b'\r\n', b'\n').replace(b'\n', b'\r\n')


def head(n, subject=None, sender=b'Ann Lee <ann@outside.example>', extra=b''):
    lines = b''
    if sender is not None:
        lines += b'From: ' + sender + b'\r\n'
    lines += b'To: me@outside.example\r\n'
    if subject is not None:
        lines += b'Subject: ' + subject + b'\r\n'
    lines += b'Message-ID: <corpus-%d@outside.example>\r\n' % n
    lines += b'Date: Sat, 12 Dec 2026 10:%02d:00 +0000\r\n' % (n % 60)
    return lines + extra


def add(name, content):
    messages.append((name, content))


def mixed(n, subject, parts, boundary=b'=_mixed', preamble=b'', epilogue=b'', close=True):
    body = head(n, subject) + b'MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="' + boundary + b'"\r\n\r\n'
    body += preamble
    for part in parts:
        body += b'--' + boundary + b'\r\n' + part
    if close:
        body += b'--' + boundary + b'--\r\n' + epilogue
    return body


def text_part(text=b'Hello there.\r\n', charset=b'us-ascii'):
    return b'Content-Type: text/plain; charset=' + charset + b'\r\n\r\n' + text


def file_part(name_params, payload, content_type=b'application/octet-stream', encoding=b'base64',
              disposition=b'attachment', extra=b''):
    header = b'Content-Type: ' + content_type + b'\r\n'
    if disposition is not None:
        header += b'Content-Disposition: ' + disposition + name_params + b'\r\n'
    if encoding is not None:
        header += b'Content-Transfer-Encoding: ' + encoding + b'\r\n'
    return header + extra + b'\r\n' + payload


def named(name):
    return b'; filename="' + name + b'"'


n = 0


def next_n():
    global n
    n += 1
    return n


# ---- Transfer encodings, of the text body and of a file
text_lines = b'Line one of the file.\r\nA second line with = and tab\there.\r\n' + b'x' * 90 + b'\r\n'
for encoding, encode in ((b'7bit', lambda raw: raw), (b'8bit', lambda raw: raw), (b'binary', lambda raw: raw),
                         (b'quoted-printable', qp), (b'base64', b64), (b'Base64', b64),
                         (b'QUOTED-PRINTABLE', qp)):
    i = next_n()
    raw = text_lines if encoding.lower() in (b'7bit', b'quoted-printable', b'base64') else \
        'Grüße, naïve café – 8-bit text.\r\n'.encode() + text_lines
    if encoding.lower() == b'base64':
        raw = data('file-%d' % i, 5000)
    add('cte-file-%s' % encoding.decode(), mixed(i, b'File in ' + encoding, [
        text_part(),
        file_part(named(b'file-%d.dat' % i), encode(raw) + b'\r\n', encoding=encoding)]))
    i = next_n()
    body = 'Body text in the encoding, with ümlauts.\r\nSecond line.\r\n'.encode()
    add('cte-body-%s' % encoding.decode(),
        head(i, b'Body in ' + encoding) + b'MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n'
        b'Content-Transfer-Encoding: ' + encoding + b'\r\n\r\n' + (encode(body) if encoding.lower() != b'7bit'
                                                                     else b'Seven bit body.\r\n'))

# ---- Nested multiparts
i = next_n()
inline = data('inline-%d' % i, 3000)
add('nested-related', mixed(i, b'Nested related', [
    b'Content-Type: multipart/alternative; boundary="alt"\r\n\r\n'
    b'--alt\r\n' + text_part(b'Plain version.\r\n') +
    b'--alt\r\nContent-Type: multipart/related; boundary="rel"\r\n\r\n'
    b'--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>HTML <img src="cid:logo@x"></p>\r\n'
    b'--rel\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n'
    + b64(inline) + b'--rel--\r\n--alt--\r\n',
    file_part(named(b'after.bin'), b64(data('after-%d' % i, 2222)))]))
i = next_n()
deep = b64(data('deep-%d' % i, 999))
inner = b'Content-Type: application/pdf; name="deep.pdf"\r\nContent-Transfer-Encoding: base64\r\n\r\n' + deep
for level in range(5):
    inner = (b'Content-Type: multipart/mixed; boundary="lvl%d"\r\n\r\n--lvl%d\r\n' % (level, level)) + inner + \
        (b'--lvl%d--\r\n' % level)
add('nested-five-levels', mixed(i, b'Five levels deep', [text_part(), inner]))
i = next_n()
add('nested-files-each-level', mixed(i, b'Files at each level', [
    file_part(named(b'top.bin'), b64(data('top', 100))),
    b'Content-Type: multipart/mixed; boundary="mid"\r\n\r\n--mid\r\n' +
    file_part(named(b'middle.bin'), b64(data('mid', 200))) +
    b'--mid\r\nContent-Type: multipart/mixed; boundary="low"\r\n\r\n--low\r\n' +
    file_part(named(b'bottom.bin'), b64(data('low', 300))) + b'--low--\r\n--mid--\r\n']))
i = next_n()
add('alternative-only', head(i, b'Alternative only') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/alternative; boundary="a"\r\n\r\n--a\r\n' + text_part(b'Text.\r\n') +
    b'--a\r\nContent-Type: text/html\r\n\r\n<b>HTML.</b>\r\n--a--\r\n')
i = next_n()
add('signed-multipart', head(i, b'Signed') + b'MIME-Version: 1.0\r\nContent-Type: multipart/signed; '
    b'protocol="application/pgp-signature"; micalg=pgp-sha256; boundary="sig"\r\n\r\n--sig\r\n' +
    text_part(b'Signed text.\r\n') + b'--sig\r\nContent-Type: application/pgp-signature; name="signature.asc"\r\n'
    b'Content-Disposition: attachment; filename="signature.asc"\r\n\r\n'
    b'-----BEGIN PGP SIGNATURE-----\r\nAAAA\r\n-----END PGP SIGNATURE-----\r\n--sig--\r\n')

# ---- File names
for label, params in (
        ('rfc2231-utf8', b"; filename*=UTF-8''%E2%82%AC%20rates%20f%C3%BCr%202027.pdf"),
        ('rfc2231-language', b"; filename*=iso-8859-1'de'Gr%FC%DFe.txt"),
        ('rfc2231-continuation', b'; filename*0="a-very-long-file-name-that-";\r\n filename*1="goes-on-and-on.txt"'),
        ('rfc2231-continuation-encoded', b"; filename*0*=UTF-8''%C3%A9t%C3%A9-;\r\n filename*1*=%C3%A0-Paris.txt"),
        ('name-in-content-type', None),
        ('quoted-with-spaces', b'; filename="my report (final).pdf"'),
        ('unquoted', b'; filename=plain-name.txt'),
        ('semicolon-in-name', b'; filename="a;b.txt"'),
        ('encoded-word-name', b'; filename="=?UTF-8?B?' + base64.b64encode('Übersicht.pdf'.encode()) + b'?="')):
    i = next_n()
    raw = data('name-%d' % i, 777)
    if params is None:
        part = (b'Content-Type: application/octet-stream; name="only-type-name.bin"\r\n'
                b'Content-Transfer-Encoding: base64\r\n\r\n' + b64(raw))
    else:
        part = file_part(params, b64(raw))
    add('name-' + label, mixed(i, b'Name ' + label.encode(), [text_part(), part]))

# ---- Broken boundaries
i = next_n()
add('boundary-no-final', mixed(i, b'No final boundary',
                               [text_part(), file_part(named(b'unclosed.bin'), b64(data('unclosed', 1500)))],
                               close=False))
i = next_n()
add('boundary-never-appears', head(i, b'Boundary never appears') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/mixed; boundary="declared"\r\n\r\n--other\r\n' + text_part() + b'--other--\r\n')
i = next_n()
add('boundary-trailing-space', mixed(i, b'Trailing white space on boundary lines', [
    text_part(), file_part(named(b'spaced.bin'), b64(data('spaced', 600)))]).replace(b'--=_mixed\r\n',
                                                                                   b'--=_mixed  \r\n'))
i = next_n()
add('boundary-preamble-epilogue', mixed(i, b'Preamble and epilogue', [
    text_part(), file_part(named(b'inside.bin'), b64(data('inside', 400)))],
    preamble=b'This is a multi-part message in MIME format.\r\n\r\n', epilogue=b'\r\nEpilogue text.\r\n'))
i = next_n()
add('boundary-missing-parameter', head(i, b'Multipart without boundary') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/mixed\r\n\r\nJust some text.\r\n')
i = next_n()
add('boundary-unquoted-special', mixed(i, b'Unquoted boundary', [
    text_part(), file_part(named(b'unq.bin'), b64(data('unq', 300)))], boundary=b'simple123').replace(
    b'boundary="simple123"', b'boundary=simple123'))
i = next_n()
add('boundary-prefix-of-other', mixed(i, b'Nested boundary starts like the outer one', [
    text_part(),
    b'Content-Type: multipart/mixed; boundary="=_mixed-inner"\r\n\r\n--=_mixed-inner\r\n' +
    file_part(named(b'prefix.bin'), b64(data('prefix', 512))) + b'--=_mixed-inner--\r\n']))
i = next_n()
add('base64-broken', mixed(i, b'Base64 with junk', [
    text_part(), file_part(named(b'junk.bin'), b'QUJD\r\nRE*VG\r\nSEk=\r\n')]))
i = next_n()
add('base64-no-padding', mixed(i, b'Base64 without padding', [
    text_part(), file_part(named(b'nopad.bin'), b64(data('nopad', 301)).replace(b'=', b''))]))

# ---- Missing headers
for label, subject, sender, extra in (
        ('no-subject', None, b'Ann Lee <ann@outside.example>', b''),
        ('no-from', b'No sender', None, b''),
        ('empty-subject', b'', b'ann@outside.example', b''),
        ('bare-address', b'Bare address sender', b'ann@outside.example', b''),
        ('group-sender', b'Group sender', b'Team: ann@outside.example, bob@outside.example;', b''),
        ('quoted-name', b'Quoted name', b'"Lee, Ann" <ann@outside.example>', b''),
        ('encoded-name', b'Encoded name', b'=?UTF-8?Q?Zo=C3=AB_Ad=C3=A9?= <zoe@outside.example>', b'')):
    i = next_n()
    add('header-' + label, head(i, subject, sender, extra) + b'\r\nBody of ' + label.encode() + b'.\r\n')
i = next_n()
add('header-no-date-no-id', b'From: ann@outside.example\r\nSubject: No date, no id\r\n\r\nBody.\r\n')
i = next_n()
add('header-no-content-type', head(i, b'No content type') + b'MIME-Version: 1.0\r\n\r\nBody.\r\n')
i = next_n()
add('header-unknown-charset', head(i, b'Unknown charset') + b'Content-Type: text/plain; charset=x-unknown\r\n\r\n'
    b'Body.\r\n')
i = next_n()
add('header-folded-subject', head(i, b'A subject that is folded\r\n over two lines\r\n\tand a third'))

# ---- 8-bit headers and encoded words
for label, subject, sender in (
        ('utf8-raw', 'Grüße aus Köln – 東京'.encode(), 'Jörg Müller <joerg@outside.example>'.encode()),
        ('latin1-raw', 'Café crème'.encode('latin-1'), b'ann@outside.example'),
        ('q-words', b'=?ISO-8859-1?Q?Caf=E9?= =?UTF-8?Q?_cr=C3=A8me?=', b'ann@outside.example'),
        ('b-words-split', b'=?UTF-8?B?' + base64.b64encode('Grüße '.encode()) + b'?=\r\n =?UTF-8?B?' +
         base64.b64encode('aus Köln'.encode()) + b'?=', b'ann@outside.example'),
        ('word-in-text', b'Re: =?UTF-8?Q?Pr=C3=BCfung?= done', b'ann@outside.example')):
    i = next_n()
    add('8bit-' + label, head(i, subject, sender) + b'Content-Type: text/plain; charset=utf-8\r\n\r\nBody.\r\n')

# ---- Sizes and shapes
i = next_n()
add('zero-byte-attachment', mixed(i, b'Empty file', [text_part(), file_part(named(b'empty.txt'), b'')]))
i = next_n()
add('only-headers', head(i, b'Only headers'))
i = next_n()
add('only-headers-blank-line', head(i, b'Headers and a blank line') + b'\r\n')
i = next_n()
add('lf-line-ends', mixed(i, b'LF line ends', [
    text_part(), file_part(named(b'lf.bin'), b64(data('lf', 4000)))]).replace(b'\r\n', b'\n'))
i = next_n()
add('long-line', head(i, b'A very long line') + b'\r\n' + b'y' * 5000 + b'\r\n')
i = next_n()
add('same-names', mixed(i, b'Two files of one name', [
    file_part(named(b'same.txt'), b64(b'first')), file_part(named(b'same.txt'), b64(b'second'))]))
i = next_n()
add('unnamed-application', mixed(i, b'Unnamed application part', [
    text_part(), file_part(b'', b64(data('unnamed', 250)), disposition=None)]))
i = next_n()
add('inline-named-image', mixed(i, b'Inline named image', [
    text_part(), file_part(named(b'pic.png'), b64(data('pic', 1200)), content_type=b'image/png',
                           disposition=b'inline')]))
i = next_n()
add('calendar', mixed(i, b'An invitation', [
    text_part(), b'Content-Type: text/calendar; method=REQUEST; name="invite.ics"\r\n'
    b'Content-Disposition: attachment; filename="invite.ics"\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n']))
i = next_n()
add('dot-lines', head(i, b'Lines that begin with dots') + b'\r\n.\r\n..\r\n.hidden\r\nend\r\n')
i = next_n()
add('many-attachments', mixed(i, b'Twenty files', [
    file_part(named(b'part-%02d.bin' % k), b64(data('many-%d' % k, 100 * k + 1))) for k in range(20)]))

# ---- Read by the MIME structure, not line by line
i = next_n()
add('structure-header-lines-in-body', head(i, b'An HTTP exchange quoted') + b'Content-Type: text/plain\r\n\r\n'
    b'The server said:\r\nContent-Type: application/json\r\nContent-Disposition: attachment\r\n\r\n'
    b'{"ok": true}\r\nand that was all.\r\n')
i = next_n()
add('structure-folded-disposition', mixed(i, b'Disposition value on the next line', [
    text_part(), b'Content-Type: application/octet-stream\r\nContent-Disposition:\r\n attachment;\r\n'
    b'\tfilename="folded.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\n' + b64(data('folded', 333))]))
i = next_n()
add('structure-upper-case', head(i, b'Upper-case types') + b'MIME-Version: 1.0\r\n'
    b'CONTENT-TYPE: MULTIPART/MIXED; BOUNDARY="UP"\r\n\r\n--UP\r\nContent-Type: TEXT/PLAIN; CHARSET=UTF-8\r\n'
    b'Content-Transfer-Encoding: QUOTED-PRINTABLE\r\n\r\nCaf=C3=A9.\r\n--UP\r\nContent-Type: APPLICATION/PDF\r\n'
    b'Content-Disposition: ATTACHMENT; FILENAME="upper.pdf"\r\nContent-Transfer-Encoding: BASE64\r\n\r\n'
    + b64(data('upper', 700)) + b'--UP\r\nContent-Type: MESSAGE/RFC822\r\n\r\nFrom: x@outside.example\r\n'
    b'Subject: Forwarded inside\r\n\r\nInner text.\r\n--UP--\r\n')
i = next_n()
add('structure-boundary-mixed-case', head(i, b'Boundary parameter in mixed case') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/mixed; Boundary=mc\r\n\r\n--mc\r\n' + text_part() + b'--mc\r\n'
    + file_part(named(b'mc.bin'), b64(data('mc', 100))) + b'--mc--\r\n')
i = next_n()
add('structure-longer-line-not-delimiter', mixed(i, b'A line that starts like the boundary', [
    text_part(), file_part(named(b'notes.txt'), b'one\r\n--OUTERxx\r\ntwo\r\n', content_type=b'text/plain',
                           encoding=b'7bit')], boundary=b'OUTER'))
i = next_n()
add('structure-close-with-blanks', mixed(i, b'Close delimiter with blanks', [
    text_part(), file_part(named(b'closed.bin'), b64(data('closed', 800)))],
    epilogue=b'Epilogue, not part of the file.\r\n').replace(b'--=_mixed--\r\n', b'--=_mixed-- \t\r\n'))
i = next_n()
add('structure-inner-unclosed', mixed(i, b'Inner multipart ended by the outer delimiter', [
    b'Content-Type: multipart/mixed; boundary="in"\r\n\r\n--in\r\n'
    + file_part(named(b'inner.bin'), b64(data('inner', 900))),
    text_part(b'After the inner multipart.\r\n')]))
i = next_n()
add('structure-rfc2231-boundary', head(i, b'RFC 2231 boundary') + b'MIME-Version: 1.0\r\n'
    b"Content-Type: multipart/mixed; boundary*=us-ascii'en'b%2A2231\r\n\r\n--b*2231\r\n" + text_part() +
    b'--b*2231\r\n' + file_part(named(b'x2231.bin'), b64(data('2231', 100))) + b'--b*2231--\r\n')
i = next_n()
add('structure-digest', head(i, b'A digest') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/digest; boundary="dg"\r\n\r\n--dg\r\n\r\nFrom: one@outside.example\r\n'
    b'Subject: First of the digest\r\n\r\nOne.\r\n--dg\r\n\r\nFrom: two@outside.example\r\n'
    b'Subject: Second of the digest\r\n\r\nTwo.\r\n--dg--\r\n')
i = next_n()
add('structure-bounce', head(i, b'Undelivered Mail Returned to Sender') + b'MIME-Version: 1.0\r\n'
    b'Content-Type: multipart/report; report-type=delivery-status; boundary="rp"\r\n\r\n--rp\r\n'
    + text_part(b'Your message could not be delivered.\r\n') +
    b'--rp\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; mx.outside.example\r\n\r\n'
    b'Final-Recipient: rfc822; gone@outside.example\r\nAction: failed\r\nStatus: 5.1.1\r\n\r\n'
    b'--rp\r\nContent-Type: message/rfc822\r\n\r\nFrom: me@outside.example\r\nTo: gone@outside.example\r\n'
    b'Subject: The lost message\r\nContent-Type: multipart/mixed; boundary="orig"\r\n\r\n--orig\r\n'
    + text_part(b'Original text.\r\n') + b'--orig--\r\n--rp--\r\n')
i = next_n()
add('structure-uuencode', mixed(i, b'Unknown transfer encoding', [
    text_part(), file_part(named(b'uu.txt'), b'begin 644 uu.txt\r\n#86)C\r\n`\r\nend\r\n', encoding=b'x-uuencode')]))
i = next_n()
nested = b'Content-Type: text/plain\r\n\r\nAt the bottom.\r\n'
for level in range(150):
    nested = (b'Content-Type: multipart/mixed; boundary="d%d"\r\n\r\n--d%d\r\n' % (level, level)) + nested + \
        (b'--d%d--\r\n' % level)
add('structure-deep-nesting', mixed(i, b'Nested 150 levels', [text_part(b'At the top.\r\n'), nested]))
i = next_n()
add('structure-named-text-part', mixed(i, b'A text part with a name', [
    text_part(), b'Content-Type: text/plain; name="named.txt"\r\n\r\nNamed text.\r\n']))
i = next_n()
add('structure-inline-image-no-name', mixed(i, b'An inline image without name or id', [
    text_part(), file_part(b'', b64(data('gif', 300)), content_type=b'image/gif', disposition=b'inline')]))

# ---- Line ends: LF alone and a lone CR, as some stores and tools write them
by_name = dict(messages)
for name in ('nested-related', 'structure-bounce', 'cte-file-quoted-printable', 'name-rfc2231-continuation',
             'boundary-preamble-epilogue'):
    add(name + '-lf', by_name[name].replace(b'\r\n', b'\n'))
    add(name + '-cr', by_name[name].replace(b'\r\n', b'\r'))

# ---- CPython's own test messages of its email package
PYTHON_MESSAGES = '/usr/lib/python3.11/test/test_email/data'
for path in sorted(glob.glob(os.path.join(PYTHON_MESSAGES, 'msg_*.txt'))):
    with open(path, 'rb') as f:
        add('python-' + os.path.basename(path)[:-4], f.read())


def with_id(index, content):
    """The message with an id of its own first (after an mbox From_ line): every file is told apart.
    The field ends as the message's lines end."""
    end_of_line = b'\r\n' if b'\r\n' in content or b'\n' not in content and b'\r' not in content else \
        b'\n' if b'\n' in content else b'\r'
    field = b'Message-ID: <file-%03d@corpus.example>' % index + end_of_line
    if content.startswith(b'From '):
        end = content.find(b'\n') + 1
        return content[:end] + field + content[end:]
    return field + content


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for index, (name, content) in enumerate(messages):
    with open(os.path.join(out, '%03d-%s.eml' % (index, name)), 'wb') as f:
        f.write(with_id(index, content))
print(len(messages))
