#pragma once

#include <QChar>
#include <QString>

// One token of a style sheet as CSS Syntax Level 3 reads it.
struct CssToken
{
    enum Type {
        EndOfText,
        Ident,
        Function, // a name and "(": its arguments and ")" follow as tokens of their own
        AtKeyword,
        Hash,
        String,
        BadString,
        Url,
        BadUrl,
        Delim,
        Number,
        Percentage,
        Dimension,
        Whitespace,
        Cdo,
        Cdc,
        Colon,
        Semicolon,
        Comma,
        OpenSquare,
        CloseSquare,
        OpenParen,
        CloseParen,
        OpenCurly,
        CloseCurly,
    };

    Type type = EndOfText;
    QString value; // escapes read: the name of an ident, function, at-keyword or hash, a string's or
                   // url's text, a dimension's unit
    QString number; // a number, percentage or dimension's number as written
    QChar delim;
    bool idHash = false; // a hash whose name would start an identifier: "#a", not "#1"

    bool isDelim(char c) const { return type == Delim && delim == QLatin1Char(c); }
    // The name of an ident, function or at-keyword in ASCII lower case (CSS names are
    // ASCII case-insensitive); empty for other tokens.
    QString name() const;
    bool operator==(const CssToken& other) const;
    bool operator!=(const CssToken& other) const { return !(*this == other); }
};

// Reads a style sheet or a style attribute token by token, comments left out, as CSS Syntax
// Level 3 (tokenization) reads it: strings, escapes, urls, numbers and names as a browser takes
// them. One pass without looking back more than three characters: the cost is linear in the text.
// write() gives a token's text in one plain form; a token written beside another may join it
// (an ident and a number, "/" and "*"), which the caller checks by reading the whole text back.
class CssTokenizer
{
public:
    explicit CssTokenizer(const QString& css);

    CssToken next();

    static QString write(const CssToken& token);
    // Escapes what would not read back as the name: a digit first, controls, anything but
    // letters, digits, "-", "_" and non-ASCII.
    static QString writeName(const QString& name, bool identifier = true);
    // In double quotes; quotes, backslashes, controls and "<", ">", "(", ")", "@" escaped, so that
    // no string reads as markup, an address or a rule to anyone searching the text.
    static QString writeString(const QString& text);

private:
    QChar at(int offset = 0) const;
    bool isValidEscape(int offset) const;
    bool startsIdentifier(int offset) const;
    bool startsNumber(int offset) const;
    QString consumeName();
    uint consumeEscape();
    CssToken consumeString(QChar quote);
    CssToken consumeNumeric();
    CssToken consumeIdentLike();
    CssToken consumeUrl();
    void consumeBadUrl();

    QString m_text; // the input with line breaks made "\n" and NULs and lone surrogates U+FFFD
    int m_pos = 0;
};
