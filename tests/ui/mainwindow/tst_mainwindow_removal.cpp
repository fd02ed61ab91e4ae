#include "database/writequeue.h"
#include "engine/accountremovals.h"
#include "mainwindowopsfixture.h"
#include "share/tools/controls/dialogseam.h"
#include "trywait.h"
#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// An account's removal and the window's changes that wait for the store writer: the removal
// waits for those asked before it, so a message moved out of the account stays whole where it
// went; a change of the account asked once the removal began is refused and told.
class TestMainWindowRemoval : public QObject
{
    Q_OBJECT

private:
    MainWindowOpsFixture f;
    QStringList m_warnings;

    // The file's write lock, held by the test's own connection as a long change of another one
    // holds it: the store writer waits for it.
    bool holdFile() { return f.db->exec(QStringLiteral("BEGIN IMMEDIATE")); }
    bool releaseFile() { return f.db->exec(QStringLiteral("COMMIT")); }

    // An Inbox message of the account with one attachment, its file holding `content`.
    int addWithFile(int account, const QString& name, const QByteArray& content)
    {
        const int id = f.add(MainWindowOpsFixture::message(account, Inbox, name, MainWindowOpsFixture::Unread, 1));
        const QString relative = QStringLiteral("r/m/rm-%1-%2").arg(account).arg(name);
        const QString path = getAttachmentAbsolutePath(relative);
        QFile file(path);
        if (id <= 0 || !QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(content) != content.size()) {
            return 0;
        }
        file.close();
        Attachment attachment(id, relative, name + QStringLiteral(".bin"), Attachment::Regular, true);
        return Manager::instance()->addAttachment(&attachment) ? id : 0;
    }

    // The message's attachment files as they are on disk: their contents, "-" for a missing one.
    QByteArrayList filesOf(int emailId)
    {
        QByteArrayList contents;
        for (const Attachment& attachment : DbTest::TestDbManager().attachmentsList(emailId)) {
            QFile file(getAttachmentAbsolutePath(attachment.relativeFilePath()));
            contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("-"));
        }
        return contents;
    }

    bool trigger(int account, int folder, const QString& text)
    {
        return triggerFolderEntry(f.window.data(), f.folderRow(account, folder), text);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(f.start());
        f.setMode(MainWindow::TableViewMode);
        // Questions (the removal's) are answered yes; warnings are kept with their reason.
        DialogSeam::setMessageBoxResponder([this](const DialogSeam::MessageBoxRequest& request) {
            if (request.icon == QMessageBox::Warning) {
                m_warnings << request.text + QLatin1Char(' ') + request.informativeText;
            }
            return QMessageBox::Yes;
        });
    }

    // A test that failed while it held the file lets it go.
    void cleanup() { releaseFile(); }

    void cleanupTestCase() { DialogSeam::setMessageBoxResponder({}); }

    void moveThenRemove_data()
    {
        QTest::addColumn<bool>("busy"); // the store writer waits for the file meanwhile
        // A change of the removed account asked once its removal began, and the warning that
        // refuses it ({A} and {B} the accounts' addresses): none, the move of its other message to A, Mark
        // All Read of its Inbox, Move To Trash or Mark as Unread of its selected message.
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("writer busy") << true << QString() << QString();
        QTest::newRow("writer idle, no pause") << false << QString() << QString();
        QTest::newRow("move asked after the removal began")
            << true << "move"
            << "The selected messages could not be moved to Inbox of {A}.";
        QTest::newRow("Mark All Read asked after the removal began")
            << true << "Mark All Read"
            << "The messages in Inbox of {B} could not be marked as read.";
        QTest::newRow("Move To Trash asked after the removal began")
            << true << "Move To Trash"
            << "The selected messages of {B} could not be moved to Trash.";
        QTest::newRow("Mark as Unread asked after the removal began")
            << true << "Mark as Unread"
            << "The selected messages of {B} could not be marked as unread.";
    }

    // A message with an attachment moved from B to A's Inbox, then B removed: the message stays
    // in A with its file. B's other message, selected, goes with B, with its file, also when a
    // change of it is asked once the removal began: that change is refused with a warning and
    // never written. Selecting a message of B meanwhile marks nothing.
    void moveThenRemove()
    {
        QFETCH(bool, busy);
        QFETCH(QString, after);
        QFETCH(QString, refusal);
        const int a = f.storeAccount();
        const int b = f.storeAccount();
        const int moved = addWithFile(b, QStringLiteral("moved"), "the moved message's file");
        const int stays = addWithFile(b, QStringLiteral("stays"), "the other message's file");
        const int unread = f.add(MainWindowOpsFixture::message(b, Inbox, QStringLiteral("unread"), 0, 2));
        QVERIFY(moved > 0 && stays > 0 && unread > 0);
        f.showAccount(a);
        f.showAccount(b);
        f.selectFolder(b, MainWindow::StandartFolderInbox);
        m_warnings.clear();
        QSignalSpy written(f.window.data(), &MainWindow::messagesWritten);
        QSignalSpy finished(f.window.data(), &MainWindow::folderChangeFinished);

        if (busy) {
            QVERIFY(holdFile());
        }
        QVERIFY(f.window->moveEmailsTo({ moved }, a, MainWindow::StandartFolderInbox, true));
        // (Selected and shown, the message is marked read: asked before the removal too.)
        QVERIFY(f.selectShown(stays));
        f.window->removeCurrentAccount(b);
        if (after == QLatin1String("move")) {
            QVERIFY(!f.window->moveEmailsTo({ stays }, a, MainWindow::StandartFolderInbox, true));
        } else if (after == QLatin1String("Move To Trash")) {
            f.window->setSelectedMessagesStatusDelete();
        } else if (after == QLatin1String("Mark as Unread")) {
            f.window->setMessagesStatusRead();
        } else if (!after.isEmpty()) {
            QVERIFY(trigger(b, MainWindow::StandartFolderInbox, after));
        }
        if (!after.isEmpty()) {
            // Shown as it is stored.
            const int row = f.tableRowOf(stays);
            QVERIFY(row >= 0);
            QVERIFY(f.table()->item(row, 0)->data(MainWindow::ReadRole).toBool());
        }
        if (busy) {
            // Selected now, a message of B is not marked read, and no warning says so.
            QVERIFY(f.selectShown(unread));
            QVERIFY(!f.table()->item(f.tableRowOf(unread), 0)->data(MainWindow::ReadRole).toBool());
            // The removal waits: for the changes asked before it, or, were it not to, for the file
            // to remove the rows, the account's files already listed and removed.
            QTRY_VERIFY_WITH_TIMEOUT(AccountRemovals::waitingForChanges() > 0 || WriteQueue::waiting() > 0, kTryWaitMs);
            QCOMPARE(written.count(), 0);
            QVERIFY(releaseFile());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.window->profileItem(b), 20000);

        // The move was told as done; nothing else was.
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, kTryWaitMs);
        QCOMPARE(written.first().first().toBool(), true);
        QCOMPARE(finished.count(), 0);
        const QString userA = QStringLiteral("user%1@example.org").arg(f.accounts - 1);
        const QString userB = QStringLiteral("user%1@example.org").arg(f.accounts);
        const QString told = refusal.replace(QLatin1String("{A}"), userA).replace(QLatin1String("{B}"), userB);
        QCOMPARE(m_warnings,
            told.isEmpty() ? QStringList() : QStringList { told + QStringLiteral(" %1 is being removed.").arg(userB) });
        DbTest::TestDbManager fresh;
        const Email kept = fresh.email(moved);
        QCOMPARE(kept.profileId(), a);
        QCOMPARE(filesOf(moved), QByteArrayList { "the moved message's file" });
        QVERIFY(!fresh.profile(b).isValid());
        QCOMPARE(fresh.email(stays).id(), 0);
        QVERIFY(!QFile::exists(getAttachmentAbsolutePath(QStringLiteral("r/m/rm-%1-stays").arg(b))));
    }
};

QTEST_MAIN(TestMainWindowRemoval)
#include "tst_mainwindow_removal.moc"
