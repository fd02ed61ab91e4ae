#pragma once

#include <QString>

// Tool tips that show outside words (a server's reply, a subject, a name, a file name) as they are
// written. A tool tip has no text format of its own: Qt shows it as rich text when it looks like
// markup (Qt::mightBeRichText), following what it names, so a reply holding <img src=...> would
// make the tip read that file. Every tip built from such words goes through here: it shows them
// as OutsideText does (direction controls as U+FFFD), cut to a screen of lines.
class ToolTipText
{
public:
    // `text` escaped, as rich text, so that it shows as written, its line ends kept; empty for an
    // empty text (no tool tip).
    static QString fromPlainText(const QString& text);
};
