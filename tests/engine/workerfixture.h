#pragma once

#include "accounttestutils.h"
#include "database/dbmanager.h"
#include "share/bus/eventbus.h"
#include "testfiles.h"
#include "utils.h"

#include <QDateTime>

// Rows and stored files for the engine workers' tests, over a fresh plain
// database (DbTest): accounts with their incoming server, messages with a
// server id and attachment files.
namespace WorkerFixture {

// The account's incoming server: a plain POP3 server on 127.0.0.1.
inline bool addIncoming(DbManager& db, int profileId, quint16 port)
{
    ConnectionSettings settings(profileId, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
        QStringLiteral("127.0.0.1"), port, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
    return db.addConnectionSettings(&settings);
}

// A message of the account; 0 on failure.
inline int addEmail(DbManager& db, int profileId, EmailType type, const QString& subject = QString())
{
    Email email;
    email.setProfileId(profileId);
    email.setType(type);
    email.setSubject(subject);
    return db.addEmail(&email) ? email.id() : 0;
}

// A server id row of the account, linked to the message (0: none), downloaded at `downloaded`.
inline bool addUuid(DbManager& db, int profileId, int emailId, const QString& serverId,
    const QDateTime& downloaded = QDateTime::currentDateTimeUtc())
{
    Uuid uuid(profileId, emailId, serverId, false, QString());
    uuid.setDownloadDate(downloaded);
    return db.addUuid(&uuid);
}

// A stored attachment file of the message with the content; its absolute path, empty on failure.
inline QString addAttachment(DbManager& db, int emailId, const QByteArray& content = "content")
{
    const QString path = newAttachmentPath();
    Attachment attachment(emailId, storedFileRelativePath(path), QStringLiteral("a.txt"), Attachment::Regular, true);
    return writeFile(path, content) && db.addAttachment(&attachment) ? path : QString();
}

// Publishes an event filled by `fill` on the bus.
template<typename Event, typename Fill> void publish(Fill fill)
{
    Event event;
    fill(event);
    EventBus::instance()->publish(event);
}

} // namespace WorkerFixture
