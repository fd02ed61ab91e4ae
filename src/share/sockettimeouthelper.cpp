/*
 * Runs an idle countdown on QObject's own timer events. Traffic and the connected signal restart
 * it, disconnected stops it, and expiry disconnects the socket. m_timerId is zero while no
 * countdown runs.
 */
#include "share/sockettimeouthelper.h"

#include "share/tools/log/logger.h"

#include <QAbstractSocket>
#include <QTimerEvent>

namespace {
Log::Logger l("SocketTimeoutHelper");
}

SocketTimeoutHelper::SocketTimeoutHelper(QAbstractSocket* socket, qint64 timeout, bool start)
    : QObject(socket)
    , m_socket(socket)
    , m_timeout(timeout)
{
    connect(m_socket, &QAbstractSocket::readyRead, this, &SocketTimeoutHelper::updateTime);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, &SocketTimeoutHelper::updateTime);
    connect(m_socket, &QAbstractSocket::connected, this, &SocketTimeoutHelper::start);
    connect(m_socket, &QAbstractSocket::disconnected, this, &SocketTimeoutHelper::stop);
    if (start) {
        this->start();
    }
}

void SocketTimeoutHelper::start()
{
    // A second start must not leave the first timer running.
    stop();
    m_timerId = startTimer(int(m_timeout), Qt::CoarseTimer);
}

void SocketTimeoutHelper::stop()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void SocketTimeoutHelper::updateTime()
{
    // This also arms a stopped helper: if it was created with start false, the first traffic
    // begins the countdown.
    stop();
    start();
}

void SocketTimeoutHelper::timerEvent(QTimerEvent* event)
{
    l.trace(this) << m_socket << "timeout";
    // Another id belongs to a countdown that was already replaced, so it must not disconnect the
    // socket.
    if (event->timerId() != m_timerId) {
        return;
    }
    event->accept();
    stop();
    m_socket->disconnectFromHost();
    deleteLater();
}
