/*
 * Reads single messages and adds, changes and removes stored ones. Adding and editing build their
 * binds from storedValues() and use row helpers that are also told how much text is indexed.
 * Removal by account, by list or by server id gathers ids first and ends in removeMessages(),
 * which deletes them in limited steps with pauses and index merges between, or in a single step
 * inside a caller's transaction. Changes to header ids or to many messages at once go through
 * changeMessages(), so that the conversation lists follow in the same transaction.
 */
#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "share/tools/log/logger.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>

static Log::Logger l("DbManager");

using namespace QueryHelper;

namespace {

// 0 means no custom folder and is stored as NULL. The null variant keeps the integer type, and
// toInt() turns it back into 0 on reading.
QVariant folderValue(int customFolderId)
{
    return customFolderId == 0 ? QVariant(QVariant::Int) : QVariant(customFolderId);
}

// Stores a missing text as NULL rather than as an empty string. The search for related messages
// tests Message-IDs with isNull(), which an empty but non-null text would pass.
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QVariant::String) : QVariant(text);
}

void insertHeaderIds(const Email& email, QVariantMap* binds)
{
    binds->insert(QStringLiteral(":hdr_message_id"), textOrNull(email.messageId()));
    // Two ids become "<a@x>,<b@x>"; splitList() takes them apart again when the row is read.
    binds->insert(QStringLiteral(":hdr_in_reply_to"), textOrNull(email.inReplyTo().join(QLatin1Char(','))));
    binds->insert(QStringLiteral(":hdr_references"), textOrNull(email.references().join(QLatin1Char(','))));
}

// The values that adding and overwriting a message both write.
QVariantMap storedValues(const Email& email)
{
    // Header ids, key and row id are left out because the two callers differ in them: addEmail()
    // adds the header ids, editEmail() the key and the row id.
    return {
        { QStringLiteral(":profile_id"), email.profileId() },
        { QStringLiteral(":custom_folder_id"), folderValue(email.customFolderId()) },
        { QStringLiteral(":from_address"), email.fromAddress() },
        { QStringLiteral(":subject"), email.subject() },
        { QStringLiteral(":email_text"), email.emailText() },
        { QStringLiteral(":email_html"), email.emailHtml() },
        { QStringLiteral(":sending_date"), email.sendingDate() },
        { QStringLiteral(":received_date"), email.receivedDate() },
        { QStringLiteral(":type"), static_cast<int>(email.type()) },
        { QStringLiteral(":importance"), static_cast<int>(email.importance()) },
        { QStringLiteral(":is_remote_content_blocked"), email.isRemoteContentBlocked() },
        { QStringLiteral(":is_read"), email.isRead() },
        { QStringLiteral(":is_deleted"), email.isDeleted() },
        { QStringLiteral(":is_marked"), email.isMarked() },
        { QStringLiteral(":is_spam"), email.isSpam() },
        { QStringLiteral(":is_locked"), email.isLocked() },
    };
}

// What the search index holds of a message, in UTF-16 code units.
qsizetype indexedUnits(const Email& email)
{
    // The HTML text is not counted, unlike in removalStep(), which measures the size of the whole
    // row. A character outside the basic plane counts as two.
    return email.fromAddress().size() + email.subject().size() + email.emailText().size();
}

const QString kTable = QStringLiteral("email");

} // namespace

// An unknown id gives a default Email with ok true, a failed statement the same Email with ok
// false. The caller needs ok to tell them apart.
Email DbManager::emailById(const QString& statement, int id, bool relatives, const QString& signature, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok, exec(query, statement, { { QStringLiteral(":id"), id } }, signature));
    const QList<Email> rows = emailsFromQuery(&query, relatives);
    return rows.isEmpty() ? Email() : rows.first();
}

const Email DbManager::email(int id, bool* ok)
{
    // The shared row reader fills every field, the thread members included.
    return emailById(
        Email::m_selectByIdQuery, id, true, QStringLiteral("const Email DbManager::email(int, bool *)"), ok);
}

// Has a statement of its own and skips the related messages. Fields that the statement does not
// select come back empty, 0 or false.
const Email DbManager::emailHead(int id, bool* ok)
{
    return emailById(
        Email::m_selectHeadByIdQuery, id, false, QStringLiteral("const Email DbManager::emailHead(int, bool *)"), ok);
}

// Runs the same statement as email() but without the search for related messages, so the lists of
// referenced messages stay unset.
const Email DbManager::emailInConversation(int id, bool* ok)
{
    return emailById(Email::m_selectByIdQuery, id, false,
        QStringLiteral("const Email DbManager::emailInConversation(int, bool *)"), ok);
}

bool DbManager::addEmail(Email* email)
{
    QVariantMap binds = storedValues(*email);
    insertHeaderIds(*email, &binds);
    int id = 0;
    const bool success = addIndexedRow(kTable, Email::m_insertQuery, binds, indexedUnits(*email),
        QStringLiteral("bool DbManager::addEmail(Email *)"), &id);
    // Set whether or not the insert succeeded, so an id the object held before does not survive a
    // failed call.
    email->setId(id);
    return success;
}

// No header ids are bound here; editEmailHeaderIds() is the way to change them. The row id is
// needed twice, as a bind and as the helper's own argument.
bool DbManager::editEmail(const Email& email)
{
    QVariantMap binds = storedValues(email);
    binds.insert(QStringLiteral(":id"), email.id());
    binds.insert(QStringLiteral(":key"), textOrNull(QString::fromLatin1(email.key())));
    return editIndexedRow(kTable, email.id(), Email::m_updateQuery, binds, indexedUnits(email),
        QStringLiteral("bool DbManager::editEmail(const Email &)"));
}

// Header ids decide which messages belong together, so this goes through changeMessages() and not
// straight to runStatement().
bool DbManager::editEmailHeaderIds(const Email& email)
{
    QVariantMap binds { { QStringLiteral(":id"), email.id() } };
    insertHeaderIds(email, &binds);
    return changeMessages(
        Email::m_updateHeaderIdsQuery, binds, QStringLiteral("bool DbManager::editEmailHeaderIds(const Email &)"));
}

bool DbManager::editEmails(QList<int> ids, int profileId, int customFolderId, EmailType type, bool spam, bool deleted)
{
    const QVariantMap binds { { QStringLiteral(":profile_id"), profileId },
        { QStringLiteral(":custom_folder_id"), folderValue(customFolderId) },
        { QStringLiteral(":type"), static_cast<int>(type) }, { QStringLiteral(":is_deleted"), deleted },
        { QStringLiteral(":is_spam"), spam } };
    // The ids are written into the text as numbers, not bound, so their count is not tied to the
    // limit on bound values.
    return changeMessages(QString(Email::m_updateManyQuery).replace(QStringLiteral("%1"), StringTool::join(ids)), binds,
        QStringLiteral("bool DbManager::editEmails(QList<int>, int, int, EmailType, bool, bool)"));
}

bool DbManager::setCompletelyRemoveEmail(int id)
{
    return runStatement(Email::m_updateCompletelyRemovedQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::setCompletelyRemoveEmail(int)"));
}

int DbManager::lastEmailId(bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    const bool success
        = exec(query, Email::m_selectLastIdQuery, {}, QStringLiteral("int DbManager::lastEmailId(bool *)"));
    setOk(ok, success);
    // 0 also stands for a failed read, which only ok reveals. The statement has to name its result
    // column last_id.
    return success ? firstInt(query, QStringLiteral("last_id")) : 0;
}

QList<Email> DbManager::removedEmails(int profileId, bool* ok)
{
    return readEmails(Email::m_selectRemovedByProfileQuery, { { QStringLiteral(":profile_id"), profileId } },
        QStringLiteral("QList<Email> DbManager::removedEmails(int, bool *)"), ok);
}

bool DbManager::removeEmailById(int id)
{
    return deleteIndexedRows(kTable, Email::m_deleteQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("bool DbManager::removeEmailById(int)"));
}

bool DbManager::removeEmailByProfileId(int profileId)
{
    const QString signature = QStringLiteral("bool DbManager::removeEmailByProfileId(int)");
    l.trace(this) << signature << "Start Removing Emails from profile with id =" << profileId;
    // Every message of the account, those removed for good included: none waits for the
    // account row's cascade, which would take them out in one transaction.
    bool ok = false;
    const QList<int> ids = emailIds(profileId, &ok);
    // Without this test a failed read would pass for an account without messages, and the removal
    // would report success.
    if (!ok) {
        l.error(this) << signature << "Failed to retrieve emails list from DB";
        return false;
    }
    return removeMessages(ids, signature);
}

bool DbManager::removeDecryptFailedNotReferencedEmails(int profileId)
{
    return deleteIndexedRows(kTable, Email::m_deleteDecryptFailedNotReferencedQuery,
        { { QStringLiteral(":profile_id"), profileId } },
        QStringLiteral("bool DbManager::removeDecryptFailedNotReferencedEmails(int)"));
}

bool DbManager::removeEmails(const QList<Email>& emails)
{
    QList<int> ids;
    ids.reserve(emails.size());
    for (const Email& email : emails) {
        ids << email.id();
    }
    return removeMessages(ids, QStringLiteral("bool DbManager::removeEmails(const QList<Email> &)"));
}

// All ids are gathered before anything is removed, so a lookup that fails midway leaves every
// message in place. An id found in two rounds does no harm, as removeMessages() drops duplicates.
bool DbManager::removeEmailsByUuids(int profileId, const QStringList& uuids)
{
    const QString signature = QStringLiteral("bool DbManager::removeEmailsByUuids(int, const QStringList &)");
    // Server ids are bound, in parts of the most values one statement may take.
    QList<int> ids;
    for (int start = 0; start < uuids.size(); start += kMaxBoundValues) {
        QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
        const QString list = placeholders(QStringLiteral("uuid"), uuids.mid(start, kMaxBoundValues), &binds);
        bool ok = false;
        ids << messageIds(
            QStringLiteral("SELECT email_id FROM uuid WHERE uuid IN (%1) AND profile_id = :profile_id AND email_id "
                           "IS NOT NULL")
                .arg(list),
            binds, signature, &ok);
        if (!ok) {
            return false;
        }
    }
    return removeMessages(ids, signature);
}

// Takes the first column of each row, so the statement must select the message id there. After a
// failed statement next() is false at once and the list is empty.
QList<int> DbManager::messageIds(const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok)
{
    ReadLock locker(this);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    QList<int> ids;
    setOk(ok, exec(query, statement, binds, signature));
    while (query.next()) {
        ids << query.value(0).toInt();
    }
    return ids;
}

// Returns true only once all ids are dealt with. A false result outside a transaction does not
// mean that nothing happened: the steps finished earlier stay removed.
bool DbManager::removeMessages(QList<int> ids, const QString& signature)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Inside the caller's transaction all of them go in it.
    if (m_inTransaction) {
        return removeMessageStep(ids, signature);
    }
    // Should that fail, the removed messages' entries are taken out instead.
    bool aside = false;
    // If this sets aside, each way out from here on has to call endRemoval(): with true after the
    // last message, with false after a failure or an interruption.
    setSearchIndexAsideFor(ids, &aside);
    // The start moves on by the size of the step actually taken, which may be smaller than
    // kRemoveStepRows. A step holds at least one id, so the loop comes to an end.
    for (int start = 0; start < ids.size();) {
        bool ok = false;
        QElapsedTimer timer;
        timer.start();
        const QList<int> step = removalStep(ids.mid(start, kRemoveStepRows), signature, &ok);
        if (!ok || !removeMessageStep(step, signature)) {
            // start is the first id not yet removed. With 10 ids and start at 4, the message names
            // the fifth id and 5 after it.
            l.error(this) << signature << "Failed to remove email with id =" << ids.at(start) << "and the"
                          << ids.size() - start - 1 << "after it";
            if (aside) {
                endRemoval(false);
            }
            return false;
        }
        for (int id : step) {
            l.trace(this) << signature << "Removed email id = " << id;
        }
        start += step.size();
        // Leaving here spares the last step a pause and a merge, and keeps a removal that is
        // already complete from being reported as cut off.
        if (start == ids.size()) {
            break;
        }
        // A thread asked to stop (an account's removal at a quit) leaves the rest: what was removed
        // stays removed, and the caller's record of the work tells the next start what is left.
        if (QThread::currentThread()->isInterruptionRequested()) {
            l.info(this) << signature << "cut off with" << ids.size() - start << "messages left";
            if (aside) {
                endRemoval(false);
            }
            return false;
        }
        // What the steps wrote to the index is merged before the next one adds more: each step's
        // markers reach the levels above the first (which the step merges after its commit), and
        // would pile up there until the upkeep's next check.
        QThread::msleep(pauseAfterStep(timer.restart()));
        // Merges until mergeSearchIndex() returns true or clears ok. A failed merge only ends this
        // loop: the removal goes on, and ok is declared afresh for the next step.
        for (bool merged = false; !merged && ok;) {
            merged = mergeSearchIndex(&ok);
            QThread::msleep(pauseAfterStep(timer.restart()));
        }
    }
    return !aside || endRemoval(true);
}

// Waits an eighth of the time worked, within 2 to 50 ms: 8 ms of work gives 2, 160 ms gives 20 and
// 1000 ms gives 50.
int DbManager::pauseAfterStep(qint64 stepMs)
{
    return static_cast<int>(qBound<qint64>(2, stepMs / 8, 50));
}

// Takes candidates from the front while their texts together stay within kRemoveStepUnits. The
// first is taken whatever its size, or a message above the limit would block the removal. With a
// limit of 100, sizes 60, 30 and 20 add up to 60, 90 and 110, so the step holds the first two.
QList<int> DbManager::removalStep(const QList<int>& candidates, const QString& signature, bool* ok)
{
    QHash<int, qint64> units;
    {
        ReadLock locker(this);
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        // Each length is wrapped in coalesce() because one NULL text would make the whole sum
        // NULL. If the statement fails, no sizes are known and all candidates land in the step, so
        // the caller must check ok before using it.
        setOk(ok,
            exec(query,
                QStringLiteral("SELECT id, coalesce(length(from_address), 0) + coalesce(length(subject), 0) + "
                               "coalesce(length(email_text), 0) + coalesce(length(email_html), 0) FROM email WHERE id "
                               "IN (%1)")
                    .arg(StringTool::join(candidates)),
                {}, signature));
        while (query.next()) {
            units.insert(query.value(0).toInt(), query.value(1).toLongLong());
        }
    }
    QList<int> step;
    qint64 total = 0;
    for (int id : candidates) {
        // An id whose row is gone counts as 0 but still enters the step, so the caller moves past
        // it.
        total += units.value(id);
        if (!step.isEmpty() && total > kRemoveStepUnits) {
            break;
        }
        step << id;
    }
    return step;
}

// An empty list counts as success and runs no statement. Otherwise all ids go in one statement,
// written into its text as numbers.
bool DbManager::removeMessageStep(const QList<int>& ids, const QString& signature)
{
    // Its index entries, kept texts and addresses' entries leave with each message; its
    // addresses, attachment rows and public keys go with the row.
    return ids.isEmpty()
        || deleteIndexedRows(kTable,
            QString(Email::m_deleteManyQuery).replace(QStringLiteral("%1"), StringTool::join(ids)), {}, signature);
}

// The lists are updated only if the statement succeeded, and the result handed to writeWhole() is
// true only if both did. Statements that alter which messages form a conversation belong here
// rather than in a bare runStatement().
bool DbManager::changeMessages(const QString& statement, const QVariantMap& binds, const QString& signature)
{
    // The lists follow in the same transaction; should they fail to, the change stands and its
    // messages wait for the next reader.
    return writeWhole(signature, [&] { return runStatement(statement, binds, signature) && followMessages(kTable); });
}
