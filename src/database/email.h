#pragma once

#include "database/emailenums.h"
#include "database/record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The condition that selects the messages of each folder view, opening with the
// account term; the grouped forms hold "%3" for the list of conversation ids.
struct EmailFilter
{
    static const QString kStandard;
    static const QString kStandardGrouped;
    static const QString kCustom;
    static const QString kCustomGrouped;
    static const QString kTrash;
    static const QString kTrashGrouped;
    static const QString kSpamList;
    static const QString kSpamListGrouped;
    static const QString kSpamCount;
    static const QString kSpamCountGrouped;
    static const QString kFavorite;
    static const QString kImportant;
};

// A stored message (row of `email`). The statements on the table are static
// texts of this class; "%1".."%3" are filled as text, ":name" values are bound.
class Email : public Record
{
public:
    // Whole-row reads
    static const QString m_selectByProfileQuery;
    static const QString m_selectByProfileAndTypeQuery;
    static const QString m_selectByProfileAndTypeGroupedQuery;
    static const QString m_selectSpamQuery;
    static const QString m_selectDeletedQuery;
    static const QString m_selectByIdQuery;
    static const QString m_selectHeadByIdQuery;
    static const QString m_selectRemovedByProfileQuery;

    // Paged lists: %1 sort column number, %2 order, %3 the grouped id list, %4 the sort column's key
    static QString pageSortKey(int column);
    // The lists' date: the sending date, or the received date of a message without one.
    static QString listDate();
    static const QString m_selectByProfileAndTypeLimitSortQuery;
    static const QString m_selectByProfileAndFolderLimitSortQuery;
    static const QString m_selectGroupedByProfileAndTypeLimitSortQuery;
    // For a grouped folder of few rows (no "%3"): the candidates drive the read.
    static const QString m_selectGroupedFewByProfileAndTypeLimitSortQuery;
    static const QString m_selectGroupedByProfileAndFolderLimitSortQuery;
    static const QString m_selectSpamByProfileLimitSortQuery;
    static const QString m_selectGroupedSpamByProfileLimitSortQuery;
    static const QString m_selectFavoriteByProfileLimitSortQuery;
    static const QString m_selectImportantByProfileLimitSortQuery;
    static const QString m_selectDeletedByProfileLimitSortQuery;
    static const QString m_selectGroupedDeletedByProfileLimitSortQuery;

    // Conversations: %1 a list of generated placeholders, %2 bound LIKE terms
    static const QString m_selectForFilterQuery;
    static const QString m_selectEmailIdsByMessageIdsQuery;
    static const QString m_selectReferencesTypeMatchCountQuery;
    static const QString m_selectReferencedEmailIdsQuery;
    static const QString m_selectReferencingEmailIdsQuery;

    // Changes of rows
    static const QString m_insertQuery;
    static const QString m_updateQuery;
    static const QString m_updateHeaderIdsQuery;
    static const QString m_updateManyQuery;
    static const QString m_updateCompletelyRemovedQuery;
    static const QString m_deleteQuery;
    static const QString m_deleteManyQuery;
    static const QString m_deleteManyByUuidsQuery;
    static const QString m_deleteDecryptFailedNotReferencedQuery;

    // Counts ("%1" is the grouped id list)
    static const QString m_selectCountByProfileAndTypeQuery;
    static const QString m_selectCountByProfileAndFolderQuery;
    static const QString m_selectCountByProfileAndTypeGroupedQuery;
    static const QString m_selectCountDeletedByProfileQuery;
    static const QString m_selectCountDeletedByProfileGroupedQuery;
    static const QString m_selectCountSpamByProfileQuery;
    static const QString m_selectCountSpamByProfileGroupedQuery;
    static const QString m_selectCountFavoriteByProfileQuery;
    static const QString m_selectCountImportantByProfileQuery;
    static const QString m_selectCountUnreadQuery;
    static const QString m_selectCountUnreadGroupedQuery;
    static const QString m_selectCountUnreadByFolderQuery;
    static const QString m_selectCountUnreadByFolderGroupedQuery;
    // The grouped counts over the connection's kept conversation table (%1) and the kept counts.
    static const QString m_selectKeptCountGroupedQuery;
    static const QString m_selectKeptCountUnreadGroupedQuery;
    static const QString m_selectKeptCountUnreadByFolderGroupedQuery;
    static const QString m_selectKeptCountDeletedGroupedQuery;
    static const QString m_selectKeptCountSpamGroupedQuery;
    static const QString m_selectDeletedCountUnreadQuery;
    static const QString m_selectSpamCountUnreadQuery;

    // Flags of chosen messages ("%1" a list of ids) and of whole folder views
    static const QString m_updateRemoteContentStateQuery;
    static const QString m_updateManyFavoriteQuery;
    static const QString m_updateFavoriteManyQuery;
    static const QString m_updateReadManyQuery;
    static const QString m_updateSpamManyQuery;
    static const QString m_updateNotSpamManyQuery;
    static const QString m_updateDeletedManyQuery;
    static const QString m_updateNotDeletedManyQuery;
    static const QString m_updateReadStatusOfFolderStandartQuery;
    static const QString m_updateReadStatusOfFolderStandartGroupedQuery;
    static const QString m_updateReadStatusOfFolderCustomQuery;
    static const QString m_updateReadStatusOfFolderDeletedQuery;
    static const QString m_updateReadStatusOfFolderSpamQuery;
    static const QString m_updateDeletedStatusOfFolderStandartQuery;
    static const QString m_updateDeletedStatusOfFolderStandartGroupedQuery;
    // The ids and References of a grouped standard folder's rows ("%1" the conversation term):
    // what moving the folder's conversations to Trash needs, without their texts
    static const QString m_selectThreadsByProfileAndTypeGroupedQuery;
    static const QString m_updateDeletedStatusOfFolderCustomQuery;
    static const QString m_updateDeletedStatusOfFolderSpamQuery;
    static const QString m_updateDeletedStatusOfFolderFavoriteQuery;
    static const QString m_updateDeletedStatusOfFolderImportantQuery;
    // The highest message id stored, 0 without messages (as last_id)
    static const QString m_selectLastIdQuery;
    // Empty Trash: the ids of the account's messages in Trash, and their final deletion
    static const QString m_selectTrashIdsQuery;
    static const QString m_updateCompletelyRemovedOfTrashQuery;

    // Search: the text is bound as :search_text, a LIKE pattern with "\" as escape character
    // A search statement as it runs when the search indexes serve: the messages they find for
    // :search_match, then the same test.
    static QString prefiltered(const QString& statement);
    static const QString m_selectBySearchTextLimitSortQuery;
    static const QString m_selectBySearchTextByFolderLimitSortQuery;
    static const QString m_selectDeletedBySearchTextLimitSortQuery;
    static const QString m_selectSpamBySearchTextLimitSortQuery;
    static const QString m_selectFavoriteBySearchTextLimitSortQuery;
    static const QString m_selectImportantBySearchTextLimitSortQuery;
    static const QString m_selectCountBySearchTextQuery;
    static const QString m_selectCountBySearchTextAndFolderQuery;
    static const QString m_selectCountDeletedBySearchTextQuery;
    static const QString m_selectCountSpamBySearchTextQuery;
    static const QString m_selectCountFavoriteBySearchTextQuery;
    static const QString m_selectCountImportantBySearchTextQuery;
    static const QString m_selectIfInCurrentPageQuery;
    static const QString m_selectIfInCurrentPageSearchQuery;

    // Send locks and message keys
    static const QString m_unlockMessagesByProfile;
    static const QString m_unlockMessages;
    static const QString m_takeLock;
    static const QString m_releaseLock;
    static const QString m_selectKey;
    static const QString m_updateKey;

    Email();
    Email(int profileId, int customFolderId, const QString& fromAddress, const QString& subject,
        const QString& emailText, const QString& emailHtml, const QDateTime& sendingDate, const QDateTime& receivedDate,
        EmailType type, MessageImportance importance, bool remoteContentBlocked, bool read, bool deleted, bool marked,
        bool spam, bool locked, bool needEncrypted, bool completelyRemoved);
    Email(int id, int profileId, int customFolderId, const QString& fromAddress, const QString& subject,
        const QString& emailText, const QString& emailHtml, const QDateTime& sendingDate, const QDateTime& receivedDate,
        EmailType type, MessageImportance importance, bool remoteContentBlocked, bool read, bool deleted, bool marked,
        bool spam, bool locked, bool needEncrypted, bool completelyRemoved);

    int profileId() const { return m_profileId; }
    void setProfileId(int profileId) { m_profileId = profileId; }
    int customFolderId() const { return m_customFolderId; }
    void setCustomFolderId(int customFolderId) { m_customFolderId = customFolderId; }
    QString fromAddress() const { return m_fromAddress; }
    void setFromAddress(const QString& fromAddress) { m_fromAddress = fromAddress; }
    QString subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }
    QString emailText() const { return m_emailText; }
    void setEmailText(const QString& emailText) { m_emailText = emailText; }
    QString emailHtml() const { return m_emailHtml; }
    void setEmailHtml(const QString& emailHtml) { m_emailHtml = emailHtml; }
    QString uuid() const { return m_uuid; }
    void setUuid(const QString& uuid) { m_uuid = uuid; }
    QDateTime sendingDate() const { return m_sendingDate; }
    void setSendingDate(const QDateTime& sendingDate) { m_sendingDate = sendingDate; }
    QDateTime receivedDate() const { return m_receivedDate; }
    void setReceivedDate(const QDateTime& receivedDate) { m_receivedDate = receivedDate; }
    EmailType type() const { return m_type; }
    void setType(EmailType type) { m_type = type; }
    MessageImportance importance() const { return m_importance; }
    void setImportance(MessageImportance importance) { m_importance = importance; }
    bool isRemoteContentBlocked() const { return m_remoteContentBlocked; }
    void setRemoteContentBlocked(bool blocked) { m_remoteContentBlocked = blocked; }
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString& messageId) { m_messageId = messageId; }
    QStringList inReplyTo() const { return m_inReplyTo; }
    void setInReplyTo(const QStringList& inReplyTo) { m_inReplyTo = inReplyTo; }
    QStringList references() const { return m_references; }
    void setReferences(const QStringList& references) { m_references = references; }
    bool isRead() const { return m_read; }
    void setRead(bool read) { m_read = read; }
    bool isDeleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked) { m_marked = marked; }
    bool isSpam() const { return m_spam; }
    void setSpam(bool spam) { m_spam = spam; }
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }
    bool isNeedEncrypted() const { return m_needEncrypted; }
    void setNeedEncrypted(bool needEncrypted) { m_needEncrypted = needEncrypted; }
    bool isCompletelyRemoved() const { return m_completelyRemoved; }
    void setCompletelyRemoved(bool completelyRemoved) { m_completelyRemoved = completelyRemoved; }
    QByteArray key() const { return m_key; }
    void setKey(const QByteArray& key) { m_key = key; }
    QList<int> referencedEmailIds() const { return m_referencedEmailIds; }
    void setReferencedEmailIds(const QList<int>& ids) { m_referencedEmailIds = ids; }
    // The Message-IDs of those messages, one for each id, as read with them; empty when not read.
    QStringList referencedMessageIds() const { return m_referencedMessageIds; }
    void setReferencedMessageIds(const QStringList& ids) { m_referencedMessageIds = ids; }

    // The date a message list shows, in local time: the sending date of an
    // outgoing, sent or draft message, else the received date.
    QDateTime visibleDate() const;

private:
    int m_profileId;
    int m_customFolderId;
    QString m_fromAddress;
    QString m_subject;
    QString m_emailText;
    QString m_emailHtml;
    QString m_uuid;
    QDateTime m_sendingDate;
    QDateTime m_receivedDate;
    EmailType m_type;
    MessageImportance m_importance;
    bool m_remoteContentBlocked;
    QString m_messageId;
    QStringList m_inReplyTo;
    QStringList m_references;
    bool m_read;
    bool m_deleted;
    bool m_marked;
    bool m_spam;
    bool m_locked;
    bool m_needEncrypted;
    bool m_completelyRemoved;
    QByteArray m_key;
    QList<int> m_referencedEmailIds;
    QStringList m_referencedMessageIds;
};

// "ASC" for the ascending order, "DESC" for anything else.
QString convertToString(Qt::SortOrder order);
