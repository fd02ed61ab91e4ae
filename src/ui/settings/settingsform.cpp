#include "ui/settings/settingsform.h"

#include "share/tools/controls/dialogseam.h"

#include <QCoreApplication>

void showConnectionWarning(
    ConnectionDirection direction, const QString& text, const QString& proceed, const QString& reason)
{
    const QString side = direction == IncomingConnection ? QCoreApplication::translate("SettingsForm", "Incoming")
                                                         : QCoreApplication::translate("SettingsForm", "Outgoing");
    const QString detail = QCoreApplication::translate("SettingsForm", "Error text: ") + reason + QLatin1Char('.');
    DialogSeam::messageBox(nullptr, QMessageBox::Warning, QString(), text.arg(side),
        proceed + QLatin1Char('\n') + detail, QMessageBox::Ok, QMessageBox::NoButton);
}
