#pragma once

#include <QList>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QLineEdit;

// Checks and colours the entries of the compose window's address lines (black valid, red not),
// and marks chosen addresses red. The colours are input-method formats of the line: its text and
// cursor never change.
class AddressFieldChecker
{
public:
    // The entries of a line: split at a comma and at most one white-space character, no empty parts.
    static QStringList splitEntries(const QString& text);
    // A bare address or a display name, one white-space character and the address in angle brackets.
    static bool isValidEntry(const QString& entry);
    // Colours every entry of the line; true when all are valid (an empty line too).
    static bool verifyEmails(QLineEdit* line);
    // The first entry of the text that is not valid, as the line colours it red; empty when none is.
    static QString firstInvalidEntry(const QString& text);
    // Marks the first occurrence of each address red in each of the lines.
    static void highlightAddresses(const QList<QLineEdit*>& lines, const QStringList& addresses);
};

// Appends a red range for the first match of `bare` in `text`, else of `withAlias`; a separator
// comma at the end of the match stays uncoloured.
void processLineEdit(const QRegExp& bare, const QRegExp& withAlias, const QString& text,
    QList<QTextLayout::FormatRange>& ranges);
// Replaces the line's colouring by the ranges.
void setLineEditTextFormat(QLineEdit* line, const QList<QTextLayout::FormatRange>& ranges);
