#pragma once

#include "accounttestutils.h"
#include "database/customfolder.h"
#include "emailfixture.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "mainwindowtestsupport.h"
#include "trywait.h"
#include "ui/mainwindow/mainwindow.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

#include <functional>

// One main window over the real engine and a fresh database, shared by the cases of a test;
// each case works in an account of its own.
class MainWindowOpsFixture
{
public:
    enum Flag { Unread = 0, Read = 1, Deleted = 2, Spam = 4, Favorite = 8, High = 16, Locked = 32 };

    FakeRegistry registry;
    QScopedPointer<MainWindow> window;
    // A second connection, for what the window cannot do itself.
    QScopedPointer<DbTest::TestDbManager> db;
    int accounts = 0;

    // make: the window to test, a subclass where the test stands in for other windows; fill: what
    // the store holds before the window starts.
    bool start(const std::function<MainWindow*()>& make = [] { return new MainWindow; }, int timeoutMs = kTryWaitMs,
        const std::function<bool(DbTest::TestDbManager&)>& fill = {})
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        if (!useFakeRegistry(registry)) {
            return false;
        }
        QScopedPointer<DbTest::TestDbManager> fresh;
        DbTest::freshDatabase(fresh);
        if (fill && !fill(*fresh)) {
            return false;
        }
        fresh.reset();
        markFirstStartDone();
        window.reset(make());
        if (!TryWait::until([this] { return window->isVisible(); }, timeoutMs)) {
            return false;
        }
        db.reset(new DbTest::TestDbManager);
        return true;
    }

    template <typename T>
    T* child(const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    void setMode(int mode) { child<QComboBox>("viewModeComboBox")->setCurrentIndex(mode); }
    // Runs the step, which asks the window for a change of messages, and waits until the store
    // writer's answer reached the window.
    bool written(const std::function<void()>& step)
    {
        QSignalSpy answered(window.data(), &MainWindow::messagesWritten);
        step();
        return !answered.isEmpty() || answered.wait(kTryWaitMs);
    }

    int storeAccount()
    {
        const QString email = QStringLiteral("user%1@example.org").arg(++accounts);
        Profile profile(email, QString(), QString(), email, false, true, 0, 0, AccountExternal);
        return Manager::instance()->addProfile(&profile) ? profile.id() : 0;
    }

    // Shows the account's Inbox and waits until its page is read.
    void showAccount(int accountId)
    {
        window->slotUpdateProfile(accountId, Manager::HbStateDisconnected);
        QVERIFY(TryWait::until([this] { return window->listsShown(); }, kTryWaitMs));
    }

    static Email message(int accountId, EmailType type, const QString& subject, int flags = Unread, int minute = 0)
    {
        Email email = EmailFixture::message(type, subject, minute, accountId);
        email.setRead(flags & Read);
        email.setDeleted(flags & Deleted);
        email.setSpam(flags & Spam);
        email.setMarked(flags & Favorite);
        email.setLocked(flags & Locked);
        email.setImportance((flags & High) ? HighImportance : NormalImportance);
        email.setMessageId(QStringLiteral("<%1.%2@example.org>").arg(accountId).arg(subject));
        return email;
    }

    int add(Email email) { return db->addEmail(&email) ? email.id() : 0; }

    QStandardItem* folderRow(int accountId, int folderId) { return window->profileItem(accountId)->child(folderId - 1); }

    // Every folder row's text of the account, the standard folders then its custom ones.
    QStringList folderTexts(int accountId)
    {
        QStringList texts;
        QStandardItem* account = window->profileItem(accountId);
        for (int row = 0; account && row < account->rowCount(); ++row) {
            texts << account->child(row)->text();
        }
        return texts;
    }

    // The same as a fresh connection counts what is stored (no search typed): unread
    // conversations of Inbox and the custom folders, every message of Outbox and Drafts, the
    // conversations of Spam and Trash, the favourite and the important messages; Sent none.
    static QStringList storedFolderTexts(int accountId)
    {
        const QStringList names { "Inbox", "Outbox", "Drafts", "Sent", "Spam", "Trash", "Favorite", "Important" };
        DbTest::TestDbManager fresh;
        const QList<int> counts { fresh.unreadEmailsCountGrouped(accountId, Inbox),
            fresh.emailsCount(accountId, Outbox), fresh.emailsCount(accountId, Drafts), 0,
            fresh.spamEmailsCountGrouped(accountId), fresh.deletedEmailsCountGrouped(accountId),
            fresh.favoriteEmailsCount(accountId), fresh.importantEmailsCount(accountId) };
        QStringList texts;
        const auto text = [](const QString& name, int count) {
            return count > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(count) : name;
        };
        for (int i = 0; i < names.size(); ++i) {
            texts << text(names.at(i), counts.at(i));
        }
        for (const CustomFolder& folder : fresh.customFoldersList(accountId)) {
            texts << text(folder.name(), fresh.unreadEmailsCountGrouped(accountId, folder.id()));
        }
        return texts;
    }

    // Waits until the folder's page is read.
    void selectFolder(int accountId, int folderId)
    {
        child<QTreeView>("accountsTreeView")->setCurrentIndex(folderRow(accountId, folderId)->index());
        QVERIFY(TryWait::until([this] { return window->listsShown(); }, kTryWaitMs));
    }

    QStandardItemModel* table()
    {
        return qobject_cast<QStandardItemModel*>(child<QTableView>("messagesTableView")->model());
    }

    // The table row showing the message, -1 when none does.
    int tableRowOf(int emailId)
    {
        const QModelIndexList hits
            = table()->match(table()->index(0, 0), MainWindow::EmailIdRole, emailId, 1, Qt::MatchExactly);
        return hits.isEmpty() ? -1 : hits.first().row();
    }

    // Selects the table rows of the messages; the current row is set afterwards without
    // selecting, so only the selection's own effects run.
    bool selectTableRows(const QList<int>& emailIds, int currentId = 0)
    {
        QItemSelectionModel* selection = child<QTableView>("messagesTableView")->selectionModel();
        QItemSelection rows;
        for (int id : emailIds) {
            const int row = tableRowOf(id);
            if (row < 0) {
                return false;
            }
            rows.select(table()->index(row, 0), table()->index(row, 0));
        }
        selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (currentId) {
            selection->setCurrentIndex(table()->index(tableRowOf(currentId), 0), QItemSelectionModel::NoUpdate);
        }
        return true;
    }

    // Selects the table row of the message and waits until the preview shows it: then it is
    // marked read.
    bool selectShown(int emailId)
    {
        QSignalSpy shown(window.data(), &MainWindow::previewShown);
        child<QTableView>("messagesTableView")->selectRow(tableRowOf(emailId));
        return shown.wait(kTryWaitMs) && shown.last().first().toInt() == emailId;
    }
    bool selectShown(const QList<int>& emailIds)
    {
        QSignalSpy shown(window.data(), &MainWindow::previewShown);
        return selectTableRows(emailIds, emailIds.first()) && shown.wait(kTryWaitMs)
            && shown.last().first().toInt() == emailIds.first();
    }
};
