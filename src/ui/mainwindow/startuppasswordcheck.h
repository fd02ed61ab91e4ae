#pragma once

#include "database/dbmanager.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The start-up decision whether the application password is loaded from disk, asked for,
// set for the first time or not used, from the flags of settings.ini and the state of the
// stored data. Every outside step goes through Steps, so the decision runs without
// dialogs or key files.
class StartupPasswordCheck
{
public:
    struct DialogResult
    {
        bool accepted = false;
        QString password;
        bool savePassword = false;
    };

    struct Steps
    {
        // What the passwords known so far find in the stored database.
        std::function<DbManager::RekeyState()> rekeyState;
        std::function<bool()> isDbVersionBeforeHipaa;
        // Runs the password dialog modally: set mode chooses a new password.
        std::function<DialogResult(bool setMode, bool dbVersionBeforeHipaa)> runDialog;
        std::function<bool()> loadPassword;
        std::function<bool()> loadPrevPasswords;
        std::function<void(const QByteArray& password)> setUserPassword;
        std::function<bool()> savePassword;
        std::function<void(const QString& text)> warn;
    };

    // The engine's queries, the password dialog, PasswordKeeper and a warning box.
    static Steps applicationSteps();

    // False when the user did not unlock the data, or no known password opens it (the user is
    // told): the start must end.
    static bool run(const QString& settingsPath, const Steps& steps);

    // What the user is told when no known password opens the data.
    static QString lockedDataText();

private:
    static bool savedPasswordStep(class QSettings* settings, bool migrated, const Steps& steps);
    static bool dialogStep(QSettings* settings, bool migrated, const Steps& steps);
    static void loadPrevious(QSettings* settings, const Steps& steps);
};
