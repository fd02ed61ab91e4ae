#pragma once

#include <QObject>

class QAbstractSocket;
class QTimerEvent;

// Disconnects a socket that has neither read nor written for a while.
// Lives as the socket's child and deletes itself once it fired.
class SocketTimeoutHelper : public QObject
{
    Q_OBJECT

public:
    SocketTimeoutHelper(QAbstractSocket* socket, qint64 timeout, bool start);

    bool isActive() const { return m_timerId != 0; }

public slots:
    void updateTime();
    void stop();
    void start();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QAbstractSocket* m_socket;
    qint64 m_timeout;
    int m_timerId = 0;
};
