/*
 * Adds an idle timeout to the socket with one timer: startTimer arms it, traffic in either
 * direction pushes the deadline back, and expiry runs smartDisconnect. A disconnect stops the
 * timer, so a socket that connects again needs another startTimer call.
 */
#include "smartsslsocket.h"

#include "share/tools/log/logger.h"

#include <QTimer>

static Log::Logger l("SmartSslSocket");

SmartSslSocket::SmartSslSocket(QObject* parent)
    : QSslSocket(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &SmartSslSocket::smartDisconnect);
    connect(this, &QSslSocket::bytesWritten, this, &SmartSslSocket::restartTimer);
    connect(this, &QSslSocket::readyRead, this, &SmartSslSocket::restartTimer);
    connect(this, &QSslSocket::disconnected, this, &SmartSslSocket::stopTimer);
}

SmartSslSocket::~SmartSslSocket() = default;

bool SmartSslSocket::isTimerActive() const
{
    return m_timer->isActive();
}

void SmartSslSocket::restartTimer()
{
    // Traffic only extends a running timer; it never arms a stopped one.
    if (m_timer->isActive()) {
        m_timer->start(m_timeout);
    }
}

void SmartSslSocket::startTimer()
{
    l.trace(this) << "Started";
    m_timer->start(m_timeout);
}

void SmartSslSocket::stopTimer()
{
    l.trace(this) << "Stopped";
    m_timer->stop();
}

void SmartSslSocket::smartDisconnect()
{
    l.warn(this) << "timeout" << state();
    // The timer repeats by default, and disconnectFromHost may first wait for unwritten data, so
    // without this stop it could fire again.
    m_timer->stop();
    disconnectFromHost();
}
