/*
 * Turns text into header bytes and received header bytes back into text. Outgoing text has its
 * control characters replaced or dropped, then stays plain or becomes Base64 encoded words;
 * foldFieldValue breaks the finished value at blanks. Incoming, parameterText picks a parameter
 * out of a field and hands its bytes to the decodeData overloads, which find encoded words, undo
 * their transfer encoding and convert the charset. The check whether text may stay plain and the
 * later folding both cut with stretches(), so they agree on where a line can break.
 */
#include "headerwords.h"

#include "share/tools/recipientreader.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QRegularExpression>
#include <QTextCodec>

#include <cstring>

namespace {
// UTF-16 units per encoded word.
constexpr int kWordUnits = 21;
// The longest stretch (blanks and the word after them) written as it is: with a field
// name before it, a line still stays within 998 octets.
constexpr int kMaxPlainStretch = 900;
// Lines are folded before they pass this many octets where a blank allows it.
constexpr int kFoldWidth = 78;
// A display name up to this many UTF-8 octets is one encoded word: readers that join
// adjacent words of a phrase with a blank (Python's email package) then read it exactly.
constexpr int kMaxPhraseWordOctets = 600;

bool isControl(ushort unit)
{
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f);
}

bool isAtomText(ushort c)
{
    // Both guards belong to strchr: it would find 0 at the end of the list, and the cast would cut
    // a unit such as U+0121 down to 0x21, the "!".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c < 0x80 && c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", char(c)));
}

// The stretches a folded value is cut into: each but the first starts with its blanks.
QList<QByteArray> stretches(const QByteArray& value)
{
    QList<QByteArray> result;
    int start = 0;
    int pos = 0;
    const int size = value.size();
    while (pos < size) {
        while (pos < size && value.at(pos) == ' ') {
            ++pos;
        }
        while (pos < size && value.at(pos) != ' ') {
            ++pos;
        }
        // Joined again, the stretches give back the value byte for byte: "a  b c " becomes "a", "
        // b", " c" and " ", so blanks at the end form a stretch of their own.
        result.append(value.mid(start, pos - start));
        start = pos;
    }
    return result;
}

// The limit counts a stretch with its leading blanks: 900 octets pass, 901 do not. An empty value
// has no stretch and passes.
bool foldsWithinLimit(const QByteArray& value)
{
    for (const QByteArray& stretch : stretches(value)) {
        if (stretch.size() > kMaxPlainStretch) {
            return false;
        }
    }
    return true;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QByteArray encodedWords(const QString& clean, QTextCodec* codec, const char* charset)
{
    QByteArray words;
    for (int pos = 0; pos < clean.size();) {
        // In UTF-8, 21 units take at most 63 octets, so 84 Base64 characters and 96 octets with
        // the frame. A blank parts the words, so foldFieldValue can break between them.
        int length = qMin(kWordUnits, clean.size() - pos);
        // A surrogate pair stays in one word, so each word converts on its own.
        if (length > 1 && clean.at(pos + length - 1).isHighSurrogate()) {
            // With a high surrogate as its 21st unit the word ends after 20, and the pair opens
            // the next one. A single remaining unit is not cut, so the loop moves on.
            --length;
        }
        if (!words.isEmpty()) {
            words += ' ';
        }
        words += "=?" + QByteArray(charset) + "?b?" + codec->fromUnicode(clean.mid(pos, length)).toBase64() + "?=";
        pos += length;
    }
    return words;
}

QByteArray utf8Words(const QString& clean)
{
    return encodedWords(clean, QTextCodec::codecForName("UTF-8"), "UTF-8");
}

// A display name without control characters and with its white space simplified.
QString cleanName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        // These part words, so a blank takes their place: "a", tab, "b" gives "a b", while another
        // control character between the two letters gives "ab".
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            clean += QLatin1Char(' ');
        } else if (!isControl(c.unicode())) {
            clean += c;
        }
    }
    return clean.simplified();
}

// True for an empty gap as well, so two words that touch add no segment between them.
bool isWhiteSpaceOnly(const QByteArray& gap)
{
    for (const char c : gap) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Length of the line break at `pos` (CR LF or LF), 0 when there is none.
int lineBreakAt(const QByteArray& text, int pos)
{
    if (pos < text.size() && text.at(pos) == '\n') {
        return 1;
    }
    if (pos + 1 < text.size() && text.at(pos) == '\r' && text.at(pos + 1) == '\n') {
        return 2;
    }
    return 0;
}
struct Parameter
{
    QByteArray name; // in lower case
    QByteArray value; // quotes and escapes removed
};

// The parameters after the field's first ";". A ";" inside a quoted value belongs to the value.
QList<Parameter> parameters(const QByteArray& field)
{
    QList<Parameter> result;
    const int size = field.size();
    // The field's main value before the first ";" is passed over; without a ";" the position is -1
    // and the list stays empty.
    int pos = field.indexOf(';');
    while (pos >= 0 && pos < size) {
        const int nameStart = pos + 1;
        const int equals = field.indexOf('=', nameStart);
        const int nextSemicolon = field.indexOf(';', nameStart);
        // The "=" found lies behind the next ";", or there is none: this piece has no value and is
        // skipped. Otherwise its name would swallow the following parameter.
        if (equals < 0 || (nextSemicolon >= 0 && nextSemicolon < equals)) {
            pos = nextSemicolon;
            continue;
        }
        Parameter parameter;
        parameter.name = field.mid(nameStart, equals - nameStart).trimmed().toLower();
        pos = equals + 1;
        while (pos < size && isBlank(field.at(pos))) {
            ++pos;
        }
        if (pos < size && field.at(pos) == '"') {
            for (++pos; pos < size && field.at(pos) != '"'; ++pos) {
                // The escaped character is taken here, before the loop tests for the closing
                // quote, so \" does not end the value. A missing closing quote lets the value run
                // to the end of the field.
                if (field.at(pos) == '\\' && pos + 1 < size) {
                    ++pos;
                }
                parameter.value += field.at(pos);
            }
            // Text between the closing quote and the next ";" is dropped.
            pos = field.indexOf(';', pos);
        } else {
            const int end = field.indexOf(';', pos);
            parameter.value = field.mid(pos, (end < 0 ? size : end) - pos).trimmed();
            pos = end;
        }
        result.append(parameter);
    }
    return result;
}

QByteArray percentDecoded(const QByteArray& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text. "%41" gives 4 * 16 + 1 = 65, "A"; a "%" near the
        // end, as in "%4", is copied as it stands.
        const int high = text.at(i) == '%' && i + 2 < text.size() ? StringTool::hexValue(text.at(i + 1)) : -1;
        const int low = high >= 0 ? StringTool::hexValue(text.at(i + 2)) : -1;
        if (low >= 0) {
            bytes += char(high * 16 + low);
            i += 2;
        } else {
            bytes += text.at(i);
        }
    }
    return bytes;
}

// The first of several parameters with the same name wins. The pointer leads into the list, so the
// list must outlive it unchanged.
const Parameter* findParameter(const QList<Parameter>& list, const QByteArray& name)
{
    for (const Parameter& parameter : list) {
        if (parameter.name == name) {
            return &parameter;
        }
    }
    return nullptr;
}
} // namespace

// The forms are tried in a fixed order, "name*", then the numbered sections, then the plain name,
// so an extended value wins over a plain one wherever they stand in the field.
QString parameterText(const QByteArray& fieldValue, const char* name)
{
    // Unfolded: a value may go on over several lines.
    QByteArray field = fieldValue;
    field.replace('\r', QByteArray()).replace('\n', QByteArray());
    const QList<Parameter> list = parameters(field);
    const QByteArray plain = QByteArray(name).toLower();
    // "charset'language'%XX..." in the single extended value or the first extended section.
    QByteArray charset;
    QByteArray bytes;
    bool sections = false;
    if (const Parameter* extended = findParameter(list, plain + '*')) {
        const QList<QByteArray> parts = extended->value.split('\'');
        // For "UTF-8'en'%41" the value starts at 5 + 2 + 2 = 9. Further single quotes belong to
        // the value; with fewer than two, the whole text is the value and no charset is known.
        charset = parts.size() >= 3 ? parts.at(0) : QByteArray();
        bytes = percentDecoded(parts.size() >= 3 ? extended->value.mid(parts.at(0).size() + parts.at(1).size() + 2)
                                                 : extended->value);
        sections = true;
    } else {
        // Sections are looked up by number, so their order in the field does not matter. The first
        // number missing ends the value: with 0 and 2 present, only 0 is read.
        for (int n = 0;; ++n) {
            const QByteArray section = plain + '*' + QByteArray::number(n);
            const Parameter* encoded = findParameter(list, section + '*');
            const Parameter* raw = encoded ? encoded : findParameter(list, section);
            if (!raw) {
                break;
            }
            QByteArray value = raw->value;
            if (encoded && n == 0) {
                const QList<QByteArray> parts = value.split('\'');
                if (parts.size() >= 3) {
                    charset = parts.at(0);
                    value = value.mid(parts.at(0).size() + parts.at(1).size() + 2);
                }
            }
            // Bytes are joined before the charset is applied, so a character whose octets are
            // split between two sections is still read whole.
            bytes += encoded ? percentDecoded(value) : value;
            sections = true;
        }
    }
    if (sections) {
        // Without a charset the bytes are read like a plain header value, in which encoded words
        // count; with one, they are only converted.
        return replaceControlCharacters(
            charset.isEmpty() ? decodeData(bytes) : decodeData(charset.constData(), bytes));
    }
    const Parameter* single = findParameter(list, plain);
    return single ? decodeData(single->value) : QString();
}

QString replaceControlCharacters(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (isControl(c.unicode())) {
            c = QLatin1Char(' ');
        }
    }
    return result;
}

QByteArray encodeData(const QString& text, const char* charset)
{
    const QString clean = replaceControlCharacters(text);
    QTextCodec* codec = charset ? QTextCodec::codecForName(charset) : nullptr;
    if (!codec) {
        return clean.toLatin1();
    }
    const QByteArray whole = codec->fromUnicode(clean);
    // The sizes decide: "é" is one unit but two octets in UTF-8, so the text becomes encoded
    // words; in ISO-8859-1 it is one octet and the bytes go out as they are.
    if (whole.size() == clean.size()) {
        return whole;
    }
    return encodedWords(clean, codec, charset);
}

QByteArray encodeText(const QString& text)
{
    const QString clean = replaceControlCharacters(text);
    // The tests see the text after the replacement: a line feed at its end is a blank by now, so
    // such a text goes out as encoded words.
    if (!isAscii(clean) || clean.contains(QLatin1String("=?")) || clean.startsWith(QLatin1Char(' '))
        || clean.endsWith(QLatin1Char(' '))) {
        return utf8Words(clean);
    }
    const QByteArray plain = clean.toLatin1();
    return foldsWithinLimit(plain) ? plain : utf8Words(clean);
}

QString quotedPhrase(const QString& name)
{
    const QString clean = cleanName(name);
    bool atoms = true;
    for (const QChar c : clean) {
        // Characters from 0x80 up do not call for quotes, so "Müller" stays bare while "Doe, John"
        // is quoted for its comma. An empty name stays empty instead of becoming a pair of quotes.
        atoms = atoms && (c == QLatin1Char(' ') || c.unicode() >= 0x80 || isAtomText(c.unicode()));
    }
    if (atoms) {
        return clean;
    }
    QString quoted = QStringLiteral("\"");
    for (const QChar c : clean) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QByteArray encodePhrase(const QString& name)
{
    const QString clean = cleanName(name);
    // "=" and "?" are atom characters, so quotedPhrase would let "=?" through unquoted; hence the
    // test of its own. An empty name passes and returns empty.
    if (isAscii(clean) && !clean.contains(QLatin1String("=?"))) {
        const QByteArray plain = quotedPhrase(clean).toLatin1();
        // Measured after quoting, because the quotes and escapes add octets.
        if (foldsWithinLimit(plain)) {
            return plain;
        }
    }
    const QByteArray utf8 = clean.toUtf8();
    // 600 octets make 800 Base64 characters, 812 with the frame, which stays under
    // kMaxPlainStretch.
    if (utf8.size() <= kMaxPhraseWordOctets) {
        return "=?UTF-8?b?" + utf8.toBase64() + "?=";
    }
    return utf8Words(clean);
}

namespace {

// The address of a stored entry; text that reads as neither a name nor an address goes as it stands.
QString addressOf(const RecipientReader::Entry& read, const QString& entry)
{
    // Only when both parts are empty does the raw text stand in; an entry with a name but no
    // address gives an empty address.
    return read.address.isEmpty() && read.name.isEmpty() ? entry.trimmed() : read.address;
}

} // namespace

QString entryAddress(const QString& entry)
{
    return addressOf(RecipientReader::readStored(entry), entry);
}

QByteArray encodeAddressString(const QString& address)
{
    const RecipientReader::Entry entry = RecipientReader::readStored(address);
    // The address as the server is given it; a control character (which makes the SMTP
    // client refuse the address) cannot break the line here either.
    QString clean = addressOf(entry, address);
    clean.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f-\\x9f]")));
    const QByteArray bytes = clean.toUtf8();
    const QByteArray phrase = encodePhrase(entry.name);
    // Also the way for text read as neither name nor address: its name is empty, so it goes out
    // without angle brackets.
    if (phrase.isEmpty()) {
        return bytes;
    }
    return phrase + " <" + bytes + ">";
}

QByteArray encodeAddressesString(const QStringList& addresses)
{
    QByteArray result;
    for (const QString& address : addresses) {
        if (!result.isEmpty()) {
            // The blank after the comma is where foldFieldValue can break a long list.
            result += ", ";
        }
        result += encodeAddressString(address);
    }
    return result;
}

QByteArray foldFieldValue(const QByteArray& name, const QByteArray& value)
{
    QByteArray folded;
    folded.reserve(value.size() + value.size() / kFoldWidth * 2);
    int line = name.size() + 2; // "Name: "
    bool first = true;
    for (const QByteArray& stretch : stretches(value)) {
        // A line break before a stretch of blanks only would leave a line of white space.
        const bool onlyBlanks = stretch.count(' ') == stretch.size();
        // For "Subject" the count starts at 9; a first stretch of 60 makes 69, and a next one of
        // 10 would make 79, so the break goes before it. The stretch's own leading blank marks the
        // new line as a continuation. The first stretch stays beside the field name, and one
        // longer than the width is not cut.
        if (!first && !onlyBlanks && line + stretch.size() > kFoldWidth) {
            folded += "\r\n";
            line = 0;
        }
        folded += stretch;
        line += stretch.size();
        first = false;
    }
    return folded;
}

QByteArray encodeParameterValue(const QString& fileName)
{
    const QByteArray encoded = encodeData(fileName, "UTF-8");
    QByteArray escaped;
    escaped.reserve(encoded.size());
    for (const char c : encoded) {
        // Escaping comes after encoding and touches plain names only, since Base64 words hold
        // neither character: a"b.txt becomes a\"b.txt.
        if (c == '"' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

QByteArray unescapeParameterValue(const QByteArray& value)
{
    QByteArray plain;
    plain.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        // Stepping over the backslash makes the next character plain data, so a doubled one gives
        // one and starts no new escape. A backslash at the very end is kept.
        if (value.at(i) == '\\' && i + 1 < value.size()) {
            ++i;
        }
        plain += value.at(i);
    }
    return plain;
}

QString decodeData(const char* charset, const QByteArray& data)
{
    // An empty QByteArray hands over a pointer to an empty string, not a null pointer, so both are
    // tested.
    QTextCodec* codec = charset && *charset ? QTextCodec::codecForName(charset) : nullptr;
    // The pointer and size form: QString::fromUtf8(QByteArray) stops at a NUL.
    QString text = codec ? codec->toUnicode(data) : QString::fromUtf8(data.constData(), data.size());
    // Done before callers replace control characters, which would otherwise turn the NUL into a
    // blank.
    return text.replace(QChar(0), QChar::ReplacementCharacter);
}

QString decodeData(const QByteArray& text, const QByteArray& encoding, const QByteArray& charset)
{
    QByteArray bytes;
    if (encoding == "b") {
        bytes = decodeBase64(text);
    } else if (encoding == "q") {
        QByteArray underscored = text;
        // The underscores are replaced before decoding, so one written as "=5F" comes out as a
        // real underscore.
        bytes = decodeQuotedPrintable(underscored.replace('_', "=20"));
    } else {
        return QString();
    }
    return decodeData(charset.constData(), bytes);
}

QString decodeData(const QByteArray& header)
{
    // Latin-1 maps each byte to one character, so match positions are byte positions.
    static const QRegularExpression word(QStringLiteral("=\\?([A-Za-z0-9-]+)\\?([BbQq]?)\\?([^?]*)\\?="));
    const QString latin = QString::fromLatin1(header.constData(), header.size());
    QStringList segments;
    int end = 0;
    QRegularExpressionMatchIterator it = word.globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QByteArray gap = header.mid(end, match.capturedStart() - end);
        // White space before the first word is dropped here as well, since that gap starts at
        // position 0.
        if (!isWhiteSpaceOnly(gap)) {
            segments.append(decodeData(nullptr, gap));
        }
        segments.append(decodeData(match.captured(3).toLatin1(), match.captured(2).toLower().toLatin1(),
            match.captured(1).toLatin1()));
        end = match.capturedEnd();
    }
    // The rest after the last word, or the whole header when it holds no word.
    if (end < header.size()) {
        segments.append(decodeData(nullptr, header.mid(end)));
    }
    QString result;
    for (const QString& segment : qAsConst(segments)) {
        if (segment != QLatin1String(" ")) {
            result += segment;
        }
    }
    // Only now, because a decoded word can itself bring in a CR or LF.
    return replaceControlCharacters(result);
}

QByteArray decodeBase64(const QByteArray& text)
{
    return QByteArray::fromBase64(text);
}

QByteArray decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=') {
            const int high = i + 2 < text.size() ? StringTool::hexValue(text.at(i + 1)) : -1;
            const int low = high >= 0 ? StringTool::hexValue(text.at(i + 2)) : -1;
            if (low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
            // A soft line break: "=", optional blanks, then the line end (or the end of the text).
            int next = i + 1;
            while (next < text.size() && isBlank(text.at(next))) {
                ++next;
            }
            const int breakLength = lineBreakAt(text, next);
            if (breakLength > 0 || next == text.size()) {
                // The loop adds one more, so reading goes on right after the break. When only
                // blanks follow the "=" up to the end of the text, they go with it.
                i = next + breakLength - 1;
                continue;
            }
            out += c;
            continue;
        }
        if (isBlank(c)) {
            // Blanks at the end of a line were added in transport.
            int next = i;
            while (next < text.size() && isBlank(text.at(next))) {
                ++next;
            }
            // "ab  " before CR LF gives "ab" and the line break stays. Blanks at the end of the
            // whole text are kept, since no break follows them.
            if (lineBreakAt(text, next) == 0) {
                out += text.mid(i, next - i);
            }
            // The run was handled as a whole, so its blanks are not scanned again one by one.
            i = next - 1;
            continue;
        }
        out += c;
    }
    return out;
}
