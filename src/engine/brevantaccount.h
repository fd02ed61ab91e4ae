#pragma once

#include <QString>

// What the sign-in dialog found out about a service account being added: its address and
// login password, the owner's names and where its home bridge offers POP3 and SMTP.
class BrevantAccount
{
public:
    BrevantAccount() = default;
    BrevantAccount(const QString& email, const QString& password);

    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    QString firstName() const { return m_firstName; }
    void setFirstName(const QString& firstName) { m_firstName = firstName; }
    QString lastName() const { return m_lastName; }
    void setLastName(const QString& lastName) { m_lastName = lastName; }
    QString pop3Address() const { return m_pop3Address; }
    void setPop3Address(const QString& address) { m_pop3Address = address; }
    int pop3Port() const { return m_pop3Port; }
    void setPop3Port(int port) { m_pop3Port = port; }
    QString smtpAddress() const { return m_smtpAddress; }
    void setSmtpAddress(const QString& address) { m_smtpAddress = address; }
    int smtpPort() const { return m_smtpPort; }
    void setSmtpPort(int port) { m_smtpPort = port; }

private:
    QString m_email;
    QString m_password;
    QString m_firstName;
    QString m_lastName;
    QString m_pop3Address;
    int m_pop3Port = 0;
    QString m_smtpAddress;
    int m_smtpPort = 0;
};
