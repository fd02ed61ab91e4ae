#pragma once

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
        // The stored database carries the mark of a completed data migration.
        std::function<bool()> isMigrationOccured;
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

    // False when the user did not unlock the data: the start must end.
    static bool run(const QString& settingsPath, const Steps& steps);

private:
    static bool savedPasswordStep(class QSettings* settings, bool migrated, const Steps& steps);
    static bool dialogStep(QSettings* settings, bool migrated, const Steps& steps);
};
