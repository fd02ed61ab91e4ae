/*
 * Guides the user through fetching messages from another mailbox into a chosen account. The
 * account id and the typed address feed the connection page, whose settings are then copied into
 * m_settings, given to the preview page and finally to the worker. While the worker runs, its
 * signals update the progress text and set two flags, and slotImportFinished combines these with
 * the success value to choose the closing message.
 */
#include "ui/importexport/importmessageswizard.h"

#include "importexport/messagesimporterworker.h"
#include "share/tools/log/logger.h"
#include "ui/importexport/accountpage.h"
#include "ui/importexport/connectionsettingspage.h"
#include "ui/importexport/emailaddresspage.h"
#include "ui/importexport/finishedpage.h"
#include "ui/importexport/previewsettingspage.h"
#include "ui/importexport/progresspage.h"

#include <QAbstractButton>

namespace {
Log::Logger l("ImportMessagesWizard");
}

ImportMessagesWizard::ImportMessagesWizard(QWidget* parent)
    : WorkerWizard(QStringLiteral("Stop importing"),
        tr("Importing is not completed yet. Are you sure to stop and close this wizard?"),
        QStringLiteral("ImportMessagesThread"), parent)
    , m_introPage(new AccountPage(tr("This wizard will help you import messages from other account"),
          tr("Select account to import messages"), { 4, 5 }, true))
    , m_emailAddressPage(new EmailAddressPage)
    , m_connectionSettingsPage(new ConnectionSettingsPage)
    , m_previewSettingsPage(new PreviewSettingsPage)
    , m_progressPage(new ProgressPage(tr("Downloading:"), QStringLiteral("0 of 0")))
    , m_finishedPage(new FinishedPage(tr("Importing Finished"),
          tr("All messages from your account are imported. Click Finish to close the wizard.")))
{
    setObjectName(QStringLiteral("ImportMessagesWizard"));
    setWindowTitle(tr("Import messages wizard"));
    // Adds to the present flags instead of replacing them. Changing window flags hides a widget
    // that is already visible, so this belongs before the wizard is shown.
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    m_introPage->setObjectName(QStringLiteral("IntroPage"));
    m_introPage->setNoAccountText(
        tr("Only pro accounts (HIPAA ones too) can receive imported messages, and you have none: Next is off "
           "until you add one."));
    m_progressPage->setObjectName(QStringLiteral("ImportProgressPage"));
    m_progressPage->setTitle(tr("Import progress"));
    m_finishedPage->setObjectName(QStringLiteral("ImportFinishedPage"));
    setPage(Intro, m_introPage);
    setPage(EmailAddress, m_emailAddressPage);
    setPage(ConnectionSettingsId, m_connectionSettingsPage);
    setPage(PreviewSettings, m_previewSettingsPage);
    setPage(ImportProgress, m_progressPage);
    setPage(ImportFinished, m_finishedPage);
    connect(this, &QWizard::currentIdChanged, this, &ImportMessagesWizard::slotCurrentPageChanged);
    connect(m_introPage, &AccountPage::currentAccountChanged, this, &ImportMessagesWizard::slotProfileChanged);
}

// The worker's signals call slots and a lambda that use this wizard's members, so the thread is
// stopped before those go.
ImportMessagesWizard::~ImportMessagesWizard()
{
    stopWorkerThread();
}

void ImportMessagesWizard::slotCurrentPageChanged(int id)
{
    l.debug(this) << "Current page id:" << id;
    switch (id) {
    case ConnectionSettingsId:
        // The id comes from slotProfileChanged and the address from the page before, so both are
        // passed again at each entry and follow a change made after going back.
        m_connectionSettingsPage->setProfileId(m_profileId);
        m_connectionSettingsPage->setEmailAddress(m_emailAddressPage->emailAddress());
        m_settings.setProfileId(m_profileId);
        break;
    case PreviewSettings:
        // Replaces m_settings as a whole, including the profile id set at the connection step, so
        // what the worker needs must be in the page's result. Preview and worker are both given
        // this one copy.
        m_settings = m_connectionSettingsPage->connectionSettings();
        m_previewSettingsPage->setConnectionSettings(m_settings);
        break;
    case ImportProgress:
        // The worker receives its settings only once, at the start, so the earlier pages are
        // closed off for the run.
        button(QWizard::BackButton)->setEnabled(false);
        startImportMessagesThread();
        break;
    case ImportFinished:
        button(QWizard::BackButton)->setEnabled(false);
        button(QWizard::CancelButton)->setEnabled(false);
        break;
    default:
        break;
    }
}

// The only place in this code that sets m_profileId; the later pages use the last account
// reported.
void ImportMessagesWizard::slotProfileChanged(int profileId)
{
    l.debug(this) << "Profile changed:" << profileId;
    m_profileId = profileId;
}

// Leaves a started thread alone, so one run is never doubled. The worker has no parent, which
// moving it to another thread requires, and its signals are connected before it starts.
void ImportMessagesWizard::startImportMessagesThread()
{
    if (isWorkerThreadStarted()) {
        return;
    }
    auto* worker = new MessagesImporterWorker(nullptr);
    worker->setConnectionSettings(m_settings);
    connect(worker, &MessagesImporterWorker::error, this, &ImportMessagesWizard::slotWorkerError);
    connect(worker, &MessagesImporterWorker::progressChanged, this, &ImportMessagesWizard::slotProgressChanged);
    connect(worker, &MessagesImporterWorker::importFinished, this, &ImportMessagesWizard::slotImportFinished);
    // Recorded on its own because importFinished carries just a success value, which cannot tell a
    // removed account from another failure.
    connect(worker, &MessagesImporterWorker::accountRemoved, this, [this] { m_accountRemoved = true; });
    startWorkerThread(worker);
}

void ImportMessagesWizard::slotProgressChanged(int downloaded, int total)
{
    m_progressPage->setProgress(QStringLiteral("%1 of %2").arg(downloaded).arg(total));
    // A report such as \"0 of 12\" leaves the flag alone, while \"1 of 12\" sets it. It is not
    // cleared again, so one downloaded message is enough to rule out the nothing-to-import text.
    if (downloaded >= 1) {
        m_messagesSeen = true;
    }
}

// The order of the tests matters. A removed account comes first, because it explains the end
// better than success or failure does. Failure comes next, so that a run that broke off before the
// first message is not reported as having nothing to import. A successful run whose progress never
// reached 1, for example one that reported only \"0 of 0\", gets the already-imported text.
void ImportMessagesWizard::slotImportFinished(bool success)
{
    if (m_accountRemoved) {
        m_finishedPage->setResultText(tr("The import stopped because the account it was importing into was "
                                         "removed. Nothing of it was kept. Click Finish to close the wizard."));
    } else if (!success) {
        m_finishedPage->setResultText(tr("Importing finished with error. Please, reopen the wizard and recheck "
                                         "connection parameters. Also check your internet connection."));
    } else if (!m_messagesSeen) {
        m_finishedPage->setResultText(tr("All messages from your account have been already imported or nothing to "
                                         "import. Click Finish to close the wizard."));
    } else {
        m_finishedPage->setResultText(
            tr("All messages from your account are imported. Click Finish to close the wizard."));
    }
    // Called last, so the page appears with its final text; next() works whatever the state of the
    // Next button.
    next();
}

// The text waits behind the Details button of the last page, and the run's end is still announced
// by importFinished.
void ImportMessagesWizard::slotWorkerError(const QString& error)
{
    m_finishedPage->setError(error);
}
