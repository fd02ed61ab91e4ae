#include "share/tools/inisettings.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <cstring>

static Log::Logger l("IniSettings");

namespace {
// A refused value stays in the map under this prefix and a number, so that no reader finds
// it (each takes its default) and the writer puts it back where it was.
const char kRefusedPrefix[] = "\x01refused\x01";
const char kHexDigits[] = "0123456789ABCDEF";
const char kEndOfLine[] = "\n";
// Damaged files can hold any number of refused values: only the first ones are logged.
const int kMaxNotedValues = 256;
// Group names are the client's own words (the longest has 13 characters). A section with a longer
// name is refused whole and kept as it is: every key of a section carries its name, so a long name
// over many keys would cost its length for each.
const int kMaxSectionNameLength = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One logical line from pos, as Qt's INI reader cuts them: blank space and ';' comments are
// skipped, a backslash carries the line on, quotes may span lines, and an unquoted ';' ends it.
bool readLine(const QByteArray& data, int& pos, int& lineStart, int& lineLength, int& equalsPos)
{
    const char* bytes = data.constData();
    const int size = data.size();
    bool inQuotes = false;
    equalsPos = -1;
    lineStart = pos;
    while (lineStart < size && isSpace(bytes[lineStart])) {
        ++lineStart;
    }
    int i = lineStart;
    while (i < size) {
        const char ch = bytes[i++];
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1) {
                equalsPos = i - 1;
            }
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char next = bytes[i++];
                if (i < size) {
                    const char after = bytes[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n')) {
                        ++i;
                    }
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == lineStart + 1) {
                while (i < size && bytes[i] != '\n' && bytes[i] != '\r') {
                    ++i;
                }
                while (i < size && isSpace(bytes[i])) {
                    ++i;
                }
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

// Appends the key's text: "%XX" and "%UXXXX" stand for one character, a backslash for '/'.
void unescapeKey(const QByteArray& data, int from, int to, QString& key)
{
    const char* bytes = data.constData();
    int i = from;
    while (i < to) {
        const char ch = bytes[i];
        if (ch == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch == '%' && i + 1 < to) {
            const int digits = bytes[i + 1] == 'U' ? 4 : 2;
            const int first = i + 1 + (digits == 4 ? 1 : 0);
            if (first + digits <= to) {
                int code = 0;
                for (int k = first; k < first + digits && code >= 0; ++k) {
                    const int digit = StringTool::hexValue(bytes[k]);
                    code = digit < 0 ? -1 : code * 16 + digit;
                }
                if (code >= 0) {
                    key += QChar(ushort(code));
                    i = first + digits;
                    continue;
                }
            }
        }
        key += QLatin1Char(ch);
        ++i;
    }
}

void escapeKey(const QString& key, QByteArray& result)
{
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
            || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += kHexDigits[ch / 16];
            result += kHexDigits[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                result += kHexDigits[(ch >> shift) & 0xF];
            }
        }
    }
}

void chopTrailingBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t'))) {
        --n;
    }
    text.truncate(n);
}

// A value's text, or its list when it has an unquoted comma: quotes, C escapes (\xHH..., octal),
// line continuations; unquoted blanks around an entry are dropped. Bytes are Latin-1.
bool unescapeValue(const QByteArray& data, int from, int to, QString& text, QStringList& list)
{
    static const char kEscapes[][2] = { { 'a', '\a' }, { 'b', '\b' }, { 'f', '\f' }, { 'n', '\n' }, { 'r', '\r' },
        { 't', '\t' }, { 'v', '\v' }, { '"', '"' }, { '?', '?' }, { '\'', '\'' }, { '\\', '\\' } };
    const char* bytes = data.constData();
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    int i = from;
    const auto skipBlanks = [&] {
        while (i < to && (bytes[i] == ' ' || bytes[i] == '\t')) {
            ++i;
        }
    };
    skipBlanks();
    int chopLimit = text.size();
    while (i < to) {
        const char ch = bytes[i];
        if (ch == '\\') {
            if (++i >= to) {
                break;
            }
            const char code = bytes[i++];
            bool simple = false;
            for (const auto& escape : kEscapes) {
                if (code == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                const bool hex = code == 'x' && i < to && StringTool::hexValue(bytes[i]) >= 0;
                if (hex || (code >= '0' && code <= '7')) {
                    ushort value = hex ? 0 : ushort(code - '0');
                    const int base = hex ? 16 : 8;
                    while (i < to) {
                        const int digit = StringTool::hexValue(bytes[i]);
                        if (digit < 0 || digit >= base) {
                            break;
                        }
                        value = ushort(value * base + digit);
                        ++i;
                    }
                    text += QChar(value);
                } else if ((code == '\n' || code == '\r') && i < to) {
                    const char next = bytes[i];
                    if ((next == '\n' || next == '\r') && next != code) {
                        ++i;
                    }
                }
            }
            chopLimit = text.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
        } else if (ch == ',' && !inQuotes) {
            if (!quoted) {
                chopTrailingBlanks(text, chopLimit);
            }
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
        } else {
            int j = i + 1;
            while (j < to && bytes[j] != '\\' && bytes[j] != '"' && bytes[j] != ',') {
                ++j;
            }
            text += QLatin1String(data.constData() + i, j - i);
            i = j;
        }
    }
    if (!quoted) {
        chopTrailingBlanks(text, chopLimit);
    }
    if (isList) {
        list.append(text);
    }
    return isList;
}

void escapeText(const QString& text, QByteArray& result)
{
    const int start = result.size();
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=') {
            needsQuotes = true;
        }
        // "\x4" then "1" would read back as "\x41".
        if (escapeNextIfHexDigit && StringTool::hexValue(ch < 0x80 ? char(ch) : 'g') >= 0) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else {
                result += char(ch);
            }
        }
    }
    if (needsQuotes || (start < result.size() && (result.at(start) == ' ' || result.endsWith(' ')))) {
        result.insert(start, '"');
        result += '"';
    }
}

// The integers of "@Size(w h)" and its kind, exactly count of them.
bool readIntegers(const QString& text, int prefixLength, int count, QVector<int>* values)
{
    const QVector<QStringRef> parts =
        text.midRef(prefixLength, text.size() - prefixLength - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != count) {
        return false;
    }
    for (const QStringRef& part : parts) {
        bool ok = false;
        values->append(part.toInt(&ok));
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A value in one of the forms the client writes; false for any other "@" form, "@Variant("
// above all, whose bytes only QDataStream could decode.
bool textToVariant(const QString& text, QVariant* value)
{
    if (!text.startsWith(QLatin1Char('@'))) {
        *value = text;
        return true;
    }
    if (text.startsWith(QLatin1String("@@"))) {
        *value = text.mid(1);
        return true;
    }
    if (!text.endsWith(QLatin1Char(')'))) {
        return false;
    }
    QVector<int> n;
    if (text.startsWith(QLatin1String("@ByteArray("))) {
        const QStringRef bytes = text.midRef(11, text.size() - 12);
        for (const QChar c : bytes) {
            if (c.unicode() > 0xFF) {
                return false;
            }
        }
        *value = bytes.toLatin1();
    } else if (text.startsWith(QLatin1String("@String("))) {
        *value = text.mid(8, text.size() - 9);
    } else if (text == QLatin1String("@Invalid()")) {
        *value = QVariant();
    } else if (text.startsWith(QLatin1String("@Size(")) && readIntegers(text, 6, 2, &n)) {
        *value = QSize(n.at(0), n.at(1));
    } else if (text.startsWith(QLatin1String("@Point(")) && readIntegers(text, 7, 2, &n)) {
        *value = QPoint(n.at(0), n.at(1));
    } else if (text.startsWith(QLatin1String("@Rect(")) && readIntegers(text, 6, 4, &n)) {
        *value = QRect(n.at(0), n.at(1), n.at(2), n.at(3));
    } else {
        return false;
    }
    return true;
}

bool listToVariant(const QStringList& list, QVariant* value)
{
    bool plain = true;
    for (const QString& entry : list) {
        if (entry.startsWith(QLatin1Char('@')) && !entry.startsWith(QLatin1String("@@"))) {
            plain = false;
        }
    }
    if (plain) {
        QStringList texts;
        texts.reserve(list.size());
        for (const QString& entry : list) {
            texts.append(entry.startsWith(QLatin1Char('@')) ? entry.mid(1) : entry);
        }
        *value = texts;
        return true;
    }
    QVariantList values;
    values.reserve(list.size());
    for (const QString& entry : list) {
        QVariant one;
        if (!textToVariant(entry, &one)) {
            return false;
        }
        values.append(one);
    }
    *value = values;
    return true;
}

QString variantToText(const QVariant& value, bool* ok)
{
    *ok = true;
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default:
        break;
    }
    // Everything else as its text (dates in ISO form): never "@Variant(", which this reader refuses.
    if (!value.canConvert<QString>()) {
        *ok = false;
        return QString();
    }
    QString text = value.toString();
    if (text.contains(QChar::Null)) {
        return QLatin1String("@String(") + text + QLatin1Char(')');
    }
    if (text.startsWith(QLatin1Char('@'))) {
        text.prepend(QLatin1Char('@'));
    }
    return text;
}

bool writeValue(const QVariant& value, QByteArray& line)
{
    const int type = value.userType();
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            line += "@Invalid()";
        }
        for (int i = 0; i < list.size(); ++i) {
            bool ok = false;
            const QString text = variantToText(list.at(i), &ok);
            if (!ok) {
                return false;
            }
            if (i > 0) {
                line += ", ";
            }
            escapeText(text, line);
        }
        return true;
    }
    bool ok = false;
    const QString text = variantToText(value, &ok);
    if (ok) {
        escapeText(text, line);
    }
    return ok;
}

void noteRefused(QIODevice& device, const QString& key, const QByteArray& raw)
{
    static QMutex mutex;
    static QSet<QString> noted;
    QMutexLocker locker(&mutex);
    if (noted.size() >= kMaxNotedValues) {
        return;
    }
    const auto* file = qobject_cast<QFile*>(&device);
    const QString fileName = file ? file->fileName() : QString();
    const QString id = fileName + QChar(0) + key + QChar(0) + QString::number(qHash(raw));
    if (noted.contains(id)) {
        return;
    }
    noted.insert(id);
    l.warn(nullptr) << "Refused a damaged or foreign settings value, its default is used:" << fileName << key
                    << "bytes:" << raw.size();
}

// A refused value as it will be written back: ended so that it cannot run into the next line
// (a value cut by the end of the file may hold an open quote or a trailing backslash), and so
// that it reads as the same text, still refused.
QByteArray closedRaw(QByteArray raw)
{
    const auto scan = [](const QByteArray& bytes, bool* dangling) {
        bool inQuotes = false;
        *dangling = false;
        for (int i = 0; i < bytes.size(); ++i) {
            if (bytes.at(i) == '\\') {
                *dangling = ++i >= bytes.size();
            } else if (bytes.at(i) == '"') {
                inQuotes = !inQuotes;
            }
        }
        return inQuotes;
    };
    bool dangling = false;
    if (scan(raw, &dangling)) {
        // Line breaks inside the quotes belong to the text: close the quotes after them.
        return raw + (dangling ? " \"" : "\"");
    }
    // Only a line break a trailing backslash carried on: blanks after a quoted part, a form
    // feed or a vertical tab are the value's text.
    int end = raw.size();
    while (end > 0 && (raw.at(end - 1) == '\n' || raw.at(end - 1) == '\r')) {
        --end;
    }
    raw.truncate(end);
    scan(raw, &dangling);
    if (dangling) {
        raw += ' ';
    }
    return raw;
}

// Numbered in file order, zero-padded so that the map keeps that order.
QString refusedId(int number)
{
    return QLatin1String(kRefusedPrefix) + QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0'));
}

// A key as QSettings names it: no empty levels, no slash at either end. In place: keys are many.
void normalizeKey(QString& key)
{
    QChar* chars = key.data();
    int kept = 0;
    for (int i = 0; i < key.size(); ++i) {
        if (chars[i] != QLatin1Char('/') || (kept > 0 && chars[kept - 1] != QLatin1Char('/'))) {
            chars[kept++] = chars[i];
        }
    }
    if (kept > 0 && chars[kept - 1] == QLatin1Char('/')) {
        --kept;
    }
    key.truncate(kept);
}

// The prefix of the keys of a section; "General" holds the keys outside any group.
QString sectionPrefix(const QByteArray& name)
{
    if (name.compare("general", Qt::CaseInsensitive) == 0) {
        return QString();
    }
    QString prefix;
    if (name.compare("%general", Qt::CaseInsensitive) == 0) {
        prefix = QString::fromLatin1(name.mid(1));
    } else {
        unescapeKey(name, 0, name.size(), prefix);
    }
    return prefix + QLatin1Char('/');
}

struct SectionLines
{
    QByteArray header;
    QByteArray lines;
};
} // namespace

QSettings::Format IniSettings::format()
{
    // "conf" as Qt's native format on Linux, so scope-based settings keep their file.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("conf"), &IniSettings::read, &IniSettings::write);
    return registered;
}

bool IniSettings::read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    // A UTF-8 byte order mark, which Qt's reader skips too.
    int pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QString section;
    int headerStart = 0;
    int headerEnd = 0;
    int sectionStart = 0;
    int sectionEnd = 0;
    bool sectionPending = false;
    // The lines of a section whose name is too long, kept as the file holds them.
    QByteArray block;
    bool inBlock = false;
    QHash<QString, QString> refusedIds;
    int refusedCount = 0;
    const auto endBlock = [&] {
        if (inBlock) {
            map.insert(refusedId(++refusedCount), QVariantList { block });
            block.clear();
            inBlock = false;
        }
    };
    int lineStart = 0;
    int lineLength = 0;
    int equalsPos = -1;
    while (readLine(data, pos, lineStart, lineLength, equalsPos)) {
        const int lineEnd = lineStart + lineLength;
        if (data.at(lineStart) == '[') {
            endBlock();
            // Named only when a key follows: a file of bare headers costs no text per line.
            const char* begin = data.constData() + lineStart;
            const auto* close = static_cast<const char*>(std::memchr(begin, ']', size_t(lineLength)));
            headerStart = lineStart;
            headerEnd = lineEnd;
            sectionStart = lineStart + 1;
            sectionEnd = close ? int(close - data.constData()) : lineEnd;
            sectionPending = true;
            continue;
        }
        if (equalsPos < 0) {
            continue;
        }
        if (sectionPending) {
            section = sectionPrefix(data.mid(sectionStart, sectionEnd - sectionStart).trimmed());
            sectionPending = false;
            if (section.size() > kMaxSectionNameLength + 1) {
                inBlock = true;
                block = data.mid(headerStart, headerEnd - headerStart) + kEndOfLine;
                noteRefused(device, section.left(kMaxSectionNameLength) + QStringLiteral("..."), block);
            }
        }
        if (inBlock) {
            // Each line whole up to its "=": its key unchanged when written back.
            block += QByteArray::fromRawData(data.constData() + lineStart, equalsPos - lineStart) + '='
                + closedRaw(data.mid(equalsPos + 1, lineEnd - equalsPos - 1)) + kEndOfLine;
            continue;
        }
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t')) {
            --keyEnd;
        }
        QString key;
        key.reserve(section.size() + keyEnd - lineStart);
        key += section;
        unescapeKey(data, lineStart, keyEnd, key);
        normalizeKey(key);
        QString text;
        QStringList list;
        const bool isList = unescapeValue(data, equalsPos + 1, lineEnd, text, list);
        QVariant value;
        const bool ours = key.startsWith(QLatin1String(kRefusedPrefix));
        if (!ours && (isList ? listToVariant(list, &value) : textToVariant(text, &value))) {
            map.insert(key, value);
            if (!refusedIds.isEmpty() && refusedIds.contains(key)) {
                map.remove(refusedIds.take(key));
            }
        } else {
            const QByteArray raw = closedRaw(data.mid(equalsPos + 1, lineEnd - equalsPos - 1));
            noteRefused(device, key, raw);
            if (!ours) {
                map.remove(key);
            }
            QString& id = refusedIds[key];
            if (id.isEmpty()) {
                id = refusedId(++refusedCount);
            }
            // Key and bytes as the file held them, in types QSettings copies and frees itself
            // (a value of a type of our own was left unfreed when QSettings let go of it).
            map.insert(id, QVariantList { key, raw });
        }
    }
    endBlock();
    return true;
}

bool IniSettings::write(QIODevice& device, const QSettings::SettingsMap& map)
{
    QMap<QString, SectionLines> sections;
    QByteArray blocks;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QString key = it.key();
        const bool refused = key.startsWith(QLatin1String(kRefusedPrefix));
        const QVariantList refusedValue = refused ? it.value().toList() : QVariantList();
        if (refused && refusedValue.size() == 1) {
            blocks += kEndOfLine + refusedValue.at(0).toByteArray();
            continue;
        }
        if (refused) {
            if (refusedValue.size() != 2) {
                continue;
            }
            key = refusedValue.at(0).toString();
            // A value set since replaces the refused one.
            if (map.contains(key)) {
                continue;
            }
        }
        // A group too long for a section name stays in the key, outside any section: the reader
        // would refuse a section of that name.
        const int slash = key.indexOf(QLatin1Char('/'));
        const bool grouped = slash >= 0 && slash <= kMaxSectionNameLength;
        const QString sectionName = grouped ? key.left(slash) : QString();
        QByteArray line;
        escapeKey(grouped ? key.mid(slash + 1) : key, line);
        line += '=';
        if (refused) {
            line += refusedValue.at(1).toByteArray();
        } else if (!writeValue(it.value(), line)) {
            l.error(nullptr) << "IniSettings::write: a value of this type cannot be written:" << key
                             << it.value().typeName();
            continue;
        }
        SectionLines& target = sections[sectionName];
        if (target.header.isEmpty()) {
            escapeKey(sectionName, target.header);
            if (target.header.isEmpty()) {
                target.header = "General";
            } else if (target.header.compare("general", Qt::CaseInsensitive) == 0) {
                target.header.prepend('%');
            }
            target.header = '[' + target.header + ']' + kEndOfLine;
        }
        target.lines += line + kEndOfLine;
    }
    QByteArray content;
    for (const SectionLines& section : qAsConst(sections)) {
        if (!content.isEmpty()) {
            content += kEndOfLine;
        }
        content += section.header + section.lines;
    }
    // Refused sections after the others, each after a blank line.
    content += content.isEmpty() ? blocks.mid(1) : blocks;
    return device.write(content) == content.size();
}
