#pragma once

#include "database/connectionsettings.h"
#include "protocols/protocolmanager.h"
#include "ui/settings/settingsform.h"

#include <QList>
#include <QWidget>

class ConnectionTest;
class QLineEdit;
class QPushButton;

// A service account's login password: its servers come from the home bridge, so only the
// password can change. A new password is stored in both server rows only after it passed a
// login test of both servers.
class BrevantAuthenticationForm : public QWidget
{
    Q_OBJECT

public:
    explicit BrevantAuthenticationForm(QWidget* parent = nullptr);

    void fillUi();
    // Stores the password when it passed a test, otherwise tests it and stores it if it passes.
    void applyChanges();
    bool isPasswordChanged() const { return m_passwordChanged; }
    // The last try to store the tested password was refused.
    bool isStoreFailed() const { return m_storeFailed; }
    // The last test passed, with the password that the field holds now.
    bool isConnectionCheckedSuccessfully() const;
    bool isConnectionCheckedFromApplyBtn() const { return m_connectionCheckedFromApplyBtn; }
    bool isTestRunning() const;

signals:
    void connectionsOk();
    void connectionError(ConnectionDirection direction, const QString& errorText);
    void applyEnabledChanged(bool enabled);

public slots:
    void onPasswordEdited(const QString& password);
    void onCheckConnectionBtnClicked();

private slots:
    void onTestPassed();
    void onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error);

private:
    void setupUi();
    void setButtonsEnabled(bool enabled);
    void checkConnection();
    void saveConnectionsToDb();
    bool serverRows(ConnectionSettings* incoming, ConnectionSettings* outgoing) const;

    QList<ConnectionSettings> m_connectionSettings;
    ConnectionTest* m_test;
    QString m_testedPassword;
    bool m_connectionCheckedSuccessfully = false;
    bool m_connectionCheckedFromApplyBtn = false;
    bool m_passwordChanged = false;
    bool m_storeFailed = false;
    QLineEdit* m_usernameLineEdit = nullptr;
    QLineEdit* m_passwordLineEdit = nullptr;
    QPushButton* m_checkConnectionBtn = nullptr;
};
