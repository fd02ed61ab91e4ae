#include "database/conversationlists.h"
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
// Up to this many rows a grouped folder is read from its candidates (each row read and the few
// sorted, about 20 us a row); above it a walk of the date index meets a page's rows soon.
const int kFewGroupedRows = 1000;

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

// The filter's rows of one account, newest first: each one's references a range of one list.
struct ThreadRows
{
    std::vector<ThreadRow> rows;
    std::vector<int> references;
    int numbers = 0;
};

// Messages with an id above `upToId` (when above 0) are left out: stored later.
bool readThreadRows(const QSqlDatabase& db, int profileId, ThreadRows* result, QString* error, int upToId = 0)
{
    // Each Message-ID and reference text is read and hashed once, and stands as a number for
    // the grouping.
    TextNumbers numbers;
    NativeStatement query(db, Email::m_selectForFilterQuery);
    query.bind(0, qint64(profileId));
    while (query.next()) {
        if (upToId > 0 && query.integer(0) > upToId) {
            continue;
        }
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

bool DbManager::followConversations(bool* readable)
{
    setOk(readable, false);
    const QString signature = QStringLiteral("bool DbManager::followConversations()");
    if (!m_conversations || m_conversationsConnection != m_db.connectionName()) {
        m_conversations = std::make_unique<ConversationLists>(m_db);
        m_conversationsConnection = m_db.connectionName();
    }
    QString error;
    bool pending = false;
    bool ok = false;
    {
        ReadLock locker(this);
        ok = m_conversations->hasPending(&pending, &error);
    }
    if (ok && pending) {
        // A read's snapshot cannot write: it reads without the lists (its callers can), and the
        // lists follow at the next call outside one.
        if (m_snapshotDepth > 0) {
            setOk(readable, true);
            return false;
        }
        // Readers come here too, some holding the process-wide lock: none waits for the file.
        // While another connection writes, the lists follow at a later call.
        WriteLock lock(this, WriteLock::DoNotWait);
        if (!lock || (!lock.opened() && m_follow == Follow::Later)) {
            setOk(readable, true);
            return false;
        }
        ok = wholeOrNothing(m_db, signature, [&] { return m_conversations->follow(&error); });
        // The opener of the transaction may make it again without them.
        m_followFailed = m_followFailed || (!ok && !lock.opened());
        ok = lock.done(ok);
    }
    if (!ok) {
        l.warn(this) << signature << "the conversation lists do not follow the messages:" << error;
        // Its statements may hold a failure; the next call prepares them again.
        m_conversations.reset();
    }
    setOk(readable, ok);
    return ok;
}

bool DbManager::rebuildConversations(int profileId)
{
    const QString signature = QStringLiteral("bool DbManager::rebuildConversations(int)");
    return writeWhole(signature, [&] {
        // The other accounts' messages first; left for later, they wait.
        bool readable = false;
        followConversations(&readable);
        if (!readable) {
            return false;
        }
        QString error;
        if (!m_conversations->rebuild(profileId, &error)) {
            l.warn(this) << signature << error;
            m_conversations.reset();
            return false;
        }
        return true;
    });
}

QString DbManager::groupedIds(int profileId, int type, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    if (!followConversations()) {
        return readGroupedIds(profileId, type, ok);
    }
    // Newest first, as the lists are defined.
    QSqlQuery query(m_db);
    QStringList ids;
    const bool success = exec(query,
        QStringLiteral("SELECT l.id FROM conversation_list l JOIN conversation_message m ON m.email_id = l.id "
                       "WHERE l.profile_id = :profile_id AND l.list_type = :list_type ORDER BY m.position DESC"),
        { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":list_type"), type } },
        type == kAnyType ? QStringLiteral("QString DbManager::groupedEmailIdsString(int, bool *)")
                         : QStringLiteral("QString DbManager::groupedEmailIdsStringByType(int, int, bool *)"));
    while (success && query.next()) {
        ids << query.value(0).toString();
    }
    setOk(ok, success);
    return ids.join(QLatin1Char(','));
}

QString DbManager::groupedTerm(int profileId, int type, bool* ok, bool* kept)
{
    // The lists follow before the read, which cannot write. Lists that only wait for messages
    // changed meanwhile are read as they stand: building the term from every message of the
    // account instead would cost the window seconds a read at a few hundred thousand messages
    // while another connection holds the file for a long change. Those messages show as the lists
    // last had them until the next read after the lists follow.
    bool readable = false;
    followConversations(&readable);
    ReadLock locker(this);
    setOk(kept, readable);
    if (readable) {
        setOk(ok, true);
        // Looked up for each row the statement tests: a list of one account's conversations would
        // be read whole into a temporary index by every statement.
        return QStringLiteral("EXISTS (SELECT 1 FROM conversation_list WHERE id = email.id AND list_type = %1)")
            .arg(type);
    }
    return listedTerm(profileId, type, ok);
}

QString DbManager::listedTerm(int profileId, int type, bool* ok)
{
    return QStringLiteral("id IN (%1)").arg(readGroupedIds(profileId, type, ok));
}

QString DbManager::readGroupedIds(int profileId, int type, bool* ok)
{
    return StringTool::join(readGroupedIdList(profileId, type, ok));
}

QList<int> DbManager::readGroupedIdList(int profileId, int type, bool* ok, int upToId)
{
    ReadLock locker(this);
    ThreadRows rows;
    QString error;
    if (!readThreadRows(m_db, profileId, &rows, &error, upToId)) {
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
    const QString term = groupedTerm(profileId, type);
    return readEmails(QString(Email::m_selectByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), term),
        { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":type"), static_cast<int>(type) } },
        QStringLiteral("QList<Email> DbManager::emailsListByTypeGrouped(int, EmailType, bool *)"), ok);
}

QList<Email> DbManager::emailsListGrouped(
    int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    // The lists follow before the read, which cannot write.
    followConversations();
    ReadLock locker(this);
    bool kept = false;
    const QString term = groupedTerm(profileId, isStandard ? typeOrFolderId : kAnyType, nullptr, &kept);
    const QString* statement = isStandard ? &Email::m_selectGroupedByProfileAndTypeLimitSortQuery
                                          : &Email::m_selectGroupedByProfileAndFolderLimitSortQuery;
    // A folder of few rows is read from its candidates, an empty one not at all (the kept count is
    // taken in this snapshot).
    bool counted = false;
    const int rows = isStandard && kept ? emailsCountGrouped(profileId, typeOrFolderId, &counted, true) : -1;
    if (counted && rows == 0) {
        setOk(ok, true);
        return {};
    }
    if (counted && rows <= kFewGroupedRows) {
        statement = &Email::m_selectGroupedFewByProfileAndTypeLimitSortQuery;
    }
    QVariantMap binds { { QStringLiteral(":profile_id"), profileId },
        { isStandard ? QStringLiteral(":type") : QStringLiteral(":custom_folder_id"), typeOrFolderId } };
    addPage(&binds, page);
    return readEmails(sorted(*statement, sortColumn, order).replace(QStringLiteral("%3"), term), binds,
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
