#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/writegate.h"

#include "share/tools/stringtool.h"

#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

namespace {

QString withIds(const QString& statement, const QList<int>& ids)
{
    return QString(statement).replace(QStringLiteral("%1"), StringTool::join(ids));
}

QVariantMap folderBinds(int profileId, const QString& flag, bool value)
{
    return { { QStringLiteral(":profile_id"), profileId }, { flag, value } };
}

const QString kRead = QStringLiteral(":is_read");
const QString kDeleted = QStringLiteral(":is_deleted");

} // namespace

bool DbManager::editEmailsFavoriteState(QList<int> ids, int profileId, bool favorite)
{
    // It may move the messages to another account.
    return changeMessages(withIds(Email::m_updateManyFavoriteQuery, ids),
        { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":is_marked"), favorite } },
        QStringLiteral("bool DbManager::editEmailsFavoriteState(QList<int>, int, bool)"));
}

bool DbManager::setEmailRemoteContentState(int id, bool blocked)
{
    return runStatement(Email::m_updateRemoteContentStateQuery,
        { { QStringLiteral(":id"), id }, { QStringLiteral(":is_remote_content_blocked"), blocked } },
        QStringLiteral("bool DbManager::setEmailRemoteContentState(int, bool)"));
}

bool DbManager::setEmailsFavoriteState(QList<int> ids, bool favorite)
{
    return runStatement(withIds(Email::m_updateFavoriteManyQuery, ids), { { QStringLiteral(":is_marked"), favorite } },
        QStringLiteral("bool DbManager::setEmailsFavoriteState(QList<int>, bool)"));
}

bool DbManager::setEmailsReadState(QList<int> ids, bool read)
{
    return runStatement(withIds(Email::m_updateReadManyQuery, ids), { { kRead, read } },
        QStringLiteral("bool DbManager::setEmailsReadState(QList<int>, bool)"));
}

bool DbManager::setEmailsSpamState(QList<int> ids, bool spam)
{
    return runStatement(withIds(spam ? Email::m_updateSpamManyQuery : Email::m_updateNotSpamManyQuery, ids), {},
        QStringLiteral("bool DbManager::setEmailsSpamState(QList<int>, bool)"));
}

bool DbManager::setEmailsDeletedState(QList<int> ids, bool deleted)
{
    return runStatement(withIds(deleted ? Email::m_updateDeletedManyQuery : Email::m_updateNotDeletedManyQuery, ids),
        {}, QStringLiteral("bool DbManager::setEmailsDeletedState(QList<int>, bool)"));
}

// A whole folder's change can take seconds: its statement runs without the process-wide lock,
// so that the other connections' reads go on meanwhile; the file's write lock keeps the writers
// apart. It is one statement, so a row refused leaves every row as it was. Whatever it reads
// first takes the lock on its own, before the statement holds the file's.
bool DbManager::changeFolder(const QString& statement, const QVariantMap& binds, const QString& signature)
{
    WriteGate::Closed closed;
    QSqlQuery query(m_db);
    return exec(query, statement, binds, signature);
}

bool DbManager::setEmailsReadStateOfFolderStandart(int profileId, int type, bool read)
{
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(Email::m_updateReadStatusOfFolderStandartQuery, binds,
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderStandart(int, int, bool)"));
}

bool DbManager::setEmailsReadStateOfFolderStandartGrouped(int profileId, int type, bool read)
{
    // Only the rows the grouped view shows change, not the older members of their threads.
    const QString term = groupedTerm(profileId, type);
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(
        QString(Email::m_updateReadStatusOfFolderStandartGroupedQuery).replace(QStringLiteral("%1"), term), binds,
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderStandartGrouped(int, int, bool)"));
}

bool DbManager::setEmailsReadStateOfFolderCustom(int profileId, int customFolderId, bool read)
{
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":custom_folder_id"), customFolderId);
    return changeFolder(Email::m_updateReadStatusOfFolderCustomQuery, binds,
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderCustom(int, int, bool)"));
}

bool DbManager::setEmailsReadStateOfFolderDeleted(int profileId, bool read)
{
    return changeFolder(Email::m_updateReadStatusOfFolderDeletedQuery, folderBinds(profileId, kRead, read),
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderDeleted(int, bool)"));
}

bool DbManager::setEmailsReadStateOfFolderSpam(int profileId, bool read)
{
    return changeFolder(Email::m_updateReadStatusOfFolderSpamQuery, folderBinds(profileId, kRead, read),
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderSpam(int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted)
{
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(Email::m_updateDeletedStatusOfFolderStandartQuery, binds,
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderStandart(int, int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderStandartGrouped(int profileId, int type, bool deleted)
{
    bool ok = false;
    const QList<Email> shown = emailsListByTypeGrouped(profileId, static_cast<EmailType>(type), &ok);
    if (!ok) {
        return false;
    }
    // Whole threads go: every shown row with the other messages of its conversation.
    QList<int> ids;
    for (const Email& email : shown) {
        ids << email.id() << email.referencedEmailIds();
    }
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(QString(Email::m_updateDeletedStatusOfFolderStandartGroupedQuery)
                            .replace(QStringLiteral("%1"), QStringLiteral("id IN (%1)").arg(StringTool::join(ids))),
        binds, QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderStandartGrouped(int, int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderCustom(int profileId, int customFolderId, bool deleted)
{
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":custom_folder_id"), customFolderId);
    return changeFolder(Email::m_updateDeletedStatusOfFolderCustomQuery, binds,
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderCustom(int, int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderSpam(int profileId, bool deleted)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderSpamQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderSpam(int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderFavorite(int profileId, bool deleted)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderFavoriteQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderFavorite(int, bool)"));
}

bool DbManager::setEmailsDeletedStateOfFolderImportant(int profileId, bool deleted)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderImportantQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderImportant(int, bool)"));
}

bool DbManager::removeTrash(int profileId, QList<int>* ids)
{
    const QString signature = QStringLiteral("bool DbManager::removeTrash(int, QList<int> *)");
    const QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
    ids->clear();
    WriteGate::Closed closed;
    QSqlQuery query(m_db);
    // The ids and the change from one state of the file: the write lock is taken first.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        checkError(false, signature, query);
        return false;
    }
    bool ok = exec(query, Email::m_selectTrashIdsQuery, binds, signature);
    while (ok && query.next()) {
        *ids << query.value(0).toInt();
    }
    // The server deletion the user asks for is kept with the change, until it is done.
    ok = ok && exec(query, Uuid::m_insertPendingDeletionsOfTrashQuery, binds, signature);
    ok = ok && exec(query, Email::m_updateCompletelyRemovedOfTrashQuery, binds, signature);
    if (ok && !query.exec(QStringLiteral("COMMIT"))) {
        checkError(false, signature, query);
        ok = false;
    }
    if (!ok) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        ids->clear();
    }
    return ok;
}
