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
                                   "tbl_name = 'email' AND name LIKE 'email\\_changes\\_%' ESCAPE '\\') "
                                   "FROM temp.email_changes"))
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

QString DbManager::groupedIdsSelect(int profileId, int type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    const QString table = groupedIdsTable(profileId, type);
    if (!table.isEmpty()) {
        setOk(ok, true);
        return QStringLiteral("SELECT id FROM ") + table;
    }
    return readGroupedIds(profileId, type, ok);
}

QString DbManager::groupedIdsTable(int profileId, int type)
{
    QMutexLocker locker(&m_mutex);
    const QString signature = QStringLiteral("QString DbManager::groupedIdsSelect(int, int, bool *)");
    const QString name = QStringLiteral("email_grouped_%1_%2")
                             .arg(profileId)
                             .arg(type == kAnyType ? QStringLiteral("all") : QString::number(type));
    EmailStamp stamp;
    QSqlQuery query(m_db);
    // The table and the mark of what it was filled from live in the connection's temporary
    // schema, so a rolled-back transaction takes both back together.
    if (!emailStamp(&stamp)
        || !query.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS email_grouped_filled(name TEXT PRIMARY KEY, "
                                      "changes INTEGER NOT NULL, data_version INTEGER NOT NULL)"))) {
        l.warn(this) << signature << "the conversation list is not kept:" << query.lastError().text();
        return QString();
    }
    const QVariantMap binds { { QStringLiteral(":name"), name }, { QStringLiteral(":changes"), stamp.changes },
        { QStringLiteral(":data_version"), stamp.dataVersion } };
    if (!exec(query,
            QStringLiteral("SELECT count(*) AS emails_count FROM temp.email_grouped_filled WHERE name = :name "
                           "AND changes = :changes AND data_version = :data_version"),
            binds, signature)) {
        return QString();
    }
    if (firstInt(query, QStringLiteral("emails_count")) > 0) {
        return QStringLiteral("temp.") + name;
    }
    bool success = false;
    const QList<int> ids = readGroupedIdList(profileId, type, &success);
    if (!success || !fillGroupedTable(name, profileId, ids, signature)
        || !exec(query,
            QStringLiteral("INSERT OR REPLACE INTO temp.email_grouped_filled(name, changes, data_version) "
                           "VALUES (:name, :changes, :data_version)"),
            binds, signature)) {
        return QString();
    }
    return QStringLiteral("temp.") + name;
}

bool DbManager::fillGroupedTable(const QString& name, int profileId, const QList<int>& ids, const QString& signature)
{
    // The rows carry the values the grouped counts test; a trigger follows their changes, any
    // other change of the messages has the table filled again.
    const QString flags = QStringLiteral("custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read");
    const QStringList setup {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS email_grouped_new(id INTEGER PRIMARY KEY)"),
        QStringLiteral("DELETE FROM temp.email_grouped_new"),
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1(id INTEGER PRIMARY KEY, custom_folder_id integer, "
                       "is_deleted BOOLEAN, is_spam BOOLEAN, is_completely_removed BOOLEAN, is_read BOOLEAN)")
            .arg(name),
        QStringLiteral("CREATE INDEX IF NOT EXISTS temp.%1_flags ON %1(%2)").arg(name, flags),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_flags AFTER UPDATE OF %2 ON main.email BEGIN "
                       "UPDATE %1 SET custom_folder_id = new.custom_folder_id, is_deleted = new.is_deleted, "
                       "is_spam = new.is_spam, is_completely_removed = new.is_completely_removed, "
                       "is_read = new.is_read WHERE id = new.id; END")
            .arg(name, flags),
        QStringLiteral("DELETE FROM temp.%1").arg(name),
    };
    QSqlQuery query(m_db);
    for (const QString& statement : setup) {
        if (!query.exec(statement)) {
            l.warn(this) << signature << query.lastError().text();
            return false;
        }
    }
    // Bound in parts of the most values one statement may take.
    for (int start = 0; start < ids.size(); start += kMaxBoundValues) {
        const int size = qMin(kMaxBoundValues, ids.size() - start);
        QStringList values;
        values.reserve(size);
        for (int i = 0; i < size; ++i) {
            values << QStringLiteral("(?)");
        }
        if (!query.prepare(QStringLiteral("INSERT OR IGNORE INTO temp.email_grouped_new(id) VALUES %1")
                               .arg(values.join(QLatin1Char(','))))) {
            l.warn(this) << signature << query.lastError().text();
            return false;
        }
        for (int i = 0; i < size; ++i) {
            query.addBindValue(ids.at(start + i));
        }
        if (!query.exec()) {
            l.warn(this) << signature << query.lastError().text();
            return false;
        }
    }
    // The values from the list index, which holds them all, instead of the wide rows.
    return exec(query,
               QStringLiteral("INSERT INTO temp.%1(id, %2) SELECT id, %2 FROM main.email INDEXED BY email_list_idx "
                              "WHERE profile_id = :profile_id AND id IN (SELECT id FROM temp.email_grouped_new)")
                   .arg(name, flags),
               { { QStringLiteral(":profile_id"), profileId } }, signature)
        && query.exec(QStringLiteral("DELETE FROM temp.email_grouped_new"));
}

QString DbManager::readGroupedIds(int profileId, int type, bool* ok)
{
    return StringTool::join(readGroupedIdList(profileId, type, ok));
}

QList<int> DbManager::readGroupedIdList(int profileId, int type, bool* ok)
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
    // Only the first Message-ID entered under each key is ever read, so the hash of
    // checkAndAppendMessageIdToHash is kept here as that first entry alone.
    QHash<QString, QString> firstUnder;
    firstUnder.reserve(rows.size());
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
        if (row.references.isEmpty()) {
            if (!firstUnder.contains(row.messageId)) {
                firstUnder.insert(row.messageId, row.messageId);
            }
            continue;
        }
        firstUnder.remove(row.messageId);
        for (const QString& reference : row.references) {
            if (!firstUnder.contains(reference)) {
                firstUnder.insert(reference, row.messageId);
            }
        }
    }
    QSet<QString> representatives;
    representatives.reserve(firstUnder.size());
    for (auto it = firstUnder.cbegin(); it != firstUnder.cend(); ++it) {
        representatives.insert(it.value());
    }
    // Rows come newest first: the first row of a Message-ID is the one taken.
    QList<int> ids;
    for (const ThreadRow& row : qAsConst(rows)) {
        if (row.id > 0 && representatives.remove(row.messageId)) {
            ids << row.id;
        }
    }
    return ids;
}

QList<Email> DbManager::emailsListByTypeGrouped(int profileId, EmailType type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    const QString ids = groupedIdsSelect(profileId, type);
    return readEmails(QString(Email::m_selectByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), ids),
        { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":type"), static_cast<int>(type) } },
        QStringLiteral("QList<Email> DbManager::emailsListByTypeGrouped(int, EmailType, bool *)"), ok);
}

QList<Email> DbManager::emailsListGrouped(
    int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    QMutexLocker locker(&m_mutex);
    const QString ids = groupedIdsSelect(profileId, isStandard ? typeOrFolderId : kAnyType);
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
