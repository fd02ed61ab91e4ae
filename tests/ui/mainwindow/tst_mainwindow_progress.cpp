#include "engine/mailsenderworker.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "mainwindowopsfixture.h"
#include "progress.h"
#include "protocols/pop3protocolmanager.h"
#include "protocols/protocolmanager.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/outsidetext.h"
#include "shownwords.h"
#include "statementtrace.h"
#include "trywait.h"
#include "ui/common/trayseam.h"
#include "ui/compose/sendmailform.h"
#include "ui/mainwindow/failuretext.h"
#include "ui/mainwindow/listreader.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>

#include <functional>
#include <memory>

namespace {
// Runs a step between two statements the window runs back to back: right after the window's
// connection ran a statement of the given text ("%1" standing for a table), before its next
// one. Another connection's commit lands there, as a receiver's commit does during a fetch.
class BetweenStatements
{
public:
    BetweenStatements(const QString& statement, const QString& skippedConnection, std::function<void()> step)
        : m_step(std::move(step))
        , m_trace([this](const QString& seen) { next(seen); }, skippedConnection)
    {
        QString pattern = QRegularExpression::escape(StatementTrace::shape(statement));
        pattern.replace(QRegularExpression::escape(QStringLiteral("%1")), QStringLiteral(".+"));
        m_statement.setPattern(QRegularExpression::anchoredPattern(pattern));
    }

    bool ran() const { return m_state == Ran; }

private:
    enum State { Waiting, Seen, Ran };

    void next(const QString& statement)
    {
        if (m_state == Seen) {
            m_state = Ran;
            m_step();
        } else if (m_state == Waiting && m_statement.match(statement).hasMatch()) {
            m_state = Seen;
        }
    }

    std::function<void()> m_step;
    QRegularExpression m_statement;
    State m_state = Waiting;
    StatementTrace m_trace;
};
} // namespace

// The main window while mail moves: the busy bar over several accounts' cycles, what an
// arrived message refreshes and when it is notified, the update commands, late decryption.
class TestMainWindowProgress : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;

    QProgressBar* busyIndicator() { return f.window->findChild<QProgressBar*>(); }
    TraySeam* tray() { return f.window->findChild<TraySeam*>(); }
    Progress* progress(int accountId) { return Manager::instance()->profileProgress(accountId); }

    // A new account whose mail comes from the POP3 server on that port (plain text, "joe").
    int accountFetchingFrom(quint16 port)
    {
        const int account = f.storeAccount();
        ConnectionSettings in(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), port, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
        return f.db->addConnectionSettings(&in) ? account : 0;
    }

    // A new account shown with a message its server refused, for the given reason.
    int accountRefusedWith(const QString& text)
    {
        const int account = f.storeAccount();
        f.showAccount(account);
        Progress* p = progress(account);
        emit p->outgoingStarted(account);
        emit p->outgoingError(41, text);
        emit p->outgoingFinished(0);
        return account;
    }

    // The account's next clean sending cycle.
    void clearFailure(int account)
    {
        emit progress(account)->outgoingStarted(account);
        emit progress(account)->outgoingFinished(0);
    }

private slots:
    void initTestCase()
    {
        TraySeam::setSystemTrayDisabled(true);
        QVERIFY(f.start());
        f.setMode(MainWindow::TableViewMode);
    }

    // Steps "<account><+ start|- end|! failed end><in|out>"; after each the bar is shown (1) or not (0).
    void busyBar_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two accounts fetch at once") << QStringList { "A+in", "B+in", "A-in", "B-in" } << "1110";
        QTest::newRow("a send ending while a fetch runs")
            << QStringList { "A+in", "A+out", "A-out", "A-in" } << "1110";
        QTest::newRow("a repeated start is one cycle") << QStringList { "A+in", "A+in", "A-in" } << "110";
        QTest::newRow("a message finished is no end of a cycle") << QStringList { "A+out", "A*out" } << "11";
        QTest::newRow("a failure ends the cycle") << QStringList { "A+in", "B+out", "A!in", "B!out" } << "1110";
    }

    void busyBar()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        const int a = f.storeAccount();
        const int b = f.storeAccount();
        f.showAccount(a);
        f.showAccount(b);
        QVERIFY(!busyIndicator()->isVisibleTo(f.window.data()));
        QString seen;
        for (const QString& step : steps) {
            const int account = step.at(0) == QLatin1Char('A') ? a : b;
            const bool incoming = step.endsWith(QLatin1String("in"));
            Progress* p = progress(account);
            switch (step.at(1).toLatin1()) {
            case '+':
                incoming ? emit p->incomingStarted(account) : emit p->outgoingStarted(account);
                break;
            case '-':
                incoming ? emit p->incomingFinished(0) : emit p->outgoingFinished(0);
                break;
            case '!':
                incoming ? emit p->incomingError(0, QStringLiteral("down"))
                         : emit p->outgoingError(0, QStringLiteral("down"));
                break;
            default:
                // A stored message of no account shown: only the cycle's state matters here.
                incoming ? emit p->incomingFinished(999999) : emit p->outgoingFinished(999999);
                break;
            }
            seen += busyIndicator()->isVisibleTo(f.window.data()) ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(seen, shown);
        emit progress(a)->outgoingFinished(0);
        QVERIFY(!busyIndicator()->isVisibleTo(f.window.data()));
    }

    void receivedMessage_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<int>("shownFolder");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<bool>("notified");
        QTest::addColumn<bool>("listed"); // the refilled list shows it
        QTest::addColumn<QStringList>("counts"); // Inbox, Spam, Important

        const int spam = MainWindowOpsFixture::Spam;
        const int high = MainWindowOpsFixture::High;
        QTest::newRow("Inbox shown, window visible: refilled, not notified")
            << 0 << 0 << 1 << false << false << true << QStringList { "Inbox (1)", "Spam", "Important" };
        QTest::newRow("Inbox shown, window minimised: refilled and notified")
            << 0 << 0 << 1 << true << true << true << QStringList { "Inbox (1)", "Spam", "Important" };
        QTest::newRow("another folder shown: notified, list unchanged")
            << 0 << 0 << 4 << false << true << false << QStringList { "Inbox (1)", "Spam", "Important" };
        QTest::newRow("spam, Spam shown: refilled, never notified")
            << spam << 0 << 5 << true << false << true << QStringList { "Inbox", "Spam (1)", "Important" };
        QTest::newRow("spam, another folder shown: never notified")
            << spam << 0 << 1 << false << false << false << QStringList { "Inbox", "Spam (1)", "Important" };
        QTest::newRow("older than a day: not notified")
            << 0 << 25 << 4 << false << false << false << QStringList { "Inbox (1)", "Spam", "Important" };
        QTest::newRow("high importance: the Important count too")
            << high << 0 << 4 << false << true << false << QStringList { "Inbox (1)", "Spam", "Important (1)" };
    }

    void receivedMessage()
    {
        QFETCH(int, flags);
        QFETCH(int, ageHours);
        QFETCH(int, shownFolder);
        QFETCH(bool, minimized);
        QFETCH(bool, notified);
        QFETCH(bool, listed);
        QFETCH(QStringList, counts);
        const int account = f.storeAccount();
        f.showAccount(account);
        f.selectFolder(account, shownFolder);
        if (minimized) {
            f.window->showMinimized();
        }
        Email email = MainWindowOpsFixture::message(account, Inbox, QStringLiteral("arrived"), flags);
        email.setFromAddress(QStringLiteral("Ann <ann@x.org>"));
        email.setReceivedDate(QDateTime::currentDateTimeUtc().addSecs(-3600 * ageHours - 60));
        const int id = f.add(email);
        const int before = tray()->notifications().size();

        emit progress(account)->incomingFinished(id);
        f.window->showNormal();

        QCOMPARE(tray()->notifications().size() - before, notified ? 1 : 0);
        if (notified) {
            const TraySeam::Notification shown = tray()->notifications().last();
            QCOMPARE(shown.title, QStringLiteral("Ann <ann@x.org>"));
            QCOMPARE(shown.text, QStringLiteral("arrived"));
            QCOMPARE(shown.msecs, 10000);
            QCOMPARE(tray()->property("email_id").toInt(), id);
        }
        // A refill for mail that arrived shortly before (another row's) waits for its turn.
        QTRY_COMPARE_WITH_TIMEOUT(f.tableRowOf(id) >= 0, listed, kTryWaitMs);
        const auto shownCounts = [&] {
            return QStringList { f.folderRow(account, MainWindow::StandartFolderInbox)->text(),
                f.folderRow(account, MainWindow::StandartFolderSpam)->text(),
                f.folderRow(account, MainWindow::StandartFolderImportant)->text() };
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownCounts(), counts, kTryWaitMs);
    }

    // The notification of an arrived message shows its sender and subject as the windows do: a
    // control of direction left open turns nothing round.
    void notificationReadsInOrder_data() { addDirectionControlRows(); }
    void notificationReadsInOrder()
    {
        QFETCH(QChar, control);
        const int account = f.storeAccount();
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderSent);
        Email email = MainWindowOpsFixture::message(account, Inbox, QStringLiteral("Re: %1your order").arg(control));
        email.setFromAddress(QStringLiteral("Ann %1Lee <ann@x.org>").arg(control));
        email.setReceivedDate(QDateTime::currentDateTimeUtc().addSecs(-60));
        const int id = f.add(email);
        const int before = tray()->notifications().size();
        emit progress(account)->incomingFinished(id);
        QCOMPARE(tray()->notifications().size(), before + 1);
        const TraySeam::Notification shown = tray()->notifications().last();
        QVERIFY2(readsInOrder(shown.title) && shown.title.endsWith(QLatin1String("Lee <ann@x.org>")),
            qPrintable(shown.title));
        QVERIFY2(readsInOrder(shown.text) && shown.text.endsWith(QLatin1String("your order")), qPrintable(shown.text));
    }

    // A message decrypted after it arrived: its row is redrawn and it counts as unread.
    void lateDecryption()
    {
        const int account = f.storeAccount();
        const int id = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("sealed"), MainWindowOpsFixture::Read));
        f.showAccount(account);
        const int row = f.tableRowOf(id);
        QVERIFY(row >= 0);
        QVERIFY(f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool());
        emit Manager::instance()->messageDecrypted(id, account + 1000);
        QVERIFY(Manager::instance()->email(id).isRead());
        QSignalSpy written(f.window.data(), &MainWindow::readStateWritten);
        emit Manager::instance()->messageDecrypted(id, account);
        QVERIFY(!f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool());
        // The store takes the state off the window's thread.
        QVERIFY(written.wait(kTryWaitMs));
        QVERIFY(!Manager::instance()->email(id).isRead());
        QTRY_COMPARE_WITH_TIMEOUT(f.folderRow(account, MainWindow::StandartFolderInbox)->text(), QStringLiteral("Inbox (1)"), kTryWaitMs);
    }

    // A fetch stores more messages while the Inbox's page is read for the one it reported, after
    // the folder's count and before the page: the page is read in the count's snapshot, so rows
    // and label agree (once "Showing messages 1-17 of 17" over 20 rows); the later messages come
    // with the refill for them. The window's refill reads its page off the window's thread.
    void countLabelFollowsRowsDuringFetch()
    {
        const int account = f.storeAccount();
        QVERIFY(f.db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < 16; ++i) {
            QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("old %1").arg(i), 0, i)));
        }
        QVERIFY(f.db->exec(QStringLiteral("COMMIT")));
        f.showAccount(account);
        auto* label = f.child<QLabel>("emailCountLabel");
        QCOMPARE(label->text(), QStringLiteral("Showing messages 1-16 of 16"));

        const int arrived = f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("arrived"), 0, 20));
        QVERIFY(arrived);
        const std::unique_ptr<DbManager> reader = ListReader::openConnection();
        ListReader::Request request;
        request.profileId = account;
        request.typeOrFolderId = Inbox;
        ListReader::Answer answer;
        {
            BetweenStatements fetch(Email::m_selectKeptCountGroupedQuery, f.db->db().connectionName(), [&] {
                for (int i = 0; i < 3; ++i) {
                    f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("later %1").arg(i), 0, 21 + i));
                }
            });
            answer = ListReader::answer(*reader, request);
            QVERIFY(fetch.ran());
        }
        QVERIFY(answer.ok);
        QCOMPARE(answer.count, 17);
        QCOMPARE(answer.emails.size(), 17);

        int windowPageReads = 0;
        StatementTrace trace([&windowPageReads](const QString& statement) {
            windowPageReads += statement.contains(QLatin1String(" FROM email WHERE id IN (SELECT id FROM (SELECT id, "));
        }, f.db->db().connectionName());
        emit progress(account)->incomingFinished(arrived);
        QTRY_COMPARE_WITH_TIMEOUT(f.table()->rowCount(), 20, kTryWaitMs);
        QCOMPARE(label->text(), QStringLiteral("Showing messages 1-20 of 20"));
        QCOMPARE(windowPageReads, 0);
    }

    void sideFolderCountsFollowArrivals_data()
    {
        QTest::addColumn<QString>("arrival");
        QTest::newRow("a reply to a conversation in Trash") << "trashed";
        QTest::newRow("a reply to a conversation in Work") << "work";
        QTest::newRow("a fetch the server cut short") << "cut";
    }

    // Every folder of the tree counts what is stored once mail has arrived, those the message
    // did not arrive in included: a reply moves its conversation's newest message out of Trash
    // or Work; a fetch the server cut short ends with the counts of what it stored.
    void sideFolderCountsFollowArrivals()
    {
        QFETCH(QString, arrival);
        const int account = f.storeAccount();
        CustomFolder work(account, QStringLiteral("Work"));
        QVERIFY(Manager::instance()->addCustomFolder(&work));
        Email first = MainWindowOpsFixture::message(
            account, Inbox, QStringLiteral("first"), arrival == "trashed" ? MainWindowOpsFixture::Deleted : 0, 1);
        first.setCustomFolderId(arrival == "work" ? work.id() : 0);
        QVERIFY(f.add(first));
        FakePop3Server pop3;
        if (arrival == "cut") {
            for (int i = 0; i < 3; ++i) {
                pop3.addMessage(QByteArray("uid-") + QByteArray::number(i),
                    QByteArray("From: ann@example.org\r\nTo: me@example.org\r\nSubject: fetched ")
                        + QByteArray::number(i) + "\r\nMessage-ID: <fetched" + QByteArray::number(i)
                        + "@example.org>\r\nDate: Fri, 1 Mar 2024 09:3" + QByteArray::number(i)
                        + ":00 +0000\r\n\r\nHello.\r\n");
            }
            // The server goes away at the third message, saying why first.
            pop3.setRefusal("RETR 3", "-ERR [SYS/TEMP] Server shutting down.\r\n", true);
            QVERIFY(pop3.start());
            ConnectionSettings in(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
                QStringLiteral("127.0.0.1"), pop3.serverPort(), QStringLiteral("joe"), QStringLiteral("pw"),
                ConnectionSettings::Plain);
            QVERIFY(f.db->addConnectionSettings(&in));
            // The account's row fetches its mail at once.
            QSignalSpy failed(progress(account), &Progress::incomingError);
            f.showAccount(account);
            QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() && failed.last().first().toInt() == 0, 15000);
            QCOMPARE(Manager::instance()->emailsCount(account, Inbox, QString()), 1 + 2);
        } else {
            f.showAccount(account);
            QTRY_COMPARE_WITH_TIMEOUT(f.folderTexts(account), MainWindowOpsFixture::storedFolderTexts(account), kTryWaitMs);
            Email reply = MainWindowOpsFixture::message(account, Inbox, QStringLiteral("reply"), 0, 2);
            reply.setInReplyTo({ first.messageId() });
            reply.setReferences({ first.messageId() });
            const int id = f.add(reply);
            QVERIFY(id);
            emit progress(account)->incomingStarted(account);
            // The window's thread reads the message alone, without its texts and without the other
            // messages of its conversation: a fetch reports a hundred a second.
            QStringList read;
            {
                StatementTrace trace([&read](const QString& statement) { read << statement; });
                emit progress(account)->incomingFinished(id);
            }
            for (const QString& statement : qAsConst(read)) {
                QVERIFY2(!statement.contains(QLatin1String("subject, email_text"))
                        && !statement.contains(QLatin1String("conversation_part"))
                        && !statement.contains(QLatin1String("hdr_references LIKE")),
                    qPrintable(statement));
            }
        }
        const QStringList stored = MainWindowOpsFixture::storedFolderTexts(account);
        QTRY_COMPARE_WITH_TIMEOUT(f.folderTexts(account), stored, kTryWaitMs);
        if (arrival != "cut") {
            emit progress(account)->incomingFinished(0);
        }
    }

    // A fetch reports tens of messages a second: the folder on screen is refilled for them in
    // turns, not once for each (which left the window no time for the user), and the refill
    // shows the last of them.
    void arrivalsRefillTheShownFolderInTurns()
    {
        const int account = f.storeAccount();
        f.showAccount(account);
        QVERIFY(f.db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        QList<int> arrived;
        for (int i = 0; i < 40; ++i) {
            arrived << f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("arrived %1").arg(i), 0, i));
        }
        QVERIFY(f.db->exec(QStringLiteral("COMMIT")));
        // Each refill shows its page's rows afresh. (The window and its table outlive this
        // function: the connection goes with a context of its own.)
        int rowsShown = 0;
        QObject context;
        QObject::connect(f.table(), &QAbstractItemModel::rowsInserted, &context,
            [&rowsShown](const QModelIndex&, int first, int last) { rowsShown += last - first + 1; });
        for (int id : qAsConst(arrived)) {
            emit progress(account)->incomingFinished(id);
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.tableRowOf(arrived.last()) >= 0, kTryWaitMs);
        QCOMPARE(rowsShown, 40);
        QCOMPARE(f.child<QLabel>("emailCountLabel")->text(), QStringLiteral("Showing messages 1-40 of 40"));
    }

    // While mail arrives into the folder on screen, in either view: a list at its top (the user
    // did not scroll) keeps the newest message as its first visible row, also when the selected
    // message moves below the visible rows; a list the user scrolled keeps the message it showed
    // at its top there.
    void arrivalsKeepWhatTheUserSees_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("list, at its top") << int(MainWindow::ListViewMode) << false;
        QTest::newRow("list, scrolled") << int(MainWindow::ListViewMode) << true;
        QTest::newRow("table, at its top") << int(MainWindow::TableViewMode) << false;
        QTest::newRow("table, scrolled") << int(MainWindow::TableViewMode) << true;
    }
    void arrivalsKeepWhatTheUserSees()
    {
        QFETCH(int, mode);
        QFETCH(bool, scrolled);
        f.setMode(mode);
        const int account = f.storeAccount();
        QVERIFY(f.db->exec(QStringLiteral("BEGIN IMMEDIATE")));
        for (int i = 0; i < 30; ++i) {
            QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("old %1").arg(i), 0, i)));
        }
        QVERIFY(f.db->exec(QStringLiteral("COMMIT")));
        f.showAccount(account);
        f.selectFolder(account, MainWindow::StandartFolderInbox);
        QAbstractItemView* view = mode == MainWindow::ListViewMode
            ? static_cast<QAbstractItemView*>(f.child<QListView>("messagesListView"))
            : static_cast<QAbstractItemView*>(f.child<QTableView>("messagesTableView"));
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 30, kTryWaitMs);
        const auto subjectAt = [&](const QModelIndex& index) {
            return mode == MainWindow::ListViewMode
                ? qobject_cast<MessagesListModel*>(view->model())->itemFromIndex(index)->subject()
                : index.sibling(index.row(), 3).data(MainWindow::SortRole).toString();
        };
        const auto topSubject = [&] { return subjectAt(view->indexAt(QPoint(0, 0))); };
        // The newest selected, as the user clicked it.
        view->setCurrentIndex(view->model()->index(0, 0));
        QCOMPARE(topSubject(), QStringLiteral("old 29"));
        QVERIFY2(view->verticalScrollBar()->maximum() > 0, "the rows fit the view: nothing to scroll");
        QString shownAtTop = QStringLiteral("old 29");
        if (scrolled) {
            view->scrollTo(view->model()->index(8, 0), QAbstractItemView::PositionAtTop);
            shownAtTop = topSubject();
            QCOMPARE(shownAtTop, QStringLiteral("old 21"));
        }

        // More arrive than the view shows, so the selected message moves below the visible rows.
        const int rowsShown = view->viewport()->height() / qMax(1, view->visualRect(view->model()->index(0, 0)).height());
        QList<int> arrived;
        for (int i = 0; i < rowsShown + 2; ++i) {
            arrived << f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("new %1").arg(i), 0, 40 + i));
        }
        for (int id : qAsConst(arrived)) {
            emit progress(account)->incomingFinished(id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 30 + arrived.size(), kTryWaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(topSubject(), scrolled ? shownAtTop : QStringLiteral("new %1").arg(arrived.size() - 1));
        if (!scrolled) {
            QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->minimum());
        }
        // The selection stays on the message the user chose.
        QCOMPARE(subjectAt(view->currentIndex()), QStringLiteral("old 29"));
        f.setMode(MainWindow::TableViewMode);
    }

    // A fetch or send that fails through the real engine: the window names the account and
    // the cause in the status area and on the account's row, and keeps it there until that
    // account's next success in the same direction. Nothing goes out in clear.
    void mailFailuresStayShown_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("cause");
        QTest::newRow("POP3 server without STLS") << true << false << ProtocolManager::startTlsUnavailableText("STLS");
        QTest::newRow("SMTP server without STARTTLS")
            << false << false << ProtocolManager::startTlsUnavailableText("STARTTLS");
        QTest::newRow("POP3 server down") << true << true << ProtocolManager::errorText(ProtocolManager::ConnectionError);
    }
    void mailFailuresStayShown()
    {
        QFETCH(bool, incoming);
        QFETCH(bool, serverDown);
        QFETCH(QString, cause);
        FakePop3Server pop3;
        FakeSmtpServer smtp;
        QVERIFY(pop3.start() && smtp.start());
        const quint16 pop3Port = pop3.serverPort();
        if (serverDown) {
            pop3.close();
        }
        const int account = f.storeAccount();
        const QString address = Manager::instance()->profile(account).email();
        ConnectionSettings in(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), pop3Port, QStringLiteral("joe"), QStringLiteral("pw"),
            incoming ? ConnectionSettings::StartTls : ConnectionSettings::Plain);
        ConnectionSettings out(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
            QStringLiteral("127.0.0.1"), smtp.serverPort(), QString::fromLatin1(FakeSmtpServer::kUser),
            QString::fromLatin1(FakeSmtpServer::kPassword),
            incoming ? ConnectionSettings::Plain : ConnectionSettings::StartTls);
        QVERIFY(f.db->addConnectionSettings(&in) && f.db->addConnectionSettings(&out));
        f.showAccount(account);
        auto* label = f.child<FailureText>("mailErrorText");
        QVERIFY(label);
        QStandardItem* row = f.window->profileItem(account);
        if (incoming) {
            Manager::instance()->updateMailbox(account);
        } else {
            Email message = MainWindowOpsFixture::message(account, Outbox, QStringLiteral("never in clear"));
            message.setFromAddress(address);
            const int id = f.add(message);
            Address to(id, QStringLiteral("rcpt@example.org"), QString(), Address::To);
            QVERIFY(id > 0 && f.db->addAddress(&to));
            Manager::instance()->resendEmailsByProfile(account);
        }
        // An account of an earlier row may fail with the same cause meanwhile, its server gone.
        QTRY_VERIFY2_WITH_TIMEOUT(label->isVisibleTo(f.window.data()) && label->text().contains(cause)
                && label->text().startsWith(address + QLatin1Char(':')),
            qPrintable(label->text()), 15000);
        QVERIFY(row->data(Qt::ToolTipRole).toString().contains(cause));
        QVERIFY(row->data(Qt::ForegroundRole).isValid());
        if (incoming) {
            QVERIFY(!pop3.received().contains("USER"));
        } else {
            QVERIFY(!smtp.received().contains("AUTH") && !smtp.received().contains("MAIL"));
        }

        // Still shown after passing status texts and a success of the other direction (the
        // other server takes the account's plain login).
        f.window->setStatusBarMessageTemp(QStringLiteral("something else"));
        Progress* p = progress(account);
        incoming ? emit p->outgoingFinished(0) : emit p->incomingFinished(0);
        QVERIFY(label->isVisibleTo(f.window.data()));
        QVERIFY(row->data(Qt::ToolTipRole).toString().contains(cause));
        // The next success of the failed direction clears it (failures of other accounts'
        // repeated fetches may still be shown).
        incoming ? emit p->incomingStarted(account) : emit p->outgoingStarted(account);
        incoming ? emit p->incomingFinished(0) : emit p->outgoingFinished(0);
        QVERIFY(!label->text().startsWith(address + QLatin1Char(':')));
        QVERIFY(!row->data(Qt::ToolTipRole).isValid());
        QVERIFY(!row->data(Qt::ForegroundRole).isValid());
    }

    // A fetch the server refuses for a while (shutting down) through the real engine: the window
    // shows the server's words, asks for no other password, and clears the text once the
    // account's next fetch succeeds.
    void refusalClearsOnTheNextSuccess()
    {
        FakePop3Server pop3;
        pop3.setRefusal("PASS", "-ERR [SYS/TEMP] Server shutting down.\r\n", true);
        QVERIFY(pop3.start());
        const int account = accountFetchingFrom(pop3.serverPort());
        QVERIFY(account > 0);
        f.showAccount(account);
        const QString address = Manager::instance()->profile(account).email();
        auto* text = f.child<FailureText>("mailErrorText");
        QSignalSpy authErrors(Manager::instance(), &Manager::authError);
        Manager::instance()->updateMailbox(account);
        QTRY_VERIFY_WITH_TIMEOUT(text->isVisible() && text->text().startsWith(address + QLatin1Char(':'))
                && text->text().contains(QStringLiteral("\"-ERR [SYS/TEMP] Server shutting down.\"")),
            15000);
        QVERIFY(text->text().contains(QStringLiteral("try again later")));
        QCOMPARE(authErrors.count(), 0);

        pop3.setRefusal(QByteArray(), QByteArray(), false);
        Manager::instance()->updateMailbox(account);
        // (Other accounts' failures may still be shown.)
        QTRY_VERIFY_WITH_TIMEOUT(!text->text().startsWith(address + QLatin1Char(':')), 15000);
        QVERIFY(!f.window->profileItem(account)->data(Qt::ToolTipRole).isValid());
    }

    // A fetch refused with markup in the server's words (a refused login, which asks for the
    // password): the account's row and the failure area show the words as written in their
    // tool tips, and read no file they name.
    void fetchRefusalMarkupShownAsWritten_data() { addMarkupReplyRows(); }
    void fetchRefusalMarkupShownAsWritten()
    {
        QFETCH(QString, reply);
        WatchedLocalFile file;
        QVERIFY(file.isValid());
        reply = file.naming(reply);
        // The password is asked again (as soon as the account shows): no one answers.
        struct Unanswered
        {
            Unanswered()
            {
                DialogSeam::setDialogResponder([](QDialog*) { return int(QDialog::Rejected); });
            }
            ~Unanswered() { DialogSeam::setDialogResponder({}); }
        } unanswered;
        FakePop3Server pop3;
        pop3.setRefusal("PASS", reply.toUtf8() + "\r\n", false);
        QVERIFY(pop3.start());
        const int account = accountFetchingFrom(pop3.serverPort());
        QVERIFY(account > 0);
        f.showAccount(account);
        Manager::instance()->updateMailbox(account);
        QStandardItem* row = f.window->profileItem(account);
        QTRY_VERIFY_WITH_TIMEOUT(
            row->data(Qt::ToolTipRole).toString().contains(QLatin1String("refused the login")), 15000);
        const QString words = QStringLiteral("refused the login with this reply: \"%1\"").arg(reply);
        const QString rowTip = row->data(Qt::ToolTipRole).toString();
        QVERIFY2(ShownWords::toolTip(rowTip).showsAsWritten(words), qPrintable(rowTip));
        auto* area = f.child<FailureText>("mailErrorText");
        QVERIFY2(area->text().contains(words), qPrintable(area->text()));
        QVERIFY2(ShownWords::toolTip(area->toolTip()).showsAsWritten(words), qPrintable(area->toolTip()));
        // The tip itself, on the screen (the endless file would only show as a tip that never comes up).
        if (!reply.contains(QLatin1String("/dev/zero"))) {
            QToolTip::showText(QPoint(10, 10), rowTip, f.window.data());
            QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kTryWaitMs);
            QToolTip::hideText();
        }
        QCOMPARE(file.opens(), 0);
    }

    // Outside words quoted by a failure (a subject, a display name, a file name, a server's
    // reply) show as written in the tool tips of the account's row and of the failure area.
    void outsideWordsInFailureTips_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        const QString markup = QStringLiteral("<img src=\"/dev/zero\">");
        QTest::newRow("subject") << false
                                 << MailSenderWorker::notSentText(
                                        markup, MailSenderWorker::refusedCause("554 Transaction failed"))
                                 << QStringLiteral("The message \"%1\" was not sent").arg(markup);
        const QString named = QStringLiteral("\"%1 Lee\" <ann@example.org>").arg(markup);
        QTest::newRow("display name") << false
                                      << MailSenderWorker::notSentText(QStringLiteral("Hello"),
                                             MailSenderWorker::recipientRefusedCause(named, "550 No such user"))
                                      << QStringLiteral("the server refused the recipient ") + named;
        const QString file = QStringLiteral("/home/ann/%1.eml: No space left on device").arg(markup);
        QTest::newRow("file name") << true << Pop3ProtocolManager::savingFailedText(file) << file;
        QTest::newRow("SMTP reply") << false
                                    << MailSenderWorker::notSentText(QStringLiteral("Hello"),
                                           MailSenderWorker::refusedCause("554 " + markup.toUtf8() + " rejected"))
                                    << QStringLiteral("(554 %1 rejected)").arg(markup);
    }
    void outsideWordsInFailureTips()
    {
        QFETCH(bool, incoming);
        QFETCH(QString, text);
        QFETCH(QString, words);
        const int account = f.storeAccount();
        f.showAccount(account);
        Progress* p = progress(account);
        if (incoming) {
            emit p->incomingStarted(account);
            emit p->incomingError(0, text);
        } else {
            emit p->outgoingStarted(account);
            emit p->outgoingError(41, text);
            emit p->outgoingFinished(0);
        }
        const QString rowTip = f.window->profileItem(account)->data(Qt::ToolTipRole).toString();
        QVERIFY2(ShownWords::toolTip(rowTip).showsAsWritten(words), qPrintable(rowTip));
        const QString areaTip = f.child<FailureText>("mailErrorText")->toolTip();
        QVERIFY2(ShownWords::toolTip(areaTip).showsAsWritten(words), qPrintable(areaTip));
        // A clean cycle takes it away.
        incoming ? emit p->incomingStarted(account) : emit p->outgoingStarted(account);
        incoming ? emit p->incomingFinished(0) : emit p->outgoingFinished(0);
        QVERIFY(!f.window->profileItem(account)->data(Qt::ToolTipRole).isValid());
    }

    // A control of direction left open in a subject or a recipient's name quoted in a failure
    // turns nothing round: the client's sentence, the advice after the quote included, reads in
    // order in the failure area, its tool tip and the account row's tool tip.
    void failureSentenceReadsInOrder_data() { addDirectionControlRows(); }
    void failureSentenceReadsInOrder()
    {
        QFETCH(QChar, control);
        const QString text = MailSenderWorker::notSentText(QStringLiteral("Re: %1your order").arg(control),
            MailSenderWorker::recipientRefusedCause(
                QStringLiteral("Bea %1Ray <bea@example.org>").arg(control), "550 No such user"));
        const int account = accountRefusedWith(text);
        auto* area = f.child<FailureText>("mailErrorText");
        const QStringList shown { area->toPlainText(), ShownWords::toolTip(area->toolTip()).text(),
            ShownWords::toolTip(f.window->profileItem(account)->data(Qt::ToolTipRole).toString()).text() };
        for (const QString& words : shown) {
            QVERIFY2(readsInOrder(words) && words.endsWith(QLatin1String("until then it is tried again later.")),
                qPrintable(words));
        }
        clearFailure(account);
    }

    // A megabyte of subject quoted in a failure: the area, the status bar and both tool tips
    // show a line of it with a mark (the area's tool tip of the whole took seconds to come up).
    void longSubjectInFailure()
    {
        const QString subject = QStringLiteral("Re: ") + QString(1000 * 1000, QLatin1Char('x'));
        const QString text = MailSenderWorker::notSentText(subject, MailSenderWorker::refusedCause("554 Rejected"));
        QVERIFY2(text.size() < 2 * OutsideText::kMaxLineLength, qPrintable(QString::number(text.size())));
        const int account = accountRefusedWith(text);
        auto* area = f.child<FailureText>("mailErrorText");
        const QStringList shown { area->text(), area->toPlainText(), f.window->statusBar()->currentMessage(),
            ShownWords::toolTip(area->toolTip()).text(),
            ShownWords::toolTip(f.window->profileItem(account)->data(Qt::ToolTipRole).toString()).text() };
        for (const QString& words : shown) {
            QVERIFY2(words.size() < 2 * OutsideText::kMaxLineLength, qPrintable(QString::number(words.size())));
            QVERIFY2(words.endsWith(QLatin1String("It stays in the Outbox and is tried again later.")),
                qPrintable(words.right(200)));
        }
        QVERIFY(area->text().contains(QStringLiteral("Re: xx")) && area->text().contains(QChar(0x2026)));
        clearFailure(account);
    }

    // Where the area leaves out the middle of a failure, it keeps whole characters on both sides
    // of the mark: no half of a pair, no letter without its accent nor an accent without its
    // letter (this text has a "q" only with its accent), wherever the cuts fall.
    void middleCutKeepsWholeCharacters_data()
    {
        QTest::addColumn<QString>("character");
        QTest::newRow("pair") << QStringLiteral("\U0001F600");
        QTest::newRow("letter with its accent") << QStringLiteral("q\u0301");
    }
    void middleCutKeepsWholeCharacters()
    {
        QFETCH(QString, character);
        FailureText area;
        area.resize(300, 100);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        static const QRegularExpression kSplit(QStringLiteral("q(?!\\x{301})|(?<!q)\\x{301}"));
        for (const int before : { 0, 1 }) {
            for (const int after : { 0, 1 }) {
                QString text = QString(before, QLatin1Char('x'));
                for (int i = 0; i < 1500; ++i) {
                    text += character;
                }
                text += QString(after, QLatin1Char('x'));
                area.setText(text);
                const QString shown = area.toPlainText();
                QVERIFY2(shown.contains(OutsideText::kCutMark) && halfPairAt(shown) < 0
                        && !kSplit.match(shown).hasMatch(),
                    qPrintable(QStringLiteral("%1 %2: %3").arg(before).arg(after).arg(shown)));
            }
        }
    }

    // A message the server refused keeps its cause in view past the end of its cycle, until a
    // cycle of the account ends with nothing refused; the label never reads the text as markup.
    void refusedMessageStaysUntilACleanCycle()
    {
        const int account = f.storeAccount();
        f.showAccount(account);
        const QString address = Manager::instance()->profile(account).email();
        auto* label = f.child<FailureText>("mailErrorText");
        Progress* p = progress(account);
        const QString refused = QStringLiteral("the server refused the recipient <b>x</b>");
        emit p->outgoingStarted(account);
        emit p->outgoingError(41, refused);
        emit p->outgoingFinished(0);
        QVERIFY(label->text().startsWith(address + QLatin1Char(':')) && label->text().endsWith(refused));
        QVERIFY(ShownWords::toolTip(f.window->profileItem(account)->data(Qt::ToolTipRole).toString())
                    .showsAsWritten(refused));
        emit p->outgoingStarted(account);
        emit p->outgoingFinished(42);
        emit p->outgoingFinished(0);
        QVERIFY(!label->text().startsWith(address + QLatin1Char(':')));
        QVERIFY(!f.window->profileItem(account)->data(Qt::ToolTipRole).isValid());
    }

    // The tree rebuilds an account's row (the account switched off and on again): the row
    // shows the failure again, until the next success.
    void failureMarkSurvivesRowRebuild()
    {
        const int account = f.storeAccount();
        f.showAccount(account);
        Progress* p = progress(account);
        const QString cause = QStringLiteral("the server is down: try later");
        emit p->incomingStarted(account);
        emit p->incomingError(0, cause);
        Profile profile = Manager::instance()->profile(account);
        for (bool active : { false, true }) {
            profile.setActiveProfile(active);
            QVERIFY(Manager::instance()->editProfile(profile));
            f.window->slotUpdateProfile(account, Manager::HbStateDisconnected);
        }
        QStandardItem* row = f.window->profileItem(account);
        QVERIFY(row);
        QVERIFY(row->data(Qt::ToolTipRole).toString().contains(cause));
        QVERIFY(row->data(Qt::ForegroundRole).isValid());
        emit p->incomingStarted(account);
        emit p->incomingFinished(0);
        QVERIFY(!row->data(Qt::ToolTipRole).isValid());
        QVERIFY(!row->data(Qt::ForegroundRole).isValid());
    }

    // A reply sent through the real engine, in either view: the Inbox's count in the tree and the
    // unread rows of the list stay what the store counts, before, while and after it is sent; the
    // user's own letter never shows as unread. One an earlier release stored unread in Outbox
    // counts until it is sent, and not after.
    void sentReplyLeavesCountsAsStored_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("earlier");
        QTest::newRow("grouped list") << int(MainWindow::ListViewMode) << false;
        QTest::newRow("plain table") << int(MainWindow::TableViewMode) << false;
        QTest::newRow("grouped list, stored unread earlier") << int(MainWindow::ListViewMode) << true;
        QTest::newRow("plain table, stored unread earlier") << int(MainWindow::TableViewMode) << true;
    }
    void sentReplyLeavesCountsAsStored()
    {
        QFETCH(int, mode);
        QFETCH(bool, earlier);
        FakeSmtpServer smtp;
        QVERIFY(smtp.start());
        const int account = f.storeAccount();
        ConnectionSettings out(account, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
            QStringLiteral("127.0.0.1"), smtp.serverPort(), QString::fromLatin1(FakeSmtpServer::kUser),
            QString::fromLatin1(FakeSmtpServer::kPassword), ConnectionSettings::Plain);
        QVERIFY(f.db->addConnectionSettings(&out));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("unread %1").arg(i), 0, 10 + i)));
        }
        // The grouped list shows its first conversation, which marks it read: that one is read already.
        QVERIFY(f.add(MainWindowOpsFixture::message(account, Inbox, QStringLiteral("newest"), 1, 30)));
        const Email asked = MainWindowOpsFixture::message(account, Inbox, QStringLiteral("asked"), 1, 5);
        const int askedId = f.add(asked);
        QVERIFY(askedId > 0);
        int reply = 0;
        if (earlier) {
            Email unread = MainWindowOpsFixture::message(account, Outbox, QStringLiteral("RE: asked"), 0, 6);
            unread.setFromAddress(Manager::instance()->profile(account).email());
            unread.setInReplyTo({ asked.messageId() });
            unread.setReferences({ asked.messageId() });
            reply = f.add(unread);
            Address to(reply, QStringLiteral("sender@example.org"), QString(), Address::To);
            QVERIFY(reply > 0 && f.db->addAddress(&to));
        }
        f.setMode(mode);
        f.showAccount(account);
        QStandardItem* inbox = f.folderRow(account, MainWindow::StandartFolderInbox);
        const auto stored = [account] { return DbTest::TestDbManager().unreadEmailsCountGrouped(account, Inbox); };
        const auto unreadRows = [this, mode] {
            int unread = 0;
            if (mode == MainWindow::TableViewMode) {
                for (int row = 0; row < f.table()->rowCount(); ++row) {
                    unread += f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool() ? 0 : 1;
                }
                return unread;
            }
            auto* model = qobject_cast<MessagesListModel*>(f.child<QListView>("messagesListView")->model());
            for (int row = 0; row < model->rowCount(); ++row) {
                unread += model->item(row)->isRead() ? 0 : 1;
            }
            return unread;
        };
        QTRY_VERIFY_WITH_TIMEOUT(f.folderTexts(account) == MainWindowOpsFixture::storedFolderTexts(account)
                && unreadRows() == stored(),
            kTryWaitMs);
        const int before = stored();
        QCOMPARE(before, earlier ? 3 : 2);
        QVERIFY(!earlier || !DbTest::TestDbManager().email(reply).isRead());
        // Every count the Inbox's row shows from here on.
        QList<int> shown;
        QObject watch;
        connect(inbox->model(), &QStandardItemModel::itemChanged, &watch, [inbox, &shown](QStandardItem* item) {
            if (item == inbox) {
                shown << item->text().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
            }
        });

        if (earlier) {
            Manager::instance()->resendEmailsByProfile(account);
        } else {
            f.window->replyEmail(askedId);
            const QList<SendMailForm*> forms = f.window->findChildren<SendMailForm*>();
            QVERIFY(!forms.isEmpty());
            auto* send = forms.last()->findChild<QToolButton*>(QStringLiteral("sendButton"));
            QVERIFY(send->isEnabled());
            QTest::mouseClick(send, Qt::LeftButton);
        }
        QTRY_COMPARE_WITH_TIMEOUT(smtp.messages().size(), 1, kTryWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(DbTest::TestDbManager().emailsCount(account, Sent), 1, kTryWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->listsShown() && !busyIndicator()->isVisibleTo(f.window.data()), kTryWaitMs);
        // The one unread earlier counts no more once sent.
        QCOMPARE(stored(), 2);
        QCOMPARE(f.folderTexts(account), MainWindowOpsFixture::storedFolderTexts(account));
        QCOMPARE(unreadRows(), stored());
        for (int count : qAsConst(shown)) {
            QVERIFY2(count <= before, qPrintable(QString::number(count)));
        }
    }

    // An entry of the update menu fetches and resends its account only; the button itself
    // every active account. (Last: the engine's workers then run real fetches.)
    void updateCommands()
    {
        const int one = f.storeAccount();
        const int other = f.storeAccount();
        f.showAccount(one);
        f.showAccount(other);
        EventRecorder tap({ &MessageReceivedEvent::staticMetaObject, &MessageSentEvent::staticMetaObject });
        // The fetches the new accounts' rows asked for are not the commands'.
        QVERIFY(tap.flush());
        tap.take();
        QMenu* menu = f.child<QToolButton>("updateToolButton")->menu();
        emit menu->aboutToShow();
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == other) {
                entry = action;
            }
        }
        QVERIFY(entry);
        QCOMPARE(entry->text(), Manager::instance()->profile(other).email());
        QCOMPARE(menu->actions().size(), Manager::instance()->activeProfilesList().size());
        entry->trigger();
        QVERIFY(tap.flush());
        QCOMPARE(tap.take(),
            QStringList() << QStringLiteral("MessageReceivedEvent p=%1").arg(other)
                          << QStringLiteral("MessageSentEvent p=%1 e=0").arg(other));

        f.child<QToolButton>("updateToolButton")->click();
        QVERIFY(tap.flush());
        QStringList expected;
        for (const Profile& account : Manager::instance()->activeProfilesList()) {
            expected << QStringLiteral("MessageReceivedEvent p=%1").arg(account.id())
                     << QStringLiteral("MessageSentEvent p=%1 e=0").arg(account.id());
        }
        QCOMPARE(tap.take(), expected);
    }
};

QTEST_MAIN(TestMainWindowProgress)
#include "tst_mainwindow_progress.moc"
