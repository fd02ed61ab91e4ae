#pragma once

#include "protocols/qxtpop3reply.h"

#include <QObject>
#include <QTimer>

class QxtPop3Private;
class QxtPop3ReplyImpl;

class QxtPop3ReplyPrivate : public QObject, public QxtPrivate<QxtPop3Reply>
{
    Q_OBJECT

public:
    QxtPop3ReplyPrivate();
    ~QxtPop3ReplyPrivate() override;

    // Started by the client: the reply times out when its server stays
    // silent for the given time (the timer restarts on every read).
    virtual void run(int timeout);
    void restartTimer();

    // Ends the reply once, stopping its timer; a later call does nothing.
    void finish(int code, const QString& error = QString());
    bool isEnded() const;

    QTimer timer;
    QxtPop3ReplyImpl* impl = nullptr;
    // The client running the reply, set when it starts it.
    QxtPop3Private* client = nullptr;
    QxtPop3Reply::Status status = QxtPop3Reply::Pending;
    QxtPop3Reply::Type type = QxtPop3Reply::Auth;
    int timeout = 0;
    QString error;

private slots:
    void timedOut();
};
