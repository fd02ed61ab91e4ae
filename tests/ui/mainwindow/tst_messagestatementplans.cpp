#include "bulkemails.h"
#include "engine/backgroundtasksthread.h"
#include "engine/receivedmessagestore.h"
#include "fakepop3server.h"
#include "mainwindowopsfixture.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/stringtool.h"
#include "trywait.h"
#include "workerfixture.h"

#include <QMessageBox>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QtTest>

#include <sqlcipher/sqlite3.h>

namespace {

const int kMessages = 10000;
const int kSelected = 10;
const int kAccount = 1;
const int kOther = 2;
const int kFolder = 7;

// Every statement the connections of the watched threads start while recording, by thread: the
// window's (its own reads), its store writer's, the received-message store's and the maintenance
// thread's (the cleaner, the deletion on the server). Connections are watched from their opening.
class Recorder
{
public:
    static void install() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Recorder::opened)); }
    // The test's own connection, whose statements are not the client's.
    static void ignore(sqlite3* db)
    {
        QMutexLocker locker(&s_mutex);
        s_ignored = db;
    }
    static void start()
    {
        QMutexLocker locker(&s_mutex);
        s_statements.clear();
        s_recording = true;
    }
    // What was recorded since start(): statement text to the threads that ran it.
    static QMap<QString, QSet<QString>> stop()
    {
        QMutexLocker locker(&s_mutex);
        s_recording = false;
        return s_statements;
    }
    // Whether a statement with that text in it was recorded since start().
    static bool seen(const QString& part)
    {
        QMutexLocker locker(&s_mutex);
        for (auto it = s_statements.cbegin(); it != s_statements.cend(); ++it) {
            if (it.key().contains(part)) {
                return true;
            }
        }
        return false;
    }

private:
    static int opened(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Recorder::traced, nullptr);
        return SQLITE_OK;
    }
    static QString threadName()
    {
        QThread* thread = QThread::currentThread();
        if (thread == QCoreApplication::instance()->thread()) {
            return QStringLiteral("window");
        }
        const QString name = thread->objectName().isEmpty() ? QString::fromLatin1(thread->metaObject()->className())
                                                            : thread->objectName();
        static const QStringList watched { QStringLiteral("StoreWriter"), QStringLiteral("ReceivedMessageStore"),
            QStringLiteral("BackgroundTasksThread") };
        return watched.contains(name) ? name : QString();
    }
    static int traced(unsigned, void*, void* statement, void* text)
    {
        QMutexLocker locker(&s_mutex);
        if (!s_recording || sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)) == s_ignored) {
            return 0;
        }
        const QString thread = threadName();
        if (!thread.isEmpty()) {
            s_statements[QString::fromUtf8(static_cast<const char*>(text)).trimmed()].insert(thread);
        }
        return 0;
    }
    static inline QMutex s_mutex;
    static inline bool s_recording = false;
    static inline sqlite3* s_ignored = nullptr;
    static inline QMap<QString, QSet<QString>> s_statements;
};

// The statements of a trigger's body, each value of the row that fired it a parameter.
QStringList triggerStatements(const QString& creation)
{
    const int begin = creation.indexOf(QRegularExpression(QStringLiteral("\\bBEGIN\\b")));
    const int end = creation.lastIndexOf(QRegularExpression(QStringLiteral("\\bEND\\b")));
    QString body = creation.mid(begin + 5, end - begin - 5);
    body.replace(
        QRegularExpression(QStringLiteral("\\b(new|old)\\.\\[?\\w+\\]?"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("?"));
    QStringList statements;
    QString current;
    QChar quote;
    for (const QChar c : body) {
        if (!quote.isNull()) {
            quote = c == quote ? QChar() : quote;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    statements << current.trimmed();
    statements.removeAll(QString());
    return statements;
}

// Columns whose value names a few rows: a row id, a message, a conversation key, a server id, a
// References part, a Message-ID, a key text, an address, an FTS4 level or document, a schema
// object. A SEARCH that pins none of them reads a whole account or folder (profile_id, type, the
// flags) or a range.
const QStringList kNarrowColumns { "rowid", "id", "email_id", "key", "owner", "uuid", "uuid_id", "part",
    "hdr_message_id", "text", "email", "email_home", "docid", "level", "blockid", "index_name", "name" };

// Tables whose size does not follow the mail kept, read whole or by account where they are:
const QStringList kSmallTables { // the file's schema, some hundred objects; the user's accounts and address books;
    "sqlite_master", "profile", "address_book",
    // the kept counts: a row per account, folder and combination of flags that holds messages;
    "email_count", "conversation_count",
    // an FTS4 index's segment directory and settings: tens of rows, kept few by merging;
    "email_search_segdir", "address_search_segdir", "email_search_stat", "address_search_stat",
    // what waits for the conversation lists, the search index or the server to follow it: the
    // changes since they last did, not the mail.
    "conversation_pending", "email_search_scan", "email_search_old", "address_search_scan", "address_search_old",
    "search_removal", "server_deletion_pending"
};

// Partial indexes that hold only messages on their way: those a send holds, and those removed for
// good until the cleaner deletes them.
const QStringList kPassingIndexes { "email_locked_idx", "email_removed_idx" };

// Reads the plans of statements on a connection to the file.
class Plans
{
public:
    explicit Plans(const QSqlDatabase& db)
        : m_db(db)
        , m_handle(static_cast<sqlite3*>(db.driver()->handle().value<void*>()))
    {
        // Each unique index with its number of columns: all of them pinned name one row.
        for (const QString& index : DbTest::rows(db,
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND (sql IS NULL OR sql LIKE "
                                "'CREATE UNIQUE%')"))) {
            m_unique.insert(index, DbTest::rows(db, QStringLiteral("PRAGMA index_info('%1')").arg(index)).size());
        }
    }

    // One step of a plan: the select it belongs to (0 the statement's own), its loop's place in
    // that select's joins (0 the outermost), and what it does.
    struct Step
    {
        int select;
        int loop;
        QString detail;
    };

    // The steps of the statement's plan; `error` the engine's words when it does not prepare.
    QList<Step> plan(const QString& statement, QString* error) const
    {
        sqlite3_stmt* explain = nullptr;
        const QByteArray text = (QStringLiteral("EXPLAIN QUERY PLAN ") + statement).toUtf8();
        if (sqlite3_prepare_v2(m_handle, text.constData(), text.size(), &explain, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_handle));
            sqlite3_finalize(explain);
            return {};
        }
        QList<Step> steps;
        while (sqlite3_step(explain) == SQLITE_ROW) {
            steps << Step { sqlite3_column_int(explain, 0), sqlite3_column_int(explain, 1),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(explain, 3))) };
        }
        sqlite3_finalize(explain);
        return steps;
    }

    // What of the plan reads rows in a number that grows with the account, each with its step.
    // For a change of a whole folder (`folder`) the loop that drives it, the plan's first, may
    // walk the account's rows of a folder by an index (its first test the account). Every other
    // loop runs for each of those rows (an inner loop of a join, a correlated subquery: the
    // engine numbers an UPDATE's subqueries as the statement itself, so they are not told apart
    // by number) and must read what that row names, as for a few messages.
    QStringList findings(const QList<Step>& steps, bool folder) const
    {
        QStringList found;
        bool first = true;
        for (const Step& step : steps) {
            const QString why = growing(step.detail);
            const bool loop
                = step.detail.startsWith(QLatin1String("SCAN ")) || step.detail.startsWith(QLatin1String("SEARCH "));
            const bool drives = folder && first && step.loop == 0 && why.startsWith(QLatin1String("walks "))
                && why.contains(QLatin1String("(profile_id=?"));
            first = first && !loop;
            if (!why.isEmpty() && !drives) {
                found << why + QStringLiteral(" (") + step.detail + QLatin1Char(')');
            }
        }
        return found;
    }

    // What of the plan step reads rows in a number that grows with the account; empty when nothing.
    QString growing(const QString& step) const
    {
        static const QRegularExpression scan(
            QStringLiteral("^SCAN TABLE (\\S+)(?: AS \\S+)?(?: USING (?:COVERING )?INDEX \\S+)?(?: VIRTUAL TABLE "
                           "INDEX (\\d+):.*)?$"));
        static const QRegularExpression search(
            QStringLiteral("^SEARCH TABLE (\\S+)(?: AS \\S+)? USING (AUTOMATIC )?(?:COVERING )?(?:INDEX (\\S+)|"
                           "INTEGER PRIMARY KEY|PRIMARY KEY) \\((.*)\\)$"));
        // The first or last row of a table, for min() or max().
        static const QRegularExpression end(QStringLiteral("^SEARCH TABLE \\S+$"));
        if (!step.startsWith(QLatin1String("SCAN TABLE ")) && !step.startsWith(QLatin1String("SEARCH TABLE "))) {
            return QString();
        }
        const QRegularExpressionMatch scanned = scan.match(step);
        if (scanned.hasMatch()) {
            // An FTS4 table looked up by document id (its index 1) reads that document alone.
            if (kSmallTables.contains(scanned.captured(1)) || scanned.captured(2) == QLatin1String("1")) {
                return QString();
            }
            return QStringLiteral("reads every row of ") + scanned.captured(1);
        }
        if (end.match(step).hasMatch()) {
            return QString();
        }
        const QRegularExpressionMatch searched = search.match(step);
        if (!searched.hasMatch()) {
            return QStringLiteral("a step not understood");
        }
        if (!searched.captured(2).isEmpty()) {
            return QStringLiteral("builds an index of %1 for the statement").arg(searched.captured(1));
        }
        if (kSmallTables.contains(searched.captured(1)) || kPassingIndexes.contains(searched.captured(3))) {
            return QString();
        }
        // The ids between two bounds: those of the rows one write added.
        const QStringList constraints = searched.captured(4).split(QStringLiteral(" AND "));
        if (constraints == QStringList { "rowid>?", "rowid<?" }) {
            return QString();
        }
        bool pinned = true;
        for (const QString& constraint : constraints) {
            if (constraint.endsWith(QLatin1String("=?")) && kNarrowColumns.contains(constraint.chopped(2))) {
                return QString();
            }
            pinned = pinned && constraint.endsWith(QLatin1String("=?"));
        }
        if (pinned && m_unique.value(searched.captured(3)) == constraints.size()) {
            return QString();
        }
        return QStringLiteral("walks %1 by (%2) alone").arg(searched.captured(1), searched.captured(4));
    }

    // The look-ups of the rows that refer to those a DELETE removes, which the foreign keys make
    // (and their actions, the triggers without a name).
    QStringList referringLookups(const QString& statement) const
    {
        static const QRegularExpression deletion(
            QStringLiteral("^DELETE\\s+FROM\\s+\\[?(\\w+)\\]?\\s"), QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = deletion.match(statement);
        if (!match.hasMatch()) {
            return {};
        }
        QStringList lookups;
        for (const QString& table : DbTest::rows(m_db,
                 QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'"))) {
            // id|seq|table|from|to|on_update|on_delete|match
            QMap<QString, QStringList> keys;
            for (const QString& key : DbTest::rows(m_db, QStringLiteral("PRAGMA foreign_key_list('%1')").arg(table))) {
                const QStringList fields = key.split(QLatin1Char('|'));
                if (fields.value(2).compare(match.captured(1), Qt::CaseInsensitive) == 0) {
                    keys[fields.value(0)] << fields.value(3) + QStringLiteral(" = ?");
                }
            }
            for (const QStringList& columns : qAsConst(keys)) {
                lookups
                    << QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(table, columns.join(QStringLiteral(" AND ")));
            }
        }
        return lookups;
    }

private:
    QSqlDatabase m_db;
    sqlite3* m_handle;
    QHash<QString, int> m_unique;
};

} // namespace

enum class Path { Read, Favourite, IntoFolder, IntoSent, IntoOtherAccount, ToTrash, FromTrash, Permanent, Received };
Q_DECLARE_METATYPE(Path)

// The statements every change of a few messages runs, on a store of realistic size without
// statistics (as a user's file has none): none may read rows in a number that grows with the
// account. They are taken from the paths themselves as the window, its store writer, the
// received-message store, the cleaner and the deletion on the server run them, and each is
// explained on the same file.
class TestMessageStatementPlans : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    FakePop3Server m_server;

    // The ids of the table's first rows (the folder shown).
    QList<int> shownIds(int count)
    {
        QList<int> ids;
        for (int row = 0; row < f.table()->rowCount() && ids.size() < count; ++row) {
            ids << f.table()->index(row, 0).data(MainWindow::EmailIdRole).toInt();
        }
        return ids;
    }

    bool selectShown(int folderId, int count, QList<int>* ids)
    {
        f.selectFolder(kAccount, folderId);
        *ids = shownIds(count);
        return ids->size() == count && f.selectTableRows(*ids);
    }

    static MimeMessage received(int account, const QString& serverId, const QStringList& references)
    {
        MimeMessage message;
        message.setProfileId(account);
        message.setFromAddress(QStringLiteral("Sender <sender@example.org>"));
        message.setSubject(QStringLiteral("received ") + serverId);
        message.setEmailText(QStringLiteral("text of ") + serverId);
        message.setToAddresses({ QStringLiteral("user1@example.org") });
        message.setSentDate(QDateTime::currentDateTimeUtc());
        message.setReceivedDate(QDateTime::currentDateTimeUtc());
        message.setMessageId(QStringLiteral("<%1@received.example.org>").arg(serverId));
        message.setReferences(references);
        message.setUuid(serverId);
        return message;
    }

    // The account's mail as the receiver stores it, each message with its server id, the search
    // index and the conversation lists complete, and another account; the account's Trash's
    // server copies are deleted with it, on the fake server.
    bool fill(DbTest::TestDbManager& db)
    {
        OtherSettings settings(kAccount, false, 14, true);
        return db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email, type) VALUES (%1, 'plans', "
                                      "'plans@example.org', %3), (%2, 'other', 'other@example.org', %3)")
                           .arg(kAccount)
                           .arg(kOther)
                           .arg(int(AccountExternal)))
            && db.exec(QStringLiteral("INSERT INTO custom_folder(id, profile_id, name) VALUES (%1, %2, 'Kept')")
                           .arg(kFolder)
                           .arg(kAccount))
            && DbTest::fillEmailsBySql(db, kMessages, kAccount)
            && db.exec(QStringLiteral("INSERT INTO uuid(profile_id, email_id, uuid, download_date) SELECT profile_id, "
                                      "id, 'uid' || id, received_date FROM email"))
            // The stored files' rows hold their bare names.
            && db.exec(QStringLiteral("UPDATE attachment SET relative_file_path = substr(relative_file_path, 5)"))
            && DbTest::completeSearchIndex(db, 1000) && db.followConversations()
            && WorkerFixture::addIncoming(db, kAccount, m_server.serverPort()) && db.addOtherSettings(&settings)
            && DbTest::scalar(db.db(),
                   QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite\\_stat%' "
                                  "ESCAPE '\\'"))
                   .toInt()
            == 0;
    }

private slots:
    void initTestCase()
    {
        Recorder::install();
        QVERIFY(m_server.start());
        QVERIFY(f.start([] { return new MainWindow; }, 60000, [this](DbTest::TestDbManager& db) { return fill(db); }));
        Recorder::ignore(static_cast<sqlite3*>(f.db->db().driver()->handle().value<void*>()));
        // What the maintenance thread does once at the start (the sweep of the stored files) is
        // over before any path.
        for (QThread* thread : Manager::instance()->backgroundThreads()) {
            if (auto* tasks = qobject_cast<BackgroundTasksThread*>(thread)) {
                QTRY_VERIFY_WITH_TIMEOUT(tasks->isEarlierRunsCleaned(), 60000);
            }
        }
        f.setMode(MainWindow::TableViewMode);
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });
        f.showAccount(kAccount);
    }

    void cleanupTestCase() { DialogSeam::setMessageBoxResponder({}); }

    void paths_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("marked read") << Path::Read;
        QTest::newRow("favourite") << Path::Favourite;
        QTest::newRow("moved into a folder") << Path::IntoFolder;
        QTest::newRow("moved into Sent") << Path::IntoSent;
        QTest::newRow("moved into another account") << Path::IntoOtherAccount;
        QTest::newRow("moved to Trash") << Path::ToTrash;
        QTest::newRow("restored from Trash") << Path::FromTrash;
        QTest::newRow("deleted for good, cleaned and deleted on the server") << Path::Permanent;
        QTest::newRow("received and stored") << Path::Received;
    }

    void paths()
    {
        QFETCH(Path, path);
        QList<int> ids;
        if (path == Path::Permanent) {
            // Into Trash first, where the user deletes them for good.
            QVERIFY(selectShown(MainWindow::StandartFolderInbox, kSelected, &ids));
            QVERIFY(f.written([&] { f.window->setSelectedMessagesStatusDelete(); }));
        }
        const bool inTrash = path == Path::FromTrash || path == Path::Permanent;
        if (path != Path::Received) {
            QVERIFY(selectShown(
                inTrash ? MainWindow::StandartFolderTrash : MainWindow::StandartFolderInbox, kSelected, &ids));
        }
        Recorder::start();
        switch (path) {
        case Path::Read: {
            QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
            f.window->setMessagesStatusRead();
            QVERIFY(written.wait(kTryWaitMs));
            break;
        }
        case Path::Favourite:
            QVERIFY(f.written([&] { f.window->setMessagesStatusFavorite(); }));
            break;
        case Path::IntoFolder:
            QVERIFY(f.written([&] { f.window->moveEmailsTo(ids, kAccount, kFolder, false); }));
            break;
        case Path::IntoSent:
            QVERIFY(f.written([&] { f.window->moveEmailsTo(ids, kAccount, MainWindow::StandartFolderSent, true); }));
            break;
        case Path::IntoOtherAccount:
            QVERIFY(f.written([&] { f.window->moveEmailsTo(ids, kOther, MainWindow::StandartFolderInbox, true); }));
            break;
        case Path::ToTrash:
        case Path::FromTrash:
            QVERIFY(f.written([&] { f.window->setSelectedMessagesStatusDelete(); }));
            break;
        case Path::Permanent: {
            for (int id : ids) {
                m_server.addMessage("uid" + QByteArray::number(id), "Subject: x\r\n\r\nx\r\n");
            }
            QVERIFY(f.written([&] { f.window->deletePermanently(); }));
            // The cleaner deletes the rows; the server its copies, which the ids then say.
            const QString left
                = QStringLiteral("SELECT (SELECT count(*) FROM email WHERE id IN (%1)) + (SELECT "
                                 "count(*) FROM uuid WHERE email_id IN (%1) AND deleted_from_server = 0)")
                      .arg(StringTool::join(ids));
            QTRY_COMPARE_WITH_TIMEOUT(DbTest::scalar(f.db->db(), left).toInt(), 0, 30000);
            // The server's job ends by clearing what the account had still to delete there.
            QTRY_VERIFY_WITH_TIMEOUT(Recorder::seen(QStringLiteral("DELETE FROM server_deletion_pending")), 30000);
            QVERIFY(m_server.uids().isEmpty());
            break;
        }
        case Path::Received: {
            // A message of its own, a reply to a stored one, and one that cannot be decrypted.
            ReceivedMessageStore store;
            QSignalSpy stored(&store, &ReceivedMessageStore::done);
            const QString reference = DbTest::scalar(f.db->db(),
                QStringLiteral("SELECT hdr_message_id FROM email WHERE profile_id = %1 ORDER BY id DESC LIMIT 1")
                    .arg(kAccount))
                                          .toString();
            MimeMessage placeholder = received(kAccount, QStringLiteral("r3"), {});
            placeholder.setDecryptFailed(true);
            for (const MimeMessage& message : { received(kAccount, QStringLiteral("r1"), {}),
                     received(kAccount, QStringLiteral("r2"), { reference }), placeholder }) {
                ReceivedMessage handed;
                handed.message = message;
                handed.accountEmail = QStringLiteral("user1@example.org");
                store.hand(handed);
            }
            QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 3, 30000);
            QCOMPARE(DbTest::scalar(f.db->db(),
                         QStringLiteral("SELECT count(*) FROM uuid WHERE uuid IN ('r1', 'r2', "
                                        "'r3') AND email_id IS NOT NULL"))
                         .toInt(),
                3);
            break;
        }
        }
        checkRecorded(false);
    }

    // Each change of a whole folder as the user asks for it from the folder's menu, on the
    // account's 10,000 messages: its statements may walk the folder's rows once, but never read
    // for each of them what grows with the account (a join order right for a few messages can be
    // wrong for a whole folder). A change `covered` finds its rows in an index alone: the
    // conversation view's folders pin nothing of an index but the account, and reading each
    // message's record to find the few that change made a change with none to make take seconds.
    void wholeFolders_data()
    {
        QTest::addColumn<int>("folderType");
        QTest::addColumn<int>("folder");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("covered");
        const int standard = MainWindow::StandartFolderType;
        QTest::newRow("Mark All Unread of the Inbox")
            << standard << int(MainWindow::StandartFolderInbox) << "Mark All Unread" << true;
        QTest::newRow("Mark All Read of the Inbox")
            << standard << int(MainWindow::StandartFolderInbox) << "Mark All Read" << true;
        QTest::newRow("Mark All Read of a folder")
            << int(MainWindow::CustomFolderType) << kFolder << "Mark All Read" << false;
        QTest::newRow("Move All to Trash of a folder")
            << int(MainWindow::CustomFolderType) << kFolder << "Move All to Trash" << false;
        QTest::newRow("Move All to Trash of Favorite")
            << standard << int(MainWindow::StandartFolderFavorite) << "Move All to Trash" << false;
        QTest::newRow("Move All to Trash of the Inbox, whole conversations")
            << standard << int(MainWindow::StandartFolderInbox) << "Move All to Trash" << true;
        QTest::newRow("Mark All Unread of Trash")
            << standard << int(MainWindow::StandartFolderTrash) << "Mark All Unread" << false;
        QTest::newRow("Empty Trash") << standard << int(MainWindow::StandartFolderTrash) << "Empty Trash" << false;
    }

    void wholeFolders()
    {
        QFETCH(int, folderType);
        QFETCH(int, folder);
        QFETCH(QString, entry);
        QFETCH(bool, covered);
        QStandardItem* row = nullptr;
        QStandardItem* account = f.window->profileItem(kAccount);
        for (int i = 0; account && i < account->rowCount(); ++i) {
            QStandardItem* candidate = account->child(i);
            if (candidate->data(MainWindow::TreeFolderTypeRole).toInt() == folderType
                && candidate->data(MainWindow::TreeItemIdRole).toInt() == folder) {
                row = candidate;
            }
        }
        QVERIFY(row);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);
        Recorder::start();
        QVERIFY(triggerFolderEntry(f.window.data(), row, entry));
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), true);
        checkRecorded(true, covered);
    }

private:
    // Explains every statement recorded since Recorder::start(), and each statement of the
    // triggers they fired; fails on a step whose rows grow with the account (for a whole folder:
    // see Plans::findings; `covered`: the change of the messages' flags walks an index alone).
    void checkRecorded(bool folder, bool covered = false)
    {
        const QMap<QString, QSet<QString>> statements = Recorder::stop();
        QVERIFY(!statements.isEmpty());

        const Plans plans(f.db->db());
        int findings = 0;
        static const QRegularExpression flagChange(QStringLiteral("^UPDATE (OR FAIL )?email( INDEXED BY \\S+)? SET "));
        int changes = 0;
        // A trigger's statements run for each row the statement changes.
        auto check = [&](const QString& statement, const QString& from, bool once) {
            QString error;
            const QList<Plans::Step> steps = plans.plan(statement, &error);
            if (!error.isEmpty()) {
                qWarning().noquote() << from << "does not prepare:" << error << statement;
                ++findings;
            }
            for (const QString& why : plans.findings(steps, folder && once)) {
                qWarning().noquote() << from << why + QLatin1Char(':') << statement;
                ++findings;
            }
            if (covered && once && flagChange.match(statement).hasMatch()) {
                ++changes;
                if (steps.isEmpty() || !steps.first().detail.contains(QLatin1String(" USING COVERING INDEX "))) {
                    qWarning().noquote() << from << "reads each message's record to find the rows:" << statement;
                    ++findings;
                }
            }
        };
        for (auto it = statements.cbegin(); it != statements.cend(); ++it) {
            QStringList threads = it->values();
            threads.sort();
            const QString from = threads.join(QLatin1Char(','));
            if (!it.key().startsWith(QLatin1String("--"))) {
                check(it.key(), from, true);
                for (const QString& lookup : plans.referringLookups(it.key())) {
                    check(lookup, from + QStringLiteral(", the foreign keys of"), false);
                }
                continue;
            }
            const QString name = it.key().section(QLatin1Char(' '), 2).trimmed();
            if (name.isEmpty()) {
                continue;
            }
            const QString creation = DbTest::scalar(f.db->db(),
                QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :name"),
                { { QStringLiteral(":name"),
                    name } }).toString();
            QVERIFY2(!creation.isEmpty(), qPrintable(name));
            for (const QString& statement : triggerStatements(creation)) {
                check(statement, from + QStringLiteral(", trigger ") + name, false);
                for (const QString& lookup : plans.referringLookups(statement)) {
                    check(lookup, from + QStringLiteral(", the foreign keys of trigger ") + name, false);
                }
            }
        }
        QCOMPARE(findings, 0);
        QCOMPARE(changes > 0, covered);
    }
};

QTEST_MAIN(TestMessageStatementPlans)
#include "tst_messagestatementplans.moc"
