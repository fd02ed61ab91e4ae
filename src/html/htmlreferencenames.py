#!/usr/bin/python3
"""Writes htmlreferencenames.cpp, the HTML standard's named character references, from Python's copy of
the standard's table (html.entities.html5).

    /usr/bin/python3 src/html/htmlreferencenames.py           # writes the file beside this script
    /usr/bin/python3 src/html/htmlreferencenames.py --check   # exit status 1 when the file is not its output

Each name is kept once, without its ";"; the names the standard also reads without ";" (the legacy ones)
stand in a list of their own too, where one search finds the legacy name a text begins with (no legacy
name begins another). A name's characters are one code point, or two, the second then one of
a few (an index into a short list)."""
import html.entities
import os
import sys

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'htmlreferencenames.cpp')
LINE = 120


def table():
    names = {}
    for key, value in html.entities.html5.items():
        name = key[:-1] if key.endswith(';') else key
        if key.endswith(';'):
            names.setdefault(name, [value, False])
        else:
            names.setdefault(name, [value, True])[1] = True
    for name, (value, legacy) in names.items():
        assert name.isascii() and name.isalnum() and name[0].isalpha(), name
        assert legacy or name + ';' in html.entities.html5, name
        assert html.entities.html5[name + ';'] == value, name
        assert 1 <= len(value) <= 2, name
    return sorted(names.items(), key=lambda item: item[0].encode())


def wrapped(items, indent='    '):
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 1 > LINE:
            lines.append(line.rstrip())
            line = indent
        line += item + ' '
    if line.strip():
        lines.append(line.rstrip())
    return '\n'.join(lines)


def source():
    entries = table()
    seconds = sorted({ord(value[1]) for _, (value, _) in entries if len(value) == 2})
    assert len(seconds) < 16
    blob = ''.join(name for name, _ in entries)
    assert len(blob) < 65536
    starts, at = [], 0
    characters = []
    for name, (value, _) in entries:
        starts.append(at)
        at += len(name)
        second = seconds.index(ord(value[1])) + 1 if len(value) == 2 else 0
        characters.append(ord(value[0]) | second << 21)
    starts.append(at)
    letters = [chr(c) for c in range(ord('A'), ord('Z') + 1)] + [chr(c) for c in range(ord('a'), ord('z') + 1)]
    first = []
    for letter in letters:
        first.append(next(i for i, (name, _) in enumerate(entries) if name >= letter))
    first.append(len(entries))
    chunks = [blob[i:i + LINE - 6] for i in range(0, len(blob), LINE - 6)]
    legacy = [i for i, (_, (_, is_legacy)) in enumerate(entries) if is_legacy]
    legacy_names = [entries[i][0] for i in legacy]
    assert not any(a != b and b.startswith(a) for a in legacy_names for b in legacy_names)
    return f'''// Written by htmlreferencenames.py from Python's html.entities.html5; do not edit.
#include "html/htmlreferencenames.h"

namespace HtmlReferenceNames {{
// clang-format off
const char kNames[] =
{chr(10).join('    "' + chunk + '"' for chunk in chunks)};

const quint16 kNameStarts[kCount + 1] = {{
{wrapped(f'{n},' for n in starts)}
}};

const quint32 kCharacters[kCount] = {{
{wrapped(f'0x{n:x},' for n in characters)}
}};

const quint16 kLegacyNames[kLegacyCount] = {{
{wrapped(f'{n},' for n in legacy)}
}};

const quint16 kSecondCharacters[kSecondCount] = {{
{wrapped(f'0x{n:04x},' for n in seconds)}
}};

const quint16 kFirstByLetter[kLetters + 1] = {{
{wrapped(f'{n},' for n in first)}
}};
// clang-format on
static_assert(sizeof(kNames) == {len(blob)} + 1, "one name after another");
static_assert(kCount == {len(entries)} && kLegacyCount == {len(legacy)} && kSecondCount == {len(seconds)}, "the table's size");
static_assert(kLongestName == {max(len(name) for name, _ in entries)} && kLongestLegacyName == {max(len(name) for name, (_, legacy) in entries if legacy)}, "the longest names");
}} // namespace HtmlReferenceNames
'''


def main():
    text = source()
    if sys.argv[1:] == ['--check']:
        with open(OUTPUT, encoding='utf-8') as f:
            if f.read() != text:
                print(f'{OUTPUT} is not what {os.path.basename(__file__)} writes', file=sys.stderr)
                return 1
        return 0
    with open(OUTPUT, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
