#include "ui/compose/addressfieldchecker.h"

#include "utils.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextCharFormat>

namespace {

const QRegularExpression kEntrySeparator(QStringLiteral(",\\s?"));
// An address is put in escaped, and only after the line's start or a comma: "a+b@x.org" and
// "a.b@x.org" stand for themselves, and the tail of a longer address is no match.
const char kEmailRegExp[] = "(?:^|,)(\\s*%1\\s*)(?:,|$)";
const char kEmailWithAliasRegExp[] = "(?:^|,)(\\s*[^,]*\\s<%1>\\s*)(?:,|$)";

QTextLayout::FormatRange range(int start, int length, Qt::GlobalColor color)
{
    QTextCharFormat format;
    format.setForeground(QBrush(color, Qt::SolidPattern));
    QTextLayout::FormatRange result;
    result.start = start;
    result.length = length;
    result.format = format;
    return result;
}

bool matchesWhole(const char* pattern, const QString& text)
{
    return QRegExp(QLatin1String(pattern)).exactMatch(text);
}

} // namespace

QStringList AddressFieldChecker::splitEntries(const QString& text)
{
    return text.split(kEntrySeparator, Qt::SkipEmptyParts);
}

namespace {

// The entries of a line as it is coloured: split at the separators, a quoted display name that
// holds a comma joined again; each with its place in the text (-1 when not found again: a comma
// and a tab inside quotes).
QList<QPair<QString, int>> checkedEntries(const QString& text)
{
    const QStringList entries = AddressFieldChecker::splitEntries(text);
    QList<QPair<QString, int>> result;
    int searchFrom = 0;
    for (int i = 0; i < entries.size(); ++i) {
        QString entry = entries.at(i);
        // A quoted display name holding a comma was cut in two by the split.
        if (entry.count(QLatin1Char('"')) == 1 && i + 1 < entries.size()
            && entries.at(i + 1).contains(QLatin1Char('"'))) {
            const QString withBlank = entry + QStringLiteral(", ") + entries.at(i + 1);
            entry = text.indexOf(withBlank, searchFrom) >= 0 ? withBlank
                                                              : entry + QLatin1Char(',') + entries.at(i + 1);
            ++i;
        }
        const int position = text.indexOf(entry, searchFrom);
        if (position >= 0) {
            searchFrom = position + entry.length();
        }
        result << qMakePair(entry, position);
    }
    return result;
}

} // namespace

bool AddressFieldChecker::isValidEntry(const QString& entry)
{
    const QString simplified = entry.simplified();
    return matchesWhole(regexEmail, simplified) || matchesWhole(regexEmailWithAlias, simplified);
}

bool AddressFieldChecker::verifyEmails(QLineEdit* line)
{
    if (!line) {
        return true;
    }
    bool result = true;
    QList<QTextLayout::FormatRange> ranges;
    for (const auto& entry : checkedEntries(line->text())) {
        const bool valid = isValidEntry(entry.first);
        result = result && valid;
        // Not found again: no colour, the result stands.
        if (entry.second >= 0) {
            ranges << range(entry.second, entry.first.length(), valid ? Qt::black : Qt::red);
        }
    }
    setLineEditTextFormat(line, ranges);
    return result;
}

QString AddressFieldChecker::firstInvalidEntry(const QString& text)
{
    for (const auto& entry : checkedEntries(text)) {
        if (!isValidEntry(entry.first)) {
            return entry.first.simplified();
        }
    }
    return QString();
}

void AddressFieldChecker::highlightAddresses(const QList<QLineEdit*>& lines, const QStringList& addresses)
{
    QStringList texts;
    QList<QList<QTextLayout::FormatRange>> ranges;
    for (QLineEdit* line : lines) {
        texts << (line ? line->text() : QString());
        ranges << QList<QTextLayout::FormatRange>();
    }
    for (const QString& address : addresses) {
        const QString escaped = QRegExp::escape(address);
        const QRegExp bare(QString::fromLatin1(kEmailRegExp).arg(escaped));
        const QRegExp withAlias(QString::fromLatin1(kEmailWithAliasRegExp).arg(escaped));
        for (int i = 0; i < texts.size(); ++i) {
            if (!texts.at(i).isEmpty()) {
                processLineEdit(bare, withAlias, texts.at(i), ranges[i]);
            }
        }
    }
    for (int i = 0; i < lines.size(); ++i) {
        if (!ranges.at(i).isEmpty()) {
            setLineEditTextFormat(lines.at(i), ranges.at(i));
        }
    }
}

void processLineEdit(const QRegExp& bare, const QRegExp& withAlias, const QString& text,
    QList<QTextLayout::FormatRange>& ranges)
{
    QRegExp pattern = bare;
    if (pattern.indexIn(text) < 0) {
        pattern = withAlias;
        if (pattern.indexIn(text) < 0) {
            return;
        }
    }
    // The captured entry: white space around it included, the separators not.
    ranges << range(pattern.pos(1), pattern.cap(1).length(), Qt::red);
}

void setLineEditTextFormat(QLineEdit* line, const QList<QTextLayout::FormatRange>& ranges)
{
    if (!line) {
        return;
    }
    QList<QInputMethodEvent::Attribute> attributes;
    for (const QTextLayout::FormatRange& each : ranges) {
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
            each.start - line->cursorPosition(), each.length, each.format);
    }
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(line, &event);
}
