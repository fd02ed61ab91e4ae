#pragma once

#include <QString>

// The text a reader sees in an HTML text, as plain text: the words the message view shows and no
// others. The HTML is read as the view reads it (HtmlTokenizer, nested as the sanitiser writes it
// by HtmlBalancer): tags, comments, style sheets and the elements the view drops with their content
// (scripts, frames, embedded objects, text areas, noscript, xmp, titles, ...) show nothing, and a
// tag the view does not show, or an end tag that closes nothing, breaks no line;
// character references are read as the HTML standard reads them (HtmlReferences); white space
// collapses as HTML does but inside pre, every block (paragraph, division, heading, list item,
// table cell, ...) is on a line of its own. One pass over the text without looking back, so the
// cost is linear in its size whatever a sender puts in it, and the result is never longer than the text.
class HtmlText
{
public:
    static QString plainText(const QString& html);
};
