/*
 * Serves scripted replies over TLS from a worker thread while the test thread changes the script.
 * The two sides meet in State: setters and getters lock its mutex, and the socket handlers copy
 * what they need under that lock before touching the socket. The mode is read once per connection,
 * to pick the certificate and decide on the handshake, and again for each request line, to pick
 * the way of answering. start() has to succeed before the port or the written config is of use,
 * and the destructor takes the server down inside its own thread.
 */
#include "fakeregistry.h"

#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <openssl/crypto.h>

namespace {
constexpr int kFragments = 3;
} // namespace

class FakeRegistryServer : public QTcpServer
{
public:
    FakeRegistryServer(FakeRegistry::State* state, const TestPki::Identity& own, const TestPki::Identity& foreign)
        : m_state(state)
        , m_own(own)
        , m_foreign(foreign)
    { }

protected:
    // Runs in the server's thread, where listen() was called. The socket is kept as a child and
    // never queued as a pending connection, so nextPendingConnection() has nothing to return.
    void incomingConnection(qintptr descriptor) override
    {
        FakeRegistry::Mode mode;
        {
            QMutexLocker locker(&m_state->mutex);
            ++m_state->connections;
            mode = m_state->mode;
        }
        auto* socket = new QSslSocket(this);
        const TestPki::Identity& identity = mode == FakeRegistry::ForeignCa ? m_foreign : m_own;
        socket->setLocalCertificate(identity.certificate);
        socket->setPrivateKey(identity.key);
        // The connection is already counted at this point, even if its descriptor can't be used.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QSslSocket::readyRead, socket, [this, socket]() { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Lets the handshake go on when the socket reports certificate errors about the peer.
        connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [socket]() { socket->ignoreSslErrors(); });
        // In Mute mode the link stays at the bare TCP stage, so a client waiting for the handshake
        // gets no answer.
        if (mode != FakeRegistry::Mute) {
            socket->startServerEncryption();
        }
    }

private:
    void onReadyRead(QSslSocket* socket)
    {
        // One readyRead may bring several lines or only part of one; an unfinished line stays in
        // the socket's buffer until the rest arrives.
        while (socket->canReadLine()) {
            QString line = QString::fromLatin1(socket->readLine());
            // Replies are keyed by the bare line, so "PING\r\n" has to become "PING" before the
            // lookup.
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
                line.chop(1);
            }
            FakeRegistry::Mode mode;
            QString reply;
            int delay;
            int gap;
            {
                // The request is recorded before its reply is written, so a test that has read the
                // reply also finds the line in requests().
                QMutexLocker locker(&m_state->mutex);
                m_state->requests.append(line);
                mode = m_state->mode;
                reply = m_state->replies.value(line, m_state->defaultReply);
                delay = m_state->delay;
                gap = m_state->fragmentGap;
            }
            if (!reply.endsWith(QLatin1Char('\n'))) {
                reply += QStringLiteral("\r\n");
            }
            answer(socket, mode, reply.toUtf8(), delay, gap);
        }
    }

    void answer(QSslSocket* socket, FakeRegistry::Mode mode, const QByteArray& reply, int delay, int gap)
    {
        // The timers below fire after this method has returned, when the client may have gone; the
        // pointer turns null once the socket is deleted.
        QPointer<QSslSocket> guard(socket);
        switch (mode) {
        case FakeRegistry::Normal:
        case FakeRegistry::ForeignCa:
            socket->write(reply);
            break;
        case FakeRegistry::ReplyAndClose:
            socket->write(reply);
            // Closing waits until the written reply has gone out, so the client still gets all of
            // it.
            socket->disconnectFromHost();
            break;
        case FakeRegistry::Delay:
            QTimer::singleShot(delay, socket, [guard, reply]() {
                if (guard) {
                    guard->write(reply);
                }
            });
            break;
        case FakeRegistry::Fragments: {
            // Rounds up so that three parts cover the whole reply: 10 bytes give a size of 4 and
            // parts of 4, 4 and 2. A very short reply leaves the last part empty.
            const int size = (reply.size() + kFragments - 1) / kFragments;
            for (int i = 0; i < kFragments; ++i) {
                const QByteArray part = reply.mid(i * size, size);
                // With a gap of 40 the parts leave at 0, 40 and 80 ms; the flush keeps one part
                // from waiting in the buffer and joining the next.
                QTimer::singleShot(i * gap, socket, [guard, part]() {
                    if (guard) {
                        guard->write(part);
                        guard->flush();
                    }
                });
            }
            break;
        }
        case FakeRegistry::Silent:
        case FakeRegistry::Mute:
            break;
        case FakeRegistry::Close:
            socket->disconnectFromHost();
            break;
        }
    }

    // Belongs to the FakeRegistry, which deletes this server before its own members go.
    FakeRegistry::State* m_state;
    TestPki::Identity m_own;
    TestPki::Identity m_foreign;
};

FakeRegistry::FakeRegistry() = default;

FakeRegistry::~FakeRegistry()
{
    if (m_server) {
        // The thread's OpenSSL state goes with the server, before wait() returns: left to the
        // thread's exit handlers, it may still be held when the test process ends.
        QMetaObject::invokeMethod(
            m_server,
            [this]() {
                // Deleted here because the server and its sockets live in this thread, and their
                // notifiers and timers must not be torn down from another one.
                delete m_server;
                OPENSSL_thread_stop();
            },
            Qt::BlockingQueuedConnection);
    }
    // Also fine when start() failed early: a thread that never ran has nothing to wait for.
    m_thread.quit();
    m_thread.wait();
}

bool FakeRegistry::start()
{
    if (!m_dir.isValid()) {
        return false;
    }
    // Both certificates are made with the same names, so in ForeignCa mode the issuer is what sets
    // them apart.
    const QStringList names { QStringLiteral("127.0.0.1"), QStringLiteral("localhost") };
    m_ca = TestPki::makeCa(QStringLiteral("Test Registry CA"));
    const TestPki::Identity foreignCa = TestPki::makeCa(QStringLiteral("Foreign Test CA"));
    m_identity = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), names, &m_ca);
    m_foreignIdentity = TestPki::makeCertificate(QStringLiteral("127.0.0.1"), names, &foreignCa);
    if (m_identity.certificate.isNull() || m_identity.key.isNull() || m_foreignIdentity.certificate.isNull()) {
        return false;
    }
    QFile ca(caFile());
    if (!ca.open(QIODevice::WriteOnly) || ca.write(m_ca.certificate.toPem()) < 0) {
        return false;
    }
    ca.close();

    // Created without a parent, because moveToThread() refuses an object that has one.
    m_server = new FakeRegistryServer(&m_state, m_identity, m_foreignIdentity);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    // Listening has to happen in the server's thread. The blocking call keeps the captured local
    // alive and has m_port set before start() returns; port 0 lets the system choose a free one.
    QMetaObject::invokeMethod(
        m_server,
        [this, &listening]() {
            listening = m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return listening;
}

QString FakeRegistry::caFile() const
{
    return m_dir.filePath(QStringLiteral("registry-ca.pem"));
}

// Needs a successful start() first, since it stores the port chosen there.
bool FakeRegistry::writeConfig(const QString& configFilePath) const
{
    QSettings settings(configFilePath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Main"));
    settings.setValue(QStringLiteral("registry_host"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("registry_port"), m_port);
    settings.setValue(QStringLiteral("registry_cert_file"), caFile());
    settings.endGroup();
    // Writes the file now, so that status() reports a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void FakeRegistry::setReply(const QString& requestLine, const QString& reply)
{
    QMutexLocker locker(&m_state.mutex);
    m_state.replies.insert(requestLine, reply);
}

void FakeRegistry::setDefaultReply(const QString& reply)
{
    QMutexLocker locker(&m_state.mutex);
    m_state.defaultReply = reply;
}

// Lines read from now on follow the new mode, even on open connections. The certificate and the
// handshake are settled on accept, so ForeignCa and Mute take full effect only for later
// connections.
void FakeRegistry::setMode(Mode mode)
{
    QMutexLocker locker(&m_state.mutex);
    m_state.mode = mode;
}

void FakeRegistry::setFragmentGap(int ms)
{
    QMutexLocker locker(&m_state.mutex);
    m_state.fragmentGap = ms;
}

void FakeRegistry::setDelay(int ms)
{
    QMutexLocker locker(&m_state.mutex);
    m_state.delay = ms;
}

QStringList FakeRegistry::requests() const
{
    QMutexLocker locker(&m_state.mutex);
    return m_state.requests;
}

int FakeRegistry::connectionCount() const
{
    QMutexLocker locker(&m_state.mutex);
    return m_state.connections;
}

// Forgets only what was recorded; the replies, mode and timings stay as set.
void FakeRegistry::clearRecords()
{
    QMutexLocker locker(&m_state.mutex);
    m_state.requests.clear();
    m_state.connections = 0;
}
