/*
 * Edits settings that live in three places: the intervals and the remote content choice in the
 * database, the password flags in settings.ini, and the password checker in its own file. Edits
 * enable OK, and OK runs writeAppSettingsToDb, which closes the dialog only when the database took
 * the values. A password change does not wait for OK: changePassword records it at once and locks
 * the password group. Both ways of rewriting the checker first set the old file aside with
 * keepChecker, then either delete that copy or put it back with restoreChecker.
 */
#include "ui/settings/applicationsettingsdialog.h"

#include "engine/manager.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/common/storefailure.h"
#include "ui/settings/apppassworddialog.h"
#include "utils.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

static Log::Logger l("ApplicationSettingsDialog");

namespace {
// ask_password and save_password are written as a pair with opposite values, except when the
// password is removed: then both are false.
const char kAskPassword[] = "ask_password";
const char kSavePassword[] = "save_password";
const char kPasswordChanged[] = "password_changed";
const char kKeptCheckerSuffix[] = "_";
const int kDefaultInterval = 300;
const int kMinimumInterval = 30;

QString settingsPath()
{
    return configFilePath(QStringLiteral("settings.ini"));
}

QString keptCheckerPath()
{
    return PasswordKeeper::checkerFilePath() + QLatin1String(kKeptCheckerSuffix);
}

// Sets the checker in use aside; with no checker there is nothing to keep.
void keepChecker()
{
    // QFile::rename does not overwrite an existing file, so a copy left from an earlier run has to
    // go first. Removing it also means that restoreChecker cannot bring back an outdated checker.
    QFile::remove(keptCheckerPath());
    QFile::rename(PasswordKeeper::checkerFilePath(), keptCheckerPath());
}

// Puts the kept checker back, replacing any written meanwhile.
void restoreChecker()
{
    if (QFile::exists(keptCheckerPath())) {
        // The target must be free before the rename, which would otherwise fail and leave the
        // newer checker in use.
        QFile::remove(PasswordKeeper::checkerFilePath());
        QFile::rename(keptCheckerPath(), PasswordKeeper::checkerFilePath());
    }
}

void warn(const QString& text)
{
    DialogSeam::messageBox(
        nullptr, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}

QSpinBox* intervalBox(const QString& name, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    // The range starts at 1 rather than at kMinimumInterval; the floor of 30 is applied by
    // eventFilter when the field loses focus.
    box->setRange(1, 999999);
    box->setValue(kDefaultInterval);
    return box;
}
} // namespace

ApplicationSettingsDialog::ApplicationSettingsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ApplicationSettingsDialog"));
    setWindowTitle(tr("Application Settings"));
    resize(376, 355);
    auto* layout = new QVBoxLayout(this);

    auto* timers = new QGroupBox(tr("Check Timers"), this);
    timers->setObjectName(QStringLiteral("groupBoxTimers"));
    auto* timersLayout = new QVBoxLayout(timers);
    m_spinBoxInbox = intervalBox(QStringLiteral("spinBoxInbox"), timers);
    m_spinBoxOutbox = intervalBox(QStringLiteral("spinBoxOutbox"), timers);
    timersLayout->addWidget(new QLabel(tr("Check Inbox time (at least 30 sec):"), timers));
    timersLayout->addWidget(m_spinBoxInbox);
    timersLayout->addWidget(new QLabel(tr("Check Outbox time (at least 30 sec):"), timers));
    timersLayout->addWidget(m_spinBoxOutbox);
    layout->addWidget(timers);

    m_passwordSettingsGroupBox = new QGroupBox(tr("Password Settings"), this);
    m_passwordSettingsGroupBox->setObjectName(QStringLiteral("passwordSettingsGroupBox"));
    auto* passwordLayout = new QVBoxLayout(m_passwordSettingsGroupBox);
    m_savePasswordCheckBox =
        new QCheckBox(tr("Save password to disk (it will be less secure)"), m_passwordSettingsGroupBox);
    m_savePasswordCheckBox->setObjectName(QStringLiteral("savePasswordCheckBox"));
    m_changePasswordBtn = new QPushButton(tr("Change Password"), m_passwordSettingsGroupBox);
    m_changePasswordBtn->setObjectName(QStringLiteral("changePasswordBtn"));
    m_passwordAlreadyChangedLabel = new QLabel(
        tr("Password already changed! The changes will take effect after restart application."),
        m_passwordSettingsGroupBox);
    m_passwordAlreadyChangedLabel->setObjectName(QStringLiteral("passwordAlreadyChangedLabel"));
    m_passwordAlreadyChangedLabel->setWordWrap(true);
    passwordLayout->addWidget(m_savePasswordCheckBox);
    passwordLayout->addWidget(m_changePasswordBtn);
    passwordLayout->addWidget(m_passwordAlreadyChangedLabel);
    layout->addWidget(m_passwordSettingsGroupBox);

    auto* content = new QGroupBox(tr("Mail Content"), this);
    content->setObjectName(QStringLiteral("groupBoxMailContent"));
    auto* contentLayout = new QVBoxLayout(content);
    m_checkBoxAllowRemoteContent = new QCheckBox(tr("Allow remote content in messages"), content);
    m_checkBoxAllowRemoteContent->setObjectName(QStringLiteral("checkBoxAllowRemoteContent"));
    contentLayout->addWidget(m_checkBoxAllowRemoteContent);
    layout->addWidget(content);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
    // Closed only once stored: a refused write keeps what the user chose on screen.
    connect(buttonBox, &QDialogButtonBox::accepted, this, [this] {
        if (writeAppSettingsToDb()) {
            accept();
        }
    });
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_okButton = buttonBox->button(QDialogButtonBox::Ok);

    // The filter sees the focus leaving either box, which is when eventFilter raises a value that
    // is too low.
    m_spinBoxInbox->installEventFilter(this);
    m_spinBoxOutbox->installEventFilter(this);
    m_passwordAlreadyChangedLabel->hide();
    m_okButton->setEnabled(false);

    QSettings settings(settingsPath(), IniSettings::format());
    // Set before the toggled signal is connected below, so that loading the stored choice does not
    // enable OK.
    m_savePasswordCheckBox->setChecked(settings.value(QLatin1String(kSavePassword), false).toBool());
    // Without a password there is nothing to save to disk, so the box is disabled and the button
    // offers to set a first one.
    if (PasswordKeeper::instance()->cipherPassword().isEmpty()) {
        m_savePasswordCheckBox->setEnabled(false);
        m_changePasswordBtn->setText(tr("Set Password"));
    }
    // A change made earlier is still waiting for its restart, so the password group comes up
    // locked again.
    if (settings.value(QLatin1String(kPasswordChanged), false).toBool()) {
        passwordAlreadyChanged();
    }
    connect(m_savePasswordCheckBox, &QCheckBox::toggled, this, &ApplicationSettingsDialog::setOkButtonState);
    connect(m_checkBoxAllowRemoteContent, &QCheckBox::toggled, this, &ApplicationSettingsDialog::setOkButtonState);
    connect(m_changePasswordBtn, &QPushButton::clicked, this, &ApplicationSettingsDialog::changePassword);
    readAppSettingsFromDb();
}

bool ApplicationSettingsDialog::isRemoteContentAllowed() const
{
    return m_checkBoxAllowRemoteContent->isChecked();
}

// Fills the controls from the database and returns whether the read succeeded. An interval that is
// zero or negative is skipped, which leaves the default of 300 from intervalBox in place at the
// first load.
bool ApplicationSettingsDialog::readAppSettingsFromDb()
{
    bool ok = false;
    const ApplicationSettings stored = Manager::instance()->applicationSettings(&ok);
    if (stored.checkInboxTime() > 0) {
        m_spinBoxInbox->setValue(stored.checkInboxTime());
    }
    if (stored.checkOutboxTime() > 0) {
        m_spinBoxOutbox->setValue(stored.checkOutboxTime());
    }
    {
        // Loading is not an edit.
        const QSignalBlocker blocker(m_checkBoxAllowRemoteContent);
        m_checkBoxAllowRemoteContent->setChecked(stored.isRemoteContentAllowed());
    }
    for (QSpinBox* box : { m_spinBoxInbox, m_spinBoxOutbox }) {
        // Loaded again: never two connections (none at the first load).
        QObject::disconnect(box, SIGNAL(valueChanged(int)), this, SLOT(setOkButtonState()));
        qzconnect(box, SIGNAL(valueChanged(int)), this, SLOT(setOkButtonState()));
    }
    return ok;
}

// This only ever enables OK; setting a value back to what it was does not disable it again.
void ApplicationSettingsDialog::setOkButtonState()
{
    if (m_spinBoxInbox->value() >= 1 && m_spinBoxOutbox->value() >= 1) {
        m_okButton->setEnabled(true);
    }
}

bool ApplicationSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        auto* box = qobject_cast<QSpinBox*>(watched);
        // Correcting on focus loss and not on each keystroke lets the user type 45 although the
        // first digit alone, 4, is below the floor. A 12 left in the box becomes 30, and that
        // setValue emits valueChanged like an edit. The event is passed on afterwards, so the box
        // still handles its own loss of focus.
        if (box && box->value() < kMinimumInterval) {
            box->setValue(kMinimumInterval);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The result covers the database write alone, and the OK handler closes the dialog on it. The
// save-to-disk choice is handled afterwards in either case, since it goes to other files.
bool ApplicationSettingsDialog::writeAppSettingsToDb()
{
    const int inbox = m_spinBoxInbox->value();
    const int outbox = m_spinBoxOutbox->value();
    bool written = false;
    if (inbox > 0 && outbox > 0) {
        Manager* manager = Manager::instance();
        written = manager->editApplicationsSettings(ApplicationSettings(inbox, outbox, isRemoteContentAllowed()));
        if (!written) {
            l.error(this) << "Cannot store the application settings";
            showStoreFailure(this, tr("The application settings could not be saved."));
        }
        manager->updateCheckMailboxAndResendTimers();
    }
    QSettings settings(settingsPath(), IniSettings::format());
    const bool save = m_savePasswordCheckBox->isChecked();
    // The checker is rewritten only when the choice differs from the stored flag, and the flags
    // follow only when the rewrite succeeded. Ticking the box, for example, turns save_password
    // from false to true and ask_password to false.
    if (settings.value(QLatin1String(kSavePassword), false).toBool() != save && applySavePassword(save)) {
        settings.setValue(QLatin1String(kSavePassword), save);
        settings.setValue(QLatin1String(kAskPassword), !save);
    }
    return written;
}

// The checker is rewritten in its new form beside the old one, which comes back when that
// fails: the flags then keep describing the checker that is really there.
bool ApplicationSettingsDialog::applySavePassword(bool save)
{
    PasswordKeeper* keeper = PasswordKeeper::instance();
    keepChecker();
    // The keeper of this process writes both forms: savePassword the one that holds the password
    // on disk, createPasswordChecker the one used when it is typed at start.
    const bool ok = save ? keeper->savePassword() : keeper->createPasswordChecker();
    if (!ok) {
        l.error(this) << "Cannot rewrite the password checker; the save-to-disk choice is unchanged";
        restoreChecker();
        return false;
    }
    QFile::remove(keptCheckerPath());
    return true;
}

// Called after a change and by the constructor when the flag is found. Disabling the whole group
// prevents a second change before the restart, and storing the flag keeps it locked when the
// dialog is opened again.
void ApplicationSettingsDialog::passwordAlreadyChanged()
{
    m_passwordAlreadyChangedLabel->show();
    m_passwordSettingsGroupBox->setEnabled(false);
    QSettings settings(settingsPath(), IniSettings::format());
    settings.setValue(QLatin1String(kPasswordChanged), true);
}

void ApplicationSettingsDialog::changePassword()
{
    // This moves the checker away before the password is asked for, because the dialog's set mode
    // writes a checker of its own when a password is confirmed. Each exit below must therefore
    // either restore the kept file or delete it.
    keepChecker();
    AppPasswordDialog dialog(true);
    // Whether the password is saved is taken from this dialog's own check box, so the one in the
    // password dialog would have no effect.
    dialog.hideSavePassword();
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        restoreChecker();
        return;
    }
    const QByteArray newPassword = dialog.password().toLocal8Bit();
    PasswordKeeper* keeper = PasswordKeeper::instance();

    // The checker of the next start is written first, by a keeper of its own: the one of this
    // process changes only once everything else has succeeded, so a failure leaves it as it was.
    PasswordKeeper next;
    // The order matters: the current password goes in first and makePrev turns it into the
    // previous one, before the new password takes its place. Going from A to B, next ends up with
    // B as the password and A as the previous one.
    next.setUserPassword(keeper->cipherPassword());
    next.makePrev();
    bool saved = false;
    // A blank entry means no password: next is left without a new one, and saved stays false
    // whatever the check box says.
    if (!newPassword.isEmpty()) {
        next.setUserPassword(newPassword);
        if (m_savePasswordCheckBox->isChecked()) {
            saved = next.savePassword();
        }
    }
    // Without the saved form the checker is keyed by the new password (or the built-in key for
    // none) and holds the previous one, which the next start needs to re-key the data.
    const bool written = saved || next.createPasswordChecker();
    // The migration marks are reset only once a checker has been written. If either step fails,
    // the old checker returns, and neither the flags nor this process's keeper have been touched
    // yet.
    if (!written || !Manager::instance()->clearMigration()) {
        l.error(this) << "Cannot record the password change"
                      << (written ? "(the migration marks were not reset)" : "(the checker was not written)");
        restoreChecker();
        warn(tr("Cannot change password. Please, try again later."));
        return;
    }
    // From here on the change is recorded and there is no way back, so the kept copy is dropped.
    QFile::remove(keptCheckerPath());
    m_okButton->setEnabled(true);
    // The data stays under the key it is under in this run: after a change whose re-key could not
    // finish at this start, that is the previous password, not the one waiting to be applied.
    const QByteArray dataKey = keeper->cipherPassword();
    // The data key was read before this call, as makePrev changes the keeper; setPrevPassword then
    // has the last word on which key counts as the previous one.
    keeper->makePrev();
    keeper->setPrevPassword(dataKey);

    QSettings settings(settingsPath(), IniSettings::format());
    // With the password removed, the next start has nothing to ask for and nothing saved to read,
    // so both flags are cleared.
    if (newPassword.isEmpty()) {
        settings.setValue(QLatin1String(kAskPassword), false);
        settings.setValue(QLatin1String(kSavePassword), false);
        passwordAlreadyChanged();
        m_changePasswordBtn->setText(tr("Set Password"));
        return;
    }
    keeper->setUserPassword(newPassword);
    // The flags follow what was really written, not the check box: if saving was wanted but
    // failed, saved is false and the next start asks for the password.
    settings.setValue(QLatin1String(kAskPassword), !saved);
    settings.setValue(QLatin1String(kSavePassword), saved);
    // The password change itself stands here, since the unsaved form of the checker was written
    // instead; only the saving failed.
    if (m_savePasswordCheckBox->isChecked() && !saved) {
        warn(tr("Cannot save password to disk. Please, try again later."));
    }
    passwordAlreadyChanged();
    m_changePasswordBtn->setText(tr("Change Password"));
}
