#include "database/email.h"

// Statement texts of the email table, assembled once from shared pieces so
// that every list, count and search of one folder view uses the same condition.

namespace {

const QString kColumnsHead = QStringLiteral("id, profile_id, custom_folder_id, from_address, subject, email_text, "
                                            "email_html, ");
const QString kColumnsTail = QStringLiteral("received_date, type, importance, is_remote_content_blocked, is_read, "
                                            "is_deleted, is_marked, is_spam, is_locked, is_completely_removed, "
                                            "hdr_message_id, hdr_in_reply_to, hdr_references, key, ");
const QString kNeedEncrypted = QStringLiteral("id in (SELECT email_id FROM public_key) as need_encrypted");
// The attachment flag and the address lists of one row, read through the
// (email_id, type) indexes; each list holds its addresses in row order.
const QString kHasAttachment
    = QStringLiteral("EXISTS (SELECT 1 FROM attachment WHERE attachment.email_id = email.id AND attachment.type = 1)");
QString addressList(int type)
{
    return QStringLiteral("(SELECT group_concat(address) FROM address WHERE address.email_id = email.id "
                          "AND address.type = %1)")
        .arg(type);
}
const QString kSortKeys = kHasAttachment + QStringLiteral(" as has_attachment, ") + addressList(0)
    + QStringLiteral(" as to_address, ") + addressList(1) + QStringLiteral(" as cc_address, ") + addressList(2)
    + QStringLiteral(" as bcc_address, ");
const QString kPlainDate = QStringLiteral("sending_date, ");
const QString kListDate = Email::listDate() + QStringLiteral(" as sending_date, ");
// The ids of one page, sorted on the narrow key alone ("%4" is the key of
// column "%1" with its collation); the wide rows are read for those ids only.
const QString kIdsTail = QStringLiteral(" ORDER BY %4 %2, id LIMIT :limit OFFSET :offset");
// "%5" is the list date as second key, left out when it is the first (a repeated key would keep
// the date indexes from serving the id order).
const QString kIdsTailByDate = QStringLiteral(" ORDER BY %4 %2%5, id LIMIT :limit OFFSET :offset");
const QString kPageTail = QStringLiteral(" ORDER BY %1 COLLATE NOCASE %2, id");
const QString kPageTailByDate = QStringLiteral(" ORDER BY %1 COLLATE NOCASE %2, sending_date DESC, id");

const QString kMessageColumns = kColumnsHead + kPlainDate + kColumnsTail + kNeedEncrypted;

QString listColumns(const QString& date)
{
    return kColumnsHead + date + kColumnsTail + kSortKeys + kNeedEncrypted;
}

QString wholeRows(const QString& condition)
{
    return QStringLiteral("SELECT ") + kMessageColumns + QStringLiteral(" FROM email WHERE ") + condition;
}

// Rows sorted by the select-list column "%1"; ties in id order. `from` names how the ids are read.
QString page(const QString& date, const QString& condition, bool byDate, const QString& from = QStringLiteral("email"))
{
    const QString ids = QStringLiteral("SELECT id FROM (SELECT id, ") + date.left(date.size() - 2)
        + QStringLiteral(" FROM ") + from + QStringLiteral(" WHERE ") + condition + (byDate ? kIdsTailByDate : kIdsTail)
        + QLatin1Char(')');
    return QStringLiteral("SELECT ") + listColumns(date) + QStringLiteral(" FROM email WHERE id IN (") + ids
        + QLatin1Char(')') + (byDate ? kPageTailByDate : kPageTail);
}

// The count statements name the conversation term "%1".
QString count(const QString& condition)
{
    return QStringLiteral("SELECT count(id) as emails_count FROM email WHERE ")
        + QString(condition).replace(QStringLiteral("%3"), QStringLiteral("%1"));
}

// A folder count from the kept counts (email_count holds the columns the plain filters test).
QString kept(const QString& condition)
{
    return QStringLiteral("SELECT ifnull(sum(n), 0) as emails_count FROM email_count WHERE ") + condition;
}

const QString kUnread = QStringLiteral(" AND is_read = 0");

// Sender, subject, plain text or a To or Cc address holds the text.
const QString kSearchCondition = QStringLiteral(
    " AND (from_address LIKE '%'||:search_text||'%' ESCAPE '\\' OR subject LIKE '%'||:search_text||'%' ESCAPE '\\' "
    "OR email_text LIKE '%'||:search_text||'%' ESCAPE '\\' OR id IN (SELECT email_id FROM address WHERE address "
    "LIKE '%'||:search_text||'%' ESCAPE '\\' AND (type = 0 OR type = 1)))");

// A grouped count from the kept counts: the rows of the account's conversation list "%1" (its
// type, -1 for the whole mailbox) that pass the folder's test, and the messages without a
// Message-ID (each its own row) from the messages' kept counts. The two never share a message.
QString keptGrouped(const QString& folder, const QString& ownRows = QString())
{
    return QStringLiteral("SELECT (SELECT ifnull(sum(n), 0) FROM conversation_count WHERE profile_id = :profile_id "
                          "AND list_type = %1 AND ")
        + folder
        + QStringLiteral(") + (SELECT ifnull(sum(n), 0) FROM email_count WHERE profile_id = :profile_id "
                         "AND no_message_id = 1 AND ")
        + ownRows + folder + QStringLiteral(") AS emails_count");
}

const QString kStandardFolder
    = QStringLiteral("custom_folder_id IS NULL AND is_deleted = 0 AND is_spam = 0 AND is_completely_removed = 0");
const QString kCustomFolderKept = QStringLiteral(
    "custom_folder_id = :custom_folder_id AND is_deleted = 0 AND is_spam = 0 AND is_completely_removed = 0");
const QString kOfType = QStringLiteral("type = :type AND ");

QString searchPage(const QString& condition)
{
    return page(kPlainDate, condition + kSearchCondition, false);
}

// The number of rows of one page whose id is :id.
QString inPage(const QString& pageStatement)
{
    return QStringLiteral("SELECT count(id) as count FROM (") + pageStatement + QStringLiteral(") WHERE id = :id");
}

} // namespace

QString Email::prefiltered(const QString& statement)
{
    // The candidates from the indexes and the rows they do not hold; the same test after them,
    // with the addresses of each candidate read through the (email_id, type) index instead of a
    // scan of every address.
    const QString prefilter
        = QStringLiteral(" AND id IN (SELECT docid FROM email_search WHERE email_search MATCH :search_match "
                         "UNION SELECT id FROM email_search_scan UNION SELECT email_id FROM address WHERE id IN "
                         "(SELECT docid FROM address_search WHERE address_search MATCH :search_match UNION SELECT id "
                         "FROM address_search_scan))")
        + QString(kSearchCondition)
              .replace(QStringLiteral("id IN (SELECT email_id FROM address WHERE address"),
                  QStringLiteral("EXISTS (SELECT 1 FROM address WHERE address.email_id = email.id AND "
                                 "address.address"));
    // The candidates drive the statement: without the account's column no folder index is
    // taken, which would walk the whole folder and test each message against them.
    return QString(statement)
        .replace(kSearchCondition, prefilter)
        .replace(QStringLiteral("profile_id = :profile_id"), QStringLiteral("+profile_id = :profile_id"));
}

QString Email::listDate()
{
    return QStringLiteral("(case when sending_date is null then received_date else sending_date end)");
}

QString Email::pageSortKey(int column)
{
    // The paged lists' select-list columns by number, as the id query names
    // them (its own "sending_date" is the list's date).
    static const QStringList keys { QStringLiteral("id"), QStringLiteral("profile_id"),
        QStringLiteral("custom_folder_id"), QStringLiteral("from_address"), QStringLiteral("subject"),
        QStringLiteral("email_text"), QStringLiteral("email_html"), QStringLiteral("sending_date"),
        QStringLiteral("received_date"), QStringLiteral("type"), QStringLiteral("importance"),
        QStringLiteral("is_remote_content_blocked"), QStringLiteral("is_read"), QStringLiteral("is_deleted"),
        QStringLiteral("is_marked"), QStringLiteral("is_spam"), QStringLiteral("is_locked"),
        QStringLiteral("is_completely_removed"), QStringLiteral("hdr_message_id"), QStringLiteral("hdr_in_reply_to"),
        QStringLiteral("hdr_references"), QStringLiteral("key"), kHasAttachment, addressList(0), addressList(1),
        addressList(2), QStringLiteral("(id in (SELECT email_id FROM public_key))") };
    // Any other number stays a number, which the statement rejects as before.
    if (column < 1 || column > keys.size()) {
        return QString::number(column);
    }
    // Dates are stored as "yyyy-MM-ddTHH:mm:ss.zzzZ": case cannot change their
    // order, and without NOCASE the date indexes serve it instead of a sort of the folder.
    const QString& key = keys.at(column - 1);
    if (key == QLatin1String("sending_date") || key == QLatin1String("received_date")) {
        return key;
    }
    return key + QStringLiteral(" COLLATE NOCASE");
}

// ---- Folder filters ("%3" is the grouped views' conversation term in the paged statements, "%1" in the
// others: whether the row stands for its conversation)
const QString EmailFilter::kStandard
    = QStringLiteral("profile_id = :profile_id AND type = :type AND custom_folder_id IS NULL AND is_deleted = 0 "
                     "AND is_spam = 0 AND is_completely_removed = 0");
const QString EmailFilter::kStandardGrouped
    = QStringLiteral("profile_id = :profile_id AND (%3 OR type = :type AND hdr_message_id is null) "
                     "AND custom_folder_id IS NULL AND is_deleted = 0 AND is_spam = 0 AND is_completely_removed = 0");
const QString EmailFilter::kCustom
    = QStringLiteral("profile_id = :profile_id AND custom_folder_id = :custom_folder_id AND is_deleted = 0 "
                     "AND is_spam = 0 AND is_completely_removed = 0");
const QString EmailFilter::kCustomGrouped
    = QStringLiteral("profile_id = :profile_id AND (%3 OR hdr_message_id is null) "
                     "AND custom_folder_id = :custom_folder_id AND is_deleted = 0 AND is_spam = 0 "
                     "AND is_completely_removed = 0");
const QString EmailFilter::kTrash
    = QStringLiteral("profile_id = :profile_id AND is_deleted = 1 AND is_completely_removed = 0");
const QString EmailFilter::kTrashGrouped
    = QStringLiteral("profile_id = :profile_id AND (%3 OR hdr_message_id is null) AND is_deleted = 1 "
                     "AND is_completely_removed = 0");
const QString EmailFilter::kSpamList
    = QStringLiteral("profile_id = :profile_id AND is_spam = 1 AND is_completely_removed = 0");
const QString EmailFilter::kSpamListGrouped
    = QStringLiteral("profile_id = :profile_id AND (%3 OR hdr_message_id is null) AND is_spam = 1 "
                     "AND is_completely_removed = 0");
const QString EmailFilter::kSpamCount
    = QStringLiteral("profile_id = :profile_id AND is_spam = 1 AND is_deleted = 0 AND is_completely_removed = 0");
const QString EmailFilter::kSpamCountGrouped
    = QStringLiteral("profile_id = :profile_id AND (%3 OR hdr_message_id is null) AND is_spam = 1 AND is_deleted = 0 "
                     "AND is_completely_removed = 0");
const QString EmailFilter::kFavorite = QStringLiteral(
    "profile_id = :profile_id AND is_marked = 1 AND is_spam = 0 AND is_deleted = 0 AND is_completely_removed = 0");
const QString EmailFilter::kImportant
    = QStringLiteral("profile_id = :profile_id AND importance = 2 AND type = 0 AND is_spam = 0 AND is_deleted = 0 "
                     "AND is_completely_removed = 0");

// ---- Whole-row reads
const QString Email::m_selectByProfileQuery
    = wholeRows(QStringLiteral("profile_id = :profile_id AND is_completely_removed = 0"));
const QString Email::m_selectByProfileAndTypeQuery = wholeRows(EmailFilter::kStandard);
const QString Email::m_selectByProfileAndTypeGroupedQuery
    = wholeRows(QString(EmailFilter::kStandardGrouped).replace(QStringLiteral("%3"), QStringLiteral("%1")));
const QString Email::m_selectSpamQuery = wholeRows(EmailFilter::kSpamList);
const QString Email::m_selectDeletedQuery = wholeRows(EmailFilter::kTrash);
const QString Email::m_selectByIdQuery
    = QStringLiteral("SELECT id as ") + kMessageColumns + QStringLiteral(" FROM email WHERE id = :id");
// Without the bodies: what the window needs of a message just stored, read as each one arrives.
const QString Email::m_selectHeadByIdQuery
    = QStringLiteral(
          "SELECT id, profile_id, custom_folder_id, from_address, subject, '' AS email_text, '' AS email_html, ")
    + kPlainDate + kColumnsTail + kNeedEncrypted + QStringLiteral(" FROM email WHERE id = :id");
// Without the bodies and the References: the cleaner deletes these messages and never shows
// them, and an emptied Trash of a large account was otherwise read whole into memory, each message
// with its conversation looked up.
const QString Email::m_selectRemovedByProfileQuery = QStringLiteral(
    "SELECT email.id, email.profile_id, custom_folder_id, from_address, subject, '' AS email_text, "
    "'' AS email_html, sending_date, received_date, type, importance, is_remote_content_blocked, is_read, "
    "is_deleted, is_marked, is_spam, is_locked, is_completely_removed, hdr_message_id, hdr_in_reply_to, "
    "NULL AS hdr_references, key, uuid.uuid as uuid, email.id in (SELECT email_id FROM public_key) as "
    "need_encrypted FROM email LEFT JOIN uuid ON uuid.email_id = email.id "
    "WHERE email.profile_id = :profile_id AND is_completely_removed = 1");

// ---- Paged lists
const QString Email::m_selectByProfileAndTypeLimitSortQuery = page(kListDate, EmailFilter::kStandard, true);
const QString Email::m_selectByProfileAndFolderLimitSortQuery = page(kListDate, EmailFilter::kCustom, true);
const QString Email::m_selectGroupedByProfileAndTypeLimitSortQuery
    = page(kListDate, EmailFilter::kStandardGrouped, true);
// The same rows read from their candidates: the rows of the account's list of the type and its
// messages of the type without a Message-ID that are in the folder, each looked up by id and the
// few sorted. A walk of the date index tests every message of the account's folders until it has
// a page, all of them when the folder has fewer rows than a page. The candidates are tested on
// the list's kept flags and the folder index: a folder just emptied keeps its list, and a look-up
// of each of its messages reads through their texts.
const QString Email::m_selectGroupedFewByProfileAndTypeLimitSortQuery = page(kListDate,
    QStringLiteral("id IN (SELECT id FROM conversation_list WHERE profile_id = :profile_id AND list_type = :type AND ")
        + kStandardFolder
        + QStringLiteral(" UNION ALL SELECT id FROM email WHERE profile_id = :profile_id AND type = :type AND ")
        + kStandardFolder + QStringLiteral(" AND hdr_message_id IS NULL) AND profile_id = :profile_id AND ")
        + kStandardFolder,
    true, QStringLiteral("email NOT INDEXED"));
const QString Email::m_selectGroupedByProfileAndFolderLimitSortQuery
    = page(kListDate, EmailFilter::kCustomGrouped, true);
const QString Email::m_selectSpamByProfileLimitSortQuery = page(kPlainDate, EmailFilter::kSpamList, false);
const QString Email::m_selectGroupedSpamByProfileLimitSortQuery
    = page(kPlainDate, EmailFilter::kSpamListGrouped, false);
const QString Email::m_selectFavoriteByProfileLimitSortQuery = page(kPlainDate, EmailFilter::kFavorite, false);
const QString Email::m_selectImportantByProfileLimitSortQuery = page(kPlainDate, EmailFilter::kImportant, false);
const QString Email::m_selectDeletedByProfileLimitSortQuery = page(kListDate, EmailFilter::kTrash, false);
const QString Email::m_selectGroupedDeletedByProfileLimitSortQuery = page(kListDate, EmailFilter::kTrashGrouped, false);

// ---- Conversations. %1 holds generated placeholders, never the values themselves.
// Ties of date and References length in id order, so the conversation list is the same on every plan.
const QString Email::m_selectForFilterQuery = QStringLiteral(
    "SELECT id, hdr_message_id, hdr_references, type, custom_folder_id, is_deleted, is_spam, is_completely_removed, "
    "is_read FROM email WHERE profile_id = :profile_id AND hdr_message_id is not NULL "
    "ORDER BY sending_date DESC, length(hdr_references) DESC, id");
// Looked up by Message-ID: the conversation index, ordered by date, would walk the whole account.
const QString Email::m_selectEmailIdsByMessageIdsQuery
    = QStringLiteral("SELECT id, hdr_message_id FROM email INDEXED BY email_thread_idx "
                     "WHERE profile_id = :profile_id AND hdr_message_id in (%1) ORDER BY sending_date DESC");
const QString Email::m_selectReferencesTypeMatchCountQuery
    = QStringLiteral("SELECT count(id) as emails_count FROM email WHERE profile_id = :profile_id AND type = :type "
                     "AND hdr_message_id in (%1)");
// Messages whose Message-ID is one of several references (%1), through the
// thread index; and those whose References text holds one of them (%2: one
// "hdr_references LIKE :name ESCAPE '\'" per reference, joined by OR), read
// from the index of the messages that have References. The rows for several
// messages' references are read at once and told apart in memory.
const QString Email::m_selectReferencedEmailIdsQuery
    = QStringLiteral("SELECT id, hdr_message_id, hdr_references, sending_date FROM email WHERE profile_id = "
                     ":profile_id AND hdr_message_id in (%1)");
const QString Email::m_selectReferencingEmailIdsQuery
    = QStringLiteral("SELECT id, hdr_message_id, hdr_references, sending_date FROM email WHERE profile_id = "
                     ":profile_id AND hdr_references IS NOT NULL AND (%2)");

// ---- Changes of rows
const QString Email::m_insertQuery = QStringLiteral(
    "INSERT INTO email(profile_id, custom_folder_id, from_address, subject, email_text, email_html, sending_date, "
    "received_date, type, importance, is_remote_content_blocked, is_read, is_deleted, is_marked, is_spam, is_locked, "
    "hdr_message_id, hdr_in_reply_to, hdr_references) VALUES (:profile_id, :custom_folder_id, :from_address, "
    ":subject, :email_text, :email_html, :sending_date, :received_date, :type, :importance, "
    ":is_remote_content_blocked, :is_read, :is_deleted, :is_marked, :is_spam, :is_locked, :hdr_message_id, "
    ":hdr_in_reply_to, :hdr_references)");
const QString Email::m_updateQuery = QStringLiteral(
    "UPDATE email SET profile_id = :profile_id, custom_folder_id = :custom_folder_id, from_address = :from_address, "
    "subject = :subject, email_text = :email_text, email_html = :email_html, sending_date = :sending_date, "
    "received_date = :received_date, type = :type, importance = :importance, "
    "is_remote_content_blocked = :is_remote_content_blocked, is_read = :is_read, is_deleted = :is_deleted, "
    "is_marked = :is_marked, is_spam = :is_spam, is_locked = :is_locked, key = :key WHERE id = :id");
const QString Email::m_updateHeaderIdsQuery
    = QStringLiteral("UPDATE email SET hdr_message_id = :hdr_message_id, hdr_in_reply_to = :hdr_in_reply_to, "
                     "hdr_references = :hdr_references WHERE id = :id");
const QString Email::m_updateManyQuery
    = QStringLiteral("UPDATE email SET profile_id = :profile_id, custom_folder_id = :custom_folder_id, type = :type, "
                     "is_deleted = :is_deleted, is_spam = :is_spam WHERE id IN (%1)");
const QString Email::m_updateCompletelyRemovedQuery
    = QStringLiteral("UPDATE email SET is_completely_removed = 1 WHERE id = :id");
const QString Email::m_deleteQuery = QStringLiteral("DELETE FROM email WHERE id = :id");
const QString Email::m_deleteManyQuery = QStringLiteral("DELETE FROM email WHERE id IN (%1)");
const QString Email::m_deleteManyByUuidsQuery = QStringLiteral(
    "DELETE FROM email WHERE id IN (SELECT email_id FROM uuid WHERE uuid IN (%1) AND profile_id = :profile_id)");
const QString Email::m_deleteDecryptFailedNotReferencedQuery
    = QStringLiteral("DELETE FROM email WHERE id in (select email_id FROM uuid WHERE (profile_id = :profile_id) "
                     "AND (decrypt_failed = 1) AND (mime_file IS NULL OR TRIM(mime_file) = ''))");

// ---- Counts: the plain ones from the kept counts; the grouped ones as read when the
// conversation table cannot be kept (see dbmanager_emailcounts.cpp).
const QString Email::m_selectCountByProfileAndTypeQuery = kept(EmailFilter::kStandard);
const QString Email::m_selectCountByProfileAndFolderQuery = kept(EmailFilter::kCustom);
const QString Email::m_selectCountByProfileAndTypeGroupedQuery = count(EmailFilter::kStandardGrouped);
const QString Email::m_selectCountDeletedByProfileQuery = kept(EmailFilter::kTrash);
const QString Email::m_selectCountDeletedByProfileGroupedQuery = count(EmailFilter::kTrashGrouped);
const QString Email::m_selectCountSpamByProfileQuery = kept(EmailFilter::kSpamCount);
const QString Email::m_selectCountSpamByProfileGroupedQuery = count(EmailFilter::kSpamCountGrouped);
const QString Email::m_selectCountFavoriteByProfileQuery = kept(EmailFilter::kFavorite);
const QString Email::m_selectCountImportantByProfileQuery = kept(EmailFilter::kImportant);
const QString Email::m_selectCountUnreadQuery = kept(EmailFilter::kStandard + kUnread);
const QString Email::m_selectCountUnreadGroupedQuery = count(EmailFilter::kStandardGrouped + kUnread);
const QString Email::m_selectCountUnreadByFolderQuery = kept(EmailFilter::kCustom + kUnread);
const QString Email::m_selectCountUnreadByFolderGroupedQuery = count(EmailFilter::kCustomGrouped + kUnread);
const QString Email::m_selectKeptCountGroupedQuery = keptGrouped(kStandardFolder, kOfType);
const QString Email::m_selectKeptCountUnreadGroupedQuery = keptGrouped(kStandardFolder + kUnread, kOfType);
const QString Email::m_selectKeptCountUnreadByFolderGroupedQuery = keptGrouped(kCustomFolderKept + kUnread);
const QString Email::m_selectKeptCountDeletedGroupedQuery
    = keptGrouped(QStringLiteral("is_deleted = 1 AND is_completely_removed = 0"));
const QString Email::m_selectKeptCountSpamGroupedQuery
    = keptGrouped(QStringLiteral("is_spam = 1 AND is_deleted = 0 AND is_completely_removed = 0"));
// Unread messages of Trash and of Spam, each without the other.
const QString Email::m_selectDeletedCountUnreadQuery = kept(QStringLiteral(
    "profile_id = :profile_id AND is_deleted = 1 AND is_completely_removed = 0 AND is_spam = 0 AND is_read = 0"));
const QString Email::m_selectSpamCountUnreadQuery = kept(QStringLiteral(
    "profile_id = :profile_id AND is_deleted = 0 AND is_completely_removed = 0 AND is_spam = 1 AND is_read = 0"));

// ---- Flags
const QString Email::m_updateRemoteContentStateQuery
    = QStringLiteral("UPDATE email SET is_remote_content_blocked = :is_remote_content_blocked WHERE id = :id");
const QString Email::m_updateManyFavoriteQuery = QStringLiteral(
    "UPDATE email SET profile_id = :profile_id, is_marked = :is_marked, is_deleted = 0, is_spam = 0 WHERE id IN (%1)");
const QString Email::m_updateFavoriteManyQuery
    = QStringLiteral("UPDATE email SET is_marked = :is_marked WHERE id IN (%1)");
const QString Email::m_updateReadManyQuery = QStringLiteral("UPDATE email SET is_read = :is_read WHERE id IN (%1)");
const QString Email::m_updateSpamManyQuery
    = QStringLiteral("UPDATE email SET is_spam = 1, is_deleted = 0 WHERE id IN (%1)");
const QString Email::m_updateNotSpamManyQuery = QStringLiteral("UPDATE email SET is_spam = 0 WHERE id IN (%1)");
const QString Email::m_updateDeletedManyQuery
    = QStringLiteral("UPDATE email SET is_deleted = 1, is_spam = 0 WHERE id IN (%1)");
const QString Email::m_updateNotDeletedManyQuery = QStringLiteral("UPDATE email SET is_deleted = 0 WHERE id IN (%1)");
// A whole folder's change writes only the rows whose flag it changes: each written row costs
// its whole record with its index entries and counts, an unchanged one nothing.
const QString Email::m_updateReadStatusOfFolderStandartQuery
    = QStringLiteral("UPDATE email SET is_read = :is_read WHERE profile_id = :profile_id AND custom_folder_id IS NULL "
                     "AND type = :type AND is_spam = 0 AND is_deleted = 0 AND is_read IS NOT :is_read");
// The grouped folders' changes test a conversation term that pins no index column after the
// account, so the planner would pick an index by the other flags and read every message's whole
// record of the account's folders to find the few (or none) that change. The list index holds
// every column they test: walking it alone finds the rows, and only those are read and written.
// The engine tests the terms in the order written: the flags first, so that the conversation
// term's lookup runs only for the rows whose flag changes.
const QString Email::m_updateReadStatusOfFolderStandartGroupedQuery
    = QStringLiteral("UPDATE email INDEXED BY email_list_idx SET is_read = :is_read WHERE profile_id = :profile_id "
                     "AND is_read IS NOT :is_read AND custom_folder_id IS NULL AND is_spam = 0 AND is_deleted = 0 "
                     "AND (%1 OR type = :type AND hdr_message_id is null)");
const QString Email::m_updateReadStatusOfFolderCustomQuery
    = QStringLiteral("UPDATE email SET is_read = :is_read WHERE profile_id = :profile_id "
                     "AND custom_folder_id = :custom_folder_id AND is_spam = 0 AND is_deleted = 0 "
                     "AND is_read IS NOT :is_read");
const QString Email::m_updateReadStatusOfFolderDeletedQuery
    = QStringLiteral("UPDATE email SET is_read = :is_read WHERE profile_id = :profile_id AND is_deleted = 1 AND "
                     "is_read IS NOT :is_read");
const QString Email::m_updateReadStatusOfFolderSpamQuery = QStringLiteral(
    "UPDATE email SET is_read = :is_read WHERE profile_id = :profile_id AND is_spam = 1 AND is_read IS NOT :is_read");
const QString Email::m_updateDeletedStatusOfFolderStandartQuery
    = QStringLiteral("UPDATE email SET is_deleted = :is_deleted WHERE profile_id = :profile_id "
                     "AND custom_folder_id IS NULL AND type = :type AND is_spam = 0 AND is_deleted IS NOT :is_deleted");
const QString Email::m_updateDeletedStatusOfFolderStandartGroupedQuery
    = QStringLiteral("UPDATE email INDEXED BY email_list_idx SET is_deleted = :is_deleted WHERE profile_id = "
                     ":profile_id AND is_deleted IS NOT :is_deleted AND custom_folder_id IS NULL AND is_spam = 0 "
                     "AND (%1 OR type = :type AND hdr_message_id is null)");
const QString Email::m_selectThreadsByProfileAndTypeGroupedQuery
    = QStringLiteral("SELECT id, hdr_references FROM email WHERE ")
    + QString(EmailFilter::kStandardGrouped).replace(QStringLiteral("%3"), QStringLiteral("%1"));
const QString Email::m_updateDeletedStatusOfFolderCustomQuery
    = QStringLiteral("UPDATE email SET is_deleted = :is_deleted WHERE profile_id = :profile_id "
                     "AND custom_folder_id = :custom_folder_id AND is_spam = 0 AND is_deleted IS NOT :is_deleted");
// Every spam row changes: it leaves Spam.
const QString Email::m_updateDeletedStatusOfFolderSpamQuery = QStringLiteral(
    "UPDATE email SET is_deleted = :is_deleted, is_spam = 0 WHERE profile_id = :profile_id AND is_spam = 1");
const QString Email::m_updateDeletedStatusOfFolderFavoriteQuery
    = QStringLiteral("UPDATE email SET is_deleted = :is_deleted WHERE profile_id = :profile_id AND is_marked = 1 "
                     "AND is_deleted IS NOT :is_deleted");
const QString Email::m_updateDeletedStatusOfFolderImportantQuery = QStringLiteral(
    "UPDATE email SET is_deleted = :is_deleted WHERE profile_id = :profile_id AND type = 0 AND importance = 2 "
    "AND is_deleted IS NOT :is_deleted");
const QString Email::m_selectLastIdQuery = QStringLiteral("SELECT ifnull(max(id), 0) AS last_id FROM email");
const QString Email::m_selectTrashIdsQuery = QStringLiteral("SELECT id FROM email WHERE ") + EmailFilter::kTrash;
const QString Email::m_updateCompletelyRemovedOfTrashQuery
    = QStringLiteral("UPDATE email SET is_completely_removed = 1 WHERE ") + EmailFilter::kTrash;

// ---- Search
const QString Email::m_selectBySearchTextLimitSortQuery = searchPage(EmailFilter::kStandard);
const QString Email::m_selectBySearchTextByFolderLimitSortQuery = searchPage(EmailFilter::kCustom);
const QString Email::m_selectDeletedBySearchTextLimitSortQuery = searchPage(EmailFilter::kTrash);
const QString Email::m_selectSpamBySearchTextLimitSortQuery = searchPage(EmailFilter::kSpamList);
const QString Email::m_selectFavoriteBySearchTextLimitSortQuery = searchPage(EmailFilter::kFavorite);
const QString Email::m_selectImportantBySearchTextLimitSortQuery = searchPage(EmailFilter::kImportant);
const QString Email::m_selectCountBySearchTextQuery = count(EmailFilter::kStandard + kSearchCondition);
const QString Email::m_selectCountBySearchTextAndFolderQuery = count(EmailFilter::kCustom + kSearchCondition);
const QString Email::m_selectCountDeletedBySearchTextQuery = count(EmailFilter::kTrash + kSearchCondition);
const QString Email::m_selectCountSpamBySearchTextQuery = count(EmailFilter::kSpamList + kSearchCondition);
const QString Email::m_selectCountFavoriteBySearchTextQuery = count(EmailFilter::kFavorite + kSearchCondition);
const QString Email::m_selectCountImportantBySearchTextQuery = count(EmailFilter::kImportant + kSearchCondition);
const QString Email::m_selectIfInCurrentPageQuery = inPage(Email::m_selectByProfileAndTypeLimitSortQuery);
const QString Email::m_selectIfInCurrentPageSearchQuery = inPage(Email::m_selectBySearchTextLimitSortQuery);

// ---- Send locks and keys
const QString Email::m_unlockMessagesByProfile
    = QStringLiteral("UPDATE email SET is_locked = 0 WHERE profile_id = :profile_id AND is_locked = 1 AND type = 1");
const QString Email::m_unlockMessages
    = QStringLiteral("UPDATE email SET is_locked = 0 WHERE is_locked = 1 AND type = 1");
const QString Email::m_takeLock = QStringLiteral("UPDATE email SET is_locked = 1 WHERE id = :id AND is_locked = 0");
const QString Email::m_releaseLock = QStringLiteral("UPDATE email SET is_locked = 0 WHERE id = :id");
const QString Email::m_selectKey = QStringLiteral("SELECT key FROM email WHERE id = :id");
const QString Email::m_updateKey = QStringLiteral("UPDATE email SET key = :key WHERE id = :id");
