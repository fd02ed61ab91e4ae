#pragma once

#include <QPointer>
#include <QStringList>
#include <QWizardPage>

class InvitesSender;
class QProgressDialog;
class QTextBrowser;

namespace BrevantMail {
class RegistryReply;
}

// The invitation's preview; Finish asks the registry to send the invitations and closes the
// wizard once every batch was sent.
class TemplateWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit TemplateWizardPage(QWidget* parent = nullptr);

    void initializePage() override;
    bool validatePage() override;

    // The preview of the invitation for this inviter's name (taken as markup).
    static QString invitationHtml(const QString& senderName);

public slots:
    void processInviteEmails(QStringList emails);
    void invitesCanceled();

private slots:
    void onProgressChanged(int done, int total);
    void onAllSent();
    void askUserAboutError(BrevantMail::RegistryReply* reply, const QString& errorText);

private:
    void sendInvites();
    void error();

    QTextBrowser* m_emailTextBrowser;
    InvitesSender* m_sender;
    QStringList m_emails;
    // Removed by error(), possibly while a question about another batch is still open.
    QPointer<QProgressDialog> m_progressDialog;
    bool m_invitesSent = false;
};
