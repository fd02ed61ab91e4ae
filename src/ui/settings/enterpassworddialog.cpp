/*
 * Asks for a password in a masked field and hands it back as typed, without storing or checking
 * it. The caller may name the account with setEmail before showing the dialog, and reads
 * password() after it was accepted.
 */
#include "ui/settings/enterpassworddialog.h"

#include "ui/common/common.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EnterPasswordDialog::EnterPasswordDialog(QWidget* parent)
    : QDialog(parent)
    , m_label(new QLabel(tr("Enter New Password:"), this))
    , m_passwordLineEdit(new QLineEdit(this))
    , m_okButton(new QPushButton(tr("OK"), this))
{
    setObjectName(QStringLiteral("EnterPasswordDialog"));
    setWindowTitle(tr("New Password"));
    resize(299, 88);
    m_label->setObjectName(QStringLiteral("label"));
    // It names the account's address.
    m_label->setTextFormat(Qt::PlainText);
    // The field echoes masking characters, but password() still returns the real text.
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_passwordLineEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The field starts empty, so OK starts disabled. From then on textEdited drives it; that
    // signal fires for the user's edits and not for setText, so code that fills the field must
    // update the button itself.
    m_okButton->setEnabled(false);
    qzconnect(m_passwordLineEdit, SIGNAL(textEdited(QString)), this, SLOT(setOkButtonStatus()));
}

// Until this is called the label keeps its general wording. The address needs no escaping because
// the label is set to plain text.
void EnterPasswordDialog::setEmail(const QString& email)
{
    m_label->setText(tr("Enter new password for %1").arg(email));
}

QString EnterPasswordDialog::password() const
{
    return m_passwordLineEdit->text();
}

// Only emptiness counts: a single space enables OK, and deleting the last character disables it
// again.
void EnterPasswordDialog::setOkButtonStatus()
{
    m_okButton->setEnabled(!m_passwordLineEdit->text().isEmpty());
}
