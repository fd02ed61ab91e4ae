/*
 * Builds message records in memory and supplies two small helpers, one for sort direction and one
 * for the date to display. The constructors delegate to a single full one, so the member defaults
 * are set in one place.
 */
#include "database/email.h"

// A sort direction cannot be bound as an SQL value and has to be inserted as text, so only these
// two fixed words can come out.
QString convertToString(Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? QStringLiteral("ASC") : QStringLiteral("DESC");
}

Email::Email()
    : Email(0, 0, 0, QString(), QString(), QString(), QString(), QDateTime(), QDateTime(), Inbox, NormalImportance,
        false, false, false, false, false, false, false, false)
{ }

// Id 0 stands in for the missing id. The overloads differ only by the leading int, so dropping one
// argument silently shifts the meaning of the others.
Email::Email(int profileId, int customFolderId, const QString& fromAddress, const QString& subject,
    const QString& emailText, const QString& emailHtml, const QDateTime& sendingDate, const QDateTime& receivedDate,
    EmailType type, MessageImportance importance, bool remoteContentBlocked, bool read, bool deleted, bool marked,
    bool spam, bool locked, bool needEncrypted, bool completelyRemoved)
    : Email(0, profileId, customFolderId, fromAddress, subject, emailText, emailHtml, sendingDate, receivedDate, type,
        importance, remoteContentBlocked, read, deleted, marked, spam, locked, needEncrypted, completelyRemoved)
{ }

// The uuid, header ids, key and referenced ids are not parameters; they start empty until their
// setters run.
Email::Email(int id, int profileId, int customFolderId, const QString& fromAddress, const QString& subject,
    const QString& emailText, const QString& emailHtml, const QDateTime& sendingDate, const QDateTime& receivedDate,
    EmailType type, MessageImportance importance, bool remoteContentBlocked, bool read, bool deleted, bool marked,
    bool spam, bool locked, bool needEncrypted, bool completelyRemoved)
    : Record(id)
    , m_profileId(profileId)
    , m_customFolderId(customFolderId)
    , m_fromAddress(fromAddress)
    , m_subject(subject)
    , m_emailText(emailText)
    , m_emailHtml(emailHtml)
    , m_sendingDate(sendingDate)
    , m_receivedDate(receivedDate)
    , m_type(type)
    , m_importance(importance)
    , m_remoteContentBlocked(remoteContentBlocked)
    , m_read(read)
    , m_deleted(deleted)
    , m_marked(marked)
    , m_spam(spam)
    , m_locked(locked)
    , m_needEncrypted(needEncrypted)
    , m_completelyRemoved(completelyRemoved)
{ }

QDateTime Email::visibleDate() const
{
    const bool outgoing = m_type == Outbox || m_type == Sent || m_type == Drafts;
    // A draft without a sending date falls through to the received date.
    if (outgoing && m_sendingDate.isValid()) {
        return m_sendingDate.toLocalTime();
    }
    if (m_receivedDate.isValid()) {
        return m_receivedDate.toLocalTime();
    }
    // With neither date valid the result is invalid, so callers must check before formatting it.
    return QDateTime();
}
