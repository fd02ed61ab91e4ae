#pragma once

#include "database/connectionsettings.h"
#include "ui/importexport/workerwizard.h"

class AccountPage;
class ConnectionSettingsPage;
class EmailAddressPage;
class FinishedPage;
class PreviewSettingsPage;
class ProgressPage;

// Copies the mail of an external POP3 mailbox into one of the user's pro accounts: the
// account, the address, the server settings and their preview are asked page by page,
// then MessagesImporterWorker runs in the wizard's thread. Modeless; the caller sets it to
// delete itself when closed.
class ImportMessagesWizard : public WorkerWizard
{
    Q_OBJECT
public:
    enum PageId { Intro = 0, EmailAddress, ConnectionSettingsId, PreviewSettings, ImportProgress, ImportFinished };
    explicit ImportMessagesWizard(QWidget* parent);
    ~ImportMessagesWizard() override;

private slots:
    void slotCurrentPageChanged(int id);
    void slotProfileChanged(int profileId);
    void slotProgressChanged(int downloaded, int total);
    void slotImportFinished(bool success);
    void slotWorkerError(const QString& error);

private:
    void startImportMessagesThread();

    AccountPage* m_introPage;
    EmailAddressPage* m_emailAddressPage;
    ConnectionSettingsPage* m_connectionSettingsPage;
    PreviewSettingsPage* m_previewSettingsPage;
    ProgressPage* m_progressPage;
    FinishedPage* m_finishedPage;

    int m_profileId = 0;
    ConnectionSettings m_settings;
    bool m_messagesSeen = false;
    bool m_accountRemoved = false;
};
