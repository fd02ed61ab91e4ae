#pragma once

#include <QWizardPage>

class QRadioButton;

// The invitation's first page: invite now, or not now (Finish then closes with nothing sent).
class WelcomeWizardPage : public QWizardPage
{
    Q_OBJECT

public:
    explicit WelcomeWizardPage(QWidget* parent = nullptr);

public slots:
    void inviteStateChanged();

private:
    QRadioButton* m_inviteRadioButton;
    QRadioButton* m_noRadioButton;
};
