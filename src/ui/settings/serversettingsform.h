#pragma once

#include "database/connectionsettings.h"
#include "protocols/protocolmanager.h"
#include "ui/settings/settingsform.h"

#include <QList>
#include <QSet>
#include <QWidget>

class ConnectionTest;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// An external account's incoming POP3 and outgoing SMTP server, each with host, port, security,
// user name and password; it tests both logins and reports the outcome. Its owner stores it.
class ServerSettingsForm : public QWidget
{
    Q_OBJECT

public:
    explicit ServerSettingsForm(QWidget* parent = nullptr);

    void fillUi();
    // The incoming row first, the outgoing row second.
    void readFromUi(QList<ConnectionSettings>* list) const;
    bool validateFilledData();
    void setDefaults();
    // Fills both servers for a new account, both over SSL/TLS.
    void setSettings(const QString& username, const QString& password, const QString& incomingHost,
        int incomingPort, const QString& outgoingHost, int outgoingPort);
    // The same, but a field the user changed since the last setSettings() keeps what was typed.
    void suggestSettings(const QString& username, const QString& password, const QString& incomingHost,
        int incomingPort, const QString& outgoingHost, int outgoingPort);
    bool isCheckedConnection() const { return m_checkedConnection; }
    void setCheckedConnection(bool checked) { m_checkedConnection = checked; }
    void checkConnection();
    bool isTestRunning() const;
    QString username() const;

signals:
    void inputDataChanged(int profileId, int widgetId);
    void connectionsOk();
    void connectionError(ConnectionDirection direction, QString reason);

public slots:
    void setChangedStatus();
    void validateServerName();
    void onCheckConnectionBtnClicked();

private slots:
    void onTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error);

private:
    void setupUi();
    void connections();
    void setIndexQuietly(QComboBox* box, int data);
    void setPortQuietly(QSpinBox* box, int port);
    void writeInConnectionSettingsToUi(const ConnectionSettings& settings);
    void writeOutConnectionSettingsToUi(const ConnectionSettings& settings);
    void readInConnectionSettingsFromUi(ConnectionSettings* settings) const;
    void readOutConnectionSettingsFromUi(ConnectionSettings* settings) const;
    void fillNewAccount(const QString& username, const QString& password, const QString& incomingHost, int incomingPort,
        const QString& outgoingHost, int outgoingPort, bool keepEdited);

    int m_incomingId = -1;
    int m_outgoingId = -1;
    bool m_checkedConnection = true;
    // The fields the user changed since the page was last filled for a new account.
    QSet<const QObject*> m_edited;
    ConnectionTest* m_test;

    QComboBox* m_incomingServerTypeComboBox = nullptr;
    QLineEdit* m_incomingServerEdit = nullptr;
    QSpinBox* m_incomingPortSpinBox = nullptr;
    QComboBox* m_incomingSecurityComboBox = nullptr;
    QLineEdit* m_incomingUsernameEdit = nullptr;
    QLineEdit* m_incomingPasswordEdit = nullptr;
    QLineEdit* m_outgoingServerEdit = nullptr;
    QSpinBox* m_outgoingPortSpinBox = nullptr;
    QComboBox* m_outgoingSecurityComboBox = nullptr;
    QLineEdit* m_outgoingUsernameEdit = nullptr;
    QLineEdit* m_outgoingPasswordEdit = nullptr;
    QPushButton* m_checkConnectionButton = nullptr;
};
