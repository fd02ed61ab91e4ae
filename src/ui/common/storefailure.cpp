/*
 * Builds a warning box from what failed, the database's reason and some advice. The overload
 * without a reason takes the last error text from DbManager and passes it on.
 */
#include "ui/common/storefailure.h"

#include "database/dbmanager.h"
#include "share/tools/controls/dialogseam.h"

#include <QApplication>

void showStoreFailure(QWidget* parent, const QString& what)
{
    showStoreFailure(parent, what, DbManager::takeLastErrorText());
}

void showStoreFailure(QWidget* parent, const QString& what, const QString& reason)
{
    QString more;
    if (!reason.isEmpty()) {
        more = QCoreApplication::translate("common", "The local database refused the change: %1.").arg(reason)
            + QLatin1Char(' ');
    }
    // Each sentence fills its own %1 before the two are joined, so a "%1" inside the reason stays
    // as it is.
    more += QCoreApplication::translate(
        "common", "Please try again. If it keeps failing, check that the disk has free space and restart %1.")
                .arg(QApplication::applicationName());
    DialogSeam::messageBox(
        parent, QMessageBox::Warning, QApplication::applicationName(), what, more, QMessageBox::Ok, QMessageBox::Ok);
}
