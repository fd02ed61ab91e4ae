#pragma once

#include <QList>
#include <QString>

// Reads the recipient entries of an address line as RFC 5322 does: each entry a bare address, or
// a display name followed by the address in angle brackets. The address of "name <address>" is
// the one in the brackets, whatever the name holds: a quoted name may hold commas, "<", ">" and
// "@", and an unquoted name that looks like an address is still a name. Linear in the text;
// callable from any thread.
class RecipientReader
{
public:
    struct Entry
    {
        // As typed, without the white space around it.
        QString text;
        // The display name: its words joined by one blank, a quoted word without its quotes and
        // with "\x" read as "x", a comment kept with its parentheses; for a bare address, the
        // text of its comments. Empty when there is none.
        QString name;
        // The address in the angle brackets, else the bare address; empty when there is none.
        QString address;
        // Read whole: every quote, comment and bracket closed, at most one pair of brackets with
        // nothing but comments after it, and without brackets one word (the address).
        bool wellFormed = false;
        // Where the entry stands in the text it was read from, white space around it left out.
        int position = 0;
        int length = 0;

        // Well formed, and its address one the client sends to (`regexEmail`, whole).
        bool isAddress() const;
    };

    // The entries of a line, split at each comma outside quotes, comments and angle brackets;
    // entries of white space only are left out. An unclosed quote, comment or bracket runs to the
    // end of the line. A display name typed with a comma ("Doe, John <j@d.org>") stays one entry:
    // parts holding only words of a name (no "@" outside quotes) are joined, their commas as
    // typed, with the entry after them when together they read as one name and an address in
    // angle brackets; otherwise each stands alone.
    static QList<Entry> read(const QString& line);
    // The text as one entry: a comma outside quotes is a part of the name.
    static Entry readEntry(const QString& text);
    // The display name a header writes before an address in angle brackets (a phrase), as an
    // entry's name reads: its words joined by one blank, a quoted word without its quotes,
    // comments kept; the text simplified when it holds anything else (an unclosed quote).
    static QString readName(const QString& phrase);
    // A stored entry: one the client wrote (entryText) or a received one, whose name is kept as
    // it arrived and may hold anything. When the text ends with an address in angle brackets, that
    // address, the name the text before it as it stands (without its quotes when it is one quoted
    // string), well formed when the address is one word; any other text as readEntry reads it.
    // Every entry entryText writes reads back the same either way.
    static Entry readStored(const QString& text);
    // The entry for a display name and an address: "name <address>", the name in double quotes
    // (with "\" before '"' and "\") where it holds a comma, "@", "<", ">", a quote or a
    // backslash, or would not read back as the same name; the address alone without a name. A
    // name that is one quoted string as a whole is taken as written already (earlier versions
    // stored a quoted display name so, and address books keep such names).
    static QString entryText(const QString& name, const QString& address);
};
