/*
 * Offers three ways on after a refused login and keeps a static list of the profiles that have
 * such a dialog. Retry simply accepts; a new password is first written to the profile's connection
 * settings, and for Pro and HIPAA accounts to the key store too, before the dialog accepts. The
 * caller therefore sees the same result for both and has only to try again. The list is filled by
 * the constructor and emptied by the destructor, so an entry lasts as long as the object, not just
 * while it is visible.
 */
#include "ui/settings/loginfaileddialog.h"

#include "engine/manager.h"
#include "share/keystore/keystoreobserver.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/settings/enterpassworddialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

static Log::Logger l("LoginFailedDialog");

namespace {
// Put in front of the log lines of readNewPassword, so that its several failure exits can be told
// apart from those of setEmailLabel.
const char kReadNewPassword[] = "void LoginFailedDialog::readNewPassword()";
} // namespace

QList<int> LoginFailedDialog::m_openLoginFailedDialogList;

LoginFailedDialog::LoginFailedDialog(int profileId, QWidget* parent)
    : QDialog(parent)
    , m_profileId(profileId)
    , m_messageLabel(new QLabel(tr("Login Failed"), this))
{
    setObjectName(QStringLiteral("LoginFailedDialog"));
    setWindowTitle(tr("Login Failed"));
    resize(289, 73);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    auto* retryButton = new QPushButton(tr("Retry"), this);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    auto* enterPasswordButton = new QPushButton(tr("Enter New Password"), this);
    enterPasswordButton->setObjectName(QStringLiteral("enterPasswordButton"));
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_messageLabel);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(retryButton);
    buttons->addWidget(enterPasswordButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(retryButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Needs m_profileId and the label, both set in the initializer list.
    setEmailLabel();
    qzconnect(enterPasswordButton, SIGNAL(clicked()), this, SLOT(readNewPassword()));
    // Two dialogs for one profile would share a single entry, and the first one destroyed would
    // remove it for both. Callers have to ask isDialogOpenFor before they create one.
    if (!m_openLoginFailedDialogList.contains(m_profileId)) {
        m_openLoginFailedDialogList.append(m_profileId);
    }
}

LoginFailedDialog::~LoginFailedDialog()
{
    m_openLoginFailedDialogList.removeAll(m_profileId);
}

bool LoginFailedDialog::isDialogOpenFor(int profileId)
{
    return m_openLoginFailedDialogList.contains(profileId);
}

// If the profile can't be read, the label keeps the "Login Failed" given at construction.
void LoginFailedDialog::setEmailLabel()
{
    bool ok = false;
    const Profile profile = Manager::instance()->profile(m_profileId, &ok);
    if (!ok) {
        l.error(this) << "Can't retrieve profile from DB. profile id:" << m_profileId;
        return;
    }
    // The bold tag makes the label render rich text, so the address is escaped; otherwise an
    // ampersand or angle bracket in it would be read as markup.
    m_messageLabel->setText(tr("Login to <b>%1</b> failed!").arg(profile.email().toHtmlEscaped()));
}

// The profile is read before the question is asked, because both the prompt and the later choice
// of account type depend on it. A failure up to that point is only logged; once the user has typed
// a password, a failed read or write of the settings is also shown, and this dialog stays open for
// another attempt.
void LoginFailedDialog::readNewPassword()
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const Profile profile = manager->profile(m_profileId, &ok);
    if (!ok) {
        l.error(this) << kReadNewPassword << "Can't read profile from DB. Profile id:" << m_profileId;
        return;
    }
    EnterPasswordDialog dialog(this);
    dialog.setEmail(profile.email());
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    const QString password = dialog.password();
    const QList<ConnectionSettings> rows = manager->connectionSettingsList(m_profileId, &ok);
    if (!ok) {
        l.error(this) << kReadNewPassword << "Can't read connection settings from DB. Profile id:" << m_profileId;
        showStoreFailure(this, tr("The new password of %1 could not be saved.").arg(profile.email()));
        return;
    }
    // Both servers take the new password, or neither does.
    QList<ConnectionSettings> changed = rows;
    for (ConnectionSettings& row : changed) {
        row.setPassword(password);
    }
    // All rows go to the manager in one call instead of one by one. The key store below is reached
    // only after this succeeded, so a failed save leaves its password as it was.
    if (!manager->editConnectionSettings(changed)) {
        l.error(this) << kReadNewPassword << "Can't edit connection settings. Profile id:" << m_profileId;
        showStoreFailure(this, tr("The new password of %1 could not be saved.").arg(profile.email()));
        return;
    }
    // Tried at once: the caller fetches and resends for an accepted dialog, and a refused
    // login opens a new one.
    if (!profile.isProAccount() && !profile.isHipaaAccount()) {
        accept();
        return;
    }
    const QSharedPointer<KeyManager> keyManager = KeystoreObserver::instance()->keyManager(m_profileId);
    if (!keyManager) {
        l.error(this) << kReadNewPassword << "Key manager pointer is NULL for profile:" << m_profileId;
        return;
    }
    KeyStore keyStore = keyManager->keyStore();
    if (keyStore.isNull()) {
        l.error(this) << kReadNewPassword << "KeyStore is NULL for profile:" << m_profileId;
        return;
    }
    keyStore.changePassword(password);
    accept();
}
