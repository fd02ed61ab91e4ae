// The window's changes of stored messages go to the store writer, which writes them one after
// another in the order asked on a thread of its own: the window's thread never waits for the
// file, which a folder-wide change or a received message's store may hold. Each change shows at
// once, also on the pages read before the store has it, and a refusal is told and undone.
#include "database/dbmanager.h"
#include "engine/accountremovals.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/storefailure.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QTimer>

#include <utility>

StoreWriter* MainWindow::storeWriter()
{
    return Manager::instance()->storeWriter();
}

bool MainWindow::refusedForRemoval(const QList<int>& profileIds, const std::function<QString()>& what, QWidget* parent)
{
    for (int profileId : profileIds) {
        if (profileId > 0 && AccountRemovals::isRemoving(profileId)) {
            DialogSeam::messageBox(parent ? parent : this, QMessageBox::Warning, QApplication::applicationName(),
                what(), tr("%1 is being removed.").arg(accountAddress(profileId)), QMessageBox::Ok, QMessageBox::Ok);
            return true;
        }
    }
    return false;
}

int MainWindow::showPending(PendingChange change)
{
    int itemKind = 0;
    currentProfileAndFolderData(change.profileId, change.folderId, change.folderType, itemKind);
    m_pendingChanges.insert(++m_pendingTicket, change);
    return m_pendingTicket;
}

void MainWindow::endPending(int ticket, bool stored)
{
    // A page asked before the store's answer may have been read before the change was stored:
    // shown after the answer, it would undo the change on screen (a message read shown unread
    // again, a moved one back in its folder). The change keeps showing on such pages.
    const auto change = m_pendingChanges.find(ticket);
    if (change == m_pendingChanges.end()) {
        return;
    }
    if (stored && m_listReader) {
        change->storedAt = m_listReader->asked();
    } else {
        m_pendingChanges.erase(change);
    }
}

void MainWindow::forgetStoredPending(quint64 asked)
{
    // The reader answers in the order it reads: every page after this one was read later still.
    for (auto change = m_pendingChanges.begin(); change != m_pendingChanges.end();) {
        if (change->storedAt != 0 && change->storedAt < asked) {
            change = m_pendingChanges.erase(change);
        } else {
            ++change;
        }
    }
}

void MainWindow::refreshAfterWrite(const QList<int>& profileIds, bool reselect)
{
    for (int profileId : profileIds) {
        m_refreshAccounts.insert(profileId);
    }
    m_refreshReselect = m_refreshReselect || reselect;
    ++m_refreshAnswers;
    if (!m_refreshScheduled) {
        m_refreshScheduled = true;
        QTimer::singleShot(0, this, &MainWindow::refreshWritten);
    }
}

void MainWindow::refreshWritten()
{
    m_refreshScheduled = false;
    for (int profileId : qAsConst(m_refreshAccounts)) {
        if (QStandardItem* account = profileItem(profileId)) {
            updateUnreadEmailsCountAllFolders(account);
        }
    }
    m_refreshAccounts.clear();
    // The answers that come meanwhile are shown by the same refill.
    refillWithPageRead(QStringLiteral("refill written"), [this] {
        // The rows change in place: the user's selection, its preview and the rows under the
        // mouse stay; a search the user asked for since stays too. Where nothing is selected
        // (the selected messages were moved or removed), the folder's remembered message is
        // selected again when it is still shown.
        fillMessagesViewForCurrentFolder();
        if (std::exchange(m_refreshReselect, false) && !m_searchMode && m_listShown
            && !messageView()->selectionModel()->hasSelection()) {
            selectMessageInView();
        }
        for (int answers = std::exchange(m_refreshAnswers, 0); answers > 0; --answers) {
            emit messagesWritten(true);
        }
    });
}

bool MainWindow::applyPending(Email* email, quint64 asked) const
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    bool folderRead = false;
    for (const PendingChange& change : m_pendingChanges) {
        if (change.storedAt != 0 && change.storedAt < asked) {
            continue;
        }
        if (change.leaving.contains(email->id())) {
            if (!folderRead) {
                currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
                folderRead = true;
            }
            if (change.profileId == profileId && change.folderType == folderType && change.folderId == folderId) {
                return false;
            }
        }
        const auto read = change.read.constFind(email->id());
        if (read != change.read.cend()) {
            email->setRead(read.value());
        }
        const auto favorite = change.favorite.constFind(email->id());
        if (favorite != change.favorite.cend()) {
            email->setMarked(favorite.value());
        }
    }
    return true;
}

// Only what surely leaves: a view that selects by a flag (Favorite, Important) keeps a message
// moved within the account's folders, and a move into Favorite leaves it where it lies but in
// Spam and Trash.
bool MainWindow::leavesShownFolder(int profileId, int folderId, bool isStandart) const
{
    int shownProfile = 0;
    int shownFolder = 0;
    int shownType = 0;
    int itemKind = 0;
    if (!currentProfileAndFolderData(shownProfile, shownFolder, shownType, itemKind)) {
        return false;
    }
    const bool shownStandard = shownType == StandartFolderType;
    if (shownStandard && (shownFolder == StandartFolderFavorite || shownFolder == StandartFolderImportant)) {
        return false;
    }
    if (isStandart && folderId == StandartFolderFavorite) {
        return shownStandard && (shownFolder == StandartFolderSpam || shownFolder == StandartFolderTrash);
    }
    return shownProfile != profileId || shownStandard != isStandart || shownFolder != folderId;
}

void MainWindow::writeFavoriteState(const QList<int>& emailIds, bool favorite, const QString& failure)
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    if (refusedForRemoval({ profileId }, [&] { return failure.arg(accountAddress(profileId)); })) {
        // The rows show what is stored.
        fillMessagesViewForCurrentFolder();
        return;
    }
    // The Favorite folder loses the row at once.
    const bool leaving = !favorite && folderType == StandartFolderType && folderId == StandartFolderFavorite;
    PendingChange shown;
    for (int emailId : emailIds) {
        shown.favorite.insert(emailId, favorite);
        if (leaving) {
            shown.leaving.insert(emailId);
        }
    }
    const int ticket = showPending(shown);
    if (leaving) {
        showAskedChange();
    }
    storeWriter()->write(
        [emailIds, favorite](DbManager& db) {
            StoreWriter::Outcome outcome;
            outcome.ok = db.setEmailsFavoriteState(emailIds, favorite);
            return outcome;
        },
        [this, ticket, profileId, failure](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            if (outcome.ok) {
                refreshAfterWrite({ profileId }, false);
                return;
            }
            tellStoreFailure(failure.arg(accountAddress(profileId)), outcome.reason);
            emit messagesWritten(false);
        });
}

// Refused, the message stays as it is shown: blocked.
void MainWindow::allowRemoteContent(int emailId, ReadMailForm* form)
{
    bool ok = false;
    const Email email = Manager::instance()->email(emailId, &ok);
    if (!ok || email.id() <= 0) {
        return;
    }
    const int profileId = email.profileId();
    if (refusedForRemoval(
            { profileId },
            [&] {
                return tr("Remote content could not be allowed for the message of %1.").arg(accountAddress(profileId));
            },
            form)) {
        return;
    }
    QPointer<ReadMailForm> window(form);
    storeWriter()->write(
        [emailId](DbManager& db) {
            StoreWriter::Outcome outcome;
            outcome.ok = db.setEmailRemoteContentState(emailId, false);
            return outcome;
        },
        [this, emailId, profileId, window, form](const StoreWriter::Outcome& outcome) {
            if (!outcome.ok) {
                showStoreFailure(window ? static_cast<QWidget*>(window.data()) : this,
                    tr("Remote content could not be allowed for the message of %1.").arg(accountAddress(profileId)),
                    outcome.reason);
            } else if (form) {
                if (window) {
                    window->setMessage(emailId);
                }
            } else if (m_ui->webViewMessage->property("emailId").toInt() == emailId) {
                m_ui->blockedContentInfoWidget->hide();
                fillMessagePreview();
            }
            emit messagesWritten(outcome.ok);
        });
}
