// MimeParser: the message's text, HTML and attachments from the parts of its MIME tree.
#include "mime/mimeparser.h"

#include "mime/headerwords.h"
#include "mime/htmltext.h"
#include "mime/mimecontent.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QHash>
#include <QIODevice>
#include <QMimeDatabase>
#include <QUrl>

#include <memory>

static Log::Logger l("MimeParser");

namespace {
constexpr qint64 kMaxSubjectHead = 64 * 1024;
constexpr int kMaxSubjectName = 120;
const char kHtmlTemplate[] = "<html><head></head><body style=\"background: white; font-size: 15px;\"><p>%2</p>"
                             "<img src=\"%1\"></body></html>";

// The Subject of a stored message file (a message/rfc822 part), read from its header block.
QString storedMessageSubject(const QString& path)
{
    const std::unique_ptr<QIODevice> device = openAttachmentDevice(path);
    if (!device) {
        return QString();
    }
    QByteArray head = device->read(kMaxSubjectHead);
    head.replace("\r\n", "\n");
    const int end = head.indexOf("\n\n");
    if (end >= 0) {
        head.truncate(end);
    }
    QByteArray field;
    const auto subjectOf = [](const QByteArray& field) {
        const int colon = field.indexOf(':');
        return colon > 0 && field.left(colon).trimmed().toLower() == "subject"
            ? decodeData(field.mid(colon + 1).trimmed())
            : QString();
    };
    for (const QByteArray& line : head.split('\n')) {
        if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            field += line;
            continue;
        }
        const QString subject = subjectOf(field);
        if (!subject.isNull()) {
            return subject;
        }
        field = line;
    }
    return subjectOf(field);
}

// The name a file part is shown and saved under: its own, a forwarded message's subject, or one
// made from its type.
QString attachmentName(const MimePartHeader& part, const QString& path)
{
    const QString name = part.fileName();
    if (!name.isEmpty()) {
        return name;
    }
    if (part.isMessage()) {
        QString subject = storedMessageSubject(path).simplified().left(kMaxSubjectName);
        for (QChar& c : subject) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
                c = QLatin1Char('_');
            }
        }
        return (subject.isEmpty() ? QStringLiteral("message") : subject) + QStringLiteral(".eml");
    }
    if (part.type == "text/calendar") {
        return createUuid() + QStringLiteral(".ics");
    }
    const QString suffix = QMimeDatabase().mimeTypeForName(QString::fromLatin1(part.type)).preferredSuffix();
    return suffix.isEmpty() ? QStringLiteral("attachment") : QStringLiteral("attachment.") + suffix;
}

// A text body in its charset, UTF-8 when it names none we know; a NUL shows as U+FFFD.
QString bodyText(const MimePartHeader& header, const QByteArray& body)
{
    return decodeData(header.charset().constData(), body);
}

// Text parts one after the other, each beginning on a line of its own.
void appendText(QString* text, const QString& part)
{
    if (part.isEmpty()) {
        return;
    }
    if (!text->isEmpty() && !text->endsWith(QLatin1Char('\n')) && !text->endsWith(QLatin1Char('\r'))) {
        text->append(QLatin1String("\r\n"));
    }
    text->append(part);
}

bool endsReference(QChar c)
{
    return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('<')
        || c == QLatin1Char('>') || c == QLatin1Char('(') || c == QLatin1Char(')');
}

// Every "cid:" URL (RFC 2392; the scheme in any case) whose whole Content-ID, as written or with
// its %-escapes decoded, is a key of `paths` becomes that path; `used` gets the ids replaced.
QString resolveReferences(const QString& html, const QHash<QString, QString>& paths, QSet<QString>* used)
{
    QString out;
    out.reserve(html.size());
    int from = 0;
    for (;;) {
        const int at = html.indexOf(QLatin1String("cid:"), from, Qt::CaseInsensitive);
        if (at < 0) {
            break;
        }
        int end = at + 4;
        while (end < html.size() && !endsReference(html.at(end))) {
            ++end;
        }
        const QString id = html.mid(at + 4, end - at - 4);
        auto found = paths.constFind(id);
        if (found == paths.cend() && id.contains(QLatin1Char('%'))) {
            found = paths.constFind(QUrl::fromPercentEncoding(id.toUtf8()));
        }
        if (found == paths.cend()) {
            out.append(html.midRef(from, end - from));
        } else {
            out.append(html.midRef(from, at - from));
            out.append(found.value());
            used->insert(found.key());
        }
        from = end;
    }
    out.append(html.midRef(from));
    return out;
}

QString contentIdOf(const MimePartHeader& header)
{
    QString id = QString::fromLatin1(header.contentId).trimmed();
    if (id.startsWith(QLatin1Char('<')) && id.endsWith(QLatin1Char('>'))) {
        id = id.mid(1, id.size() - 2);
    }
    return id;
}
} // namespace

void MimeParser::buildMessage()
{
    parseTopHeader();
    QString text;
    QString html;
    bool hasBody = false;
    QList<int> files;
    for (int i = 0; i < m_tree.parts.size() && !m_stop; ++i) {
        const MimeTreePart& part = m_tree.parts.at(i);
        if (part.role == MimePartHeader::Text) {
            appendText(&text, bodyText(part.header, part.body));
            hasBody = true;
        } else if (part.role == MimePartHeader::Html) {
            html += bodyText(part.header, part.body);
            hasBody = true;
        } else if (part.role == MimePartHeader::File && !part.file.isEmpty()) {
            files.append(i);
        }
    }
    if (!hasBody) {
        // No text part: the first one a reader would show as the body is, though it has a name.
        for (int n = 0; n < files.size(); ++n) {
            const MimeTreePart& part = m_tree.parts.at(files.at(n));
            const bool plain = part.header.type == "text/plain";
            if ((plain || part.header.type == "text/html") && part.header.dispositionType() != "attachment") {
                const std::unique_ptr<QIODevice> device = openAttachmentDevice(part.file);
                if (!device) {
                    l.warn(this) << "cannot read back a text part's file";
                    break;
                }
                (plain ? text : html) = bodyText(part.header, device->readAll());
                files.removeAt(n);
                break;
            }
        }
    }
    // From the sender's HTML: nothing of the stored paths below may become text.
    if (text.isEmpty() && !html.isEmpty()) {
        text = HtmlText::plainText(html);
    }
    m_message.setEmailText(text);

    // Inline images by Content-ID, the first of an id; the HTML shows them by "cid:" references.
    QHash<QString, QString> inlinePaths;
    QString firstInline;
    for (const int index : qAsConst(files)) {
        const MimePartHeader& header = m_tree.parts.at(index).header;
        if (header.isInline()) {
            const QString id = contentIdOf(header);
            if (!inlinePaths.contains(id)) {
                inlinePaths.insert(id, storedFileRelativePath(m_tree.parts.at(index).file));
            }
            if (firstInline.isNull()) {
                firstInline = id;
            }
        }
    }
    QSet<QString> shown;
    if (html.isEmpty() && !firstInline.isNull()) {
        // The plain text goes in as text: nothing of it may become markup.
        html = QString::fromLatin1(kHtmlTemplate).arg(inlinePaths.value(firstInline), text.toHtmlEscaped());
        shown.insert(firstInline);
    } else if (!inlinePaths.isEmpty()) {
        html = resolveReferences(html, inlinePaths, &shown);
    }
    m_html = html;

    // Every file part is an attachment; an inline image that nothing shows is listed as a file.
    for (const int index : qAsConst(files)) {
        const MimeTreePart& part = m_tree.parts.at(index);
        MimeAttachment attachment;
        const QString id = contentIdOf(part.header);
        const QString relativePath = storedFileRelativePath(part.file);
        if (part.header.isInline() && shown.contains(id) && inlinePaths.value(id) == relativePath) {
            attachment.setType(MimeAttachment::Inline);
            attachment.setContentFileName(relativePath);
        } else {
            attachment.setContentFileName(part.file);
        }
        attachment.setFileName(attachmentName(part.header, part.file));
        m_message.addAttachment(attachment);
        m_usedAttachmentPaths.insert(part.file);
    }
}
