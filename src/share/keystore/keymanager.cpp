/*
 * Keeps an account's key pair in step between the local keystore, the registry and the home
 * bridge's admin endpoint. A check asks the registry for the published key and ends in a match, a
 * reported mismatch or a fresh pair generated on a worker thread. A new pair stays pending until
 * the endpoint accepts its public half, and only then enters the keystore. Uploads share one form,
 * so one runs at a time, one more can wait, and failures are retried with growing delays. The
 * bound keystore is guarded by a mutex; the remaining state belongs to the manager's own thread.
 */
#include "keymanager.h"

#include "keystorecopy.h"
#include "rsakeys.h"
#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "share/ssldata.h"
#include "share/tools/log/logger.h"
#include "share/tools/securerandom.h"
#include "utils.h"

#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>
#include <QtConcurrent>

static Log::Logger l("KeyManager");

using namespace BrevantMail;

namespace {
const quint16 kDefaultAdminPort = 446;
// In milliseconds, as QTimer takes it.
const int kRetryInterval = 10000;
// Retries of a failure streak back off up to this many times the first delay.
const int kRetryBackoffLimit = 32;
// Counts requests in total, the first included: the counter goes 4, 3, 2, 1, 0 and the fourth
// failed reply ends the check.
const quint16 kCheckAttempts = 4;
const char kPublicKeyPath[] = "/microadmin/update-public-key";
const char kUploadKeystorePath[] = "/microadmin/upload-keystore";
const char kGetKeystorePath[] = "/microadmin/get-keystore";
const char kVerifyLabel[] = "Trying to verify the key on server";
// Dynamic properties that carry the caller's arguments on the network reply until its finished
// handler reads them.
const char kPasswordProperty[] = "password";
const char kNeedChangePasswordProperty[] = "need_change_password";

// Shared by all managers in the process; a change counts from the next generated pair on.
int g_keyBits = 4096;
// A flag of its own, so that an empty list of roots is also a valid override.
bool g_trustOverridden = false;
QList<QSslCertificate> g_trustedRoots;
} // namespace

KeyManager::KeyManager(QObject* parent)
    : QObject(parent)
    , m_multipartForm(new MultipartForm(this))
    , m_registry(new RegistryAccessManager)
    , m_microAdminPort(kDefaultAdminPort)
    , m_retryBase(kRetryInterval)
    , m_retryDelay(kRetryInterval)
{
    // Registered so that signals carrying these enums can cross threads through queued
    // connections.
    qRegisterMetaType<KeyManager::KeySyncStatus>("KeyManager::KeySyncStatus");
    qRegisterMetaType<KeyManager::ImportError>("KeyManager::ImportError");
    connect(m_multipartForm, &MultipartForm::fail, this, &KeyManager::onMultiPartFormFailed);
    connect(m_multipartForm, &MultipartForm::success, this, &KeyManager::onMultiPartFormSuccess);
    // Slots run in the order they were connected, so the handlers above have updated the status
    // and the upload state before endActivity goes out.
    connect(m_multipartForm, &MultipartForm::fail, this, &KeyManager::endActivity);
    connect(m_multipartForm, &MultipartForm::success, this, &KeyManager::endActivity);
    connect(&m_retryTimer, &QTimer::timeout, this, &KeyManager::retryFailedUpload);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kRetryInterval);
    l.debug(this) << "KeyManager::KeyManager(QObject *)";
}

KeyManager::~KeyManager()
{
    l.warn(this) << "Remove KeyManager";
    // The registry manager has no QObject parent here, so it must be deleted by hand.
    delete m_registry;
}

void KeyManager::setKeyBits(int bits)
{
    g_keyBits = bits;
}

// Sets both the first delay and the current one, which ends any backoff reached so far. Keep ms at
// or below 33554431: a delay at its limit of 32 times the base is doubled once more before it is
// capped, and 64 times the base must still fit an int.
void KeyManager::setRetryInterval(int ms)
{
    m_retryBase = ms;
    m_retryDelay = ms;
    m_retryTimer.setInterval(ms);
}

void KeyManager::setTrustedRootsForTesting(const QList<QSslCertificate>& roots)
{
    g_trustOverridden = true;
    g_trustedRoots = roots;
}

QSslConfiguration KeyManager::adminSslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This list replaces the default roots instead of adding to them, so a server whose
    // certificate chains to none of these fails the handshake.
    configuration.setCaCertificates(g_trustOverridden ? g_trustedRoots : SslData::instance()->getDigiCACertificates());
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

// Returns a copy made under the lock, so worker threads may call it and then use the result
// without holding the mutex.
KeyStore KeyManager::keyStore() const
{
    QMutexLocker locker(&m_mutex);
    return m_keyStore;
}

KeyManager::KeySyncStatus KeyManager::syncStatus()
{
    return m_status;
}

// Emits only on a real change. The field is set before the signal goes out, so a slot that calls
// syncStatus() already sees the new value.
void KeyManager::setSyncStatus(KeySyncStatus status)
{
    if (status == m_status) {
        return;
    }
    const KeySyncStatus old = m_status;
    m_status = status;
    emit syncStatusChanged(old, status);
}

// Binds a keystore from any thread. The binding is visible at once, while pending keys, the check
// and newKey follow on the manager's thread, later if the caller is a worker. A null keystore is
// bound too, but without a check or a newKey signal.
void KeyManager::setKeyStore(const KeyStore& keyStore, bool check)
{
    {
        // The lock must end with this block, because applyBinding() takes it again through
        // keyStore().
        QMutexLocker locker(&m_mutex);
        l.debug(this) << "void KeyManager::setKeyStore(const KeyStore &, bool)";
        m_keyStore = keyStore;
    }
    if (keyStore.isNull()) {
        return;
    }
    if (QThread::currentThread() == thread()) {
        applyBinding(keyStore, check);
        return;
    }
    // A worker only needs the binding; the rest belongs to the key manager's thread.
    QMetaObject::invokeMethod(
        this, [this, keyStore, check] { applyBinding(keyStore, check); }, Qt::QueuedConnection);
}

void KeyManager::applyBinding(const KeyStore& keyStore, bool check)
{
    if (keyStore != this->keyStore()) {
        return; // bound to another keystore meanwhile
    }
    // Makes the keystore's own pair the pending one, so uploadKey() publishes it. With no private
    // key in the keystore, an earlier pending pair stays as it was.
    const QList<QSslKey> privateKeys = keyStore.privateKeys();
    if (!privateKeys.isEmpty()) {
        m_pendingPublicKey = keyStore.publicKey();
        m_pendingPrivateKey = privateKeys.first();
    }
    if (check) {
        checkTheKeyOnServer();
    }
    emit newKey();
}

// Drops the binding, the planned retry and the waiting upload with their passwords. An upload
// already on its way is not cancelled: m_uploading and m_uploadKeyStore stay, so its result can
// still be handled for the keystore it began with.
void KeyManager::closeKeyStore()
{
    l.debug(this) << "void KeyManager::closeKeyStore()";
    {
        QMutexLocker locker(&m_mutex);
        m_keyStore = KeyStore();
    }
    // Done after the lock is released, since slots of the status signal may call keyStore().
    setSyncStatus(NoKey);
    m_retryTimer.stop();
    m_failedUpload = NoUpload;
    m_queuedUpload = NoUpload;
    m_keystorePassword.clear();
    m_queuedPassword.clear();
    m_retryDelay = m_retryBase;
    m_reportAsked = false;
}

void KeyManager::setMicroAdminHost(const QString& host)
{
    l.debug(this) << "void KeyManager::setMicroAdminHost(const QString &)";
    m_microAdminHost = host;
}

void KeyManager::setMicroAdminPort(quint16 port)
{
    l.debug(this) << "void KeyManager::setMicroAdminPort(quint16)";
    m_microAdminPort = port;
}

bool KeyManager::deleteKeys()
{
    m_multipartForm->cancel();
    // The cancelled upload must not count as running, or later uploads would wait in the queue
    // behind it.
    m_uploading = NoUpload;
    QMutexLocker locker(&m_mutex);
    return m_keyStore.deleteKeys();
}

bool KeyManager::hasPrivateKeys() const
{
    return !keyStore().privateKeys().isEmpty();
}

// Sends no request: this is the last known answer, set by a successful keystore upload or by
// checkKeystoreExistsOnServer().
bool KeyManager::hasPrivateKeysOnServer() const
{
    return m_keystoreOnServer;
}

void KeyManager::setKeyActionDialogCanceled()
{
    // The status is often KeysMismatch already, and setting it again would emit nothing. The
    // detour through Verifying makes listeners get a change that ends in KeysMismatch.
    setSyncStatus(Verifying);
    setSyncStatus(KeysMismatch);
}

bool KeyManager::exportTo(QString fileName)
{
    l.debug(this) << "bool KeyManager::exportTo(const QString &)"
                  << ", fileName=" << fileName;
    if (!keyStore().exportTo(fileName)) {
        l.error(this) << "Failed to export keystore to " << fileName;
        return false;
    }
    return true;
}

void KeyManager::importFrom(QString fileName)
{
    l.debug(this) << "void KeyManager::importFrom(const QString &)"
                  << ", fileName=" << fileName;
    KeyStore store = keyStore();
    if (!store.importFrom(fileName)) {
        l.error(this) << "Failed to import keystore from " << fileName;
    }
    takePendingPair(store);
}

// Makes the pair pending without sending it; a later upload does that. The public key and the
// first private key must belong together, since addKey() later receives them as one pair. A store
// without private keys leaves the pending pair alone.
void KeyManager::takePendingPair(const KeyStore& store)
{
    const QList<QSslKey> privateKeys = store.privateKeys();
    if (!privateKeys.isEmpty()) {
        m_pendingPublicKey = store.publicKey();
        m_pendingPrivateKey = privateKeys.first();
    }
    l.debug(this) << "keystore size after import: " << privateKeys.size();
}

QString KeyManager::domain() const
{
    const QString userName = keyStore().userName();
    const int at = userName.indexOf(QLatin1Char('@'));
    // With the '@' at index 3 the domain starts at index 4; a user name without '@' gives an empty
    // domain.
    return at < 0 ? QString() : userName.mid(at + 1);
}

QString KeyManager::adminBase() const
{
    // A host that was set explicitly wins; otherwise the domain of the account's address serves as
    // the admin host.
    const QString host = m_microAdminHost.isEmpty() ? domain() : m_microAdminHost;
    return QStringLiteral("https://%1:%2").arg(host).arg(m_microAdminPort);
}

// ---- Registry check

void KeyManager::checkTheKeyOnServer()
{
    l.debug(this) << "void KeyManager::checkTheKeyOnServer()";
    if (keyStore().isNull()) {
        l.error(this) << "No keystore to check";
        return;
    }
    // Refilled here and not in tryCheckTheKeyOnServer(), which also runs for each repeat and would
    // otherwise never use the attempts up.
    m_checkAttemptsLeft = kCheckAttempts;
    emit startActivity(QString::fromLatin1(kVerifyLabel));
    tryCheckTheKeyOnServer();
}

void KeyManager::tryCheckTheKeyOnServer()
{
    l.debug(this) << "void KeyManager::tryCheckTheKeyOnServer()";
    setSyncStatus(Verifying);
    QVariantMap parameters;
    parameters.insert(QLatin1String(RegistryConstants::kEmail), keyStore().userName());
    RegistryReply* reply = m_registry->sendRequest(RegistryRequest(RequestDomainUserKey, parameters), Asynchronous);
    // Owned here too, so a check still running when the manager goes is not leaked.
    reply->setParent(this);
    // Both outcomes lead to one handler, which tells them apart by the reply code.
    connect(reply, &RegistryReply::finished, this, &KeyManager::handleRegistryReply);
    connect(reply, &RegistryReply::error, this, &KeyManager::handleRegistryReply);
}

// Decides how a check goes on. An unknown user or a missing key leads to a new pair, a different
// key is left to the user through requestKeyAction, and an equal key means Synced. Other reply
// codes use up one attempt and ask again until none is left.
void KeyManager::handleRegistryReply()
{
    auto* reply = qobject_cast<RegistryReply*>(sender());
    if (!reply) {
        return;
    }
    const RegistryRequestType type = reply->requestType();
    const RegistryReplyCodes code = reply->replyCode();
    const QString text = reply->getReply();
    // Type, code and text are read first; the deletion is deferred because the reply is still
    // emitting the signal that led here.
    reply->deleteLater();
    if (type != RequestDomainUserKey) {
        return;
    }
    KeyStore store = keyStore();
    // The keystore may have been closed while the request ran; without this, a pair would be
    // generated for no account.
    if (store.isNull()) {
        l.debug(this) << "Keystore closed while its key was checked";
        return;
    }
    if (code == ReplyUserNotExists) {
        setSyncStatus(UserNotExist);
        generateKeyPair();
        return;
    }
    if (code == ReplyOk) {
        const QByteArray pem = RegistryReplyParser::getDomainUserKey(text);
        // Text that does not parse as an RSA public key gives a null key and is handled below like
        // an absent one.
        const QSslKey key = pem.isEmpty() ? QSslKey() : QSslKey(pem, QSsl::Rsa, QSsl::Pem, QSsl::PublicKey);
        emit endActivity();
        if (key.isNull()) {
            l.info(this) << "No key on server generating new key pair";
            emit importFailure(NoKeyOnServer);
            generateKeyPair();
        } else if (!store.verifyPublicKey(key)) {
            l.debug(this) << "Key mismatch";
            l.trace(this) << "The key on server" << key.toPem();
            setSyncStatus(KeysMismatch);
            emit importFailure(KeyMismatchError);
            emit requestKeyAction();
            l.debug(this) << "requestKeyAction signal generated";
        } else {
            setSyncStatus(Synced);
            l.info(this) << "Public key matches the one on server";
            emit importFinished();
        }
        return;
    }
    if (m_checkAttemptsLeft > 0) {
        --m_checkAttemptsLeft;
    }
    if (m_checkAttemptsLeft == 0) {
        setSyncStatus(VerifyFailed);
        emit importFailure(VerifyRetriesExhausted);
        return;
    }
    tryCheckTheKeyOnServer();
}

// ---- Key generation

void KeyManager::generateKeyPair()
{
    SecureRandom::secureInitOpensslRand();
    auto* watcher = new QFutureWatcher<RsaKeys::Pair>(this);
    // Connected before setFuture(), so that even a future that finishes at once is noticed.
    connect(watcher, &QFutureWatcher<RsaKeys::Pair>::finished, this, &KeyManager::generateKeyPairFinished);
    // A local copy for the worker, which then never reads the global while setKeyBits() may be
    // writing it.
    const int bits = g_keyBits;
    QFuture<RsaKeys::Pair> future = QtConcurrent::run([bits] { return RsaKeys::generate(bits); });
    l.warn(this) << "set future";
    watcher->setFuture(future);
}

void KeyManager::generateKeyPairFinished()
{
    l.warn(this) << "future finished";
    auto* watcher = dynamic_cast<QFutureWatcher<RsaKeys::Pair>*>(sender());
    if (!watcher) {
        return;
    }
    const RsaKeys::Pair pair = watcher->result();
    watcher->deleteLater();
    if (pair.publicKey.isNull() || pair.privateKey.isNull()) {
        l.error(this) << "Key generation failed";
        emit uploadFailure();
        return;
    }
    // Only pending for now: the pair enters the keystore in onMultiPartFormSuccess(), so a refused
    // upload leaves the keystore unchanged.
    m_pendingPublicKey = pair.publicKey;
    m_pendingPrivateKey = pair.privateKey;
    // Stays set across failed tries, so publicKeyUploaded is emitted once, when a public key
    // upload finally succeeds.
    m_newKey = true;
    sendPublicKeyToServer();
}

// ---- Uploads

void KeyManager::uploadKey()
{
    l.debug(this) << "void KeyManager::uploadKey()";
    if (m_pendingPublicKey.isNull()) {
        m_pendingPublicKey = keyStore().publicKey();
    }
    if (m_pendingPublicKey.isNull()) {
        emit uploadFailure();
        return;
    }
    sendPublicKeyToServer();
}

// Publishes the pending public key, or the keystore's own if none is pending. It serves first
// tries, retries and queued runs alike, so it looks the key up anew each time.
void KeyManager::sendPublicKeyToServer()
{
    l.debug(this) << "void KeyManager::sendPublicKeyToServer()";
    if (m_pendingPublicKey.isNull()) {
        m_pendingPublicKey = keyStore().publicKey();
    }
    if (m_pendingPublicKey.isNull()) {
        // An empty key would replace the account's published key with nothing.
        l.error(this) << "No public key to publish";
        emit uploadFailure();
        return;
    }
    if (m_uploading != NoUpload) {
        // The queue is one slot holding just the kind of upload, so a later request replaces the
        // one waiting. The key is picked when the upload runs, which makes it the newest pending
        // one.
        m_queuedUpload = PublicKeyUpload;
        return;
    }
    setSyncStatus(Uploading);
    l.debug(this) << "Sending newly generated key"
                  << "domain=" << domain();
    const QString url = adminBase() + QLatin1String(kPublicKeyPath);
    l.debug(this) << "url=" << url;
    emit startActivity(tr("Uploading public key to server..."));
    m_multipartForm->clear();
    const QByteArray key = encodeUnderscoreBase64(m_pendingPublicKey.toPem());
    l.debug(this) << "key=" << key;
    m_multipartForm->addAttribute(QStringLiteral("key"), QString::fromLatin1(key));
    startUpload(PublicKeyUpload, url);
}

// Encrypts the whole keystore with the given password, writes the result to a temporary file and
// sends that through the form. The password is kept in m_keystorePassword until the upload
// succeeds or the keystore is closed, because a retry builds the copy again.
void KeyManager::uploadKeystoreToServer(QString password)
{
    l.debug(this) << "void KeyManager::uploadKeystoreToServer(QString)";
    KeyStore store = keyStore();
    const QList<QSslKey> privateKeys = store.privateKeys();
    if (privateKeys.isEmpty()) {
        l.error(this) << "You don't have any keys for synchronization. Please generate a new key or use a different "
                         "synchronization location (file or security cloud)";
        setSyncStatus(EmptyKeystore);
        emit uploadFailure();
        emit endActivity();
        emit syncEmptyKeystoreOccurred();
        return;
    }
    if (m_uploading != NoUpload) {
        m_queuedUpload = KeystoreUpload;
        m_queuedPassword = password;
        return;
    }
    setSyncStatus(Uploading);
    l.debug(this) << "Upload keystore to server"
                  << "domain=" << domain();
    const QString url = adminBase() + QLatin1String(kUploadKeystorePath);
    l.debug(this) << "url=" << url;
    emit startActivity(tr("Uploading keystore to server..."));
    // With the keystore's own pair pending, the success handler finds equal public keys and does
    // not add the pair a second time.
    m_pendingPublicKey = store.publicKey();
    m_pendingPrivateKey = privateKeys.first();
    m_keystorePassword = password;

    m_multipartForm->clear();
    const QByteArray copy = KeystoreCopy::make(store.toString().toLatin1(), password.toUtf8());
    l.debug(this) << "encrypted keystore size: " << copy.size();
    const QString fileName = keyStoreDirPath() + QUuid::createUuid().toString();
    QFile file(fileName);
    // QFile buffers its writes, so a full disk may show only at flush(); without that test a
    // truncated copy could be sent.
    if (!file.open(QIODevice::WriteOnly) || file.write(copy) != copy.size() || !file.flush()) {
        l.error(this) << "Cannot write the keystore copy to " << fileName;
        file.close();
        QFile::remove(fileName);
        // No upload has started, but handleUploadFailure() reads the kind from here, and the retry
        // must repeat the keystore upload and not the public key one.
        m_uploading = KeystoreUpload;
        handleUploadFailure();
        m_uploading = NoUpload;
        // The form was never sent and emits nothing, so the activity begun above has to be ended
        // here.
        emit endActivity();
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    m_multipartForm->addFile(QStringLiteral("keystore"), fileName, QStringLiteral("application/octet-stream"), true);
    startUpload(KeystoreUpload, url);
}

void KeyManager::startUpload(UploadKind kind, const QString& url)
{
    KeyStore store = keyStore();
    // Set before send(), so that an outcome reported at any later moment finds the kind and the
    // keystore it belongs to.
    m_uploading = kind;
    m_uploadKeyStore = store;
    // The upload carries the login password: the endpoint must prove who it is.
    m_multipartForm->setPeerVerification(adminSslConfiguration());
    m_multipartForm->send(url, MultipartForm::Put, store.userName(), store.password());
}

// Runs when the single-shot timer fires. Both branches take their input from kept state: the
// stored password or the pending key.
void KeyManager::retryFailedUpload()
{
    if (m_failedUpload == KeystoreUpload) {
        uploadKeystoreToServer(m_keystorePassword);
    } else {
        sendPublicKeyToServer();
    }
}

// Starts the waiting upload, if there is one, and tells the caller so. It also stops the retry
// timer, since the failed upload gives way to the queued one.
bool KeyManager::runQueuedUpload()
{
    const UploadKind queued = m_queuedUpload;
    // Emptied before the upload method is called, as that method may fill the slot again.
    m_queuedUpload = NoUpload;
    if (queued == KeystoreUpload) {
        const QString password = m_queuedPassword;
        m_queuedPassword.clear();
        m_retryTimer.stop();
        uploadKeystoreToServer(password);
        return true;
    }
    if (queued == PublicKeyUpload) {
        m_retryTimer.stop();
        sendPublicKeyToServer();
        return true;
    }
    return false;
}

// Finishes an upload whose request went through. The body still has to confirm it: without both
// "200" and "OK" in the text, the upload counts as failed and is retried.
void KeyManager::onMultiPartFormSuccess()
{
    const UploadKind kind = m_uploading;
    const QString response = m_multipartForm->response();
    // The reply's body is the endpoint's business: its size is enough to follow the exchange.
    l.trace(this) << "void KeyManager::onMultiPartFormSuccess()"
                  << "response size=" << response.size();
    if (!response.contains(QLatin1String("200")) || !response.contains(QLatin1String("OK"))) {
        handleUploadFailure();
        return;
    }
    // Released before any signal below, so a slot that starts a new upload is not queued behind
    // this finished one.
    m_uploading = NoUpload;
    KeyStore store = m_uploadKeyStore;
    m_uploadKeyStore = KeyStore();
    // After a generated pair the keystore still has its old public key, so the two differ and the
    // pair is added. After a keystore upload the pending key came from that same keystore, so
    // nothing is added.
    if (!m_pendingPublicKey.isNull() && !m_pendingPrivateKey.isNull() && store.publicKey() != m_pendingPublicKey) {
        // The home bridge accepted the new key: only now is it ours to keep. The
        // keystore is the one the upload was made for, even if closed since.
        if (store.isNull()) {
            l.error(this) << "Accepted key has no keystore to go to";
        } else {
            if (!store.addKey(m_pendingPublicKey, m_pendingPrivateKey)) {
                // Kept in memory: the next write of the keystore stores it.
                l.error(this) << "The accepted key could not be written to the keystore file";
            }
            emit newKey();
        }
    }
    // The failure streak ends here: the next failure waits the base delay again and may ask about
    // a report again.
    m_failedUpload = NoUpload;
    m_retryDelay = m_retryBase;
    m_reportAsked = false;
    m_retryTimer.stop();
    setSyncStatus(Synced);
    // Cleared only after the pair was stored above; from here uploadKey() falls back to the
    // keystore's own key.
    m_pendingPublicKey = QSslKey();
    m_pendingPrivateKey = QSslKey();
    emit uploadFinished();
    if (kind == KeystoreUpload) {
        m_keystorePassword.clear();
        m_keystoreOnServer = true;
    }
    if (kind == PublicKeyUpload && m_newKey) {
        m_newKey = false;
        emit publicKeyUploaded();
    }
    // A queued upload goes first and replaces the check below, which would compare keys while that
    // upload is changing them.
    if (runQueuedUpload()) {
        return;
    }
    if (kind == KeystoreUpload) {
        checkTheKeyOnServer();
    }
}

void KeyManager::onMultiPartFormFailed()
{
    handleUploadFailure();
}

// Common end of failed requests, refused bodies and copies that could not be written. Callers must
// leave m_uploading set, because the kind to retry is read from it before it is reset.
void KeyManager::handleUploadFailure()
{
    const UploadKind kind = m_uploading;
    m_uploading = NoUpload;
    m_uploadKeyStore = KeyStore();
    setSyncStatus(UploadFailed);
    l.error(this) << "Error code: " << int(m_multipartForm->errorCode());
    l.error(this) << "Network error code: " << int(m_multipartForm->networkErrorCode());
    // The network code counts only when the form itself reports a network error. An unknown host
    // is taken as a connection problem, so no report is offered for it.
    const bool hostNotFound = m_multipartForm->errorCode() == MultipartForm::FormNetworkError
        && m_multipartForm->networkErrorCode() == QNetworkReply::HostNotFoundError;
    if (hostNotFound) {
        l.error(this) << "Host not Found. Failed to upload public key to the server. Check your internet connection.";
    } else if (!m_reportAsked) {
        // One question per failure streak, not one per retry.
        m_reportAsked = true;
        emit requestSendReportAction(m_multipartForm->url());
    }
    m_failedUpload = kind;
    if (!runQueuedUpload()) {
        // With the base of 10000 ms the waits are 10, 20, 40, 80, 160 and 320 seconds, then 320
        // each time, as 32 times the base is the limit. The current delay is used first and
        // doubled afterwards.
        m_retryTimer.start(m_retryDelay);
        m_retryDelay = qMin(m_retryDelay * 2, m_retryBase * kRetryBackoffLimit);
    }
    emit uploadFailure();
}

// ---- Downloads

QNetworkReply* KeyManager::getKeystore(const char* slot)
{
    const KeyStore store = keyStore();
    auto* manager = new QNetworkAccessManager(this);
    connect(manager, SIGNAL(finished(QNetworkReply*)), this, slot);
    QNetworkRequest request(QUrl(adminBase() + QLatin1String(kGetKeystorePath)));
    request.setSslConfiguration(adminSslConfiguration());
    const QString credentials = QStringLiteral("%1:%2").arg(store.userName(), store.password());
    // Sent with the first request, without waiting for the server to ask for credentials.
    request.setRawHeader("Authorization", "Basic " + credentials.toLatin1().toBase64());
    QNetworkReply* reply = manager->get(request);
    connect(reply, &QNetworkReply::sslErrors, this, &KeyManager::sslErrors);
    return reply;
}

// Only logs. As ignoreSslErrors() is not called, Qt aborts the request and the finished slot sees
// an error.
void KeyManager::sslErrors(QList<QSslError> errors)
{
    for (const QSslError& error : qAsConst(errors)) {
        l.error(this) << "Ssl error: " << int(error.error()) << ":" << error.errorString();
    }
}

void KeyManager::getKeystoreFromServer(QString password, bool needChangePassword)
{
    l.debug(this) << "void KeyManager::getKeystoreFromServer(QString, bool)";
    setSyncStatus(Downloading);
    l.debug(this) << "Download keystore from server"
                  << "domain=" << domain();
    l.debug(this) << "url=" << adminBase() + QLatin1String(kGetKeystorePath);
    emit startActivity(tr("Downloading keystore from server..."));
    QNetworkReply* reply = getKeystore(SLOT(processDownloadKeystoreFinished(QNetworkReply*)));
    // Setting these after the request started is early enough: finished arrives through the event
    // loop, not during this call.
    reply->setProperty(kPasswordProperty, password.toUtf8());
    reply->setProperty(kNeedChangePasswordProperty, needChangePassword);
}

// Turns the reply into keys merged with the local keystore: check the transfer, parse the JSON,
// decrypt the copy with the password, import it. Each failure sets a status, emits
// getKeystoreFailure and leaves the keys unmerged.
void KeyManager::processDownloadKeystoreFinished(QNetworkReply* reply)
{
    l.debug(this) << "void KeyManager::processDownloadKeystoreFinished(QNetworkReply *)";
    reply->deleteLater();
    // The reply is still valid here, since deleteLater() waits for control to return to the event
    // loop.
    reply->manager()->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        l.error(this) << "Download keystore error: error code - " << int(reply->error()) << " error string - "
                      << reply->errorString();
        setSyncStatus(DownloadFailed);
        emit getKeystoreFailure(DownloadNetworkError);
        return;
    }
    const QByteArray body = reply->readAll();
    const QString password = QString::fromUtf8(reply->property(kPasswordProperty).toByteArray());
    const bool needChangePassword = reply->property(kNeedChangePasswordProperty).toBool();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        l.error(this) << "Error occurred while parsing json data: " << parseError.errorString();
        setSyncStatus(DownloadFailed);
        emit getKeystoreFailure(DownloadParseError);
        return;
    }
    const QJsonObject object = document.object();
    // Hands the password on, either to ask for a new one or to report the end. Capturing it by
    // reference is fine only because the lambda never outlives this call.
    const auto finish = [this, &password, needChangePassword] {
        if (needChangePassword) {
            emit requestNewPassword(password);
        } else {
            emit getKeystoreFromServerFinished(password);
        }
    };
    // An "error" member means that the account has no stored keystore. It is reported as a
    // failure, yet finish() still runs so that the caller can carry on with its password;
    // getKeystoreFinished is not emitted.
    if (object.contains(QLatin1String("error"))) {
        l.error(this) << "No exported keystore for this user";
        setSyncStatus(EmptyKeystore);
        emit getKeystoreFailure(NoKeystoreOnServer);
        finish();
        return;
    }
    bool opened = false;
    const QByteArray text
        = KeystoreCopy::open(object.value(QLatin1String("keystore")).toString(), password.toUtf8(), &opened);
    if (!opened) {
        l.error(this) << "Decrypted keystore data hash not equal original keystore data hash";
        setSyncStatus(WrongPassword);
        emit getKeystoreFailure(KeystoreDigestMismatch);
        return;
    }
    // Merged from memory: the opened copy never lies in a file of its own.
    KeyStore store = keyStore();
    if (!store.importText(text)) {
        // Uploading the local keystore now would replace the copy with fewer keys.
        l.error(this) << "Failed to merge the downloaded keystore";
        setSyncStatus(DownloadFailed);
        emit getKeystoreFailure(DownloadNetworkError);
        return;
    }
    // The merged keystore's pair becomes pending before the signals, so a slot that uploads at
    // once sends the right key.
    takePendingPair(store);
    finish();
    emit getKeystoreFinished();
}

void KeyManager::checkKeystoreExistsOnServer()
{
    l.debug(this) << "void KeyManager::checkKeystoreExistsOnServer()";
    l.debug(this) << "Downloading keystore from server";
    getKeystore(SLOT(onCheckKeystoreExistsOnServerFinished(QNetworkReply*)));
}

// Emits keystoreExistsOnServerChecked on every path, so a waiting caller always gets its answer.
// After a network or parse error the flag keeps its former value, and hasPrivateKeysOnServer()
// then returns the older result.
void KeyManager::onCheckKeystoreExistsOnServerFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    reply->manager()->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        l.error(this) << "Check keystore on server error: error code - " << int(reply->error()) << " error string - "
                      << reply->errorString();
        emit keystoreExistsOnServerChecked();
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        l.error(this) << "void KeyManager::onCheckKeystoreExistsOnServerFinished(QNetworkReply *)"
                      << "Error occurred while parsing json data: " << parseError.errorString();
        emit keystoreExistsOnServerChecked();
        return;
    }
    // Looks only for the "error" member; the keystore is neither decrypted nor imported, so no
    // password is needed.
    m_keystoreOnServer = !document.object().contains(QLatin1String("error"));
    emit keystoreExistsOnServerChecked();
}
