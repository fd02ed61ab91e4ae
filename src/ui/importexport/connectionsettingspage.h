#pragma once

#include "database/connectionsettings.h"

#include <QWizardPage>

class DbManager;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The external POP3 server: host (the remembered ones offered), port, security, user name
// and password; filled from the address as "pop." and its domain, the address as user name.
class ConnectionSettingsPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit ConnectionSettingsPage(QWidget* parent = nullptr);
    ~ConnectionSettingsPage() override;

    void setProfileId(int profileId) { m_profileId = profileId; }
    void setEmailAddress(const QString& address);
    ConnectionSettings connectionSettings() const;

    bool isComplete() const override { return m_complete; }
    bool validatePage() override { return m_complete; }
    int nextId() const override { return 3; }

private slots:
    void validateSettings();

private:
    void fillSecurityComboBox();
    void fillServerComboBox();
    void fillByEmailAddress();

    DbManager* m_db;
    QComboBox* m_serverComboBox;
    QSpinBox* m_portSpinBox;
    QComboBox* m_securityComboBox;
    QLineEdit* m_usernameLineEdit;
    QLineEdit* m_passwordLineEdit;
    int m_profileId = 0;
    QString m_emailAddress;
    bool m_complete = false;
};
