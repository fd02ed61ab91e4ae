#pragma once

#include "emailfixture.h"
#include "fakeregistry.h"
#include "fakeregistrysetup.h"
#include "freshdb.h"
#include "mainwindowtestsupport.h"
#include "trywait.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"

#include <QComboBox>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include <functional>

// A main window on the real engine over a fresh database, with the few steps the window tests
// take: accounts, messages stored through a second connection, folders shown, rows read.
class MainWindowFixture
{
public:
    enum Flag { Unread = 0, Read = 1, Deleted = 2, Spam = 4, Favorite = 8 };

    // Starts the engine and waits until the window is shown; false when it did not start.
    bool start()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrevantMailClient"));
        if (!useFakeRegistry(m_registry)) {
            return false;
        }
        DbTest::freshDatabase().reset();
        markFirstStartDone();
        window.reset(new MainWindow);
        if (!TryWait::until([this] { return window->isVisible(); }, kTryWaitMs)) {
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

    QTreeView* tree() { return child<QTreeView>("accountsTreeView"); }

    // Runs the step, which asks the window for a change of messages, and waits until the store
    // writer's answer reached the window.
    bool written(const std::function<void()>& step)
    {
        QSignalSpy answered(window.data(), &MainWindow::messagesWritten);
        step();
        return !answered.isEmpty() || answered.wait(kTryWaitMs);
    }
    QTableView* table() { return child<QTableView>("messagesTableView"); }
    QListView* list() { return child<QListView>("messagesListView"); }
    MessagesListModel* listModel() { return qobject_cast<MessagesListModel*>(list()->model()); }
    void setMode(int mode) { child<QComboBox>("viewModeComboBox")->setCurrentIndex(mode); }

    // A new account with these custom folders, shown in the tree; 0 when it could not be stored.
    int addAccount(const QStringList& folders = QStringList(), QList<int>* folderIds = nullptr)
    {
        const QString email = QStringLiteral("user%1@example.org").arg(++m_accounts);
        // A mobile account: no fetch starts when its row is built.
        Profile profile(email, QString(), QString(), email, true, true, 0, 0, 3);
        if (!Manager::instance()->addProfile(&profile)) {
            return 0;
        }
        for (const QString& name : folders) {
            CustomFolder folder(profile.id(), name);
            if (!Manager::instance()->addCustomFolder(&folder)) {
                return 0;
            }
            if (folderIds) {
                *folderIds << folder.id();
            }
        }
        window->slotUpdateProfile(profile.id(), Manager::HbStateDisconnected);
        return profile.id();
    }

    int addMessage(int account, EmailType type, const QString& subject, int flags = Unread, int minute = 0,
        int folderId = 0, const QString& messageId = QString(), const QStringList& references = QStringList())
    {
        Email email = EmailFixture::message(type, subject, minute, account);
        email.setRead(flags & Read);
        email.setDeleted(flags & Deleted);
        email.setSpam(flags & Spam);
        email.setMarked(flags & Favorite);
        email.setCustomFolderId(folderId);
        email.setEmailText(QStringLiteral("Body of ") + subject);
        email.setMessageId(messageId.isEmpty() ? QStringLiteral("<%1.%2@example.org>").arg(account).arg(subject)
                                               : messageId);
        email.setReferences(references);
        return db->addEmail(&email) ? email.id() : 0;
    }

    QStandardItem* folderRow(int account, int folderId, bool standard = true)
    {
        return window->folderItem(window->profileItem(account), folderId, standard);
    }

    // Shows the folder afresh, also when it is shown already, and waits until its page is read.
    void selectFolder(int account, int folderId, bool standard = true)
    {
        const QModelIndex index = folderRow(account, folderId, standard)->index();
        if (tree()->currentIndex() == index) {
            window->selectMailbox();
        } else {
            tree()->setCurrentIndex(index);
        }
        QVERIFY(TryWait::until([this] { return window->listsShown(); }, kTryWaitMs));
    }

    // Subjects of the shown rows, in the order shown.
    QStringList shownSubjects()
    {
        QStringList subjects;
        if (window->currentViewMode() == MainWindow::ListViewMode) {
            for (int row = 0; row < listModel()->rowCount(); ++row) {
                subjects << listModel()->item(row)->subject();
            }
            return subjects;
        }
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            subjects << table()->model()->index(row, 3).data(MainWindow::SortRole).toString();
        }
        return subjects;
    }

    QAbstractItemView* view()
    {
        return window->currentViewMode() == MainWindow::ListViewMode ? static_cast<QAbstractItemView*>(list())
                                                                      : static_cast<QAbstractItemView*>(table());
    }

    // Selects the rows of these subjects, the first one current.
    void selectRows(const QStringList& subjects)
    {
        const QStringList shown = shownSubjects();
        QItemSelectionModel* selection = view()->selectionModel();
        selection->clearSelection();
        for (const QString& subject : subjects) {
            const QModelIndex index = view()->model()->index(shown.indexOf(subject), 0);
            const auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
            if (subject == subjects.first()) {
                selection->setCurrentIndex(index, flags);
            } else {
                selection->select(index, flags);
            }
        }
    }

    QScopedPointer<MainWindow> window;
    QScopedPointer<DbTest::TestDbManager> db;

private:
    FakeRegistry m_registry;
    int m_accounts = 0;
};
