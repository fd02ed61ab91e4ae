#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QAbstractSocket;

// The wait of a mail client for its TCP connection, on the event loop of the client's thread. A
// blocking wait would hold that thread for the whole time-out: a stop of the job, or a quit that
// joins the thread, would wait for it. Here a stop ends the wait at once.
class SocketConnectWait : public QObject
{
    Q_OBJECT

public:
    SocketConnectWait(QAbstractSocket* socket, QObject* parent);

    // Starts the wait; called just before the socket is asked to connect (a connection that fails
    // at once is then reported too).
    void start(int timeout);
    bool isWaiting() const { return m_timer.isActive(); }
    // Ends a wait under way and closes the socket; false when none was.
    bool cancel();

signals:
    // The time-out passed or the socket failed before it connected; the socket is closed.
    // `cause` is for the log.
    void failed(const QString& cause);

private:
    void fail(const QString& cause);

    QAbstractSocket* m_socket;
    QTimer m_timer;
};
