#include "protocols/receivedfiles.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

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
    int profileId, const QString& qualifier, const QStringList& listed, const QStringList& known)
{
    const QDir folder(getProfileDataDirPath(profileId));
    const QString own = prefix(qualifier);
    QSet<QString> candidates;
    for (const QString& fileName : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString message = messageFile(fileName);
        if (message.startsWith(own) && message.size() == own.size() + kDigestLength) {
            candidates.insert(fileName);
        }
    }
    // Most fetches find none: the ids are digested only when there is something to decide.
    if (candidates.isEmpty()) {
        return 0;
    }
    QSet<QString> used;
    for (const QStringList* uids : { &listed, &known }) {
        for (const QString& uid : *uids) {
            used.insert(name(profileId, uid, qualifier));
        }
    }
    int removed = 0;
    for (const QString& fileName : qAsConst(candidates)) {
        if (!used.contains(messageFile(fileName)) && QFile::remove(folder.filePath(fileName))) {
            ++removed;
        }
    }
    if (removed > 0) {
        l.info(nullptr) << "Removed received files of messages that are neither on the server nor stored:" << removed;
    }
    return removed;
}
