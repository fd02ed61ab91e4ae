#pragma once

#include "database/connectionsettings.h"
#include "database/profile.h"
#include "fakeregistry.h"
#include "trywait.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class Manager;

namespace EngineTest {

// The real engine as the application runs it: its own temporary per-user folder (set through
// XDG_DATA_HOME and XDG_CONFIG_HOME before anything reads them), an application password,
// the log written to files, the registry lookups on a FakeRegistry, and the facade started
// with its background threads. Make one before the first use of any path or singleton.
class E2eFixture
{
public:
    static const QByteArray kAppPassword;

    E2eFixture();
    ~E2eFixture();
    E2eFixture(const E2eFixture&) = delete;
    E2eFixture& operator=(const E2eFixture&) = delete;

    // Starts the facade and waits for its started(); false with the reason in `error`.
    bool start(QString* error = nullptr, int msec = kTryWaitMs);
    // Deletes the facade: every background thread has ended when it returns.
    void stop();

    Manager* manager() const { return m_manager; }
    FakeRegistry& registry() { return m_registry; }
    // The application's folder under the temporary per-user folder (data, logs, keys, config).
    QString appFolder() const;
    // Every file under the temporary per-user folder and the working folder.
    QStringList allFiles() const;

    // Adds the account and its server rows (their account id is set here); its id, 0 on failure.
    int addAccount(Profile profile, QList<ConnectionSettings> servers);
    // An external account: POP3 and SMTP (none for port 0) on 127.0.0.1 with one user and password each.
    int addExternalAccount(const QString& email, quint16 pop3Port, const QString& pop3User,
        const QString& pop3Password, quint16 smtpPort, const QString& smtpUser, const QString& smtpPassword,
        ConnectionSettings::ConnectionType smtpType = ConnectionSettings::StartTls);

    // Fetches the account's mailbox and waits for the fetch's end and `expected` stored messages
    // (they may be stored after the session ended); `stored` gets their ids, `errors` each error text.
    bool fetch(int profileId, int expected, QList<int>* stored = nullptr, QStringList* errors = nullptr,
        int msec = 60000);
    // Sends one Outbox message and waits for its report; false on an error report or time-out.
    bool send(int profileId, int emailId, int msec = 60000, QString* error = nullptr);

private:
    std::unique_ptr<QTemporaryDir> m_home;
    FakeRegistry m_registry;
    Manager* m_manager = nullptr;
};

} // namespace EngineTest
