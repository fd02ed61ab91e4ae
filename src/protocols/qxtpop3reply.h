#pragma once

#include "qxt/qxtprivate.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class QxtPop3ReplyImpl;
class QxtPop3ReplyPrivate;

// One POP3 command run by QxtPop3: the caller waits for finished(int) and
// then reads the status, the error text and the results of the subclass.
class QxtPop3Reply : public QObject
{
    Q_OBJECT

public:
    enum Type { Auth = 0, Quit, Stat, List, Reset, Dele, DeleteOutbox, Retr, Top, Uidl };
    enum Status { Pending = 0, Running, Completed, TimedOut, Error };
    enum ReturnCode { OK = 0, Timeout, Failed, Aborted };

    struct MessageInfo
    {
        int id = 0;
        int size = 0;
    };
    struct UidlInfo
    {
        int id = 0;
        QString uid;
    };
    // A UIDL listing as compact as it came: every id in one buffer (the server's bytes, read as
    // Latin-1), and for each message its number and where its id lies. A listing of a large
    // mailbox makes no string per message.
    struct UidlListing
    {
        struct Entry
        {
            int id = 0;
            int offset = 0;
            int length = 0;
        };
        QByteArray uids;
        QVector<Entry> entries;

        int size() const { return entries.size(); }
        const char* uidData(int i) const { return uids.constData() + entries.at(i).offset; }
        QString uid(int i) const { return QString::fromLatin1(uidData(i), entries.at(i).length); }
    };

    ~QxtPop3Reply() override;

    Status status() const;
    Type type() const;
    QString error() const;
    int timeout() const;

    virtual void cancel();
    QByteArray dialog(QByteArray line);

signals:
    void finished(int code);
    void progress(int percent);

protected:
    QxtPop3Reply(int timeout, QObject* parent);
    // Records the type and takes the implementation; without one, the
    // implementation of the commands that need no argument is made here.
    void setup(Type type, QxtPop3ReplyImpl* impl = nullptr);
    QxtPop3ReplyPrivate& replyPrivate() { return *qxt_d; }
    QxtPop3ReplyImpl* impl() const;

private:
    friend class QxtPop3;
    friend class QxtPop3Private;
    friend class QxtPop3ReplyPrivate;
    QxtPrivateInterface<QxtPop3Reply, QxtPop3ReplyPrivate> qxt_d;
};

Q_DECLARE_TYPEINFO(QxtPop3Reply::MessageInfo, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QxtPop3Reply::UidlInfo, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(QxtPop3Reply::UidlListing::Entry, Q_PRIMITIVE_TYPE);
