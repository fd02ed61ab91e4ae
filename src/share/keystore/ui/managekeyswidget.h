/*
 * Declares a panel that shows one key manager at a time and sends its signals on to the outside.
 */
#pragma once

#include "share/keystore/keymanager.h"

#include <QPointer>
#include <QWidget>

class Ui_ManageKeysWidget;

// The key page of one pro or HIPAA account: a view on its key manager.
class ManageKeysWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManageKeysWidget(QWidget* parent = nullptr);
    ~ManageKeysWidget() override;

    // The panel does not take ownership; the caller keeps the manager alive.
    void setKeyManager(KeyManager* manager);
    KeyManager* keyManager() const;
    void setMicroAdminHost(const QString& host);
    void setMicroAdminPort(quint16 port);
    void setKeyStore(const KeyStore& store);
    void closeKeyStore();
    bool deleteKeys();

signals:
    // This signal and the next three are relayed from the current manager.
    void startActivity(QString label);
    void endActivity();
    void newKey();
    void keyImported();
    // Sent when the status becomes Synced.
    void keyMatched(QString username);
    void failedToVerifyKey();

private slots:
    void onGenerateKeyPairButtonClicked();
    void onSyncKeystoreButtonClicked();
    void onCheckKeyButtonClicked();
    void onStatusChanged(KeyManager::KeySyncStatus oldStatus, KeyManager::KeySyncStatus newStatus);
    void updateUi();

private:
    void attach();
    void detach();

    Ui_ManageKeysWidget* m_ui;
    // Becomes null when the manager is destroyed elsewhere, so test it before use.
    QPointer<KeyManager> m_keyManager;
};
