#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running instance per identity: the instance that holds the lock file listens on
// a local socket; any later one finds the lock taken and can hand it a text message. An instance
// that is ending stops listening, says so, and holds the lock until it is gone, so that a later
// one can tell it from a running one and wait for it.
//
// Lock and socket lie in the user's private runtime folder (owned by the user, mode 0700), where
// no other user can take their names, answer in the instance's place or keep it from listening.
// Without such a folder there is no single instance: every start runs.
class InstancePeer : public QObject
{
    Q_OBJECT

public:
    // How a hand-over went.
    enum HandOver {
        Taken, // the running instance took the message
        NotListening, // nobody accepted the connection, and the holder did not say it is ending
        Ending, // nobody accepted the connection: the holder is ending
        NoAnswer // the connection came up but the message was not taken in time
    };

    InstancePeer(const QString& id, QObject* parent = nullptr);
    ~InstancePeer() override;

    // The identity of the executable at that path for the current user.
    static QString defaultId(const QString& executablePath);

    QString id() const { return m_id; }
    // Where the running instance listens, as this process reaches it.
    QString socketPath() const { return m_socketPath; }
    // True when another instance holds the lock.
    bool isClient() const { return !m_primary; }
    // Takes the lock when its holder is gone, and listens from then on; true when this is the
    // running instance (then and ever after).
    bool takeOver();
    // Hands the text to the running instance; true once it has taken it. An instance that holds
    // the lock but does not listen yet is tried again until the time-out.
    bool sendMessage(const QString& message, int timeout);
    // One try: one connection, the text and the wait for its acknowledgement.
    HandOver handOver(const QString& message, int timeout);
    // The instance is ending: later starts find nobody listening and are told it ends. It keeps
    // the lock.
    void stopListening();

signals:
    void messageReceived(const QString& message);

private slots:
    void onNewConnection();

private:
    void listen();
    void readMessage(QLocalSocket* socket);

    QString m_id;
    QString m_socketPath;
    // Present while the holder of the lock is ending.
    QString m_endingPath;
    // The runtime folder, open while the socket is reached through it (its path is too long for
    // a socket's name); -1 otherwise.
    int m_folder = -1;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_primary = false;
    bool m_ending = false;
};
