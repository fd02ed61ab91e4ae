/*
 * Runs one password form in two modes, fixed by the constructor through the slot it connects to
 * OK. In set mode processPassword compares the two fields, asks for confirmation and writes a new
 * password checker; in enter mode checkPassword tests the text against the existing one. Either
 * accepts the dialog on success, after which the caller reads password() and isSavePassword().
 * hideSavePassword and setDbVersion adjust the form and have to be called before it is run.
 */
#include "ui/settings/apppassworddialog.h"

#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

static Log::Logger l("AppPasswordDialog");

AppPasswordDialog::AppPasswordDialog(bool setMode, QWidget* parent)
    : QDialog(parent)
    , m_titleLabel(new QLabel(this))
    , m_passwordLineEdit(new QLineEdit(this))
    , m_savePasswordCheckBox(new QCheckBox(tr("Save password to the disk (it will be less secure)"), this))
    , m_okBtn(new QPushButton(tr("OK"), this))
    , m_cancelBtn(new QPushButton(tr("Cancel"), this))
{
    setWindowTitle(tr("App Password Dialog"));
    resize(476, 164);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(10);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // Its own lines, unwrapped: a wrapped label asks too little height of the dialog and loses its last line.
    m_titleLabel->setText(setMode ? tr("Set the password to encrypt your personal data. \nIf you don't want to "
                                       "encrypt your personal data, please, leave this field blank.")
                                  : tr("Please, enter user password"));
    m_passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    m_passwordLineEdit->setEchoMode(QLineEdit::Password);
    // There is no password yet, so there is nothing to save; processPasswordChanged enables the
    // box once text is typed.
    m_savePasswordCheckBox->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_titleLabel, 0, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 6), 1, 0);
    auto* passwordRows = new QGridLayout;
    passwordRows->setHorizontalSpacing(8);
    passwordRows->addWidget(new QLabel(tr("Password:"), this), 0, 0);
    passwordRows->addWidget(m_passwordLineEdit, 0, 1);
    // In enter mode this field is not created and its pointer stays null. Only processPassword
    // uses it, and that slot is connected in set mode alone.
    if (setMode) {
        m_confirmLineEdit = new QLineEdit(this);
        m_confirmLineEdit->setObjectName(QStringLiteral("confirmLineEdit"));
        m_confirmLineEdit->setEchoMode(QLineEdit::Password);
        passwordRows->addWidget(new QLabel(tr("Confirm password:"), this), 1, 0);
        passwordRows->addWidget(m_confirmLineEdit, 1, 1);
    }
    grid->addLayout(passwordRows, 2, 0, 1, 2);
    grid->addWidget(m_savePasswordCheckBox, 3, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 6), 4, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okBtn);
    buttons->addWidget(m_cancelBtn);
    grid->addLayout(buttons, 5, 0, 1, 2);
    m_okBtn->setDefault(true);

    if (setMode) {
        connect(m_okBtn, &QPushButton::clicked, this, &AppPasswordDialog::processPassword);
    } else {
        connect(m_okBtn, &QPushButton::clicked, this, &AppPasswordDialog::checkPassword);
    }
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_passwordLineEdit, &QLineEdit::textChanged, this, &AppPasswordDialog::processPasswordChanged);
}

QString AppPasswordDialog::password() const
{
    return m_passwordLineEdit->text();
}

bool AppPasswordDialog::isSavePassword() const
{
    return m_savePasswordCheckBox->isChecked();
}

void AppPasswordDialog::hideSavePassword()
{
    m_savePasswordCheckBox->hide();
}

void AppPasswordDialog::setDbVersion(bool beforeHipaa)
{
    m_dbVersionBeforeHipaa = beforeHipaa;
}

// The icon travels as an int, which lets the header do without QMessageBox; it is turned back into
// the enum here.
void AppPasswordDialog::showBox(int icon, const QString& text)
{
    DialogSeam::messageBox(
        this, QMessageBox::Icon(icon), QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

// The checks run from cheapest to final: equal fields, different from the old password, blank, the
// user's consent, and last the write. Each failed check returns with the dialog open, except a
// refused consent, which rejects it.
void AppPasswordDialog::processPassword()
{
    const QString text = m_passwordLineEdit->text();
    if (m_confirmLineEdit && m_confirmLineEdit->text() != text) {
        showBox(QMessageBox::Warning,
            tr("The password was not set: the two passwords you typed are different. Please, type the same "
               "password in both fields."));
        m_passwordLineEdit->clear();
        m_confirmLineEdit->clear();
        m_passwordLineEdit->setFocus();
        return;
    }
    QSettings settings(configFilePath(QStringLiteral("settings.ini")), IniSettings::format());
    // A missing key counts as a first start, so on a fresh settings file the new password is not
    // compared with an old one.
    const bool firstStart = settings.value(QStringLiteral("first_start"), true).toBool();
    // Both sides are compared as local 8-bit bytes, the form in which the keeper is given
    // passwords. A blank entry is compared too, because the test for blank comes later.
    if (!firstStart && !m_dbVersionBeforeHipaa && text.toLocal8Bit() == PasswordKeeper::instance()->password()) {
        showBox(QMessageBox::Information,
            tr("Your new password is identical to old password. If you want to change it, please use another "
               "password."));
        m_passwordLineEdit->clear();
        m_confirmLineEdit->clear();
        return;
    }
    // Blank is a valid choice meaning no encryption password. It is accepted without the question
    // about losing the password and without a checker being written here; the caller recognises it
    // by an empty password().
    if (text.isEmpty()) {
        accept();
        return;
    }
    const QMessageBox::StandardButton answer
        = DialogSeam::messageBox(this, QMessageBox::Question, QCoreApplication::applicationName(),
            DialogSeam::RichText(tr("<strong style='color:red;'>This password will be used for encryption of your "
                                    "emails. If you lose this password all your emails will be lost. Would you like to "
                                    "proceed?</strong>")),
            QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        reject();
        return;
    }
    // The checker must exist before the dialog is accepted. The conversion has to stay the same as
    // in checkPassword, or a password with accented letters could be stored as one series of bytes
    // and tested as another.
    if (PasswordKeeper::createPasswordChecker(text.toLocal8Bit())) {
        accept();
        return;
    }
    // The typed password stays out of the log.
    l.error(this) << "void AppPasswordDialog::processPassword()" << "Cannot create the password checker";
    showBox(QMessageBox::Warning, tr("An error occurred. Please, try again or contact us."));
}

void AppPasswordDialog::checkPassword()
{
    const QString text = m_passwordLineEdit->text();
    // A blank entry is treated as wrong without asking the keeper. After a failure the dialog
    // stays open with an empty field for another try.
    if (!text.isEmpty() && PasswordKeeper::checkPassword(text.toLocal8Bit())) {
        accept();
        return;
    }
    if (!text.isEmpty()) {
        m_passwordLineEdit->clear();
    }
    showBox(QMessageBox::Warning, tr("Your password is wrong. Please, enter valid password."));
}

// Disabling the box does not untick it, so the choice survives when checkPassword clears a wrong
// password.
void AppPasswordDialog::processPasswordChanged(const QString& text)
{
    m_savePasswordCheckBox->setEnabled(!text.isEmpty());
}
