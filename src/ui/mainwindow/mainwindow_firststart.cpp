// The first start: with no service account, the sign-in, the contacts-import prompt, the contacts
// import and the invitations, each only after the one before was accepted; otherwise the home
// bridges of the service accounts are asked for.
#include "share/tools/controls/dialogseam.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "ui/contactsimport/importcontactswizard.h"
#include "ui/contactsimport/invitecontactswizard.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/brevantaccountdialog.h"
#include "ui/settings/importcontactsdialog.h"
#include "ui_mainwindow.h"
#include "utils.h"

#include <QSettings>

static Log::Logger l("MainWindow");

namespace {
const char kFirstStart[] = "first_start";
} // namespace

void MainWindow::checkFirstStart()
{
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    const bool firstStart = settings.value(QLatin1String(kFirstStart), true).toBool();
    if (firstStart) {
        // Cleared before any dialog: the chain runs once even when it is left half-way.
        settings.setValue(QLatin1String(kFirstStart), false);
        settings.sync();
    }
    initBrevantProfiles(firstStart);
}

void MainWindow::initBrevantProfiles(bool firstStart)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const QList<Profile> accounts = manager->activeBrevantProfilesList(&ok);
    if (!ok) {
        return;
    }
    if (!accounts.isEmpty()) {
        for (const Profile& account : accounts) {
            manager->requestHbConnection(account.email());
        }
        return;
    }
    if (!firstStart) {
        return;
    }
    BrevantAccountDialog signIn;
    signIn.setFirstStart(true);
    if (DialogSeam::exec(&signIn) != QDialog::Accepted) {
        if (manager->activeProfilesList().isEmpty()) {
            m_ui->composeButton->setEnabled(false);
            m_ui->updateToolButton->setEnabled(false);
        }
        return;
    }
    setSizesOfRightPanelSplitter(true);
    ImportContactsDialog prompt(this);
    if (DialogSeam::exec(&prompt) != QDialog::Accepted) {
        return;
    }
    ImportContactsWizard importer(nullptr);
    if (DialogSeam::exec(&importer) != QDialog::Accepted) {
        return;
    }
    l.debug(this) << "contacts importer done successfully";
    InviteContactsWizard invitations(nullptr);
    DialogSeam::exec(&invitations);
}
