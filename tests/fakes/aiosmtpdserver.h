#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real SMTP server for tests: Debian's aiosmtpd (python3-aiosmtpd) run by
// our harness script with /usr/bin/python3 on 127.0.0.1 and a free port.
// STARTTLS (a test certificate) is required before AUTH; AUTH PLAIN and LOGIN
// are checked against one user; every received message is kept as a file.
class AiosmtpdServer
{
public:
    static const char* const kUser;
    static const char* const kPassword;

    AiosmtpdServer();
    ~AiosmtpdServer();
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

    // False with the reason in `error` when the server did not come up.
    bool start(QString* error);
    void stop();

    quint16 port() const { return m_port; }

    // Received messages so far, in order of arrival.
    int messageCount() const;
    // The bytes of message `index` (from 0) as received, dot-stuffing undone.
    QByteArray message(int index) const;
    // The envelope recipients of message `index`.
    QStringList recipients(int index) const;
    QString messagePath(int index) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
