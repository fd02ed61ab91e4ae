#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running instance per identity: the instance that holds the lock file listens on
// a local socket; any later one finds the lock taken and can hand it a text message.
class InstancePeer : public QObject
{
    Q_OBJECT

public:
    InstancePeer(const QString& id, QObject* parent = nullptr);
    ~InstancePeer() override;

    // The identity of the executable at that path for the current user.
    static QString defaultId(const QString& executablePath);

    QString id() const { return m_id; }
    // True when another instance holds the lock.
    bool isClient() const { return !m_primary; }
    // Hands the text to the running instance; true once it has taken it.
    bool sendMessage(const QString& message, int timeout);

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    void readMessage(QLocalSocket* socket);

    QString m_id;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_primary = false;
};
