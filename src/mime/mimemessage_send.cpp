// The outgoing content file and the export file of a MimeMessage.
#include "mimemessage.h"

#include "accounttypeutils.h"
#include "mime/headerwords.h"
#include "mime/messagekeystore.h"
#include "mime/mimecontentbuilder.h"
#include "secure/cryptfiledevice.h"
#include "secure/passwordkeeper.h"
#include "share/encdec/mimeencryptor.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

static Log::Logger l("MimeMessage");

const char* const MimeMessage::kContentFilePrefix = "out_";

namespace {
bool isMessageKey(const QByteArray& key)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(QString::fromLatin1(key)).hasMatch();
}

// A finished file that still opens with the current file key, and is not empty.
bool opens(const QString& path)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    CryptFileDevice file(path, keeper->cipherPassword(), keeper->cipherSalt());
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

// Writes the whole text into `path` + "_new" and gives it the name `path` once complete,
// so that a file under the final name is always whole. `diskFailed`: the file system refused
// it (most often a full disk), rather than the builder.
bool writeFile(const QString& path, const QByteArray& password, const QByteArray& salt, MimeContentBuilder* builder,
    MimeEncryptor* encryptor, const QDateTime& date, bool* diskFailed = nullptr)
{
    setOk(diskFailed, true);
    const QString temporary = path + QStringLiteral("_new");
    CryptFileDevice file(temporary, password, salt);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        l.error(nullptr) << "Cannot open file: " << path;
        return false;
    }
    const bool built = builder->write(&file, encryptor, date);
    bool written = built && file.flush();
    file.close();
    setOk(diskFailed, file.hasWriteError() || built);
    written = written && !file.hasWriteError();
    if (written && QFile::exists(path) && !QFile::remove(path)) {
        written = false;
    }
    if (!written || !QFile::rename(temporary, path)) {
        l.error(nullptr) << "Cannot write file: " << path;
        QFile::remove(temporary);
        return false;
    }
    return true;
}
} // namespace

QxtMailMessage MimeMessage::envelope() const
{
    QxtMailMessage envelope;
    envelope.setSender(m_fromAddress);
    envelope.setSubject(m_subject);
    for (const QString& address : m_toAddresses) {
        envelope.addRecipient(address, QxtMailMessage::To);
    }
    for (const QString& address : m_ccAddresses) {
        envelope.addRecipient(address, QxtMailMessage::Cc);
    }
    for (const QString& address : m_bccAddresses) {
        envelope.addRecipient(address, QxtMailMessage::Bcc);
    }
    return envelope;
}

// "out_" and the MD5 of the account and message ids: the same for every build of a message.
QString MimeMessage::contentFileStem() const
{
    const QByteArray ids = QByteArray::number(m_profileId) + QByteArray::number(m_emailId);
    return QLatin1String(kContentFilePrefix)
        + QString::fromLatin1(QCryptographicHash::hash(ids, QCryptographicHash::Md5).toHex());
}

// What the content depends on, apart from the Date: a changed message gets a file (and so a
// resumable-transfer name) of its own.
QByteArray MimeMessage::fingerprint(bool hipaa) const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << m_fromAddress << m_subject << m_emailText << m_emailHtml << m_toAddresses << m_ccAddresses
           << m_bccAddresses << int(m_importance) << m_messageId << m_inReplyTo << m_references << m_publicKeys
           << m_needEncrypted << hipaa;
    for (const MimeAttachment& attachment : attachments()) {
        stream << attachment.contentFileName() << attachment.fileName() << int(attachment.type())
               << QFileInfo(attachment.contentFileName()).size();
    }
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(16);
}

QxtMailMessage MimeMessage::mailMessage(bool* ok, ContentFailure* failure) const
{
    setOk(ok, false);
    const auto failed = [failure](ContentFailure why) {
        if (failure) {
            *failure = why;
        }
    };
    failed(ContentNotEncrypted);
    QxtMailMessage result = envelope();
    const QString dirPath = getProfileDataDirPath(m_profileId);
    if (!QDir().mkpath(dirPath)) {
        failed(ContentNotWritten);
        l.error(nullptr) << "Cannot create folder: " << dirPath;
        return result;
    }
    // The stored type settles it without the registry; the registry may still know better.
    const bool hipaa = m_senderAccountType == AccountHipaa || isHipaaAccount(entryAddress(m_fromAddress));
    const bool encrypt = hipaa || m_needEncrypted || !m_publicKeys.isEmpty();
    const QString stem = contentFileStem();
    const QString path = dirPath + stem + QLatin1Char('_') + QString::fromLatin1(fingerprint(hipaa));
    result.setContentFilePath(path);
    MessageKeyStore* keys = MessageKeyStore::instance();

    if (QFile::exists(path) && opens(path)) {
        const QByteArray key = hipaa && keys ? keys->emailKey(m_emailId) : QByteArray();
        if (!hipaa || isMessageKey(key)) {
            result.setKey(key);
            setOk(ok, true);
            return result;
        }
        l.warn(nullptr) << "Content file without its message key is built again: " << path;
    }
    // Earlier builds of this message (another content, a broken or unfinished file).
    QDir dir(dirPath);
    for (const QString& name : dir.entryList({ stem + QStringLiteral("_*") }, QDir::Files | QDir::Hidden)) {
        dir.remove(name);
    }

    MimeEncryptor encryptor;
    if (encrypt) {
        encryptor.reset();
        for (const QByteArray& pem : m_publicKeys) {
            if (!encryptor.addPublicKey(pem)) {
                l.error(nullptr) << "A recipient's public key is refused; the message is not built";
                return result;
            }
        }
        if (!encryptor.hasPublicKeys() && !hipaa) {
            l.error(nullptr) << "The message needs encryption but has no public keys";
            return result;
        }
        if (!encryptor.hasKey() && !encryptor.generateKey()) {
            l.error(nullptr) << "Cannot make a message key";
            return result;
        }
    }
    MimeContentBuilder builder(*this, MimeContentBuilder::Sending);
    PasswordKeeper* keeper = PasswordKeeper::instance();
    bool diskFailed = false;
    if (!writeFile(path, keeper->cipherPassword(), keeper->cipherSalt(), &builder, encrypt ? &encryptor : nullptr,
            QDateTime::currentDateTimeUtc(), &diskFailed)) {
        failed(diskFailed ? ContentNotWritten : ContentNotBuilt);
        return result;
    }
    if (hipaa) {
        const QByteArray key = encryptor.key();
        if (!isMessageKey(key) || !keys || !keys->setEmailKey(m_emailId, key)) {
            l.error(nullptr) << "Cannot store the message key; the message is not sent";
            QFile::remove(path);
            return result;
        }
        result.setKey(key);
    }
    setOk(ok, true);
    return result;
}

QxtMailMessage MimeMessage::mailMessageExport(const QString& dir, bool* ok) const
{
    QxtMailMessage result = envelope();
    const QString path = dir + QString::number(m_emailId);
    result.setContentFilePath(path);
    MimeContentBuilder builder(*this, MimeContentBuilder::Export);
    setOk(ok, writeFile(path, QByteArray(), QByteArray(), &builder, nullptr, m_sentDate));
    return result;
}
