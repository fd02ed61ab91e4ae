/*
 * Shows a modal-style warning without a parent window, putting the account name before the failure
 * text unless the name is empty.
 */
#include "ui/settings/settingsform.h"

#include "share/tools/controls/dialogseam.h"

#include <QCoreApplication>

void showConnectionWarning(const QString& account, const QString& failure, const QString& proceed)
{
    const QString text
        = account.isEmpty() ? failure : QCoreApplication::translate("SettingsForm", "%1: %2").arg(account, failure);
    DialogSeam::messageBox(nullptr, QMessageBox::Warning, QCoreApplication::applicationName(), text, proceed,
        QMessageBox::Ok, QMessageBox::NoButton);
}
