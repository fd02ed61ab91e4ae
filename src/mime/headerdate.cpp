#include "mime/headerdate.h"

#include <QStringList>

#include <utility>

namespace {
const char* const kMonthNames[] = { "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov",
    "dec", "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
    "november", "december" };
const char* const kDayNames[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };

// Zone names as hours and minutes east of UTC. Military letters other than Z are not here:
// RFC 1123 found their signs written the wrong way round, so they say nothing.
const struct
{
    const char* name;
    int hhmm;
} kZones[] = { { "UT", 0 }, { "UTC", 0 }, { "GMT", 0 }, { "Z", 0 }, { "AST", -400 }, { "ADT", -300 },
    { "EST", -500 }, { "EDT", -400 }, { "CST", -600 }, { "CDT", -500 }, { "MST", -700 }, { "MDT", -600 },
    { "PST", -800 }, { "PDT", -700 } };

// Only ASCII counts: a byte outside it is no blank, digit or letter of a date.
bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F);
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

QString asciiCase(QString text, bool upper)
{
    for (QChar& c : text) {
        const ushort u = c.unicode();
        if (upper && u >= 'a' && u <= 'z') {
            c = QChar(ushort(u - 32));
        } else if (!upper && u >= 'A' && u <= 'Z') {
            c = QChar(ushort(u + 32));
        }
    }
    return text;
}

QStringList words(const QString& text)
{
    QStringList list;
    int start = -1;
    for (int i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || isBlank(text.at(i));
        if (blank && start >= 0) {
            list.append(text.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return list;
}

int monthOf(const QString& lowerName)
{
    for (int i = 0; i < 24; ++i) {
        if (lowerName == QLatin1String(kMonthNames[i])) {
            return i % 12 + 1;
        }
    }
    return 0;
}

bool isDayName(const QString& word)
{
    const QString lower = asciiCase(word, false);
    for (const char* name : kDayNames) {
        if (lower == QLatin1String(name)) {
            return true;
        }
    }
    return false;
}

enum class Number { None, Fits, TooLarge };

// A whole number as Python's int() reads one: a sign, then digits with single underscores
// between them. TooLarge is beyond any date or zone, so it makes the date invalid.
Number readNumber(const QString& text, qint64* value)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return Number::None;
    }
    qint64 n = 0;
    bool large = false;
    bool afterDigit = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isDigit(c)) {
            if (n > 100000000000000LL) {
                large = true;
            } else {
                n = n * 10 + (c.unicode() - '0');
            }
            afterDigit = true;
        } else if (c == QLatin1Char('_') && afterDigit && i + 1 < text.size() && isDigit(text.at(i + 1))) {
            afterDigit = false;
        } else {
            return Number::None;
        }
    }
    *value = negative ? -n : n;
    return large ? Number::TooLarge : Number::Fits;
}
} // namespace

QDateTime parseHeaderDate(const QString& text)
{
    QStringList data = words(text);
    if (data.isEmpty()) {
        return QDateTime();
    }
    // The blank after the weekday's comma is optional.
    if (data.first().endsWith(QLatin1Char(',')) || isDayName(data.first())) {
        data.removeFirst();
    } else {
        const int comma = data.first().lastIndexOf(QLatin1Char(','));
        if (comma >= 0) {
            data.first().remove(0, comma + 1);
        }
    }
    // RFC 850: "03-Jun-14 14:05:09 GMT".
    if (data.size() == 3) {
        const QStringList parts = data.first().split(QLatin1Char('-'));
        if (parts.size() == 3) {
            data = parts + data.mid(1);
        }
    }
    // A zone written against the time, or none.
    if (data.size() == 4) {
        const QString last = data.at(3);
        int sign = last.indexOf(QLatin1Char('+'));
        if (sign == -1) {
            sign = last.indexOf(QLatin1Char('-'));
        }
        if (sign > 0) {
            data[3] = last.left(sign);
            data.append(last.mid(sign));
        } else {
            data.append(QString());
        }
    }
    if (data.size() < 5) {
        return QDateTime();
    }
    QString day = data.at(0);
    QString monthName = asciiCase(data.at(1), false);
    QString year = data.at(2);
    QString time = data.at(3);
    QString zone = data.at(4);
    if (day.isEmpty() || monthName.isEmpty() || year.isEmpty()) {
        return QDateTime();
    }
    int month = monthOf(monthName);
    if (month == 0) {
        // The month before the day.
        std::swap(day, monthName);
        monthName = asciiCase(monthName, false);
        month = monthOf(monthName);
        if (month == 0) {
            return QDateTime();
        }
    }
    if (day.endsWith(QLatin1Char(','))) {
        day.chop(1);
    }
    // The year after the time, as ctime writes it.
    if (year.indexOf(QLatin1Char(':')) > 0) {
        std::swap(year, time);
    }
    if (year.endsWith(QLatin1Char(','))) {
        year.chop(1);
        if (year.isEmpty()) {
            return QDateTime();
        }
    }
    if (!isDigit(year.at(0))) {
        std::swap(year, zone);
    }
    if (time.endsWith(QLatin1Char(','))) {
        time.chop(1);
    }
    QStringList clock = time.split(QLatin1Char(':'));
    if (clock.size() == 1 && time.contains(QLatin1Char('.'))) {
        clock = time.split(QLatin1Char('.'));
        if (clock.size() != 2 && clock.size() != 3) {
            return QDateTime();
        }
    } else if (clock.size() != 2 && clock.size() != 3) {
        return QDateTime();
    }
    if (clock.size() == 2) {
        clock.append(QStringLiteral("0"));
    }
    qint64 values[5] = {};
    const QString* const fields[5] = { &year, &day, &clock.at(0), &clock.at(1), &clock.at(2) };
    for (int i = 0; i < 5; ++i) {
        if (readNumber(*fields[i], &values[i]) != Number::Fits) {
            return QDateTime();
        }
    }
    qint64 y = values[0];
    if (y < 100) {
        y += y > 68 ? 1900 : 2000;
    }
    // A zone that is neither a name nor a number, or "-0000", says nothing: the clock is UTC.
    zone = asciiCase(zone, true);
    qint64 hhmm = 0;
    bool named = false;
    for (const auto& known : kZones) {
        if (zone == QLatin1String(known.name)) {
            hhmm = known.hhmm;
            named = true;
        }
    }
    if (!named && readNumber(zone, &hhmm) == Number::TooLarge) {
        return QDateTime();
    }
    const qint64 magnitude = hhmm < 0 ? -hhmm : hhmm;
    const qint64 offset = (hhmm < 0 ? -1 : 1) * ((magnitude / 100) * 3600 + (magnitude % 100) * 60);
    if (offset <= -86400 || offset >= 86400 || y < 1 || y > 9999) {
        return QDateTime();
    }
    const QDate date(int(y), month, 1);
    if (values[1] < 1 || values[1] > date.daysInMonth() || values[2] < 0 || values[2] > 23 || values[3] < 0
        || values[3] > 59 || values[4] < 0 || values[4] > 59) {
        return QDateTime();
    }
    // Date and time are read apart: a clock time that the local zone skips is still a UTC time.
    return QDateTime(QDate(int(y), month, int(values[1])), QTime(int(values[2]), int(values[3]), int(values[4])),
        Qt::UTC)
        .addSecs(-offset);
}
