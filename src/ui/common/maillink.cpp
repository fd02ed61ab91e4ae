#include "ui/common/maillink.h"

#include "ui/common/plaintexthtml.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace {

QString decoded(const QByteArray& encoded)
{
    // With its size: a decoded NUL does not end the text.
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

bool isControl(ushort c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Control characters and line breaks (CR and LF among them) become blanks: one line, as a header
// holds it.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (isControl(c.unicode()) || isPlainTextLineBreak(c.unicode())) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

// The lines of a text, each break "\n"; other control characters but the tab are left out.
QString lines(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            continue;
        }
        if (isPlainTextLineBreak(c)) {
            result += QLatin1Char('\n');
        } else if (c == '\t' || !isControl(c)) {
            result += text.at(i);
        }
    }
    return result;
}

// Appends the comma-separated addresses of a decoded value to a line.
void addAddresses(QString* line, const QString& value)
{
    QStringList addresses = line->isEmpty() ? QStringList() : QStringList { *line };
    for (const QString& address : oneLine(value).split(QLatin1Char(','))) {
        if (!address.trimmed().isEmpty()) {
            addresses << address.trimmed();
        }
    }
    *line = addresses.join(QStringLiteral(", "));
}

} // namespace

MailLink MailLink::fromUrl(const QUrl& url)
{
    MailLink link;
    if (url.scheme() != QLatin1String("mailto")) {
        return link;
    }
    // Read from the encoded form: what was decoded, a "&", "=" or "," written as %26, %3D or %2C
    // in a value included, must not split it.
    const QByteArray rest = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveFragment);
    const int query = rest.indexOf('?');
    addAddresses(&link.to, decoded(query < 0 ? rest : rest.left(query)));
    if (query < 0) {
        return link;
    }
    bool subjectSeen = false;
    bool bodySeen = false;
    for (const QByteArray& field : rest.mid(query + 1).split('&')) {
        const int equals = field.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QString name = decoded(field.left(equals)).toLower();
        const QString value = decoded(field.mid(equals + 1));
        if (name == QLatin1String("to")) {
            addAddresses(&link.to, value);
        } else if (name == QLatin1String("cc")) {
            addAddresses(&link.cc, value);
        } else if (name == QLatin1String("bcc")) {
            addAddresses(&link.bcc, value);
        } else if (name == QLatin1String("subject") && !subjectSeen) {
            subjectSeen = true;
            link.subject = oneLine(value);
        } else if (name == QLatin1String("body") && !bodySeen) {
            bodySeen = true;
            link.body = lines(value);
        }
    }
    return link;
}
