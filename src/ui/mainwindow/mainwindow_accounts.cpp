// Accounts as a whole: the type re-checks after the engine's start, adding a service or an
// external account, removing one behind a busy dialog, the per-account settings dialog and the
// login-failed dialog.
#include "accounttypeutils.h"
#include "share/keystore/keystoreobserver.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/logger.h"
#include "ui/common/backgroundcall.h"
#include "ui/common/common.h"
#include "ui/mainwindow/mainwindow.h"
#include "ui/settings/accountstartpage.h"
#include "ui/settings/addnewaccountdialog.h"
#include "ui/settings/brevantaccountdialog.h"
#include "ui/settings/loginfaileddialog.h"
#include "ui/settings/settingsdialog.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QProgressDialog>
#include <QStandardItemModel>

// Keeps the account rows, the stored profiles and the key managers in step while accounts come,
// change and go. Requests arrive as signals of the start page and of the Manager; most open a
// modal dialog and act only once it is accepted. Slow work (the type check, the removal) is handed
// off with a callback that finishes the job. Where both change, the store is written before the
// tree, so a failed write leaves the row as it was.
static Log::Logger l("MainWindow");

// The SIGNAL and SLOT forms are looked up by text at run time: renaming such a slot still compiles
// but loses the connection. The function pointer forms are checked when compiled. The lambda is
// there because showSettingsDialogFor takes a second argument, which is left at its default.
void MainWindow::connectAccounts()
{
    connect(m_accountStartPage, &AccountStartPage::editAccountRequested, this,
        [this](int profileId) { showSettingsDialogFor(profileId); });
    connect(m_accountStartPage, &AccountStartPage::removeAccountRequested, this, &MainWindow::removeCurrentAccount);
    connect(m_accountStartPage, &AccountStartPage::addBrevantAccountRequested, this,
        &MainWindow::createBrevantAccount);
    connect(m_accountStartPage, &AccountStartPage::addExternalAccountRequested, this,
        &MainWindow::createExternalAccount);
    Manager* manager = Manager::instance();
    qzconnect(manager, SIGNAL(authError(int)), this, SLOT(onAuthError(int)));
    qzconnect(manager, SIGNAL(decryptFinished(int)), this, SLOT(slotRetryDecryptFinished(int)));
}

// Accounts whose type the registry could not tell (and, on a database from before the HIPAA
// view, every account) are asked again. The registry may keep us waiting for its whole
// time-out, so it is asked off the window's thread; the accounts' rows follow its answers.
void MainWindow::checkAndUpdateAccountsType()
{
    bool ok = false;
    // ok tells a failed read from a store without accounts; only the latter goes on to emit
    // accountTypesChecked.
    const QList<Profile> accounts = Manager::instance()->profilesList(&ok);
    if (!ok) {
        l.error(this) << "Can't retrieve profiles list";
        return;
    }
    const bool everyAccount = !Manager::isDbVersionHipaaView();
    QStringList addresses;
    for (const Profile& account : accounts) {
        if (everyAccount || account.type() == AccountLookupFailed || account.type() == AccountUnregisteredService) {
            addresses << account.email();
        }
    }
    // With nothing to ask, the signal goes out before this method returns, so a listener must be
    // connected before the call.
    if (addresses.isEmpty()) {
        emit accountTypesChecked();
        return;
    }
    // The first function captures only a copy of the addresses, not the window, so it shares no
    // member with it. Its result is passed to the second, which touches the store and the rows.
    runInBackground(
        this,
        [addresses] {
            QHash<QString, int> types;
            for (const QString& address : addresses) {
                types.insert(address, checkAccountType(address));
            }
            return types;
        },
        [this](const QHash<QString, int>& types) {
            applyAccountTypes(types);
            emit accountTypesChecked();
        });
}

void MainWindow::applyAccountTypes(const QHash<QString, int>& types)
{
    Manager* manager = Manager::instance();
    // The profiles are read again because the answers can come late: an account removed meanwhile
    // is no longer listed, and one added meanwhile has no answer and is skipped.
    for (Profile account : manager->profilesList()) {
        const auto found = types.constFind(account.email());
        if (found == types.constEnd() || found.value() == account.type()) {
            continue;
        }
        // Must be read before setType, as afterwards it would speak of the new type. Keys are set
        // up only on the step from a type without them: a change from pro to HIPAA finds hadKeys
        // true and starts nothing.
        const bool hadKeys = account.isProAccount() || account.isHipaaAccount();
        account.setType(found.value());
        // A failed write skips this account's row and keys, and the loop goes on with the next
        // one.
        if (!manager->editProfile(account)) {
            l.error(this) << "Can't update type of account:" << account.email() << "type =" << found.value();
            continue;
        }
        l.debug(this) << "Account type updated for" << account.email() << "type = " << found.value();
        if (QStandardItem* row = profileItem(account.id())) {
            setAccountRowType(row, account.type());
            if (!hadKeys && (account.isProAccount() || account.isHipaaAccount())) {
                initKeyManagerFor(account.id());
            }
        }
    }
}

// Asks on the caller's thread, which waits for the answer. The profile must not be null; its type
// is changed in place, and on a false return it already holds the new type although the store does
// not.
bool MainWindow::checkAccountForIncorrectHipaaView(Profile* profile)
{
    if (Manager::isDbVersionHipaaView()) {
        return true;
    }
    l.debug(this) << "Rechecking account type of" << profile->email();
    const AccountType type = checkAccountType(profile->email());
    l.debug(this) << "checked";
    if (type != profile->type()) {
        l.debug(this) << "Update account type from" << profile->type() << "to" << type;
        profile->setType(type);
        if (!Manager::instance()->editProfile(*profile)) {
            l.error(this) << "Can't edit profile with id:" << profile->id();
            return false;
        }
        l.debug(this) << "updated";
    }
    return true;
}

void MainWindow::createBrevantAccount()
{
    BrevantAccountDialog dialog(this);
    if (DialogSeam::exec(&dialog) == QDialog::Accepted) {
        setSizesOfRightPanelSplitter(true);
    }
}

void MainWindow::createExternalAccount()
{
    AddNewAccountDialog dialog(this);
    dialog.setDefaults();
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    addAccountToTree(dialog.getProfile(), Manager::HbStateDisconnected);
    // Takes the new account to be the last top-level row: with 3 rows, index 2 is selected.
    const int rows = m_accountsTreeModel->rowCount();
    if (rows > 0) {
        m_ui->accountsTreeView->setCurrentIndex(m_accountsTreeModel->index(rows - 1, 0));
    }
}

// The progress dialog is shown without a nested event loop, so this returns while the removal
// runs. The callback gets only the result, hence the captured profileId.
void MainWindow::removeCurrentAccount(int profileId)
{
    l.debug(this) << "void MainWindow::removeCurrentAccount(int)" << profileId;
    if (!confirmAccountRemoval(this)) {
        return;
    }
    initProgressDialog();
    m_progressDialog->show();
    startAccountRemoval(
        profileId, this, [this, profileId](bool removed) { removeProfileFinished(profileId, removed); });
}

void MainWindow::removeProfileFinished(int profileId, bool removed)
{
    if (m_progressDialog) {
        m_progressDialog->close();
    }
    if (!removed) {
        DialogSeam::messageBox(this, QMessageBox::Warning, QApplication::applicationName(),
            tr("Can't remove selected account. Please, try later or contact with customer support"), QMessageBox::Ok);
        return;
    }
    // Without the recursive flag only top-level rows are compared, and -1 sets no limit on hits.
    // The steps below run only for an account still in the tree.
    const QModelIndexList rows = m_accountsTreeModel->match(
        m_accountsTreeModel->index(0, 0), TreeItemIdRole, profileId, -1, Qt::MatchExactly);
    if (rows.isEmpty()) {
        return;
    }
    KeystoreObserver* observer = KeystoreObserver::instance();
    // Null when the account has no key manager; then only the row goes. The keys are deleted
    // before the observer forgets the manager, because the manager is found through it.
    if (const QSharedPointer<KeyManager> keyManager = observer->keyManager(profileId)) {
        keyManager->deleteKeys();
        // The observer's pointer is the only owner besides this local one: it goes with them.
        observer->unsetKeyManager(profileId);
    }
    deleteAccountFromTree(profileId);
}

void MainWindow::showSettingsDialogFor(int profileId, SettingsFormId widgetId)
{
    // The dialog's exec runs a nested event loop, in which another request can arrive; the flag
    // drops it instead of stacking a second dialog. It has to be set before exec and cleared after
    // it.
    if (m_isSettingsDialogOpen) {
        return;
    }
    SettingsDialog dialog(this);
    dialog.setDefaultProfile(profileId, widgetId);
    qzconnect(&dialog, SIGNAL(removeProfile(int)), this, SLOT(deleteAccountFromTree(int)));
    qzconnect(&dialog, SIGNAL(addProfile(Profile)), this, SLOT(slotExternalAccountCreatedFromSettingsDialog(Profile)));
    qzconnect(&dialog, SIGNAL(updateProfile(Profile)), this, SLOT(updateProfile(Profile)));
    qzconnect(&dialog, SIGNAL(keyReadyForProfile(int)), this, SLOT(updateMailboxByProfileId(int)));
    m_isSettingsDialogOpen = true;
    DialogSeam::exec(&dialog);
    m_isSettingsDialogOpen = false;
}

void MainWindow::onAuthError(int profileId)
{
    l.trace(this) << "Login Failed. Profile id:" << profileId;
    // More login errors of the same account can arrive while its dialog runs; one dialog per
    // account is enough. Another account still gets its own.
    if (LoginFailedDialog::isDialogOpenFor(profileId)) {
        return;
    }
    LoginFailedDialog dialog(profileId, this);
    if (DialogSeam::exec(&dialog) != QDialog::Accepted) {
        return;
    }
    bool ok = false;
    // Read only after the dialog was accepted, so the mailbox is updated from what is stored now,
    // and before the resend is asked for.
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok) {
        l.error(this) << "Can't recieve profile from DB. profile id:" << profileId;
        return;
    }
    updateMailboxFor(profile);
    Manager::instance()->resendEmailsByProfile(profileId);
}

// Joins with a bare comma, no space: three profiles give two commas, an empty list an empty
// string.
QString joinProfilesName(const QList<Profile>& profiles)
{
    QStringList addresses;
    for (const Profile& profile : profiles) {
        addresses << profile.email();
    }
    return addresses.join(QLatin1Char(','));
}
