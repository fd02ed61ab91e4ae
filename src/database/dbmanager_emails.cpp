/*
 * Reads messages from the database and works out which stored messages each one refers to or is
 * referred to by. The list methods choose a statement and its binds and go through readEmails(),
 * which runs it under a read lock and hands the open query to emailsFromQuery(). There the rows
 * become Email objects, the references of all rows are gathered per account, relatedRows() fetches
 * the candidates once and relatedIds() picks each message's own from them. referencedEmailIdList()
 * takes the same two steps for one message. Read locks are taken again inside one another along
 * these paths, so they have to nest on one thread.
 */
#include "database/conversationlists.h"
#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "share/tools/log/logger.h"
#include "utils.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

static Log::Logger l("DbManager");

using namespace QueryHelper;

namespace {

// A comma-joined header list; an empty text is an empty list, empty parts are kept.
QStringList splitList(const QString& text)
{
    // Splitting an empty text would give a list with one empty string, and a message without
    // references would then look as if it had one. "<a@x>,<b@x>" gives two entries.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

QVariantMap profileBinds(int profileId)
{
    return { { QStringLiteral(":profile_id"), profileId } };
}

} // namespace

// Expects a query that has been executed but not yet stepped, and reads it to its end. With
// relatives false the lists of referenced messages are left unset, which saves the candidate
// lookup.
QList<Email> DbManager::emailsFromQuery(QSqlQuery* query, bool relatives)
{
    ReadLock locker(this);
    QList<Email> list;
    // A failed statement leaves its query inactive, so callers may pass it on without a check of
    // their own and get an empty list.
    if (!query->isActive()) {
        return list;
    }
    // Column positions are looked up once for the whole result, not per row. A column that the
    // statement does not select gets -1, for which value() gives an invalid variant, and that
    // converts to 0, false or an empty text.
    const QSqlRecord record = query->record();
    const int idIndex = record.indexOf(QStringLiteral("id"));
    const int profileIndex = record.indexOf(QStringLiteral("profile_id"));
    const int folderIndex = record.indexOf(QStringLiteral("custom_folder_id"));
    const int fromIndex = record.indexOf(QStringLiteral("from_address"));
    const int subjectIndex = record.indexOf(QStringLiteral("subject"));
    const int textIndex = record.indexOf(QStringLiteral("email_text"));
    const int htmlIndex = record.indexOf(QStringLiteral("email_html"));
    const int sendingIndex = record.indexOf(QStringLiteral("sending_date"));
    const int receivedIndex = record.indexOf(QStringLiteral("received_date"));
    const int typeIndex = record.indexOf(QStringLiteral("type"));
    const int importanceIndex = record.indexOf(QStringLiteral("importance"));
    const int blockedIndex = record.indexOf(QStringLiteral("is_remote_content_blocked"));
    const int readIndex = record.indexOf(QStringLiteral("is_read"));
    const int deletedIndex = record.indexOf(QStringLiteral("is_deleted"));
    const int markedIndex = record.indexOf(QStringLiteral("is_marked"));
    const int spamIndex = record.indexOf(QStringLiteral("is_spam"));
    const int lockedIndex = record.indexOf(QStringLiteral("is_locked"));
    const int encryptedIndex = record.indexOf(QStringLiteral("need_encrypted"));
    const int removedIndex = record.indexOf(QStringLiteral("is_completely_removed"));
    const int messageIdIndex = record.indexOf(QStringLiteral("hdr_message_id"));
    const int inReplyToIndex = record.indexOf(QStringLiteral("hdr_in_reply_to"));
    const int referencesIndex = record.indexOf(QStringLiteral("hdr_references"));
    const int keyIndex = record.indexOf(QStringLiteral("key"));
    const int uuidIndex = record.indexOf(QStringLiteral("uuid"));

    while (query->next()) {
        const QVariant id = query->value(idIndex);
        // A NULL id would turn into 0 through toInt() and look like a message, so such a row is
        // left out.
        if (id.isNull() || !id.isValid()) {
            continue;
        }
        Email email;
        email.setId(id.toInt());
        email.setProfileId(query->value(profileIndex).toInt());
        // NULL reads as 0 here, the counterpart of folderValue(), which writes 0 as NULL.
        email.setCustomFolderId(query->value(folderIndex).toInt());
        email.setFromAddress(query->value(fromIndex).toString());
        email.setSubject(query->value(subjectIndex).toString());
        email.setEmailText(query->value(textIndex).toString());
        email.setEmailHtml(query->value(htmlIndex).toString());
        email.setSendingDate(setUtcTimeSpec(query->value(sendingIndex).toDateTime()));
        email.setReceivedDate(setUtcTimeSpec(query->value(receivedIndex).toDateTime()));
        email.setType(static_cast<EmailType>(query->value(typeIndex).toInt()));
        email.setImportance(static_cast<MessageImportance>(query->value(importanceIndex).toInt()));
        email.setRemoteContentBlocked(query->value(blockedIndex).toBool());
        email.setRead(query->value(readIndex).toBool());
        email.setDeleted(query->value(deletedIndex).toBool());
        email.setMarked(query->value(markedIndex).toBool());
        email.setSpam(query->value(spamIndex).toBool());
        email.setLocked(query->value(lockedIndex).toBool());
        email.setNeedEncrypted(query->value(encryptedIndex).toBool());
        email.setCompletelyRemoved(query->value(removedIndex).toBool());
        email.setMessageId(query->value(messageIdIndex).toString());
        // Undoes the comma join of insertHeaderIds(); both sides have to use the same separator.
        email.setInReplyTo(splitList(query->value(inReplyToIndex).toString()));
        email.setReferences(splitList(query->value(referencesIndex).toString()));
        email.setKey(query->value(keyIndex).toString().toLatin1());
        // Not each statement has to deliver this column. Without the test a missing one would
        // cause a Qt warning for every row.
        if (uuidIndex >= 0) {
            email.setUuid(query->value(uuidIndex).toString());
        }
        list << email;
    }
    if (!relatives) {
        return list;
    }
    // Related messages are looked up once the rows are read, with one pass
    // over the account's messages for all rows of the same account.
    QHash<int, QStringList> referencesByProfile;
    // The set answers quickly whether a reference was met before, while the list keeps the order
    // of first sight. Two messages of one account that both refer to "<a@x>" add it once, so it is
    // bound once.
    QHash<int, QSet<QString>> seen;
    for (const Email& email : qAsConst(list)) {
        for (const QString& reference : email.references()) {
            if (!seen[email.profileId()].contains(reference)) {
                seen[email.profileId()].insert(reference);
                referencesByProfile[email.profileId()] << reference;
            }
        }
    }
    for (auto it = referencesByProfile.cbegin(); it != referencesByProfile.cend(); ++it) {
        // No success flag is passed: should this lookup fail, the messages are still returned,
        // with the relatives that could be found.
        const QVector<RelatedRow> candidates = relatedRows(it.key(), it.value(), nullptr);
        // Each row under its Message-ID and the parts of its References, so that a message looks
        // only at the rows it may relate to: a reference of the "<...>" form is in a References
        // text exactly when it is one of its parts; one of another form looks at every row.
        QHash<QString, QVector<int>> byKey;
        // The prefixes keep two kinds of key apart in one hash: Message-IDs in their own case
        // under "m", parts in lower case under "p". A row with Message-ID "<A@x>" and References
        // "<B@x>" is entered as "m<A@x>" and "p<b@x>".
        for (int i = 0; i < candidates.size(); ++i) {
            if (!candidates.at(i).messageId.isNull()) {
                byKey[QLatin1Char('m') + candidates.at(i).messageId] << i;
            }
            for (const QString& part : ConversationLists::referenceParts(candidates.at(i).loweredReferences)) {
                byKey[QLatin1Char('p') + part] << i;
            }
        }
        for (Email& email : list) {
            if (email.profileId() != it.key() || email.references().isEmpty()) {
                continue;
            }
            QVector<int> among;
            // Set when one reference is not of the "<...>" form. Such a text may lie anywhere
            // inside a References text, so the hash cannot find it and the whole candidate list
            // has to be tested.
            bool everyRow = false;
            for (const QString& reference : email.references()) {
                among += byKey.value(QLatin1Char('m') + reference);
                if (isWholePart(reference)) {
                    among += byKey.value(QLatin1Char('p') + asciiLower(reference));
                } else {
                    everyRow = true;
                }
            }
            // Several references may lead to the same row, which would then be listed twice.
            // Sorting the positions also brings back the date order of the candidates, which the
            // resulting ids follow: 4, 1, 4 becomes 1, 4.
            std::sort(among.begin(), among.end());
            among.erase(std::unique(among.begin(), among.end()), among.end());
            QStringList messageIds;
            // The positions only narrow the search; relatedIds() still tests each row and leaves
            // out the message itself. A null pointer makes it go through all candidates.
            email.setReferencedEmailIds(
                relatedIds(candidates, email.id(), email.references(), &messageIds, everyRow ? nullptr : &among));
            email.setReferencedMessageIds(messageIds);
        }
    }
    return list;
}

// Gives the ids of related messages, oldest first and without emailId itself. No references is a
// success with an empty result, reached without running a statement.
QList<int> DbManager::referencedEmailIdList(int profileId, int emailId, const QStringList& references, bool* ok)
{
    // The lists follow before the read, which cannot write.
    followConversations();
    ReadLock locker(this);
    if (references.isEmpty()) {
        setOk(ok, true);
        return QList<int>();
    }
    return relatedIds(relatedRows(profileId, references, ok), emailId, references);
}

// Collects the account's messages that may relate to any of the references, from up to three
// sources: the kept parts, exact Message-IDs and a text search. The result may include the very
// message that is asked about, and it does not tell which reference matched; relatedIds() settles
// both.
QVector<DbManager::RelatedRow> DbManager::relatedRows(int profileId, const QStringList& references, bool* ok)
{
    ReadLock locker(this);
    const QString signature
        = QStringLiteral("QList<int> DbManager::referencedEmailIdList(int, int, const QStringList &, bool *)");
    bool success = true;
    QVector<RelatedRow> rows;
    QSet<int> seen;
    // The same message can come from several statements, or from several rounds of one. Only its
    // first row is kept, so ids are unique in the result.
    auto take = [&rows, &seen](const RelatedRow& row) {
        if (row.id > 0 && !seen.contains(row.id)) {
            seen.insert(row.id);
            rows.append(row);
        }
    };
    // References of the usual "<...>" form are looked up among the kept parts of the References
    // texts; any other is searched for in the texts.
    QStringList parts;
    QStringList searched;
    for (const QString& reference : references) {
        (isWholePart(reference) ? parts : searched) << reference;
    }
    // Parts that only wait for messages changed meanwhile are read as they stand (see groupedTerm()).
    bool readable = parts.isEmpty();
    if (!readable) {
        followConversations(&readable);
    }
    // If the kept parts cannot be used, every reference goes to the text search instead. By the
    // rule of isWholePart() it matches the same messages, only without the help of the kept parts.
    if (!readable) {
        searched = references;
        parts.clear();
    }
    // A failed statement clears success but does not stop the others, so the caller may get rows
    // together with a false ok.
    auto read = [&](const QString& statement, const QVariantMap& binds) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!exec(query, statement, binds, signature)) {
            success = false;
            return;
        }
        while (query.next()) {
            // Columns are taken by position, so each statement read here must select id,
            // Message-ID, References and sending date in this order. The date serves only for
            // sorting these rows against each other and is used as read, without setUtcTimeSpec().
            take({ query.value(0).toInt(), query.value(1).toString(), asciiLower(query.value(2).toString()),
                query.value(3).toDateTime() });
        }
    };
    // The account id is bound on top of these values. With 2k + 1 parts and k values per round,
    // the rounds start at 0, k and 2k, and mid() cuts the last one down to a single part.
    for (int start = 0; start < parts.size(); start += kMaxBoundValues) {
        QStringList lowered;
        for (const QString& part : parts.mid(start, kMaxBoundValues)) {
            // Lower case on both sides gives this equality test the case rule of the LIKE search,
            // which ignores ASCII case.
            lowered << asciiLower(part);
        }
        QVariantMap partBinds = profileBinds(profileId);
        const QString list = placeholders(QStringLiteral("part"), lowered, &partBinds);
        // The parts first (CROSS JOIN keeps the order), each message by its id.
        read(QStringLiteral("SELECT e.id, e.hdr_message_id, e.hdr_references, e.sending_date FROM conversation_part p "
                            "CROSS JOIN email e ON e.id = p.email_id WHERE p.profile_id = :profile_id AND p.part IN "
                            "(%1)")
                 .arg(list),
            partBinds);
    }
    // Each reference binds one value per statement; long lists are asked in parts.
    for (int start = 0; start < references.size(); start += kMaxBoundValues) {
        // This looks up the referenced messages themselves by Message-ID, so it runs for all
        // references, whichever way the References texts are searched.
        QVariantMap idBinds = profileBinds(profileId);
        const QString idList = placeholders(QStringLiteral("ref"), references.mid(start, kMaxBoundValues), &idBinds);
        // replace() works in place, hence the copy of the shared statement.
        read(QString(Email::m_selectReferencedEmailIdsQuery).replace(QStringLiteral("%1"), idList), idBinds);
    }
    for (int start = 0; start < searched.size(); start += kMaxBoundValues) {
        const QStringList part = searched.mid(start, kMaxBoundValues);
        QVariantMap likeBinds = profileBinds(profileId);
        QStringList likeTerms;
        for (int i = 0; i < part.size(); ++i) {
            // Two references give ":like0" and ":like1", joined by OR into one condition.
            const QString name = QStringLiteral(":like%1").arg(i);
            likeTerms << QStringLiteral("hdr_references LIKE %1 ESCAPE '\\'").arg(name);
            // The pattern has to escape "%" and "_" with the backslash named in the ESCAPE clause.
            // Otherwise an underscore in a reference would match any character.
            likeBinds.insert(name, containsPattern(part.at(i)));
        }
        read(QString(Email::m_selectReferencingEmailIdsQuery)
                 .replace(QStringLiteral("%2"), likeTerms.join(QStringLiteral(" OR "))),
            likeBinds);
    }
    setOk(ok, success);
    // Oldest first, messages without a sending date before all others; equal dates in id order.
    std::sort(rows.begin(), rows.end(), [](const RelatedRow& a, const RelatedRow& b) {
        if (a.sendingDate.isValid() != b.sendingDate.isValid()) {
            return !a.sendingDate.isValid();
        }
        if (a.sendingDate != b.sendingDate) {
            return a.sendingDate < b.sendingDate;
        }
        // Ids are unique here, so no two rows compare equal and the order does not vary between
        // reads.
        return a.id < b.id;
    });
    return rows;
}

// Decides between looking up a part and searching the text. "<a@x>" passes; "a@x", "<a@x" and
// "<a><b>" do not and are searched for as plain text.
bool DbManager::isWholePart(const QString& reference)
{
    // "<" and ">" at the ends and nowhere between: such a text is found in a References text
    // only as one whole part from a "<" to the next ">".
    return reference.size() >= 2 && reference.startsWith(QLatin1Char('<')) && reference.endsWith(QLatin1Char('>'))
        && reference.count(QLatin1Char('<')) == 1 && reference.count(QLatin1Char('>')) == 1;
}

// Keeps the order of rows. With among given, only those positions are tested; they must lie within
// rows and be free of duplicates, or an id would be listed twice. messageIds is optional and is
// appended to, not cleared.
QList<int> DbManager::relatedIds(const QVector<RelatedRow>& rows, int emailId, const QStringList& references,
    QStringList* messageIds, const QVector<int>* among)
{
    // The statement's own test, per message: a Message-ID among the references
    // (exact), or References text holding one of them (LIKE: ASCII case ignored).
    QStringList lowered;
    for (const QString& reference : references) {
        lowered << asciiLower(reference);
    }
    QList<int> ids;
    const int count = among ? among->size() : rows.size();
    for (int i = 0; i < count; ++i) {
        const RelatedRow& row = rows.at(among ? among->at(i) : i);
        // A message that names itself, or whose text holds one of its own references, is not its
        // own relative. The second case holds for nearly any reply, as its References text is
        // where the references come from.
        if (row.id == emailId) {
            continue;
        }
        // For the reference "<A@x>", a row with Message-ID "<a@x>" fails this exact test, while a
        // row whose References hold "<a@x>" passes the next one, where both sides are lowered.
        bool related = !row.messageId.isNull() && references.contains(row.messageId);
        // This i counts references and hides the row counter outside. The loop is skipped once the
        // Message-ID has matched and ends at the first hit.
        for (int i = 0; !related && i < lowered.size(); ++i) {
            related = row.loweredReferences.contains(lowered.at(i));
        }
        if (related) {
            ids << row.id;
            // A null Message-ID is added too, so that entry n of both lists belongs to the same
            // message.
            if (messageIds) {
                *messageIds << row.messageId;
            }
        }
    }
    return ids;
}

QString DbManager::asciiLower(const QString& text)
{
    return ConversationLists::asciiLower(text);
}

// A failed statement yields an empty list; ok is what tells it from an account without matching
// messages.
QList<Email> DbManager::readEmails(
    const QString& statement, const QVariantMap& binds, const QString& signature, bool* ok)
{
    // A message's relatives are found through the conversation lists: they follow before the
    // read, which cannot write.
    followConversations();
    ReadLock locker(this);
    QSqlQuery query(m_db);
    setOk(ok, exec(query, statement, binds, signature));
    return emailsFromQuery(&query);
}

// Returns false without running anything when the write lock is not obtained. The outcome of the
// statement goes through done(), whose result is returned, so a successful exec() alone does not
// count as success.
bool DbManager::runStatement(const QString& statement, const QVariantMap& binds, const QString& signature)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    return lock.done(exec(query, statement, binds, signature));
}

QList<Email> DbManager::emailsList(int profileId, bool* ok)
{
    return readEmails(Email::m_selectByProfileQuery, profileBinds(profileId),
        QStringLiteral("QList<Email> DbManager::emailsList(int, bool *)"), ok);
}

// Reads ids without loading any texts, and filters by account alone: type, spam and deleted flags
// play no part. removeEmailByProfileId() relies on that.
QList<int> DbManager::emailIds(int profileId, bool* ok)
{
    return messageIds(QStringLiteral("SELECT id FROM email WHERE profile_id = :profile_id"), profileBinds(profileId),
        QStringLiteral("QList<int> DbManager::emailIds(int, bool *)"), ok);
}

QList<Email> DbManager::emailsList(int profileId, EmailType type, bool* ok)
{
    QVariantMap binds = profileBinds(profileId);
    binds.insert(QStringLiteral(":type"), static_cast<int>(type));
    return readEmails(Email::m_selectByProfileAndTypeQuery, binds,
        QStringLiteral("QList<Email> DbManager::emailsList(int, EmailType, bool *)"), ok);
}

QList<Email> DbManager::spamEmailsList(int profileId, bool* ok)
{
    return readEmails(Email::m_selectSpamQuery, profileBinds(profileId),
        QStringLiteral("QList<Email> DbManager::spamEmailsList(int, bool *)"), ok);
}

QList<Email> DbManager::deletedEmailsList(int profileId, bool* ok)
{
    return readEmails(Email::m_selectDeletedQuery, profileBinds(profileId),
        QStringLiteral("QList<Email> DbManager::deletedEmailsList(int, bool *)"), ok);
}

// isStandard decides how typeOrFolderId is read, and chooses both the statement and the bind name.
// The two have to change together: with true, 3 is bound as ":type"; with false, as
// ":custom_folder_id".
QList<Email> DbManager::emailsList(
    int profileId, int typeOrFolderId, int sortColumn, Qt::SortOrder order, int page, bool* ok, bool isStandard)
{
    QVariantMap binds = profileBinds(profileId);
    addPage(&binds, page);
    binds.insert(isStandard ? QStringLiteral(":type") : QStringLiteral(":custom_folder_id"), typeOrFolderId);
    const QString& statement
        = isStandard ? Email::m_selectByProfileAndTypeLimitSortQuery : Email::m_selectByProfileAndFolderLimitSortQuery;
    // A column and a direction cannot be bound as values, so sorted() has to put them into the
    // statement's text.
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral("QList<Email> DbManager::emailsList(int, int, int, Qt::SortOrder, int, bool *, bool)"), ok);
}

// This page and the three after it differ only in their statement and signature. All pass grouped
// as false, so "%3" is not filled in for them.
QList<Email> DbManager::spamEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectSpamByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::spamEmailsList(int, int, Qt::SortOrder, int, bool *)"), ok, false);
}

QList<Email> DbManager::favoriteEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectFavoriteByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::favoriteEmailsList(int, int, Qt::SortOrder, int, bool *)"), ok, false);
}

QList<Email> DbManager::importantEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectImportantByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::importantEmailsList(int, int, Qt::SortOrder, int, bool *)"), ok, false);
}

QList<Email> DbManager::deletedEmailsList(int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    return accountPage(Email::m_selectDeletedByProfileLimitSortQuery, profileId, sortColumn, order, page,
        QStringLiteral("QList<Email> DbManager::deletedEmailsList(int, int, Qt::SortOrder, int, bool *)"), ok, false);
}

QList<Email> DbManager::accountPage(const QString& statement, int profileId, int sortColumn, Qt::SortOrder order,
    int page, const QString& signature, bool* ok, bool grouped)
{
    // A snapshot read, as every page: the window's Trash or Spam never waits for another thread's
    // transaction. The lists follow before it, which cannot write.
    followConversations();
    // Held from here on so that groupedTerm() and the statement built with it run under the same
    // lock; readEmails() takes its own inside it.
    ReadLock locker(this);
    QString text = sorted(statement, sortColumn, order);
    if (grouped) {
        text.replace(QStringLiteral("%3"), groupedTerm(profileId, -1));
    }
    QVariantMap binds = profileBinds(profileId);
    addPage(&binds, page);
    return readEmails(text, binds, signature, ok);
}
