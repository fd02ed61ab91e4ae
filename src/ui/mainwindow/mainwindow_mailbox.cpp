// Fetching one account's mail.
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"

// The lookups by id and by address both end in updateMailboxFor(), which asks Manager to clear old
// mail from the server and then to fetch. A profile that cannot be read or is not valid is skipped
// without a message to the user.
static Log::Logger l("MainWindow");

bool MainWindow::updateMailboxFor(const Profile& profile)
{
    l.info(this) << "Updating Mailbox:" << profile.email();
    setStatusBarMessageTemp(tr("Updating Mailbox: ") + profile.email() + QStringLiteral("..."));
    // An id of 0 or less belongs to no stored account, so neither request is sent.
    if (profile.id() <= 0) {
        l.warn(this) << "updateMailboxFor(): Invalid profile id:" << profile.id();
        return false;
    }
    Manager::instance()->removeOldEmailsFromServer(profile.id());
    Manager::instance()->updateMailbox(profile.id());
    return true;
}

void MainWindow::updateMailboxByProfileId(int profileId)
{
    l.trace(this) << "updateMailboxByProfileId():" << profileId;
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (ok && profile.isValid()) {
        updateMailboxFor(profile);
    }
}

void MainWindow::updateMailboxByUsername(const QString& username)
{
    bool ok = false;
    const Profile profile = Manager::instance()->profileByEmail(username, &ok);
    if (ok && profile.isValid()) {
        updateMailboxFor(profile);
    }
}
