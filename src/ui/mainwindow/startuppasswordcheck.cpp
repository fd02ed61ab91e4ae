/*
 * Chooses at start-up between the saved password, the password dialog and no typed password, then
 * checks that the data opens with the outcome. run reads the state of the data and the flags, and
 * hands over to savedPasswordStep, dialogStep or loadPrevious; a saved password that fails to load
 * falls through to the dialog. The steps write flags as they go, so run keeps a copy of the
 * settings and puts it back when the data stays locked. A false result means that the start must
 * end.
 */
#include "ui/mainwindow/startuppasswordcheck.h"

#include "engine/manager.h"
#include "secure/passwordkeeper.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/inisettings.h"
#include "share/tools/log/logger.h"
#include "ui/settings/apppassworddialog.h"

#include <QCoreApplication>
#include <QSettings>

static Log::Logger l("MainWindow");

namespace {
const char kAskPassword[] = "ask_password";
const char kSavePassword[] = "save_password";
const char kPasswordChanged[] = "password_changed";
const char kFirstStart[] = "first_start";

// A missing key counts as the given default. With an empty settings file ask_password is true and
// save_password false, so the choice falls on the dialog.
bool flag(QSettings* settings, const char* key, bool defaultValue)
{
    return settings->value(QLatin1String(key), defaultValue).toBool();
}

void setFlag(QSettings* settings, const char* key, bool value)
{
    settings->setValue(QLatin1String(key), value);
}

void warnBox(const QString& text)
{
    DialogSeam::messageBox(
        nullptr, QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
}
} // namespace

StartupPasswordCheck::Steps StartupPasswordCheck::applicationSteps()
{
    Steps steps;
    steps.rekeyState = &Manager::rekeyState;
    steps.isDbVersionBeforeHipaa = &Manager::isDbVersionBeforeHipaa;
    // The dialog lives only for this call, so its fields are copied out before it goes. They are
    // copied after a cancel too, so callers must look at accepted first.
    steps.runDialog = [](bool setMode, bool beforeHipaa) {
        AppPasswordDialog dialog(setMode);
        dialog.setDbVersion(beforeHipaa);
        DialogResult result;
        result.accepted = DialogSeam::exec(&dialog) == QDialog::Accepted;
        result.password = dialog.password();
        result.savePassword = dialog.isSavePassword();
        return result;
    };
    steps.loadPassword = [] { return PasswordKeeper::instance()->loadPassword(); };
    steps.loadPrevPasswords = [] { return PasswordKeeper::instance()->loadPrevPasswords(); };
    steps.setUserPassword = [](const QByteArray& password) { PasswordKeeper::instance()->setUserPassword(password); };
    steps.savePassword = [] { return PasswordKeeper::instance()->savePassword(); };
    steps.warn = &warnBox;
    return steps;
}

bool StartupPasswordCheck::run(const QString& settingsPath, const Steps& steps)
{
    // Before a password is known, a file that needs one is taken as re-keyed: its mark is read
    // once the passwords are known.
    const DbManager::RekeyState state = steps.rekeyState();
    const bool migrated = state == DbManager::RekeyState::Done || state == DbManager::RekeyState::Locked;
    QSettings settings(settingsPath, IniSettings::format());
    // Taken before any step runs, because the steps below change flags in this same settings
    // object.
    QVariantMap before;
    for (const QString& key : settings.allKeys()) {
        before.insert(key, settings.value(key));
    }
    bool result = false;
    if (migrated) {
        // For re-keyed data the wish to be asked comes before a saved password; in the branch for
        // data not yet re-keyed, the saved password is tried first.
        if (flag(&settings, kAskPassword, true)) {
            result = dialogStep(&settings, migrated, steps);
        } else if (flag(&settings, kSavePassword, false)) {
            result = savedPasswordStep(&settings, migrated, steps);
        } else {
            // Neither asking nor a saved password is set, so the start goes on without a typed
            // one; the check further down still catches data that stays locked.
            loadPrevious(&settings, steps);
            result = true;
        }
    } else if (flag(&settings, kSavePassword, false)) {
        result = savedPasswordStep(&settings, migrated, steps);
    } else if (!flag(&settings, kAskPassword, true) && flag(&settings, kPasswordChanged, false)) {
        // A change to no password awaits its migration: there is nothing to type, and the
        // previous password comes out of the checker kept under the built-in key.
        loadPrevious(&settings, steps);
        result = true;
    } else {
        // Also the way of a new installation: with no flags stored, first_start counts as true and
        // the dialog opens in set mode.
        result = dialogStep(&settings, migrated, steps);
    }
    // Never a start as a new installation over data that none of the passwords opens: the start
    // ends as if it had not begun, so the next one asks again.
    if (result && steps.rekeyState() == DbManager::RekeyState::Locked) {
        l.error(nullptr) << "No known application password opens the database; the start ends";
        // Clearing first also drops keys that a step added, which writing the old values back
        // would leave behind.
        settings.clear();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
        steps.warn(lockedDataText());
        result = false;
    }
    // Every path ends here, so the flags are written out before the caller acts on the result,
    // also when the start ends.
    settings.sync();
    return result;
}

QString StartupPasswordCheck::lockedDataText()
{
    // The context and the English text together are the key to the translation; changing either
    // one loses the translated message.
    return QCoreApplication::translate("MainWindow",
        "Your mail data cannot be opened: it is locked with a password that is neither the application password "
        "in use nor the one before it.\n\nNothing was changed or lost. Your messages, accounts and settings are "
        "still on this computer, locked with the password they were last protected with.\n\nStart the program "
        "again and enter that password. Do not remove the program's data folder: it holds your mail.");
}

void StartupPasswordCheck::loadPrevious(QSettings* settings, const Steps& steps)
{
    // At every start, not only the first after a change: until the data is re-keyed it is under
    // the previous password, and a re-key that could not finish is tried again.
    steps.loadPrevPasswords();
    // Clears the flag only where it is set, so that a settings file without the key is not given
    // one. dialogStep reads the flag before it calls this method, as its choice of mode depends on
    // it.
    if (flag(settings, kPasswordChanged, false)) {
        setFlag(settings, kPasswordChanged, false);
    }
}

bool StartupPasswordCheck::savedPasswordStep(QSettings* settings, bool migrated, const Steps& steps)
{
    if (steps.loadPassword()) {
        return true;
    }
    l.warn(nullptr) << "The saved application password cannot be loaded; asking for it";
    steps.warn(QCoreApplication::translate("MainWindow", "Cannot load password from disk. Please, enter password again."));
    // Set before the dialog opens, so that it stands if the user cancels a request for the
    // existing password. dialogStep may overwrite it, for example once the password is saved
    // again.
    setFlag(settings, kAskPassword, true);
    return dialogStep(settings, migrated, steps);
}

bool StartupPasswordCheck::dialogStep(QSettings* settings, bool migrated, const Steps& steps)
{
    const bool firstStart = flag(settings, kFirstStart, true);
    const bool passwordChanged = flag(settings, kPasswordChanged, false);
    // Set mode chooses a new password, the other mode asks for the existing one. A first start
    // always sets. Later, data not re-keyed and with no change pending sets as well, while
    // re-keyed data, or password_changed being true, asks for the password.
    const bool setMode = firstStart || (!migrated && !passwordChanged);
    const DialogResult answer = steps.runDialog(setMode, steps.isDbVersionBeforeHipaa());
    if (!answer.accepted) {
        // Cancelling a request for the existing password ends the start. Cancelling set mode means
        // going without a password, and both flags are turned off so that later starts do not ask.
        if (!setMode) {
            return false;
        }
        setFlag(settings, kAskPassword, false);
        setFlag(settings, kSavePassword, false);
        return true;
    }
    // An accepted but empty password also means none: nothing reaches the keeper. If the data does
    // need a password, the last check in run restores the flags.
    if (answer.password.isEmpty()) {
        setFlag(settings, kAskPassword, false);
        setFlag(settings, kSavePassword, false);
        return true;
    }
    // The password goes on as bytes in the system's local encoding; another conversion would give
    // other bytes for characters outside ASCII. It must be set before savePassword below, which
    // takes no argument.
    steps.setUserPassword(answer.password.toLocal8Bit());
    loadPrevious(settings, steps);
    if (answer.savePassword) {
        if (steps.savePassword()) {
            // The flags change only after the save succeeded, so that the next start does not look
            // for a password that was never stored.
            setFlag(settings, kAskPassword, false);
            setFlag(settings, kSavePassword, true);
        } else {
            // The password typed now still serves this start; only the saving failed, so the next
            // start is set to ask again.
            setFlag(settings, kAskPassword, true);
            setFlag(settings, kSavePassword, false);
            steps.warn(
                QCoreApplication::translate("MainWindow", "Cannot save password to disk. Please, try again later."));
        }
    }
    return true;
}
