#include "database/dbmanager.h"
#include "database/nativestatement.h"
#include "database/queryhelper.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <numeric>

static Log::Logger l("DbManager");

using namespace QueryHelper;

namespace {

const int kAnyType = -1;

// One message with a Message-ID, as the conversation filter reads it: its Message-ID and
// references as numbers, the references a range of one list of them.
struct ThreadRow
{
    int id;
    int messageId;
    int type;
    int firstReference;
    int referenceCount;
};

// Numbers texts in the order they are first met. The texts are kept in one buffer, so that the
// many Message-IDs and references of an account cost no allocation each. Texts are compared as
// the strings they read as: one that is not plain ASCII is first decoded and encoded again, so
// that two ill-formed byte runs that read alike stay alike.
class TextNumbers
{
public:
    int number(const char* text, int size)
    {
        QByteArray decoded;
        if (std::any_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            decoded = QString::fromUtf8(text, size).toUtf8();
            text = decoded.constData();
            size = decoded.size();
        }
        if (2 * (m_count + 1) > int(m_slots.size())) {
            grow();
        }
        const uint hash = qHashBits(text, size_t(size));
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            Slot& found = m_slots[slot];
            if (found.number < 0) {
                found = { hash, m_count, int(m_texts.size()), size };
                m_texts.insert(m_texts.end(), text, text + size);
                return m_count++;
            }
            if (found.hash == hash && found.size == size
                && memcmp(m_texts.data() + found.offset, text, size_t(size)) == 0) {
                return found.number;
            }
        }
    }

    int size() const { return m_count; }

private:
    // Each slot holds what tells a text apart, so that a probe reads no other table.
    struct Slot
    {
        uint hash;
        int number;
        int offset;
        int size;
    };

    void grow()
    {
        std::vector<Slot> grown(qMax<size_t>(1024, 2 * m_slots.size()), Slot { 0, -1, 0, 0 });
        const size_t mask = grown.size() - 1;
        for (const Slot& used : m_slots) {
            if (used.number >= 0) {
                size_t slot = used.hash & mask;
                while (grown[slot].number >= 0) {
                    slot = (slot + 1) & mask;
                }
                grown[slot] = used;
            }
        }
        m_slots.swap(grown);
    }

    std::vector<char> m_texts;
    std::vector<Slot> m_slots;
    int m_count = 0;
};

// The values a conversation table keeps of each message, after its id in the filter's rows.
const QString kGroupedFlags = QStringLiteral("custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read");
// The order of the flags' index, which the kept counts are grouped in without a sort.
const QString kGroupedFlagsIndex
    = QStringLiteral("is_deleted, is_spam, is_completely_removed, custom_folder_id, is_read");
const int kGroupedFlagCount = 5;
const QStringList kGroupedFlagColumns = kGroupedFlags.split(QStringLiteral(", "));

// The kept table's counts: a table of each combination of its flags with the number of its rows
// that have it, so that a grouped count adds a few rows instead of reading every conversation.
// A trigger follows the flag changes; a fill takes the counts afresh.
QStringList groupedCountsSetup(const QString& name)
{
    QStringList values;
    for (const QString& column : kGroupedFlagColumns) {
        values << QStringLiteral("%1.") + column;
    }
    const QString counts = name + QStringLiteral("_counts");
    return {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1(custom_folder_id integer, is_deleted BOOLEAN, "
                       "is_spam BOOLEAN, is_completely_removed BOOLEAN, is_read BOOLEAN, n integer NOT NULL)")
            .arg(counts),
        // Statements in a trigger name their tables unqualified.
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_counted AFTER UPDATE ON %1 BEGIN %2%3END")
            .arg(name, countOut(counts, kGroupedFlagColumns, values, QStringLiteral("old")),
                countIn(counts, kGroupedFlagColumns, values, QStringLiteral("new"))),
    };
}

// A value a conversation table keeps: an integer or NULL as stored; any other value is kept
// aside, the number its place there.
struct KeptValue
{
    enum Kind : int { Integer, Null, Other };
    int number;
    Kind kind;
};

// The filter's rows of one account, newest first: each one's references a range of one list,
// its kept values a run of one list.
struct ThreadRows
{
    std::vector<ThreadRow> rows;
    std::vector<int> references;
    std::vector<KeptValue> flags;
    QVector<QVariant> others;
    int numbers = 0;
};

bool readThreadRows(const QSqlDatabase& db, int profileId, ThreadRows* result, QString* error)
{
    // Each Message-ID and reference text is read and hashed once, and stands as a number for
    // the grouping.
    TextNumbers numbers;
    NativeStatement query(db, Email::m_selectForFilterQuery);
    query.bind(0, qint64(profileId));
    while (query.next()) {
        int size = 0;
        const char* text = query.utf8(1, &size);
        ThreadRow row { int(query.integer(0)), numbers.number(text, size), int(query.integer(3)),
            int(result->references.size()), 0 };
        // References as split at each comma, empty parts too.
        text = query.utf8(2, &size);
        for (int start = 0, end = 0; size > 0 && start <= size; start = end + 1) {
            end = start;
            while (end < size && text[end] != ',') {
                ++end;
            }
            result->references.push_back(numbers.number(text + start, end - start));
        }
        row.referenceCount = int(result->references.size()) - row.firstReference;
        for (int f = 4; f < 4 + kGroupedFlagCount; ++f) {
            if (query.isNull(f)) {
                result->flags.push_back({ 0, KeptValue::Null });
            } else if (query.isInteger(f) && query.integer(f) == int(query.integer(f))) {
                result->flags.push_back({ int(query.integer(f)), KeptValue::Integer });
            } else {
                result->flags.push_back({ result->others.size(), KeptValue::Other });
                result->others << query.value(f);
            }
        }
        result->rows.push_back(row);
    }
    result->numbers = numbers.size();
    *error = query.errorText();
    return query.isValid() && !query.failed();
}

// The rows that stand for the conversations of one type (-1: of the account), newest first.
std::vector<int> groupThreadRows(const ThreadRows& rows, int type)
{
    // Of one type: the messages of that type and those that refer to one of them.
    std::vector<bool> ofType;
    if (type != kAnyType) {
        ofType.assign(size_t(rows.numbers), false);
        for (const ThreadRow& row : rows.rows) {
            if (row.type == type) {
                ofType[size_t(row.messageId)] = true;
            }
        }
    }
    // Newest first, each reference (a message without references: its own Message-ID) is given
    // to the first message that names it; a message that refers to others gives up its own.
    // Those given something stand for their conversations.
    std::vector<int> firstUnder(size_t(rows.numbers), -1);
    for (const ThreadRow& row : rows.rows) {
        const int* first = rows.references.data() + row.firstReference;
        const int* last = first + row.referenceCount;
        if (type != kAnyType && row.type != type
            && std::none_of(first, last, [&ofType](int reference) { return ofType[size_t(reference)]; })) {
            continue;
        }
        if (first == last) {
            if (firstUnder[size_t(row.messageId)] < 0) {
                firstUnder[size_t(row.messageId)] = row.messageId;
            }
            continue;
        }
        firstUnder[size_t(row.messageId)] = -1;
        for (const int* reference = first; reference != last; ++reference) {
            if (firstUnder[size_t(*reference)] < 0) {
                firstUnder[size_t(*reference)] = row.messageId;
            }
        }
    }
    std::vector<bool> representative(size_t(rows.numbers), false);
    for (int messageId : firstUnder) {
        if (messageId >= 0) {
            representative[size_t(messageId)] = true;
        }
    }
    // Rows come newest first: the first row of a Message-ID is the one taken.
    std::vector<int> taken;
    for (size_t r = 0; r < rows.rows.size(); ++r) {
        const ThreadRow& row = rows.rows[r];
        if (row.id > 0 && representative[size_t(row.messageId)]) {
            representative[size_t(row.messageId)] = false;
            taken.push_back(int(r));
        }
    }
    return taken;
}

QList<int> idsOf(const ThreadRows& rows, const std::vector<int>& taken)
{
    QList<int> ids;
    ids.reserve(int(taken.size()));
    for (int r : taken) {
        ids << rows.rows[size_t(r)].id;
    }
    return ids;
}

QString tableName(int profileId, int type)
{
    return QStringLiteral("email_grouped_%1_%2")
        .arg(profileId)
        .arg(type == kAnyType ? QStringLiteral("all") : QString::number(type));
}

// Fills the kept table of the taken rows.
bool fillGroupedTable(
    const QSqlDatabase& db, const QString& name, const ThreadRows& rows, const std::vector<int>& taken, QString* error)
{
    // The rows carry the values the grouped counts test; a trigger follows their changes, any
    // other change of the messages has the table filled again.
    const QStringList setup = QStringList {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1(id INTEGER PRIMARY KEY, custom_folder_id integer, "
                       "is_deleted BOOLEAN, is_spam BOOLEAN, is_completely_removed BOOLEAN, is_read BOOLEAN)")
            .arg(name),
        QStringLiteral("CREATE INDEX IF NOT EXISTS temp.%1_flags ON %1(%2)").arg(name, kGroupedFlagsIndex),
        QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_flags AFTER UPDATE OF %2 ON main.email BEGIN "
                       "UPDATE %1 SET custom_folder_id = new.custom_folder_id, is_deleted = new.is_deleted, "
                       "is_spam = new.is_spam, is_completely_removed = new.is_completely_removed, "
                       "is_read = new.is_read WHERE id = new.id; END")
            .arg(name, kGroupedFlags),
    } + groupedCountsSetup(name) + QStringList {
        QStringLiteral("DELETE FROM temp.%1").arg(name),
        // One transaction for all the rows, also when none is open.
        QStringLiteral("SAVEPOINT grouped_fill"),
    };
    QSqlQuery query(db);
    for (const QString& statement : setup) {
        if (!query.exec(statement)) {
            *error = query.lastError().text();
            return false;
        }
    }
    // In id order, so that each row is appended to the table and its index instead of placed
    // among the others; the values as read, in statements of many rows, each prepared once.
    std::vector<int> order = taken;
    std::sort(order.begin(), order.end(),
        [&rows](int a, int b) { return rows.rows[size_t(a)].id < rows.rows[size_t(b)].id; });
    const int columns = 1 + kGroupedFlagCount;
    const int perStatement = kMaxBoundValues / columns;
    auto statement = [&](int count) {
        QStringList values;
        values.reserve(count);
        for (int i = 0; i < count; ++i) {
            values << QStringLiteral("(?, ?, ?, ?, ?, ?)");
        }
        return QStringLiteral("INSERT INTO temp.%1(id, %2) VALUES %3")
            .arg(name, kGroupedFlags, values.join(QLatin1Char(',')));
    };
    const int size = int(order.size());
    NativeStatement full(db, statement(perStatement));
    // The last, shorter part (one row when there is none, never run).
    NativeStatement rest(db, statement(qMax(1, size % perStatement)));
    NativeStatement* insert = &full;
    for (int start = 0; start < size && !insert->failed(); start += perStatement) {
        const int count = qMin(perStatement, size - start);
        insert = count == perStatement ? &full : &rest;
        for (int i = 0; i < count; ++i) {
            const int row = order[size_t(start + i)];
            insert->bind(i * columns, qint64(rows.rows[size_t(row)].id));
            for (int f = 0; f < kGroupedFlagCount; ++f) {
                const KeptValue& value = rows.flags[size_t(row * kGroupedFlagCount + f)];
                insert->bind(i * columns + 1 + f,
                    value.kind == KeptValue::Integer    ? QVariant(qint64(value.number))
                        : value.kind == KeptValue::Null ? QVariant()
                                                        : rows.others.at(int(value.number)));
            }
        }
        insert->exec();
    }
    bool inserted = !full.failed() && !rest.failed();
    if (!inserted) {
        *error = full.errorText() + rest.errorText();
    }
    // The counts in the flags' index order, which the grouping then reads without a sort.
    for (const QString& counting : { QStringLiteral("DELETE FROM temp.%1_counts").arg(name),
             QStringLiteral("INSERT INTO temp.%1_counts(%2, n) SELECT %2, count(*) FROM temp.%1 GROUP BY %3")
                 .arg(name, kGroupedFlags, kGroupedFlagsIndex) }) {
        if (inserted && !query.exec(counting)) {
            *error = query.lastError().text();
            inserted = false;
        }
    }
    if (!inserted) {
        query.exec(QStringLiteral("ROLLBACK TO grouped_fill"));
    }
    if (!query.exec(QStringLiteral("RELEASE grouped_fill"))) {
        *error += query.lastError().text();
        return false;
    }
    return inserted;
}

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
    const QString name = tableName(profileId, type);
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
    // The account's other kept lists that are out of date too are filled from the same read: a
    // change has the window ask for several of them (the folder's and the whole account's).
    QList<int> types { type };
    if (!exec(query, QStringLiteral("SELECT name FROM temp.email_grouped_filled"), {}, signature)) {
        return QString();
    }
    while (query.next()) {
        const QString other = query.value(0).toString();
        for (int candidate : { kAnyType, int(Inbox), int(Outbox), int(Sent), int(Drafts) }) {
            if (other == tableName(profileId, candidate) && candidate != type) {
                types << candidate;
            }
        }
    }
    ThreadRows rows;
    QString error;
    if (!readThreadRows(m_db, profileId, &rows, &error)) {
        l.warn(this) << signature << error;
        return QString();
    }
    for (int filled : qAsConst(types)) {
        QVariantMap marks = binds;
        marks.insert(QStringLiteral(":name"), tableName(profileId, filled));
        if (!fillGroupedTable(m_db, tableName(profileId, filled), rows, groupThreadRows(rows, filled), &error)
            || !exec(query,
                QStringLiteral("INSERT OR REPLACE INTO temp.email_grouped_filled(name, changes, data_version) "
                               "VALUES (:name, :changes, :data_version)"),
                marks, signature)) {
            l.warn(this) << signature << error;
            if (filled == type) {
                return QString();
            }
        }
    }
    return QStringLiteral("temp.") + name;
}

QString DbManager::readGroupedIds(int profileId, int type, bool* ok)
{
    return StringTool::join(readGroupedIdList(profileId, type, ok));
}

QList<int> DbManager::readGroupedIdList(int profileId, int type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    ThreadRows rows;
    QString error;
    if (!readThreadRows(m_db, profileId, &rows, &error)) {
        l.warn(this) << (type == kAnyType
                ? QStringLiteral("QString DbManager::groupedEmailIdsString(int, bool *)")
                : QStringLiteral("QString DbManager::groupedEmailIdsStringByType(int, int, bool *)"))
                     << error;
        setOk(ok, false);
        return {};
    }
    setOk(ok, true);
    return idsOf(rows, groupThreadRows(rows, type));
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
