#include "database/dbmanager.h"
#include "database/logcheckpoint.h"
#include "database/queryhelper.h"
#include "database/writegate.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <limits>
#include <optional>

static Log::Logger l("DbManager");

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

namespace {
// Only the messages up to the id bound as :up_to_id: those the folder held when the change was
// asked. The id is tested as a value ("+id"), so that the folder's indexes still choose the rows.
QString upTo(const QString& statement)
{
    const QString where = QStringLiteral(" WHERE ");
    const int at = statement.indexOf(where);
    return statement.left(at + where.size()) + QStringLiteral("+id <= :up_to_id AND (")
        + statement.mid(at + where.size()) + QLatin1Char(')');
}
} // namespace

namespace {
// In a transaction of its own a statement that fails takes the whole transaction back with it, so
// it needs no statement journal: SQLite would copy (and encrypt) into one every page the statement
// changes before it changes it, which doubled the time of a whole folder's change. OR FAIL keeps
// none (none of the statements can conflict; NOT NULL and the triggers' statements follow it).
QString withoutStatementJournal(const QString& statement)
{
    const QString update = QStringLiteral("UPDATE ");
    return statement.startsWith(update) ? update + QStringLiteral("OR FAIL ") + statement.mid(update.size())
                                        : statement;
}
} // namespace

// A whole folder's change can take seconds to minutes. It holds the file's write lock from
// before it reads what it changes until its commit, but never the process-wide lock, so that
// the other connections' reads go on meanwhile; the closed gate has the other writers wait for
// it holding nothing. It is one statement, so a row refused leaves every row as it was.
bool DbManager::changeFolder(
    const std::function<QString(bool*)>& statement, QVariantMap binds, const QString& signature, int upToId)
{
    if (m_snapshotDepth > 0) {
        return false;
    }
    // Two changes of two threads would each wait at the other's gate.
    WriteGate::pass();
    // Inside a transaction of this connection it runs in that one.
    const bool own = m_writing == 0 && !inTransaction();
    bool ok = true;
    {
        WriteGate::Closed closed;
        // The conversation lists a grouped folder's statement reads follow in the change's
        // transaction; when they cannot, the change is made again with them left for later.
        for (const Follow follow : { Follow::Inline, Follow::Later }) {
            if (own && !beginWrite(WriteLock::WaitForLock, false, follow)) {
                return false;
            }
            ++m_writing;
            {
                ok = true;
                QString text = statement(&ok);
                // With nothing stored since the change was asked the bound would only cost a test
                // for each row.
                if (ok && boundSince(upToId) > 0) {
                    text = upTo(text);
                    binds.insert(QStringLiteral(":up_to_id"), upToId);
                }
                QSqlQuery query(m_db);
                ok = ok && !m_followFailed && exec(query, own ? withoutStatementJournal(text) : text, binds, signature);
            }
            --m_writing;
            if (!own) {
                return ok;
            }
            std::optional<LogCheckpoint::Later> later;
            if (m_logCopiedLater) {
                later.emplace();
            }
            ok = endWrite(ok) && ok;
            if (ok || !m_followFailed) {
                break;
            }
            l.warn(nullptr) << signature << "the conversation lists cannot follow; changed again without them";
        }
    }
    // With the gate open: the other writers go on meanwhile, and none waits for the copy.
    if (!m_logCopiedLater) {
        copyLogAfterTurn();
    }
    return ok;
}

void DbManager::setLogCopiedLater(bool later)
{
    m_logCopiedLater = later;
}

void DbManager::copyLeftLog()
{
    copyLogAfterTurn();
}

bool DbManager::changeFolder(const QString& statement, const QVariantMap& binds, const QString& signature, int upToId)
{
    return changeFolder([&statement](bool*) { return statement; }, binds, signature, upToId);
}

bool DbManager::setEmailsReadStateOfFolderStandart(int profileId, int type, bool read, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(Email::m_updateReadStatusOfFolderStandartQuery, binds,
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderStandart(int, int, bool)"), upToId);
}

bool DbManager::setEmailsReadStateOfFolderStandartGrouped(int profileId, int type, bool read, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":type"), type);
    // Only the rows the grouped view shows change, not the older members of their threads. A
    // failure to read them leaves the rows without Message-ID.
    return changeFolder(
        [&](bool*) {
            return QString(Email::m_updateReadStatusOfFolderStandartGroupedQuery)
                .replace(QStringLiteral("%1"), askedTerm(profileId, type, upToId, nullptr));
        },
        binds, QStringLiteral("bool DbManager::setEmailsReadStateOfFolderStandartGrouped(int, int, bool)"), upToId);
}

bool DbManager::setEmailsReadStateOfFolderCustom(int profileId, int customFolderId, bool read, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kRead, read);
    binds.insert(QStringLiteral(":custom_folder_id"), customFolderId);
    return changeFolder(Email::m_updateReadStatusOfFolderCustomQuery, binds,
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderCustom(int, int, bool)"), upToId);
}

bool DbManager::setEmailsReadStateOfFolderDeleted(int profileId, bool read, int upToId)
{
    return changeFolder(Email::m_updateReadStatusOfFolderDeletedQuery, folderBinds(profileId, kRead, read),
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderDeleted(int, bool)"), upToId);
}

bool DbManager::setEmailsReadStateOfFolderSpam(int profileId, bool read, int upToId)
{
    return changeFolder(Email::m_updateReadStatusOfFolderSpamQuery, folderBinds(profileId, kRead, read),
        QStringLiteral("bool DbManager::setEmailsReadStateOfFolderSpam(int, bool)"), upToId);
}

bool DbManager::setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":type"), type);
    return changeFolder(Email::m_updateDeletedStatusOfFolderStandartQuery, binds,
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderStandart(int, int, bool)"), upToId);
}

int DbManager::boundSince(int upToId)
{
    // No other writer can store meanwhile.
    bool read = false;
    return upToId > 0 && (lastEmailId(&read) > upToId || !read) ? upToId : 0;
}

QString DbManager::askedTerm(int profileId, int type, int upToId, bool* ok)
{
    if (boundSince(upToId) > 0) {
        return QStringLiteral("id IN (%1)").arg(StringTool::join(readGroupedIdList(profileId, type, ok, upToId)));
    }
    setOk(ok, true);
    return groupedTerm(profileId, type);
}

QList<int> DbManager::threadIdsOfFolder(int profileId, int type, int upToId, bool* ok)
{
    ReadLock locker(this);
    bool grouped = false;
    const QString term = askedTerm(profileId, type, upToId, &grouped);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const bool listed = grouped
        && exec(query, QString(Email::m_selectThreadsByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), term),
            { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":type"), type } },
            QStringLiteral("QList<Email> DbManager::emailsListByTypeGrouped(int, EmailType, bool *)"));
    setOk(ok, listed);
    QList<int> ids;
    QStringList references;
    QSet<QString> seen;
    while (listed && query.next()) {
        ids << query.value(0).toInt();
        const QString text = query.value(1).toString();
        for (const QString& reference : text.isEmpty() ? QStringList() : text.split(QLatin1Char(','))) {
            if (!seen.contains(reference)) {
                seen.insert(reference);
                references << reference;
            }
        }
    }
    query.finish();
    // Every message related to one of the rows is of that row's conversation; a failure here
    // is logged and leaves those messages out, as the rows' own readers do.
    for (const RelatedRow& row : relatedRows(profileId, references, nullptr)) {
        ids << row.id;
    }
    return ids;
}

bool DbManager::setEmailsDeletedStateOfFolderStandartGrouped(int profileId, int type, bool deleted, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":type"), type);
    // Whole threads go: every shown row with the other messages of its conversation, read by
    // id alone while the change holds the file.
    return changeFolder(
        [&](bool* ok) {
            return QString(Email::m_updateDeletedStatusOfFolderStandartGroupedQuery)
                .replace(QStringLiteral("%1"),
                    QStringLiteral("id IN (%1)").arg(StringTool::join(threadIdsOfFolder(profileId, type, upToId, ok))));
        },
        binds, QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderStandartGrouped(int, int, bool)"), upToId);
}

bool DbManager::setEmailsDeletedStateOfFolderCustom(int profileId, int customFolderId, bool deleted, int upToId)
{
    QVariantMap binds = folderBinds(profileId, kDeleted, deleted);
    binds.insert(QStringLiteral(":custom_folder_id"), customFolderId);
    return changeFolder(Email::m_updateDeletedStatusOfFolderCustomQuery, binds,
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderCustom(int, int, bool)"), upToId);
}

bool DbManager::setEmailsDeletedStateOfFolderSpam(int profileId, bool deleted, int upToId)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderSpamQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderSpam(int, bool)"), upToId);
}

bool DbManager::setEmailsDeletedStateOfFolderFavorite(int profileId, bool deleted, int upToId)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderFavoriteQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderFavorite(int, bool)"), upToId);
}

bool DbManager::setEmailsDeletedStateOfFolderImportant(int profileId, bool deleted, int upToId)
{
    return changeFolder(Email::m_updateDeletedStatusOfFolderImportantQuery, folderBinds(profileId, kDeleted, deleted),
        QStringLiteral("bool DbManager::setEmailsDeletedStateOfFolderImportant(int, bool)"), upToId);
}

bool DbManager::removeTrash(int profileId, QList<int>* ids, int upToId)
{
    const QString signature = QStringLiteral("bool DbManager::removeTrash(int, QList<int> *)");
    QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
    ids->clear();
    // The ids and the change from one state of the file: both inside the change's write lock.
    const bool ok = changeFolder(
        [&](bool* read) {
            QSqlQuery query(m_db);
            query.setForwardOnly(true);
            const bool bounded = boundSince(upToId) > 0;
            QVariantMap listed = binds;
            if (bounded) {
                listed.insert(QStringLiteral(":up_to_id"), upToId);
            }
            *read = exec(
                query, bounded ? upTo(Email::m_selectTrashIdsQuery) : Email::m_selectTrashIdsQuery, listed, signature);
            while (*read && query.next()) {
                *ids << query.value(0).toInt();
            }
            // The server deletion the user asks for is kept with the change, until it is done.
            QVariantMap pending = binds;
            pending.insert(QStringLiteral(":up_to_id"), upToId > 0 ? upToId : std::numeric_limits<int>::max());
            *read = *read && exec(query, Uuid::m_insertPendingDeletionsOfTrashQuery, pending, signature);
            return Email::m_updateCompletelyRemovedOfTrashQuery;
        },
        binds, signature, upToId);
    if (!ok) {
        ids->clear();
    }
    return ok;
}
