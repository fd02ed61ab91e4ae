#!/usr/bin/python3
"""Times the text extraction of Python's html.parser (the data between the tags, character references
converted) over each HTML file given, read as UTF-8, and prints one JSON object: file name to seconds,
the least of three runs (one run for files of 5 MB and more), and the text's length."""
import json
import os
import sys
import time
from html.parser import HTMLParser


class Text(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def extract(html):
    parser = Text()
    parser.feed(html)
    parser.close()
    return ''.join(parser.parts)


def main():
    result = {}
    for path in sys.argv[1:]:
        with open(path, encoding='utf-8') as f:
            html = f.read()
        runs = 1 if len(html) >= 5 * 1024 * 1024 else 3
        best, text = None, ''
        for _ in range(runs):
            start = time.perf_counter()
            text = extract(html)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        result[os.path.basename(path)] = {'seconds': best, 'length': len(text)}
    print(json.dumps(result))


if __name__ == '__main__':
    main()
