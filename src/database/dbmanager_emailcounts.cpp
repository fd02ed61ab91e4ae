/*
 * Counts the messages of folders, and sets up the email_count table and triggers that keep such
 * counts current. Plain counts go straight to readCount with a statement and its binds. Grouped
 * counts go through groupedCount, which first has the conversation lists brought up to date and
 * then picks between two statements, depending on whether the lists can be read. The same file
 * takes and releases the locks on single messages and reads and writes their keys.
 */
#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

namespace {

QVariantMap profileBinds(int profileId)
{
    return { { QStringLiteral(":profile_id"), profileId } };
}

// folderName is the placeholder to bind, kType or kCustomFolderName, not the name of a folder. It
// must be the one the chosen statement contains.
QVariantMap folderBinds(int profileId, const QString& folderName, int folder)
{
    return { { QStringLiteral(":profile_id"), profileId }, { folderName, folder } };
}

QString withIds(const QString& statement, const QString& ids)
{
    // Works on a copy, as replace() changes the string in place. It fills every %1 and leaves
    // other percent signs in the SQL alone.
    return QString(statement).replace(QStringLiteral("%1"), ids);
}

const QString kType = QStringLiteral(":type");
const QString kCustomFolderName = QStringLiteral(":custom_folder_id");

// The folder counts are kept in email_count: one row per combination of the values the
// folder filters test, with the number of messages that have it. Triggers keep it in the
// statement (and so the transaction) that changes a message; a count adds a few rows.
const QStringList kCountColumns { QStringLiteral("profile_id"), QStringLiteral("type"),
    QStringLiteral("custom_folder_id"), QStringLiteral("is_deleted"), QStringLiteral("is_spam"),
    QStringLiteral("is_completely_removed"), QStringLiteral("is_read"), QStringLiteral("is_marked"),
    QStringLiteral("importance") };
// The names must match the triggers countScripts() creates: keepEmailCounts() looks for exactly
// these and rebuilds the counts when one is absent.
const QStringList kCountTriggers { QStringLiteral("email_count_insert"), QStringLiteral("email_count_delete"),
    QStringLiteral("email_count_update") };

// The kept counts' columns, and the value of each for a message row ("new", "old" or the table).
QStringList countColumns()
{
    // no_message_id is kept out of kCountColumns because email has no such column; its value is an
    // expression. kCountColumns also serves as the column list of the update trigger and the GROUP
    // BY, where only real columns of email fit.
    return kCountColumns + QStringList { QStringLiteral("no_message_id") };
}

// Same order as countColumns(), since values and columns are paired by position. The %1 stays in
// the text until a row name is filled in: "%1.type" becomes "new.type" in the insert trigger.
QStringList countValues()
{
    QStringList values;
    for (const QString& column : kCountColumns) {
        values << QStringLiteral("%1.") + column;
    }
    // Gives 1 for a message without a Message-ID and 0 for one with it, so the two kinds are
    // counted in separate rows.
    values << QStringLiteral("%1.hdr_message_id IS NULL");
    return values;
}

QString countValues(const QString& row)
{
    return QueryHelper::valuesOf(countValues(), row).join(QStringLiteral(", "));
}

// The SQL that adds the given row to the count of its combination. It is set directly before END
// in the triggers, so its statements have to end with their own semicolon; the same holds for
// countOut().
QString countIn(const QString& row)
{
    return QueryHelper::countIn(QStringLiteral("email_count"), countColumns(), countValues(), row);
}

QString countOut(const QString& row)
{
    return QueryHelper::countOut(QStringLiteral("email_count"), countColumns(), countValues(), row);
}

// The order matters: the old triggers and table go first, then the new table is filled from email,
// and only then do the triggers start to follow changes. On an update the old combination is
// counted out and the new one in: when a message is read, the row with is_read 0 loses one and the
// row with is_read 1 gains one.
QStringList countScripts()
{
    // Used for the index, the fill and the UPDATE OF list. That list keeps the trigger from
    // running when an update sets none of the counted columns; hdr_message_id is added to it
    // because no_message_id depends on it.
    const QString columns = kCountColumns.join(QStringLiteral(", "));
    return {
        QStringLiteral("DROP TRIGGER IF EXISTS email_count_insert"),
        QStringLiteral("DROP TRIGGER IF EXISTS email_count_delete"),
        QStringLiteral("DROP TRIGGER IF EXISTS email_count_update"),
        QStringLiteral("DROP TABLE IF EXISTS email_count"),
        // The columns' types as in email, so the folder filters compare alike.
        QStringLiteral("CREATE TABLE email_count(profile_id integer, type integer, custom_folder_id integer, "
                       "is_deleted BOOLEAN, is_spam BOOLEAN, is_completely_removed BOOLEAN, is_read BOOLEAN, "
                       "is_marked BOOLEAN, importance integer, no_message_id BOOLEAN, n integer NOT NULL)"),
        QStringLiteral("CREATE INDEX email_count_idx ON email_count(%1, no_message_id)").arg(columns),
        QStringLiteral("INSERT INTO email_count(%1, no_message_id, n) SELECT %2, count(*) FROM email "
                       "GROUP BY %1, hdr_message_id IS NULL")
            .arg(columns, countValues(QStringLiteral("email"))),
        QStringLiteral("CREATE TRIGGER email_count_insert AFTER INSERT ON email BEGIN %1END")
            .arg(countIn(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER email_count_delete AFTER DELETE ON email BEGIN %1END")
            .arg(countOut(QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER email_count_update AFTER UPDATE OF %1, hdr_message_id ON email "
                       "BEGIN %2%3END")
            .arg(columns, countOut(QStringLiteral("old")), countIn(QStringLiteral("new"))),
    };
}

} // namespace

// kept and listed are two statements for the same total, and their %1 is filled in differently:
// kept gets the number of the type, listed gets the term from listedTerm(). Counts that are not
// chosen by a type pass -1. The other values are bound and serve both statements, so both must use
// the same placeholders.
int DbManager::groupedCount(int profileId, int type, const QString& kept, const QString& listed,
    const QVariantMap& binds, const QString& signature, bool* ok)
{
    // The lists follow before the read, which cannot write; lists that only wait for messages
    // changed meanwhile are counted as they stand (see groupedTerm()).
    bool readable = false;
    followConversations(&readable);
    // Held across listedTerm() and the count, so that the term and the statement it goes into
    // belong to one read. readCount() takes a ReadLock again inside this one.
    ReadLock locker(this);
    if (readable) {
        return readCount(withIds(kept, QString::number(type)), binds, signature, ok);
    }
    return readCount(withIds(listed, listedTerm(profileId, type, nullptr)), binds, signature, ok);
}

bool DbManager::keepEmailCounts(const QSqlDatabase& db)
{
    const QString signature = QStringLiteral("static bool DbManager::keepEmailCounts(const QSqlDatabase &)");
    QSqlQuery query(db);
    // Gives five quoted names: the table, its index and the three triggers. In sqlite_master a
    // trigger's tbl_name is the table it watches, here email, and the index's is email_count,
    // hence the two tables in the test.
    const QString names = QStringLiteral("'email_count', 'email_count_idx', '")
        + kCountTriggers.join(QStringLiteral("', '")) + QLatin1Char('\'');
    if (!query.exec(QStringLiteral("SELECT count(*) AS emails_count FROM sqlite_master WHERE name IN (%1) "
                                   "AND tbl_name IN ('email', 'email_count')")
                        .arg(names))) {
        checkError(false, signature, query);
        return false;
    }
    // 2 + 3 = 5 when all are present. If email was dropped and made again, its triggers are gone,
    // only 2 are found and the counts are rebuilt. Names are compared, not definitions.
    if (firstInt(query, QStringLiteral("emails_count")) == 2 + kCountTriggers.size()) {
        return true;
    }
    // A file from before, or whose email table was rebuilt (its triggers went with it): the
    // counts are taken afresh, all or nothing.
    query.finish();
    // The check above is finished first, because SQLite refuses to drop a table while a SELECT is
    // still open on the same connection.
    return runScriptsWhole(db, countScripts(), signature);
}

// Runs a statement whose result column is emails_count. A failure returns 0, the same as an empty
// folder, so ok is what separates them.
int DbManager::readCount(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    const bool success = exec(query, statement, binds, signature);
    setOk(ok, success);
    return success ? firstInt(query, QStringLiteral("emails_count")) : 0;
}

// isStandard decides what typeOrFolderId means, and picks the statement and the placeholder
// together: a message type for :type, or a folder id for :custom_folder_id.
int DbManager::emailsCount(int profileId, int typeOrFolderId, bool* ok, bool isStandard)
{
    return readCount(
        isStandard ? Email::m_selectCountByProfileAndTypeQuery : Email::m_selectCountByProfileAndFolderQuery,
        folderBinds(profileId, isStandard ? kType : kCustomFolderName, typeOrFolderId),
        QStringLiteral("int DbManager::emailsCount(int, int, bool *, bool)"), ok);
}

int DbManager::emailsCountGrouped(int profileId, int type, bool* ok, bool isStandard)
{
    followConversations();
    ReadLock locker(this);
    const QString signature = QStringLiteral("int DbManager::emailsCountGrouped(int, int, bool *, bool)");
    // Custom folders have no grouped total: without a statement the run fails and is logged.
    if (!isStandard) {
        return readCount(QString(), {}, signature, ok);
    }
    // The type is used twice: bound as :type, and passed on for the text that replaces %1.
    return groupedCount(profileId, type, Email::m_selectKeptCountGroupedQuery,
        Email::m_selectCountByProfileAndTypeGroupedQuery, folderBinds(profileId, kType, type), signature, ok);
}

int DbManager::deletedEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountDeletedByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::deletedEmailsCount(int, bool *)"), ok);
}

int DbManager::deletedEmailsCountGrouped(int profileId, bool* ok)
{
    // Deleted messages are not chosen by type, so -1 stands in for it and the profile is the only
    // bound value. The grouped spam count does the same.
    return groupedCount(profileId, -1, Email::m_selectKeptCountDeletedGroupedQuery,
        Email::m_selectCountDeletedByProfileGroupedQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::deletedEmailsCountGrouped(int, bool *)"), ok);
}

int DbManager::spamEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountSpamByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::spamEmailsCount(int, bool *)"), ok);
}

int DbManager::spamEmailsCountGrouped(int profileId, bool* ok)
{
    return groupedCount(profileId, -1, Email::m_selectKeptCountSpamGroupedQuery,
        Email::m_selectCountSpamByProfileGroupedQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::spamEmailsCountGrouped(int, bool *)"), ok);
}

int DbManager::favoriteEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountFavoriteByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::favoriteEmailsCount(int, bool *)"), ok);
}

int DbManager::importantEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectCountImportantByProfileQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::importantEmailsCount(int, bool *)"), ok);
}

// The overload with an int as second argument counts a custom folder instead. A message type held
// in a plain int would therefore pick that one and be taken for a folder id, so callers have to
// pass an EmailType here.
int DbManager::unreadEmailsCount(int profileId, EmailType type, bool* ok)
{
    return readCount(Email::m_selectCountUnreadQuery, folderBinds(profileId, kType, type),
        QStringLiteral("int DbManager::unreadEmailsCount(int, EmailType, bool *)"), ok);
}

int DbManager::unreadEmailsCountGrouped(int profileId, EmailType type, bool* ok)
{
    return groupedCount(profileId, type, Email::m_selectKeptCountUnreadGroupedQuery,
        Email::m_selectCountUnreadGroupedQuery, folderBinds(profileId, kType, type),
        QStringLiteral("int DbManager::unreadEmailsCountGrouped(int, EmailType, bool *)"), ok);
}

int DbManager::unreadEmailsCount(int profileId, int customFolderId, bool* ok)
{
    return readCount(Email::m_selectCountUnreadByFolderQuery, folderBinds(profileId, kCustomFolderName, customFolderId),
        QStringLiteral("int DbManager::unreadEmailsCount(int, int, bool *)"), ok);
}

int DbManager::unreadEmailsCountGrouped(int profileId, int customFolderId, bool* ok)
{
    // The folder is chosen by the bound :custom_folder_id; the -1 only fills the place of the
    // type.
    return groupedCount(profileId, -1, Email::m_selectKeptCountUnreadByFolderGroupedQuery,
        Email::m_selectCountUnreadByFolderGroupedQuery, folderBinds(profileId, kCustomFolderName, customFolderId),
        QStringLiteral("int DbManager::unreadEmailsCountGrouped(int, int, bool *)"), ok);
}

int DbManager::unreadDeletedEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectDeletedCountUnreadQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::unreadDeletedEmailsCount(int, bool *)"), ok);
}

int DbManager::unreadSpamEmailsCount(int profileId, bool* ok)
{
    return readCount(Email::m_selectSpamCountUnreadQuery, profileBinds(profileId),
        QStringLiteral("int DbManager::unreadSpamEmailsCount(int, bool *)"), ok);
}

bool DbManager::unlockMessages(int profileId)
{
    return runStatement(Email::m_unlockMessagesByProfile, profileBinds(profileId),
        QStringLiteral("bool DbManager::unlockMessages(int)"));
}

bool DbManager::unlockMessages()
{
    return runStatement(Email::m_unlockMessages, {}, QStringLiteral("bool DbManager::unlockMessages()"));
}

// Gives two answers: the return value says whether the statement ran and the write ended well,
// taken whether this call got the lock. A message that cannot be locked gives true with taken
// false. taken is set before the write ends and not at all if the write lock is refused, so it
// counts only when the call returns true.
bool DbManager::takeEmailLock(int id, bool* taken)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool ran = exec(query, Email::m_takeLock, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::takeEmailLock(int, bool *)"));
    // One changed row means that the lock was taken; 0 means that no row met the statement's
    // condition. SQLite leaves rows changed by triggers out of this number, so the triggers on
    // email cannot distort it.
    setOk(taken, ran && query.numRowsAffected() == 1);
    return lock.done(ran);
}

bool DbManager::releaseEmailLock(int id)
{
    return runStatement(Email::m_releaseLock, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::releaseEmailLock(int)"));
}

// A failed statement, an unknown id and a message without a key all return an empty array; the
// callers cannot tell them apart.
QByteArray DbManager::emailKey(int id)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    exec(query, Email::m_selectKey, { { QStringLiteral(":id"), id } },
        QStringLiteral("QByteArray DbManager::emailKey(int)"));
    if (!query.first()) {
        return QByteArray();
    }
    // The counterpart of fromLatin1() in setEmailKey(): one byte is one character both ways, so
    // 0xE9 is stored as U+00E9 and comes back as 0xE9. Another encoding on one side would change
    // bytes above 0x7F.
    return query.value(QStringLiteral("key")).toString().toLatin1();
}

// An empty key is stored as NULL, which emailKey() reads back as an empty array.
bool DbManager::setEmailKey(int id, const QByteArray& key)
{
    return runStatement(Email::m_updateKey,
        { { QStringLiteral(":id"), id },
            { QStringLiteral(":key"), key.isEmpty() ? QVariant(QVariant::String) : QString::fromLatin1(key) } },
        QStringLiteral("bool DbManager::setEmailKey(int, const QByteArray &)"));
}
