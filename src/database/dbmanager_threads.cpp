#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

static Log::Logger l("DbManager");

using namespace QueryHelper;

namespace {

// One message with a Message-ID, as the conversation filter reads it.
struct ThreadRow
{
    int id;
    QString messageId;
    QStringList references;
    int type;
};

QStringList splitReferences(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

const int kAnyType = -1;

// Counts this connection's changes of what the conversation lists read. Temporary
// objects live with the connection only and never reach the file.
const QStringList kChangeWatch {
    QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS email_changes(n INTEGER NOT NULL)"),
    QStringLiteral("INSERT INTO temp.email_changes SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM temp.email_changes)"),
    QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS email_changes_insert AFTER INSERT ON main.email "
                   "BEGIN UPDATE email_changes SET n = n + 1; END"),
    QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS email_changes_delete AFTER DELETE ON main.email "
                   "BEGIN UPDATE email_changes SET n = n + 1; END"),
    QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS email_changes_update AFTER UPDATE ON main.email "
                   "WHEN old.id IS NOT new.id OR old.profile_id IS NOT new.profile_id OR old.type IS NOT new.type "
                   "OR old.sending_date IS NOT new.sending_date OR old.hdr_message_id IS NOT new.hdr_message_id "
                   "OR old.hdr_references IS NOT new.hdr_references "
                   "BEGIN UPDATE email_changes SET n = n + 1; END"),
};
const int kChangeTriggers = 3;

} // namespace

void DbManager::checkAndAppendMessageIdToHash(QString messageId, const QStringList& references, ReferencesHash& hash)
{
    if (references.isEmpty()) {
        QStringList& list = hash[messageId];
        if (!list.contains(messageId)) {
            list << messageId;
        }
        return;
    }
    hash.remove(messageId);
    for (const QString& reference : references) {
        QStringList& list = hash[reference];
        if (!list.contains(messageId)) {
            list << messageId;
        }
    }
}

bool DbManager::hasTypeMatchIn(int profileId, int type, const QStringList& references, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    setOk(ok, true);
    const QString signature = QStringLiteral("bool DbManager::hasTypeMatchIn(int, int, const QStringList &, bool *)");
    for (int start = 0; start < references.size(); start += kMaxBoundValues) {
        QVariantMap binds { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":type"), type } };
        const QString list = placeholders(QStringLiteral("ref"), references.mid(start, kMaxBoundValues), &binds);
        QSqlQuery query(m_db);
        if (!exec(query, QString(Email::m_selectReferencesTypeMatchCountQuery).replace(QStringLiteral("%1"), list),
                binds, signature)) {
            setOk(ok, false);
            return false;
        }
        if (firstInt(query, QStringLiteral("emails_count")) > 0) {
            return true;
        }
    }
    return false;
}

QList<int> DbManager::emailIdsByReferencesHash(int profileId, ReferencesHash& hash, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QStringList representatives;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        if (!it.value().isEmpty()) {
            representatives << it.value().first();
        }
    }
    const QString signature
        = QStringLiteral("QList<int> DbManager::emailIdsByReferencesHash(int, ReferencesHash &, bool *)");
    QList<int> ids;
    QSet<QString> seen;
    bool success = true;
    // A very long list is asked in parts, each newest first.
    for (int start = 0; start == 0 || start < representatives.size(); start += kMaxBoundValues) {
        QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
        const QString list = placeholders(QStringLiteral("mid"), representatives.mid(start, kMaxBoundValues), &binds);
        QSqlQuery query(m_db);
        if (!exec(query, QString(Email::m_selectEmailIdsByMessageIdsQuery).replace(QStringLiteral("%1"), list), binds,
                signature)) {
            success = false;
            continue;
        }
        while (query.next()) {
            const int id = query.value(0).toInt();
            const QString messageId = query.value(1).toString();
            if (id > 0 && !seen.contains(messageId)) {
                seen.insert(messageId);
                ids << id;
            }
        }
    }
    setOk(ok, success);
    return ids;
}

QString DbManager::groupedEmailIdsStringByType(int profileId, int type, bool* ok)
{
    return groupedIds(profileId, type, ok);
}

QString DbManager::groupedEmailIdsString(int profileId, bool* ok)
{
    return groupedIds(profileId, kAnyType, ok);
}

bool DbManager::emailStamp(EmailStamp* stamp)
{
    QSqlQuery query(m_db);
    if (m_groupedIds.connection != m_db.connectionName()) {
        m_groupedIds = GroupedIdsCache();
        for (const QString& statement : kChangeWatch) {
            if (!query.exec(statement)) {
                l.warn(this) << "bool DbManager::emailStamp(EmailStamp *)" << query.lastError().text();
                return false;
            }
        }
        m_groupedIds.connection = m_db.connectionName();
    }
    // A trigger goes with its table, should the table be rebuilt.
    if (!query.exec(QStringLiteral("SELECT n, (SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger' AND "
                                   "tbl_name = 'email') FROM temp.email_changes"))
        || !query.next() || query.value(1).toInt() != kChangeTriggers) {
        m_groupedIds.connection.clear();
        return false;
    }
    stamp->changes = query.value(0).toLongLong();
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next()) {
        return false;
    }
    stamp->dataVersion = query.value(0).toLongLong();
    return true;
}

QString DbManager::groupedIds(int profileId, int type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    EmailStamp stamp;
    if (!emailStamp(&stamp)) {
        m_groupedIds.ids.clear();
        return readGroupedIds(profileId, type, ok);
    }
    if (!(stamp == m_groupedIds.stamp)) {
        m_groupedIds.ids.clear();
        m_groupedIds.stamp = stamp;
    }
    const QPair<int, int> key(profileId, type);
    const auto cached = m_groupedIds.ids.constFind(key);
    if (cached != m_groupedIds.ids.cend()) {
        setOk(ok, true);
        return cached.value();
    }
    bool success = false;
    const QString ids = readGroupedIds(profileId, type, &success);
    if (success) {
        m_groupedIds.ids.insert(key, ids);
    }
    setOk(ok, success);
    return ids;
}

QString DbManager::readGroupedIds(int profileId, int type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    const QString signature = type == kAnyType
        ? QStringLiteral("QString DbManager::groupedEmailIdsString(int, bool *)")
        : QStringLiteral("QString DbManager::groupedEmailIdsStringByType(int, int, bool *)");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const bool success
        = exec(query, Email::m_selectForFilterQuery, { { QStringLiteral(":profile_id"), profileId } }, signature);
    setOk(ok, success);
    QVector<ThreadRow> rows;
    QSet<QString> messageIdsOfType;
    while (success && query.next()) {
        if (query.value(0).isNull()) {
            continue;
        }
        ThreadRow row { query.value(0).toInt(), query.value(2).toString(), splitReferences(query.value(3).toString()),
            query.value(4).toInt() };
        if (row.type == type) {
            messageIdsOfType.insert(row.messageId);
        }
        rows << row;
    }

    // The filter reads every message of the account that has a Message-ID, so
    // the type test and the representatives' ids are answered from its rows
    // instead of one statement per message.
    ReferencesHash hash;
    for (const ThreadRow& row : qAsConst(rows)) {
        if (type != kAnyType && row.type != type) {
            bool matches = false;
            for (const QString& reference : row.references) {
                if (messageIdsOfType.contains(reference)) {
                    matches = true;
                    break;
                }
            }
            if (!matches) {
                continue;
            }
        }
        checkAndAppendMessageIdToHash(row.messageId, row.references, hash);
    }
    QSet<QString> representatives;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        if (!it.value().isEmpty()) {
            representatives.insert(it.value().first());
        }
    }
    // Rows come newest first: the first row of a Message-ID is the one taken.
    QList<int> ids;
    for (const ThreadRow& row : qAsConst(rows)) {
        if (row.id > 0 && representatives.remove(row.messageId)) {
            ids << row.id;
        }
    }
    return StringTool::join(ids);
}

QList<Email> DbManager::emailsListByTypeGrouped(int profileId, EmailType type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    const QString ids = groupedEmailIdsStringByType(profileId, type);
    return readEmails(QString(Email::m_selectByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), ids),
        { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":type"), static_cast<int>(type) } },
        QStringLiteral("QList<Email> DbManager::emailsListByTypeGrouped(int, EmailType, bool *)"), ok);
}

QList<Email> DbManager::emailsListGrouped(
    int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    QMutexLocker locker(&m_mutex);
    const QString ids
        = isStandard ? groupedEmailIdsStringByType(profileId, typeOrFolderId) : groupedEmailIdsString(profileId);
    const QString& statement = isStandard ? Email::m_selectGroupedByProfileAndTypeLimitSortQuery
                                          : Email::m_selectGroupedByProfileAndFolderLimitSortQuery;
    QVariantMap binds { { QStringLiteral(":profile_id"), profileId },
        { isStandard ? QStringLiteral(":type") : QStringLiteral(":custom_folder_id"), typeOrFolderId } };
    addPage(&binds, page);
    return readEmails(sorted(statement, sortColumn, order).replace(QStringLiteral("%3"), ids), binds,
        QStringLiteral("QList<Email> DbManager::emailsListGrouped(int, int, int, Qt::SortOrder, int, bool *, bool)"),
        ok);
}

QList<Email> DbManager::spamEmailsListGrouped(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectGroupedSpamByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::spamEmailsListGrouped(int, int, Qt::SortOrder, int, bool *)"), ok,
        true);
}

QList<Email> DbManager::deletedEmailsListGrouped(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectGroupedDeletedByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::deletedEmailsListGrouped(int, int, Qt::SortOrder, int, bool *)"), ok,
        true);
}
