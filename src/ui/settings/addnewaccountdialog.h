#pragma once

#include "database/connectionsettings.h"
#include "database/profile.h"
#include "protocols/protocolmanager.h"
#include "ui/settings/connectionsettingshelper.h"
#include "ui/settings/settingsform.h"

#include <QDialog>
#include <QList>

class AccountIdentityForm;
class ConnectionTest;
class QPushButton;
class QStackedWidget;
class ServerSettingsForm;

// Creates an external POP3/SMTP account in two pages, identity and servers. With automatic
// configuration it tests the provider's servers for the address's domain and stores the
// account when both logins pass; otherwise the user fills or checks the server page.
class AddNewAccountDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AddNewAccountDialog(QWidget* parent = nullptr);

    void setDefaults();
    // The stored account, once the wizard was accepted.
    const Profile& getProfile() const { return m_profile; }

public slots:
    void showNextForm();
    void showPrevForm();
    void setNextPrevFinishActiveStatus(int index);
    void createNewAccount();
    void onConnectionsOk();
    void onConnectionError(ConnectionDirection direction, QString reason);
    void onAutoConfigureStateChanged(int state);

private slots:
    void onAutoTestFailed(ConnectionSettings::Direction direction, ProtocolManager::ProtocolError error);

private:
    void setupUi();
    void initStackedWidget();
    void clearStackedWidget();
    // The identity page's checks and the provider defaults, then `next`; the wizard stays put
    // when a check fails. The registry's part runs off the window's thread.
    void checkIdentityPage(void (AddNewAccountDialog::*next)());
    bool alreadyExists(const QString& email);
    // Runs `work` (a registry question) off the window's thread behind a busy dialog, then `done`.
    template<typename Work, typename Done> void lookUp(const QString& label, Work work, Done done);
    void takeIdentity();
    void setConnectionSettings();
    void showServerPage();
    void showSuggestedServerPage();
    void checkConnection();
    void addNewProfile();
    void storeProfile(Profile profile);
    bool readConnectionSettingsList(QList<ConnectionSettings>* list);

    Profile m_profile;
    Connection m_connection;
    QString m_userName;
    QString m_password;
    ConnectionTest* m_test;
    bool m_lookingUp = false;
    AccountIdentityForm* m_identityForm = nullptr;
    ServerSettingsForm* m_serverForm = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    QPushButton* m_pushButtonPrev = nullptr;
    QPushButton* m_pushButtonNext = nullptr;
    QPushButton* m_pushButtonCancel = nullptr;
    QPushButton* m_pushButtonFinish = nullptr;
};
