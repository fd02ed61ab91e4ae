// The folder menu's changes of a whole folder (Mark All Read and Unread, Move All to Trash, Empty
// Trash). Each can take seconds to minutes on a large folder, so the store writer runs it in its
// turn among the window's other changes, in the order asked, while the window goes on; it
// changes the messages the folder held when it was asked. The busy bar and the status text show
// the running one, and its end tells the result and reads the counts and the shown page afresh.
#include "database/dbmanager.h"
#include "share/tools/log/logger.h"
#include "ui/common/storefailure.h"
#include "ui/mainwindow/mainwindow.h"

#include <QProgressBar>
#include <QStandardItem>

static Log::Logger l("MainWindow");

void MainWindow::setFolderReadStatus(int profileId, int folderType, int folderId, bool read)
{
    int shownProfile = 0;
    int shownFolder = 0;
    int shownType = 0;
    int itemKind = 0;
    currentProfileAndFolderData(shownProfile, shownFolder, shownType, itemKind);
    // The user's own mark of the folder shown stays: a preview still on its way when it was asked
    // does not mark its message read again.
    if (!read && profileId == shownProfile && folderType == shownType && folderId == shownFolder) {
        m_markOnShow = 0;
    }
    queueFolderChange({ profileId, folderType, folderId, FolderChange::Read, read });
}

void MainWindow::setFolderDeletedStatus(int profileId, int folderType, int folderId, bool deleted)
{
    queueFolderChange({ profileId, folderType, folderId, FolderChange::Deleted, deleted });
}

void MainWindow::emptyTrash(int profileId)
{
    queueFolderChange({ profileId, StandartFolderType, StandartFolderTrash, FolderChange::EmptyTrash, true });
}

void MainWindow::queueFolderChange(FolderChange change)
{
    if (refusedForRemoval({ change.profileId }, [&] { return folderChangeText(change, false, true); })) {
        return;
    }
    // What the folder holds now, whatever arrives before the change runs.
    change.upToId = Manager::instance()->lastEmailId();
    // The same change asked again right after it, while it waits or runs, would change nothing
    // more. After any other change it runs again in its turn: that change may have given it more
    // to do (a message moved to Trash before Trash is emptied again) or undone it (Mark All
    // Unread between two Mark All Read).
    if (!m_folderChanges.isEmpty() && m_folderChanges.last() == change
        && m_folderChanges.last().asked == storeWriter()->asked()) {
        setStatusBarMessageTemp(tr("Already under way: %1").arg(folderChangeText(change, true, false)));
        return;
    }
    storeWriter()->write([change](DbManager& db) { return runFolderChange(db, change); },
        [this, change](const StoreWriter::Outcome& outcome) { endFolderChange(change, outcome); });
    change.asked = storeWriter()->asked();
    m_folderChanges << change;
    if (m_folderChanges.size() == 1) {
        showFolderChangeRunning();
    }
}

void MainWindow::showFolderChangeRunning()
{
    m_busyIndicator->show();
    setStatusBarMessageNorm(folderChangeText(m_folderChanges.first(), true, false));
}

// Runs on the store writer's thread, with its connection.
StoreWriter::Outcome MainWindow::runFolderChange(DbManager& db, const FolderChange& change)
{
    const int profileId = change.profileId;
    const bool value = change.value;
    const bool read = change.kind == FolderChange::Read;
    const int upTo = change.upToId;
    StoreWriter::Outcome outcome;
    outcome.ok = false;
    if (change.kind == FolderChange::EmptyTrash) {
        outcome.ok = db.removeTrash(profileId, &outcome.ids, upTo);
    } else if (change.folderType != StandartFolderType) {
        outcome.ok = read ? db.setEmailsReadStateOfFolderCustom(profileId, change.folderId, value, upTo)
                          : db.setEmailsDeletedStateOfFolderCustom(profileId, change.folderId, value, upTo);
    } else {
        // The standard folders by their message type, in the conversation view.
        const int type = mailFolderType(change.folderId);
        if (type >= 0) {
            outcome.ok = read ? db.setEmailsReadStateOfFolderStandartGrouped(profileId, type, value, upTo)
                              : db.setEmailsDeletedStateOfFolderStandartGrouped(profileId, type, value, upTo);
        } else if (change.folderId == StandartFolderSpam) {
            outcome.ok = read ? db.setEmailsReadStateOfFolderSpam(profileId, value, upTo)
                              : db.setEmailsDeletedStateOfFolderSpam(profileId, value, upTo);
        } else if (read && change.folderId == StandartFolderTrash) {
            outcome.ok = db.setEmailsReadStateOfFolderDeleted(profileId, value, upTo);
        } else if (!read && change.folderId == StandartFolderFavorite) {
            outcome.ok = db.setEmailsDeletedStateOfFolderFavorite(profileId, value, upTo);
        } else if (!read && change.folderId == StandartFolderImportant) {
            outcome.ok = db.setEmailsDeletedStateOfFolderImportant(profileId, value, upTo);
        }
    }
    return outcome;
}

void MainWindow::endFolderChange(const FolderChange& change, const StoreWriter::Outcome& outcome)
{
    // The first equal one: they end in the order asked.
    m_folderChanges.removeOne(change);
    if (outcome.ok && !outcome.ids.isEmpty()) {
        // The server copies go where the account's settings say so, then the cleaner takes the rows.
        Manager::instance()->removeEmailsFromServer(change.profileId, outcome.ids);
        Manager::instance()->cleanRemovedEmails(change.profileId);
    }
    if (!outcome.ok) {
        l.error(this) << (change.kind == FolderChange::Read
                ? "Failed to update messages read/unread status in this folder"
                : "Failed to update messages deleted status in this folder");
    }
    // What is stored now: the account's counts, and the shown page when it is the account's. Both
    // are read on the list reader: the first reads after a change of a large folder go through
    // the change's log while it is copied into the file.
    if (QStandardItem* account = profileItem(change.profileId)) {
        int profileId = 0;
        int folderId = 0;
        int folderType = 0;
        int itemKind = 0;
        const bool shown
            = currentProfileAndFolderData(profileId, folderId, folderType, itemKind) && profileId == change.profileId;
        if (shown) {
            // Its rows change in place: the message selected stays selected and shown, with the
            // read state stored after the user's writes asked meanwhile.
            refillShownPage();
        }
        updateUnreadEmailsCountAllFolders(account);
    }
    if (!m_folderChanges.isEmpty()) {
        showFolderChangeRunning();
    } else {
        setStatusBarMessageNorm(QString());
        if (m_receivingProfiles.isEmpty() && m_sendingProfiles.isEmpty()) {
            m_busyIndicator->hide();
        }
    }
    if (outcome.ok) {
        setStatusBarMessageTemp(folderChangeText(change, false, false));
    } else {
        showStoreFailure(this, folderChangeText(change, false, true), outcome.reason);
    }
    emit folderChangeFinished(outcome.ok);
}

QString MainWindow::folderChangeText(const FolderChange& change, bool running, bool failed) const
{
    const QString address = accountAddress(change.profileId);
    if (change.kind == FolderChange::EmptyTrash) {
        return (running  ? tr("Emptying Trash of %1...")
                : failed ? tr("Trash of %1 could not be emptied.")
                         : tr("Trash of %1 is empty."))
            .arg(address);
    }
    const QString folder = folderName(change.profileId, change.folderType, change.folderId);
    if (change.kind == FolderChange::Read) {
        if (running) {
            return (change.value ? tr("Marking the messages in %1 of %2 as read...")
                                 : tr("Marking the messages in %1 of %2 as unread..."))
                .arg(folder, address);
        }
        if (failed) {
            return (change.value ? tr("The messages in %1 of %2 could not be marked as read.")
                                 : tr("The messages in %1 of %2 could not be marked as unread."))
                .arg(folder, address);
        }
        return (change.value ? tr("The messages in %1 of %2 are marked as read.")
                             : tr("The messages in %1 of %2 are marked as unread."))
            .arg(folder, address);
    }
    if (running) {
        return (change.value ? tr("Moving the messages in %1 of %2 to Trash...")
                             : tr("Restoring the messages in %1 of %2 from Trash..."))
            .arg(folder, address);
    }
    if (failed) {
        return (change.value ? tr("The messages in %1 of %2 could not be moved to Trash.")
                             : tr("The messages in %1 of %2 could not be restored from Trash."))
            .arg(folder, address);
    }
    return (change.value ? tr("The messages in %1 of %2 are in Trash.")
                         : tr("The messages in %1 of %2 are restored from Trash."))
        .arg(folder, address);
}
