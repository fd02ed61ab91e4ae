#pragma once

#include "database/emailenums.h"

#include <QString>

class QTextDocument;

// The header block above a shown message: an importance line for other than normal
// importance, then From, Sent Date, Subject and To, and Cc and Bcc when not empty. The
// values are escaped, so an address such as "A <a@x>" shows as written, and shown as outside
// words are (OutsideText): no direction control, cut to what the box can show.
class MessageHeader
{
public:
    // The importance icon is added to the document that will show the HTML.
    static QString html(QTextDocument* document, const QString& from, const QString& date, const QString& subject,
        const QString& to, const QString& cc, const QString& bcc, MessageImportance importance);
};
