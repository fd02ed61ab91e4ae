/*
 * Relays bytes between a client and a server port, and can stop one direction at a set byte count.
 * The proxy accepts a client, wraps its descriptor in a socket and hands it to a pair object,
 * which opens the server side and from then on moves data by itself through pass(). The pause
 * settings are copied into each pair when it is made, while resume() reaches every living pair
 * through the resumed() signal. Everything runs on socket signals, so the proxy's thread needs a
 * running event loop.
 */
#include "pausingproxy.h"

#include <QTcpSocket>

namespace {

// One joined pair; it ends both sides when either one closes.
class ProxiedConnection : public QObject
{
public:
    ProxiedConnection(PausingProxy* proxy, QTcpSocket* client, quint16 serverPort,
        PausingProxy::Direction pauseDirection, qint64 pauseAfter)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_client(client)
        , m_server(new QTcpSocket(this))
        , m_pauseDirection(pauseDirection)
        , m_limit(pauseAfter)
    {
        // The pair owns both sockets, so deleting it closes and frees them together.
        client->setParent(this);
        // Client bytes can arrive before the server side is connected. They wait in the client
        // socket's buffer, and the direct pass() forwards them, since no new readyRead would
        // announce them.
        connect(m_server, &QTcpSocket::connected, this, [this] {
            connect(m_client, &QTcpSocket::readyRead, this, [this] { pass(PausingProxy::ToServer); });
            pass(PausingProxy::ToServer);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] { pass(PausingProxy::ToClient); });
        for (QTcpSocket* socket : { m_client, m_server }) {
            connect(socket, &QTcpSocket::disconnected, this, [this] { end(); });
            connect(socket, &QTcpSocket::errorOccurred, this, [this] { end(); });
        }
        connect(proxy, &PausingProxy::resumed, this, [this] {
            // A limit of -1 is set before pass(), so that the rest goes out unlimited. A pair that
            // had not reached its limit yet will no longer pause either.
            m_limit = -1;
            if (m_paused) {
                m_paused = false;
                pass(m_pauseDirection);
            }
        });
        m_server->connectToHost(QHostAddress::LocalHost, serverPort);
    }

private:
    void pass(PausingProxy::Direction direction)
    {
        QTcpSocket* from = direction == PausingProxy::ToServer ? m_client : m_server;
        QTcpSocket* to = direction == PausingProxy::ToServer ? m_server : m_client;
        const bool limited = m_limit >= 0 && direction == m_pauseDirection;
        if (m_paused && direction == m_pauseDirection) {
            return;
        }
        // With a limit of 10 and 6 bytes counted, 9 waiting bytes give a read of 4. The other 5
        // stay in the source socket until resume().
        const QByteArray data = limited ? from->read(m_limit - m_counted) : from->readAll();
        to->write(data);
        if (limited) {
            m_counted += data.size();
            if (m_counted >= m_limit) {
                // Set before the signal, because a slot may call resume() directly and must find
                // the pair paused for the rest to be forwarded.
                m_paused = true;
                emit m_proxy->paused();
            }
        }
    }

    // Whatever the server sent last still reaches the client; the pair goes once both are closed.
    void end()
    {
        // Both sockets report here, by disconnected and by errorOccurred, so the shutdown steps
        // run once and later calls only check the states.
        if (!m_ended) {
            m_ended = true;
            if (!m_paused) {
                pass(PausingProxy::ToClient);
            }
            m_client->disconnectFromHost();
            m_server->disconnectFromHost();
        }
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_server->state() == QAbstractSocket::UnconnectedState) {
            // Deferred, because this runs inside a signal of a socket that the pair owns.
            deleteLater();
        }
    }

    PausingProxy* m_proxy;
    QTcpSocket* m_client;
    QTcpSocket* m_server;
    PausingProxy::Direction m_pauseDirection;
    qint64 m_limit;
    qint64 m_counted = 0;
    bool m_paused = false;
    bool m_ended = false;
};

} // namespace

PausingProxy::PausingProxy(quint16 serverPort, QObject* parent)
    : QTcpServer(parent)
    , m_serverPort(serverPort)
{ }

void PausingProxy::pauseAfter(Direction direction, qint64 bytes)
{
    m_pauseDirection = direction;
    m_pauseAfter = bytes;
}

void PausingProxy::resume()
{
    emit resumed();
}

void PausingProxy::incomingConnection(qintptr handle)
{
    auto* client = new QTcpSocket(this);
    if (!client->setSocketDescriptor(handle)) {
        delete client;
        return;
    }
    ++m_connections;
    new ProxiedConnection(this, client, m_serverPort, m_pauseDirection, m_pauseAfter);
}
