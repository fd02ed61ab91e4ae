#pragma once

#include <QString>

// Outside words (a subject, a name, an address, an attachment's or a folder's name, a message's
// text) as the client shows them, in a view of their own or quoted in a sentence of the client's.
//
// Direction controls in them are shown as U+FFFD: an override or isolate that the sender left
// open turns what follows backwards, the client's own words after them included, and even a
// closed one turns part of a name round (an attachment "Invoice" U+202E "fdp.exe" reads
// "Invoice exe.pdf"). Letters of right-to-left scripts keep their own direction.
//
// Line breaks in them are shown as blanks: a one-line place (a table cell, a card's line) draws
// nothing after a line or paragraph separator, so "Invoice paid in full" U+2028 "NOT PAID" would
// show only its first words.
//
// A text longer than a screen can show is cut with a mark ("…"): laying out a million characters
// to show a line of them costs a paint a quarter of a second. A cut keeps whole characters as a
// reader sees them (a letter with its accents, a pair of UTF-16 units, a flag). The stored value
// stays whole; only what is shown is cut.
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
    // Characters that end a line wherever they stand (Unicode's mandatory breaks): LF, VT, FF,
    // CR, U+0085, U+2028 and U+2029.
    static bool isLineBreak(ushort c);

    // `text` as words on a line: its direction controls as U+FFFD, its line breaks as blanks and,
    // when longer than `maxLength` characters, its first ones and the mark in `maxLength`.
    // Showing a shown text again changes nothing. Reads no more of `text` than it keeps.
    static QString shown(const QString& text, int maxLength = kMaxLineLength);
    // The same with the line breaks kept, for a place that shows them as new lines (a tool tip).
    static QString shownLines(const QString& text, int maxLength = kMaxScreenLength);
    // The first whole characters of `text` that fit in `maxLength` UTF-16 units, without a mark:
    // `text` itself when it fits.
    static QString cut(const QString& text, int maxLength);

private:
    static QString shown(const QString& text, int maxLength, bool breaksKept);
};
