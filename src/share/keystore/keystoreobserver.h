#pragma once

#include "share/keystore/keymanager.h"
#include "share/tools/report/sendreport.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class QWidget;

// Name of the dynamic property that carries a key manager's account id.
constexpr const char kPropertyProfileId[] = "profileId";

// The process-wide table of the accounts' key managers, and the place where a
// key manager's requests for the user's attention become dialogs.
class KeystoreObserver : public QObject
{
    Q_OBJECT

public:
    static KeystoreObserver* instance();

    QSharedPointer<KeyManager> keyManager(int profileId);
    void setKeyManager(int profileId, const QSharedPointer<KeyManager>& manager);
    void unsetKeyManager(int profileId);
    void clearKeyManagers();
    void setParentWidgetForDialogs(QWidget* parent);

    bool generateKeyPair(KeyManager* manager);
    void syncKeystore(KeyManager* manager);
    void syncKeystoreInteractive(KeyManager* manager);

    // Tests point the problem report at a fake endpoint.
    SendReport& reportSender() { return m_sendReport; }

public slots:
    void getNewPassword(const QString& oldPassword);
    void requestKeyAction();
    void requestSendReportAction(const QString& failedUrl);
    void onSendReportFinished(bool error);
    void onPublicKeyUploaded();
    void onSyncEmptyKeystoreOccurred();

private:
    KeystoreObserver();
    ~KeystoreObserver() override;

    KeyManager* senderKeyManager();
    void disconnectManager(KeyManager* manager);
    bool isRegistered(const KeyManager* manager);

    QMutex* m_mutex;
    QHash<int, QSharedPointer<KeyManager>> m_keyManagers;
    SendReport m_sendReport;
    QPointer<QWidget> m_parentWidget;
    // The manager whose report runs; guarded, since it may go away meanwhile.
    QPointer<KeyManager> m_reportKeyManager;

    static KeystoreObserver* m_instance;
};
