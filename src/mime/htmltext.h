#pragma once

#include <QString>

// The text a reader sees in an HTML text, as plain text: tags, comments and the content of
// scripts, style sheets, titles and frames, which show nothing, are dropped; the content of a
// text area and of xmp, noembed and noframes (raw text, shown as written by a view without
// plug-ins) and of noscript (scripts are off) is kept; character references are decoded (the
// HTML 4 names, numbers; 0x80-0x9F as Windows-1252, as the HTML standard reads them), white
// space collapsed as HTML does but inside pre, xmp and text areas, and every block (paragraph,
// division, heading, list item, table cell, ...) on a line of its own; a NUL shows as U+FFFD.
// One pass over the text without looking back, so the cost is linear in its size whatever a
// sender puts in it, and the result is never longer than the text.
class HtmlText
{
public:
    static QString plainText(const QString& html);
};
