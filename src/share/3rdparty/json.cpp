/*
 * Turns JSON text into Qt variants by recursive descent, and variants back into UTF-8 JSON text.
 * Reading shares one index that moves forward through the string: parseValue peeks at the next
 * token with lookAhead, then passes the index to the parser for that kind of value, which leaves
 * it just past what it consumed. Failure travels up through the success flag, which callers have
 * to check because a failed object or array still comes back as an empty container. Writing
 * recurses through serialize, where a null byte array is the sign of failure.
 */
#include "share/3rdparty/json.h"

#include <QStringList>
#include <QtNumeric>

namespace {
// Returns the text as a quoted JSON string, with the quotes included.
QString sanitizeString(QString str)
{
    // Backslashes have to be doubled first. Done later, this would also double the ones added by
    // the replacements below, and a newline would come out as an escaped backslash followed by the
    // letter n.
    str.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    str.replace(QLatin1String("\""), QLatin1String("\\\""));
    str.replace(QLatin1String("\b"), QLatin1String("\\b"));
    str.replace(QLatin1String("\f"), QLatin1String("\\f"));
    str.replace(QLatin1String("\n"), QLatin1String("\\n"));
    str.replace(QLatin1String("\r"), QLatin1String("\\r"));
    str.replace(QLatin1String("\t"), QLatin1String("\\t"));
    // Other control characters are not allowed raw in a JSON string: the reader
    // would refuse what the writer gave it.
    QString escaped;
    escaped.reserve(str.size());
    for (const QChar c : qAsConst(str)) {
        if (c.unicode() < 0x20) {
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    // The text goes in through a single arg() call, so a percent sequence inside it, such as %1,
    // is not taken for a placeholder.
    return QStringLiteral("\"%1\"").arg(escaped);
}

// Puts the separator in front of an item only once something has been written, so an empty list
// gives an empty result and there is no trailing separator.
QByteArray join(const QList<QByteArray>& list, const QByteArray& sep)
{
    QByteArray res;
    for (const QByteArray& item : list) {
        if (!res.isEmpty()) {
            res += sep;
        }
        res += item;
    }
    return res;
}

// The value of a hex digit, -1 for any other character.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    // Setting bit 0x20 folds upper case onto lower case, so one range test serves both: 'C' is
    // 0x43, becomes 0x63, and yields 2 + 10 = 12.
    if ((u | 0x20) >= 'a' && (u | 0x20) <= 'f') {
        return (u | 0x20) - 'a' + 10;
    }
    return -1;
}

// True when word stands at index. Only the prefix is compared; what follows the word is not
// examined.
bool startsWithAt(const QString& json, int index, QLatin1String word)
{
    return json.size() - index >= word.size() && json.midRef(index, word.size()) == word;
}
} // namespace

QVariant Json::parse(const QString& json)
{
    bool success = true;
    return parse(json, success);
}

QVariant Json::parse(const QString& json, bool& success)
{
    success = true;
    // A null string counts as a successful parse of nothing, whereas an empty string that is not
    // null goes on to parseValue and fails there for want of a token.
    if (json.isNull()) {
        return QVariant();
    }
    int index = 0;
    // Parsing ends with the first complete value; text after it is not looked at.
    return parseValue(json, index, success);
}

QByteArray Json::serialize(const QVariant& data)
{
    bool success = true;
    return serialize(data, success);
}

// The order of the type tests matters: strings, doubles and booleans can also convert to
// qlonglong, so they have to be handled before the general canConvert tests near the end.
QByteArray Json::serialize(const QVariant& data, bool& success)
{
    QByteArray str;
    success = true;

    if (!data.isValid()) {
        str = "null";
    } else if (data.type() == QVariant::List || data.type() == QVariant::StringList) {
        QList<QByteArray> values;
        const QVariantList list = data.toList();
        for (const QVariant& v : list) {
            const QByteArray serializedValue = serialize(v);
            // Null, not merely empty, marks failure: even an empty list or string serializes to
            // its brackets or quotes. One bad element therefore makes the whole container fail,
            // and the partial text built below is discarded at the return.
            if (serializedValue.isNull()) {
                success = false;
                break;
            }
            values << serializedValue;
        }
        str = "[ " + join(values, ", ") + " ]";
    } else if (data.type() == QVariant::Map) {
        const QVariantMap vmap = data.toMap();
        QList<QByteArray> pairs;
        // QVariantMap iterates in key order, so the members come out sorted by key and not in the
        // order they were inserted.
        for (auto it = vmap.cbegin(); it != vmap.cend(); ++it) {
            const QByteArray serializedValue = serialize(it.value());
            if (serializedValue.isNull()) {
                success = false;
                break;
            }
            pairs << sanitizeString(it.key()).toUtf8() + " : " + serializedValue;
        }
        str = "{ " + join(pairs, ", ") + " }";
    } else if (data.type() == QVariant::String || data.type() == QVariant::ByteArray) {
        str = sanitizeString(data.toString()).toUtf8();
    } else if (data.type() == QVariant::Double && !qIsFinite(data.toDouble())) {
        success = false; // JSON has no infinity or NaN; a reader would take neither back
    } else if (data.type() == QVariant::Double) {
        // Six significant digits: 0.1234567 is written as 0.123457, and 1000000 as 1e+06.
        str = QByteArray::number(data.toDouble(), 'g', 6);
        // Keeps a whole double recognizable as a floating-point number: 3 becomes 3.0, while 1e+06
        // already shows it by its exponent.
        if (!str.contains('.') && !str.contains('e')) {
            str += ".0";
        }
    } else if (data.type() == QVariant::Bool) {
        str = data.toBool() ? "true" : "false";
    } else if (data.type() == QVariant::ULongLong) {
        str = QByteArray::number(data.value<qulonglong>());
    } else if (data.canConvert<qlonglong>()) {
        str = QByteArray::number(data.value<qlonglong>());
    } else if (data.canConvert<QString>()) {
        str = sanitizeString(data.toString()).toUtf8();
    } else {
        success = false;
    }
    return success ? str : QByteArray();
}

// Chooses the parser from the next token without consuming it. Only the three literals are
// consumed here; the other parsers step over their own opening character. Depth goes up by one for
// each container entered, so the outermost has depth 1, 512 nested levels are accepted and the
// 513th fails.
QVariant Json::parseValue(const QString& json, int& index, bool& success, int depth)
{
    switch (lookAhead(json, index)) {
    case TokenString:
        return parseString(json, index, success);
    case TokenNumber:
        return parseNumber(json, index);
    case TokenCurlyOpen:
        return parseObject(json, index, success, depth + 1);
    case TokenSquaredOpen:
        return parseArray(json, index, success, depth + 1);
    case TokenTrue:
        nextToken(json, index);
        return QVariant(true);
    case TokenFalse:
        nextToken(json, index);
        return QVariant(false);
    case TokenNull:
        nextToken(json, index);
        return QVariant();
    default:
        break;
    }
    success = false;
    return QVariant();
}

// Expects index at the opening brace, possibly after whitespace, and leaves it just past the
// closing one.
QVariant Json::parseObject(const QString& json, int& index, bool& success, int depth)
{
    QVariantMap map;
    if (depth > kMaxDepth) {
        success = false;
        return map;
    }
    nextToken(json, index);
    for (;;) {
        const int token = lookAhead(json, index);
        // TokenNone covers both the end of the text and an unrecognized character, so an unclosed
        // object fails here instead of looping forever.
        if (token == TokenNone) {
            success = false;
            return QVariantMap();
        }
        // Commas are skipped wherever a member could start, so doubled, trailing or absent commas
        // do not cause a failure.
        if (token == TokenComma) {
            nextToken(json, index);
        } else if (token == TokenCurlyClose) {
            nextToken(json, index);
            return map;
        } else {
            const QString name = parseString(json, index, success).toString();
            if (!success) {
                return QVariantMap();
            }
            if (nextToken(json, index) != TokenColon) {
                success = false;
                return QVariantMap();
            }
            const QVariant value = parseValue(json, index, success, depth);
            if (!success) {
                return QVariantMap();
            }
            // When a name occurs twice, the later value replaces the earlier one.
            map[name] = value;
        }
    }
}

// Works like parseObject without the names: [1,,2] and [1 2] both give two elements, because
// commas are skipped and not required.
QVariant Json::parseArray(const QString& json, int& index, bool& success, int depth)
{
    QVariantList list;
    if (depth > kMaxDepth) {
        success = false;
        return list;
    }
    nextToken(json, index);
    for (;;) {
        const int token = lookAhead(json, index);
        if (token == TokenNone) {
            success = false;
            return QVariantList();
        }
        if (token == TokenComma) {
            nextToken(json, index);
        } else if (token == TokenSquaredClose) {
            nextToken(json, index);
            return list;
        } else {
            const QVariant value = parseValue(json, index, success, depth);
            if (!success) {
                return QVariantList();
            }
            list.push_back(value);
        }
    }
}

// Decodes the escapes while copying, and leaves index just past the closing quote. Running out of
// text before that quote is a failure.
QVariant Json::parseString(const QString& json, int& index, bool& success)
{
    QString s;
    eatWhitespace(json, index);
    ++index; // the opening quote
    while (index < json.size()) {
        const QChar c = json[index++];
        if (c == QLatin1Char('"')) {
            return QVariant(s);
        }
        if (c != QLatin1Char('\\')) {
            s.append(c);
            continue;
        }
        // The text ends right after a backslash, so the string cannot be complete; leaving the
        // loop leads to the failure below.
        if (index == json.size()) {
            break;
        }
        const QChar e = json[index++];
        switch (e.unicode()) {
        case '"':
        case '\\':
        case '/':
            s.append(e);
            break;
        case 'b':
            s.append(QChar(0x08));
            break;
        case 'f':
            s.append(QChar(0x0c));
            break;
        case 'n':
            s.append(QChar(0x0a));
            break;
        case 'r':
            s.append(QChar(0x0d));
            break;
        case 't':
            s.append(QChar(0x09));
            break;
        case 'u': {
            // All four digits must be present before the loop reads them, since it indexes without
            // a bounds check of its own.
            if (json.size() - index < 4) {
                success = false;
                return QVariant();
            }
            ushort code = 0;
            for (int end = index + 4; index < end; ++index) {
                const int digit = hexDigit(json[index]);
                if (digit < 0) {
                    success = false;
                    return QVariant();
                }
                // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 14
                // and ends at 233.
                code = ushort(code * 16 + digit);
            }
            // One escape gives one UTF-16 unit. A character outside the basic plane arrives as two
            // escapes in a row, whose surrogates form the pair QString expects.
            s.append(QChar(code));
            break;
        }
        default:
            break; // an unknown escape is dropped with its backslash
        }
    }
    success = false;
    return QVariant();
}

// Takes the longest run of number characters and converts it as a whole. For "12.5," starting at 0
// the last index is 3, the length 4, and index moves on to the comma at 4.
QVariant Json::parseNumber(const QString& json, int& index)
{
    eatWhitespace(json, index);
    const int lastIndex = lastIndexOfNumber(json, index);
    const int charLength = (lastIndex - index) + 1;
    const QString numberStr = json.mid(index, charLength);
    index = lastIndex + 1;
    return QVariant(numberStr.toDouble());
}

// Returns the index of the last number character, inclusive, or index - 1 if there is none. It
// checks only which characters occur, not their order.
int Json::lastIndexOfNumber(const QString& json, int index)
{
    static const QString kNumberChars = QStringLiteral("0123456789+-.eE");
    int lastIndex = index;
    for (; lastIndex < json.size(); ++lastIndex) {
        if (!kNumberChars.contains(json[lastIndex])) {
            break;
        }
    }
    return lastIndex - 1;
}

void Json::eatWhitespace(const QString& json, int& index)
{
    for (; index < json.size(); ++index) {
        const ushort c = json[index].unicode();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            break;
        }
    }
}

// Peeks by advancing a copy, so the caller's index stays where it was, even before any whitespace.
int Json::lookAhead(const QString& json, int index)
{
    int saveIndex = index;
    return nextToken(json, saveIndex);
}

// Skips whitespace, consumes one token and returns its kind. For strings and numbers only the
// first character is consumed, which is why their parsers are reached through lookAhead and start
// from the untouched index.
int Json::nextToken(const QString& json, int& index)
{
    eatWhitespace(json, index);
    if (index == json.size()) {
        return TokenNone;
    }
    const QChar c = json[index];
    ++index;
    switch (c.toLatin1()) {
    case '{':
        return TokenCurlyOpen;
    case '}':
        return TokenCurlyClose;
    case '[':
        return TokenSquaredOpen;
    case ']':
        return TokenSquaredClose;
    case ',':
        return TokenComma;
    case '"':
        return TokenString;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
    case '-':
        return TokenNumber;
    case ':':
        return TokenColon;
    default:
        break;
    }
    // No single-character token matched, so step back to test for a word from its first letter. If
    // none matches either, index stays on the unrecognized character.
    --index;
    if (startsWithAt(json, index, QLatin1String("true"))) {
        index += 4;
        return TokenTrue;
    }
    if (startsWithAt(json, index, QLatin1String("false"))) {
        index += 5;
        return TokenFalse;
    }
    if (startsWithAt(json, index, QLatin1String("null"))) {
        index += 4;
        return TokenNull;
    }
    return TokenNone;
}
