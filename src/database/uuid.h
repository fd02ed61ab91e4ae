#pragma once

#include "database/record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One server message id of an account (table uuid): what became of a message
// the client already has from the server. Server ids repeat across accounts.
class Uuid : public Record
{
public:
    static const QString m_selectByProfileAndEmailQuery;
    static const QString m_selectByIdQuery;
    static const QString m_selectByUuidStrQuery;
    static const QString m_selectByProfileIdAndUuidStrQuery;
    static const QString m_selectUuidByProfileQuery;
    static const QString m_selectByProfileAndEmailsQuery;
    static const QString m_selectUuidByDateAndProfileQuery;
    static const QString m_selectDecryptFailedQuery;
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_updateNullDateQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteByProfileQuery;
    static const QString m_deleteDecryptFailedAndNotReferencedQuery;
    static const QString m_deleteByProfileAndUuidQuery;
    static const QString m_updateDeletedFromServerQuery;
    static const QString m_updateListedForSeveralQuery;
    // Server copies still to be deleted as the user asked (table server_deletion_pending).
    static const QString m_insertPendingDeletionsOfTrashQuery;
    static const QString m_selectPendingDeletionsQuery;
    static const QString m_deletePendingDeletionQuery;

    Uuid();
    Uuid(int profileId, int emailId, const QString& uuid, bool decryptFailed, const QString& mimeFile);
    Uuid(int id, int profileId, int emailId, const QString& uuid, bool decryptFailed, const QString& mimeFile);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    int emailId() const { return m_emailId; }
    void setEmailId(int emailId) { m_emailId = emailId; }
    QString uuid() const { return m_uuid; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    bool isDecryptFailed() const { return m_decryptFailed; }
    void setDecryptFailed(bool decryptFailed) { m_decryptFailed = decryptFailed; }
    QString mimeFile() const { return m_mimeFile; }
    void setMimeFile(const QString& mimeFile) { m_mimeFile = mimeFile; }
    QDateTime downloadDate() const { return m_downloadDate; }
    void setDownloadDate(const QDateTime& downloadDate) { m_downloadDate = downloadDate; }
    bool isDeletedFromServer() const { return m_deletedFromServer; }
    void setDeletedFromServer(bool deleted) { m_deletedFromServer = deleted; }
    // The server listed this id for more than one message: which of them the client stored, the
    // id cannot tell, so no message is deleted on the server by it. Once set, a row keeps it.
    bool isListedForSeveral() const { return m_listedForSeveral; }
    void setListedForSeveral(bool listed) { m_listedForSeveral = listed; }

    // What the column deleted_from_server holds: the server's copy is there (as far as the client
    // knows), the server deleted it, or the server listed the id for several messages. Older
    // clients read any value but 0 as deleted, and so never delete by such an id either.
    enum ServerCopy { OnServer = 0, DeletedFromServer = 1, ListedForSeveral = 2 };

    // The stored id of a message imported from another POP3 mailbox ("user@host:port"): kept
    // apart from the ids of the account's own server, as a POP3 unique id never holds a space.
    static QString importedId(const QString& mailbox, const QString& serverId);
    // What sets that mailbox's stored ids apart: the text in front of each server id.
    static QString importedPrefix(const QString& mailbox);
    // The server ids of that mailbox among an account's stored ids.
    static QStringList importedIds(const QString& mailbox, const QStringList& storedIds);
    // False for an imported message's id: only the account's own server's ids may be sent to it.
    static bool isOwnServerId(const QString& storedId) { return !storedId.contains(QLatin1Char(' ')); }

private:
    int m_profileId;
    int m_emailId;
    QString m_uuid;
    bool m_decryptFailed;
    QString m_mimeFile;
    QDateTime m_downloadDate;
    bool m_deletedFromServer = false;
    bool m_listedForSeveral = false;
};
