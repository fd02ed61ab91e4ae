/*
 * Runs the account type check on a pooled thread while a busy dialog covers the window, then
 * delivers the type on the window's thread. The result handler first looks at the cancel flag,
 * then removes the busy dialog, and offers Retry only for a type that cannot be stored. Retry
 * starts the whole sequence again with the same callbacks and a fresh flag.
 */
#include "ui/common/accounttypelookup.h"

#include "accounttypeutils.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/common/backgroundcall.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

namespace {
const char kContext[] = "AccountTypeLookUp";
} // namespace

void lookUpAccountTypeToStore(QWidget* window, const QString& address, const std::function<void(AccountType)>& done,
    const std::function<void()>& abandoned)
{
    // The look-up cannot be stopped; an abandoned one's answer is dropped.
    auto cancelled = std::make_shared<bool>(false);
    // Stays empty without `abandoned`, and showBusyDialog then shows no Cancel button.
    std::function<void()> onCancel;
    if (abandoned) {
        onCancel = [cancelled, abandoned] {
            *cancelled = true;
            abandoned();
        };
    }
    QPointer<QProgressDialog> busy
        = showBusyDialog(window, QCoreApplication::translate(kContext, "Checking the account type..."), onCancel);
    runInBackground(
        window, [address] { return checkAccountType(address); },
        [window, address, busy, done, abandoned, cancelled](AccountType type) {
            // Both lambdas run on the window's thread, so the shared flag needs no lock.
            if (*cancelled) {
                return;
            }
            // Goes before the message box opens, so the two never stack; the QPointer is null if
            // the dialog has already been destroyed.
            delete busy.data();
            if (!isStorableAccountType(type)) {
                const QMessageBox::StandardButton answer = DialogSeam::messageBox(window, QMessageBox::Warning,
                    QCoreApplication::translate(kContext, "Failed to add account"),
                    QCoreApplication::translate(kContext,
                        "Account not added. Internet connection required to check account type. Check your "
                        "internet connection and Retry"),
                    QMessageBox::Retry | QMessageBox::Cancel);
                if (answer == QMessageBox::Retry) {
                    lookUpAccountTypeToStore(window, address, done, abandoned);
                    return;
                }
            }
            done(type);
        });
}
