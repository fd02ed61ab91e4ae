/*
 * Ties each POP3 command to the object that carries out its exchange, and reads the results back
 * from it. Constructors of commands with arguments, and of the login, build that implementation
 * themselves; the others leave it to setup(), which picks one by type. Result getters cast the
 * implementation to its concrete class and fall back to an empty value or -1 when the cast fails,
 * so they are meant to be read after finished().
 */
#include "protocols/qxtpop3replies.h"

#include "protocols/qxtpop3authreplyimpl_p.h"
#include "protocols/qxtpop3replyimpl_p.h"
#include "protocols/qxtpop3retrreplyimpl_p.h"

#include <utility>

QxtPop3AuthReply::QxtPop3AuthReply(QxtPop3Private* pop, int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Auth, new QxtPop3AuthReplyImpl(replyPrivate(), pop));
}

QxtPop3QuitReply::QxtPop3QuitReply(int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Quit);
}

QxtPop3StatReply::QxtPop3StatReply(int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Stat);
}

int QxtPop3StatReply::count() const
{
    const auto* impl = dynamic_cast<QxtPop3StatReplyImpl*>(this->impl());
    return impl ? impl->count : -1;
}

int QxtPop3StatReply::size() const
{
    const auto* impl = dynamic_cast<QxtPop3StatReplyImpl*>(this->impl());
    return impl ? impl->size : -1;
}

QxtPop3ListReply::QxtPop3ListReply(int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(List);
}

QList<QxtPop3Reply::MessageInfo> QxtPop3ListReply::list() const
{
    const auto* impl = dynamic_cast<QxtPop3ListReplyImpl*>(this->impl());
    return impl ? impl->list : QList<QxtPop3Reply::MessageInfo>();
}

QxtPop3UidlReply::QxtPop3UidlReply(int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Uidl);
}

// Makes one string per message, which the compact listing avoids: an entry with id 3, offset 10
// and length 5 becomes id 3 with the text of bytes 10 to 14. Use takeListing() for large
// mailboxes.
QList<QxtPop3Reply::UidlInfo> QxtPop3UidlReply::uidl() const
{
    QList<QxtPop3Reply::UidlInfo> list;
    if (const auto* impl = dynamic_cast<QxtPop3UidlReplyImpl*>(this->impl())) {
        const QxtPop3Reply::UidlListing& listing = impl->listing;
        list.reserve(listing.size());
        for (int i = 0; i < listing.size(); ++i) {
            list.append({ listing.entries.at(i).id, listing.uid(i) });
        }
    }
    return list;
}

QxtPop3Reply::UidlListing QxtPop3UidlReply::takeListing()
{
    auto* impl = dynamic_cast<QxtPop3UidlReplyImpl*>(this->impl());
    // The exchange leaves an empty listing behind, so a second call, or uidl() after this one,
    // returns nothing.
    return impl ? std::exchange(impl->listing, QxtPop3Reply::UidlListing()) : QxtPop3Reply::UidlListing();
}

QxtPop3ResetReply::QxtPop3ResetReply(int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Reset);
}

QxtPop3DeleReply::QxtPop3DeleReply(int which, int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    // The argument is the message's number in this session, as decimal text: 7 gives "7". It is
    // not the UIDL id.
    setup(Dele, new QxtPop3CommandReplyImpl(replyPrivate(), "DELE", QByteArray::number(which)));
}

QxtPop3DeleteOutboxReply::QxtPop3DeleteOutboxReply(const QString& uid, int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    // UIDL ids were read as Latin-1, so converting back this way restores the server's exact
    // bytes.
    setup(DeleteOutbox, new QxtPop3CommandReplyImpl(replyPrivate(), "DELETE OUTBOX", uid.toLatin1()));
}

QxtPop3RetrReply::QxtPop3RetrReply(int which, const QString& filePath, int timeout, QObject* parent)
    : QxtPop3Reply(timeout, parent)
{
    setup(Retr, new QxtPop3RetrReplyImpl(replyPrivate(), which, filePath));
}

QString QxtPop3RetrReply::filePath() const
{
    const auto* impl = dynamic_cast<QxtPop3RetrReplyImpl*>(this->impl());
    return impl ? impl->filePath() : QString();
}

QString QxtPop3RetrReply::fileError() const
{
    const auto* impl = dynamic_cast<QxtPop3RetrReplyImpl*>(this->impl());
    // Only a reply that ended in Error reports a file error; one that timed out, or is still
    // running, gives an empty string.
    return impl && status() == Error ? impl->fileError() : QString();
}
