#pragma once

#include "protocols/qxtpop3reply.h"

#include <QByteArray>
#include <QList>

class QxtPop3ReplyPrivate;

// The dialogue of one command: dialog() is called with an empty line when
// the reply starts (and after a TLS handshake), then with each answer line,
// and returns the next command line or nothing.
class QxtPop3ReplyImpl
{
public:
    explicit QxtPop3ReplyImpl(QxtPop3ReplyPrivate& reply);
    virtual ~QxtPop3ReplyImpl();
    QxtPop3ReplyImpl(const QxtPop3ReplyImpl&) = delete;
    QxtPop3ReplyImpl& operator=(const QxtPop3ReplyImpl&) = delete;

    virtual QByteArray dialog(QByteArray line) = 0;
    // Answer lines read straight from the received bytes, for bulk (a message's
    // lines): how many of the `size` bytes it took, whole lines only; 0 when
    // the next line goes to dialog().
    virtual int takeLines(const char* data, int size)
    {
        Q_UNUSED(data)
        Q_UNUSED(size)
        return 0;
    }
    // The reply has ended, whatever the reason; resources go now.
    virtual void ended() { }

    // The keyword, a blank, the argument and CR LF (the blank also without argument).
    static QByteArray buildCmd(QByteArray cmd, QByteArray arg);
    static bool isAnswerOK(const QByteArray& line);

protected:
    void succeed();
    // Fails with the refusal line, simplified, as error text.
    void failWith(const QByteArray& line);
    void fail(const QString& error);
    // Status lines go to the log; message lines never do.
    void logStatus(const char* command, const QByteArray& line) const;

    QxtPop3ReplyPrivate& m_reply;
    int m_state = 0;
};

// A command with one answer line: QUIT, RSET, DELE and DELETE OUTBOX.
class QxtPop3CommandReplyImpl : public QxtPop3ReplyImpl
{
public:
    enum Acceptance { OkAnswer, AnyAnswer };

    QxtPop3CommandReplyImpl(
        QxtPop3ReplyPrivate& reply, const QByteArray& command, const QByteArray& argument, Acceptance = OkAnswer);
    QByteArray dialog(QByteArray line) override;

protected:
    virtual void accepted(const QByteArray& line) { Q_UNUSED(line) }

private:
    QByteArray m_command;
    QByteArray m_argument;
    Acceptance m_acceptance;
};

class QxtPop3StatReplyImpl : public QxtPop3CommandReplyImpl
{
public:
    explicit QxtPop3StatReplyImpl(QxtPop3ReplyPrivate& reply);

    int count = -1;
    int size = -1;

protected:
    void accepted(const QByteArray& line) override;
};

// LIST and UIDL without argument: "+OK", then one line per message up to ".".
class QxtPop3ListingReplyImpl : public QxtPop3ReplyImpl
{
public:
    QxtPop3ListingReplyImpl(QxtPop3ReplyPrivate& reply, const QByteArray& command);
    QByteArray dialog(QByteArray line) override;
    // A listing of a large mailbox is read in bulk: each line's words are taken where they lie.
    int takeLines(const char* data, int size) override;

protected:
    // `second` points at the line's second word, `length` bytes long.
    virtual void addEntry(int id, const char* second, int length) = 0;

private:
    enum Line { Entry, End, Unusable };
    // The words of one line, without its line end (the line as simplified and split at blanks).
    Line readLine(const char* begin, const char* end);

    QByteArray m_command;
};

class QxtPop3ListReplyImpl : public QxtPop3ListingReplyImpl
{
public:
    explicit QxtPop3ListReplyImpl(QxtPop3ReplyPrivate& reply);
    QList<QxtPop3Reply::MessageInfo> list;

protected:
    void addEntry(int id, const char* second, int length) override;
};

class QxtPop3UidlReplyImpl : public QxtPop3ListingReplyImpl
{
public:
    explicit QxtPop3UidlReplyImpl(QxtPop3ReplyPrivate& reply);
    QxtPop3Reply::UidlListing listing;

protected:
    void addEntry(int id, const char* second, int length) override;
};
