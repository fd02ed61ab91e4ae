// Read, favourite, spam and Trash states of the selected messages and of whole folders, and
// permanent deletion. Read, spam and Trash changes cover each message's conversation.
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"
#include "utils.h"

#include <QApplication>
#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
// The messages of a conversation one by one; false (and the rest left alone) when a write
// fails, after logging what failed.
template <typename SetState>
bool setReferencedEmailsState(const Email& email, const char* failure, SetState setState)
{
    bool ok = true;
    for (int id : email.referencedEmailIds()) {
        Email member = Manager::instance()->email(id, &ok);
        if (!ok) {
            l.error(nullptr) << "failed to get referenced email with id:" << id << "parent email id:" << email.id();
            continue;
        }
        if (!setState(member)) {
            l.error(nullptr) << failure << id << "parent email id:" << email.id();
            return false;
        }
    }
    return ok;
}
} // namespace

void MainWindow::setFavoriteStaturForRow(int row, bool favorite)
{
    if (currentViewMode() == ListViewMode) {
        if (MessageItem* item = m_messagesListModel->item(row)) {
            item->setFavorite(favorite);
            const QModelIndex changed = m_messagesListModel->index(row, 0);
            emit m_messagesListModel->dataChanged(changed, changed);
        }
        return;
    }
    if (QStandardItem* item = m_messagesTableModel->item(row, 0)) {
        item->setData(favorite, FavoriteRole);
    }
}

// Tells the user that a change they asked for did not reach the store, then shows what is
// stored: the counts of the current account (and of another one the change was for) and the
// current folder's page.
void MainWindow::tellStoreFailure(const QString& what, int otherProfileId)
{
    showStoreFailure(this, what);
    for (int id : { currentProfileId(), otherProfileId }) {
        if (QStandardItem* account = id > 0 ? profileItem(id) : nullptr) {
            updateUnreadEmailsCountAllFolders(account);
        }
    }
    fillMessagesViewForCurrentFolder();
}

// The address of the account whose folder is shown.
QString MainWindow::currentAccountAddress() const
{
    return accountAddress(currentProfileId());
}

QString MainWindow::accountAddress(int profileId)
{
    return Manager::instance()->profile(profileId).email();
}

QString MainWindow::folderName(int profileId, int folderType, int folderId) const
{
    return folderName(folderItem(profileItem(profileId), folderId, folderType == StandartFolderType));
}

QStandardItem* MainWindow::currentFolderRow() const
{
    const QModelIndexList rows = m_ui->accountsTreeView->selectionModel()->selectedRows(0);
    return rows.isEmpty() ? nullptr : m_accountsTreeModel->itemFromIndex(rows.first());
}

// ---- Read

void MainWindow::setMessagesStatusRead()
{
    const bool newState = !isReadFromMessageIndex(currentMessageItemIndex());
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    QList<int> ids;
    for (const QModelIndex& index : rows) {
        const int id = emailIdFromItemIndex(index);
        if (id == 0) {
            continue;
        }
        ids << id;
        setReadStatusForRow(index.row(), newState);
        setTableRowFontWeight(index.row(), !newState);
    }
    if (!ids.isEmpty()) {
        writeReadState(ids, newState,
            newState ? tr("The selected messages of %1 could not be marked as read.")
                     : tr("The selected messages of %1 could not be marked as unread."));
    }
}

// ---- Favourite: the messages themselves, never their conversations

bool MainWindow::setMessageStatusFavorite(int row, bool isFavorite)
{
    bool ok = false;
    const Email email = Manager::instance()->email(emailIdByRow(row), &ok);
    const bool saved = ok && Manager::instance()->setEmailsFavoriteState({ email.id() }, isFavorite);
    if (!saved) {
        const QString account = currentAccountAddress();
        showStoreFailure(this,
            isFavorite ? tr("The message of %1 could not be marked as favorite.").arg(account)
                       : tr("The message of %1 could not be removed from Favorite.").arg(account));
        if (!ok) {
            return false;
        }
    } else {
        if (currentViewMode() == TableViewMode) {
            if (QStandardItem* item = m_messagesTableModel->item(row, 0)) {
                item->setData(isFavorite, SortRole);
            }
        }
        setFavoriteStaturForRow(row, isFavorite);
        setFavoriteIcon(row, isFavorite);
    }
    refreshFavoriteFolder();
    return saved;
}

void MainWindow::setMessagesStatusFavorite()
{
    const bool newState = !isFavoriteFromMessageIndex(currentMessageItemIndex());
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    QList<int> ids;
    for (const QModelIndex& index : rows) {
        ids << emailIdFromItemIndex(index);
    }
    if (!Manager::instance()->setEmailsFavoriteState(ids, newState)) {
        const QString account = currentAccountAddress();
        showStoreFailure(this,
            newState ? tr("The selected messages of %1 could not be marked as favorite.").arg(account)
                     : tr("The selected messages of %1 could not be removed from Favorite.").arg(account));
        return;
    }
    for (const QModelIndex& index : rows) {
        setFavoriteStaturForRow(index.row(), newState);
        setFavoriteIcon(index.row(), newState);
    }
    refreshFavoriteFolder();
}

// The Favorite folder on screen loses or gains the row; its count follows.
void MainWindow::refreshFavoriteFolder()
{
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    if (folderType == StandartFolderType && folderId == StandartFolderFavorite) {
        fillMessagesView(profileId, folderId, folderType, itemKind, false);
    }
    QStandardItem* account = profileItem(profileId);
    if (QStandardItem* favorite = account ? folderItem(account, StandartFolderFavorite, true) : nullptr) {
        updateUnreadEmailsCount(account, favorite);
    }
}

// ---- Spam

void MainWindow::setSelectedMessagesStatusSpam()
{
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    if (rows.isEmpty()) {
        return;
    }
    const bool wasSpam = isSpamFromMessageIndex(rows.first());
    QStringList senders;
    int profileId = 0;
    bool lastRead = false;
    int done = 0;
    int failed = 0;
    for (const QModelIndex& index : rows) {
        Email email = Manager::instance()->email(emailIdFromItemIndex(index), &lastRead);
        if (!lastRead) {
            ++failed;
            continue;
        }
        profileId = email.profileId();
        if (!toggleSpamStateOfEmail(email)) {
            ++failed;
            continue;
        }
        ++done;
        // Only the senders of messages that changed are blocked or unblocked.
        const QString sender = getEmailFromAddressString(email.fromAddress());
        if (!sender.isEmpty()) {
            senders << sender;
        }
    }
    senders.removeDuplicates();
    bool blockList = true;
    if (!senders.isEmpty()) {
        if (wasSpam) {
            blockList = Manager::instance()->removeFromBlackList(senders);
        } else {
            blockList = Manager::instance()->addToBlackList(senders);
        }
    }
    if (failed > 0 || !blockList) {
        const QString address = currentAccountAddress();
        QString what;
        if (failed > 0 && wasSpam) {
            what = done > 0 ? tr("Some of the selected messages of %1 could not be marked as not spam.").arg(address)
                            : tr("The selected messages of %1 could not be marked as not spam.").arg(address);
        } else if (failed > 0) {
            what = done > 0 ? tr("Some of the selected messages of %1 could not be marked as spam.").arg(address)
                            : tr("The selected messages of %1 could not be marked as spam.").arg(address);
        } else if (wasSpam) {
            what = tr("The selected messages of %1 are no longer spam, but their senders could not be taken off "
                      "the block list.")
                       .arg(address);
        } else {
            what = tr("The selected messages of %1 were marked as spam, but their senders could not be added to "
                      "the block list.")
                       .arg(address);
        }
        tellStoreFailure(what);
        return;
    }
    if (QStandardItem* account = profileItem(profileId)) {
        updateUnreadEmailsCountAllFolders(account);
        if (lastRead) {
            fillMessagesViewForCurrentFolder();
        }
    }
}

bool MainWindow::toggleSpamStateOfEmail(Email& email)
{
    const bool spam = !email.isSpam();
    return setEmailSpamState(email, spam) && setReferencedEmailsSpamState(email, spam);
}

// Only the spam and deleted flags are written: a send or decryption that changed the row
// meanwhile keeps its work.
bool MainWindow::setEmailSpamState(Email& email, bool spam)
{
    email.setSpam(spam);
    if (spam) {
        email.setDeleted(false);
    }
    return Manager::instance()->setEmailsSpamState({ email.id() }, spam);
}

bool MainWindow::setReferencedEmailsSpamState(const Email& email, bool spam)
{
    return setReferencedEmailsState(email, "failed to set referenced email's spam state. id:",
        [this, spam](Email& member) { return setEmailSpamState(member, spam); });
}

// ---- Trash and restore

void MainWindow::setSelectedMessagesStatusDelete()
{
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    QList<Email> emails;
    bool lastRead = false;
    for (const QModelIndex& index : rows) {
        const Email email = Manager::instance()->email(emailIdFromItemIndex(index), &lastRead);
        if (lastRead) {
            emails << email;
        }
    }
    int done = 0;
    int failed = rows.size() - emails.size();
    const bool restore = !emails.isEmpty() && emails.first().isDeleted();
    // Sending stops before the messages move, so the sender cannot store one as sent after.
    stopSendingLockedMessages(emails);
    int profileId = 0;
    for (Email& email : emails) {
        profileId = email.profileId();
        ++(toggleDeletedStateOfEmailAndReferencedEmails(email) ? done : failed);
        if (ReadMailForm* form = m_readMailForms.value(email.id())) {
            form->setMessage(email.id());
        }
    }
    if (failed > 0) {
        const QString address = currentAccountAddress();
        tellStoreFailure(restore
                ? (done > 0 ? tr("Some of the selected messages of %1 could not be restored from Trash.").arg(address)
                            : tr("The selected messages of %1 could not be restored from Trash.").arg(address))
                : (done > 0 ? tr("Some of the selected messages of %1 could not be moved to Trash.").arg(address)
                            : tr("The selected messages of %1 could not be moved to Trash.").arg(address)));
        return;
    }
    if (QStandardItem* account = profileItem(profileId)) {
        updateUnreadEmailsCountAllFolders(account);
        if (lastRead) {
            fillMessagesViewForCurrentFolder();
        }
    }
}

void MainWindow::onToggleDeletedStateRequested(int emailId)
{
    ReadMailForm* form = m_readMailForms.value(emailId);
    bool ok = false;
    Email email = Manager::instance()->email(emailId, &ok);
    const bool readable = ok && email.id() > 0;
    // A message that cannot be read first is not moved either; the window said which way and whose.
    const bool restore = readable ? email.isDeleted() : form && form->showsDeleted();
    const int profileId = readable ? email.profileId() : (form ? form->getProfileId() : 0);
    bool moved = false;
    if (readable) {
        stopSendingLockedMessages({ email });
        moved = toggleDeletedStateOfEmailAndReferencedEmails(email);
    }
    if (!moved) {
        const QString account = accountAddress(profileId);
        showStoreFailure(form ? static_cast<QWidget*>(form) : this,
            restore ? tr("The message of %1 could not be restored from Trash.").arg(account)
                    : tr("The message of %1 could not be moved to Trash.").arg(account));
    }
    if (readable) {
        resyncMessagesStatus();
    }
}

void MainWindow::stopSendingLockedMessages(const QList<Email>& emails)
{
    QMap<int, QList<int>> lockedByAccount;
    for (const Email& email : emails) {
        if (email.isLocked()) {
            lockedByAccount[email.profileId()] << email.id();
        }
    }
    for (auto it = lockedByAccount.cbegin(); it != lockedByAccount.cend(); ++it) {
        Manager::instance()->stopMessage(it.key(), it.value());
    }
}

bool MainWindow::toggleDeletedStateOfEmailAndReferencedEmails(Email& email)
{
    const bool deleted = !email.isDeleted();
    return setEmailDeletedState(email, deleted) && setReferencedEmailsDeletedState(email, deleted);
}

bool MainWindow::setEmailDeletedState(Email& email, bool deleted)
{
    email.setDeleted(deleted);
    if (deleted) {
        email.setSpam(false);
    }
    return Manager::instance()->setEmailsDeletedState({ email.id() }, deleted);
}

bool MainWindow::setReferencedEmailsDeletedState(const Email& email, bool deleted)
{
    return setReferencedEmailsState(email, "failed to set referenced email's deleted state. id:",
        [this, deleted](Email& member) { return setEmailDeletedState(member, deleted); });
}

// ---- Permanent deletion: the selected messages only

void MainWindow::deletePermanently()
{
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    if (rows.isEmpty()) {
        return;
    }
    if (DialogSeam::messageBox(this, QMessageBox::Question, QApplication::applicationName(),
            tr("Are you sure you want to delete selected messages permanently?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return;
    }
    QList<int> ids;
    int profileId = 0;
    for (const QModelIndex& index : rows) {
        const int id = emailIdFromItemIndex(index);
        ids << id;
        bool ok = false;
        const Email email = Manager::instance()->email(id, &ok);
        if (ok && profileId == 0) {
            profileId = email.profileId();
        }
    }
    const int failed = removeEmailsPermanently(profileId, ids);
    if (failed > 0) {
        const QString address = accountAddress(profileId);
        tellStoreFailure(failed < ids.size()
                ? tr("Some of the selected messages of %1 could not be deleted permanently.").arg(address)
                : tr("The selected messages of %1 could not be deleted permanently.").arg(address),
            profileId);
    }
}

// One server request for all; a message that cannot be removed does not stop the others. The
// account's Trash row is counted afresh: empty, or what could not be removed. Returns how many
// could not be removed; then the caller tells the user, and its telling refreshes the views.
int MainWindow::removeEmailsPermanently(int profileId, const QList<int>& ids)
{
    Manager::instance()->removeEmailsFromServer(profileId, ids);
    int failed = 0;
    for (int id : ids) {
        failed += removeEmailAndItsFiles(id) ? 0 : 1;
    }
    if (failed > 0) {
        return failed;
    }
    selectMailbox();
    QStandardItem* account = profileItem(profileId);
    if (QStandardItem* trash = account ? folderItem(account, StandartFolderTrash, true) : nullptr) {
        updateUnreadEmailsCount(account, trash);
    }
    return 0;
}

// The message goes first: while its row stays, the files it refers to stay too.
bool MainWindow::removeEmailAndItsFiles(int emailId)
{
    if (!Manager::instance()->removeEmail(emailId)) {
        l.error(this) << "Can't delete email with id:" << emailId;
        return false;
    }
    deleteAttachmentsByEmailId(emailId);
    return true;
}

bool MainWindow::deleteAttachmentsByEmailId(int emailId)
{
    return deleteAttachmentFilesOfEmail(emailId);
}

bool MainWindow::deleteEmailPermanentlyByEmailId(int emailId)
{
    return emailId <= 0 || removeEmailAndItsFiles(emailId);
}

bool MainWindow::deleteEmailPermanently(int row)
{
    const QStandardItem* item = m_messagesTableModel->item(row, 0);
    if (!item) {
        return false;
    }
    if (DialogSeam::messageBox(this, QMessageBox::Question, tr("Delete Message"),
            tr("Are you sure you want to delete this message permanently?\n"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        return false;
    }
    const int profileId = item->data(ProfileIdRole).toInt();
    if (!deleteEmailPermanentlyPassiveMode(row)) {
        tellStoreFailure(tr("The message of %1 could not be deleted permanently.").arg(accountAddress(profileId)),
            profileId);
        return false;
    }
    QStandardItem* account = profileItem(profileId);
    if (QStandardItem* trash = account ? folderItem(account, StandartFolderTrash, true) : nullptr) {
        updateUnreadEmailsCount(account, trash);
    }
    return true;
}

bool MainWindow::deleteEmailPermanentlyPassiveMode(int row)
{
    const QStandardItem* item = m_messagesTableModel->item(row, 0);
    if (!item) {
        return false;
    }
    bool ok = false;
    const Email email = Manager::instance()->email(item->data(EmailIdRole).toInt(), &ok);
    return ok && removeEmailAndItsFiles(email.id());
}

// ---- Whole folders

bool MainWindow::setEmailsReadStateOfFolderStandart(int profileId, EmailType type, bool read)
{
    return Manager::instance()->setEmailsReadStateOfFolderStandartGrouped(profileId, type, read);
}

bool MainWindow::setEmailsDeletedStateOfFolderStandart(int profileId, int type, bool deleted)
{
    return Manager::instance()->setEmailsDeletedStateOfFolderStandartGrouped(profileId, type, deleted);
}
