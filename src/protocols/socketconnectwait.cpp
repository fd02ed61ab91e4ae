/*
 * Bounds a socket's connection attempt with a single-shot timer, whose running state is the only
 * record that a wait is under way.
 */
#include "protocols/socketconnectwait.h"

#include <QAbstractSocket>

SocketConnectWait::SocketConnectWait(QAbstractSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("Connection timed out")); });
    connect(m_socket, &QAbstractSocket::connected, this, [this] { m_timer.stop(); });
    // Errors after the connection arrive here too; the stopped timer keeps them from counting as a
    // failed connect.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (isWaiting()) {
            fail(m_socket->errorString());
        }
    });
}

void SocketConnectWait::start(int timeout)
{
    m_timer.start(timeout);
}

bool SocketConnectWait::cancel()
{
    if (!isWaiting()) {
        return false;
    }
    m_timer.stop();
    m_socket->abort();
    return true;
}

void SocketConnectWait::fail(const QString& cause)
{
    // Stopped before abort(), so a socket error raised while closing finds no wait and is not
    // reported again.
    m_timer.stop();
    m_socket->abort();
    emit failed(cause);
}
