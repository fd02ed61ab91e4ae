/*
 * Lets the user type the address of the mailbox to import from and keeps the page incomplete until
 * the text passes the check. Each user edit runs validateEmail, which stores the verdict that
 * isComplete returns and tells the wizard to ask again.
 */
#include "ui/importexport/emailaddresspage.h"

#include "utils.h"

#include <QLineEdit>
#include <QVBoxLayout>

EmailAddressPage::EmailAddressPage(QWidget* parent)
    : QWizardPage(parent)
    , m_emailLineEdit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("emailAddressPage"));
    setTitle(tr("Email address"));
    setSubTitle(tr("Enter your email address from where you want to import messages:"));
    m_emailLineEdit->setObjectName(QStringLiteral("emailLineEdit"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_emailLineEdit);
    layout->addStretch();
    connect(m_emailLineEdit, &QLineEdit::textEdited, this, &EmailAddressPage::validateEmail);
}

QString EmailAddressPage::emailAddress() const
{
    return m_emailLineEdit->text();
}

void EmailAddressPage::validateEmail()
{
    // Blanks at the ends are forgiven here, while emailAddress still returns them.
    const QString text = m_emailLineEdit->text().simplified();
    m_complete = !text.isEmpty() && getEmailFromAddressString(text) == text;
    emit completeChanged();
}
