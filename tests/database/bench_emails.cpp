// On-demand benchmark of the message lists (not run by CI).
// bench_emails [messages, default 100000] [--reuse] [--only=TEXT]
// Fills a fresh database in the per-user folder (point HOME/XDG_DATA_HOME at a
// scratch folder), then times each operation through DbManager beside the
// same statement run directly on the connection and in the sqlcipher shell.
// --reuse keeps a database left by an earlier run with that many messages (a 300,000-message
// store takes long to fill); --only times the operations whose name holds TEXT.

#include "benchtiming.h"
#include "bulkemails.h"
#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "database/searchterms.h"
#include "dbtestutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// Measures how long listing, counting, searching and storing messages takes, with each operation
// done in three ways. The program first gets a store ready, either keeping a matching one or
// filling a new one and rebuilding its search index, and then composes the statements and their
// binds from the same account, sort column, order and page. Each entry of the operation list pairs
// a call on the manager with the matching or nearest SQL on the same connection, plus its text for
// the shell. The last loop runs the chosen entries in order. Since they share one database, an
// entry that writes has to undo its change before the next one starts.
const int kAccount = 1;

// Runs a statement directly and reads every value of every row.
int direct(DbTest::TestDbManager& db, const QString& statement, const QVariantMap& binds)
{
    // Runs on the manager's own connection, so the difference from the manager's time is the work
    // done around the statement, not another file or cache. A statement that fails to prepare or
    // run yields no rows, and the result is then 0.
    QSqlQuery query(db.db());
    // Rows are visited once, in order, so Qt need not keep the ones already passed, which would
    // add memory and time to the measurement.
    query.setForwardOnly(true);
    query.prepare(statement);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
    query.exec();
    int rows = 0;
    // The column count is taken once, after exec(), when the result's columns are known, so that
    // the loop does not build a record for each row.
    const int columns = query.record().count();
    while (query.next()) {
        for (int c = 0; c < columns; ++c) {
            // The value is dropped on purpose: fetching it makes the driver hand over the column's
            // data, which a bare next() would leave out of the time.
            query.value(c);
        }
        ++rows;
    }
    return rows;
}

// Reaches the fresh build of the kept conversation lists.
class BenchDb : public DbTest::TestDbManager
{
public:
    using DbManager::rebuildConversations;
};

} // namespace

using namespace BenchTiming;

// The order matters: the check for a kept store comes before the reset, the filling before the
// index work, and all of these before the statements, because groupedTerm() is asked of the open
// database. Returns 1 only when the filling fails.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops the program's own name, so that it can't be taken for an argument.
    const QStringList arguments = app.arguments().mid(1);
    // Only an argument made wholly of digits counts as the number of messages, and the first one
    // wins: "5000 --reuse" gives 5000, while "5000x" is ignored and leaves the default.
    const QStringList numbers = arguments.filter(QRegularExpression(QStringLiteral("^\\d+$")));
    const int count = numbers.isEmpty() ? 100000 : numbers.first().toInt();
    const bool reuse = arguments.contains(QStringLiteral("--reuse"));
    const QStringList only = arguments.filter(QRegularExpression(QStringLiteral("^--only=")));
    // Takes everything after the first equals sign, including later ones: "--only=a=b" gives
    // "a=b". Without the option the text is empty, and every operation name contains an empty
    // text, so all of them run.
    const QString onlyText = only.isEmpty() ? QString() : only.first().section(QLatin1Char('='), 1);
    QTextStream out(stdout);
    DbTest::setPasswords(QByteArray(), QByteArray());
    // The file must exist before it is opened, since opening could create it. The count must match
    // exactly: asking for 300000 when the file holds 100000 fills a new store. The manager used
    // for the check lives only inside the lambda, so it is gone before the file is reset or opened
    // again below.
    const bool stored = reuse && QFileInfo::exists(DbTest::databasePath()) && [count] {
        DbTest::TestDbManager existing;
        return DbTest::scalar(existing.db(), QStringLiteral("SELECT count(*) FROM email")).toInt() == count;
    }();
    if (!stored) {
        DbTest::resetPlainDatabase();
    }
    BenchDb db;
    db.initDb();
    if (stored) {
        out << count << " messages kept from an earlier run\n";
    } else {
        // A store that was filled only in part would give times that mean nothing, so the run ends
        // here.
        if (!DbTest::fillBenchAccount(db, count, kAccount, 0, out)) {
            return 1;
        }
    }
    // Half the drafts in Trash, so that Trash has pages (the filling puts nothing there).
    if (DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM email WHERE is_deleted = 1")).toInt() == 0) {
        // Runs only while no message is deleted, so a kept store is not changed again. Drafts with
        // ids 2, 4 and 6 go to Trash, those with 1, 3 and 5 stay.
        db.exec(QStringLiteral("UPDATE email SET is_deleted = 1 WHERE type = %1 AND id % 2 = 0").arg(int(Drafts)));
    }
    // Every tenth message important (the filling marks none so); every 33rd is a favourite.
    if (DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM email WHERE importance = 2")).toInt() == 0) {
        // Marks ids 3, 13, 23 and so on. The check above skips this on a store that already has
        // important messages, which spares a kept store a pass over the whole table.
        db.exec(QStringLiteral("UPDATE email SET importance = 2 WHERE id % 10 = 3"));
    }
    // A kept store skips the rebuild and is measured with the index it already has.
    if (!stored) {
        // The one-off cost of a store whose index an earlier build made (it has no anchor): set
        // aside when the file is opened, built anew in the steps the background worker takes,
        // the old one taken apart and the new one merged in the upkeep's steps.
        db.exec(QStringLiteral("DELETE FROM email_search WHERE docid < 0"));
        db.exec(QStringLiteral("DELETE FROM address_search WHERE docid < 0"));
        QElapsedTimer indexing;
        indexing.start();
        // A second call on the same open manager, made after the negative rows are gone from both
        // search tables. It stands in for opening an older file, and its time is reported apart
        // from the filling below.
        db.initDb();
        out << "old index set aside and every row listed when opened: " << indexing.elapsed() << " ms\n";
        indexing.restart();
        const double cpu = cpuNow();
        DbTest::IndexSteps steps;
        // Does the whole rebuild here in the foreground and gathers the steps in the structure.
        // The longest single step matters as much as the total, because it shows how long one step
        // could hold up other work on the database.
        DbTest::completeSearchIndex(db, 200, &steps);
        // The step times and cpuNow() are in milliseconds, so the totals are divided by 1000 for
        // seconds, while the longest steps are printed as they are.
        out << "search index filled in " << indexing.elapsed() / 1000.0 << " s (CPU " << (cpuNow() - cpu) / 1000
            << " s): " << steps.fills << " steps of 200 rows, " << steps.fillMs / 1000 << " s, the longest "
            << steps.longestFill << " ms; " << steps.merges << " merge steps, " << steps.mergeMs / 1000
            << " s, the longest " << steps.longestMerge << " ms\n";
        // Its size with the removed entries still in it, and merged.
        auto indexSize = [&db] {
            // Adds the bytes of the index's segment blocks to those of its per-document size
            // records. The division is between whole numbers, so 12,900,000 bytes print as 12 MB
            // and anything under a million as 0.
            return DbTest::scalar(db.db(),
                       QStringLiteral("SELECT (SELECT sum(length(block)) FROM email_search_segments) + (SELECT "
                                      "sum(length(size)) FROM email_search_docsize)"))
                       .toLongLong()
                / 1000000;
        };
        out << "index " << indexSize() << " MB; ";
        // This is a command to the full-text table, not a row: writing to the column named after
        // the table asks it to merge its segments into one, which drops the entries of removed
        // rows.
        db.exec(QStringLiteral("INSERT INTO email_search(email_search) VALUES ('optimize')"));
        // Merging leaves free pages inside the file. Rewriting the file gives them back, and
        // without it the file size printed next would still include them. It can't run inside a
        // transaction.
        db.exec(QStringLiteral("VACUUM"));
        out << "merged " << indexSize() << " MB; file " << QFileInfo(DbTest::databasePath()).size() / 1000000
            << " MB\n";
    }

    // One line of the report. Both functions return a number for the rows column and must leave
    // the database as they found it, because they can be run more than once. The shell can't be
    // given binds, so its statement carries the values in its text.
    struct Operation
    {
        QString name;
        std::function<int()> viaManager;
        std::function<int()> viaSql;
        QString shellStatement;
    };
    // The column and the order go both to the manager's calls and into the composed statements.
    // Changing them for one side only would compare two different sorts.
    const int sortColumn = 7;
    const Qt::SortOrder order = Qt::DescendingOrder;
    QVariantMap pageBinds { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } };
    // Adds the page's limit and offset to the binds, beside the account and the type.
    QueryHelper::addPage(&pageBinds, 1);
    const QVariantMap countBinds { { QStringLiteral(":profile_id"), kAccount },
        { QStringLiteral(":type"), int(Inbox) } };
    // The grouped statements read the kept conversation lists of the file, as the shell does.
    const QString groupedTerm = db.groupedTerm(kAccount, Inbox);
    const QString inboxList = QString::number(Inbox);
    // Trash and Spam: messages of every type, their grouped views from the account's conversation list.
    QVariantMap accountPageBinds { { QStringLiteral(":profile_id"), kAccount } };
    QueryHelper::addPage(&accountPageBinds, 1);
    const QString allTerm = db.groupedTerm(kAccount, -1);
    const QString allList = QStringLiteral("-1");
    // Composes a page statement in two steps: sorted() puts in the sort, then the grouped term
    // takes the place of %3. replace() names that marker itself, and a statement without it passes
    // through unchanged.
    auto accountPage = [&](const QString& statement) {
        return QueryHelper::sorted(statement, sortColumn, order).replace(QStringLiteral("%3"), allTerm);
    };
    const QString trashPage = accountPage(Email::m_selectDeletedByProfileLimitSortQuery);
    const QString groupedTrashPage = accountPage(Email::m_selectGroupedDeletedByProfileLimitSortQuery);
    const QString spamPage = accountPage(Email::m_selectSpamByProfileLimitSortQuery);
    const QString groupedSpamPage = accountPage(Email::m_selectGroupedSpamByProfileLimitSortQuery);
    const QString favoritePage = accountPage(Email::m_selectFavoriteByProfileLimitSortQuery);
    const QString importantPage = accountPage(Email::m_selectImportantByProfileLimitSortQuery);
    // The key of the list goes into the statement's text, not into a bind, so only the account is
    // left to bind. Trash and Spam use the key -1, where the grouped Inbox count below uses the
    // Inbox's own number.
    const QString groupedTrashCount
        = QString(Email::m_selectKeptCountDeletedGroupedQuery).replace(QStringLiteral("%1"), allList);
    const QString groupedSpamCount
        = QString(Email::m_selectKeptCountSpamGroupedQuery).replace(QStringLiteral("%1"), allList);
    const QString search = escape(QStringLiteral("person17@"));
    QVariantMap searchBinds = pageBinds;
    searchBinds.insert(QStringLiteral(":search_text"), search);
    QVariantMap searchCountBinds = searchBinds;
    // A count covers all matches, not one page, so the limit and the offset are taken out again.
    // The same is done for the sender's count below.
    searchCountBinds.remove(QStringLiteral(":limit"));
    searchCountBinds.remove(QStringLiteral(":offset"));
    const QString page = QueryHelper::sorted(Email::m_selectByProfileAndTypeLimitSortQuery, sortColumn, order);
    const QString groupedPage
        = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, sortColumn, order)
              .replace(QStringLiteral("%3"), groupedTerm);
    const QString groupedCount = QString(Email::m_selectKeptCountGroupedQuery).replace(QStringLiteral("%1"), inboxList);
    const QString searchPage = QueryHelper::sorted(Email::m_selectBySearchTextLimitSortQuery, sortColumn, order);
    const QVariantMap accountBinds { { QStringLiteral(":profile_id"), kAccount } };
    // Searches through the pre-filter, as DbManager runs them, and by reading every message.
    const QString sender = escape(QStringLiteral("sender17@"));
    QVariantMap senderBinds = searchBinds;
    senderBinds.insert(QStringLiteral(":search_text"), sender);
    // The match expression must come from the same text as :search_text. If the two differed, the
    // pre-filter would pick rows for one text while the search asked for another.
    senderBinds.insert(QStringLiteral(":search_match"), SearchTerms::matchExpression(sender));
    QVariantMap senderCountBinds = senderBinds;
    senderCountBinds.remove(QStringLiteral(":limit"));
    senderCountBinds.remove(QStringLiteral(":offset"));
    QVariantMap addressBinds = searchBinds;
    addressBinds.insert(QStringLiteral(":search_match"), SearchTerms::matchExpression(search));
    QVariantMap addressCountBinds = searchCountBinds;
    addressCountBinds.insert(QStringLiteral(":search_match"), SearchTerms::matchExpression(search));
    // Wraps the finished statement, sort and page included, so the indexed and the plain version
    // differ only in the pre-filter. They therefore show what the index brings.
    const QString indexedPage = Email::prefiltered(searchPage);
    const QString indexedCount = Email::prefiltered(Email::m_selectCountBySearchTextQuery);
    // DbManager reads every message while many rows are not in the index.
    auto scanning = [&db](const std::function<int()>& run) {
        // Lists as many made-up rows as the limit, with ids counting down from -1: a limit of 3
        // would give -1, -2 and -3. Negative ids keep them apart from real messages and let the
        // DELETE below find exactly these.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT -1 UNION ALL SELECT i - 1 FROM n WHERE i > -%1) "
                               "INSERT INTO address_search_scan(id) SELECT i FROM n")
                    .arg(SearchTerms::kMaxScannedRows));
        const int result = run();
        // Has to follow every run, or later searches would go on reading every message and the
        // next run would insert the same ids again. Both statements fall within the time measured
        // for the manager.
        db.exec(QStringLiteral("DELETE FROM address_search_scan WHERE id < 0"));
        return result;
    };
    // The functions capture main's variables by reference and run only in the loop at the end, so
    // the binds and statements must stay unchanged until then. The shell texts, in contrast, are
    // made at once while the list is built.
    QList<Operation> operations {
        { QStringLiteral("Inbox page of 50"),
            [&] { return db.emailsList(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] { return direct(db, page, pageBinds); }, inlined(page, pageBinds) },
        { QStringLiteral("Inbox page of 50, page 100"),
            [&] { return db.emailsList(kAccount, Inbox, sortColumn, order, 100).size(); },
            [&] {
                // Works on a copy, as the other Inbox operations still need the shared binds for
                // page 1.
                QVariantMap binds = pageBinds;
                QueryHelper::addPage(&binds, 100);
                return direct(db, page, binds);
            },
            [&] {
                // Called on the spot, because the shell needs the finished text, with the values
                // of page 100 written into it.
                QVariantMap binds = pageBinds;
                QueryHelper::addPage(&binds, 100);
                return inlined(page, binds);
            }() },
        { QStringLiteral("grouped Inbox page of 50"),
            [&] { return db.emailsListGrouped(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] { return direct(db, groupedPage, pageBinds); }, inlined(groupedPage, pageBinds) },
        // The id list as read after a change: a new connection keeps none.
        { QStringLiteral("grouped Inbox id list, read"),
            [&] {
                // A new manager for each run, so opening the connection is part of the time. The
                // ids are counted by their commas: "4,9,12" has two and gives 3. An empty list
                // would give 1.
                DbTest::TestDbManager fresh;
                return fresh.groupedEmailIdsStringByType(kAccount, Inbox).count(QLatin1Char(',')) + 1;
            },
            [&] { return direct(db, Email::m_selectForFilterQuery, accountBinds); },
            inlined(Email::m_selectForFilterQuery, accountBinds) },
        // The account's kept conversation lists built afresh (once, when a file is brought up to
        // date), taken back after each run; beside the read of every message it starts from.
        { QStringLiteral("conversation lists built afresh"),
            [&] {
                // The transaction lets every run start from the same lists. The rows have to be
                // counted before the rollback, while the rebuilt lists are still there.
                db.db().transaction();
                db.rebuildConversations(kAccount);
                const int rows
                    = DbTest::scalar(db.db(), QStringLiteral("SELECT count(*) FROM conversation_list")).toInt();
                db.db().rollback();
                return rows;
            },
            [&] { return direct(db, Email::m_selectForFilterQuery, accountBinds); },
            inlined(Email::m_selectForFilterQuery, accountBinds) },
        // A reply stored and its lists followed, taken back after each run; beside the insert alone.
        { QStringLiteral("reply stored, conversation lists followed"),
            [&] {
                // The rollback below takes the reply away again, so each run stores the same
                // message id into an unchanged store.
                db.db().transaction();
                Email reply;
                reply.setProfileId(kAccount);
                reply.setType(Inbox);
                reply.setSendingDate(QDateTime::currentDateTimeUtc());
                reply.setMessageId(QStringLiteral("<reply@example.org>"));
                // Refers to a message already in the store, so the reply has a conversation to
                // join and the manager has to bring that conversation's lists up to date. A reply
                // without references would leave that work out.
                reply.setReferences(
                    { DbTest::scalar(db.db(), QStringLiteral("SELECT hdr_message_id FROM email WHERE id = 7"))
                            .toString() });
                db.addEmail(&reply);
                db.db().rollback();
                return 1;
            },
            [&] {
                // Undone in the same way, so the bare insert adds no rows for the operations that
                // follow. The 1 returned stands for the one message stored.
                db.db().transaction();
                db.exec(QStringLiteral("INSERT INTO email(profile_id, type, hdr_message_id) VALUES (1, 0, NULL)"));
                db.db().rollback();
                return 1;
            },
            QStringLiteral(
                "BEGIN; INSERT INTO email(profile_id, type, hdr_message_id) VALUES (1, 0, NULL); ROLLBACK") },
        { QStringLiteral("grouped Inbox id list, kept"),
            [&] { return db.groupedEmailIdsStringByType(kAccount, Inbox).count(QLatin1Char(',')) + 1; },
            [&] { return direct(db, Email::m_selectForFilterQuery, accountBinds); },
            inlined(Email::m_selectForFilterQuery, accountBinds) },
        { QStringLiteral("Inbox count"), [&] { return db.emailsCount(kAccount, Inbox); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountByProfileAndTypeQuery, countBinds).toInt(); },
            inlined(Email::m_selectCountByProfileAndTypeQuery, countBinds) },
        { QStringLiteral("grouped Inbox count"), [&] { return db.emailsCountGrouped(kAccount, Inbox); },
            [&] { return DbTest::scalar(db.db(), groupedCount, countBinds).toInt(); },
            inlined(groupedCount, countBinds) },
        { QStringLiteral("Trash page of 50"),
            [&] { return db.deletedEmailsList(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, trashPage, accountPageBinds); }, inlined(trashPage, accountPageBinds) },
        { QStringLiteral("grouped Trash page of 50"),
            [&] { return db.deletedEmailsListGrouped(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, groupedTrashPage, accountPageBinds); },
            inlined(groupedTrashPage, accountPageBinds) },
        { QStringLiteral("Trash count"), [&] { return db.deletedEmailsCount(kAccount); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountDeletedByProfileQuery, accountBinds).toInt(); },
            inlined(Email::m_selectCountDeletedByProfileQuery, accountBinds) },
        { QStringLiteral("grouped Trash count"), [&] { return db.deletedEmailsCountGrouped(kAccount); },
            [&] { return DbTest::scalar(db.db(), groupedTrashCount, accountBinds).toInt(); },
            inlined(groupedTrashCount, accountBinds) },
        { QStringLiteral("Spam page of 50"), [&] { return db.spamEmailsList(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, spamPage, accountPageBinds); }, inlined(spamPage, accountPageBinds) },
        { QStringLiteral("grouped Spam page of 50"),
            [&] { return db.spamEmailsListGrouped(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, groupedSpamPage, accountPageBinds); }, inlined(groupedSpamPage, accountPageBinds) },
        { QStringLiteral("Spam count"), [&] { return db.spamEmailsCount(kAccount); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountSpamByProfileQuery, accountBinds).toInt(); },
            inlined(Email::m_selectCountSpamByProfileQuery, accountBinds) },
        { QStringLiteral("grouped Spam count"), [&] { return db.spamEmailsCountGrouped(kAccount); },
            [&] { return DbTest::scalar(db.db(), groupedSpamCount, accountBinds).toInt(); },
            inlined(groupedSpamCount, accountBinds) },
        // Favorite and Important: the same page and count in the plain and the grouped view.
        { QStringLiteral("Favorite page of 50"),
            [&] { return db.favoriteEmailsList(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, favoritePage, accountPageBinds); }, inlined(favoritePage, accountPageBinds) },
        { QStringLiteral("Favorite count"), [&] { return db.favoriteEmailsCount(kAccount); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountFavoriteByProfileQuery, accountBinds).toInt(); },
            inlined(Email::m_selectCountFavoriteByProfileQuery, accountBinds) },
        { QStringLiteral("Important page of 50"),
            [&] { return db.importantEmailsList(kAccount, sortColumn, order, 1).size(); },
            [&] { return direct(db, importantPage, accountPageBinds); }, inlined(importantPage, accountPageBinds) },
        { QStringLiteral("Important count"), [&] { return db.importantEmailsCount(kAccount); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountImportantByProfileQuery, accountBinds).toInt(); },
            inlined(Email::m_selectCountImportantByProfileQuery, accountBinds) },
        { QStringLiteral("Inbox search of a To address, page of 50"),
            [&] { return db.searchEmails(kAccount, Inbox, search, sortColumn, order, 1).size(); },
            [&] { return direct(db, indexedPage, addressBinds); }, inlined(indexedPage, addressBinds) },
        { QStringLiteral("Inbox search of a To address, count"),
            [&] { return db.searchEmailsCount(kAccount, Inbox, search); },
            [&] { return DbTest::scalar(db.db(), indexedCount, addressCountBinds).toInt(); },
            inlined(indexedCount, addressCountBinds) },
        { QStringLiteral("Inbox search of a sender, page of 50"),
            [&] { return db.searchEmails(kAccount, Inbox, sender, sortColumn, order, 1).size(); },
            [&] { return direct(db, indexedPage, senderBinds); }, inlined(indexedPage, senderBinds) },
        { QStringLiteral("Inbox search of a sender, count"),
            [&] { return db.searchEmailsCount(kAccount, Inbox, sender); },
            [&] { return DbTest::scalar(db.db(), indexedCount, senderCountBinds).toInt(); },
            inlined(indexedCount, senderCountBinds) },
        { QStringLiteral("Inbox search of a sender, page of 50, every message read"),
            [&] {
                // The same search as the indexed one above, forced to read every message, so the
                // two lines of the report can be compared directly.
                return scanning([&] { return db.searchEmails(kAccount, Inbox, sender, sortColumn, order, 1).size(); });
            },
            [&] { return direct(db, searchPage, senderBinds); }, inlined(searchPage, senderBinds) },
        { QStringLiteral("Inbox search of a sender, count, every message read"),
            [&] { return scanning([&] { return db.searchEmailsCount(kAccount, Inbox, sender); }); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountBySearchTextQuery, senderCountBinds).toInt(); },
            inlined(Email::m_selectCountBySearchTextQuery, senderCountBinds) },
    };
    out << "operation | DbManager ms | direct SQL ms | sqlcipher shell ms | DbManager/shell | rows  "
           "(each: wall-clock, CPU)\n";
    for (const Operation& operation : operations) {
        // The comparison minds upper and lower case: "Trash" picks the four Trash operations,
        // while "inbox" picks none.
        if (!operation.name.contains(onlyText)) {
            continue;
        }
        int rows = 0;
        int directRows = 0;
        // The three ways run one after the other, never at once, so they don't compete for the
        // processor or the file.
        const Times managed = timeIt(operation.viaManager, &rows);
        const Times plain = timeIt(operation.viaSql, &directRows);
        const Times shell = shellTime(operation.shellStatement);
        // The ratio is the manager's time over the shell's, for wall-clock and for CPU: 12 ms
        // against 8 ms prints 1.5, and above 1 the manager is slower. The last column helps to
        // check that both sides did the same work. For count operations it holds the counted
        // number, and for the id lists and the rebuilt conversations the two figures count
        // different things.
        out << operation.name << " | " << managed.wall << ", " << managed.cpu << " | " << plain.wall << ", "
            << plain.cpu << " | " << shell.wall << ", " << shell.cpu << " | " << managed.wall / shell.wall << ", "
            << managed.cpu / shell.cpu << " | " << rows << "/" << directRows << "\n";
        // Shows each result as soon as it is measured, so a long run can be followed and the
        // finished lines remain if it is stopped.
        out.flush();
    }
    return 0;
}
