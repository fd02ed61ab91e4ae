#pragma once

#include "protocols/qxtpop3reply.h"

#include <QList>
#include <QString>

class QxtPop3Private;

// The replies of the client's command operations, one per command.

class QxtPop3AuthReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3AuthReply(QxtPop3Private* pop, int timeout, QObject* parent);
};

class QxtPop3QuitReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3QuitReply(int timeout, QObject* parent);
};

class QxtPop3StatReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3StatReply(int timeout, QObject* parent);
    int count() const;
    int size() const;
};

class QxtPop3ListReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3ListReply(int timeout, QObject* parent);
    QList<QxtPop3Reply::MessageInfo> list() const;
};

class QxtPop3UidlReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3UidlReply(int timeout, QObject* parent);
    QList<QxtPop3Reply::UidlInfo> uidl() const;
    // The listing, moved out of the reply: a job that has read it holds no copy for the session.
    QxtPop3Reply::UidlListing takeListing();
};

class QxtPop3ResetReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3ResetReply(int timeout, QObject* parent);
};

class QxtPop3DeleReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3DeleReply(int which, int timeout, QObject* parent);
};

class QxtPop3DeleteOutboxReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3DeleteOutboxReply(const QString& uid, int timeout, QObject* parent);
};

class QxtPop3RetrReply : public QxtPop3Reply
{
    Q_OBJECT
public:
    QxtPop3RetrReply(int which, const QString& filePath, int timeout, QObject* parent);
    // Where the message is once the reply has completed.
    QString filePath() const;
    // When the reply failed because the message could not be kept in its file on this
    // computer (a full disk): the system's words for it; empty otherwise.
    QString fileError() const;
};
