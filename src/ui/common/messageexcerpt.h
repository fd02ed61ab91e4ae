#pragma once

#include <QString>

// The start of a message's words on one line, where a list's card or a collapsed block of a
// conversation shows them: read from the HTML as the message view reads it (HtmlText) when there
// is HTML, which is what the view shows, else the plain text as written; whitespace collapsed,
// shown as outside words are (OutsideText) and cut to whole characters, at most 200 UTF-16 units.
QString messageExcerpt(const QString& html, const QString& text);
