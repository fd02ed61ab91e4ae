#include "mime/mimeparser.h"

#include "importexport/importexportutils.h"
#include "mime/headerfields.h"
#include "mime/headerwords.h"
#include "mime/mimemanager.h"
#include "mime/mimesplitter.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimedecryptor.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "utils.h"

#include <QFile>
#include <QRegularExpression>

#include <mimetic/mimetic.h>

#include <exception>
#include <memory>

static Log::Logger l("MimeParser");

namespace {
constexpr qint64 kReadBlock = 819200;

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), int(text.size()));
}

// "display name <address>", or the bare address: an entry that reads back as the same name and
// address. The name is read as the phrase it is before its encoded words are decoded, so that a
// comma, quote or bracket they hold stays a part of it (quoted where it must be).
QString mailboxText(const mimetic::Mailbox& mailbox)
{
    if (mailbox.mailbox().empty()) {
        return QString();
    }
    QByteArray address = bytes(mailbox.mailbox());
    if (!mailbox.domain().empty()) {
        address += '@' + bytes(mailbox.domain());
    }
    const QString phrase = RecipientReader::readName(QString::fromUtf8(bytes(mailbox.label())));
    return RecipientReader::entryText(decodeData(phrase.toUtf8()).simplified(), decodeData(address).simplified());
}

QStringList addressTexts(const mimetic::AddressList& list)
{
    QStringList texts;
    for (const mimetic::Address& address : list) {
        QStringList mailboxes;
        if (address.isGroup()) {
            for (const mimetic::Mailbox& member : address.group()) {
                mailboxes.append(mailboxText(member));
            }
        } else {
            mailboxes.append(mailboxText(address.mailbox()));
        }
        for (const QString& text : qAsConst(mailboxes)) {
            if (!text.isEmpty()) {
                texts.append(text);
            }
        }
    }
    return texts;
}

// mimetic throws std::length_error on some malformed address lists (one that ends in a group
// name and its colon: "Cc: team:"), which would end the client. Such a field gives no addresses;
// the rest of the message still reads.
QStringList addressField(const HeaderFields& header, const char* name)
{
    if (!header.has(name)) {
        return QStringList();
    }
    try {
        return addressTexts(mimetic::AddressList(header.value(name).toStdString()));
    } catch (const std::exception& error) {
        l.warn(nullptr) << "unreadable address field" << name << error.what();
        return QStringList();
    }
}

// The From field's mailboxes, encoded words decoded, joined with ", ".
QString fromField(const HeaderFields& header)
{
    QStringList from;
    try {
        for (const mimetic::Mailbox& mailbox : mimetic::MailboxList(header.value("from").toStdString())) {
            const QString text = mailboxText(mailbox);
            if (!text.isEmpty()) {
                from.append(text);
            }
        }
    } catch (const std::exception& error) {
        l.warn(nullptr) << "unreadable address field from" << error.what();
        return QString();
    }
    return from.join(QStringLiteral(", "));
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

} // namespace

MimeParser::MimeParser(QObject* parent)
    : QObject(parent)
{ }

MimeParser::~MimeParser() = default;

void MimeParser::setTree(const MimeTree& tree)
{
    m_tree = tree;
    m_hasTree = true;
}

void MimeParser::parseMime()
{
    const QString path = m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath;
    l.trace(this) << "void MimeParser::parseMime()" << path;
    bool parsed = m_hasTree;
    if (!m_hasTree) {
        // No split went before (a message that could not be decrypted): the file is read here,
        // and its file parts are not cut out.
        CryptFileDevice file(
            path, PasswordKeeper::instance()->cipherPassword(), PasswordKeeper::instance()->cipherSalt());
        if (!file.open(QIODevice::ReadOnly)) {
            l.error(this) << "Cannot open mime file " << path;
        } else {
            // A read error ends the reading early: never take a cut message for the whole one.
            parsed = readTree(&file, false);
            file.close();
            if (!parsed) {
                l.error(this) << "Cannot read mime file " << path;
            }
        }
    }
    if (parsed) {
        buildMessage();
    } else {
        // A local read failure, not a decryption one: the caller stores nothing and the message
        // is fetched again.
        m_readFailed = true;
        m_html.clear();
    }
    saveNewHtml(m_html);
    removeUnusedAttachmentFiles();
    emit finished(m_message.uuid());
}

MimeParser* MimeParser::forReceivedFile(
    const QString& uuid, const QString& filePath, MimeDecryptor* decryptor, const QString& profileEmail, int profileId)
{
    // The parser reads the split's tree alone: no decrypted file is written.
    auto manager = std::make_unique<MimeManager>();
    manager->setDecryptedFileKept(false);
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
        manager->setDecryptedFileKept(false);
        decryptedPath = manager->decryptMime(uuid, filePath, &plain, &decrypted);
        encrypted = false;
    }

    auto* parser = new MimeParser(nullptr);
    parser->setProfileEmail(profileEmail);
    parser->setProfileId(profileId);
    if (decrypted) {
        parser->setDecryptedMimeFilePath(decryptedPath);
        parser->setTree(manager->tree());
    }
    parser->setOriginalMimeFilePath(filePath);
    parser->setDecryptFailed(!decrypted && encrypted);
    parser->m_readFailed = !decrypted && !encrypted;
    parser->setUuid(uuid);
    return parser;
}

bool MimeParser::readTree(QIODevice* device, bool cut)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    MimeSplitter splitter(cut, keeper->cipherPassword(), keeper->cipherSalt());
    splitter.setStopFlag(&m_stop);
    QByteArray buffer;
    // A small file needs no block of full size.
    const qint64 size = device->size();
    const qint64 blockSize = size > 0 && size < kReadBlock ? size : kReadBlock;
    QByteArray block(int(blockSize), Qt::Uninitialized);
    bool read = true;
    while (!device->atEnd() && !m_stop) {
        const qint64 got = device->read(block.data(), blockSize);
        if (got <= 0) {
            read = false;
            break;
        }
        buffer.append(block.constData(), int(got));
        splitter.add(&buffer, false);
    }
    if (read && !m_stop) {
        splitter.add(&buffer, true);
    }
    splitter.finish();
    m_tree = splitter.takeTree();
    if (!read) {
        // Nothing of a message read in part is kept.
        for (const QString& path : qAsConst(m_tree.files)) {
            QFile::remove(path);
        }
        m_tree = MimeTree();
    }
    return read;
}

void MimeParser::parseTopHeader()
{
    // A NUL reads as in a body, U+FFFD: mimetic would end an address list at it.
    QByteArray block = m_tree.header;
    block.replace('\0', "\xef\xbf\xbd");
    parseHeader(&m_message, HeaderFields(block));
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
    for (const QString& path : messageFilePaths()) {
        QFile::remove(path);
    }
}

QStringList MimeParser::messageFilePaths() const
{
    const QString path = m_decryptedPath.isEmpty() ? m_receivedPath : m_decryptedPath;
    QStringList paths { path };
    // The received file beside a decrypted one (never a cut of a path without one).
    const int mark = m_decryptedPath.isEmpty() ? -1 : path.lastIndexOf(QLatin1String("_dec"));
    if (mark >= 0) {
        paths << path.left(mark);
    }
    return paths;
}

void MimeParser::removeUnusedAttachmentFiles()
{
    for (const QString& path : qAsConst(m_tree.files)) {
        if (!m_usedAttachmentPaths.contains(path) && !storedFileRelativePath(path).isEmpty()) {
            QFile::remove(path);
        }
    }
}

void MimeParser::parseHeader(MimeMessage* message, const HeaderFields& header)
{
    if (header.value("x-spam-flag").toLower() == "yes") {
        message->setSpam(true);
    }
    const QByteArray date = header.value("date");
    message->setSentDateStr(QString::fromLatin1(date));
    static const QRegularExpression receivedStamp(QStringLiteral(".*; (.*)"));
    const QRegularExpressionMatch stamp = receivedStamp.match(QString::fromLatin1(header.value("received")));
    message->setReceivedDateStr(stamp.hasMatch() ? stamp.captured(1) : QString::fromLatin1(date));

    message->setSubject(decodeData(header.value("subject")));
    message->setFromAddress(fromField(header));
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

    if (header.has(ImportExportUtils::kBrevantHeaderUuid)) {
        message->setUuid(QString::fromLatin1(header.value(ImportExportUtils::kBrevantHeaderUuid)));
    }
    if (header.has(ImportExportUtils::kBrevantHeaderEmailType)) {
        message->setType(emailTypeOf(header.value(ImportExportUtils::kBrevantHeaderEmailType)));
    }
    if (header.has(ImportExportUtils::kBrevantHeaderReceived)) {
        message->setReceivedDateStr(QString::fromLatin1(header.value(ImportExportUtils::kBrevantHeaderReceived)));
    }
    if (header.value(ImportExportUtils::kBrevantHeaderFavorite).toLower() == "yes") {
        message->setFavorite(true);
    }
}

void MimeParser::parseImportance(MimeMessage* message, const HeaderFields& header)
{
    if (header.has("Importance")) {
        message->setImportance(importanceByWord(header.value("Importance")));
    } else if (header.has("X-Priority")) {
        message->setImportance(importanceByPriority(header.value("X-Priority")));
    } else if (header.has("X-MSMail-Priority")) {
        message->setImportance(importanceByWord(header.value("X-MSMail-Priority")));
    } else {
        message->setImportance(NormalImportance);
    }
}

void MimeParser::parseMessageIdRelatedHeaders(MimeMessage* message, const HeaderFields& header)
{
    if (header.has("Message-ID")) {
        message->setMessageId(QString::fromLatin1(header.value("Message-ID")));
    }
    if (header.has("In-Reply-To")) {
        message->setInReplyTo(QString::fromLatin1(header.value("In-Reply-To")));
    }
    if (header.has("References")) {
        message->setReferences(QString::fromLatin1(header.value("References")));
    }
}
