#pragma once

#include <QWizard>

class ConfirmWizardPage;
class InviteWizardPage;
class TemplateWizardPage;
class WelcomeWizardPage;

// Invites people outside the service: the registry sends them the invitation. Modal: callers
// build it on their stack without a parent and run it with exec().
class InviteContactsWizard : public QWizard
{
    Q_OBJECT

public:
    enum PageId { WelcomePage = 0, InvitePage = 1, ConfirmPage = 2, TemplatePage = 3 };

    explicit InviteContactsWizard(QWidget* parent = nullptr);

private:
    WelcomeWizardPage* m_welcomePage;
    InviteWizardPage* m_invitePage;
    ConfirmWizardPage* m_confirmPage;
    TemplateWizardPage* m_templatePage;
};
