#pragma once

#include "testpki.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

class FakeRegistryServer;

// A stand-in for the service's registry: a TLS line server on 127.0.0.1 with
// its own test CA, running in a thread of its own so that synchronous
// exchanges of the test thread are served. It answers each request line with
// a scripted reply and records every line it receives.
class FakeRegistry
{
public:
    enum Mode {
        Normal, // the whole reply at once
        ReplyAndClose, // the whole reply, then closes the connection
        Fragments, // the reply in three parts with short pauses between them
        Delay, // the reply after delay() ms
        Silent, // never answers
        Mute, // accepts the connection and never says a word, not even the TLS greeting
        Close, // closes the connection instead of answering
        ForeignCa // presents a certificate from a CA the client does not know
    };

    FakeRegistry();
    ~FakeRegistry();

    // Makes the CAs, writes the CA file and starts listening on 127.0.0.1:0.
    bool start();
    quint16 port() const { return m_port; }
    QString caFile() const;

    // Writes config.cfg with the registry endpoint and CA file, as a user
    // pointing the client at another registry would.
    bool writeConfig(const QString& configFilePath) const;

    // The reply for one exact request line (CR LF is added when missing).
    void setReply(const QString& requestLine, const QString& reply);
    // The reply for every line without a reply of its own.
    void setDefaultReply(const QString& reply);
    void setMode(Mode mode);
    void setDelay(int ms);
    // The pause between the parts of a reply in Fragments mode.
    void setFragmentGap(int ms);

    QStringList requests() const;
    int connectionCount() const;
    void clearRecords();

private:
    friend class FakeRegistryServer;
    struct State
    {
        mutable QMutex mutex;
        QHash<QString, QString> replies;
        QString defaultReply = QStringLiteral("FAILED_INVALID_COMMAND");
        Mode mode = Normal;
        int delay = 200;
        int fragmentGap = 40;
        QStringList requests;
        int connections = 0;
    };

    State m_state;
    TestPki::Identity m_ca;
    TestPki::Identity m_identity;
    TestPki::Identity m_foreignIdentity;
    QTemporaryDir m_dir;
    QThread m_thread;
    FakeRegistryServer* m_server = nullptr;
    quint16 m_port = 0;
};
