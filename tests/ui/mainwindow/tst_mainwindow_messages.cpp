#include "accounttestutils.h"
#include "bulkemails.h"
#include "emailfixture.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "trywait.h"
#include "ui/common/lineedit.h"
#include "ui/compose/readmailform.h"
#include "mainwindowtestsupport.h"
#include "statementtrace.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui/mainwindow/listreader.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QSemaphore>
#include <QTextEdit>
#include <QUuid>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

#include <functional>

using namespace DbTest;

namespace {
const int kStartTimeoutMs = 20000;
const QDateTime kStart(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);

// Message flags for the fixtures below.
enum Flag { Unread = 0, Read = 1, Deleted = 2, Spam = 4, Favorite = 8, High = 16 };

QString storedPath()
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return name.left(1) + QLatin1Char('/') + name.mid(1, 1) + QLatin1Char('/') + name;
}

// The pages each statement of the window's connections (all but `skipped`) read from the file
// instead of their memory, by the statement's first words, while the counter lives.
class PageReads
{
public:
    explicit PageReads(const QString& skipped)
        : m_handles(StatementTrace::connectionsOfThisThread(skipped))
    {
        for (sqlite3* handle : qAsConst(m_handles)) {
            sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &PageReads::traced, this);
        }
    }
    ~PageReads()
    {
        for (sqlite3* handle : qAsConst(m_handles)) {
            sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        }
    }
    PageReads(const PageReads&) = delete;
    PageReads& operator=(const PageReads&) = delete;

    // Runs `between` after each statement ends (e.g. another connection's commit).
    void setBetween(std::function<void()> between) { m_between = std::move(between); }
    // The statements run, and the pages all of them read.
    int runs() const { return m_runs; }
    int total() const
    {
        int pages = 0;
        for (const int read : m_reads) {
            pages += read;
        }
        return pages;
    }
    // The pages read by the statements that start with `start`, all together.
    int of(const QString& start) const
    {
        int pages = 0;
        for (auto it = m_reads.cbegin(); it != m_reads.cend(); ++it) {
            pages += it.key().startsWith(start) ? it.value() : 0;
        }
        return pages;
    }

private:
    static int misses(sqlite3* handle)
    {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
        return current;
    }
    static int traced(unsigned type, void* context, void* statement, void*)
    {
        auto* self = static_cast<PageReads*>(context);
        auto* prepared = static_cast<sqlite3_stmt*>(statement);
        sqlite3* handle = sqlite3_db_handle(prepared);
        if (type == SQLITE_TRACE_STMT) {
            self->m_started[prepared] = misses(handle);
        } else if (self->m_started.contains(prepared)) {
            self->m_reads[QString::fromUtf8(sqlite3_sql(prepared)).simplified()]
                += misses(handle) - self->m_started.take(prepared);
            ++self->m_runs;
            if (self->m_between) {
                self->m_between();
            }
        }
        return 0;
    }
    std::function<void()> m_between;
    int m_runs = 0;
    QList<sqlite3*> m_handles;
    QHash<sqlite3_stmt*, int> m_started;
    QHash<QString, int> m_reads;
};

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(20, 20).toImage();
}

QImage resourceIcon(const QString& file)
{
    return iconImage(QIcon(QStringLiteral(":/res/images/") + file));
}
} // namespace

// The main window's account tree, message pages, search, rows and selection against the
// real engine over a fresh database; every case works in an account of its own.
class TestMainWindowMessages : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;
    // A second connection that stores many messages in one transaction.
    QScopedPointer<TestDbManager> m_db;
    int m_accounts = 0;
    int m_countsAccount = 0;

    template <typename T>
    T* child(const char* name)
    {
        return m_window->findChild<T*>(QLatin1String(name));
    }

    QTreeView* tree() { return child<QTreeView>("accountsTreeView"); }
    QString countLabel() { return child<QLabel>("emailCountLabel")->text(); }
    bool nextEnabled() { return child<QPushButton>("nextButton")->isEnabled(); }
    bool prevEnabled() { return child<QPushButton>("prevButton")->isEnabled(); }
    LineEdit* searchEdit() { return child<LineEdit>("searchEdit"); }

    void setMode(int mode) { child<QComboBox>("viewModeComboBox")->setCurrentIndex(mode); }

    // A new account, stored before its row is built (folders and messages may come in between).
    int storeAccount(int type = AccountExternal, bool brevant = false, QString name = QString())
    {
        const QString email = QStringLiteral("user%1@example.org").arg(++m_accounts);
        Profile profile(name.isEmpty() ? email : name, QString(), QString(), email, brevant, true, 0, 0, type);
        return Manager::instance()->addProfile(&profile) ? profile.id() : 0;
    }

    // Shows the account's Inbox and waits until its page is read.
    void showAccount(int accountId)
    {
        m_window->slotUpdateProfile(accountId, Manager::HbStateDisconnected);
        QVERIFY(TryWait::until([this] { return m_window->listsShown(); }, kTryWaitMs));
    }

    int addMessage(int accountId, EmailType type, const QString& subject, int flags = Unread, int minute = 0,
        int folderId = 0, const QString& messageId = QString(), const QStringList& references = QStringList())
    {
        Email email = EmailFixture::message(type, subject, minute, accountId);
        email.setRead(flags & Read);
        email.setDeleted(flags & Deleted);
        email.setSpam(flags & Spam);
        email.setMarked(flags & Favorite);
        email.setImportance((flags & High) ? HighImportance : NormalImportance);
        email.setCustomFolderId(folderId);
        email.setMessageId(messageId.isEmpty() ? QStringLiteral("<%1.%2@example.org>").arg(accountId).arg(subject)
                                               : messageId);
        email.setReferences(references);
        return m_db->addEmail(&email) ? email.id() : 0;
    }

    void addCountedMessages(int account)
    {
        CustomFolder folder(account, QStringLiteral("Projects"));
        QVERIFY(Manager::instance()->addCustomFolder(&folder));
        QVERIFY(m_db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("match a"), Unread | Favorite));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other b"), Unread | Favorite | High));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other c"), Read | High));
        QVERIFY(addMessage(account, Outbox, QStringLiteral("match d"), Read));
        QVERIFY(addMessage(account, Outbox, QStringLiteral("other e")));
        QVERIFY(addMessage(account, Drafts, QStringLiteral("match f"), Read));
        QVERIFY(addMessage(account, Drafts, QStringLiteral("other g")));
        QVERIFY(addMessage(account, Drafts, QStringLiteral("other h")));
        QVERIFY(addMessage(account, Sent, QStringLiteral("match i")));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("match j"), Spam));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other k"), Spam));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("match l"), Deleted));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other m"), Deleted));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("match n"), Unread, 0, folder.id()));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other o"), Unread, 0, folder.id()));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("other p"), Read, 0, folder.id()));
        QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
    }

    QStandardItem* folderRow(int accountId, int row) { return m_window->profileItem(accountId)->child(row); }

    // Waits until the folder's page is read.
    void selectFolder(int accountId, int row)
    {
        tree()->setCurrentIndex(folderRow(accountId, row)->index());
        QVERIFY(TryWait::until([this] { return m_window->listsShown(); }, kTryWaitMs));
    }

    // Subjects of the shown rows, in the order shown.
    QStringList shownSubjects()
    {
        QStringList subjects;
        if (m_window->currentViewMode() == MainWindow::ListViewMode) {
            auto* model = qobject_cast<MessagesListModel*>(child<QListView>("messagesListView")->model());
            for (int row = 0; row < model->rowCount(); ++row) {
                subjects << model->item(row)->subject();
            }
            return subjects;
        }
        QAbstractItemModel* model = child<QTableView>("messagesTableView")->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            subjects << model->index(row, 3).data(MainWindow::SortRole).toString();
        }
        return subjects;
    }

    QStandardItemModel* table() { return qobject_cast<QStandardItemModel*>(child<QTableView>("messagesTableView")->model()); }

    int tableRowOf(const QString& subject)
    {
        const QStringList subjects = shownSubjects();
        return subjects.indexOf(subject);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        QVERIFY(useFakeRegistry(m_registry));
        QScopedPointer<TestDbManager> db;
        freshDatabase(db);
        db.reset();
        markFirstStartDone();
        m_window.reset(new MainWindow);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kStartTimeoutMs);
        m_db.reset(new TestDbManager);
    }

    // Without accounts the start page shows and nothing can be composed; the first account
    // enables composing and shows its Inbox.
    void firstAccount()
    {
        QCOMPARE(tree()->model()->rowCount(), 0);
        QVERIFY(!child<QWidget>("composeButton")->isEnabled());
        QVERIFY(!child<QWidget>("toolbarWidget")->isVisible());
        const int account = storeAccount();
        showAccount(account);
        QVERIFY(child<QWidget>("composeButton")->isEnabled());
        QVERIFY(child<QWidget>("updateToolButton")->isEnabled());
        QCOMPARE(tree()->currentIndex(), folderRow(account, 0)->index());
        QVERIFY(child<QWidget>("splitter_rightPanel")->isVisible());
        QCOMPARE(countLabel(), QStringLiteral("There are no messages"));
    }

    // Fifty conversations to a page in the store's order of the folder's sort: received date
    // in table mode, sending date in list mode, newest first. The buttons bound the pages;
    // a last page emptied under the view steps back.
    void paging_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("0") << 1 << 0 << QStringList { "There are no messages" };
        QTest::newRow("50") << 0 << 50 << QStringList { "Showing messages 1-50 of 50" };
        QTest::newRow("51") << 1 << 51
                            << QStringList { "Showing messages 1-50 of 51", "Showing messages 51-51 of 51" };
        QTest::newRow("101, table") << 1 << 101
                                    << QStringList { "Showing messages 1-50 of 101", "Showing messages 51-100 of 101",
                                           "Showing messages 101-101 of 101" };
        QTest::newRow("101, list") << 0 << 101
                                   << QStringList { "Showing messages 1-50 of 101", "Showing messages 51-100 of 101",
                                          "Showing messages 101-101 of 101" };
    }

    void paging()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(QStringList, labels);
        setMode(mode);
        const int account = storeAccount();
        QStringList expected;
        QHash<QString, int> ids;
        QVERIFY(m_db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < count; ++i) {
            const QString subject = QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
            Email email = EmailFixture::message(Inbox, subject, i, account);
            // Received in the opposite order to sending: the two sorts differ.
            email.setReceivedDate(kStart.addSecs(60 * (count - i)));
            email.setMessageId(QStringLiteral("<%1@paging>").arg(subject));
            QVERIFY(m_db->addEmail(&email));
            expected << subject;
            ids.insert(subject, email.id());
        }
        QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
        if (mode == MainWindow::ListViewMode) {
            std::reverse(expected.begin(), expected.end());
        }
        showAccount(account);
        for (int page = 1; page <= labels.size(); ++page) {
            QCOMPARE(countLabel(), labels.at(page - 1));
            QCOMPARE(shownSubjects(), expected.mid((page - 1) * 50, 50));
            QCOMPARE(prevEnabled(), page > 1);
            QCOMPARE(nextEnabled(), page < labels.size());
            if (page < labels.size()) {
                child<QPushButton>("nextButton")->click();
                QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown(), kTryWaitMs);
            }
        }
        if (labels.size() < 2) {
            return;
        }
        // The last page's messages go to Trash elsewhere: the refill shows the page before.
        QList<int> lastPage;
        for (const QString& subject : expected.mid((labels.size() - 1) * 50)) {
            lastPage << ids.value(subject);
        }
        QVERIFY(Manager::instance()->editEmails(lastPage, account, 0, Inbox, false, true));
        m_window->fillMessagesViewForCurrentFolder();
        const int total = count - lastPage.size();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(),
            QStringLiteral("Showing messages %1-%2 of %3").arg((labels.size() - 2) * 50 + 1).arg(total).arg(total), kTryWaitMs);
        QVERIFY(!nextEnabled());
    }

    // The search text reaches the store escaped: "%" and "_" match only themselves. Searching
    // starts at page 1; clearing ends the search.
    void search()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        for (const QString& subject : { QStringLiteral("report 50%_x final"), QStringLiteral("report 50%ax"),
                 QStringLiteral("report 500_x"), QStringLiteral("report 50abx") }) {
            QVERIFY(addMessage(account, Inbox, subject));
        }
        showAccount(account);
        QCOMPARE(shownSubjects().size(), 4);
        searchEdit()->setText(QStringLiteral("50%_x"));
        child<QAbstractButton>("searchButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownSubjects(), QStringList() << "report 50%_x final", kTryWaitMs);
        QCOMPARE(countLabel(), QStringLiteral("Showing messages 1-1 of 1"));
        QCOMPARE(searchEdit()->text(), QStringLiteral("50%_x"));

        searchEdit()->clear();
        emit searchEdit()->clearClicked();
        QTRY_COMPARE_WITH_TIMEOUT(shownSubjects().size(), 4, kTryWaitMs);
        QCOMPARE(countLabel(), QStringLiteral("Showing messages 1-4 of 4"));
    }

    // A page is read in one snapshot, with its rows' addresses and files in a statement each
    // rather than one read per row: while other connections commit (a fetch, a folder-wide
    // change), a read per row began afresh each time and read the file's pages again.
    void pageReadsItsRowsTogether()
    {
        const int account = storeAccount();
        QVERIFY(m_db->exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
            "INSERT INTO email(profile_id, from_address, subject, email_text, sending_date, received_date, type, "
            "is_read) SELECT %1, 'sender@example.org', 'row ' || i, 'text', "
            "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' minutes'), "
            "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' minutes'), 0, 1 FROM n")
                                   .arg(account)));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO address(email_id, address, alias, type) SELECT id, "
                                          "'to' || id || '@example.org', 'To', 0 FROM email WHERE profile_id = %1 "
                                          "UNION ALL SELECT id, 'cc' || id || '@example.org', 'Cc', 1 FROM email "
                                          "WHERE profile_id = %1")
                               .arg(account)));
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, name, type) SELECT "
                                          "id, 'f' || id, 'a.txt', id % 2 FROM email WHERE profile_id = %1")
                               .arg(account)));
        const std::unique_ptr<DbManager> reader = ListReader::openConnection();
        ListReader::Request request;
        request.profileId = account;
        request.typeOrFolderId = Inbox;
        request.sortColumn = 8;
        int cold = 0;
        {
            PageReads reads(m_db->db().connectionName());
            QVERIFY(ListReader::answer(*reader, request).ok);
            cold = reads.total();
        }
        PageReads reads(m_db->db().connectionName());
        int commits = 0;
        reads.setBetween([&] {
            commits += m_db->exec(QStringLiteral("UPDATE email SET is_marked = 1 - is_marked WHERE profile_id = %1")
                                      .arg(account))
                ? 1
                : 0;
        });
        const ListReader::Answer answer = ListReader::answer(*reader, request);
        reads.setBetween({});
        QVERIFY(answer.ok);
        QCOMPARE(answer.emails.size(), 50);
        QCOMPARE(answer.addresses.size(), 50);
        int attached = 0;
        for (const Email& email : answer.emails) {
            const QList<Address> addresses = answer.addresses.value(email.id());
            QCOMPARE(addresses.size(), 2);
            QCOMPARE(addresses.first().address(), QStringLiteral("to%1@example.org").arg(email.id()));
            QCOMPARE(addresses.last().type(), Address::Cc);
            QCOMPARE(answer.attached.contains(email.id()), email.id() % 2 == 1);
            attached += answer.attached.contains(email.id()) ? 1 : 0;
        }
        QVERIFY(attached > 0);
        QVERIFY(commits > 2);
        // Fewer statements than rows: none is run once per row.
        QVERIFY2(reads.runs() < answer.emails.size(), qPrintable(QString::number(reads.runs())));
        // Each read that begins after a commit reads the file's pages afresh: once for the
        // snapshot, not once for each row (a cold connection read `cold` pages).
        QVERIFY2(reads.total() < answer.emails.size(),
            qPrintable(QStringLiteral("%1 (cold %2)").arg(reads.total()).arg(cold)));
    }

    // A search reads each message it tests once: the page after the count finds them in the
    // reader's memory (each is a few encrypted pages of the file; a large account's search reads
    // thousands of them).
    void searchReadsMessagesOnce()
    {
        const int account = storeAccount();
        // Each message spans a few pages (its HTML); the search index holds them all, as the
        // store's own writes keep it, so that the search reads its candidates from the index.
        QVERIFY(m_db->exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
            "INSERT INTO email(profile_id, from_address, subject, email_text, email_html, sending_date, "
            "received_date, type, is_read) SELECT %1, 'sender@example.org', 'needle ' || i, 'text', "
            "substr(replace(hex(zeroblob(400)), '00', 'lorem ipsum '), 1, 2000), "
            "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' minutes'), "
            "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' minutes'), 0, 1 FROM n")
                                   .arg(account)));
        QVERIFY(completeSearchIndex(*m_db, 5000));
        const std::unique_ptr<DbManager> reader = ListReader::openConnection();
        ListReader::Request request;
        request.profileId = account;
        request.typeOrFolderId = Inbox;
        request.text = QStringLiteral("needle");
        request.sortColumn = 8;
        PageReads reads(m_db->db().connectionName());
        const ListReader::Answer answer = ListReader::answer(*reader, request);
        QVERIFY(answer.ok);
        QCOMPARE(answer.count, 4000);
        QCOMPARE(answer.emails.size(), 50);
        const int counted = reads.of(QStringLiteral("SELECT count(id) as emails_count FROM email"));
        const int paged = reads.of(QStringLiteral("SELECT id, profile_id"));
        // The 4,000 messages span a page or more each; the page reads at most its 50 rows' addresses
        // and files.
        QVERIFY2(counted >= 3000 && paged < counted / 10, qPrintable(QStringLiteral("%1 %2").arg(counted).arg(paged)));
    }

    // Each list the reader searches finds its own messages: the folder's type, Trash, Spam,
    // Favorite and Important.
    void searchEachList_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("typeOrFolderId");
        QTest::addColumn<QString>("found");
        QTest::newRow("Sent") << int(ListReader::List::Type) << int(Sent) << "needle sent";
        QTest::newRow("Trash") << int(ListReader::List::Trash) << 0 << "needle trash";
        QTest::newRow("Spam") << int(ListReader::List::Spam) << 0 << "needle spam";
        QTest::newRow("Favorite") << int(ListReader::List::Favorite) << 0 << "needle favourite";
        QTest::newRow("Important") << int(ListReader::List::Important) << 0 << "needle important";
    }

    void searchEachList()
    {
        QFETCH(int, list);
        QFETCH(int, typeOrFolderId);
        QFETCH(QString, found);
        const int account = storeAccount();
        QVERIFY(addMessage(account, Sent, QStringLiteral("needle sent")));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("needle trash"), Deleted));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("needle spam"), Spam));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("needle favourite"), Favorite));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("needle important"), High));
        const std::unique_ptr<DbManager> reader = ListReader::openConnection();
        ListReader::Request request;
        request.profileId = account;
        request.list = ListReader::List(list);
        request.typeOrFolderId = typeOrFolderId;
        request.text = QStringLiteral("needle");
        request.sortColumn = 8;
        const ListReader::Answer answer = ListReader::answer(*reader, request);
        QVERIFY(answer.ok);
        QCOMPARE(answer.count, 1);
        QCOMPARE(answer.emails.size(), 1);
        QCOMPARE(answer.emails.first().subject(), found);
    }

    // The window's thread runs no search: the reader does, and of two searches asked in a row
    // only the second is shown, whenever the first is answered.
    void searchReadOffWindowThread()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        for (const QString& subject : { QStringLiteral("alpha one"), QStringLiteral("beta one"),
                 QStringLiteral("beta two"), QStringLiteral("gamma") }) {
            QVERIFY(addMessage(account, Inbox, subject));
        }
        showAccount(account);
        QStringList windowStatements;
        QList<QStringList> shown;
        {
            StatementTrace trace([&windowStatements](const QString& text) { windowStatements << text; });
            QObject context;
            connect(m_window.data(), &MainWindow::searchShown, &context, [&] { shown << shownSubjects(); });
            searchEdit()->setText(QStringLiteral("alpha"));
            child<QAbstractButton>("searchButton")->click();
            searchEdit()->setText(QStringLiteral("beta"));
            child<QAbstractButton>("searchButton")->click();
            QCOMPARE(countLabel(), QStringLiteral("Searching..."));
            QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 1-2 of 2"), kTryWaitMs);
            // The same search shown again keeps its last answer on screen while it is read afresh.
            m_window->fillMessagesViewForCurrentFolder();
            QCOMPARE(countLabel(), QStringLiteral("Showing messages 1-2 of 2"));
            QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, kTryWaitMs);
        }
        for (const QStringList& subjects : qAsConst(shown)) {
            QCOMPARE(QSet<QString>(subjects.cbegin(), subjects.cend()),
                (QSet<QString> { QStringLiteral("beta one"), QStringLiteral("beta two") }));
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String("LIKE")), qPrintable(statement));
        }
        searchEdit()->clear();
        emit searchEdit()->clearClicked();
        QTRY_COMPARE_WITH_TIMEOUT(shownSubjects().size(), 4, kTryWaitMs);
    }

    // A search asked while a move of the user's is being written stays when the move's answer
    // comes: the window refills the search, not the folder.
    void searchOutlastsEarlierMove()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        CustomFolder folder(account, QStringLiteral("Elsewhere"));
        QVERIFY(Manager::instance()->addCustomFolder(&folder));
        const int moved = addMessage(account, Inbox, QStringLiteral("moved away"));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("beta one")));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("beta two")));
        showAccount(account);
        QSignalSpy written(m_window.data(), &MainWindow::messagesWritten);
        QSignalSpy searched(m_window.data(), &MainWindow::searchShown);
        QVERIFY(m_window->moveEmailsTo({ moved }, account, folder.id(), false));
        searchEdit()->setText(QStringLiteral("beta"));
        child<QAbstractButton>("searchButton")->click();
        QVERIFY(written.wait(kTryWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown() && !searched.isEmpty(), kTryWaitMs);
        QCOMPARE(searchEdit()->text(), QStringLiteral("beta"));
        QCOMPARE(countLabel(), QStringLiteral("Showing messages 1-2 of 2"));
        QStringList subjects = shownSubjects();
        subjects.sort();
        QCOMPARE(subjects, QStringList({ "beta one", "beta two" }));
    }

    // A folder the user chooses, a page stepped to and a sort asked for are read off the window's
    // thread: the click returns with the old rows gone and no count, and the page shows once
    // read, with the folder's remembered message selected again.
    void clickedPageReadOffWindowThread_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("first");
        QTest::newRow("folder click") << "folder" << "Showing messages 1-50 of 51" << "m50";
        QTest::newRow("next page") << "next" << "Showing messages 51-51 of 51" << "m00";
        QTest::newRow("sort by subject") << "sort" << "Showing messages 1-50 of 51" << "m00";
    }

    void clickedPageReadOffWindowThread()
    {
        QFETCH(QString, step);
        QFETCH(QString, label);
        QFETCH(QString, first);
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        QVERIFY(m_db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        QHash<QString, int> ids;
        for (int i = 0; i < 51; ++i) {
            const QString subject = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
            ids.insert(subject, addMessage(account, Inbox, subject, Read, i));
        }
        QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
        showAccount(account);
        const bool folderClick = step == QLatin1String("folder");
        if (folderClick) {
            m_window->setSelectedEmailIdForFolder(
                account, MainWindow::StandartFolderType, MainWindow::StandartFolderInbox, ids.value(QStringLiteral("m48")));
            selectFolder(account, MainWindow::StandartFolderSent - 1);
        }
        QStringList windowStatements;
        {
            StatementTrace trace([&windowStatements](const QString& text) { windowStatements << text; },
                m_db->db().connectionName());
            if (folderClick) {
                tree()->setCurrentIndex(folderRow(account, MainWindow::StandartFolderInbox - 1)->index());
            } else if (step == QLatin1String("next")) {
                child<QPushButton>("nextButton")->click();
            } else {
                m_window->readSortColumnAndOrder(3, Qt::AscendingOrder);
            }
            QCOMPARE(shownSubjects(), QStringList());
            QCOMPARE(countLabel(), QString());
            QVERIFY(!nextEnabled());
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String(" FROM email ")), qPrintable(statement));
        }
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), label, kTryWaitMs);
        QCOMPARE(shownSubjects().first(), first);
        if (folderClick) {
            QCOMPARE(m_window->emailIdFromItemIndex(m_window->currentMessageItemIndex()), ids.value(QStringLiteral("m48")));
        }
    }

    // The window's own change (a message moved to Trash) shows at once on the page shown, and
    // the folder shown afresh once the store took it reads its page off the window's thread; the
    // rows then show what the store holds. With the order changed while that refill reads its
    // page, the page read is no longer the one asked, and the one asked is read off the thread too.
    void writtenChangeRefillsOffWindowThread_data()
    {
        QTest::addColumn<bool>("sortMeanwhile");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("as asked") << false << QStringList({ "m2", "m0" });
        QTest::newRow("order changed meanwhile") << true << QStringList({ "m0", "m2" });
    }

    void writtenChangeRefillsOffWindowThread()
    {
        QFETCH(bool, sortMeanwhile);
        QFETCH(QStringList, shown);
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(addMessage(account, Inbox, QStringLiteral("m%1").arg(i), Read, i));
        }
        showAccount(account);
        child<QTableView>("messagesTableView")->selectRow(tableRowOf(QStringLiteral("m1")));
        // The preview's read is done: the reader's next read is the refill's.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown(), kTryWaitMs);
        QSignalSpy written(m_window.data(), &MainWindow::messagesWritten);
        QStringList windowStatements;
        {
            StatementTrace trace(
                [&windowStatements](const QString& text) { windowStatements << text; }, m_db->db().connectionName());
            m_window->setSelectedMessagesStatusDelete();
            QCOMPARE(shownSubjects(), QStringList({ "m2", "m0" }));
            if (sortMeanwhile) {
                // The store's answer came and its refill asked the reader for the page; its
                // answer takes two more passes of the loop.
                QDeadlineTimer deadline(10000);
                while (m_window->listsShown() && written.isEmpty() && !deadline.hasExpired()) {
                    QCoreApplication::processEvents();
                }
                QVERIFY(written.isEmpty());
                m_window->readSortColumnAndOrder(3, Qt::AscendingOrder);
            }
            QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kTryWaitMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown(), kTryWaitMs);
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String(" FROM email ")), qPrintable(statement));
        }
        QCOMPARE(written.first().first().toBool(), true);
        QCOMPARE(shownSubjects(), shown);
    }

    // A move asked while the folder's page is still being read (the user clicked it just before)
    // reads nothing on the window's thread: the page shows without the message once read.
    void changeAskedWhilePageIsReadReadsOffWindowThread()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        CustomFolder folder(account, QStringLiteral("Elsewhere"));
        QVERIFY(Manager::instance()->addCustomFolder(&folder));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("m0"), Read, 0));
        const int moved = addMessage(account, Inbox, QStringLiteral("m1"), Read, 1);
        QVERIFY(addMessage(account, Inbox, QStringLiteral("m2"), Read, 2));
        showAccount(account);
        selectFolder(account, MainWindow::StandartFolderSent - 1);
        QSignalSpy written(m_window.data(), &MainWindow::messagesWritten);
        QStringList windowStatements;
        {
            StatementTrace trace(
                [&windowStatements](const QString& text) { windowStatements << text; }, m_db->db().connectionName());
            tree()->setCurrentIndex(folderRow(account, MainWindow::StandartFolderInbox - 1)->index());
            QVERIFY(m_window->moveEmailsTo({ moved }, account, folder.id(), false));
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String(" FROM email ")), qPrintable(statement));
        }
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 1-2 of 2"), kTryWaitMs);
        QCOMPARE(shownSubjects(), QStringList({ "m2", "m0" }));
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kTryWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->listsShown(), kTryWaitMs);
        QCOMPARE(shownSubjects(), QStringList({ "m2", "m0" }));
    }

    // Selecting a message shows its header from the row at once; its body and files are read
    // off the window's thread, and of two selections in a row only the last is shown.
    void previewReadOffWindowThread()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        const int first = addMessage(account, Inbox, QStringLiteral("first"), Read, 1);
        const int second = addMessage(account, Inbox, QStringLiteral("second"), Read, 2);
        QVERIFY(m_db->exec(QStringLiteral("UPDATE email SET email_text = 'body of ' || subject")));
        showAccount(account);
        auto* table = child<QTableView>("messagesTableView");
        auto* view = child<QWebView>("webViewMessage");
        QSignalSpy shown(m_window.data(), &MainWindow::previewShown);
        QStringList windowStatements;
        {
            StatementTrace trace([&windowStatements](const QString& text) { windowStatements << text; },
                m_db->db().connectionName());
            table->selectRow(tableRowOf(QStringLiteral("first")));
            table->selectRow(tableRowOf(QStringLiteral("second")));
            QVERIFY(child<QTextEdit>("textEditMessageHeader")->toPlainText().contains(QLatin1String("second")));
            QCOMPARE(view->property("emailId").toInt(), second);
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String(" FROM email ")) && !statement.contains(QLatin1String(" FROM attachment ")),
                qPrintable(statement));
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kTryWaitMs);
        QCOMPARE(shown.first().first().toInt(), second);
        QVERIFY(view->page()->mainFrame()->toPlainText().contains(QLatin1String("body of second")));
        Q_UNUSED(first);
    }

    // Answers that came while the window's thread was busy are run one an event-loop turn: what
    // the window posted meanwhile (a click) runs between them, not after all of them.
    void readerAnswersOneATurn()
    {
        ListReader reader;
        QSemaphore bothAnswered;
        QStringList ran;
        bool turnedBetween = false;
        QObject turn;
        reader.read(QStringLiteral("a"), [&](DbManager&) -> std::function<void()> {
            return [&] {
                ran << QStringLiteral("a");
                QMetaObject::invokeMethod(&turn, [&] { ran << QStringLiteral("posted"); }, Qt::QueuedConnection);
            };
        });
        reader.read(QStringLiteral("b"), [&](DbManager&) -> std::function<void()> {
            return [&] {
                turnedBetween = ran.contains(QStringLiteral("posted"));
                ran << QStringLiteral("b");
            };
        });
        // Started once b's answer is posted.
        reader.read(QStringLiteral("c"), [&](DbManager&) -> std::function<void()> {
            bothAnswered.release();
            return nullptr;
        });
        bothAnswered.acquire();
        QTRY_VERIFY_WITH_TIMEOUT(reader.idle(), kTryWaitMs);
        QCOMPARE(ran, QStringList({ "a", "posted", "b" }));
        QVERIFY(turnedBetween);
    }

    // Answers that came while the window's thread was busy: of several of one key only the newest
    // is applied (each would refill the rows and repaint them), the others' in their order.
    void readerAppliesNewestAnswerOfAKey()
    {
        ListReader reader;
        QSemaphore started;
        QSemaphore allAnswered;
        QStringList ran;
        auto answer = [&ran](const QString& name) -> ListReader::Read {
            return [&ran, name](DbManager&) -> std::function<void()> { return [&ran, name] { ran << name; }; };
        };
        reader.read(QStringLiteral("page"), [&](DbManager&) -> std::function<void()> {
            started.release();
            return [&ran] { ran << QStringLiteral("older page"); };
        });
        // Asked once the first has started: read, not replaced while waiting.
        started.acquire();
        reader.read(QStringLiteral("count"), answer(QStringLiteral("count")));
        reader.read(QStringLiteral("page"), answer(QStringLiteral("newer page")));
        reader.read(QStringLiteral("last"), [&](DbManager&) -> std::function<void()> {
            allAnswered.release();
            return [&ran] { ran << QStringLiteral("last"); };
        });
        allAnswered.acquire();
        QTRY_VERIFY_WITH_TIMEOUT(reader.idle(), kTryWaitMs);
        QCOMPARE(ran, QStringList({ "count", "newer page", "last" }));
        QCOMPARE(reader.applied(), 3);
        QCOMPARE(reader.passedOver(), 1);
    }

    // A read window shows at once and its message, thread and addresses are read off the
    // window's thread; a row the list shows unread is marked read by the open itself, one the list
    // does not show once read; a message gone meanwhile leaves no empty window.
    void readWindowReadOffWindowThread_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("shown");
        QTest::newRow("unread row of the list") << "reply" << true;
        QTest::newRow("not in the list") << "reply" << false;
        QTest::newRow("gone") << "gone" << false;
    }

    void readWindowReadOffWindowThread()
    {
        QFETCH(QString, which);
        QFETCH(bool, shown);
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        const int earlier = addMessage(account, Sent, QStringLiteral("question"), Read, 1, 0, QStringLiteral("<q@x>"));
        const int reply = addMessage(account, Inbox, QStringLiteral("answer"), Unread, 2, 0, QStringLiteral("<a@x>"),
            { QStringLiteral("<q@x>") });
        showAccount(account);
        selectFolder(account, shown ? MainWindow::StandartFolderInbox - 1 : MainWindow::StandartFolderSent - 1);
        const int opened = which == QLatin1String("gone") ? reply + 100 : reply;
        QSignalSpy written(m_window.data(), &MainWindow::readStateWritten);
        QSignalSpy answered(m_window.data(), &MainWindow::messageOpened);
        QStringList windowStatements;
        {
            StatementTrace trace([&windowStatements](const QString& text) { windowStatements << text; },
                m_db->db().connectionName());
            m_window->openMessage(opened);
            QCOMPARE(m_window->readMailForms().size(), 1);
            QVERIFY(m_window->readMailForms().first()->isVisible());
        }
        for (const QString& statement : qAsConst(windowStatements)) {
            QVERIFY2(!statement.contains(QLatin1String(" FROM email ")) && !statement.contains(QLatin1String(" FROM address ")),
                qPrintable(statement));
        }
        if (shown) {
            // Marked read by the open itself, before the message is read.
            auto* rows = qobject_cast<QStandardItemModel*>(child<QTableView>("messagesTableView")->model());
            const QModelIndexList hit = rows->match(rows->index(0, 0), MainWindow::EmailIdRole, reply, 1, Qt::MatchExactly);
            QCOMPARE(hit.size(), 1);
            QCOMPARE(hit.first().data(MainWindow::ReadRole).toBool(), true);
            QCOMPARE(answered.count(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, kTryWaitMs);
        if (which == QLatin1String("gone")) {
            QCOMPARE(answered.first().at(1).toBool(), false);
            QTRY_VERIFY_WITH_TIMEOUT(m_window->readMailForms().isEmpty() || !m_window->readMailForms().first()->isVisible(), kTryWaitMs);
            return;
        }
        QCOMPARE(answered.first().at(1).toBool(), true);
        ReadMailForm* form = m_window->readMailForms().first();
        QCOMPARE(form->getEmailId(), reply);
        const QString page = form->findChild<QWebView*>(QStringLiteral("webView"))->page()->mainFrame()->toHtml();
        QVERIFY2(page.contains(QStringLiteral("toggle-%1").arg(earlier)), qPrintable(page));
        QVERIFY(form->findChild<QTextEdit*>(QStringLiteral("textEditMessageHeader"))->toPlainText().contains(QLatin1String("answer")));
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kTryWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_db->email(reply).isRead(), kTryWaitMs);
        form->close();
    }

    // A cleared search resets the pages of the Inbox (and the other mail folders) but keeps
    // Favorite's; Next while text is typed pages through that text's result.
    void clearedSearchPages()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        QVERIFY(m_db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < 51; ++i) {
            QVERIFY(addMessage(account, Inbox, QStringLiteral("subject %1").arg(i), Favorite, i));
        }
        QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
        showAccount(account);
        child<QPushButton>("nextButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 51-51 of 51"), kTryWaitMs);
        selectFolder(account, MainWindow::StandartFolderFavorite - 1);
        child<QPushButton>("nextButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 51-51 of 51"), kTryWaitMs);

        // Clearing while no search was made changes nothing.
        emit searchEdit()->clearClicked();
        QCOMPARE(countLabel(), QStringLiteral("Showing messages 51-51 of 51"));

        searchEdit()->setText(QStringLiteral("subject"));
        child<QPushButton>("nextButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 51-51 of 51"), kTryWaitMs);
        QCOMPARE(shownSubjects(), QStringList() << "subject 0");
        child<QAbstractButton>("searchButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 1-50 of 51"), kTryWaitMs);

        searchEdit()->clear();
        emit searchEdit()->clearClicked();
        QTRY_COMPARE_WITH_TIMEOUT(countLabel(), QStringLiteral("Showing messages 51-51 of 51"), kTryWaitMs);
        selectFolder(account, MainWindow::StandartFolderInbox - 1);
        QCOMPARE(countLabel(), QStringLiteral("Showing messages 1-50 of 51"));
    }

    // An account row: its text, its colour by account type and its icon.
    void accountRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("brevant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("icon");
        QTest::newRow("external") << 2 << false << "" << "%1" << "" << "envelope.png";
        QTest::newRow("external, named") << 2 << false << "Ann Lee" << "Ann Lee(%1)" << "" << "envelope.png";
        QTest::newRow("mobile") << 3 << true << "" << "%1" << "#ffc1c1" << "brevant-disconnected.png";
        QTest::newRow("pro") << 4 << true << "" << "%1" << "#b7ffb7" << "brevant-disconnected.png";
        QTest::newRow("HIPAA") << 5 << true << "" << "%1" << "#4fafff" << "brevant-disconnected.png";
        QTest::newRow("unknown type") << 0 << true << "" << "%1" << "" << "brevant-disconnected.png";
    }

    void accountRows()
    {
        QFETCH(int, type);
        QFETCH(bool, brevant);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, background);
        QFETCH(QString, icon);
        const int account = storeAccount(type, brevant, name);
        showAccount(account);
        const QStandardItem* row = m_window->profileItem(account);
        QVERIFY(row);
        QCOMPARE(row->text(), text.arg(Manager::instance()->profile(account).email()));
        QVERIFY(row->font().bold());
        QCOMPARE(row->data(Qt::BackgroundRole).value<QColor>().name(), background.isEmpty() ? "#000000" : background);
        QCOMPARE(row->data(Qt::BackgroundRole).isValid(), !background.isEmpty());
        QCOMPARE(iconImage(row->icon()), resourceIcon(icon));
        QCOMPARE(row->rowCount(), 8);
        QCOMPARE(tree()->currentIndex(), folderRow(account, 0)->index());
        QCOMPARE(iconImage(folderRow(account, 6)->icon()), resourceIcon(QStringLiteral("favorite.png")));

        Profile renamed = Manager::instance()->profile(account);
        renamed.setName(QStringLiteral("Renamed"));
        m_window->updateProfile(renamed);
        QCOMPARE(row->text(), QStringLiteral("Renamed(%1)").arg(renamed.email()));
    }

    // Home-bridge states: each its icon, any unknown state the LAN one; a state for an
    // account without a row changes nothing.
    void connectionIcons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("icon");
        QTest::newRow("LAN") << 0 << "brevant-connected-lan.png";
        QTest::newRow("internet") << 1 << "brevant-connected-internet.png";
        QTest::newRow("relay") << 2 << "brevant-connected-relay.png";
        QTest::newRow("disconnected") << 3 << "brevant-disconnected.png";
        QTest::newRow("out of range") << 7 << "brevant-connected-lan.png";
        QTest::newRow("negative") << -1 << "brevant-connected-lan.png";
    }

    void connectionIcons()
    {
        QFETCH(int, state);
        QFETCH(QString, icon);
        const int account = storeAccount(AccountPro, true);
        showAccount(account);
        m_window->onHbStateChanged(account, Manager::HbState(state));
        QCOMPARE(iconImage(m_window->profileItem(account)->icon()), resourceIcon(icon));
        m_window->onHbStateChanged(account + 1000, Manager::HbState(state));
        QCOMPARE(iconImage(connectionIcon(Manager::HbState(state))), resourceIcon(icon));
    }

    // Each folder's count: unread conversations for the Inbox and custom folders (also while a
    // search is typed), all messages or conversations for the others, following the search
    // text; Sent never counts, a count of 0 shows the bare name.
    void folderCounts_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("searched");
        QTest::newRow("Inbox") << 0 << "Inbox (2)" << "Inbox (2)";
        QTest::newRow("Outbox") << 1 << "Outbox (2)" << "Outbox (1)";
        QTest::newRow("Drafts") << 2 << "Drafts (3)" << "Drafts (1)";
        QTest::newRow("Sent") << 3 << "Sent" << "Sent";
        QTest::newRow("Spam") << 4 << "Spam (2)" << "Spam (1)";
        QTest::newRow("Trash") << 5 << "Trash (2)" << "Trash (1)";
        QTest::newRow("Favorite") << 6 << "Favorite (2)" << "Favorite (1)";
        QTest::newRow("Important") << 7 << "Important (2)" << "Important";
        QTest::newRow("custom") << 8 << "Projects (2)" << "Projects (2)";
    }

    void folderCounts()
    {
        QFETCH(int, row);
        QFETCH(QString, plain);
        QFETCH(QString, searched);
        if (!m_countsAccount) {
            m_countsAccount = storeAccount();
            addCountedMessages(m_countsAccount);
            showAccount(m_countsAccount);
        }
        const int account = m_countsAccount;
        QStandardItem* accountRow = m_window->profileItem(account);
        m_window->updateUnreadEmailsCountAllFolders(accountRow);
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, row)->text(), plain, kTryWaitMs);
        searchEdit()->setText(QStringLiteral("match"));
        m_window->updateUnreadEmailsCountAllFolders(accountRow);
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, row)->text(), searched, kTryWaitMs);
        searchEdit()->clear();
        m_window->updateUnreadEmailsCountAllFolders(accountRow);
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, row)->text(), plain, kTryWaitMs);
    }


    // Table rows: unread messages bold but for the text column, the conversation count before
    // the subject (repeated Message-IDs count once), file attachments only, and the folder
    // each row is filed under.
    void tableRows()
    {
        setMode(MainWindow::TableViewMode);
        const int account = storeAccount();
        CustomFolder folder(account, QStringLiteral("Kept"));
        QVERIFY(Manager::instance()->addCustomFolder(&folder));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("a"), Unread, 1, 0, QStringLiteral("<a@t>")));
        QVERIFY(addMessage(
            account, Inbox, QStringLiteral("b"), Read, 2, 0, QStringLiteral("<b@t>"), { QStringLiteral("<a@t>") }));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("c"), Read, 3, 0, QStringLiteral("<c@t>"),
            { QStringLiteral("<a@t>"), QStringLiteral("<b@t>") }));
        QVERIFY(addMessage(account, Inbox, QStringLiteral("f"), Read, 4, 0, QStringLiteral("<f@t>")));
        QVERIFY(addMessage(
            account, Inbox, QStringLiteral("g"), Read, 5, 0, QStringLiteral("<g@t>"), { QStringLiteral("<f@t>") }));
        QVERIFY(addMessage(
            account, Inbox, QStringLiteral("g2"), Read, 6, 0, QStringLiteral("<g@t>"), { QStringLiteral("<f@t>") }));
        const int inlineOnly = addMessage(account, Inbox, QStringLiteral("inline"), Read, 7);
        const int withFile = addMessage(account, Inbox, QStringLiteral("file"), Unread, 8);
        Attachment image(inlineOnly, storedPath(), QStringLiteral("logo.png"), Attachment::Inline, true);
        Attachment file(withFile, storedPath(), QStringLiteral("report.pdf"), Attachment::Regular, true);
        Attachment fileImage(withFile, storedPath(), QStringLiteral("pic.png"), Attachment::Inline, true);
        QVERIFY(Manager::instance()->addAttachment(&image));
        QVERIFY(Manager::instance()->addAttachment(&file));
        QVERIFY(Manager::instance()->addAttachment(&fileImage));
        showAccount(account);

        QStandardItemModel* model = table();
        QStringList shown;
        for (int row = 0; row < model->rowCount(); ++row) {
            shown << model->item(row, 3)->text();
        }
        // Conversations a-b-c and f-g(-g2): one row each.
        QVERIFY2(shown.contains(QStringLiteral("(3) c")) || shown.contains(QStringLiteral("(3) a"))
                || shown.contains(QStringLiteral("(3) b")),
            qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(shown.filter(QStringLiteral("(2) ")).size(), 1);
        QVERIFY(shown.contains(QStringLiteral("inline")));

        const int fileRow = tableRowOf(QStringLiteral("file"));
        const int inlineRow = tableRowOf(QStringLiteral("inline"));
        QCOMPARE(model->item(fileRow, 2)->data(MainWindow::SortRole).toBool(), true);
        QVERIFY(!model->item(fileRow, 2)->icon().isNull());
        QCOMPARE(model->item(inlineRow, 2)->data(MainWindow::SortRole).toBool(), false);
        QVERIFY(model->item(inlineRow, 2)->icon().isNull());
        for (int column : { 3, 4, 5, 6, 7, 9, 10 }) {
            QVERIFY2(model->item(fileRow, column)->font().bold(), qPrintable(QString::number(column)));
            QVERIFY(!model->item(inlineRow, column)->font().bold());
        }
        QVERIFY(!model->item(fileRow, 8)->font().bold());
        QCOMPARE(model->item(fileRow, 0)->data(MainWindow::EmailIdRole).toInt(), withFile);
        QCOMPARE(model->item(fileRow, 0)->data(MainWindow::ReadRole).toBool(), false);
        QCOMPARE(model->item(fileRow, 1)->data(MainWindow::ImportanceRole).toInt(), 1);
        QVERIFY(model->item(fileRow, 1)->icon().isNull());

        // Updated in place: the subject loses its conversation count.
        const int threadRow = shown.indexOf(QRegularExpression(QStringLiteral("^\\(3\\) .*")));
        const int threadId = model->item(threadRow, 0)->data(MainWindow::EmailIdRole).toInt();
        m_window->updateMessageInTable(threadId, model->index(threadRow, 0));
        QVERIFY(!model->item(threadRow, 3)->text().startsWith(QLatin1String("(3)")));
    }

    // The folder a message is filed under: Trash before Spam, a custom folder before both.
    void filedUnder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("customFolder");
        QTest::addColumn<int>("folderType");
        QTest::addColumn<int>("folderId");
        QTest::newRow("Inbox") << 0 << 0 << 0 << 1 << 1;
        QTest::newRow("Outbox") << 1 << 0 << 0 << 1 << 2;
        QTest::newRow("Sent") << 2 << 0 << 0 << 1 << 4;
        QTest::newRow("Drafts") << 3 << 0 << 0 << 1 << 3;
        QTest::newRow("unknown type") << 9 << 0 << 0 << 1 << 0;
        QTest::newRow("spam") << 0 << int(Spam) << 0 << 1 << 5;
        QTest::newRow("deleted spam") << 0 << int(Spam | Deleted) << 0 << 1 << 6;
        QTest::newRow("deleted, custom folder") << 0 << int(Deleted) << 4 << 2 << 4;
    }

    void filedUnder()
    {
        QFETCH(int, type);
        QFETCH(int, flags);
        QFETCH(int, customFolder);
        QFETCH(int, folderType);
        QFETCH(int, folderId);
        Email email;
        email.setType(EmailType(type));
        email.setSpam(flags & Spam);
        email.setDeleted(flags & Deleted);
        email.setCustomFolderId(customFolder);
        MainWindow::FolderTypes foundType = MainWindow::FolderTypes(0);
        int foundId = -1;
        MainWindow::getItemRolesFromEmail(email, &foundType, &foundId);
        QCOMPARE(int(foundType), folderType);
        QCOMPARE(foundId, folderId);
    }

    // Each folder remembers its message and selects it again; selecting marks the message and
    // its conversation read once the preview shows it; a remembered message no longer shown is
    // forgotten.
    void selection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("list") << 0;
        QTest::newRow("table") << 1;
    }

    void selection()
    {
        QFETCH(int, mode);
        setMode(mode);
        const int account = storeAccount();
        const int first = addMessage(account, Inbox, QStringLiteral("first"), Unread, 1, 0, QStringLiteral("<1@s>"));
        const int reply = addMessage(
            account, Inbox, QStringLiteral("reply"), Unread, 2, 0, QStringLiteral("<2@s>"), { QStringLiteral("<1@s>") });
        const int other = addMessage(account, Inbox, QStringLiteral("other"), Unread, 3);
        QVERIFY(addMessage(account, Sent, QStringLiteral("sent"), Read, 4));
        showAccount(account);
        // In list mode a folder without a remembered message shows its first one current (and
        // so read): the newest.
        const bool list = mode == MainWindow::ListViewMode;
        QCOMPARE(m_window->emailIdFromItemIndex(m_window->currentMessageItemIndex()), list ? other : -1);
        // The read state is stored off the window's thread.
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, 0)->text(), list ? QStringLiteral("Inbox (1)") : QStringLiteral("Inbox (2)"), kTryWaitMs);

        m_window->selectRowByMessageId(other);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isReadFromMessageIndex(m_window->currentMessageItemIndex()), kTryWaitMs);
        m_window->selectRowByMessageId(reply);
        const QModelIndex current = m_window->currentMessageItemIndex();
        const int shownId = m_window->emailIdFromItemIndex(current);
        QVERIFY(shownId == first || shownId == reply);
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, 0)->text(), QStringLiteral("Inbox"), kTryWaitMs);
        QVERIFY(Manager::instance()->email(first).isRead());
        QVERIFY(Manager::instance()->email(reply).isRead());
        QVERIFY(Manager::instance()->email(other).isRead());
        QTRY_COMPARE_WITH_TIMEOUT(folderRow(account, 0)->text(), QStringLiteral("Inbox"), kTryWaitMs);
        QVERIFY(m_window->isReadFromMessageIndex(current));

        selectFolder(account, MainWindow::StandartFolderSent - 1);
        selectFolder(account, MainWindow::StandartFolderInbox - 1);
        QCOMPARE(m_window->emailIdFromItemIndex(m_window->currentMessageItemIndex()), shownId);
        QCOMPARE(m_window->selectedEmaiIdForFolder(account, 1, 1), shownId);

        // The conversation leaves the Inbox: the folder forgets it.
        QVERIFY(Manager::instance()->editEmails({ first, reply }, account, 0, Inbox, false, true));
        selectFolder(account, MainWindow::StandartFolderSent - 1);
        selectFolder(account, MainWindow::StandartFolderInbox - 1);
        if (mode == MainWindow::TableViewMode) {
            QCOMPARE(m_window->selectedEmaiIdForFolder(account, 1, 1), 0);
            QVERIFY(!m_window->currentMessageItemIndex().isValid());
        } else {
            QCOMPARE(m_window->selectedEmaiIdForFolder(account, 1, 1), other);
        }

        QCOMPARE(m_window->emailIdFromItemIndex(QModelIndex()), -1);
        QCOMPARE(m_window->newSelectableRowNumber(5), 0);
        QCOMPARE(m_window->newSelectableRowNumber(0), 0);
        selectFolder(account, MainWindow::StandartFolderTrash - 1);
        QCOMPARE(m_window->newSelectableRowNumber(0), 0);
        selectFolder(account, MainWindow::StandartFolderDrafts - 1);
        QCOMPARE(m_window->newSelectableRowNumber(3), -1);
    }

    // An account item current: no messages and no message tool bar.
    void accountItemShowsNoMessages()
    {
        const int account = storeAccount();
        QVERIFY(addMessage(account, Inbox, QStringLiteral("hello")));
        showAccount(account);
        QCOMPARE(shownSubjects().size(), 1);
        tree()->setCurrentIndex(m_window->profileItem(account)->index());
        QCOMPARE(shownSubjects().size(), 0);
        QVERIFY(!child<QWidget>("toolbarWidget")->isVisible());
        QVERIFY(child<QWidget>("accountStartPageWrapper")->isVisible());
        m_window->slotViewMessages(account);
        QTRY_COMPARE_WITH_TIMEOUT(shownSubjects().size(), 1, kTryWaitMs);
        QVERIFY(child<QWidget>("toolbarWidget")->isVisible());
    }

    // Removing the last account disables composing and updating and shows the start page.
    void lastAccountRemoved()
    {
        while (tree()->model()->rowCount() > 0) {
            m_window->deleteAccountFromTree(tree()->model()->index(0, 0).data(MainWindow::TreeItemIdRole).toInt());
        }
        QVERIFY(!child<QWidget>("composeButton")->isEnabled());
        QVERIFY(!child<QWidget>("updateToolButton")->isEnabled());
        QVERIFY(child<QWidget>("accountStartPageWrapper")->isVisible());
        QVERIFY(!child<QWidget>("splitter_rightPanel")->isVisible());
        showAccount(storeAccount());
        QVERIFY(child<QWidget>("composeButton")->isEnabled());
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_window.reset();
    }
};

QTEST_MAIN(TestMainWindowMessages)
#include "tst_mainwindow_messages.moc"
