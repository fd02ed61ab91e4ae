/*
 * Reads address lines into entries with RecipientReader, judges each by isAddress and colours it
 * by its position in the text. verifyEmails and highlightAddresses collect format ranges and hand
 * them to setLineEditTextFormat, which replaces the colouring a line had, so the later of the two
 * calls decides what shows.
 */
#include "ui/compose/addressfieldchecker.h"

#include "share/tools/recipientreader.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTextCharFormat>

namespace {

QTextLayout::FormatRange range(const RecipientReader::Entry& entry, Qt::GlobalColor color)
{
    QTextCharFormat format;
    format.setForeground(QBrush(color, Qt::SolidPattern));
    QTextLayout::FormatRange result;
    result.start = entry.position;
    result.length = entry.length;
    result.format = format;
    return result;
}

} // namespace

bool AddressFieldChecker::isValidEntry(const QString& entry)
{
    // Text that reads as two entries fails even if both are addresses, and so does text with no
    // entry.
    const QList<RecipientReader::Entry> entries = RecipientReader::read(entry);
    return entries.size() == 1 && entries.first().isAddress();
}

bool AddressFieldChecker::verifyEmails(QLineEdit* line)
{
    if (!line) {
        return true;
    }
    bool result = true;
    QList<QTextLayout::FormatRange> ranges;
    for (const RecipientReader::Entry& entry : RecipientReader::read(line->text())) {
        const bool valid = entry.isAddress();
        // The loop goes on after an invalid entry, so that the rest get their colours too.
        result = result && valid;
        ranges << range(entry, valid ? Qt::black : Qt::red);
    }
    setLineEditTextFormat(line, ranges);
    return result;
}

QString AddressFieldChecker::firstInvalidEntry(const QString& text)
{
    for (const RecipientReader::Entry& entry : RecipientReader::read(text)) {
        if (!entry.isAddress()) {
            return entry.text.simplified();
        }
    }
    return QString();
}

void AddressFieldChecker::highlightAddresses(const QList<QLineEdit*>& lines, const QStringList& addresses)
{
    for (QLineEdit* line : lines) {
        if (!line) {
            continue;
        }
        const QList<RecipientReader::Entry> entries = RecipientReader::read(line->text());
        QList<QTextLayout::FormatRange> ranges;
        for (const QString& address : addresses) {
            for (const RecipientReader::Entry& entry : entries) {
                if (entry.isAddress() && entry.address == address) {
                    ranges << range(entry, Qt::red);
                    break;
                }
            }
        }
        // A line without a match keeps its present colours; sending no ranges would clear them.
        if (!ranges.isEmpty()) {
            setLineEditTextFormat(line, ranges);
        }
    }
}

void setLineEditTextFormat(QLineEdit* line, const QList<QTextLayout::FormatRange>& ranges)
{
    if (!line) {
        return;
    }
    QList<QInputMethodEvent::Attribute> attributes;
    for (const QTextLayout::FormatRange& each : ranges) {
        // QLineEdit counts a format's start from the cursor: for an entry at 10 with the cursor at
        // 25, -15 is sent and the line adds 25 again.
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat,
            each.start - line->cursorPosition(), each.length, each.format);
    }
    // The event carries neither pre-edit nor commit text, so only the formats change.
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(line, &event);
}
