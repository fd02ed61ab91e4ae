#include "protocols/qxtpop3_p.h"

#include "protocols/qxtpop3reply_p.h"
#include "protocols/qxtpop3replyimpl_p.h"
#include "share/tools/log/logger.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace {
Log::Logger l("QxtPop3");

// Bytes taken from the socket at a time.
constexpr int kReadLength = 1024 * 1024;

// The command word of a line about to be sent; arguments (the password
// above all) never reach the log.
QByteArray commandVerb(const QByteArray& data)
{
    static const QByteArray kDeleteOutbox("DELETE OUTBOX");
    if (data.startsWith(kDeleteOutbox)) {
        return kDeleteOutbox;
    }
    const int end = data.indexOf(' ');
    return end < 0 ? data.trimmed() : data.left(end);
}
} // namespace

QxtPop3Private::QxtPop3Private() = default;

void QxtPop3Private::enqueue(QxtPop3Reply* reply)
{
    pending.enqueue(reply);
    dequeue();
}

void QxtPop3Private::send(const QByteArray& data)
{
    l.debug(&qxt_p()) << "sending" << commandVerb(data);
    socket->write(data);
}

void QxtPop3Private::startTlsRefused(const QByteArray& line)
{
    emit qxt_p().startTlsUnavailable(line);
    emit qxt_p().encryptionFailed("startTLS doesn't seem to be supported");
}

void QxtPop3Private::dequeue()
{
    if (state != Ready || pending.isEmpty()) {
        return;
    }
    running = pending.dequeue();
    connect(running, &QxtPop3Reply::finished, this, &QxtPop3Private::terminate);
    state = Busy;
    running->qxt_d->client = this;
    const int timeout = running->timeout();
    running->qxt_d->run(timeoutLimit > 0 && timeoutLimit < timeout ? timeoutLimit : timeout);
    const QByteArray command = running->dialog(QByteArray());
    if (!command.isEmpty()) {
        send(command);
    }
}

void QxtPop3Private::terminate(int code)
{
    auto* reply = qobject_cast<QxtPop3Reply*>(sender());
    if (reply) {
        disconnect(reply, &QxtPop3Reply::finished, this, &QxtPop3Private::terminate);
    }
    if (reply != running) {
        return;
    }
    if (reply && code == QxtPop3Reply::OK) {
        lastRefusal.clear();
    } else if (reply && code == QxtPop3Reply::Failed) {
        // The error text is the refusal line as it came, read as Latin-1.
        noteRefusal(reply->error().toLatin1());
    }
    running = nullptr;
    if (state == Disconnected) {
        return;
    }
    if (code == QxtPop3Reply::Timeout) {
        // A late answer would be taken for the next command's: the
        // connection is dropped once the owner has heard of the time-out.
        l.warn(&qxt_p()) << "command timed out; dropping the connection";
        state = Disconnected;
        QTimer::singleShot(0, socket, [s = socket] { s->abort(); });
        return;
    }
    state = Ready;
    dequeue();
}

void QxtPop3Private::socketRead()
{
    // One buffer serves every read: a new one per read costs an allocation, and page faults
    // when it is large.
    const QPointer<QxtPop3Private> alive(this);
    while (alive && socket->bytesAvailable() > 0) {
        readBuffer.resize(int(qMin<qint64>(socket->bytesAvailable(), kReadLength)));
        const qint64 got = socket->read(readBuffer.data(), readBuffer.size());
        if (got <= 0) {
            return;
        }
        receive(readBuffer.constData(), int(got));
    }
}

void QxtPop3Private::receive(const QByteArray& data)
{
    receive(data.constData(), data.size());
}

void QxtPop3Private::receive(const char* data, int size)
{
    l.trace(&qxt_p()) << "read" << size << "bytes";
    if (state == Busy && running) {
        running->qxt_d->restartTimer();
    }
    int from = 0;
    if (!buffer.isEmpty()) {
        // The line an earlier read began ends first; only that line is copied.
        const void* end = std::memchr(data, '\n', size_t(size));
        from = end ? int(static_cast<const char*>(end) - data) + 1 : size;
        buffer.append(data, from);
        if (end) {
            dispatchLines(buffer.constData(), buffer.size());
            buffer.clear();
        }
    }
    if (buffer.isEmpty()) {
        from += dispatchLines(data + from, size - from);
        buffer.append(data + from, size - from);
    }
    if (buffer.size() > kMaxLineLength) {
        l.error(&qxt_p()) << "QxtPop3Private::socketRead() line longer than" << kMaxLineLength << "bytes";
        buffer.clear();
        socket->abort();
    }
}

int QxtPop3Private::dispatchLines(const char* data, int size)
{
    int from = 0;
    while (from < size) {
        if (state == Busy && running) {
            // A message's lines go in bulk, without a call per line.
            const int taken = running->qxt_d->impl ? running->qxt_d->impl->takeLines(data + from, size - from) : 0;
            if (taken > 0) {
                from += taken;
                continue;
            }
        }
        const void* end = std::memchr(data + from, '\n', size_t(size - from));
        if (!end) {
            break;
        }
        const int next = int(static_cast<const char*>(end) - data) + 1;
        // A view into the read: message lines are many and are not kept.
        dispatch(QByteArray::fromRawData(data + from, next - from));
        from = next;
    }
    return from;
}

void QxtPop3Private::dispatch(const QByteArray& line)
{
    switch (state) {
    case Start:
        l.debug(&qxt_p()) << "greeting" << line.simplified().left(200);
        if (line.startsWith("+OK")) {
            emit qxt_p().serverAnswered();
            state = Ready;
            pending.enqueue(new QxtPop3AuthReply(this, QxtPop3::kLoginTimeout, this));
            dequeue();
        } else {
            // The server's refusal ("-ERR ... shutting down") says more than the closed socket.
            noteRefusal(line);
            emit qxt_p().connectionFailed(line.trimmed());
            socket->disconnectFromHost();
        }
        break;
    case Busy:
        if (running) {
            const QByteArray answer = running->dialog(line);
            if (!answer.isEmpty()) {
                send(answer);
            }
        }
        break;
    default:
        // A server that goes away may say why first, unasked.
        noteRefusal(line);
        l.trace(&qxt_p()) << "line dropped in state" << int(state);
        break;
    }
}

void QxtPop3Private::noteRefusal(const QByteArray& line)
{
    if (line.startsWith("-ERR")) {
        lastRefusal = line.simplified();
        l.debug(&qxt_p()) << "refusal" << lastRefusal.left(200);
    }
}

void QxtPop3Private::encrypted()
{
    if (state == Busy && running) {
        const QByteArray answer = running->dialog(QByteArray());
        if (!answer.isEmpty()) {
            send(answer);
        }
    }
}

void QxtPop3Private::socketError(QAbstractSocket::SocketError err)
{
    if (err != QAbstractSocket::SslHandshakeFailedError) {
        return;
    }
    emit qxt_p().encryptionFailed(socket->errorString().toLatin1());
    if (running) {
        running->cancel();
    }
}

void QxtPop3Private::disconnected()
{
    if (state == Busy) {
        emit qxt_p().connectionFailed(socket->errorString().toLatin1());
    }
    state = Disconnected;
    capabilities = QxtPop3Capabilities();
    failReplies();
}

void QxtPop3Private::failReplies()
{
    // No reply waits for an answer that can no longer come.
    QList<QPointer<QxtPop3Reply>> replies;
    if (running) {
        replies.append(running);
    }
    while (!pending.isEmpty()) {
        replies.append(pending.dequeue());
    }
    for (const QPointer<QxtPop3Reply>& reply : replies) {
        if (reply) {
            reply->qxt_d->finish(QxtPop3Reply::Failed, QStringLiteral("Connection closed."));
        }
    }
}

void QxtPop3Private::authenticated()
{
    emit qxt_p().authenticated();
}

void QxtPop3Private::authenticationFailed(const QByteArray& msg)
{
    noteRefusal(msg);
    emit qxt_p().authenticationFailed(msg);
}
