// Read, favourite, spam and Trash states of the selected messages and of whole folders, and
// permanent deletion. Read, spam and Trash changes cover each message's conversation. The store
// writer writes them; each shows at once.
#include "database/dbmanager.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "share/tools/recipientreader.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/compose/readmailform.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/mainwindow/messageslistmodel.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QStandardItemModel>

static Log::Logger l("MainWindow");

namespace {
// The messages of a conversation one by one; false (and the rest left alone) when a write
// fails, after logging what failed.
template<typename SetState>
bool setReferencedEmailsState(DbManager& db, const Email& email, const char* failure, SetState setState)
{
    bool ok = true;
    for (int id : email.referencedEmailIds()) {
        Email member = db.email(id, &ok);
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
    tellStoreFailure(what, DbManager::takeLastErrorText(), otherProfileId);
}

void MainWindow::tellStoreFailure(const QString& what, const QString& reason, int otherProfileId)
{
    showStoreFailure(this, what, reason);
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

// ---- Read

void MainWindow::setMessagesStatusRead()
{
    // The user's own mark stays: the preview shown next does not mark the message read again.
    m_markOnShow = 0;
    const bool newState = !isReadFromMessageIndex(currentMessageItemIndex());
    const QString failure = newState ? tr("The selected messages of %1 could not be marked as read.")
                                     : tr("The selected messages of %1 could not be marked as unread.");
    const int profileId = currentProfileId();
    if (refusedForRemoval({ profileId }, [&] { return failure.arg(accountAddress(profileId)); })) {
        return;
    }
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
        writeReadState(ids, newState, failure);
    }
}

// ---- Favourite: the messages themselves, never their conversations

bool MainWindow::setMessageStatusFavorite(int row, bool isFavorite)
{
    const int emailId = emailIdByRow(row);
    if (emailId <= 0) {
        return false;
    }
    if (currentViewMode() == TableViewMode) {
        if (QStandardItem* item = m_messagesTableModel->item(row, 0)) {
            item->setData(isFavorite, SortRole);
        }
    }
    setFavoriteStaturForRow(row, isFavorite);
    setFavoriteIcon(row, isFavorite);
    writeFavoriteState({ emailId }, isFavorite,
        isFavorite ? tr("The message of %1 could not be marked as favorite.")
                   : tr("The message of %1 could not be removed from Favorite."));
    return true;
}

void MainWindow::setMessagesStatusFavorite()
{
    const bool newState = !isFavoriteFromMessageIndex(currentMessageItemIndex());
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    QList<int> ids;
    for (const QModelIndex& index : rows) {
        ids << emailIdFromItemIndex(index);
        setFavoriteStaturForRow(index.row(), newState);
        setFavoriteIcon(index.row(), newState);
    }
    writeFavoriteState(ids, newState,
        newState ? tr("The selected messages of %1 could not be marked as favorite.")
                 : tr("The selected messages of %1 could not be removed from Favorite."));
}

// ---- Spam

// Each selected message flips on its own, as its row shows it; the block list follows the
// first. The rows leave the folder at once, but in Trash, where a message that stops being
// spam stays.
void MainWindow::setSelectedMessagesStatusSpam()
{
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    if (rows.isEmpty()) {
        return;
    }
    const bool wasSpam = isSpamFromMessageIndex(rows.first());
    int profileId = 0;
    int folderId = 0;
    int folderType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(profileId, folderId, folderType, itemKind);
    // What is told when the messages are refused: all of them, or some.
    const auto failure = [profileId, wasSpam](bool some) {
        const QString address = accountAddress(profileId);
        if (wasSpam) {
            return some ? tr("Some of the selected messages of %1 could not be marked as not spam.").arg(address)
                        : tr("The selected messages of %1 could not be marked as not spam.").arg(address);
        }
        return some ? tr("Some of the selected messages of %1 could not be marked as spam.").arg(address)
                    : tr("The selected messages of %1 could not be marked as spam.").arg(address);
    };
    if (refusedForRemoval({ profileId }, [&failure] { return failure(false); })) {
        return;
    }
    const bool inTrash = folderType == StandartFolderType && folderId == StandartFolderTrash;
    QList<QPair<int, bool>> asked;
    PendingChange shown;
    for (const QModelIndex& index : rows) {
        const int emailId = emailIdFromItemIndex(index);
        const bool spam = !isSpamFromMessageIndex(index);
        asked << qMakePair(emailId, spam);
        if (!inTrash || spam) {
            shown.leaving.insert(emailId);
        }
    }
    const int ticket = showPending(shown);
    showAskedChange();
    storeWriter()->write(
        [asked, wasSpam](DbManager& db) {
            StoreWriter::Outcome outcome;
            QStringList senders;
            for (const auto& message : asked) {
                bool read = false;
                Email email = db.email(message.first, &read);
                if (!read || !setEmailSpamState(db, email, message.second)
                    || !setReferencedEmailsSpamState(db, email, message.second)) {
                    ++outcome.failed;
                    continue;
                }
                ++outcome.done;
                // Only the senders of messages that changed are blocked or unblocked, each by the
                // address in its angle brackets, whatever its name holds.
                const QString sender = RecipientReader::readStored(email.fromAddress()).address;
                if (!sender.isEmpty()) {
                    senders << sender;
                }
            }
            senders.removeDuplicates();
            if (!senders.isEmpty()) {
                outcome.ok = wasSpam ? db.removeSpamAddresses(senders) : db.addSpamAddresses(senders);
            }
            return outcome;
        },
        [this, ticket, wasSpam, profileId, failure](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            if (outcome.failed == 0 && outcome.ok) {
                refreshAfterWrite({ profileId }, false);
                return;
            }
            const QString address = accountAddress(profileId);
            QString what;
            if (outcome.failed > 0) {
                what = failure(outcome.done > 0);
            } else if (wasSpam) {
                what = tr("The selected messages of %1 are no longer spam, but their senders could not be taken "
                          "off the block list.")
                           .arg(address);
            } else {
                what = tr("The selected messages of %1 were marked as spam, but their senders could not be added "
                          "to the block list.")
                           .arg(address);
            }
            tellStoreFailure(what, outcome.reason);
            emit messagesWritten(false);
        });
}

// Only the spam and deleted flags are written: a send or decryption that changed the row
// meanwhile keeps its work.
bool MainWindow::setEmailSpamState(DbManager& db, Email& email, bool spam)
{
    email.setSpam(spam);
    if (spam) {
        email.setDeleted(false);
    }
    return db.setEmailsSpamState({ email.id() }, spam);
}

bool MainWindow::setReferencedEmailsSpamState(DbManager& db, const Email& email, bool spam)
{
    return setReferencedEmailsState(db, email, "failed to set referenced email's spam state. id:",
        [&db, spam](Email& member) { return setEmailSpamState(db, member, spam); });
}

// ---- Trash and restore

// Each selected message goes to Trash, or out of it, as its row shows it, with its
// conversation; the rows leave the folder at once.
void MainWindow::setSelectedMessagesStatusDelete()
{
    const QList<QModelIndex> rows = selectedMessageRowIndexes();
    if (rows.isEmpty()) {
        return;
    }
    QList<QPair<int, bool>> asked;
    PendingChange shown;
    for (const QModelIndex& index : rows) {
        const int emailId = emailIdFromItemIndex(index);
        asked << qMakePair(emailId, !isDeletedFromMessageIndex(index));
        shown.leaving.insert(emailId);
    }
    const bool restore = !asked.first().second;
    const int profileId = currentProfileId();
    // What is told when the messages are refused: all of them, or some.
    const auto failure = [profileId, restore](bool some) {
        const QString address = accountAddress(profileId);
        if (restore) {
            return some ? tr("Some of the selected messages of %1 could not be restored from Trash.").arg(address)
                        : tr("The selected messages of %1 could not be restored from Trash.").arg(address);
        }
        return some ? tr("Some of the selected messages of %1 could not be moved to Trash.").arg(address)
                    : tr("The selected messages of %1 could not be moved to Trash.").arg(address);
    };
    if (refusedForRemoval({ profileId }, [&failure] { return failure(false); })) {
        return;
    }
    const int ticket = showPending(shown);
    showAskedChange();
    storeWriter()->write(
        [asked](DbManager& db) {
            StoreWriter::Outcome outcome;
            QList<Email> emails;
            QList<bool> deleted;
            for (const auto& message : asked) {
                bool read = false;
                const Email email = db.email(message.first, &read);
                if (read) {
                    emails << email;
                    deleted << message.second;
                } else {
                    ++outcome.failed;
                }
            }
            // Sending stops before the messages move, so the sender cannot store one as sent after.
            stopSendingLockedMessages(emails);
            for (int i = 0; i < emails.size(); ++i) {
                if (setEmailDeletedState(db, emails[i], deleted.at(i))
                    && setReferencedEmailsDeletedState(db, emails.at(i), deleted.at(i))) {
                    ++outcome.done;
                } else {
                    ++outcome.failed;
                }
                outcome.ids << emails.at(i).id();
            }
            return outcome;
        },
        [this, ticket, profileId, failure](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            for (int emailId : outcome.ids) {
                if (ReadMailForm* form = m_readMailForms.value(emailId)) {
                    form->setMessage(emailId);
                }
            }
            if (outcome.failed > 0) {
                tellStoreFailure(failure(outcome.done > 0), outcome.reason);
                emit messagesWritten(false);
            } else {
                refreshAfterWrite({ profileId }, false);
            }
        });
}

void MainWindow::onToggleDeletedStateRequested(int emailId)
{
    QPointer<ReadMailForm> form = m_readMailForms.value(emailId);
    bool ok = false;
    Email email = Manager::instance()->email(emailId, &ok);
    const bool readable = ok && email.id() > 0;
    // A message that cannot be read first is not moved either; the window said which way and whose.
    const bool restore = readable ? email.isDeleted() : form && form->showsDeleted();
    const int profileId = readable ? email.profileId() : (form ? form->getProfileId() : 0);
    const QString failure = restore ? tr("The message of %1 could not be restored from Trash.")
                                    : tr("The message of %1 could not be moved to Trash.");
    if (!readable) {
        showStoreFailure(form ? static_cast<QWidget*>(form.data()) : this, failure.arg(accountAddress(profileId)));
        return;
    }
    if (refusedForRemoval(
            { profileId }, [&] { return failure.arg(accountAddress(profileId)); }, form)) {
        return;
    }
    stopSendingLockedMessages({ email });
    PendingChange shown;
    shown.leaving.insert(emailId);
    const int ticket = showPending(shown);
    showAskedChange();
    storeWriter()->write(
        [email, restore](DbManager& db) mutable {
            StoreWriter::Outcome outcome;
            outcome.ok
                = setEmailDeletedState(db, email, !restore) && setReferencedEmailsDeletedState(db, email, !restore);
            return outcome;
        },
        [this, ticket, form, failure, profileId](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            if (!outcome.ok) {
                showStoreFailure(form ? static_cast<QWidget*>(form.data()) : this,
                    failure.arg(accountAddress(profileId)), outcome.reason);
            }
            resyncMessagesStatus();
            emit messagesWritten(outcome.ok);
        });
}

// Publishing on the engine's bus is safe from any thread.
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

bool MainWindow::setEmailDeletedState(DbManager& db, Email& email, bool deleted)
{
    email.setDeleted(deleted);
    if (deleted) {
        email.setSpam(false);
    }
    return db.setEmailsDeletedState({ email.id() }, deleted);
}

bool MainWindow::setReferencedEmailsDeletedState(DbManager& db, const Email& email, bool deleted)
{
    return setReferencedEmailsState(db, email, "failed to set referenced email's deleted state. id:",
        [&db, deleted](Email& member) { return setEmailDeletedState(db, member, deleted); });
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
        if (profileId == 0) {
            bool ok = false;
            const Email email = Manager::instance()->email(id, &ok);
            profileId = ok ? email.profileId() : 0;
        }
    }
    removeEmailsPermanently(profileId, ids, tr("The selected messages of %1 could not be deleted permanently."),
        tr("Some of the selected messages of %1 could not be deleted permanently."));
}

// One server request for all; a message that cannot be removed does not stop the others. The
// rows leave at once; once stored, the messages' files go, the account's Trash row is counted
// afresh, and what could not be removed is told (`failed` or `someFailed`, %1 the account's
// address).
void MainWindow::removeEmailsPermanently(
    int profileId, const QList<int>& ids, const QString& failed, const QString& someFailed)
{
    if (refusedForRemoval({ profileId }, [&] { return failed.arg(accountAddress(profileId)); })) {
        return;
    }
    Manager::instance()->removeEmailsFromServer(profileId, ids);
    PendingChange shown;
    for (int id : ids) {
        shown.leaving.insert(id);
    }
    const int ticket = showPending(shown);
    showAskedChange();
    storeWriter()->write(
        [ids](DbManager& db) {
            StoreWriter::Outcome outcome;
            for (int id : ids) {
                bool read = false;
                const Email email = db.email(id, &read);
                if (read && email.isValid() && db.setCompletelyRemoveEmail(id)) {
                    outcome.ids << id;
                } else {
                    ++outcome.failed;
                }
            }
            return outcome;
        },
        [this, ticket, profileId, ids, failed, someFailed](const StoreWriter::Outcome& outcome) {
            endPending(ticket, outcome.ok && outcome.failed == 0);
            // The message goes first: while its row stays, the files it refers to stay too.
            for (int id : outcome.ids) {
                deleteAttachmentsByEmailId(id);
            }
            if (!outcome.ids.isEmpty()) {
                Manager::instance()->cleanRemovedEmails(profileId);
            }
            if (outcome.failed > 0) {
                for (int id : ids) {
                    if (!outcome.ids.contains(id)) {
                        l.error(this) << "Can't delete email with id:" << id;
                    }
                }
                const QString address = accountAddress(profileId);
                tellStoreFailure(
                    (outcome.failed < ids.size() ? someFailed : failed).arg(address), outcome.reason, profileId);
                emit messagesWritten(false);
            } else {
                refreshAfterWrite({ profileId }, true);
            }
        });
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
        tellStoreFailure(
            tr("The message of %1 could not be deleted permanently.").arg(accountAddress(profileId)), profileId);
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
