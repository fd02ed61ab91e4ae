/*
 * Turns CSS text into tokens on demand and turns tokens back into text. The constructor normalizes
 * the text first, so the code after it meets a single form of line break and no NUL. next() looks
 * at the character at m_pos, picks the kind of token from it and a short look ahead, and leaves
 * the reading to a consume method. The consume methods share m_pos and leave it just behind what
 * they took, while the tests for escapes, identifiers and numbers look ahead without moving it.
 * The writing functions are static and touch no reading state; they escape what would otherwise
 * read back differently.
 */
#include "html/csstokenizer.h"

namespace {
const uint kReplacement = 0xfffd;
const uint kMaxCodePoint = 0x10ffff;

bool isDigit(QChar c)
{
    // ASCII digits only: QChar::isDigit() would also accept the decimal digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

uint hexValue(QChar c)
{
    // Expects a character that passed isHexDigit(). Setting bit 0x20 folds upper case to lower:
    // "B" is 0x42, becomes 0x62, and less 0x61 plus 10 gives 11.
    const ushort u = c.unicode();
    return isDigit(c) ? u - '0' : (u | 0x20) - 'a' + 10;
}

bool isLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isNameStart(QChar c)
{
    // From 0x80 up everything counts, surrogates too, so a character outside the basic plane
    // passes through a name as its two halves.
    return isLetter(c) || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || isDigit(c) || c == QLatin1Char('-');
}

bool isWhitespace(QChar c)
{
    // Carriage returns and form feeds are missing here because preprocessed() has already made
    // them line feeds.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool isNonPrintable(QChar c)
{
    const ushort u = c.unicode();
    return u <= 0x08 || u == 0x0b || (u >= 0x0e && u <= 0x1f) || u == 0x7f;
}

// Line breaks as one "\n", NUL and lone surrogates as U+FFFD (CSS Syntax, preprocessing).
QString preprocessed(const QString& css)
{
    QString text;
    text.reserve(css.size());
    const int size = css.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = css.at(i);
        if (c == QLatin1Char('\r')) {
            // A CR and LF pair is one line break: the LF is skipped here, and a CR alone gives the
            // same "\n".
            if (i + 1 < size && css.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            text += QLatin1Char('\n');
        } else if (c == QLatin1Char('\f')) {
            text += QLatin1Char('\n');
        } else if (c.isNull()) {
            // With no NUL left in the text, the null character that at() returns past the end
            // cannot be mistaken for content.
            text += QChar(kReplacement);
        } else if (c.isHighSurrogate() && i + 1 < size && css.at(i + 1).isLowSurrogate()) {
            // Both halves are copied in one step; otherwise the low half would be judged alone in
            // the next round and replaced.
            text += c;
            text += css.at(++i);
        } else if (c.isSurrogate()) {
            text += QChar(kReplacement);
        } else {
            text += c;
        }
    }
    return text;
}

void appendCodePoint(QString* text, uint codePoint)
{
    // QString holds UTF-16, so a code point above 0xffff needs two units: 0x1f600 becomes 0xd83d
    // and 0xde00.
    if (codePoint > 0xffff) {
        *text += QChar(QChar::highSurrogate(codePoint));
        *text += QChar(QChar::lowSurrogate(codePoint));
    } else {
        *text += QChar(ushort(codePoint));
    }
}

QString hexEscape(uint codePoint)
{
    // The space ends the escape, and consumeEscape() swallows it again. Without it a hex digit
    // behind would join: a quote before "a" must be "\22 a", since "\22a" reads as the one code
    // point 0x22a.
    return QLatin1Char('\\') + QString::number(codePoint, 16) + QLatin1Char(' ');
}

CssToken simple(CssToken::Type type)
{
    CssToken token;
    token.type = type;
    return token;
}
} // namespace

QString CssToken::name() const
{
    if (type != Ident && type != Function && type != AtKeyword) {
        return QString();
    }
    // Folded by hand because QString::toLower() also maps non-ASCII letters; the Kelvin sign, for
    // one, would become a plain "k" and match a name it is not.
    QString lower = value;
    for (QChar& c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return lower;
}

bool CssToken::operator==(const CssToken& other) const
{
    // Numbers are compared as written, so "1.0" and "1" are different tokens.
    return type == other.type && value == other.value && number == other.number && delim == other.delim
        && idHash == other.idHash;
}

CssTokenizer::CssTokenizer(const QString& css)
    : m_text(preprocessed(css))
{ }

QChar CssTokenizer::at(int offset) const
{
    const int i = m_pos + offset;
    // Past the end this gives a null character, so a comparison with a real character needs no
    // bounds check of its own. Offsets must not be negative enough to reach before the text.
    return i < m_text.size() ? m_text.at(i) : QChar();
}

bool CssTokenizer::isValidEscape(int offset) const
{
    // A backslash before a line break is no escape; outside strings and urls next() returns it as
    // a delimiter.
    return m_pos + offset < m_text.size() && at(offset) == QLatin1Char('\\') && m_pos + offset + 1 < m_text.size()
        && at(offset + 1) != QLatin1Char('\n');
}

bool CssTokenizer::startsIdentifier(int offset) const
{
    if (m_pos + offset >= m_text.size()) {
        return false;
    }
    const QChar first = at(offset);
    if (first == QLatin1Char('-')) {
        // A hyphen needs support from what follows: "-a", "--x" and "-\66" start an identifier,
        // while "-1" and a lone "-" do not.
        return (m_pos + offset + 1 < m_text.size()
                   && (isNameStart(at(offset + 1)) || at(offset + 1) == QLatin1Char('-')))
            || isValidEscape(offset + 1);
    }
    if (isNameStart(first)) {
        return true;
    }
    return isValidEscape(offset);
}

bool CssTokenizer::startsNumber(int offset) const
{
    if (m_pos + offset >= m_text.size()) {
        return false;
    }
    const QChar first = at(offset);
    if (first == QLatin1Char('+') || first == QLatin1Char('-')) {
        // After a sign either a digit or a dot with a digit must follow: "+5" and "+.5" start a
        // number, "+." does not.
        return (m_pos + offset + 1 < m_text.size() && isDigit(at(offset + 1)))
            || (at(offset + 1) == QLatin1Char('.') && m_pos + offset + 2 < m_text.size() && isDigit(at(offset + 2)));
    }
    if (first == QLatin1Char('.')) {
        return m_pos + offset + 1 < m_text.size() && isDigit(at(offset + 1));
    }
    return isDigit(first);
}

uint CssTokenizer::consumeEscape()
{
    // The backslash is already consumed.
    if (m_pos >= m_text.size()) {
        return kReplacement;
    }
    const QChar c = m_text.at(m_pos);
    if (!isHexDigit(c)) {
        // An escaped character outside the basic plane is taken whole, so that m_pos never stops
        // between its two halves.
        if (c.isHighSurrogate() && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1).isLowSurrogate()) {
            const uint codePoint = QChar::surrogateToUcs4(c, m_text.at(m_pos + 1));
            m_pos += 2;
            return codePoint;
        }
        ++m_pos;
        return c.unicode();
    }
    uint codePoint = 0;
    // Six digits at most, which also keeps the sum far below overflow: in "\0000411" the escape is
    // "A" (0x41) and the last "1" is ordinary text.
    for (int digits = 0; digits < 6 && m_pos < m_text.size() && isHexDigit(m_text.at(m_pos)); ++digits) {
        codePoint = codePoint * 16 + hexValue(m_text.at(m_pos));
        ++m_pos;
    }
    // One white space character belongs to the escape as its end, so "\41 b" reads as "Ab"; a
    // second one would stay in the text.
    if (m_pos < m_text.size() && isWhitespace(m_text.at(m_pos))) {
        ++m_pos;
    }
    // Zero, surrogates and values beyond Unicode are no characters, so a hex escape cannot bring a
    // NUL or half a pair into a token.
    if (codePoint == 0 || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > kMaxCodePoint) {
        return kReplacement;
    }
    return codePoint;
}

QString CssTokenizer::consumeName()
{
    // Reads as far as name characters and escapes go without checking how the name starts; callers
    // test that first where it matters. "\66 oo" gives "foo", and the result is empty when nothing
    // fits.
    QString name;
    while (m_pos < m_text.size()) {
        const QChar c = m_text.at(m_pos);
        if (isNameChar(c)) {
            name += c;
            ++m_pos;
        } else if (isValidEscape(0)) {
            // consumeEscape() expects to stand behind the backslash.
            ++m_pos;
            appendCodePoint(&name, consumeEscape());
        } else {
            break;
        }
    }
    return name;
}

CssToken CssTokenizer::consumeString(QChar quote)
{
    // Entered behind the opening quote. A string that the end of the text cuts off is still
    // returned as a String with what was read.
    CssToken token;
    token.type = CssToken::String;
    while (m_pos < m_text.size()) {
        const QChar c = m_text.at(m_pos);
        if (c == quote) {
            ++m_pos;
            return token;
        }
        if (c == QLatin1Char('\n')) {
            // Not consumed: the line break begins the next token.
            token.type = CssToken::BadString;
            return token;
        }
        ++m_pos;
        if (c == QLatin1Char('\\')) {
            if (m_pos >= m_text.size()) {
                // A backslash as the very last character adds nothing, and the loop ends with it.
                continue;
            }
            if (m_text.at(m_pos) == QLatin1Char('\n')) {
                // An escaped line break continues the string on the next line and leaves no trace
                // in the value.
                ++m_pos;
                continue;
            }
            appendCodePoint(&token.value, consumeEscape());
        } else {
            token.value += c;
        }
    }
    return token;
}

CssToken CssTokenizer::consumeNumeric()
{
    // The number stays source text and is never converted, so no precision is lost: "+1.5e3px"
    // gives the number "+1.5e3" and the unit "px". The caller has made sure that a number starts
    // here.
    const int from = m_pos;
    if (at() == QLatin1Char('+') || at() == QLatin1Char('-')) {
        ++m_pos;
    }
    while (m_pos < m_text.size() && isDigit(at())) {
        ++m_pos;
    }
    // A dot belongs to the number only with a digit behind it: "1." is the number "1" followed by
    // a "." delimiter.
    if (at() == QLatin1Char('.') && m_pos + 1 < m_text.size() && isDigit(at(1))) {
        m_pos += 2;
        while (m_pos < m_text.size() && isDigit(at())) {
            ++m_pos;
        }
    }
    if (at() == QLatin1Char('e') || at() == QLatin1Char('E')) {
        // An "e" may also begin a unit, so it counts as an exponent only if a digit follows,
        // directly or after a sign. "1e-3" is one number, where m_pos moves over "e", "-" and "3"
        // at once; "1em" leaves "em" to be read as the unit below.
        const bool sign = at(1) == QLatin1Char('+') || at(1) == QLatin1Char('-');
        const int digit = sign ? 2 : 1;
        if (m_pos + digit < m_text.size() && isDigit(at(digit))) {
            m_pos += digit + 1;
            while (m_pos < m_text.size() && isDigit(at())) {
                ++m_pos;
            }
        }
    }
    CssToken token;
    token.number = m_text.mid(from, m_pos - from);
    if (startsIdentifier(0)) {
        token.type = CssToken::Dimension;
        token.value = consumeName();
    } else if (at() == QLatin1Char('%') && m_pos < m_text.size()) {
        ++m_pos;
        token.type = CssToken::Percentage;
    } else {
        token.type = CssToken::Number;
    }
    return token;
}

CssToken CssTokenizer::consumeIdentLike()
{
    const QString name = consumeName();
    const bool open = m_pos < m_text.size() && at() == QLatin1Char('(');
    // Compared after escapes are read, so "u\72l(" is a url as well.
    if (open && name.compare(QLatin1String("url"), Qt::CaseInsensitive) == 0) {
        ++m_pos;
        // Stops on the last of several blanks instead of passing them all, so that a quoted url
        // still yields one Whitespace token before its String.
        while (isWhitespace(at()) && m_pos + 1 < m_text.size() && isWhitespace(at(1))) {
            ++m_pos;
        }
        const auto quote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
        // A quoted address comes as a Function, and the following calls of next() deliver the
        // string and the closing parenthesis. An unquoted one is read whole by consumeUrl().
        if (m_pos < m_text.size() && (quote(at()) || (isWhitespace(at()) && quote(at(1))))) {
            CssToken token;
            token.type = CssToken::Function;
            token.value = name;
            return token;
        }
        return consumeUrl();
    }
    CssToken token;
    token.value = name;
    if (open) {
        ++m_pos;
        token.type = CssToken::Function;
    } else {
        token.type = CssToken::Ident;
    }
    return token;
}

CssToken CssTokenizer::consumeUrl()
{
    CssToken token;
    token.type = CssToken::Url;
    // The blank that consumeIdentLike() may have left is dropped here, as it is no part of the
    // address.
    while (m_pos < m_text.size() && isWhitespace(at())) {
        ++m_pos;
    }
    while (m_pos < m_text.size()) {
        const QChar c = at();
        if (c == QLatin1Char(')')) {
            ++m_pos;
            return token;
        }
        if (isWhitespace(c)) {
            while (m_pos < m_text.size() && isWhitespace(at())) {
                ++m_pos;
            }
            // Blanks may stand only before the closing parenthesis or the end of the text: "url(a
            // )" is the address "a", whereas "url(a b)" is bad.
            if (m_pos >= m_text.size() || at() == QLatin1Char(')')) {
                m_pos += m_pos < m_text.size() ? 1 : 0;
                return token;
            }
            // The rest is skipped up to the closing parenthesis, or "b)" would come out as tokens
            // of its own.
            consumeBadUrl();
            return simple(CssToken::BadUrl);
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('(') || isNonPrintable(c)) {
            consumeBadUrl();
            return simple(CssToken::BadUrl);
        }
        if (c == QLatin1Char('\\')) {
            if (isValidEscape(0)) {
                ++m_pos;
                appendCodePoint(&token.value, consumeEscape());
                continue;
            }
            consumeBadUrl();
            return simple(CssToken::BadUrl);
        }
        token.value += c;
        ++m_pos;
    }
    return token;
}

void CssTokenizer::consumeBadUrl()
{
    // Runs past the next unescaped ")" or to the end of the text.
    while (m_pos < m_text.size()) {
        if (at() == QLatin1Char(')')) {
            ++m_pos;
            return;
        }
        if (isValidEscape(0)) {
            ++m_pos;
            // Called for its move of m_pos alone: the ")" in "\)" is passed over and does not end
            // the url.
            consumeEscape();
        } else {
            ++m_pos;
        }
    }
}

CssToken CssTokenizer::next()
{
    // Comments go.
    while (at() == QLatin1Char('/') && at(1) == QLatin1Char('*') && m_pos + 1 < m_text.size()) {
        const int end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
        m_pos = end < 0 ? m_text.size() : end + 2;
    }
    if (m_pos >= m_text.size()) {
        // m_pos stays at the end, so further calls keep returning EndOfText.
        return simple(CssToken::EndOfText);
    }
    const QChar c = at();
    if (isWhitespace(c)) {
        // A run of blanks is one token, but a comment inside the run splits it into two.
        while (m_pos < m_text.size() && isWhitespace(at())) {
            ++m_pos;
        }
        return simple(CssToken::Whitespace);
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        ++m_pos;
        return consumeString(c);
    }
    // A digit may follow here, unlike at the start of an identifier: "#1a" is a Hash too, told
    // apart by idHash.
    if (c == QLatin1Char('#') && m_pos + 1 < m_text.size() && (isNameChar(at(1)) || isValidEscape(1))) {
        ++m_pos;
        CssToken token;
        token.type = CssToken::Hash;
        // Asked before consumeName() moves m_pos past the name.
        token.idHash = startsIdentifier(0);
        token.value = consumeName();
        return token;
    }
    if ((c == QLatin1Char('+') || c == QLatin1Char('.')) && startsNumber(0)) {
        return consumeNumeric();
    }
    if (c == QLatin1Char('-')) {
        if (startsNumber(0)) {
            return consumeNumeric();
        }
        // Must come before the identifier test: "--" starts an identifier, and "-->" would
        // otherwise read as the name "--" and a ">".
        if (at(1) == QLatin1Char('-') && at(2) == QLatin1Char('>') && m_pos + 2 < m_text.size()) {
            m_pos += 3;
            return simple(CssToken::Cdc);
        }
        if (startsIdentifier(0)) {
            return consumeIdentLike();
        }
    }
    // midRef() cuts the piece short at the end of the text, so no length check is needed.
    if (c == QLatin1Char('<') && m_text.midRef(m_pos + 1, 3) == QLatin1String("!--")) {
        m_pos += 4;
        return simple(CssToken::Cdo);
    }
    if (c == QLatin1Char('@') && startsIdentifier(1)) {
        ++m_pos;
        CssToken token;
        token.type = CssToken::AtKeyword;
        token.value = consumeName();
        return token;
    }
    if (c == QLatin1Char('\\') && isValidEscape(0)) {
        return consumeIdentLike();
    }
    if (isDigit(c)) {
        return consumeNumeric();
    }
    if (isNameStart(c)) {
        return consumeIdentLike();
    }
    // One character is taken whatever it is, so the reader cannot stall here. It is ASCII, since
    // isNameStart() accepted everything from 0x80 up, and so a single QChar holds the whole
    // delimiter.
    ++m_pos;
    switch (c.unicode()) {
    case '(':
        return simple(CssToken::OpenParen);
    case ')':
        return simple(CssToken::CloseParen);
    case ',':
        return simple(CssToken::Comma);
    case ':':
        return simple(CssToken::Colon);
    case ';':
        return simple(CssToken::Semicolon);
    case '[':
        return simple(CssToken::OpenSquare);
    case ']':
        return simple(CssToken::CloseSquare);
    case '{':
        return simple(CssToken::OpenCurly);
    case '}':
        return simple(CssToken::CloseCurly);
    default:
        break;
    }
    CssToken token;
    token.type = CssToken::Delim;
    token.delim = c;
    return token;
}

QString CssTokenizer::writeName(const QString& name, bool identifier)
{
    QString result;
    result.reserve(name.size());
    const int size = name.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = name.at(i);
        // A digit at the start, or right behind a leading hyphen, would read back as a number:
        // "1a" is written "\31 a" and "-1" as "-\31 ". After "#" digits may stand first, which is
        // why a hash passes false.
        const bool leadingDigit = identifier && isDigit(c)
            && (i == 0 || (i == 1 && name.at(0) == QLatin1Char('-')));
        if (c.isSurrogate() || (isNameChar(c) && !leadingDigit)) {
            result += c;
        } else {
            result += hexEscape(c.unicode());
        }
    }
    // A hyphen alone passes the loop unchanged but would read back as a delimiter, so it becomes
    // "\2d ".
    if (identifier && name == QLatin1String("-")) {
        return hexEscape('-');
    }
    return result;
}

QString CssTokenizer::writeString(const QString& text)
{
    QString result = QStringLiteral("\"");
    result.reserve(text.size() + 2);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // A line feed in the value is written "\a "; written raw it would cut the string off as a
        // BadString.
        if (u < 0x20 || u == 0x7f || QStringLiteral("\"\\<>()@").contains(c)) {
            result += hexEscape(u);
        } else {
            result += c;
        }
    }
    return result + QLatin1Char('"');
}

QString CssTokenizer::write(const CssToken& token)
{
    switch (token.type) {
    case CssToken::Ident:
        return writeName(token.value);
    case CssToken::Function:
        return writeName(token.value) + QLatin1Char('(');
    case CssToken::AtKeyword:
        return QLatin1Char('@') + writeName(token.value);
    case CssToken::Hash:
        return QLatin1Char('#') + writeName(token.value, false);
    case CssToken::String:
        return writeString(token.value);
    case CssToken::Url: {
        // Unquoted, so that it reads back as a url; what would end it or read otherwise escaped.
        QString url = QStringLiteral("url(");
        for (const QChar c : token.value) {
            const ushort u = c.unicode();
            // The space is escaped here, unlike in writeString(), because a blank inside an
            // unquoted url makes it bad: "a b" is written "url(a\20 b)".
            url += u <= 0x20 || u == 0x7f || QStringLiteral("\\\"'()<>@").contains(c) ? hexEscape(u) : QString(c);
        }
        return url + QLatin1Char(')');
    }
    case CssToken::Delim:
        return token.delim;
    case CssToken::Number:
        return token.number;
    case CssToken::Percentage:
        return token.number + QLatin1Char('%');
    case CssToken::Dimension:
        // The unit goes through writeName(), which keeps a leading digit of the unit from running
        // into the number.
        return token.number + writeName(token.value);
    case CssToken::Whitespace:
        // Whatever blanks and line breaks the token covered, one space is written.
        return QStringLiteral(" ");
    case CssToken::Colon:
        return QStringLiteral(":");
    case CssToken::Semicolon:
        return QStringLiteral(";");
    case CssToken::Comma:
        return QStringLiteral(",");
    case CssToken::OpenSquare:
        return QStringLiteral("[");
    case CssToken::CloseSquare:
        return QStringLiteral("]");
    case CssToken::OpenParen:
        return QStringLiteral("(");
    case CssToken::CloseParen:
        return QStringLiteral(")");
    case CssToken::OpenCurly:
        return QStringLiteral("{");
    case CssToken::CloseCurly:
        return QStringLiteral("}");
    case CssToken::Cdo:
        return QStringLiteral("<!--");
    case CssToken::Cdc:
        return QStringLiteral("-->");
    case CssToken::EndOfText:
    case CssToken::BadString:
    case CssToken::BadUrl:
        // The end of the text and the bad tokens write nothing, so a broken string or url
        // disappears from the output.
        break;
    }
    return QString();
}
