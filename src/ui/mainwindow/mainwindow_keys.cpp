// The keys of pro and HIPAA accounts: one key manager per account, its keystore bound at the
// first connection of the account's home bridge, and the retry of undecryptable messages once
// a key transfer has ended.
#include "share/keystore/keystoreobserver.h"
#include "share/tools/log/logger.h"
#include "ui/common/common.h"
#include "ui/mainwindow/mainwindow.h"

// Each account has its own KeyManager, held by KeystoreObserver under the profile id.
// initKeyManagerFor() has to run first; checkBrevantAccountForKeys() then gathers address, port
// and password and lets checkForKeys() bind the keystore. When a key transfer ends,
// onSyncStatusChanged() starts a decryption retry, and slotRetryDecryptFinished() closes it and
// fetches the mailbox. The two share m_decryptingProfiles, which marks the accounts with a retry
// under way.
static Log::Logger l("MainWindow");

void MainWindow::initKeyManagerFor(int profileId)
{
    KeystoreObserver* observer = KeystoreObserver::instance();
    observer->setParentWidgetForDialogs(this);
    // Created without a parent, because the shared pointer handed to the observer below owns it; a
    // Qt parent would delete it a second time.
    auto* manager = new KeyManager(nullptr);
    if (profileId > 0) {
        // onSyncStatusChanged() reads this property to learn which account the sending manager
        // belongs to.
        manager->setProperty(kPropertyProfileId, profileId);
    }
    // SIGNAL and SLOT turn these signatures into text matched at run time, so renaming the status
    // type must be carried over here by hand.
    qzconnect(manager, SIGNAL(syncStatusChanged(KeyManager::KeySyncStatus,KeyManager::KeySyncStatus)), this,
        SLOT(onSyncStatusChanged(KeyManager::KeySyncStatus,KeyManager::KeySyncStatus)));
    connect(manager, &KeyManager::requestKeystoreSettings, this, &MainWindow::onKeystoreSettingsRequested);
    observer->setKeyManager(profileId, QSharedPointer<KeyManager>(manager));
}

void MainWindow::checkBrevantAccountForKeys(int profileId)
{
    Manager* manager = Manager::instance();
    bool ok = false;
    const Profile profile = manager->profile(profileId, &ok);
    if (!ok || !(profile.isProAccount() || profile.isHipaaAccount())) {
        return;
    }
    // The password of the first row opens the keystore, so an empty list has to be ruled out
    // before first() is called.
    const QList<ConnectionSettings> rows = manager->connectionSettingsList(profileId, &ok);
    if (!ok || rows.isEmpty()) {
        // Without a login password there is no keystore to open.
        l.error(this) << "Can't read the connection settings of profile with id =" << profileId;
        return;
    }
    const QString email = profile.email();
    checkForKeys(manager->microAdminAddress(email), manager->microAdminPort(email), email, rows.first().password(),
        profileId);
}

void MainWindow::checkForKeys(
    const QString& host, quint16 port, const QString& email, const QString& password, int profileId)
{
    const QSharedPointer<KeyManager> manager = KeystoreObserver::instance()->keyManager(profileId);
    if (!manager) {
        l.error(this) << "Can't get shared pointer of KeyManager for profile with id =" << profileId;
        return;
    }
    // The keystore is loaded once per manager. Later calls find it set and renew just the host and
    // port.
    if (manager->keyStore().isNull()) {
        KeyStore keyStore;
        keyStore.load(email, password);
        manager->setKeyStore(keyStore, true);
    }
    manager->setMicroAdminHost(host);
    manager->setMicroAdminPort(port);
}

// Acts only on the end of a transfer: the new status must be one of the five outcomes and the old
// one Uploading or Downloading. Downloading to Synced goes on, and so does Uploading to
// KeysMismatch; Synced to VerifyFailed stops.
void MainWindow::onSyncStatusChanged(KeyManager::KeySyncStatus oldStatus, KeyManager::KeySyncStatus newStatus)
{
    switch (newStatus) {
    case KeyManager::Synced:
    case KeyManager::VerifyFailed:
    case KeyManager::KeysMismatch:
    case KeyManager::UploadFailed:
    case KeyManager::DownloadFailed:
        break;
    default:
        return;
    }
    // sender() is null outside a signal delivery, so this slot cannot be called directly.
    auto* manager = qobject_cast<KeyManager*>(sender());
    if (!manager || manager->keyStore().isNull()) {
        l.error(this) << "void MainWindow::onSyncStatusChanged(KeyManager::KeySyncStatus,KeyManager::KeySyncStatus)"
                      << " - either sender is not KeyManager either KeyManager::keyStore() is null!";
        return;
    }
    const QString userName = manager->keyStore().userName();
    if (oldStatus != KeyManager::Uploading && oldStatus != KeyManager::Downloading) {
        return;
    }
    // The manager knows its account: the keystore's normalised name need not equal the stored address.
    const int profileId = manager->property(kPropertyProfileId).toInt();
    bool ok = false;
    const Profile profile = Manager::instance()->profile(profileId, &ok);
    if (!ok || !profile.isValid()) {
        l.error(this) << "Can't retrieve profile from DB. Email:" << userName;
        return;
    }
    // One retry per account at a time. If one is already running, freshly synced keys still
    // trigger a mailbox update, while the failure outcomes do nothing more.
    if (m_decryptingProfiles.contains(profileId)) {
        l.debug(this) << "Decrypting already in process for account:" << userName;
        if (newStatus == KeyManager::Synced) {
            updateMailboxFor(profile);
        }
        return;
    }
    l.info(this) << "Retry decrypting messages for account with email:" << userName << "id:" << profileId;
    // Marked before the retry starts: if it finished at once, a mark set afterwards would stay and
    // block later retries for this account.
    m_decryptingProfiles.insert(profileId, true);
    Manager::instance()->retryDecryptMessages(profileId);
    setStatusBarMessageNorm(tr("Decrypting..."));
}

void MainWindow::onKeystoreSettingsRequested(int profileId)
{
    showSettingsDialogFor(profileId, ManageKeysFormId);
}

void MainWindow::slotRetryDecryptFinished(int profileId)
{
    setStatusBarMessageNorm(QString());
    l.debug(this) << "Decrypt finished for profile: " << profileId;
    // Cleared before the manager check, so that a missing manager does not leave the account
    // marked as decrypting.
    m_decryptingProfiles.remove(profileId);
    if (!KeystoreObserver::instance()->keyManager(profileId)) {
        l.error(this) << "Key manager is NULL for profile:" << profileId;
        return;
    }
    updateMailboxByProfileId(profileId);
}
