#pragma once

#include <QString>

class QUrl;

// What a mail link ("mailto:", RFC 6068) clicked in a message asks a new letter to hold: the
// addresses of its path and of its "to" fields for To, "cc" and "bcc" for their lines, "subject"
// and "body" for the subject and the text. Names of fields are read in any case; every other field
// is left out, so that no link gives the letter a header of its own. Values are percent-decoded as
// UTF-8; no line break stays in an address or the subject.
struct MailLink
{
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    // Plain text, its lines separated by "\n".
    QString body;

    // An empty link for a URL of another scheme.
    static MailLink fromUrl(const QUrl& url);
};
