/*
 * Keeps a mutex-guarded table of key managers by profile id and turns their signals into dialogs,
 * whose answers go back as calls on the same manager. Registering a manager connects its signals
 * to the slots here, and taking it out of the table cuts them again. The slots find their manager
 * through sender(), so they have to be started by a signal and not by a plain call. One shared
 * report sender serves the bug reports; the manager a report belongs to is remembered until the
 * report has finished.
 */
#include "keystoreobserver.h"

#include "share/keystore/ui/keyactiondialog.h"
#include "share/keystore/ui/keygendialog.h"
#include "share/keystore/ui/passworddialog.h"
#include "share/keystore/ui/selectlocationdialog.h"
#include "share/tools/controls/dialogseam.h"
#include "share/tools/log/appender.h"
#include "share/tools/log/logger.h"
#include "share/tools/report/asyncziptool.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

static Log::Logger l("KeystoreObserver");

namespace {
// Property on the report sender that names the manager while its report runs; it is emptied when
// the report has finished.
const char kPropertyKeyManager[] = "key_manager";
const char kKeyStoreExtension[] = ".kst";
const char kReportTemplate[] = "Failed to upload the public key to registry using url - %1";
} // namespace

KeystoreObserver* KeystoreObserver::m_instance = nullptr;

KeystoreObserver* KeystoreObserver::instance()
{
    static QMutex mutex;
    if (!m_instance) {
        QMutexLocker locker(&mutex);
        if (!m_instance) {
            m_instance = new KeystoreObserver();
        }
    }
    return m_instance;
}

KeystoreObserver::KeystoreObserver()
    : m_mutex(new QMutex)
    , m_sendReport(this)
{
    // Connected once, because the same sender object is used again for later reports.
    connect(&m_sendReport, &SendReport::finished, this, &KeystoreObserver::onSendReportFinished);
}

KeystoreObserver::~KeystoreObserver()
{
    delete m_mutex;
}

// An unknown id gives a null pointer and adds no entry. The shared pointer keeps the manager alive
// for the caller even if it is taken out of the table meanwhile.
QSharedPointer<KeyManager> KeystoreObserver::keyManager(int profileId)
{
    QMutexLocker locker(m_mutex);
    return m_keyManagers.value(profileId);
}

// The manager must not be null, since its raw pointer is the sender in the connections below.
void KeystoreObserver::setKeyManager(int profileId, const QSharedPointer<KeyManager>& manager)
{
    QMutexLocker locker(m_mutex);
    KeyManager* raw = manager.data();
    // The manager is connected to itself: a finished download leads straight on to an upload, with
    // no slot of this class in between.
    connect(raw, &KeyManager::getKeystoreFromServerFinished, raw, &KeyManager::uploadKeystoreToServer);
    connect(raw, &KeyManager::requestNewPassword, this, &KeystoreObserver::getNewPassword);
    connect(raw, &KeyManager::requestKeyAction, this, &KeystoreObserver::requestKeyAction);
    connect(raw, &KeyManager::requestSendReportAction, this, &KeystoreObserver::requestSendReportAction);
    connect(raw, &KeyManager::publicKeyUploaded, this, &KeystoreObserver::onPublicKeyUploaded);
    connect(raw, &KeyManager::syncEmptyKeystoreOccurred, this, &KeystoreObserver::onSyncEmptyKeystoreOccurred);
    m_keyManagers.insert(profileId, manager);
}

// Null receiver and method drop the connections of these six signals to whatever object listens,
// including the manager's own link from download to upload. Signals not named here stay connected,
// so a panel showing the manager still gets its status changes. A signal newly connected in
// setKeyManager() needs its line here too.
void KeystoreObserver::disconnectManager(KeyManager* manager)
{
    disconnect(manager, &KeyManager::getKeystoreFromServerFinished, nullptr, nullptr);
    disconnect(manager, &KeyManager::requestNewPassword, nullptr, nullptr);
    disconnect(manager, &KeyManager::requestKeyAction, nullptr, nullptr);
    disconnect(manager, &KeyManager::requestSendReportAction, nullptr, nullptr);
    disconnect(manager, &KeyManager::publicKeyUploaded, nullptr, nullptr);
    disconnect(manager, &KeyManager::syncEmptyKeystoreOccurred, nullptr, nullptr);
}

void KeystoreObserver::unsetKeyManager(int profileId)
{
    QMutexLocker locker(m_mutex);
    // take() gives a null pointer for an unknown id, which makes a second call harmless. The local
    // reference keeps the manager alive while it is disconnected, and is released before the
    // mutex.
    const QSharedPointer<KeyManager> manager = m_keyManagers.take(profileId);
    if (manager) {
        disconnectManager(manager.data());
    }
}

void KeystoreObserver::clearKeyManagers()
{
    QMutexLocker locker(m_mutex);
    // The managers are disconnected before the table lets go of them, because others may still
    // hold references and keep them alive. qAsConst stops the loop from detaching the hash.
    for (const QSharedPointer<KeyManager>& manager : qAsConst(m_keyManagers)) {
        disconnectManager(manager.data());
    }
    m_keyManagers.clear();
    KeyStore::clearCache();
}

void KeystoreObserver::setParentWidgetForDialogs(QWidget* parent)
{
    // Held in a QPointer, so after the widget's destruction the dialogs open without a parent
    // instead of with a dangling one.
    m_parentWidget = parent;
}

// Compares addresses and does not look into the manager passed in.
bool KeystoreObserver::isRegistered(const KeyManager* manager)
{
    QMutexLocker locker(m_mutex);
    for (const QSharedPointer<KeyManager>& registered : qAsConst(m_keyManagers)) {
        if (registered.data() == manager) {
            return true;
        }
    }
    return false;
}

// sender() is set just while a slot runs in answer to a signal; in a direct call it is null. The
// callers take a null result as a reason to stop.
KeyManager* KeystoreObserver::senderKeyManager()
{
    auto* manager = qobject_cast<KeyManager*>(sender());
    if (!manager) {
        l.error(this) << "Cannot cast sender() to KeyManager";
    }
    return manager;
}

// An upload follows whatever the user answers. With the old password "abc", cancelling or
// confirming an empty field uploads under "abc", while entering "xyz" uploads under "xyz".
void KeystoreObserver::getNewPassword(const QString& oldPassword)
{
    l.trace(this) << "void KeystoreObserver::getNewPassword(const QString&)";
    KeyManager* manager = senderKeyManager();
    if (!manager) {
        return;
    }
    bool accepted = false;
    const QString newPassword = DialogSeam::getText(nullptr, QCoreApplication::applicationName(),
        tr("Enter new password"), QLineEdit::Password, QString(), &accepted);
    if (!accepted) {
        l.debug(this) << "void KeystoreObserver::getNewPassword(const QString&)"
                      << " not ok";
        manager->uploadKeystoreToServer(oldPassword);
    } else if (newPassword.isEmpty()) {
        l.debug(this) << "void KeystoreObserver::getNewPassword(const QString&)"
                      << " new password is empty - use old password";
        manager->uploadKeystoreToServer(oldPassword);
    } else {
        l.debug(this) << "void KeystoreObserver::getNewPassword(const QString&)"
                      << " use new password";
        manager->uploadKeystoreToServer(newPassword);
    }
}

void KeystoreObserver::requestKeyAction()
{
    KeyManager* manager = senderKeyManager();
    if (!manager) {
        return;
    }
    const KeyStore store = manager->keyStore();
    l.debug(this) << "opening dialog for:" << store.userName();
    // Uploading is offered just when the store has a public key that could be sent.
    const KeyActionDialog::Action action
        = KeyActionDialog::requestAction(m_parentWidget, store.userName(), !store.publicKey().isNull());
    l.debug(this) << "action selected:" << action;
    switch (action) {
    case KeyActionDialog::NoAction:
        return;
    case KeyActionDialog::SyncKeystoreAction:
        syncKeystore(manager);
        return;
    case KeyActionDialog::GenerateKeyAction:
        generateKeyPair(manager);
        return;
    case KeyActionDialog::UploadPublicKeyAction:
        manager->uploadKey();
        return;
    // Reached by CancelAction, the one enum value without a case of its own: the user is told what
    // declining means.
    default:
        DialogSeam::messageBox(m_parentWidget, QMessageBox::Information, QCoreApplication::applicationName(),
            tr("Attention! You won't be able to receive encrypted messages"), QMessageBox::Ok);
        return;
    }
}

void KeystoreObserver::requestSendReportAction(const QString& failedUrl)
{
    KeyManager* manager = senderKeyManager();
    if (!manager) {
        return;
    }
    const QMessageBox::StandardButton answer
        = DialogSeam::messageBox(m_parentWidget, QMessageBox::Question, QCoreApplication::applicationName(),
            tr("Failed to upload public key to server. Do you want to submit the bug report?"),
            QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    const QString text = QString::fromLatin1(kReportTemplate).arg(failedUrl);
    // Opens an activity that onSendReportFinished() closes again, on success as well as on error.
    emit manager->startActivity(tr("Submitting bug report..."));
    m_sendReport.zipFiles(Log::appender()->logsDirPath(), QLatin1String(ZipFilesAttibutes::kLogFileExtension),
        QLatin1String(ZipFilesAttibutes::kZipFileLogEntry));
    m_sendReport.setUserName(manager->keyStore().userName());
    m_sendReport.setProperty(kPropertyKeyManager, QVariant::fromValue<QObject*>(manager));
    // Set before send(), so that the finish handler can find the manager however early it runs.
    m_reportKeyManager = manager;
    m_sendReport.send(text);
}

void KeystoreObserver::onSendReportFinished(bool error)
{
    l.debug(this) << "void KeystoreObserver::onSendReportFinished(bool)";
    if (error) {
        l.error(this) << "send report finished with error errorString=" << m_sendReport.errorString();
    } else {
        l.info(this) << "send report finished successfully";
    }
    // The manager is copied and the members are emptied before the signal goes out, so a listener
    // that starts another report does not have its new values wiped.
    KeyManager* manager = m_reportKeyManager.data();
    m_reportKeyManager.clear();
    m_sendReport.setProperty(kPropertyKeyManager, QVariant());
    // A manager that was removed from the table meanwhile is no longer reached.
    if (manager && isRegistered(manager)) {
        emit manager->endActivity();
    }
}

void KeystoreObserver::onPublicKeyUploaded()
{
    KeyManager* manager = senderKeyManager();
    if (manager) {
        syncKeystoreInteractive(manager);
    }
}

void KeystoreObserver::onSyncEmptyKeystoreOccurred()
{
    DialogSeam::messageBox(m_parentWidget, QMessageBox::Information, QCoreApplication::applicationName(),
        tr("You don't have any keys for synchronization. Please generate a new key or use a "
           "different synchronization location (local file)"),
        QMessageBox::Ok);
    KeyManager* manager = senderKeyManager();
    if (!manager) {
        return;
    }
    // A missing or non-numeric property reads as 0, so the settings are requested just for a
    // positive id.
    const int profileId = manager->property(kPropertyProfileId).toInt();
    if (profileId > 0) {
        emit manager->requestKeystoreSettings(profileId);
    }
}

void KeystoreObserver::syncKeystoreInteractive(KeyManager* manager)
{
    const QMessageBox::StandardButton answer = DialogSeam::messageBox(nullptr, QMessageBox::Question, QString(),
        tr("Newly generated key is not synced. Do you want to sync it now?"),
        tr("If keys are not synced you can lose your last generated keys."), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        syncKeystore(manager);
    }
}

// False means the entropy dialog was not confirmed and the manager was left untouched. True means
// that generation was asked for; the manager's own outcome is not part of the result.
bool KeystoreObserver::generateKeyPair(KeyManager* manager)
{
    if (!KeyGenDialog::generate(m_parentWidget)) {
        return false;
    }
    manager->generateKeyPair();
    return true;
}

void KeystoreObserver::syncKeystore(KeyManager* manager)
{
    // Comes before the dialogs because the password dialog's options depend on what the manager
    // knows about keys on the server.
    manager->checkKeystoreExistsOnServer();
    SelectLocationDialog location(nullptr);
    if (location.exec() != QDialog::Accepted) {
        return;
    }
    if (location.useCloud()) {
        PasswordDialog passwordDialog(nullptr);
        // A forgotten password means replacing the server copy with the local keys, so keys must
        // exist on both sides. Changing the password starts from the server copy alone.
        passwordDialog.setForgotPasswordEnabled(manager->hasPrivateKeysOnServer() && manager->hasPrivateKeys());
        passwordDialog.setChangePasswordEnabled(manager->hasPrivateKeysOnServer());
        if (passwordDialog.exec() != QDialog::Accepted) {
            return;
        }
        // The forgotten password path skips the download, as the old copy could not be decrypted,
        // and uploads under the new password. The other two begin with a download and differ in
        // the flag.
        if (passwordDialog.isForgotPassword()) {
            manager->uploadKeystoreToServer(passwordDialog.newPassword());
        } else if (passwordDialog.isChangePassword()) {
            manager->getKeystoreFromServer(passwordDialog.password(), true);
        } else {
            manager->getKeystoreFromServer(passwordDialog.password(), false);
        }
        return;
    }
    // No overwrite question is asked, because an existing file is read first and then written
    // again.
    QString fileName = DialogSeam::getSaveFileName(m_parentWidget, tr("Select Key Store File"), QDir::homePath(),
        tr("Key Store Files (*.kst)"), QFileDialog::DontConfirmOverwrite);
    if (fileName.isEmpty()) {
        return;
    }
    // The test is case-sensitive: "keys" becomes "keys.kst", "keys.kst" stays, and "keys.KST"
    // becomes "keys.KST.kst".
    if (!fileName.endsWith(QLatin1String(kKeyStoreExtension))) {
        fileName += QLatin1String(kKeyStoreExtension);
    }
    // Import has to come before export; the other way round, the file would be overwritten before
    // its keys had been read.
    manager->importFrom(fileName);
    if (!manager->exportTo(fileName)) {
        DialogSeam::messageBox(m_parentWidget, QMessageBox::Warning, QCoreApplication::applicationName(),
            tr("The key store could not be written to %1.").arg(QDir::toNativeSeparators(fileName)), QMessageBox::Ok);
    }
    // Runs after a failed export too, since the key on the server does not depend on the local
    // file.
    manager->checkTheKeyOnServer();
}
