#pragma once

#include <QSslSocket>

class QTimer;

// A TLS socket that disconnects itself after a period without traffic once its
// timer has been started.
class SmartSslSocket : public QSslSocket
{
    Q_OBJECT

public:
    explicit SmartSslSocket(QObject* parent = nullptr);
    ~SmartSslSocket() override;

    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }
    bool isTimerActive() const;

public slots:
    void restartTimer();
    void startTimer();
    void stopTimer();
    void smartDisconnect();

private:
    QTimer* m_timer;
    int m_timeout = 300000;
};
