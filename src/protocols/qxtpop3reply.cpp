/*
 * Holds the life of one command: Pending until run(), then Running, then one final status set by
 * finish(). Answers, time-outs, cancelling and a lost connection all end a reply through finish(),
 * which is what keeps finished() to a single emission per run. The exchange itself belongs to the
 * implementation object, to which dialog() passes each line.
 */
#include "protocols/qxtpop3reply.h"

#include "protocols/qxtpop3reply_p.h"
#include "protocols/qxtpop3replyimpl_p.h"

#include <QtGlobal>

QxtPop3ReplyPrivate::QxtPop3ReplyPrivate()
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &QxtPop3ReplyPrivate::timedOut);
}

QxtPop3ReplyPrivate::~QxtPop3ReplyPrivate()
{
    delete impl;
}

void QxtPop3ReplyPrivate::run(int msec)
{
    status = QxtPop3Reply::Running;
    // A time-out of 0 or less starts no timer, and restartTimer() then leaves it off.
    if (msec > 0) {
        timer.start(msec);
    }
}

void QxtPop3ReplyPrivate::restartTimer()
{
    if (timer.isActive()) {
        // Restarted as data arrives, the timer measures silence and not total time: with 30000 ms,
        // a ten-minute retrieval goes on as long as no gap reaches 30 seconds.
        timer.start();
    }
}

bool QxtPop3ReplyPrivate::isEnded() const
{
    return status == QxtPop3Reply::Completed || status == QxtPop3Reply::TimedOut || status == QxtPop3Reply::Error;
}

void QxtPop3ReplyPrivate::finish(int code, const QString& text)
{
    // The first ending wins: a cancel after completion changes nothing.
    if (isEnded()) {
        return;
    }
    timer.stop();
    switch (code) {
    case QxtPop3Reply::OK:
        status = QxtPop3Reply::Completed;
        break;
    case QxtPop3Reply::Timeout:
        status = QxtPop3Reply::TimedOut;
        break;
    // Failed and Aborted both become Error; only the code in finished() tells them apart.
    default:
        status = QxtPop3Reply::Error;
        break;
    }
    // A null text keeps an error recorded earlier.
    if (!text.isNull()) {
        error = text;
    }
    if (impl) {
        impl->ended();
    }
    // Emitted last, because slots read the status and error. The client's terminate() is one of
    // them and may start the next command within this call.
    emit qxt_p().finished(code);
}

void QxtPop3ReplyPrivate::timedOut()
{
    finish(QxtPop3Reply::Timeout);
}

QxtPop3Reply::QxtPop3Reply(int timeout, QObject* parent)
    : QObject(parent)
    , qxt_d(this)
{
    qxt_d->timeout = timeout;
}

QxtPop3Reply::~QxtPop3Reply() = default;

void QxtPop3Reply::setup(Type type, QxtPop3ReplyImpl* impl)
{
    QxtPop3ReplyPrivate& d = *qxt_d;
    d.type = type;
    if (impl) {
        // The reply now owns the implementation and deletes it in the private destructor.
        d.impl = impl;
        return;
    }
    switch (type) {
    case Quit:
        d.impl = new QxtPop3CommandReplyImpl(d, "QUIT", QByteArray(), QxtPop3CommandReplyImpl::AnyAnswer);
        break;
    case Reset:
        d.impl = new QxtPop3CommandReplyImpl(d, "RSET", QByteArray());
        break;
    case Stat:
        d.impl = new QxtPop3StatReplyImpl(d);
        break;
    case List:
        d.impl = new QxtPop3ListReplyImpl(d);
        break;
    case Uidl:
        d.impl = new QxtPop3UidlReplyImpl(d);
        break;
    default:
        // Types whose command takes an argument must bring their own implementation; without one,
        // dialog() has nothing to send.
        qWarning("QxtPop3Reply::setup: unhandled type %d", int(type));
        break;
    }
}

QxtPop3ReplyImpl* QxtPop3Reply::impl() const
{
    return qxt_d->impl;
}

QxtPop3Reply::Status QxtPop3Reply::status() const
{
    return qxt_d->status;
}

QxtPop3Reply::Type QxtPop3Reply::type() const
{
    return qxt_d->type;
}

QString QxtPop3Reply::error() const
{
    return qxt_d->error;
}

int QxtPop3Reply::timeout() const
{
    return qxt_d->timeout;
}

void QxtPop3Reply::cancel()
{
    qxt_d->finish(Aborted, QStringLiteral("Canceled."));
}

QByteArray QxtPop3Reply::dialog(QByteArray line)
{
    QxtPop3ReplyImpl* impl = qxt_d->impl;
    if (!impl) {
        qWarning("QxtPop3Reply::dialog: No implementation !");
        return QByteArray();
    }
    // An empty line means the start of the command or the end of the TLS handshake, not an answer.
    return impl->dialog(line);
}
