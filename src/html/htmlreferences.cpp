#include "html/htmlreferences.h"
#include "html/htmlreferencenames.h"

#include <algorithm>

namespace {
// What a number 0x80-0x9F stands for: the HTML standard reads these as Windows-1252 did, and keeps
// the five that code page leaves unassigned.
// clang-format off
const ushort kWindows1252[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};
// clang-format on

bool isDigit(ushort c)
{
    return c >= '0' && c <= '9';
}

bool isAlphanumeric(ushort c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(ushort c)
{
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Byte order of two names.
int compare(const char* a, int aLength, const char* b, int bLength)
{
    const int common = std::min(aLength, bLength);
    for (int i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            return uchar(a[i]) - uchar(b[i]);
        }
    }
    return aLength - bLength;
}

int compareWith(int index, const char* name, int length)
{
    using namespace HtmlReferenceNames;
    return compare(kNames + kNameStarts[index], kNameStarts[index + 1] - kNameStarts[index], name, length);
}

// The index of the name `name` (`length` letters and digits, the first a letter), or -1.
int findName(const char* name, int length)
{
    using namespace HtmlReferenceNames;
    const int letter = name[0] <= 'Z' ? name[0] - 'A' : name[0] - 'a' + 26;
    int low = kFirstByLetter[letter];
    int high = kFirstByLetter[letter + 1];
    while (low < high) {
        const int middle = (low + high) / 2;
        const int order = compareWith(middle, name, length);
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return -1;
}

// The index of the legacy name that `name` begins with, or -1. The last legacy name that does not
// come after `name` is the one when any is: none begins another.
int findLegacyName(const char* name, int length)
{
    using namespace HtmlReferenceNames;
    int low = 0;
    int high = kLegacyCount;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (compareWith(kLegacyNames[middle], name, length) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) {
        return -1;
    }
    const int index = kLegacyNames[low - 1];
    const int size = kNameStarts[index + 1] - kNameStarts[index];
    return size <= length && compare(kNames + kNameStarts[index], size, name, size) == 0 ? index : -1;
}

HtmlReferences::Reference named(const QChar* text, int size, HtmlReferences::Context context)
{
    using namespace HtmlReferenceNames;
    // Names are letters and digits, the first a letter; none is longer than kLongestName.
    int end = 1;
    while (end < size && end <= kLongestName + 1 && isAlphanumeric(text[end].unicode())) {
        ++end;
    }
    const int run = end - 1;
    if (run == 0 || isDigit(text[1].unicode())) {
        return {};
    }
    char name[kLongestName + 1];
    for (int i = 0; i < std::min(run, kLongestName); ++i) {
        name[i] = char(text[1 + i].unicode());
    }
    // A name that ends in ";" matches only when the ";" follows the whole run.
    int index = run <= kLongestName && end < size && text[end] == QLatin1Char(';') ? findName(name, run) : -1;
    int length = run + 1;
    if (index < 0) {
        // Otherwise the legacy name the run begins with.
        index = findLegacyName(name, std::min(run, kLongestLegacyName));
        if (index < 0) {
            return {};
        }
        length = kNameStarts[index + 1] - kNameStarts[index];
        // In an attribute value "&copy=" and "&copyx" are text (query strings).
        if (context == HtmlReferences::InAttribute && 1 + length < size
            && (text[1 + length] == QLatin1Char('=') || isAlphanumeric(text[1 + length].unicode()))) {
            return {};
        }
    }
    const quint32 characters = kCharacters[index];
    const quint32 second = characters >> kSecondShift;
    return { 1 + length, characters & kFirstMask, second == 0 ? 0u : uint(kSecondCharacters[second - 1]) };
}

HtmlReferences::Reference numeric(const QChar* text, int size)
{
    int i = 2;
    const bool hex = i < size && (text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'));
    if (hex) {
        ++i;
    }
    const int digits = i;
    uint code = 0;
    for (; i < size; ++i) {
        const ushort c = text[i].unicode();
        const int digit = hex ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
        if (digit < 0) {
            break;
        }
        // Past the last code point it stays out of range, however many digits follow.
        code = std::min<uint>(code * (hex ? 16 : 10) + uint(digit), 0x110000);
    }
    if (i == digits) {
        return {}; // "&#" or "&#x" without digits is text
    }
    if (i < size && text[i] == QLatin1Char(';')) {
        ++i;
    }
    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        code = QChar::ReplacementCharacter;
    } else if (code >= 0x80 && code <= 0x9f) {
        code = kWindows1252[code - 0x80];
    }
    return { i, code, 0 };
}

void append(QString* text, uint code)
{
    if (QChar::requiresSurrogates(code)) {
        *text += QChar(QChar::highSurrogate(code));
        *text += QChar(QChar::lowSurrogate(code));
    } else {
        *text += QChar(ushort(code));
    }
}
} // namespace

HtmlReferences::Reference HtmlReferences::read(const QChar* text, int size, Context context)
{
    if (size < 2) {
        return {};
    }
    return text[1] == QLatin1Char('#') ? numeric(text, size) : named(text, size, context);
}

QString HtmlReferences::decode(const QChar* text, int size, Context context)
{
    QString result;
    result.reserve(size);
    int done = 0;
    for (int i = 0; i < size; ++i) {
        if (text[i] != QLatin1Char('&')) {
            continue;
        }
        const Reference reference = read(text + i, size - i, context);
        if (reference.length == 0) {
            continue;
        }
        result.append(text + done, i - done);
        append(&result, reference.first);
        if (reference.second != 0) {
            append(&result, reference.second);
        }
        i += reference.length - 1;
        done = i + 1;
    }
    result.append(text + done, size - done);
    return result;
}
