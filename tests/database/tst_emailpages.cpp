// The paged lists, searches and related-message reads against the statements
// they replaced, on a generated database: every page must hold the same rows in
// the same order. The replaced statements live here only.

#include "database/queryhelper.h"
#include "emailfixture.h"
#include "share/tools/stringtool.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace EmailFixture;

namespace {

// ---- The statements as they were: four GROUP BY joins and wide rows sorted before the limit.
const QString kOldHead = QStringLiteral("id, profile_id, custom_folder_id, from_address, subject, email_text, "
                                        "email_html, ");
// The pieces are joined as head, date, tail, sort keys and need_encrypted, which fixes the
// position of every column: id is 0, from_address 3, sending_date 7, received_date 8,
// has_attachment 22, to_address 23 and need_encrypted 26. The sort column numbers used in the
// tests are these positions, and run() reads its values by them, so a column added in the middle
// would shift them all.
const QString kOldTail = QStringLiteral("received_date, type, importance, is_remote_content_blocked, is_read, "
                                        "is_deleted, is_marked, is_spam, is_locked, is_completely_removed, "
                                        "hdr_message_id, hdr_in_reply_to, hdr_references, key, ");
// For a message without attachments count_id is null from the outer join; null > 0 is not true, so
// the case gives 0.
const QString kOldSortKeys = QStringLiteral("(case when count_id > 0 then 1 else 0 end) as has_attachment, "
                                            "to_address, cc_address, bcc_address, ");
const QString kOldNeedEncrypted = QStringLiteral("id in (SELECT email_id FROM public_key) as need_encrypted");
// Spam, Favorite, Important and the searches show the sending date as stored, null included.
const QString kPlainDate = QStringLiteral("sending_date, ");
// The other views put the received date in place of a missing sending date. The result keeps the
// name sending_date, so an ORDER BY on that name sorts by the replaced value.
const QString kListDate
    = QStringLiteral("(case when sending_date is null then received_date else sending_date end) as sending_date, ");
// Each joined table is grouped by message and so has at most one row for it; without the grouping,
// a message with two To addresses would be listed twice. The inner columns are renamed (e_id,
// em_id and so on) so that a bare id can only mean the message's own.
const QString kOldJoins = QStringLiteral(
    " FROM email"
    " LEFT JOIN (SELECT email_id as e_id, count(id) as count_id FROM attachment WHERE type = 1 GROUP BY email_id)"
    " ON id = e_id"
    " LEFT JOIN (SELECT email_id as em_id, group_concat(address) as to_address FROM address WHERE type = 0"
    " GROUP BY email_id) ON id = em_id"
    " LEFT JOIN (SELECT email_id as ema_id, group_concat(address) as cc_address FROM address WHERE type = 1"
    " GROUP BY email_id) ON id = ema_id"
    " LEFT JOIN (SELECT email_id as emai_id, group_concat(address) as bcc_address FROM address WHERE type = 2"
    " GROUP BY email_id) ON id = emai_id");
// Starts with AND, so it has to follow a condition. Sender, subject, text and the addresses of
// type 0 and 1 are searched, those of type 2 are not. The escape character lets a search for 50\%
// find a real percent sign instead of anything that follows 50.
const QString kOldSearch = QStringLiteral(
    " AND (from_address LIKE '%'||:search_text||'%' ESCAPE '\\' OR subject LIKE '%'||:search_text||'%' ESCAPE '\\' "
    "OR email_text LIKE '%'||:search_text||'%' ESCAPE '\\' OR id IN (SELECT email_id FROM address WHERE address "
    "LIKE '%'||:search_text||'%' ESCAPE '\\' AND (type = 0 OR type = 1)))");
// The first marker takes the placeholders of the references, the second a row of OR terms, one
// LIKE for each reference.
const QString kOldRelated
    = QStringLiteral("SELECT id, hdr_message_id, hdr_references, sending_date FROM email WHERE profile_id = "
                     ":profile_id AND (hdr_message_id in (%1) %2) ORDER BY sending_date, id");

// The conversation lists as they were built: Message-IDs and references hashed as strings.
const QString kOldForFilter = QStringLiteral(
    "SELECT id, profile_id, hdr_message_id, hdr_references, type FROM email WHERE profile_id = :profile_id "
    "AND hdr_message_id is not NULL ORDER BY sending_date DESC, length(hdr_references) DESC, id");

// Gives one id for each conversation, its newest message, newest conversation first. Take A, its
// reply B with reference A, and C with references A and B. The rows come as C, B, A. C is entered
// under A and B; B drops its own entry and finds A taken; A finds itself taken too. Only C is left
// as a representative, so only its id is returned. Type -1 takes the messages of the whole
// account.
QList<int> oldGroupedIds(const QSqlDatabase& db, int profileId, int type)
{
    struct Row
    {
        int id;
        QString messageId;
        QStringList references;
        int type;
    };
    QSqlQuery query(db);
    query.prepare(kOldForFilter);
    query.bindValue(QStringLiteral(":profile_id"), profileId);
    query.exec();
    QVector<Row> rows;
    // Filled completely before the second pass, because a newer row may refer to a message of the
    // type that only comes later in the date order.
    QSet<QString> messageIdsOfType;
    while (query.next()) {
        // Splitting an empty string would give a list holding one empty reference, and the message
        // would then count as a reply. Null and empty must therefore become an empty list.
        const QString references = query.value(3).toString();
        const Row row { query.value(0).toInt(), query.value(2).toString(),
            references.isEmpty() ? QStringList() : references.split(QLatin1Char(',')), query.value(4).toInt() };
        if (row.type == type) {
            messageIdsOfType.insert(row.messageId);
        }
        rows << row;
    }
    QHash<QString, QString> firstUnder;
    for (const Row& row : qAsConst(rows)) {
        // A message of another type still counts when it refers to one of the wanted type: a sent
        // reply can represent an Inbox conversation.
        if (type != -1 && row.type != type
            && std::none_of(row.references.cbegin(), row.references.cend(),
                [&](const QString& reference) { return messageIdsOfType.contains(reference); })) {
            continue;
        }
        // A message without references stands for itself unless a newer reply has already been
        // entered under its Message-ID.
        if (row.references.isEmpty()) {
            if (!firstUnder.contains(row.messageId)) {
                firstUnder.insert(row.messageId, row.messageId);
            }
            continue;
        }
        // A message with references is listed under those, so an entry that a newer reply made
        // under its own Message-ID has to go, or the conversation would appear twice.
        firstUnder.remove(row.messageId);
        for (const QString& reference : row.references) {
            if (!firstUnder.contains(reference)) {
                firstUnder.insert(reference, row.messageId);
            }
        }
    }
    // One message is often the first under several references; the set leaves it once.
    QSet<QString> representatives;
    for (const QString& messageId : qAsConst(firstUnder)) {
        representatives.insert(messageId);
    }
    QList<int> ids;
    // The hash has no order, so the rows are walked again to get the ids newest first. remove()
    // succeeds only once for a Message-ID, which keeps a second copy of the same message out of
    // the list.
    for (const Row& row : qAsConst(rows)) {
        if (row.id > 0 && representatives.remove(row.messageId)) {
            ids << row.id;
        }
    }
    return ids;
}

// The old page; its order among equal keys was left to the plan, so id, the
// new statements' last key, is added here.
QString oldPage(const QString& date, const QString& condition, bool byDate)
{
    // The column and direction markers stay open for QueryHelper::sorted, and a grouped condition
    // also keeps its %3 for run(). With byDate, rows that tie on the chosen column go newest first
    // before id decides.
    return QStringLiteral("SELECT ") + kOldHead + date + kOldTail + kOldSortKeys + kOldNeedEncrypted + kOldJoins
        + QStringLiteral(" WHERE ") + condition + QStringLiteral(" ORDER BY %1 COLLATE NOCASE %2")
        + (byDate ? QStringLiteral(", sending_date DESC") : QString())
        + QStringLiteral(", id LIMIT :limit OFFSET :offset");
}

// Which conversation list a grouped statement needs: none, the one of the type bound as :type, or
// the one over the whole account, which is asked for as type -1.
enum class Ids { None, OfType, OfAccount };

// A current statement and the old one it must agree with. Both are run with the same binds, so
// their placeholders have to have the same names; run() adds the account, limit and offset itself.
struct PageStatement
{
    QString name;
    QString statement;
    QString oldStatement;
    QVariantMap binds;
    Ids grouped;
};

// The data rows of pagesAsBefore carry only an index into this list, and the test builds the list
// again to look it up, so it must come out the same on every call. Inbox has to stay first, as
// index 0 is the one tested with every column.
QList<PageStatement> views()
{
    const QVariantMap inbox { { QStringLiteral(":type"), int(Inbox) } };
    const QVariantMap sent { { QStringLiteral(":type"), int(Sent) } };
    const QVariantMap folder { { QStringLiteral(":custom_folder_id"), kFolder } };
    // The grouped Inbox and Sent each appear twice, as two different statements have to give the
    // same old page.
    QList<PageStatement> result {
        { QStringLiteral("Inbox"), Email::m_selectByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandard, true), inbox, Ids::None },
        { QStringLiteral("Sent"), Email::m_selectByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandard, true), sent, Ids::None },
        { QStringLiteral("Outbox"), Email::m_selectByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandard, true), { { QStringLiteral(":type"), int(Outbox) } }, Ids::None },
        { QStringLiteral("Drafts"), Email::m_selectByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandard, true), { { QStringLiteral(":type"), int(Drafts) } }, Ids::None },
        { QStringLiteral("custom folder"), Email::m_selectByProfileAndFolderLimitSortQuery,
            oldPage(kListDate, EmailFilter::kCustom, true), folder, Ids::None },
        { QStringLiteral("grouped Inbox"), Email::m_selectGroupedByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandardGrouped, true), inbox, Ids::OfType },
        { QStringLiteral("grouped Sent"), Email::m_selectGroupedByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandardGrouped, true), sent, Ids::OfType },
        { QStringLiteral("grouped Inbox from its candidates"), Email::m_selectGroupedFewByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandardGrouped, true), inbox, Ids::OfType },
        { QStringLiteral("grouped Sent from its candidates"), Email::m_selectGroupedFewByProfileAndTypeLimitSortQuery,
            oldPage(kListDate, EmailFilter::kStandardGrouped, true), sent, Ids::OfType },
        { QStringLiteral("grouped custom folder"), Email::m_selectGroupedByProfileAndFolderLimitSortQuery,
            oldPage(kListDate, EmailFilter::kCustomGrouped, true), folder, Ids::OfAccount },
        { QStringLiteral("Spam"), Email::m_selectSpamByProfileLimitSortQuery,
            oldPage(kPlainDate, EmailFilter::kSpamList, false), {}, Ids::None },
        { QStringLiteral("grouped Spam"), Email::m_selectGroupedSpamByProfileLimitSortQuery,
            oldPage(kPlainDate, EmailFilter::kSpamListGrouped, false), {}, Ids::OfAccount },
        { QStringLiteral("Favorite"), Email::m_selectFavoriteByProfileLimitSortQuery,
            oldPage(kPlainDate, EmailFilter::kFavorite, false), {}, Ids::None },
        { QStringLiteral("Important"), Email::m_selectImportantByProfileLimitSortQuery,
            oldPage(kPlainDate, EmailFilter::kImportant, false), {}, Ids::None },
        { QStringLiteral("Trash"), Email::m_selectDeletedByProfileLimitSortQuery,
            oldPage(kListDate, EmailFilter::kTrash, false), {}, Ids::None },
        { QStringLiteral("grouped Trash"), Email::m_selectGroupedDeletedByProfileLimitSortQuery,
            oldPage(kListDate, EmailFilter::kTrashGrouped, false), {}, Ids::OfAccount },
    };
    // A search takes the condition of a folder view and adds the text terms to it, so it looks
    // only within that folder.
    struct Search
    {
        QString name;
        QString statement;
        QString condition;
        QVariantMap binds;
    };
    const QList<Search> searches {
        { QStringLiteral("Inbox"), Email::m_selectBySearchTextLimitSortQuery, EmailFilter::kStandard, inbox },
        { QStringLiteral("custom folder"), Email::m_selectBySearchTextByFolderLimitSortQuery, EmailFilter::kCustom,
            folder },
        { QStringLiteral("Trash"), Email::m_selectDeletedBySearchTextLimitSortQuery, EmailFilter::kTrash, {} },
        { QStringLiteral("Spam"), Email::m_selectSpamBySearchTextLimitSortQuery, EmailFilter::kSpamList, {} },
        { QStringLiteral("Favorite"), Email::m_selectFavoriteBySearchTextLimitSortQuery, EmailFilter::kFavorite, {} },
        { QStringLiteral("Important"), Email::m_selectImportantBySearchTextLimitSortQuery, EmailFilter::kImportant,
            {} },
    };
    // Every search by a word of the texts; the Inbox's also by an address part in
    // another case and by a text with the escaped wildcard.
    for (const QString& text : { QStringLiteral("budget"), QStringLiteral("CAROL@"), QStringLiteral("50\\%") }) {
        for (const Search& search : searches) {
            // This leaves 6 searches for the first text and 1 for each of the other two: 8
            // searches behind the 16 folder views.
            if (text != QLatin1String("budget") && search.name != QLatin1String("Inbox")) {
                continue;
            }
            QVariantMap binds = search.binds;
            // Put into a copy, so the search text does not stay in the binds for the next round.
            binds.insert(QStringLiteral(":search_text"), text);
            // The name has to begin with "search": the other tests recognise searches by it, to
            // skip them or to allow them no rows.
            result.append({ QStringLiteral("search %1 for %2").arg(search.name, text), search.statement,
                oldPage(kPlainDate, search.condition + kOldSearch, false), binds, Ids::None });
        }
    }
    return result;
}

// Exposes the related-message steps the old statement fed.
class Probe : public DbTest::TestDbManager
{
public:
    using DbManager::asciiLower;
    using DbManager::readGroupedIdList;
    using DbManager::relatedIds;
    using DbManager::RelatedRow;
};

// The two spellings of Alice differ only in case, so they tie under NOCASE and the later sort keys
// have to decide between them. The empty sender is a value of its own beside the nulls that fill()
// adds.
const QStringList kSenders { "Alice <alice@example.org>", "alice <alice@example.org>", "Bob <bob@example.org>",
    "bob@example.org", "Carol <carol@example.org>", "", "Dave <dave@example.org>" };
// "50% off" holds a real percent sign for the search with the escaped wildcard to find.
const QStringList kSubjects { "Budget", "budget", "Re: Budget", "Holiday", "holiday plans", "", "50% off", "Zebra" };
const QStringList kAddresses { "carol@example.org", "Carol@Example.org", "dave@example.org", "erin@example.org",
    "frank@example.org", "grace@example.org", "heidi@example.org", "ivan@example.org" };

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one database filled at the
// start. The order matters: groupedIdsFollowChanges adds a message and removes the other account,
// while relatedAsBefore still needs that account's messages, so tests that change the data for
// good belong after those that compare it.
class TestEmailPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesAsBefore_data();
    void pagesAsBefore();
    void pagesCutAsBefore();
    void relatedAsBefore();
    void groupedIdsAsBefore();
    void groupedIdsFollowChanges();
    void datePagesReadInIndexOrder();
    void conversationsReadInIndexOrder();
    void indexesOnOpen();

private:
    bool fill(int count);
    QStringList run(const QString& statement, QVariantMap binds, int sortColumn, Qt::SortOrder order, int limit,
        int offset, Ids grouped, bool* ok, bool listed = false);

    std::unique_ptr<Store> m_store;
    // Ids of the generated messages that have references, in the order they were added;
    // relatedAsBefore takes its samples from here.
    QList<int> m_threaded;
};

// Writes the given number of messages with their addresses, attachments and keys in one
// transaction, and stops with false at the first statement that fails.
bool TestEmailPages::fill(int count)
{
    // The fixed seed gives the same database on every run, so a failing row can be looked at
    // again. One more draw anywhere below changes everything generated after it.
    QRandomGenerator random(27);
    QSqlDatabase db = m_store->db.db();
    QSqlQuery email(db);
    QSqlQuery address(db);
    QSqlQuery attachment(db);
    QSqlQuery key(db);
    // The 21 placeholders are filled by position from the values list further down, so a column
    // added here needs its value at the same place there.
    email.prepare(QStringLiteral(
        "INSERT INTO email(profile_id, custom_folder_id, from_address, subject, email_text, email_html, "
        "sending_date, received_date, type, importance, is_remote_content_blocked, is_read, is_deleted, is_marked, "
        "is_spam, is_locked, is_completely_removed, hdr_message_id, hdr_in_reply_to, hdr_references, key) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    address.prepare(QStringLiteral("INSERT INTO address(email_id, address, alias, type) VALUES (?, ?, '', ?)"));
    attachment.prepare(QStringLiteral(
        "INSERT INTO attachment(email_id, relative_file_path, name, type, is_fetched) VALUES (?, ?, 'f', ?, 1)"));
    key.prepare(QStringLiteral("INSERT INTO public_key(email_id, key_pem) VALUES (?, 'pem')"));
    if (!db.transaction()) {
        return false;
    }
    // A fixed start in UTC keeps the data free of today's date and the local time zone. The
    // sending dates fall on 300 different hours, so 2000 messages share each hour between about
    // seven of them.
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    QStringList messageIds;
    // Draws a number from 0 to 99, so chance(3) is true for 0, 1 and 2.
    auto chance = [&random](int percent) { return int(random.bounded(100)) < percent; };
    auto pick = [&random](const QStringList& list) { return list.at(random.bounded(list.size())); };
    for (int i = 0; i < count; ++i) {
        // Few distinct dates, senders and subjects, so that many rows tie on their sort key.
        const QDateTime sent = start.addSecs(3600LL * random.bounded(300));
        QString messageId;
        if (chance(85)) {
            // Some Message-IDs come twice (a copy in another folder), one holds LIKE wildcards.
            messageId = !messageIds.isEmpty() && chance(3) ? pick(messageIds)
                : i % 500 == 7                             ? QStringLiteral("<100%_%1@example.org>").arg(i)
                                                           : QStringLiteral("<m%1@example.org>").arg(i);
        }
        QStringList references;
        // Takes 1 to 4 neighbouring entries from the Message-IDs so far, fewer where the list
        // ends. From 10 with a length of 3, these are entries 10, 11 and 12. The message's own id
        // is appended only afterwards, so replies point back to messages already written.
        if (!messageIds.isEmpty() && chance(35)) {
            const int from = random.bounded(messageIds.size());
            references = messageIds.mid(from, 1 + random.bounded(4));
            // A reference in another case than the Message-ID it names, to compare how both ways
            // treat it.
            if (chance(10)) {
                references[0] = references.at(0).toUpper();
            }
            // A reference to a message that is not in the database.
            if (chance(5)) {
                references << QStringLiteral("<unknown%1@example.org>").arg(i);
            }
        }
        if (!messageId.isEmpty()) {
            messageIds << messageId;
        }
        // About one message in twelve goes to the other account, so a statement that forgets the
        // account shows rows too many. Only the main account uses custom folders, numbered 1 and
        // 2.
        const int profile = chance(8) ? kOtherAccount : kAccount;
        const QVariant folder
            = profile == kAccount && chance(20) ? QVariant(1 + random.bounded(2)) : QVariant(QVariant::Int);
        QString text = QStringLiteral("body %1 ").arg(i);
        for (int w = random.bounded(6); w > 0; --w) {
            text += pick({ "plan", "budget", "meeting", "50% done", "holiday", "report" }) + QLatin1Char(' ');
        }
        // In the order of the insert's columns. The typed empty variants are stored as null, which
        // must stay apart from the empty strings in the lists above. The values in braces are
        // evaluated from left to right, so the random draws keep their order too. The last
        // reference serves as hdr_in_reply_to, and all of them joined by commas as hdr_references.
        const QVariantList values { profile, folder, chance(5) ? QVariant(QVariant::String) : QVariant(pick(kSenders)),
            chance(5) ? QVariant(QVariant::String) : QVariant(pick(kSubjects)),
            chance(5) ? QVariant(QVariant::String) : QVariant(text), QStringLiteral("<p>%1</p>").arg(text),
            chance(5) ? QVariant(QVariant::DateTime) : QVariant(sent), sent.addSecs(60 * random.bounded(600)),
            random.bounded(4), random.bounded(3), chance(50), chance(50), chance(12), chance(12), chance(10), chance(3),
            chance(4), messageId.isEmpty() ? QVariant(QVariant::String) : QVariant(messageId),
            references.isEmpty() ? QVariant(QVariant::String) : QVariant(references.last()),
            references.isEmpty() ? QVariant(QVariant::String) : QVariant(references.join(QLatin1Char(','))),
            chance(50) ? QVariant(QVariant::String) : QVariant(QStringLiteral("k%1").arg(random.bounded(5))) };
        for (int v = 0; v < values.size(); ++v) {
            email.bindValue(v, values.at(v));
        }
        if (!email.exec()) {
            return false;
        }
        const int id = email.lastInsertId().toInt();
        if (!references.isEmpty()) {
            m_threaded << id;
        }
        // Types 0, 1 and 2 are the To, Cc and Bcc lists of the old joins. Each gets 0 to 2
        // addresses, so empty lists and lists of several both occur.
        for (int type = 0; type < 3; ++type) {
            for (int a = random.bounded(3); a > 0; --a) {
                address.addBindValue(id);
                address.addBindValue(pick(kAddresses));
                address.addBindValue(type);
                if (!address.exec()) {
                    return false;
                }
            }
        }
        // Up to two attachments of type 0 or 1. Only type 1 counts for has_attachment, so some
        // messages have attachments and still show 0 there.
        for (int f = random.bounded(3); f > 0; --f) {
            attachment.addBindValue(id);
            attachment.addBindValue(QStringLiteral("file%1-%2").arg(id).arg(f));
            attachment.addBindValue(random.bounded(2));
            if (!attachment.exec()) {
                return false;
            }
        }
        // A row here is what makes need_encrypted 1 for the message.
        if (chance(5)) {
            key.addBindValue(id);
            if (!key.exec()) {
                return false;
            }
        }
    }
    return db.commit();
}

// If this fails, Qt Test runs none of the other tests, so they can rely on a filled store.
void TestEmailPages::initTestCase()
{
    m_store = std::make_unique<Store>();
    QVERIFY(m_store->ready());
    QVERIFY(fill(2000));
}

// Runs an old or a current statement and gives each row as one line of text, so that two results
// can be compared as lists, order included. The statement gets its sort column and direction, then
// its conversation list if it is grouped, then the binds. With listed set, the ids are written out
// as the old statements had them. A failed prepare or exec shows in ok.
QStringList TestEmailPages::run(const QString& statement, QVariantMap binds, int sortColumn, Qt::SortOrder order,
    int limit, int offset, Ids grouped, bool* ok, bool listed)
{
    QString text = QueryHelper::sorted(statement, sortColumn, order);
    if (grouped != Ids::None) {
        // The old statements had the id list written in; the new ones read the kept list.
        const int type = grouped == Ids::OfType ? binds.value(":type").toInt() : -1;
        DbTest::TestDbManager& db = m_store->db;
        // Three forms: the manager's own term for the current statements, and for the old ones the
        // account's whole list when type is -1, or else the list of that type.
        text.replace(QStringLiteral("%3"),
            !listed        ? db.groupedTerm(kAccount, type)
                : type < 0 ? QStringLiteral("id IN (%1)").arg(db.groupedEmailIdsString(kAccount))
                           : QStringLiteral("id IN (%1)").arg(db.groupedEmailIdsStringByType(kAccount, type)));
    }
    // binds is passed by value, so these three do not reach the caller's map.
    binds.insert(QStringLiteral(":profile_id"), kAccount);
    binds.insert(QStringLiteral(":limit"), limit);
    binds.insert(QStringLiteral(":offset"), offset);
    QSqlQuery query(m_store->db.db());
    *ok = query.prepare(text);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
    *ok = *ok && query.exec();
    // The id and sort key of every row; every column for the date order, so a differing value shows too.
    const int columns = query.record().count();
    // Column -1 means no column was chosen, and the id at position 0 is then read as the key.
    const int keyColumn = qMax(sortColumn, 0);
    const bool whole = sortColumn == 7 && order == Qt::DescendingOrder;
    QStringList rows;
    while (query.next()) {
        QStringList values { query.value(0).toString() };
        // For column 23 the loop runs once and a line is the id and the To list. For the date
        // order it runs from 1 to the last column, since the id is already in.
        for (int c = whole ? 1 : keyColumn; c < (whole ? columns : keyColumn + 1); ++c) {
            // A null read as a string is empty, so it is written out to keep it apart from an
            // empty value.
            values << (query.isNull(c) ? QStringLiteral("NULL") : query.value(c).toString());
        }
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// Makes 28 rows for the Inbox, columns -1 to 26, and two for each other entry of views().
void TestEmailPages::pagesAsBefore_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("sortColumn");
    QTest::addColumn<Qt::SortOrder>("order");
    const QList<PageStatement> all = views();
    for (int v = 0; v < all.size(); ++v) {
        // Every column in the Inbox, in turn up and down; elsewhere the date down
        // and the To list (a key from another table) up.
        if (v == 0) {
            for (int column = -1; column <= 26; ++column) {
                // In C++ -1 % 2 is -1, which counts as true, so -1 and the odd columns go down and
                // the even ones up.
                const Qt::SortOrder order = column % 2 ? Qt::DescendingOrder : Qt::AscendingOrder;
                QTest::addRow("%s, column %d", qPrintable(all.at(v).name), column) << v << column << order;
            }
            continue;
        }
        QTest::addRow("%s, date", qPrintable(all.at(v).name)) << v << 7 << Qt::DescendingOrder;
        QTest::addRow("%s, To", qPrintable(all.at(v).name)) << v << 23 << Qt::AscendingOrder;
    }
}

void TestEmailPages::pagesAsBefore()
{
    QFETCH(int, view);
    QFETCH(int, sortColumn);
    QFETCH(Qt::SortOrder, order);
    const PageStatement v = views().at(view);
    bool ok = false;
    bool oldOk = false;
    // The limit is far above the 2000 generated messages, so the whole view is compared and not
    // just a page.
    const QStringList rows = run(v.statement, v.binds, sortColumn, order, 100000, 0, v.grouped, &ok);
    const QStringList oldRows = run(v.oldStatement, v.binds, sortColumn, order, 100000, 0, v.grouped, &oldOk, true);
    QVERIFY(ok);
    QVERIFY(oldOk);
    QCOMPARE(rows, oldRows);
    // Two empty results would also be equal, so a folder view has to show something. A search may
    // rightly find nothing.
    QVERIFY2(!rows.isEmpty() || v.name.startsWith(QLatin1String("search")), "the view has rows");
}

void TestEmailPages::pagesCutAsBefore()
{
    // Limit and offset cut the same order: the first, a middle and the last page of every folder
    // view in both dates (the orders the date indexes serve), newest and oldest first.
    const QList<PageStatement> all = views();
    for (const PageStatement& v : all) {
        if (v.name.startsWith(QLatin1String("search"))) {
            continue;
        }
        for (int sortColumn : { 7, 8 }) {
            for (Qt::SortOrder order : { Qt::DescendingOrder, Qt::AscendingOrder }) {
                bool ok = false;
                bool oldOk = false;
                // The full size is read first, to find where the last page begins.
                const int size = run(v.statement, v.binds, sortColumn, order, 100000, 0, v.grouped, &ok).size();
                QVERIFY(ok);
                // With 120 rows this is 119 / 50 * 50 = 100. With exactly 100 rows it is 50;
                // without the minus one it would be 100, a page with nothing on it.
                const int last = size > 0 ? (size - 1) / 50 * 50 : 0;
                // The middle offset is not a multiple of 50 and so cuts across two pages: a last
                // page at 100 gives 63.
                for (int offset : { 0, last / 2 + 13, last }) {
                    QCOMPARE(run(v.statement, v.binds, sortColumn, order, 50, offset, v.grouped, &ok),
                        run(v.oldStatement, v.binds, sortColumn, order, 50, offset, v.grouped, &oldOk, true));
                    QVERIFY2(ok && oldOk, qPrintable(v.name));
                }
            }
        }
    }
    // The inbox page of the list, and an id on it, as the page-membership question sees them.
    bool ok = false;
    const QList<Email> page = m_store->db.emailsList(kAccount, Inbox, 7, Qt::DescendingOrder, 2, &ok);
    QVERIFY(ok);
    // A full page also makes sure that there is a fourth message for the next two checks.
    QCOMPARE(page.size(), QueryHelper::kPageSize);
    // A message stands on one page only, so the same id is found on page 2 and must not be found
    // on page 1.
    QVERIFY(m_store->db.isEmailInCurrentInboxPage(page.at(3).id(), kAccount, 7, Qt::DescendingOrder, 2, &ok));
    QVERIFY(!m_store->db.isEmailInCurrentInboxPage(page.at(3).id(), kAccount, 7, Qt::DescendingOrder, 1, &ok));
}

// Compares the relatives of a message, as the manager finds them, with those the old LIKE
// statement gives, in three ways: for single messages, for whole accounts read at once, and for
// references of unusual form.
void TestEmailPages::relatedAsBefore()
{
    Probe probe;
    // Without threaded messages the loop below would check nothing and still pass.
    QVERIFY(!m_threaded.isEmpty());
    // What the old statement related to one message's references.
    auto expectedFor = [&probe](int profileId, int emailId, const QStringList& references) {
        QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
        // Gives the placeholder list for the statement and adds the references themselves to
        // binds.
        const QString idList = QueryHelper::placeholders(QStringLiteral("ref"), references, &binds);
        QString likeTerms;
        for (int r = 0; r < references.size(); ++r) {
            // Each reference gets a bind of its own, :like0, :like1 and so on, in step with the
            // pattern inserted on the next line.
            likeTerms += QStringLiteral(" OR hdr_references LIKE :like%1 ESCAPE '\\'").arg(r);
            binds.insert(QStringLiteral(":like%1").arg(r), QueryHelper::containsPattern(references.at(r)));
        }
        QSqlQuery query(probe.db());
        query.prepare(QString(kOldRelated).arg(idList, likeTerms));
        for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
            query.bindValue(it.key(), it.value());
        }
        query.exec();
        QVector<Probe::RelatedRow> rows;
        while (query.next()) {
            rows.append({ query.value(0).toInt(), query.value(1).toString(),
                Probe::asciiLower(query.value(2).toString()), query.value(3).toDateTime() });
        }
        // Messages without a valid date come first, then oldest to newest. The sort has to be
        // stable: rows of the same date keep the id order in which the statement gave them.
        std::stable_sort(rows.begin(), rows.end(), [](const Probe::RelatedRow& a, const Probe::RelatedRow& b) {
            if (a.sendingDate.isValid() != b.sendingDate.isValid()) {
                return !a.sendingDate.isValid();
            }
            return a.sendingDate < b.sendingDate;
        });
        // The last step is the manager's own, so only the finding and ordering of the rows is done
        // the old way here.
        return Probe::relatedIds(rows, emailId, references);
    };
    // Takes every seventh of the threaded messages.
    for (int i = 0; i < m_threaded.size(); i += 7) {
        bool ok = false;
        const Email email = probe.email(m_threaded.at(i), &ok);
        QVERIFY(ok);
        // The same answer is expected twice: when the relatives are asked for directly, and from
        // the message as it was read.
        const QList<int> expected = expectedFor(email.profileId(), email.id(), email.references());
        QCOMPARE(probe.referencedEmailIdList(email.profileId(), email.id(), email.references(), &ok), expected);
        QVERIFY(ok);
        QCOMPARE(email.referencedEmailIds(), expected);
    }
    // Read together, as a whole account's list reads them, each message has the same relatives.
    for (int profileId : { kAccount, kOtherAccount }) {
        bool ok = false;
        const QList<Email> all = probe.emailsList(profileId, &ok);
        QVERIFY(ok);
        for (const Email& email : all) {
            QCOMPARE(email.referencedEmailIds(), expectedFor(profileId, email.id(), email.references()));
        }
    }
    // References not of the "<...>" form are searched for in the texts: a part of one, other
    // case, two in one, a wildcard, an open bracket.
    const QStringList odd { QStringLiteral("m1"), QStringLiteral("M12@EXAMPLE.ORG>"),
        QStringLiteral("<m12@example.org>,<m13@example.org>"), QStringLiteral("<100%_7@"), QStringLiteral("<m1"),
        QStringLiteral("<<m12@example.org>") };
    // Id 0 belongs to no stored message, so the search depends on the reference alone.
    for (const QString& reference : odd) {
        bool ok = false;
        QCOMPARE(probe.referencedEmailIdList(kAccount, 0, { reference }, &ok), expectedFor(kAccount, 0, { reference }));
        QVERIFY(ok);
    }
}

void TestEmailPages::groupedIdsAsBefore()
{
    // Every conversation list, and the flags its kept table holds, as the lists were built,
    // also with Message-IDs and references in other scripts, empty parts and byte runs that are
    // no UTF-8 (two different ones read as the same replacement character).
    DbTest::TestDbManager& db = m_store->db;
    // Everything this test adds is rolled back at its end, so the later tests see the generated
    // data unchanged.
    QVERIFY(db.db().transaction());
    const QStringList unusual { QStringLiteral("'<über@example.org>', NULL"),
        QStringLiteral("'<reply@example.org>', '<über@example.org>,,<m3@example.org>,'"),
        QStringLiteral("CAST(X'3C61FF3E' AS TEXT), NULL"),
        QStringLiteral("'<b@example.org>', CAST(X'3C61FE3E' AS TEXT)"),
        QStringLiteral("'<日本@example.org>', '<m5@example.org>'"), QStringLiteral("'', ''") };
    // Odd entries go to the Inbox and even ones to Sent. Their dates, the first six days of 2030,
    // are later than all the generated ones, so these conversations come first in the lists.
    for (int i = 0; i < unusual.size(); ++i) {
        QVERIFY(db.exec(QStringLiteral("INSERT INTO email(profile_id, type, sending_date, hdr_message_id, "
                                       "hdr_references) VALUES (%1, %2, '2030-01-0%3T00:00:00.000Z', %4)")
                            .arg(kAccount)
                            .arg(i % 2 ? int(Inbox) : int(Sent))
                            .arg(1 + i)
                            .arg(unusual.at(i))));
    }
    // The kept table has columns of the same names as email, so one list of names reads both
    // sides.
    const QString flags = QStringLiteral("id, custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read");
    const QList<int> types { -1, int(Inbox), int(Outbox), int(Sent), int(Drafts) };
    // The kept list as it stands: its rows, with the flags of the messages.
    auto keptAsBefore = [&](int account, int type, const QString& ids) {
        return DbTest::rows(db.db(),
                   QStringLiteral("SELECT %1 FROM conversation_list WHERE profile_id = %2 AND list_type = %3 "
                                  "ORDER BY id")
                       .arg(flags)
                       .arg(account)
                       .arg(type),
                   "NULL")
            == DbTest::rows(
                db.db(), QStringLiteral("SELECT %1 FROM email WHERE id IN (%2) ORDER BY id").arg(flags, ids), "NULL");
    };
    // Comma-separated in the given order, the form in which the manager returns its lists, so
    // comparing the texts compares the order as well.
    auto idText = [](const QList<int>& ids) {
        QStringList text;
        for (int id : ids) {
            text << QString::number(id);
        }
        return text.join(QLatin1Char(','));
    };
    for (int account : { kAccount, kOtherAccount }) {
        for (int type : types) {
            const QString expected = idText(oldGroupedIds(db.db(), account, type));
            bool ok = false;
            QCOMPARE(
                type < 0 ? db.groupedEmailIdsString(account, &ok) : db.groupedEmailIdsStringByType(account, type, &ok),
                expected);
            QVERIFY(ok);
            // Only the beginning of the term is fixed, enough to show that it looks a message up
            // in the kept table and has no ids written into it.
            QVERIFY(db.groupedTerm(account, type, &ok)
                        .startsWith(QLatin1String("EXISTS (SELECT 1 FROM conversation_list WHERE id = email.id")));
            QVERIFY(ok);
            QVERIFY2(keptAsBefore(account, type, expected), qPrintable(QString::number(type)));
        }
    }
    // After a change by a statement of its own, asking for one list has every kept list follow it.
    QVERIFY(
        db.exec(QStringLiteral("INSERT INTO email(profile_id, type, sending_date, hdr_message_id, hdr_references) "
                               "VALUES (%1, %2, '2031-01-01T00:00:00.000Z', '<late@example.org>', '<m7@example.org>')")
                    .arg(kAccount)
                    .arg(int(Sent))));
    // Asking for the Inbox is the only call before the loop, which then reads the kept table
    // directly. A list that was not brought up to date by this one call would show there.
    QVERIFY(!db.groupedTerm(kAccount, Inbox).isEmpty());
    for (int type : types) {
        QVERIFY2(keptAsBefore(kAccount, type, idText(oldGroupedIds(db.db(), kAccount, type))),
            qPrintable(QString::number(type)));
    }
    QVERIFY(db.db().rollback());
}

// Changes messages in one way after another and checks after each that the lists the manager gives
// equal ones built anew from every message. The steps build on each other: the reply added first
// is moved, redated, stripped of its references and removed, after which the Inbox list must be
// what it was.
void TestEmailPages::groupedIdsFollowChanges()
{
    DbTest::TestDbManager& db = m_store->db;
    // The list built from every message.
    auto fresh = [](int type) {
        // A new manager for every call, so nothing it worked out for an earlier state of the data
        // can be carried over. It has a connection of its own and sees only what is committed.
        Probe other;
        return StringTool::join(other.readGroupedIdList(kAccount, type, nullptr));
    };
    // Checked for the Inbox, for Sent and for the whole account, since one change can touch
    // several lists.
    auto same = [&]() {
        return db.groupedEmailIdsStringByType(kAccount, Inbox) == fresh(Inbox)
            && db.groupedEmailIdsStringByType(kAccount, Sent) == fresh(Sent)
            && db.groupedEmailIdsString(kAccount) == fresh(-1);
    };
    QVERIFY(same());
    const QString before = db.groupedEmailIdsStringByType(kAccount, Inbox);

    // A reply to the newest Inbox conversation takes its place.
    const int newest = before.section(QLatin1Char(','), 0, 0).toInt();
    const Email original = db.email(newest);
    // The reply carries the references of the original and its Message-ID as the last one, which
    // puts it in the same conversation.
    const int reply = m_store->add(threaded(
        Inbox, QStringLiteral("<reply@example.org>"), original.references() << original.messageId(), 60 * 24 * 400));
    QVERIFY(reply > 0);
    // Shows that the addition really altered the list; same() alone would also pass if the reply
    // had no effect at all.
    QVERIFY(db.groupedEmailIdsStringByType(kAccount, Inbox) != before);
    QVERIFY(same());

    // Another folder, another date, other references, removal.
    QVERIFY(db.editEmails({ reply }, kAccount, 0, Sent, false, false));
    QVERIFY(same());
    QVERIFY(
        db.exec(QStringLiteral("UPDATE email SET sending_date = '2020-01-01T00:00:00.000Z' WHERE id = %1").arg(reply)));
    QVERIFY(same());
    QVERIFY(db.exec(QStringLiteral("UPDATE email SET hdr_references = NULL WHERE id = %1").arg(reply)));
    QVERIFY(same());
    QVERIFY(db.removeEmailById(reply));
    QVERIFY(same());
    // With the reply gone, the conversation has its former representative back at its former
    // place.
    QCOMPARE(db.groupedEmailIdsStringByType(kAccount, Inbox), before);

    // A change committed by another connection.
    {
        // The second manager lives only in this block. The first one is told nothing and has to
        // notice the change by itself.
        DbTest::TestDbManager other;
        Email email = threaded(Inbox, QStringLiteral("<elsewhere@example.org>"), {}, 60 * 24 * 500);
        QVERIFY(other.addEmail(&email));
    }
    QVERIFY(db.groupedEmailIdsStringByType(kAccount, Inbox) != before);
    QVERIFY(same());

    // A flag leaves the lists as they are; a rolled-back change too.
    const QString kept = db.groupedEmailIdsString(kAccount);
    // Turns every read flag over, so no message is left untouched.
    QVERIFY(db.exec(QStringLiteral("UPDATE email SET is_read = 1 - is_read")));
    QCOMPARE(db.groupedEmailIdsString(kAccount), kept);
    QVERIFY(db.db().transaction());
    // Inside the transaction the list must follow the deletion and come out empty; after the
    // rollback it must be the kept one again, not the empty one.
    QVERIFY(db.exec(QStringLiteral("DELETE FROM email WHERE profile_id = %1").arg(kAccount)));
    QCOMPARE(db.groupedEmailIdsString(kAccount), QString());
    QVERIFY(db.db().rollback());
    QCOMPARE(db.groupedEmailIdsString(kAccount), kept);

    // Rows removed with their account.
    QVERIFY(db.exec(QStringLiteral("PRAGMA foreign_keys = ON")));
    // Makes sure there is a list to lose, or the empty result after the removal would prove
    // nothing.
    QVERIFY(!db.groupedEmailIdsString(kOtherAccount).isEmpty());
    // From here on the other account is gone from the shared store, so the tests after this one
    // can only use the main account.
    QVERIFY(db.removeProfileById(kOtherAccount));
    QCOMPARE(db.groupedEmailIdsString(kOtherAccount), QString());
    QVERIFY(same());
}

// Asks SQLite for its query plan and looks for index names in it; no page is read. The wording of
// a plan belongs to SQLite, so a changed library can break these checks without any statement
// having changed.
void TestEmailPages::datePagesReadInIndexOrder()
{
    // A page newest first is read from a date index and cut, never sorted over the whole folder
    // (Trash, Spam, Favorite and Important from their own); the grouped views look each row up in
    // the kept list, with no list written into the statement.
    DbTest::TestDbManager& db = m_store->db;
    const QList<PageStatement> all = views();
    for (const PageStatement& v : all) {
        if (v.name.startsWith(QLatin1String("search"))) {
            continue;
        }
        const bool fromCandidates = v.name.endsWith(QLatin1String("from its candidates"));
        for (int sortColumn : { 7, 8 }) {
            QString text = QueryHelper::sorted(v.statement, sortColumn, Qt::DescendingOrder);
            if (v.grouped != Ids::None) {
                // The term must be in place before the statement is prepared, as an open marker is
                // not valid SQL.
                const QString term
                    = db.groupedTerm(kAccount, v.grouped == Ids::OfType ? v.binds.value(":type").toInt() : -1);
                QVERIFY(term.startsWith(QLatin1String("EXISTS (SELECT 1 FROM conversation_list")));
                text.replace(QStringLiteral("%3"), term);
            }
            QSqlQuery query(db.db());
            QVERIFY(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + text));
            QVariantMap binds = v.binds;
            binds.insert(QStringLiteral(":profile_id"), kAccount);
            // Adds the limit and offset of the first page.
            QueryHelper::addPage(&binds, 1);
            for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
                query.bindValue(it.key(), it.value());
            }
            QVERIFY(query.exec());
            QStringList plan;
            while (query.next()) {
                // The fourth column of a plan row holds the readable description of the step.
                plan << query.value(3).toString();
            }
            const QString joined = plan.join(QLatin1Char('\n'));
            if (fromCandidates) {
                // Each candidate looked up by id; none of the account's other messages is read,
                // nor those of the folder's list or without a Message-ID that left the folder (a
                // folder just emptied would read each of them through its texts).
                QVERIFY2(joined.contains(QLatin1String("email USING INTEGER PRIMARY KEY"))
                        && joined.contains(QLatin1String("conversation_list USING INDEX conversation_list_key_idx"))
                        && joined.contains(QLatin1String("email USING COVERING INDEX email_list_idx (profile_id=? AND "
                                                         "type=? AND custom_folder_id=? AND is_deleted=? AND "
                                                         "is_spam=? AND is_completely_removed=?)"))
                        && !joined.contains(QLatin1String("_date_idx")) && !joined.contains(QLatin1String("SCAN TABLE")),
                    qPrintable(v.name + QLatin1Char('\n') + joined));
                // This statement starts from the candidates and not from a date index, so the
                // checks below do not fit it.
                continue;
            }
            // Column 7 is the sending date and 8 the received date, and each has indexes with its
            // own name ending.
            QVERIFY2(joined.contains(sortColumn == 7 ? QLatin1String("_date_idx") : QLatin1String("_received_idx")),
                qPrintable(v.name + QLatin1Char('\n') + joined));
            // Only the page's own 50 rows are sorted again, by the outer statement.
            QVERIFY2(joined.count(QLatin1String("TEMP B-TREE FOR ORDER BY")) <= 1,
                qPrintable(v.name + QLatin1Char('\n') + joined));
            // Each row the walk meets is looked up in its list, which is never read whole.
            QVERIFY2(v.grouped == Ids::None
                    || joined.contains(QLatin1String("conversation_list USING PRIMARY KEY (id=? AND list_type=?)")),
                qPrintable(v.name + QLatin1Char('\n') + joined));
        }
    }
}

void TestEmailPages::conversationsReadInIndexOrder()
{
    // The conversation rows come from their index in order, sorted by nothing; a look-up by
    // Message-ID still seeks them by Message-ID rather than walking that ordered index.
    auto plan = [this](const QString& statement) {
        // The statement is run without binds, so the account is written in as a number.
        return DbTest::rows(m_store->db.db(),
            QStringLiteral("EXPLAIN QUERY PLAN ") + QString(statement).replace(QStringLiteral(":profile_id"), "1"))
            .join(QLatin1Char('\n'));
    };
    const QString filter = plan(Email::m_selectForFilterQuery);
    QVERIFY2(filter.contains(QLatin1String("COVERING INDEX email_conversation_idx")), qPrintable(filter));
    QVERIFY2(!filter.contains(QLatin1String("TEMP B-TREE")), qPrintable(filter));
    // Two Message-IDs stand in for the list, which is enough to see which index a look-up takes.
    const QString byMessageId
        = plan(QString(Email::m_selectEmailIdsByMessageIdsQuery).replace(QStringLiteral("%1"), "'<a>', '<b>'"));
    // Both columns have to appear in the seek. With profile_id alone, every message of the account
    // would be read for each look-up.
    QVERIFY2(byMessageId.contains(QLatin1String("email_thread_idx (profile_id=? AND hdr_message_id=?)")),
        qPrintable(byMessageId));
    // Each grouped count adds the kept counts of the conversation list, Trash's and Spam's too,
    // seeking them, and reads none of the list's rows.
    const QList<QPair<QString, int>> counts { { Email::m_selectKeptCountGroupedQuery, int(Inbox) },
        { Email::m_selectKeptCountUnreadGroupedQuery, int(Inbox) },
        { Email::m_selectKeptCountUnreadByFolderGroupedQuery, -1 }, { Email::m_selectKeptCountDeletedGroupedQuery, -1 },
        { Email::m_selectKeptCountSpamGroupedQuery, -1 } };
    // Not every statement has all three markers. Replacing one that is not there changes nothing,
    // so a single chain serves all five.
    for (const auto& count : counts) {
        const QString text = plan(QString(count.first)
                                      .replace(QStringLiteral("%1"), QString::number(count.second))
                                      .replace(QStringLiteral(":type"), QString::number(Inbox))
                                      .replace(QStringLiteral(":custom_folder_id"), QString::number(kFolder)));
        QVERIFY2(text.contains(QLatin1String("conversation_count USING INDEX conversation_count_idx (profile_id=? AND "
                                             "list_type=?")),
            qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("conversation_list")), qPrintable(text));
    }
}

void TestEmailPages::indexesOnOpen()
{
    // A file without the list indexes gains them when it is opened again (those of the update
    // steps come with the schema's version).
    const QString names = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%_idx' "
                                         "AND name NOT LIKE 'conversation\\_%' ESCAPE '\\' AND name <> 'email_removed_idx' "
                                         "ORDER BY name");
    // Sorted by name, as the query returns them. A new index whose name ends in _idx has to be
    // added here at its place, unless the query leaves it out.
    const QStringList expected { "address_email_idx", "attachment_email_idx", "contact_email_idx",
        "email_conversation_idx", "email_count_idx", "email_favorite_date_idx", "email_favorite_received_idx",
        "email_folder_date_idx", "email_folder_received_idx", "email_important_date_idx",
        "email_important_received_idx", "email_list_idx", "email_locked_idx", "email_references_idx",
        "email_spam_date_idx", "email_spam_received_idx", "email_thread_idx", "email_trash_date_idx",
        "email_trash_received_idx", "email_type_date_idx", "email_type_received_idx", "public_key_email_idx",
        "uuid_email_idx", "uuid_server_id_idx" };
    // A new database has to have them all to begin with, or the second comparison could not show
    // that they were put back.
    QCOMPARE(DbTest::rows(m_store->db.db(), names), expected);
    for (const QString& name : expected) {
        QVERIFY(m_store->exec(QStringLiteral("DROP INDEX ") + name));
    }
    // A second manager opens the same database; initDb has to create the missing indexes, although
    // the tables are already there.
    DbTest::TestDbManager reopened;
    QVERIFY(reopened.initDb());
    QCOMPARE(DbTest::rows(reopened.db(), names), expected);
    // Putting the indexes back must leave the schema at its current version.
    QCOMPARE(DbTest::scalar(reopened.db(), QStringLiteral("PRAGMA user_version")).toInt(), DbManager::kSchemaVersion);
}

// No window is needed here, so the test runs with a core application and without a display.
QTEST_GUILESS_MAIN(TestEmailPages)
#include "tst_emailpages.moc"
