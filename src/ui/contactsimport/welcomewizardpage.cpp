/*
 * Offers the choice between inviting now and not now, and turns it into the wizard's course. Each
 * click on a radio button runs inviteStateChanged(), which makes this page final or not and shows
 * or hides Next.
 */
#include "ui/contactsimport/welcomewizardpage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWizard>

WelcomeWizardPage::WelcomeWizardPage(QWidget* parent)
    : QWizardPage(parent)
    , m_inviteRadioButton(new QRadioButton(tr("Invite Contacts"), this))
    , m_noRadioButton(new QRadioButton(tr("Not Now"), this))
{
    setObjectName(QStringLiteral("welcomeWizardPage"));
    setTitle(tr("Invite Your Contacts"));
    setSubTitle(tr("Make your received email secure by inviting your contacts to us BrevantMail"));
    resize(400, 300);
    m_inviteRadioButton->setObjectName(QStringLiteral("inviteRadioButton"));
    m_noRadioButton->setObjectName(QStringLiteral("noRadioButton"));
    m_inviteRadioButton->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(m_inviteRadioButton);
    group->addButton(m_noRadioButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_inviteRadioButton);
    layout->addWidget(m_noRadioButton);
    layout->addStretch();
    // clicked comes from the user's action and not from setChecked(), so the preselected button
    // above does not run the slot.
    connect(m_inviteRadioButton, &QRadioButton::clicked, this, &WelcomeWizardPage::inviteStateChanged);
    connect(m_noRadioButton, &QRadioButton::clicked, this, &WelcomeWizardPage::inviteStateChanged);
}

void WelcomeWizardPage::inviteStateChanged()
{
    // Works only as a slot, because sender() tells which of the two buttons was clicked.
    const bool invite = sender() == m_inviteRadioButton;
    setFinalPage(!invite);
    // wizard() is null until the page has been added to a wizard.
    if (wizard()) {
        wizard()->button(QWizard::NextButton)->setVisible(invite);
    }
}
