#pragma once

#include <QString>

// The text a reader sees in an HTML text, as plain text: tags, comments and the content of
// scripts, style sheets, titles and other elements that show nothing are dropped, character
// references decoded (the HTML 4 names, numbers), white space collapsed as HTML does but inside
// pre, and every block (paragraph, division, heading, list item, table cell, ...) on a line of
// its own; a NUL shows as U+FFFD. One pass over the text without looking back, so the cost is
// linear in its size whatever a sender puts in it, and the result is never longer than the text.
class HtmlText
{
public:
    static QString plainText(const QString& html);
};
