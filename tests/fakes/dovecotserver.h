#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real POP3 server for tests: Debian's Dovecot, started on 127.0.0.1 with
// free ports and a throw-away configuration in a temporary folder (its own
// base, state and log places, one passwd-file user, a Maildir, POP3 with
// STLS on one port and POP3S on another, a test certificate).
class DovecotServer
{
public:
    static const char* const kUser;
    static const char* const kPassword;

    DovecotServer();
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    static QString executable();

    // False with the reason in `error` when the server did not come up.
    bool start(QString* error);
    void stop();

    quint16 pop3Port() const { return m_pop3Port; }
    quint16 pop3sPort() const { return m_pop3sPort; }

    // Puts one message file into the mailbox's "new" folder; `path` gets where (until it is fetched).
    bool addMessage(const QByteArray& content, QString* path = nullptr);
    // Message files in the mailbox ("new" and "cur").
    int messageCount() const;
    QByteArray log() const { return m_log; }

private:
    bool writeConfiguration(QString* error);
    bool waitUntilListening(QString* error);
    bool giveToMailUser(const QString& path) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_pop3Port = 0;
    quint16 m_pop3sPort = 0;
    uint m_uid = 0;
    uint m_gid = 0;
    int m_messages = 0;
};
