/*
 * Asks for the keystore password and lets the user say that it is forgotten or is to be changed.
 * The two check boxes exclude each other, and OK runs checks that may keep the dialog open. After
 * acceptance the caller reads the mode first, because it decides whether the typed password or the
 * newly asked one counts.
 */
#include "passworddialog.h"

#include "share/tools/controls/dialogseam.h"
#include "ui_passworddialog.h"

#include <QCoreApplication>
#include <QPushButton>

PasswordDialog::PasswordDialog(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui_PasswordDialog)
{
    m_ui->setupUi(this);
    // OK leads to the checks, and these call accept() themselves once they pass.
    connect(
        m_ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &PasswordDialog::processUserChoice);
    connect(m_ui->buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->forgotCheckBox, &QCheckBox::clicked, this, &PasswordDialog::onForgotPasswordChecked);
    connect(m_ui->changeCheckBox, &QCheckBox::clicked, this, &PasswordDialog::onChangePasswordClicked);
    // Uses toggled, not clicked, because toggled also fires when code changes the box: clearing it
    // from onChangePasswordClicked() thus makes the password field usable again.
    connect(m_ui->forgotCheckBox, &QCheckBox::toggled, m_ui->passwordLineEdit, &QWidget::setDisabled);
}

PasswordDialog::~PasswordDialog()
{
    delete m_ui;
}

QString PasswordDialog::password() const
{
    return m_ui->passwordLineEdit->text();
}

bool PasswordDialog::isForgotPassword() const
{
    return m_ui->forgotCheckBox->isChecked();
}

bool PasswordDialog::isChangePassword() const
{
    return m_ui->changeCheckBox->isChecked();
}

void PasswordDialog::setForgotPasswordEnabled(bool enabled) const
{
    m_ui->forgotCheckBox->setEnabled(enabled);
}

void PasswordDialog::setChangePasswordEnabled(bool enabled) const
{
    m_ui->changeCheckBox->setEnabled(enabled);
}

void PasswordDialog::onForgotPasswordChecked(bool checked)
{
    if (!checked) {
        return;
    }
    if (m_ui->changeCheckBox->isChecked()) {
        // setChecked() does not emit clicked, so the two handlers cannot set each other off.
        m_ui->changeCheckBox->setChecked(false);
    }
    m_ui->label->setText(tr("Enter password that keystore was encrypted"));
}

void PasswordDialog::onChangePasswordClicked(bool checked)
{
    if (checked && m_ui->forgotCheckBox->isChecked()) {
        m_ui->forgotCheckBox->setChecked(false);
    }
    m_ui->label->setText(
        checked ? tr("Enter your current password") : tr("Enter password that keystore was encrypted"));
}

// True means the password was refused and the user has been told; the callers then return with the
// dialog still open.
bool PasswordDialog::refuseEmptyPassword(const QString& password)
{
    if (!password.isEmpty()) {
        return false;
    }
    DialogSeam::messageBox(this, QMessageBox::Warning, QCoreApplication::applicationName(),
        tr("You cannot use an empty password!"), QMessageBox::Ok);
    return true;
}

void PasswordDialog::processUserChoice()
{
    const QString title = QCoreApplication::applicationName();
    if (isForgotPassword()) {
        const QMessageBox::StandardButton answer = DialogSeam::messageBox(this, QMessageBox::Question, title,
            tr("Unfortunately you forgot your password. However, we can offer you to synchronize with new password, "
               "but be aware that all your keys that are currently in the cloud will be lost. Do you want to "
               "proceed?"),
            QMessageBox::Yes | QMessageBox::No);
        // Declining here, or at the next prompt, goes back to the open dialog with its boxes
        // unchanged.
        if (answer != QMessageBox::Yes) {
            return;
        }
        bool accepted = false;
        const QString newPassword
            = DialogSeam::getText(this, title, tr("Enter new password"), QLineEdit::Password, QString(), &accepted);
        // Cancelling is tested first, so it brings up no warning about an empty password.
        if (!accepted || refuseEmptyPassword(newPassword)) {
            return;
        }
        m_newPassword = newPassword;
        accept();
        return;
    }
    // Serves both the plain and the change mode: here just the current password is checked, and
    // the caller learns the mode from isChangePassword().
    if (refuseEmptyPassword(password())) {
        return;
    }
    accept();
}
