#include "share/tools/recipientreader.h"

#include "utils.h"

#include <QRegularExpression>

namespace {

enum class Kind {
    Word, // a run of other characters: an atom, an address, "@x.org" after a quoted local part
    Quoted, // "..."
    Comment, // (...), nested
    Angle, // <...>
    Stray, // a ">" or ")" that closes nothing
};

struct Token
{
    Kind kind;
    int start;
    int end;
    // Whether white space stands before it inside the entry.
    bool spaced;
    // Quoted closed by its quote, Comment by its parenthesis, Angle by ">".
    bool closed;
};

struct Scan
{
    QList<Token> tokens;
    // Where the entry ended: at its comma, or at the end of the text.
    int end = 0;
};

bool isSpace(QChar c)
{
    return c.isSpace();
}

bool endsWord(QChar c, bool commaEnds)
{
    return isSpace(c) || c == QLatin1Char('"') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c == QLatin1Char('<') || c == QLatin1Char('>') || (commaEnds && c == QLatin1Char(','));
}

// The tokens of one entry from `from` on, up to a comma outside quotes, comments and brackets
// when `commaEnds`, else to `size`. Each character is looked at once.
Scan scanEntry(const QString& text, int from, int size, bool commaEnds)
{
    Scan scan;
    int i = from;
    bool spaced = false;
    while (i < size) {
        const QChar c = text.at(i);
        if (isSpace(c)) {
            spaced = true;
            ++i;
            continue;
        }
        if (commaEnds && c == QLatin1Char(',')) {
            break;
        }
        Token token { Kind::Word, i, i, spaced, true };
        spaced = false;
        if (c == QLatin1Char('"')) {
            token.kind = Kind::Quoted;
            token.closed = false;
            for (++i; i < size; ++i) {
                if (text.at(i) == QLatin1Char('\\')) {
                    ++i;
                } else if (text.at(i) == QLatin1Char('"')) {
                    token.closed = true;
                    ++i;
                    break;
                }
            }
        } else if (c == QLatin1Char('(')) {
            token.kind = Kind::Comment;
            token.closed = false;
            int depth = 0;
            for (; i < size; ++i) {
                const QChar d = text.at(i);
                if (d == QLatin1Char('\\')) {
                    ++i;
                } else if (d == QLatin1Char('(')) {
                    ++depth;
                } else if (d == QLatin1Char(')') && --depth == 0) {
                    token.closed = true;
                    ++i;
                    break;
                }
            }
        } else if (c == QLatin1Char('<')) {
            token.kind = Kind::Angle;
            token.closed = false;
            for (++i; i < size && !token.closed; ++i) {
                token.closed = text.at(i) == QLatin1Char('>');
            }
        } else if (c == QLatin1Char('>') || c == QLatin1Char(')')) {
            token.kind = Kind::Stray;
            ++i;
        } else {
            while (i < size && !endsWord(text.at(i), commaEnds)) {
                ++i;
            }
        }
        token.end = qMin(i, size);
        scan.tokens << token;
    }
    scan.end = i;
    return scan;
}

// The inside of a quoted word, "\x" read as "x".
QString unquoted(const QString& text, const Token& token)
{
    QString value;
    const int end = token.closed ? token.end - 1 : token.end;
    value.reserve(end - token.start);
    for (int i = token.start + 1; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < end) {
            ++i;
        }
        value += text.at(i);
    }
    return value;
}

QString inside(const QString& text, const Token& token)
{
    const int end = token.closed ? token.end - 1 : token.end;
    return text.mid(token.start + 1, end - token.start - 1);
}

QString raw(const QString& text, const Token& token)
{
    return text.mid(token.start, token.end - token.start);
}

// An address in brackets is one word: no blank, comma, bracket or parenthesis outside its quotes.
bool isOneWord(const QString& address)
{
    bool quoted = false;
    for (int i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (quoted && c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted
            && (isSpace(c) || c == QLatin1Char(',') || c == QLatin1Char('<') || c == QLatin1Char('(')
                || c == QLatin1Char(')'))) {
            return false;
        }
    }
    return !quoted;
}

// The display name of the first `count` tokens as typed: its words in order, comments among them,
// joined by one blank; a comma typed against the word before it (a name rejoined at its comma)
// stays there.
QString nameOf(const QString& text, const QList<Token>& tokens, int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i) {
        const Token& token = tokens.at(i);
        const QString word = token.kind == Kind::Quoted ? unquoted(text, token) : raw(text, token);
        if (i > 0 && token.kind == Kind::Word && !token.spaced && word.startsWith(QLatin1Char(','))) {
            words.last() += word;
        } else {
            words << word;
        }
    }
    return words.join(QLatin1Char(' '));
}

bool isPhrase(const QList<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (!token.closed || (token.kind != Kind::Word && token.kind != Kind::Quoted && token.kind != Kind::Comment)) {
            return false;
        }
    }
    return true;
}

RecipientReader::Entry entryOf(const QString& text, const QList<Token>& tokens)
{
    RecipientReader::Entry entry;
    if (tokens.isEmpty()) {
        return entry;
    }
    entry.position = tokens.first().start;
    entry.length = tokens.last().end - entry.position;
    entry.text = text.mid(entry.position, entry.length);
    bool wellFormed = true;
    int angle = -1;
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens.at(i);
        wellFormed = wellFormed && token.closed && token.kind != Kind::Stray;
        if (token.kind == Kind::Angle) {
            // Only comments may follow the brackets.
            wellFormed = wellFormed && angle < 0;
            if (angle < 0) {
                angle = i;
            }
        } else if (angle >= 0 && token.kind != Kind::Comment) {
            wellFormed = false;
        }
    }
    if (angle >= 0) {
        entry.address = inside(text, tokens.at(angle)).trimmed();
        entry.name = nameOf(text, tokens, angle);
        entry.wellFormed = wellFormed && isOneWord(entry.address);
        return entry;
    }
    QStringList words;
    // A bare address: one run of words without blanks between them; comments around it name it.
    int first = -1;
    int last = -1;
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens.at(i);
        if (token.kind == Kind::Comment) {
            words << inside(text, token).simplified();
            continue;
        }
        if (first >= 0 && (last != i - 1 || token.spaced)) {
            wellFormed = false;
        }
        if (first < 0) {
            first = i;
        }
        last = i;
    }
    if (first < 0 || !wellFormed) {
        return entry;
    }
    entry.address = text.mid(tokens.at(first).start, tokens.at(last).end - tokens.at(first).start);
    words.removeAll(QString());
    entry.name = words.join(QLatin1Char(' '));
    entry.wellFormed = true;
    return entry;
}

// An entry that can be a part of a display name: words, quoted words and comments, each closed,
// and no "@" outside quotes (an address is no name).
bool isNamePart(const QString& text, const QList<Token>& tokens)
{
    if (!isPhrase(tokens)) {
        return false;
    }
    for (const Token& token : tokens) {
        if (token.kind == Kind::Word && text.midRef(token.start, token.end - token.start).contains(QLatin1Char('@'))) {
            return false;
        }
    }
    return true;
}

bool hasBrackets(const QList<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (token.kind == Kind::Angle) {
            return true;
        }
    }
    return false;
}

// One quoted string as a whole, "\x" escapes inside.
bool isQuotedString(const QString& text)
{
    if (text.size() < 2 || text.at(0) != QLatin1Char('"')) {
        return false;
    }
    int i = 1;
    while (i < text.size() && text.at(i) != QLatin1Char('"')) {
        i += text.at(i) == QLatin1Char('\\') ? 2 : 1;
    }
    return i == text.size() - 1;
}

bool needsQuotes(const QString& name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char(',') || c == QLatin1Char('@') || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            return true;
        }
    }
    return false;
}

} // namespace

bool RecipientReader::Entry::isAddress() const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QLatin1String(regexEmail)));
    return wellFormed && !address.isEmpty() && pattern.match(address).hasMatch();
}

QList<RecipientReader::Entry> RecipientReader::read(const QString& line)
{
    QList<Entry> entries;
    // Entries that hold nothing but words of a name, waiting for the entry that ends the name.
    QList<Entry> nameParts;
    int from = 0;
    while (from <= line.size()) {
        const Scan scan = scanEntry(line, from, line.size(), true);
        from = scan.end + 1;
        if (scan.tokens.isEmpty()) {
            continue;
        }
        if (isNamePart(line, scan.tokens)) {
            nameParts << entryOf(line, scan.tokens);
            continue;
        }
        // A display name typed with a comma ("Doe, John <j@d.org>") was cut at it: the name's
        // parts and this entry are one when they read so together. Each part is read again once.
        if (!nameParts.isEmpty() && hasBrackets(scan.tokens)) {
            const int start = nameParts.first().position;
            const Entry joined = entryOf(line, scanEntry(line, start, scan.tokens.last().end, false).tokens);
            if (joined.wellFormed && !joined.address.isEmpty()) {
                entries << joined;
                nameParts.clear();
                continue;
            }
        }
        entries << nameParts << entryOf(line, scan.tokens);
        nameParts.clear();
    }
    return entries << nameParts;
}

RecipientReader::Entry RecipientReader::readEntry(const QString& text)
{
    return entryOf(text, scanEntry(text, 0, text.size(), false).tokens);
}

QString RecipientReader::readName(const QString& phrase)
{
    const QList<Token> tokens = scanEntry(phrase, 0, phrase.size(), false).tokens;
    return isPhrase(tokens) ? nameOf(phrase, tokens, tokens.size()) : phrase.simplified();
}

RecipientReader::Entry RecipientReader::readStored(const QString& text)
{
    const int close = text.lastIndexOf(QLatin1Char('>'));
    const int open = close >= 0 ? text.lastIndexOf(QLatin1Char('<'), close) : -1;
    if (open < 0 || !text.mid(close + 1).trimmed().isEmpty()) {
        return readEntry(text);
    }
    Entry entry;
    entry.address = text.mid(open + 1, close - open - 1).trimmed();
    const QString written = text.left(open).trimmed();
    entry.name = isQuotedString(written)
        ? unquoted(written, Token { Kind::Quoted, 0, int(written.size()), false, true })
        : written;
    entry.wellFormed = isOneWord(entry.address);
    while (entry.position < open && isSpace(text.at(entry.position))) {
        ++entry.position;
    }
    entry.length = close + 1 - entry.position;
    entry.text = text.mid(entry.position, entry.length);
    return entry;
}

QString RecipientReader::entryText(const QString& name, const QString& address)
{
    if (name.isEmpty()) {
        return address;
    }
    // Written already: earlier versions stored a quoted display name with its quotes.
    if (isQuotedString(name)) {
        return name + QStringLiteral(" <") + address + QLatin1Char('>');
    }
    const QString plain = name + QStringLiteral(" <") + address + QLatin1Char('>');
    if (!needsQuotes(name)) {
        const Entry back = readEntry(plain);
        if (back.wellFormed && back.name == name && back.address == address) {
            return plain;
        }
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return quoted + QStringLiteral("\" <") + address + QLatin1Char('>');
}
