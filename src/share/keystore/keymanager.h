#pragma once

#include "keystore.h"
#include "share/tools/multipartform.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QTimer>

class QNetworkReply;

namespace BrevantMail {
class RegistryAccessManager;
}

// Runs the key life cycle of one pro or HIPAA account: generates its key pair,
// publishes the public key to the home bridge's administration endpoint, checks
// with the registry that the registry's key is one of ours, and keeps an
// encrypted keystore copy on the home bridge. Lives on the GUI thread; the mail
// engine's threads only bind and read the keystore.
class KeyManager : public QObject
{
    Q_OBJECT

public:
    enum KeySyncStatus {
        NoKey = 0,
        Synced = 1,
        Verifying = 2,
        Uploading = 3,
        VerifyFailed = 4,
        KeysMismatch = 5,
        UserNotExist = 6,
        UploadFailed = 7,
        Downloading = 8,
        DownloadFailed = 9,
        WrongPassword = 10,
        EmptyKeystore = 11
    };
    Q_ENUM(KeySyncStatus)

    enum ImportError {
        NoKeyOnServer = 0,
        KeyMismatchError = 1,
        VerifyRetriesExhausted = 2,
        DownloadNetworkError = 3,
        DownloadParseError = 4,
        NoKeystoreOnServer = 5,
        KeystoreDigestMismatch = 6
    };
    Q_ENUM(ImportError)

    explicit KeyManager(QObject* parent = nullptr);
    ~KeyManager() override;

    KeyStore keyStore() const;
    KeySyncStatus syncStatus();
    void setSyncStatus(KeySyncStatus status);
    void setKeyStore(const KeyStore& keyStore, bool check);
    void closeKeyStore();
    void setMicroAdminHost(const QString& host);
    void setMicroAdminPort(quint16 port);
    bool deleteKeys();
    bool hasPrivateKeys() const;
    bool hasPrivateKeysOnServer() const;
    void setKeyActionDialogCanceled();

    // False (and logged) when the file could not be written whole.
    Q_INVOKABLE bool exportTo(QString fileName);
    Q_INVOKABLE void importFrom(QString fileName);

    // Size of generated keys (4096 by default); tests use small keys.
    static void setKeyBits(int bits);
    // First delay before a failed upload is repeated (10 s by default); later
    // delays double up to a limit.
    void setRetryInterval(int ms);
    // Tests only: trust these roots on the administration endpoint instead of
    // the built-in public root. Certificates are checked either way.
    static void setTrustedRootsForTesting(const QList<QSslCertificate>& roots);

public slots:
    void generateKeyPair();
    void generateKeyPairFinished();
    void checkTheKeyOnServer();
    void uploadKey();
    void uploadKeystoreToServer(QString password);
    void getKeystoreFromServer(QString password, bool needChangePassword = false);
    void onCheckKeystoreExistsOnServerFinished(QNetworkReply* reply);
    void checkKeystoreExistsOnServer();

private slots:
    void tryCheckTheKeyOnServer();
    void sendPublicKeyToServer();
    void handleRegistryReply();
    void onMultiPartFormFailed();
    void onMultiPartFormSuccess();
    void processDownloadKeystoreFinished(QNetworkReply* reply);
    void sslErrors(QList<QSslError> errors);
    void retryFailedUpload();

signals:
    void startActivity(QString label);
    void endActivity();
    void newKey();
    void syncStatusChanged(KeyManager::KeySyncStatus oldStatus, KeyManager::KeySyncStatus newStatus);
    void uploadFinished();
    void uploadFailure();
    void syncEmptyKeystoreOccurred();
    void requestKeystoreSettings(int profileId);
    void importFinished();
    void importFailure(KeyManager::ImportError importError);
    void getKeystoreFailure(KeyManager::ImportError importError);
    void getKeystoreFinished();
    void publicKeyUploaded();
    void getKeystoreFromServerFinished(QString password);
    void keystoreExistsOnServerChecked();
    void requestKeyAction();
    void requestSendReportAction(QString failedUrl);
    void requestNewPassword(QString oldPassword);

private:
    enum UploadKind { NoUpload, PublicKeyUpload, KeystoreUpload };

    void applyBinding(const KeyStore& keyStore, bool check);
    void handleUploadFailure();
    void takePendingPair(const KeyStore& store);
    void startUpload(UploadKind kind, const QString& url);
    bool runQueuedUpload();
    QString domain() const;
    QString adminBase() const;
    QNetworkReply* getKeystore(const char* slot);
    static QSslConfiguration adminSslConfiguration();

    KeySyncStatus m_status = NoKey;
    MultipartForm* m_multipartForm;
    BrevantMail::RegistryAccessManager* m_registry;
    QString m_microAdminHost;
    quint16 m_microAdminPort;
    QSslKey m_pendingPublicKey;
    QSslKey m_pendingPrivateKey;
    quint16 m_checkAttemptsLeft = 0;
    QTimer m_retryTimer;
    KeyStore m_keyStore;
    bool m_keystoreOnServer = true;
    bool m_newKey = false;
    mutable QMutex m_mutex;

    // The upload on the form, the keystore it was made for, and what a retry repeats.
    UploadKind m_uploading = NoUpload;
    KeyStore m_uploadKeyStore;
    UploadKind m_failedUpload = NoUpload;
    QString m_keystorePassword;
    UploadKind m_queuedUpload = NoUpload;
    QString m_queuedPassword;
    int m_retryBase;
    int m_retryDelay;
    bool m_reportAsked = false;
};

Q_DECLARE_METATYPE(KeyManager::KeySyncStatus)
Q_DECLARE_METATYPE(KeyManager::ImportError)
