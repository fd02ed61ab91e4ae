#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QLineEdit;

// Checks and colours the entries of the compose window's address lines (black valid, red not),
// and marks chosen addresses red. The entries are read as RecipientReader reads them. The
// colours are input-method formats of the line: its text and cursor never change.
class AddressFieldChecker
{
public:
    // One entry that is an address: bare, or a display name and the address in angle brackets.
    static bool isValidEntry(const QString& entry);
    // Colours every entry of the line; true when all are valid (an empty line too).
    static bool verifyEmails(QLineEdit* line);
    // The first entry of the text that is not valid, as the line colours it red; empty when none is.
    static QString firstInvalidEntry(const QString& text);
    // Marks the first entry of each line whose address is one of `addresses` (compared exactly).
    static void highlightAddresses(const QList<QLineEdit*>& lines, const QStringList& addresses);
};

// Replaces the line's colouring by the ranges.
void setLineEditTextFormat(QLineEdit* line, const QList<QTextLayout::FormatRange>& ranges);
