#include "mime/mimeparser.h"

#include "importexport/importexportutils.h"
#include "mime/headerwords.h"
#include "mime/inerttextdocument.h"
#include "mime/mimecontent.h"
#include "mime/mimemanager.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "secure/textstreambuf.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <mimetic/mimetic.h>

#include <exception>
#include <memory>
#include <sstream>

static Log::Logger l("MimeParser");

namespace {
constexpr qint64 kReadBlock = 819200;
// The top-level header is read up to this size; a longer one is cut.
constexpr int kMaxTopHeader = 1024 * 1024;
// A placeholder is far shorter: a longer body is none.
constexpr int kMaxPlaceholder = 8192;
constexpr int kImportFlush = 812900;
constexpr qint64 kMaxSubjectHead = 64 * 1024;
constexpr int kMaxSubjectName = 120;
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
        return colon > 0 && field.left(colon).trimmed().toLower() == "subject" ? decodeData(field.mid(colon + 1).trimmed())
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
} // namespace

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
        // A read error ends the reading early: never take a cut message for the whole one.
        parsed = readMessage(&file);
        file.close();
        if (!parsed) {
            l.error(this) << "Cannot read mime file " << path;
        } else {
            resolveInlineImages();
            if (m_message.emailText().isEmpty() && !m_html.isEmpty()) {
                m_message.setEmailText(InertTextDocument::plainText(m_html));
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
    auto manager = std::make_unique<MimeManager>();
    bool decrypted = true;
    QString decryptedPath = manager->decryptMime(uuid, filePath, decryptor, &decrypted);
    // Only a message that is encrypted can fail to decrypt; any other failure of the split is a
    // local one (a file that could not be written) and the message is fetched again.
    bool encrypted = decryptor->isEncryptedData() || decryptor->lastError() != 0;
    if (!decrypted && decryptor->isDamagedData()) {
        // Flagged as encrypted, yet no key could ever open it: read as it is, like any plain
        // message, so that its headers and text are kept instead of a "decryption failed" note.
        l.warn(nullptr) << "a message flagged as encrypted is read as plain text:" << uuid;
        MimeDecryptor plain;
        plain.setPlain();
        manager = std::make_unique<MimeManager>();
        decryptedPath = manager->decryptMime(uuid, filePath, &plain, &decrypted);
        encrypted = false;
    }

    auto* parser = new MimeParser(nullptr);
    parser->setProfileEmail(profileEmail);
    parser->setProfileId(profileId);
    if (decrypted) {
        parser->setDecryptedMimeFilePath(decryptedPath);
    }
    parser->setOriginalMimeFilePath(filePath);
    parser->setDecryptFailed(!decrypted && encrypted);
    parser->m_readFailed = !decrypted && !encrypted;
    parser->setUuid(uuid);
    parser->setAttachmentFilePaths(manager->attachmentFilePaths());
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

bool MimeParser::readMessage(QIODevice* device)
{
    MimeLineCutter cutter(kReadBlock);
    const auto line = [this](const char* data, int length, bool lineStarts, bool lineEnds) {
        readLine(data, length, lineStarts, lineEnds);
        return !m_stop;
    };
    QByteArray buffer;
    // A small file needs no block of full size.
    const qint64 size = device->size();
    const qint64 blockSize = size > 0 && size < kReadBlock ? size : kReadBlock;
    QByteArray block(int(blockSize), Qt::Uninitialized);
    while (!device->atEnd() && !m_stop) {
        const qint64 got = device->read(block.data(), blockSize);
        if (got <= 0) {
            return false;
        }
        buffer.append(block.constData(), int(got));
        cutter.cut(&buffer, false, line);
    }
    if (!m_stop) {
        cutter.cut(&buffer, true, line);
    }
    if (cutter.endedWithLineBreak()) {
        // Only a delimiter takes the line end before it; at the end of the input it is the body's.
        addLeafLine("", 0, true, true);
    }
    endLeaf();
    endPreamble(true, true);
    if (m_structure.finish() && !m_stop) {
        // The input ended inside a header block: that part has no body.
        takeTopHeader();
        if (m_structure.part().role() != MimePartHeader::Container) {
            startLeaf(m_structure.part());
            endLeaf();
        }
    }
    takeTopHeader();
    return true;
}

void MimeParser::readLine(const char* data, int length, bool lineStarts, bool lineEnds)
{
    const bool firstLine = m_firstLine;
    m_firstLine = false;
    switch (m_structure.feed(data, length, lineStarts, lineEnds)) {
    case MimeStructure::HeaderLine:
        if (!m_topHeaderDone && !(firstLine && QByteArray::fromRawData(data, length).startsWith("From "))
            && m_topHeader.size() + length + 2 <= kMaxTopHeader) {
            m_topHeader.append(data, length);
            if (lineEnds) {
                m_topHeader.append("\r\n", 2);
            }
        }
        return;
    case MimeStructure::HeaderEnd:
        takeTopHeader();
        if (m_structure.part().role() != MimePartHeader::Container) {
            startLeaf(m_structure.part());
            if (m_structure.headerEndedByBodyLine()) {
                addLeafLine(data, length, lineStarts, lineEnds);
            }
            return;
        }
        m_inPreamble = true;
        m_preambleDepth = m_structure.part().depth + 1;
        m_preambleCharset = m_structure.part().charset();
        m_preamble.clear();
        if (!m_structure.headerEndedByBodyLine()) {
            return;
        }
        Q_FALLTHROUGH();
    case MimeStructure::OtherLine:
        if (m_inPreamble) {
            m_preamble.append(data, length);
            if (lineEnds) {
                m_preamble.append("\r\n", 2);
            }
        }
        return;
    case MimeStructure::BodyLine:
        addLeafLine(data, length, lineStarts, lineEnds);
        return;
    case MimeStructure::Delimiter:
        endPreamble(m_structure.delimiterDepth() != m_preambleDepth);
        endLeaf();
        if (m_structure.partEndedInHeader() && m_structure.endedPart().role() != MimePartHeader::Container) {
            startLeaf(m_structure.endedPart());
            endLeaf();
        }
        return;
    }
}

void MimeParser::endPreamble(bool keep, bool atEnd)
{
    if (!m_inPreamble) {
        return;
    }
    m_inPreamble = false;
    if (keep) {
        // The line end before a delimiter belongs to the delimiter.
        if (!atEnd && m_preamble.endsWith("\r\n")) {
            m_preamble.chop(2);
        }
        m_message.setEmailText(m_message.emailText() + decodeData(m_preambleCharset.constData(), m_preamble));
    }
    m_preamble.clear();
}

void MimeParser::takeTopHeader()
{
    if (m_topHeaderDone) {
        return;
    }
    m_topHeaderDone = true;
    // mimetic reads the header fields alone; the structure is ours.
    mimetic::MimeEntity entity;
    std::istringstream in(std::string(m_topHeader.constData(), size_t(m_topHeader.size())) + "\r\n");
    entity.load(in);
    m_topHeader.clear();
    parseHeader(&m_message, entity.header());
}

void MimeParser::startLeaf(const MimePartHeader& part)
{
    if (m_stop) {
        return;
    }
    m_inLeaf = true;
    m_leaf = part;
    m_leafBytes.clear();
    m_leafTooLong = false;
    const MimePartHeader::Role role = part.role();
    if (role == MimePartHeader::Text || role == MimePartHeader::Html || m_import) {
        m_leafDecoder.start(part.transferEncoding);
    }
    if (role == MimePartHeader::File && m_import) {
        startImportFile();
    }
}

void MimeParser::addLeafLine(const char* data, int length, bool lineStarts, bool lineEnds)
{
    if (!m_inLeaf) {
        return;
    }
    if (m_leaf.role() != MimePartHeader::File || m_import) {
        m_leafDecoder.add(data, length, lineEnds, &m_leafBytes);
        if (m_importFile && m_leafBytes.size() > kImportFlush) {
            m_importFailed |= m_importFile->write(m_leafBytes) != m_leafBytes.size();
            m_leafBytes.clear();
        }
        return;
    }
    // A part cut out by the splitter holds nothing but its placeholder.
    if (m_leafTooLong || m_leafBytes.size() + length + 2 > kMaxPlaceholder) {
        m_leafTooLong = true;
        return;
    }
    Q_UNUSED(lineStarts)
    m_leafBytes.append(data, length);
    if (lineEnds) {
        m_leafBytes.append("\r\n", 2);
    }
}

void MimeParser::endLeaf()
{
    if (!m_inLeaf) {
        return;
    }
    m_inLeaf = false;
    const MimePartHeader::Role role = m_leaf.role();
    if (role == MimePartHeader::File) {
        if (m_import) {
            m_leafDecoder.finish(&m_leafBytes);
            endImportFile(m_leaf);
        } else if (m_leafTooLong || !takePlaceholder(m_leaf, m_leafBytes)) {
            l.warn(this) << "a file part without a placeholder of this message:" << m_leaf.type;
        }
    } else {
        m_leafDecoder.finish(&m_leafBytes);
        const QByteArray charset = m_leaf.charset();
        const QString text = decodeData(charset.constData(), m_leafBytes);
        if (role == MimePartHeader::Html) {
            m_html += text;
        } else {
            m_message.setEmailText(m_message.emailText() + text);
        }
    }
    m_leafBytes.clear();
}

bool MimeParser::takePlaceholder(const MimePartHeader& part, const QByteArray& body)
{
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
    addAttachment(part, path);
    return true;
}

void MimeParser::addAttachment(const MimePartHeader& part, const QString& path)
{
    MimeAttachment attachment;
    if (part.isInline()) {
        const QString relativePath = storedFileRelativePath(path);
        QString contentId = QString::fromLatin1(part.contentId).trimmed();
        if (contentId.startsWith(QLatin1Char('<')) && contentId.endsWith(QLatin1Char('>'))) {
            contentId = contentId.mid(1, contentId.size() - 2);
        }
        attachment.setType(MimeAttachment::Inline);
        m_inlineImages.insert(contentId, relativePath);
        attachment.setContentFileName(relativePath);
    } else {
        attachment.setContentFileName(path);
    }
    attachment.setFileName(attachmentName(part, path));
    m_message.addAttachment(attachment);
}
