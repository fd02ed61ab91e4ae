#pragma once

#include "database/connectionsettings.h"
#include "engine/brevantaccount.h"
#include "protocols/protocolmanager.h"
#include "share/hbaccessmanager.h"
#include "share/registry/accounttype.h"

#include <QDialog>

class ConnectionTest;
class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Adds a service account: finds and connects the address's home bridge, tests the POP3 and
// then the SMTP login on the servers it offers, fetches a mobile owner's names and hands the
// account to the engine, which stores it.
class BrevantAccountDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BrevantAccountDialog(QWidget* parent = nullptr);
    ~BrevantAccountDialog() override;

    void setFirstStart(bool firstStart);
    const BrevantAccount& account() const { return m_account; }

public slots:
    void onOkBtnClicked();
    void changeStatus();
    void onHbConnected(QString pop3Address, int pop3Port, QString smtpAddress, int smtpPort, QString email);
    void onHbError(HBAccessManager::ErrorCode errorCode, QString error, QString email);
    void setProfileName(QString firstName, QString lastName);
    void saveBrevantAccount();
    void onShowPassword(int state);

private slots:
    void onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error);
    void onTestPassed();

private:
    void setupUi();
    void setBusy(bool busy);
    void requestAccountName();
    void listenToHomeBridge(bool listen);
    void warn(const QString& text);

    BrevantAccount m_account;
    AccountType m_type = AccountLookupFailed;
    ConnectionTest* m_test;
    bool m_waitingForHomeBridge = false;
    QLineEdit* m_loginLineEdit = nullptr;
    QLineEdit* m_passwordLineEdit = nullptr;
    QCheckBox* m_showPasswordCheckBox = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_okPushButton = nullptr;
    QPushButton* m_cancelPushButton = nullptr;
};
