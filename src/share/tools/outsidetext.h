#pragma once

#include <QString>

// Outside words (a subject, a name, an address, an attachment's or a folder's name) as the
// client shows them, in a view of their own or quoted in a sentence of the client's.
//
// Direction controls in them are shown as U+FFFD: an override or isolate that the sender left
// open turns what follows backwards, the client's own words after them included, and even a
// closed one turns part of a name round (an attachment "Invoice" U+202E "fdp.exe" reads
// "Invoice exe.pdf"). Letters of right-to-left scripts keep their own direction.
//
// A text longer than a screen can show is cut with a mark ("…"): laying out a million characters
// to show a line of them costs a paint a quarter of a second. The stored value stays whole; only
// what is shown is cut.
class OutsideText
{
public:
    // Characters of one line of words: more than the widest screen shows of a line.
    static constexpr int kMaxLineLength = 1000;
    // Characters of words that wrap (the recipients in a message's header, a tool tip): a screen
    // of lines.
    static constexpr int kMaxScreenLength = 4000;
    // The mark at the end of a cut text.
    static const QChar kCutMark;

    // Controls that change the direction of the text around them: U+061C, U+200E, U+200F,
    // U+202A to U+202E and U+2066 to U+2069.
    static bool isDirectionControl(ushort c);

    // `text` with its direction controls as U+FFFD and, when longer than `maxLength` characters,
    // its first ones and the mark in `maxLength` (a pair that stands for one character is never
    // split). Showing a shown text again changes nothing. Reads no more of `text` than it keeps.
    static QString shown(const QString& text, int maxLength = kMaxLineLength);
};
