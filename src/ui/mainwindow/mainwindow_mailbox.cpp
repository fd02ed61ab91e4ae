// Fetching one account's mail.
#include "share/tools/log/logger.h"
#include "ui/mainwindow/mainwindow.h"

static Log::Logger l("MainWindow");

bool MainWindow::updateMailboxFor(const Profile& profile)
{
    l.info(this) << "Updating Mailbox:" << profile.email();
    setStatusBarMessageTemp(tr("Updating Mailbox: ") + profile.email() + QStringLiteral("..."));
    if (profile.id() <= 0) {
        l.warn(this) << "updateMailboxFor(): Invalid profile id:" << profile.id();
        return false;
    }
    Manager::instance()->removeOldEmailsFromServer(profile.id());
    Manager::instance()->updateMailbox(profile.id());
    return true;
}
