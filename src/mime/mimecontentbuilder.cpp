#include "mimecontentbuilder.h"

#include "importexport/importexportutils.h"
#include "mime/headerwords.h"
#include "mime/mimecontent.h"
#include "share/encdec/mimeencryptor.h"
#include "share/tools/log/logger.h"
#include "share/tools/securerandom.h"

#include <QIODevice>
#include <QMimeDatabase>
#include <QMutex>
#include <QRegularExpression>

#include <mimetic/mimetic.h>

#include <memory>
#include <sstream>

static Log::Logger l("MimeMessage");

namespace {
// Reads of a stored attachment file.
constexpr qint64 kReadSize = 819200;
// Text between placeholders goes out in pieces of about this size.
constexpr int kChunkSize = 1 << 20;
// The bytes of a file whose kind is looked at.
constexpr qint64 kSniffSize = 4096;

// mimetic draws boundaries from a shared counter: one tree at a time in the process.
QMutex& treeMutex()
{
    static QMutex mutex;
    return mutex;
}

// Where the text goes: the device, through the end-to-end encryptor when there is one.
class Sink
{
public:
    Sink(QIODevice* device, MimeEncryptor* encryptor)
        : m_device(device)
        , m_encryptor(encryptor)
    { }

    // True when all of `data` was taken. The encryptor may return nothing for a piece, which
    // counts as success as long as it reports no error. Without an encryptor `final` has no
    // effect.
    bool put(const QByteArray& data, bool final = false)
    {
        if (!m_encryptor) {
            return data.isEmpty() || m_device->write(data) == data.size();
        }
        bool ok = false;
        const QByteArray encrypted = m_encryptor->encrypt(data, final, &ok);
        return ok && (encrypted.isEmpty() || m_device->write(encrypted) == encrypted.size());
    }

    // An empty final piece tells the encryptor that the text has ended; plain output needs no
    // closing step.
    bool finish() { return !m_encryptor || put(QByteArray(), true); }

private:
    QIODevice* m_device;
    MimeEncryptor* m_encryptor;
};

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The stored file's name: the text after the last "/" of its path, without anything
// that could leave the angle brackets of a Content-ID or break its line.
QString storedName(const MimeAttachment& attachment)
{
    const QString path = attachment.contentFileName();
    // Without a "/" lastIndexOf() gives -1, so mid(0) keeps the whole path; "a/b/abcd" gives
    // "abcd".
    QString name = replaceControlCharacters(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('>'));
    return name;
}

// The image subtype from the display name's extension as written; "png" when there is none,
// or when it holds anything but the characters of a media type name.
QString imageSubtype(const QString& fileName)
{
    static const QRegularExpression typeName(QStringLiteral("^[A-Za-z0-9!#$&^_.+-]+$"));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1);
    // "photo." has an empty extension, which the pattern refuses, so it becomes "png" just like a
    // name without a dot.
    return typeName.match(extension).hasMatch() ? extension : QStringLiteral("png");
}

// The media type of a file part: what its name says, else what its first bytes show, so that a
// forwarded PDF goes out as what it was received as; anything else is application/octet-stream.
mimetic::ContentType attachmentType(const MimeAttachment& attachment)
{
    const QMimeDatabase types;
    // MatchExtension looks at the name alone and opens nothing. The stored file is read only when
    // the name yields the default type; if it cannot be opened, `head` stays empty and the part
    // goes out as application/octet-stream.
    QMimeType type = types.mimeTypeForFile(attachment.fileName(), QMimeDatabase::MatchExtension);
    if (type.isDefault()) {
        QByteArray head;
        if (const std::unique_ptr<QIODevice> file = openAttachmentDevice(attachment.contentFileName())) {
            head = file->read(kSniffSize);
        }
        // A file's magic numbers only: that its bytes read as text says little of what it is.
        const QMimeType sniffed = head.isEmpty() ? QMimeType() : types.mimeTypeForData(head);
        if (sniffed.isValid() && !sniffed.inherits(QStringLiteral("text/plain"))) {
            type = sniffed;
        }
    }
    const QStringList parts = type.name().split(QLatin1Char('/'));
    if (!type.isValid() || type.isDefault() || parts.size() != 2) {
        return mimetic::ContentType("application", "octet-stream");
    }
    return mimetic::ContentType(parts.at(0).toStdString(), parts.at(1).toStdString());
}

// Ids "a" and "b" become "<a> <b> ": a blank follows each id, the last one included.
QByteArray idList(const QStringList& ids)
{
    QByteArray value;
    for (const QString& id : ids) {
        value += '<' + replaceControlCharacters(id).toUtf8() + "> ";
    }
    return value;
}

// Appends without looking for a field of the same name, so a second call with that name produces a
// second field.
void addField(mimetic::MimeEntity* entity, const char* name, const QByteArray& value)
{
    entity->header().push_back(mimetic::Field(name, toStd(value)));
}
} // namespace

// The builder works on a MimeMessage of its own because processInlineImages() rewrites the HTML in
// it. The token is 16 random bytes as 32 hexadecimal characters; write() refuses to run when it is
// empty. The attachment list is taken once, so an index means the same file from the building of
// the tree to the streaming.
MimeContentBuilder::MimeContentBuilder(const MimeMessage& message, Purpose purpose)
    : m_message(message)
    , m_purpose(purpose)
    , m_token(BrevantMail::SecureRandom::getRandomData(16).toHex())
    , m_attachments(message.attachments())
{ }

// Index 2 gives "attach-", the token, "-2" and CR LF. write() searches for the part before the
// number and reads the digits up to the line end, so a change of this form must be made there too.
QByteArray MimeContentBuilder::placeholder(int index) const
{
    return "attach-" + m_token + '-' + QByteArray::number(index) + "\r\n";
}

// The plain text goes in first because readers of multipart/alternative prefer the last part they
// can show. With inline images that last part is a multipart/related holding the HTML and its
// images; without them it is the HTML alone.
mimetic::MultipartAlternative* MimeContentBuilder::createTextHtmlEntity()
{
    auto* alternative = new mimetic::MultipartAlternative;
    if (!m_message.emailText().isEmpty()) {
        alternative->body().parts().push_back(
            generateTextEntiry(m_message.emailText(), QStringLiteral("text/plain"), QStringLiteral("utf-8")));
    }
    if (m_message.inlineAttachments().isEmpty()) {
        if (!m_message.emailHtml().isEmpty()) {
            alternative->body().parts().push_back(
                generateTextEntiry(m_message.emailHtml(), QStringLiteral("text/html"), QStringLiteral("utf-8")));
        }
        return alternative;
    }
    auto* related = new mimetic::MultipartEntity;
    // The content type is fetched, changed and set again rather than built anew, so that the
    // boundary parameter mimetic gave it survives.
    mimetic::ContentType type = related->header().contentType();
    type.type("multipart");
    type.subtype("related");
    related->header().contentType(type);
    // This must run before the HTML part is made, since it changes the HTML in m_message; made
    // earlier, the part would still point at file paths. push_front() then puts the HTML ahead of
    // the images, as the first part of multipart/related is taken as its root.
    processInlineImages(related);
    related->body().parts().push_front(
        generateTextEntiry(m_message.emailHtml(), QStringLiteral("text/html"), QStringLiteral("utf-8")));
    alternative->body().parts().push_back(related);
    return alternative;
}

// Relies on the inline attachments standing first in m_attachments, so that i indexes both lists.
// For the stored name "abcd", src="a/b/abcd" becomes src="cid:abcd", which matches the Content-ID
// that imagePart() derives from the same storedName().
void MimeContentBuilder::processInlineImages(mimetic::MultipartEntity* related)
{
    QString html = m_message.emailHtml();
    const int count = m_message.inlineAttachments().size();
    for (int i = 0; i < count; ++i) {
        const QString name = storedName(m_attachments.at(i));
        // The path pattern needs two leading characters. A shorter name leaves the HTML as it is,
        // but its image part is still added.
        if (name.size() >= 2) {
            const QString relative = QStringLiteral("%1/%2/%3").arg(name.at(0)).arg(name.at(1)).arg(name);
            html.replace(QStringLiteral("src=\"%1\"").arg(relative), QStringLiteral("src=\"cid:%1\"").arg(name));
        }
        related->body().parts().push_back(imagePart(i));
    }
    m_message.setEmailHtml(html);
}

mimetic::MimeEntity* MimeContentBuilder::imagePart(int index) const
{
    const MimeAttachment& attachment = m_attachments.at(index);
    auto* part = new mimetic::MimeEntity;
    part->header().contentType(mimetic::ContentType("image", imageSubtype(attachment.fileName()).toStdString()));
    part->header().contentTransferEncoding(mimetic::ContentTransferEncoding("base64"));
    mimetic::ContentDisposition disposition("inline");
    disposition.param("filename", toStd(encodeParameterValue(attachment.fileName())));
    part->header().contentDisposition(disposition);
    addField(part, "Content-ID", '<' + storedName(attachment).toUtf8() + '>');
    // The header already announces base64, while the body is only the marker line; write()
    // supplies the encoded bytes.
    part->body().assign(toStd(placeholder(index)));
    return part;
}

mimetic::MimeEntity* MimeContentBuilder::attachmentPart(int index) const
{
    const QByteArray name = encodeParameterValue(m_attachments.at(index).fileName());
    auto* part = new mimetic::MimeEntity;
    mimetic::ContentType type = attachmentType(m_attachments.at(index));
    // The name goes out twice, here and as the disposition's "filename", since mail readers differ
    // in which of the two they use.
    type.param("name", toStd(name));
    part->header().contentType(type);
    part->header().contentTransferEncoding(mimetic::ContentTransferEncoding("base64"));
    mimetic::ContentDisposition disposition("attachment");
    disposition.param("filename", toStd(name));
    part->header().contentDisposition(disposition);
    part->body().assign(toStd(placeholder(index)));
    return part;
}

void MimeContentBuilder::addMessageIdRelatedHeaders(mimetic::MimeEntity* entity) const
{
    if (!m_message.messageId().isEmpty()) {
        addField(entity, "Message-ID", '<' + replaceControlCharacters(m_message.messageId()).toUtf8() + '>');
    }
    if (!m_message.inReplyTo().isEmpty()) {
        addField(entity, "In-Reply-To", idList(m_message.inReplyTo()));
    }
    if (!m_message.references().isEmpty()) {
        addField(entity, "References", idList(m_message.references()));
    }
}

void MimeContentBuilder::addHeaders(
    mimetic::MimeEntity* top, const QDateTime& date, QList<QPair<QByteArray, QByteArray>>* fields) const
{
    addField(top, "MIME-Version", "1.0");
    addField(top, "Date", headerDateText(date));
    const auto addFolded = [&](const char* name, const QByteArray& value) {
        addField(top, name, "fold-" + m_token + '-' + QByteArray::number(fields->size()));
        fields->append({ QByteArray(name), value });
    };
    addFolded("From", encodeAddressString(m_message.fromAddress()));
    addFolded("Subject", encodeText(m_message.subject()));
    addFolded("To", encodeAddressesString(m_message.toAddresses()));
    if (!m_message.ccAddresses().isEmpty()) {
        addFolded("Cc", encodeAddressesString(m_message.ccAddresses()));
    }
    if (m_purpose == Export && !m_message.bccAddresses().isEmpty()) {
        addFolded("Bcc", encodeAddressesString(m_message.bccAddresses()));
    }
    // Mail readers differ in which of these fields they honour, so all three state the same rank.
    // Any other importance adds none.
    if (m_message.importance() == HighImportance) {
        addField(top, "Importance", "High");
        addField(top, "X-Priority", "1 (Highest)");
        addField(top, "X-MSMail-Priority", "High");
    } else if (m_message.importance() == LowImportance) {
        addField(top, "Importance", "Low");
        addField(top, "X-Priority", "5 (Lowest)");
        addField(top, "X-MSMail-Priority", "Low");
    }
    addMessageIdRelatedHeaders(top);
    // The fields below describe the user's own copy, such as when it was received and whether it
    // is a favourite, so they stay out of a sent message.
    if (m_purpose != Export) {
        return;
    }
    if (!m_message.uuid().isEmpty()) {
        addField(top, ImportExportUtils::kBrevantHeaderUuid, replaceControlCharacters(m_message.uuid()).toLatin1());
    }
    addField(top, ImportExportUtils::kBrevantHeaderEmailType, QByteArray::number(int(m_message.type())));
    addField(top, ImportExportUtils::kBrevantHeaderReceived, headerDateText(m_message.receivedDate()));
    if (m_message.isFavorite()) {
        addField(top, ImportExportUtils::kBrevantHeaderFavorite, "yes");
    }
}

std::string MimeContentBuilder::skeleton(const QDateTime& date)
{
    // Held until the function returns, so that both the building and the serialising of the tree
    // are covered.
    QMutexLocker locker(&treeMutex());
    std::unique_ptr<mimetic::MimeEntity> top(createTextHtmlEntity());
    // Inline images already sit inside the text entity. With 2 inline and 3 regular attachments
    // the loop adds parts 2, 3 and 4; with no regular ones the text entity itself stays the top.
    const int first = m_message.inlineAttachments().size();
    if (first < m_attachments.size()) {
        auto* mixed = new mimetic::MultipartMixed;
        // release() hands the text entity to the new outer one, which deletes its parts along with
        // itself.
        mixed->body().parts().push_back(top.release());
        for (int i = first; i < m_attachments.size(); ++i) {
            mixed->body().parts().push_back(attachmentPart(i));
        }
        top.reset(mixed);
    }
    QList<QPair<QByteArray, QByteArray>> fields;
    // The headers wait until the outermost entity is settled, because they must stand at the head
    // of the whole text.
    addHeaders(top.get(), date, &fields);
    std::ostringstream stream;
    stream << *top;
    std::string text = stream.str();
    // The stand-ins are all in the top header, before the first empty line.
    for (int i = 0; i < fields.size(); ++i) {
        // The colon and the line end are part of the search, so the match covers the field's
        // complete value and nothing is left over after the replacement.
        const std::string standIn = toStd(": fold-" + m_token + '-' + QByteArray::number(i) + "\r\n");
        const size_t at = text.find(standIn);
        // A hit beyond the first empty line would lie in the body. The empty string returned here
        // makes write() fail before anything reaches the device.
        if (at == std::string::npos || at > text.find("\r\n\r\n")) {
            l.error(nullptr) << "MimeContentBuilder::skeleton: header field lost:" << fields.at(i).first;
            return std::string();
        }
        text.replace(at, standIn.size(),
            toStd(": " + foldFieldValue(fields.at(i).first, fields.at(i).second) + "\r\n"));
    }
    return text;
}

bool MimeContentBuilder::write(QIODevice* device, MimeEncryptor* encryptor, const QDateTime& date)
{
    // Without the token a placeholder would read "attach--0", which is no longer unique to this
    // build.
    if (m_token.isEmpty()) {
        l.error(nullptr) << "MimeContentBuilder::write: no random token for the placeholders";
        return false;
    }
    const std::string text = skeleton(date);
    if (text.empty()) {
        return false;
    }
    const std::string prefix = toStd("attach-" + m_token + '-');
    Sink sink(device, encryptor);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t found = text.find(prefix, pos);
        // Only a whole line is a placeholder.
        while (found != std::string::npos && found > 0 && text[found - 1] != '\n') {
            found = text.find(prefix, found + 1);
        }
        // Everything up to the placeholder goes out now, or the rest of the text when none is
        // left. 2.5 MiB leaves in three pieces, the last of them half a MiB.
        const size_t end = found == std::string::npos ? text.size() : found;
        for (size_t at = pos; at < end; at += kChunkSize) {
            const size_t size = qMin(size_t(kChunkSize), end - at);
            if (!sink.put(QByteArray(text.data() + at, int(size)))) {
                return false;
            }
        }
        if (found == std::string::npos) {
            break;
        }
        const size_t lineEnd = text.find("\r\n", found);
        bool isNumber = false;
        // For a line ending in "-12" this takes "12" and yields 12. If the line end is missing,
        // the length becomes huge and substr() stops at the end of the text; the check below then
        // rejects the line.
        const int index = QByteArray::fromStdString(text.substr(found + prefix.size(), lineEnd - found - prefix.size()))
                              .toInt(&isNumber);
        if (lineEnd == std::string::npos || !isNumber || index < 0 || index >= m_attachments.size()) {
            l.error(nullptr) << "MimeContentBuilder::write: broken placeholder";
            return false;
        }
        // Skips the placeholder's own CR LF as well, since the Base64 lines bring their line ends
        // with them.
        pos = lineEnd + 2;
        const QString path = m_attachments.at(index).contentFileName();
        std::unique_ptr<QIODevice> file = openAttachmentDevice(path);
        // A file that cannot be opened leaves its part with an empty body and the writing goes on;
        // a read error further down ends it.
        if (!file) {
            l.error(nullptr) << "Cannot open attachment file: " << path;
            continue;
        }
        // A fresh encoder for each file, so that no waiting bytes pass from one attachment into
        // the next.
        Base64Lines lines;
        QByteArray buffer(int(kReadSize), Qt::Uninitialized);
        QByteArray out;
        for (;;) {
            const qint64 read = file->read(buffer.data(), kReadSize);
            if (read < 0) {
                l.error(nullptr) << "Cannot read attachment file: " << path;
                return false;
            }
            if (read == 0) {
                break;
            }
            out.clear();
            // A full read of 819200 bytes gives 14371 lines and leaves 53 bytes waiting; the next
            // read completes that group, so reads need not end on a line boundary.
            lines.feed(buffer.constData(), read, &out);
            if (!sink.put(out)) {
                return false;
            }
        }
        out.clear();
        // When the file's length is a multiple of 57 nothing waits and `out` stays empty, which
        // put() accepts.
        lines.finish(&out);
        if (!sink.put(out)) {
            return false;
        }
    }
    // Reached only after every piece went out; the earlier returns leave an encrypted stream
    // without its end.
    return sink.finish();
}
