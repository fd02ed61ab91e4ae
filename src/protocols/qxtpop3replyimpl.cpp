#include "protocols/qxtpop3replyimpl_p.h"

#include "protocols/qxtpop3reply_p.h"
#include "share/tools/log/logger.h"

namespace {
Log::Logger l("QxtPop3");

// Status lines are short; a longer one is cut before it reaches the log.
constexpr int kLoggedStatusLength = 200;
} // namespace

QxtPop3ReplyImpl::QxtPop3ReplyImpl(QxtPop3ReplyPrivate& reply)
    : m_reply(reply)
{
}

QxtPop3ReplyImpl::~QxtPop3ReplyImpl() = default;

QByteArray QxtPop3ReplyImpl::buildCmd(QByteArray cmd, QByteArray arg)
{
    return cmd + ' ' + arg + "\r\n";
}

bool QxtPop3ReplyImpl::isAnswerOK(const QByteArray& line)
{
    return line.startsWith("+OK");
}

void QxtPop3ReplyImpl::succeed()
{
    m_reply.finish(QxtPop3Reply::OK);
}

void QxtPop3ReplyImpl::failWith(const QByteArray& line)
{
    // With its size: a NUL in the line does not end it.
    const QByteArray simplified = line.simplified();
    fail(QString::fromLatin1(simplified.constData(), simplified.size()));
}

void QxtPop3ReplyImpl::fail(const QString& error)
{
    m_reply.finish(QxtPop3Reply::Failed, error);
}

void QxtPop3ReplyImpl::logStatus(const char* command, const QByteArray& line) const
{
    l.debug(&m_reply) << command << "answered" << line.simplified().left(kLoggedStatusLength);
}

QxtPop3CommandReplyImpl::QxtPop3CommandReplyImpl(
    QxtPop3ReplyPrivate& reply, const QByteArray& command, const QByteArray& argument, Acceptance acceptance)
    : QxtPop3ReplyImpl(reply)
    , m_command(command)
    , m_argument(argument)
    , m_acceptance(acceptance)
{
}

QByteArray QxtPop3CommandReplyImpl::dialog(QByteArray line)
{
    if (m_state == 0) {
        m_state = 1;
        return buildCmd(m_command, m_argument);
    }
    if (line.isEmpty()) {
        return QByteArray();
    }
    logStatus(m_command.constData(), line);
    if (m_acceptance == AnyAnswer || isAnswerOK(line)) {
        accepted(line);
        succeed();
    } else {
        failWith(line);
    }
    return QByteArray();
}

QxtPop3StatReplyImpl::QxtPop3StatReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3CommandReplyImpl(reply, "STAT", QByteArray())
{
}

void QxtPop3StatReplyImpl::accepted(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    count = words.value(1).toInt();
    size = words.value(2).toInt();
}

QxtPop3ListingReplyImpl::QxtPop3ListingReplyImpl(QxtPop3ReplyPrivate& reply, const QByteArray& command)
    : QxtPop3ReplyImpl(reply)
    , m_command(command)
{
}

QByteArray QxtPop3ListingReplyImpl::dialog(QByteArray line)
{
    switch (m_state) {
    case 0:
        m_state = 1;
        return buildCmd(m_command, QByteArray());
    case 1:
        if (line.isEmpty()) {
            break;
        }
        logStatus(m_command.constData(), line);
        if (isAnswerOK(line)) {
            m_state = 2;
        } else {
            failWith(line);
        }
        break;
    default: {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) == ".") {
            succeed();
        } else if (words.size() >= 2) {
            // A line without its second word carries nothing usable.
            addEntry(words.at(0).toInt(), words.at(1));
        }
        break;
    }
    }
    return QByteArray();
}

QxtPop3ListReplyImpl::QxtPop3ListReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3ListingReplyImpl(reply, "LIST")
{
}

void QxtPop3ListReplyImpl::addEntry(int id, const QByteArray& second)
{
    QxtPop3Reply::MessageInfo info;
    info.id = id;
    info.size = second.toInt();
    list.append(info);
}

QxtPop3UidlReplyImpl::QxtPop3UidlReplyImpl(QxtPop3ReplyPrivate& reply)
    : QxtPop3ListingReplyImpl(reply, "UIDL")
{
}

void QxtPop3UidlReplyImpl::addEntry(int id, const QByteArray& second)
{
    QxtPop3Reply::UidlInfo info;
    info.id = id;
    info.uid = QString::fromLatin1(second);
    list.append(info);
}
