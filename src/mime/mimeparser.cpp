#include "mime/mimeparser.h"

#include "importexport/importexportutils.h"
#include "mime/headerwords.h"
#include "mime/mimemanager.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "secure/textstreambuf.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <mimetic/mimetic.h>

#include <exception>
#include <istream>

static Log::Logger l("MimeParser");

namespace {
const char kHtmlTemplate[] = "<html><head></head><body style=\"background: white; font-size: 15px;\"><p>%2</p>"
                             "<img src=\"%1\"></body></html>";

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), int(text.size()));
}

QByteArray fieldValue(const mimetic::Header& header, const char* name)
{
    return header.hasField(name) ? bytes(header.field(name).value()) : QByteArray();
}

// "display name <address>", or the bare address.
QByteArray mailboxText(const mimetic::Mailbox& mailbox)
{
    if (mailbox.mailbox().empty()) {
        return QByteArray();
    }
    QByteArray address = bytes(mailbox.mailbox());
    if (!mailbox.domain().empty()) {
        address += '@' + bytes(mailbox.domain());
    }
    const QByteArray label = bytes(mailbox.label()).trimmed();
    return label.isEmpty() ? address : label + " <" + address + '>';
}

QStringList addressTexts(const mimetic::AddressList& list)
{
    QStringList texts;
    for (const mimetic::Address& address : list) {
        QList<QByteArray> mailboxes;
        if (address.isGroup()) {
            for (const mimetic::Mailbox& member : address.group()) {
                mailboxes.append(mailboxText(member));
            }
        } else {
            mailboxes.append(mailboxText(address.mailbox()));
        }
        for (const QByteArray& text : qAsConst(mailboxes)) {
            if (!text.isEmpty()) {
                texts.append(decodeData(text).simplified());
            }
        }
    }
    return texts;
}

// mimetic throws std::length_error on some malformed address lists (one that ends in a group
// name and its colon: "Cc: team:"), which would end the client; thrown inside the header's own
// field cache it also leaves the header broken. So the list is read from a copy of the field's
// value, and such a field gives no addresses; the rest of the message still reads.
QStringList addressField(const mimetic::Header& header, const char* name)
{
    if (!header.hasField(name)) {
        return QStringList();
    }
    try {
        return addressTexts(mimetic::AddressList(header.field(name).value()));
    } catch (const std::exception& error) {
        l.warn(nullptr) << "unreadable address field" << name << error.what();
        return QStringList();
    }
}

bool containsNoCase(const QByteArray& value, const char* word)
{
    return value.toLower().contains(QByteArray(word).toLower());
}

MessageImportance importanceByWord(const QByteArray& value)
{
    if (containsNoCase(value, "High")) {
        return HighImportance;
    }
    return containsNoCase(value, "Low") ? LowImportance : NormalImportance;
}

MessageImportance importanceByPriority(const QByteArray& value)
{
    if (value.contains('1') || value.contains('2')) {
        return HighImportance;
    }
    if (value.contains('3')) {
        return NormalImportance;
    }
    return value.contains('4') || value.contains('5') ? LowImportance : NormalImportance;
}

EmailType emailTypeOf(const QByteArray& value)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*(\\d+)"));
    const int number = leadingNumber.match(QString::fromLatin1(value)).captured(1).toInt();
    // Only the four folder types; anything else files the message in the Inbox.
    return number >= Inbox && number <= Drafts ? EmailType(number) : Inbox;
}

QString uuidFileName(const char* extension)
{
    return createUuid() + QLatin1String(extension);
}
} // namespace

QByteArray transferEncoding(const mimetic::MimeEntity& entity)
{
    const QByteArray mechanism = bytes(entity.header().contentTransferEncoding().mechanism()).trimmed().toLower();
    if (!entity.header().hasField("content-transfer-encoding") || mechanism.isEmpty()) {
        return "7bit";
    }
    return mechanism;
}

QByteArray decodeDataByMechanism(const QByteArray& data, const QByteArray& mechanism)
{
    const QByteArray name = mechanism.trimmed().toLower();
    if (name == "base64") {
        return decodeBase64(data);
    }
    if (name == "quoted-printable") {
        return decodeQuotedPrintable(data);
    }
    if (name == "7bit" || name == "8bit" || name == "binary") {
        return data;
    }
    return QByteArray();
}

QByteArray decodeBody(const mimetic::MimeEntity& entity)
{
    return decodeDataByMechanism(bytes(entity.body()), transferEncoding(entity));
}

MimeParser::MimeParser(QObject* parent)
    : QObject(parent)
{ }

MimeParser::~MimeParser() = default;

void MimeParser::parseMime()
{
    const QString path = m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath;
    l.trace(this) << "void MimeParser::parseMime()" << path;
    CryptFileDevice file(path, PasswordKeeper::instance()->cipherPassword(), PasswordKeeper::instance()->cipherSalt());
    bool parsed = false;
    if (!file.open(QIODevice::ReadOnly)) {
        l.error(this) << "Cannot open mime file " << path;
    } else {
        mimetic::MimeEntity entity;
        {
            TextStreamBuf buffer(&file);
            std::istream in(&buffer);
            entity.load(in);
        }
        // A read error ends the stream early: never take a cut message for the whole one.
        parsed = file.atEnd();
        file.close();
        if (!parsed) {
            l.error(this) << "Cannot read mime file " << path;
        } else {
            parseHeader(&m_message, entity.header());
            parseEntity(&m_message, entity);
            resolveInlineImages();
            if (m_message.emailText().isEmpty() && !m_html.isEmpty()) {
                m_message.setEmailText(QTextDocumentFragment::fromHtml(m_html).toPlainText());
            }
        }
    }
    if (!parsed) {
        // A local read failure, not a decryption one: the caller stores nothing and the message
        // is fetched again.
        m_readFailed = true;
        m_html.clear();
    }
    saveNewHtml(m_html);
    removeUnusedAttachmentFiles();
    emit finished(m_message.uuid());
}

MimeParser* MimeParser::forReceivedFile(const QString& uuid, const QString& filePath, MimeDecryptor* decryptor,
    const QString& profileEmail, int profileId)
{
    MimeManager manager;
    bool decrypted = true;
    const QString decryptedPath = manager.decryptMime(uuid, filePath, decryptor, &decrypted);

    auto* parser = new MimeParser(nullptr);
    parser->setProfileEmail(profileEmail);
    parser->setProfileId(profileId);
    if (decrypted) {
        parser->setDecryptedMimeFilePath(decryptedPath);
    }
    parser->setOriginalMimeFilePath(filePath);
    // Only a message that is encrypted can fail to decrypt; any other failure of the split is a
    // local one (a file that could not be written) and the message is fetched again.
    const bool encrypted = decryptor->isEncryptedData() || decryptor->lastError() != 0;
    parser->setDecryptFailed(!decrypted && encrypted);
    parser->m_readFailed = !decrypted && !encrypted;
    parser->setUuid(uuid);
    parser->setAttachmentFilePaths(manager.attachmentFilePaths());
    return parser;
}

void MimeParser::resolveInlineImages()
{
    if (m_inlineImages.isEmpty()) {
        return;
    }
    const QList<MimeAttachment> inlineAttachments = m_message.inlineAttachments();
    if (m_html.isEmpty() && !inlineAttachments.isEmpty()) {
        // The plain text goes in as text: nothing of it may become markup.
        m_html = QString::fromLatin1(kHtmlTemplate)
                     .arg(inlineAttachments.first().contentFileName(), m_message.emailText().toHtmlEscaped());
        return;
    }
    for (auto it = m_inlineImages.cbegin(); it != m_inlineImages.cend(); ++it) {
        m_html.replace(QStringLiteral("cid:") + it.key(), it.value());
    }
}

void MimeParser::saveNewHtml(const QString& html)
{
    m_message.setEmailHtml(html);
    if (!m_uuid.isEmpty()) {
        m_message.setUuid(m_uuid);
    }
    m_message.setDecryptFailed(m_decryptFailed);
    if (m_decryptFailed) {
        // Kept for a later decryption attempt.
        m_message.setMimeFileName(m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath);
    }
}

void MimeParser::removeMessageFiles() const
{
    const QString path = m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath;
    QFile::remove(path);
    const int mark = path.lastIndexOf(QLatin1String("_dec"));
    if (mark >= 0) {
        QFile::remove(path.left(mark));
    }
}

void MimeParser::removeUnusedAttachmentFiles()
{
    for (const QString& path : qAsConst(m_attachmentPaths)) {
        if (!m_usedAttachmentPaths.contains(path) && !storedFileRelativePath(path).isEmpty()) {
            QFile::remove(path);
        }
    }
}

void MimeParser::parseHeader(MimeMessage* message, const mimetic::Header& header)
{
    if (fieldValue(header, "x-spam-flag").trimmed().toLower() == "yes") {
        message->setSpam(true);
    }
    const QByteArray date = fieldValue(header, "date");
    message->setSentDateStr(QString::fromLatin1(date));
    static const QRegularExpression receivedStamp(QStringLiteral(".*; (.*)"));
    const QRegularExpressionMatch stamp = receivedStamp.match(QString::fromLatin1(fieldValue(header, "received")));
    message->setReceivedDateStr(stamp.hasMatch() ? stamp.captured(1) : QString::fromLatin1(date));

    message->setSubject(decodeData(fieldValue(header, "subject")));
    QStringList from;
    for (const mimetic::Mailbox& mailbox : header.from()) {
        const QByteArray text = mailboxText(mailbox);
        if (!text.isEmpty()) {
            from.append(decodeData(text));
        }
    }
    message->setFromAddress(from.join(QStringLiteral(", ")));
    message->setToAddresses(addressField(header, "to"));
    message->setCcAddresses(addressField(header, "cc"));
    QStringList bcc;
    // Of the Bcc list only the account's own address is its business.
    for (const QString& address : addressField(header, "bcc")) {
        if (m_keepAllBcc || address == m_profileEmail) {
            bcc.append(address);
        }
    }
    message->setBccAddresses(bcc);

    parseImportance(message, header);
    parseMessageIdRelatedHeaders(message, header);

    if (header.hasField(ImportExportUtils::kBrevantHeaderUuid)) {
        message->setUuid(QString::fromLatin1(fieldValue(header, ImportExportUtils::kBrevantHeaderUuid).trimmed()));
    }
    if (header.hasField(ImportExportUtils::kBrevantHeaderEmailType)) {
        message->setType(emailTypeOf(fieldValue(header, ImportExportUtils::kBrevantHeaderEmailType)));
    }
    if (header.hasField(ImportExportUtils::kBrevantHeaderReceived)) {
        message->setReceivedDateStr(QString::fromLatin1(fieldValue(header, ImportExportUtils::kBrevantHeaderReceived)));
    }
    if (fieldValue(header, ImportExportUtils::kBrevantHeaderFavorite).trimmed().toLower() == "yes") {
        message->setFavorite(true);
    }
}

void MimeParser::parseImportance(MimeMessage* message, const mimetic::Header& header)
{
    if (header.hasField("Importance")) {
        message->setImportance(importanceByWord(fieldValue(header, "Importance")));
    } else if (header.hasField("X-Priority")) {
        message->setImportance(importanceByPriority(fieldValue(header, "X-Priority")));
    } else if (header.hasField("X-MSMail-Priority")) {
        message->setImportance(importanceByWord(fieldValue(header, "X-MSMail-Priority")));
    } else {
        message->setImportance(NormalImportance);
    }
}

void MimeParser::parseMessageIdRelatedHeaders(MimeMessage* message, const mimetic::Header& header)
{
    if (header.hasField("Message-ID")) {
        message->setMessageId(QString::fromLatin1(fieldValue(header, "Message-ID")));
    }
    if (header.hasField("In-Reply-To")) {
        message->setInReplyTo(QString::fromLatin1(fieldValue(header, "In-Reply-To")));
    }
    if (header.hasField("References")) {
        message->setReferences(QString::fromLatin1(fieldValue(header, "References")));
    }
}

void MimeParser::parseEntity(MimeMessage* message, const mimetic::MimeEntity& entity)
{
    if (m_stop) {
        return;
    }
    const mimetic::Header& header = entity.header();
    // Read from the raw fields, before mimetic parses them (a parsed field gives back its own
    // rendering): mimetic knows neither RFC 2231 names nor a ";" inside quotes.
    QString name = parameterText(fieldValue(header, "content-disposition"), "filename");
    if (name.isEmpty()) {
        name = parameterText(fieldValue(header, "content-type"), "name");
    }
    const bool hasContentType = header.hasField("content-type");
    const QByteArray disposition
        = header.hasField("content-disposition") ? bytes(header.contentDisposition().str()) : QByteArray();
    const QByteArray contentType = hasContentType ? bytes(header.contentType().str()) : QByteArray();
    const bool hasContentId = header.hasField("content-id");

    const bool regular = (disposition.startsWith("attachment") || contentType.startsWith("application")) && !hasContentId;
    const bool isInline = !regular && ((hasContentId && !contentType.startsWith("text")) || !name.isEmpty());
    // A part without a placeholder of ours is read like any other part.
    if ((regular || isInline) && takeAttachment(message, entity, name, isInline)) {
        return;
    }
    if (!hasContentType) {
        message->setEmailText(message->emailText() + QString::fromUtf8(bytes(entity.body())));
        return;
    }
    if (header.contentType().isMultipart()) {
        for (const mimetic::MimeEntity* part : entity.body().parts()) {
            parseEntity(message, *part);
        }
        return;
    }
    const QString charset = QString::fromLatin1(bytes(header.contentType().param("charset")));
    if (contentType.startsWith("text/plain") || contentType.startsWith("message/delivery-status")
        || contentType.startsWith("text/rfc822-headers") || contentType.startsWith("text/;")) {
        message->setEmailText(message->emailText() + decodeData(charset.toLatin1().constData(), decodeBody(entity)));
    } else if (contentType.startsWith("text/html")) {
        m_html += decodeData(charset.toLatin1().constData(), decodeBody(entity));
    } else if (contentType.startsWith("message/rfc822")) {
        takeAttachment(message, entity, uuidFileName(".eml"), false);
    } else if (contentType.startsWith("text/calendar")) {
        takeAttachment(message, entity, uuidFileName(".ics"), false);
    }
}

bool MimeParser::parseAttachment(
    MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName, bool isInline)
{
    QByteArray body = bytes(entity.body());
    if (body.isEmpty() && !entity.body().parts().empty()) {
        body = bytes(entity.body().parts().front()->body());
    }
    if (!body.startsWith("attach\n")) {
        return false;
    }
    const QList<QByteArray> items = body.trimmed().split('\n');
    if (items.size() != 2 || items.at(0) != "attach") {
        return false;
    }
    const QString path = QString::fromLocal8Bit(QByteArray::fromBase64(items.at(1)));
    const QString relativePath = storedFileRelativePath(path);
    if (!m_attachmentPaths.contains(path) || relativePath.isEmpty() || m_usedAttachmentPaths.contains(path)) {
        l.warn(this) << "refused an attachment placeholder that names no file of this message";
        return false;
    }
    m_usedAttachmentPaths.insert(path);
    addAttachment(message, entity, fileName, isInline, path);
    return true;
}

bool MimeParser::takeAttachment(
    MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName, bool isInline)
{
    return m_import ? parseAttachmentImport(message, entity, fileName, isInline)
                    : parseAttachment(message, entity, fileName, isInline);
}

void MimeParser::addAttachment(MimeMessage* message, const mimetic::MimeEntity& entity, const QString& fileName,
    bool isInline, const QString& path)
{
    const QString relativePath = storedFileRelativePath(path);
    MimeAttachment attachment;
    if (isInline) {
        attachment.setType(MimeAttachment::Inline);
        const QString contentId = QString::fromLatin1(fieldValue(entity.header(), "content-id").trimmed());
        m_inlineImages.insert(contentId.mid(1, contentId.size() - 2), relativePath);
        attachment.setContentFileName(relativePath);
    } else {
        attachment.setContentFileName(path);
    }
    attachment.setFileName(fileName);
    message->addAttachment(attachment);
}
