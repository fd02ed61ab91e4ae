#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

namespace {

QVariantMap profileBinds(int profileId)
{
    return { { QStringLiteral(":profile_id"), profileId } };
}

QVariantMap folderBinds(int profileId, const QString& folderName, int folder)
{
    return { { QStringLiteral(":profile_id"), profileId }, { folderName, folder } };
}

QString withIds(const QString& statement, const QString& ids)
{
    return QString(statement).replace(QStringLiteral("%1"), ids);
}

const QString kType = QStringLiteral(":type");
const QString kCustomFolder = QStringLiteral(":custom_folder_id");

} // namespace

int DbManager::readCount(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = exec(query, statement, binds, signature);
    setOk(ok, success);
    return success ? firstInt(query, QStringLiteral("emails_count")) : 0;
}

int DbManager::emailsCount(int profileId, int typeOrFolderId, bool* ok, bool isStandard)
{
    return readCount(
        isStandard ? Email::m_selectCountByProfileAndTypeQuery : Email::m_selectCountByProfileAndFolderQuery,
        folderBinds(profileId, isStandard ? kType : kCustomFolder, typeOrFolderId),
        QStringLiteral("int DbManager::emailsCount(int, int, bool *, bool)"), ok);
}

int DbManager::emailsCountGrouped(int profileId, int type, bool* ok, bool isStandard)
{
    QMutexLocker locker(&m_mutex);
    const QString signature = QStringLiteral("int DbManager::emailsCountGrouped(int, int, bool *, bool)");
    // Custom folders have no grouped total: without a statement the run fails and is logged.
    if (!isStandard) {
        return readCount(QString(), {}, signature, ok);
    }
    return readCount(
        withIds(Email::m_selectCountByProfileAndTypeGroupedQuery, groupedEmailIdsStringByType(profileId, type)),
        folderBinds(profileId, kType, type), signature, ok);
}

int DbManager::deletedEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountDeletedByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::deletedEmailsCount(int, bool *)"), ok);
}

int DbManager::deletedEmailsCountGrouped(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    return readCount(withIds(Email::m_selectCountDeletedByProfileGroupedQuery, groupedEmailIdsString(profileId)),
        profileBinds(profileId), QStringLiteral("int DbManager::deletedEmailsCountGrouped(int, bool *)"), ok);
}

int DbManager::spamEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountSpamByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::spamEmailsCount(int, bool *)"), ok);
}

int DbManager::spamEmailsCountGrouped(int profileId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    return readCount(withIds(Email::m_selectCountSpamByProfileGroupedQuery, groupedEmailIdsString(profileId)),
        profileBinds(profileId), QStringLiteral("int DbManager::spamEmailsCountGrouped(int, bool *)"), ok);
}

int DbManager::favoriteEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountFavoriteByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::favoriteEmailsCount(int, bool *)"), ok);
}

int DbManager::importantEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountImportantByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::importantEmailsCount(int, bool *)"), ok);
}

int DbManager::unreadEmailsCount(int profileId, EmailType type, bool* ok)
{
    return readCount(Email::m_selectCountUnreadQuery, folderBinds(profileId, kType, type),
        QStringLiteral("int DbManager::unreadEmailsCount(int, EmailType, bool *)"), ok);
}

int DbManager::unreadEmailsCountGrouped(int profileId, EmailType type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    return readCount(withIds(Email::m_selectCountUnreadGroupedQuery, groupedEmailIdsStringByType(profileId, type)),
        folderBinds(profileId, kType, type),
        QStringLiteral("int DbManager::unreadEmailsCountGrouped(int, EmailType, bool *)"), ok);
}

int DbManager::unreadEmailsCount(int profileId, int customFolderId, bool* ok)
{
    return readCount(Email::m_selectCountUnreadByFolderQuery, folderBinds(profileId, kCustomFolder, customFolderId),
        QStringLiteral("int DbManager::unreadEmailsCount(int, int, bool *)"), ok);
}

int DbManager::unreadEmailsCountGrouped(int profileId, int customFolderId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    return readCount(withIds(Email::m_selectCountUnreadByFolderGroupedQuery, groupedEmailIdsString(profileId)),
        folderBinds(profileId, kCustomFolder, customFolderId),
        QStringLiteral("int DbManager::unreadEmailsCountGrouped(int, int, bool *)"), ok);
}

int DbManager::unreadDeletedEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectDeletedCountUnreadQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::unreadDeletedEmailsCount(int, bool *)"), ok);
}

int DbManager::unreadSpamEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectSpamCountUnreadQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::unreadSpamEmailsCount(int, bool *)"), ok);
}

bool DbManager::unlockMessages(int profileId)
{
    return runStatement(Email::m_unlockMessagesByProfile, profileBinds(profileId),
        QStringLiteral("bool DbManager::unlockMessages(int)"));
}

bool DbManager::unlockMessages()
{
    return runStatement(Email::m_unlockMessages, {}, QStringLiteral("bool DbManager::unlockMessages()"));
}

QByteArray DbManager::emailKey(int id)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    exec(query, Email::m_selectKey, { { QStringLiteral(":id"), id } },
        QStringLiteral("QByteArray DbManager::emailKey(int)"));
    if (!query.first()) {
        return QByteArray();
    }
    return query.value(QStringLiteral("key")).toString().toLatin1();
}

bool DbManager::setEmailKey(int id, const QByteArray& key)
{
    return runStatement(Email::m_updateKey,
        { { QStringLiteral(":id"), id },
            { QStringLiteral(":key"), key.isEmpty() ? QVariant(QVariant::String) : QString::fromLatin1(key) } },
        QStringLiteral("bool DbManager::setEmailKey(int, const QByteArray &)"));
}
