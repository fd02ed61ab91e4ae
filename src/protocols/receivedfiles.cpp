#include "protocols/receivedfiles.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QHash>

static Log::Logger l("ReceivedFiles");

namespace {
// Received files have a prefix of their own, so that no received file can take the name of an
// outgoing content file in the same folder.
const char kPrefix[] = "in_";
const char kDecryptedSuffix[] = "_dec";
const int kDigestLength = 32;
const int kTagLength = 16;

QByteArray md5Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}
} // namespace

QString ReceivedFiles::prefix(const QString& qualifier)
{
    if (qualifier.isEmpty()) {
        return QLatin1String(kPrefix);
    }
    return QLatin1String(kPrefix) + QString::fromLatin1(md5Hex(qualifier.toUtf8()).left(kTagLength))
        + QLatin1Char('_');
}

QString ReceivedFiles::name(int profileId, const QString& uid, const QString& qualifier)
{
    return prefix(qualifier)
        + QString::fromLatin1(md5Hex(qualifier.toUtf8() + uid.toLatin1() + QByteArray::number(profileId)));
}

QString ReceivedFiles::nameOfStored(int profileId, const QString& storedId)
{
    // An imported message's stored id is its mailbox's qualifier followed by the server's id,
    // which holds no space (Uuid::importedId).
    const int split = storedId.lastIndexOf(QLatin1Char(' ')) + 1;
    return name(profileId, storedId.mid(split), storedId.left(split));
}

QString ReceivedFiles::messageFile(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^(in_(?:[0-9a-f]{%1}_)?[0-9a-f]{%2})(?:%3)?$")
                                                .arg(kTagLength)
                                                .arg(kDigestLength)
                                                .arg(QLatin1String(kDecryptedSuffix)));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

int ReceivedFiles::removeUnused(
    int profileId, const QString& qualifier, const QxtPop3Reply::UidlListing& listed, const ServerIdSet& known)
{
    const QDir folder(getProfileDataDirPath(profileId));
    const QString own = prefix(qualifier);
    // The files of each message, by the digest their name holds.
    QHash<QByteArray, QStringList> unused;
    for (const QString& fileName : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString message = messageFile(fileName);
        if (message.startsWith(own) && message.size() == own.size() + kDigestLength) {
            unused[QByteArray::fromHex(message.right(kDigestLength).toLatin1())].append(fileName);
        }
    }
    // Most fetches find no such file. The ids are digested only until every file found has its
    // id: first the listed ones not known (a partial file of a message fetched anew), then the
    // known ones (a file kept for a later decryption).
    const QByteArray qualifierBytes = qualifier.toUtf8();
    const QByteArray accountBytes = QByteArray::number(profileId);
    QCryptographicHash digest(QCryptographicHash::Md5);
    const auto use = [&](const char* uid, int length) {
        digest.reset();
        digest.addData(qualifierBytes);
        digest.addData(uid, length);
        digest.addData(accountBytes);
        unused.remove(digest.result());
    };
    for (int i = 0; !unused.isEmpty() && i < listed.size(); ++i) {
        const int length = listed.entries.at(i).length;
        if (!known.contains(listed.uidData(i), length)) {
            use(listed.uidData(i), length);
        }
    }
    for (auto it = known.ids().cbegin(); !unused.isEmpty() && it != known.ids().cend(); ++it) {
        const QByteArray uid = it->toLatin1();
        use(uid.constData(), uid.size());
    }
    int removed = 0;
    for (const QStringList& files : qAsConst(unused)) {
        for (const QString& fileName : files) {
            if (QFile::remove(folder.filePath(fileName))) {
                ++removed;
            }
        }
    }
    if (removed > 0) {
        l.info(nullptr) << "Removed received files of messages that are neither on the server nor stored:" << removed;
    }
    return removed;
}
