/*
 * Keeps one row per conversation in each account's lists, updated from the messages marked as
 * pending. follow() compares what was kept of a pending message with what is stored now, takes the
 * old state out, puts the new one in and notes in member sets what that touched; settle() then
 * works out key holders and list rows from those sets. When much is pending, rebuildAccounts()
 * computes whole accounts afresh in memory by the same rules. Both paths must agree, so a change
 * to the claim rules belongs in the statements and in rebuild() alike.
 */
#include "database/conversationlists.h"

#include "database/nativestatement.h"
#include "database/queryhelper.h"

#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

// kAnyType is the list open to messages of all types; 0 to 3 take a message by its own type or by
// that of a message it refers to.
const int ConversationLists::kLists[] = { kAnyType, 0, 1, 2, 3 };

namespace {

// Indexes into kStatements. Nothing but the order ties a name to its text, so an entry must be
// added at the same place in both. StatementCount stays last because it sizes the array; a
// forgotten text would shift the later ones and leave a null pointer at the end.
enum Statement {
    PendingCount,
    PendingIds,
    PendingAccounts,
    ClearPending,
    KeptCount,
    KeptMessage,
    KeptReferences,
    StoredMessage,
    AccountMessages,
    FindKey,
    AddKey,
    AddMessage,
    SetLists,
    RemoveMessage,
    AddReference,
    RemoveReferences,
    OfType,
    Referencing,
    ReferenceOfType,
    AddClaim,
    RemoveClaim,
    AddReset,
    RemoveReset,
    // With claims by A at position 9, B at 5 and C at 3 and a reset at 7, the search is limited to
    // 7 and below, and B is the holder. X'FF' serves when there is no reset: it exceeds all
    // positions, whose first byte is 0 to 3.
    Owner,
    KeptOwner,
    AddOwner,
    ChangeOwner,
    RemoveOwner,
    Owns,
    Newest,
    Listed,
    Unlist,
    UnlistMessage,
    List,
    StoredReferences,
    AccountReferences,
    AddPart,
    RemoveParts,
    StatementCount
};

// Positional values in the order of each statement's "?".
const char* const kStatements[StatementCount] = {
    "SELECT count(*) FROM conversation_pending",
    "SELECT email_id FROM conversation_pending ORDER BY email_id",
    "SELECT profile_id FROM conversation_message WHERE email_id IN (SELECT email_id FROM conversation_pending) "
    "UNION SELECT profile_id FROM email WHERE id IN (SELECT email_id FROM conversation_pending)",
    "DELETE FROM conversation_pending",
    "SELECT count(*) FROM conversation_message",
    "SELECT profile_id, key, type, position, lists FROM conversation_message WHERE email_id = ?",
    "SELECT key FROM conversation_reference WHERE email_id = ?",
    "SELECT profile_id, hdr_message_id, hdr_references, type, sending_date, length(hdr_references), id FROM email "
    "WHERE id = ? AND hdr_message_id IS NOT NULL",
    "SELECT profile_id, hdr_message_id, hdr_references, type, sending_date, length(hdr_references), id, "
    "custom_folder_id, is_deleted, is_spam, is_completely_removed, is_read FROM email "
    "WHERE profile_id = ? AND hdr_message_id IS NOT NULL",
    "SELECT id FROM conversation_key WHERE text = ?",
    "INSERT INTO conversation_key(text) VALUES (?)",
    "INSERT INTO conversation_message(email_id, profile_id, key, type, position, lists) VALUES (?, ?, ?, ?, ?, ?)",
    // OR FAIL here and on the owners (an update, or an insert of one row, never a REPLACE): SQLite
    // keeps no statement journal for them, as the lists follow whole or not at all.
    "UPDATE OR FAIL conversation_message SET lists = ? WHERE email_id = ?",
    "DELETE FROM conversation_message WHERE email_id = ?",
    "INSERT OR IGNORE INTO conversation_reference(email_id, key) VALUES (?, ?)",
    "DELETE FROM conversation_reference WHERE email_id = ?",
    "SELECT 1 FROM conversation_message WHERE profile_id = ? AND key = ? AND type = ? LIMIT 1",
    // Joins start where the question does, CROSS JOIN keeping that order: a file has no statistics,
    // and the engine otherwise took the account's messages as the outer loop (every message of the
    // account read per call).
    "SELECT r.email_id FROM conversation_reference r CROSS JOIN conversation_message m ON m.email_id = r.email_id "
    "WHERE r.key = ? AND m.profile_id = ?",
    "SELECT 1 FROM conversation_reference r CROSS JOIN conversation_message m ON m.profile_id = ? AND m.key = r.key "
    "AND m.type = ? WHERE r.email_id = ? LIMIT 1",
    "INSERT OR IGNORE INTO conversation_claim(profile_id, list_type, key, position, claimant) VALUES (?, ?, ?, ?, ?)",
    "DELETE FROM conversation_claim WHERE profile_id = ? AND list_type = ? AND key = ? AND position = ?",
    "INSERT OR IGNORE INTO conversation_reset(profile_id, list_type, key, position) VALUES (?, ?, ?, ?)",
    "DELETE FROM conversation_reset WHERE profile_id = ? AND list_type = ? AND key = ? AND position = ?",
    // The key's holder: the newest claim that no reset came after (a message's own reset comes
    // before its claims, so its claims count).
    "SELECT claimant FROM conversation_claim WHERE profile_id = ?1 AND list_type = ?2 AND key = ?3 AND position <= "
    "ifnull((SELECT position FROM conversation_reset WHERE profile_id = ?1 AND list_type = ?2 AND key = ?3 "
    "ORDER BY position LIMIT 1), X'FF') ORDER BY position DESC LIMIT 1",
    "SELECT owner FROM conversation_owner WHERE profile_id = ? AND list_type = ? AND key = ?",
    "INSERT INTO conversation_owner(profile_id, list_type, key, owner) VALUES (?, ?, ?, ?)",
    "UPDATE OR FAIL conversation_owner SET owner = ?4 WHERE profile_id = ?1 AND list_type = ?2 AND key = ?3",
    "DELETE FROM conversation_owner WHERE profile_id = ? AND list_type = ? AND key = ?",
    "SELECT 1 FROM conversation_owner WHERE profile_id = ? AND list_type = ? AND owner = ? LIMIT 1",
    "SELECT email_id FROM conversation_message WHERE profile_id = ? AND key = ? ORDER BY position DESC LIMIT 1",
    "SELECT id FROM conversation_list WHERE profile_id = ? AND list_type = ? AND key = ?",
    "DELETE FROM conversation_list WHERE id = ? AND list_type = ?",
    "DELETE FROM conversation_list WHERE id = ?",
    // OR FAIL, taken by the count trigger's statements too (none can conflict): the lists follow
    // whole or not at all, so the statement needs no statement journal of its own, into which
    // SQLite would copy (and encrypt) each page it changes.
    "INSERT OR FAIL INTO conversation_list(id, list_type, profile_id, key, custom_folder_id, is_deleted, is_spam, "
    "is_completely_removed, is_read) SELECT id, ?, profile_id, ?, custom_folder_id, is_deleted, is_spam, "
    "is_completely_removed, is_read FROM email WHERE id = ?",
    "SELECT profile_id, hdr_references, id FROM email WHERE id = ? AND hdr_references IS NOT NULL",
    "SELECT profile_id, hdr_references, id FROM email WHERE profile_id = ? AND hdr_references IS NOT NULL",
    "INSERT OR IGNORE INTO conversation_part(profile_id, part, email_id) VALUES (?, ?, ?)",
    "DELETE FROM conversation_part WHERE email_id = ?",
};

// A message's lists are kept as one number with a bit for each list: type 0 gives 2 and type 2
// gives 8, so both together give 10.
int listBit(int list)
{
    return 1 << (list + 1);
}

// Most significant byte first, so that comparing bytes gives the order of the numbers: 258 in four
// bytes becomes 0, 0, 1, 2.
void appendBigEndian(QByteArray* out, quint64 value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out->append(char((value >> shift) & 0xff));
    }
}

// A message's place newest first as bytes that compare as the engine orders the rows "sending
// date descending, References length descending, id": the larger, the earlier. The date's kind
// first (no date, a number, text, bytes: the engine's order of kinds), then its value.
QByteArray positionOf(const NativeStatement& row, int date, int length, int id)
{
    QByteArray position;
    switch (row.kind(date)) {
    case NativeStatement::Null:
        position.append(char(0));
        break;
    case NativeStatement::Integer:
    case NativeStatement::Real: {
        position.append(char(1));
        // Turns the double into bits that compare as unsigned numbers in numeric order: the sign
        // bit is set on positive values, and negative ones are inverted. So 1.0 goes from 3FF0...
        // to BFF0..., and -1.0 from BFF0... to 400F..., which is smaller.
        const double value = row.value(date).toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        appendBigEndian(&position, (bits >> 63) ? ~bits : bits | (quint64(1) << 63), 8);
        break;
    }
    case NativeStatement::Text: {
        position.append(char(2));
        int size = 0;
        const char* text = row.utf8(date, &size);
        position.append(text, size);
        // The zero byte ends the text, so that "ab" sorts below "abc" whatever length and id bytes
        // follow.
        position.append(char(0));
        break;
    }
    case NativeStatement::Blob:
        position.append(char(3));
        position.append(row.value(date).toByteArray());
        position.append(char(0));
        break;
    }
    // Null becomes 0 and length 0 becomes 1, so a missing References sorts below an empty one, as
    // the engine sorts NULL.
    appendBigEndian(&position, row.isNull(length) ? 0 : quint64(row.integer(length)) + 1, 4);
    // Subtracting turns the order around: of two messages equal so far, id 5 gets a larger value
    // than id 9 and comes first. As ids differ, two messages of an account do not share a
    // position.
    appendBigEndian(&position, quint64(std::numeric_limits<qint64>::max() - row.integer(id)), 8);
    return position;
}

// Compares as SQLite compares BLOBs: byte by byte, and a longer value is greater than its own
// prefix. The sort in rebuild() and ORDER BY position in the statements therefore agree.
bool newerThan(const QByteArray& a, const QByteArray& b)
{
    const int common = std::min(a.size(), b.size());
    const int order = std::memcmp(a.constData(), b.constData(), size_t(common));
    return order != 0 ? order > 0 : a.size() > b.size();
}

// Message-IDs and references compare as the strings they read as: text that is not plain ASCII is
// decoded and encoded again, so two ill-formed byte runs that read alike are one key.
QByteArray keyText(const char* text, int size)
{
    // Ill-formed bytes decode to the replacement character, which is how they meet in one key.
    // Plain ASCII skips the round trip, as it would come back unchanged.
    if (std::any_of(text, text + size, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return QString::fromUtf8(text, size).toUtf8();
    }
    return QByteArray(text, size);
}

// The References text split at each comma, empty parts too; none for an empty text.
QList<QByteArray> referenceTexts(const char* text, int size)
{
    QList<QByteArray> parts;
    // start may equal size once, which yields the empty part after a final comma: "a," gives "a"
    // and "".
    for (int start = 0, end = 0; size > 0 && start <= size; start = end + 1) {
        end = start;
        while (end < size && text[end] != ',') {
            ++end;
        }
        parts << keyText(text + start, end - start);
    }
    return parts;
}

// Writes rows of one table many to a statement (each size prepared once): a fresh build writes
// hundreds of thousands.
class RowWriter
{
public:
    RowWriter(const QSqlDatabase& db, const QString& head, int columns)
        : m_db(db)
        , m_head(head)
        , m_columns(columns)
        , m_perStatement(QueryHelper::kMaxBoundValues / columns)
    { }

    // Holds the row until a full statement's worth is there, so true does not mean that it has
    // been written. The last rows need a flush() by the caller; the destructor writes nothing.
    bool add(const QVariantList& row)
    {
        m_values += row;
        return m_values.size() < m_perStatement * m_columns || flush();
    }

    // Writes the rows held.
    bool flush()
    {
        const int rows = m_values.size() / m_columns;
        if (rows == 0) {
            return true;
        }
        std::unique_ptr<NativeStatement> rest;
        NativeStatement* statement = nullptr;
        // Full batches share m_full; a shorter remainder gets a statement of its own size,
        // prepared for this one run.
        if (rows == m_perStatement) {
            if (!m_full) {
                m_full = std::make_unique<NativeStatement>(m_db, text(rows));
            }
            statement = m_full.get();
        } else {
            rest = std::make_unique<NativeStatement>(m_db, text(rows));
            statement = rest.get();
        }
        for (int i = 0; i < m_values.size(); ++i) {
            statement->bind(i, m_values.at(i));
        }
        m_values.clear();
        if (!statement->exec()) {
            m_error = statement->errorText();
            return false;
        }
        return true;
    }

    QString errorText() const { return m_error; }

private:
    QString text(int rows) const
    {
        const QString row = QLatin1Char('(') + QStringLiteral("?, ").repeated(m_columns - 1) + QStringLiteral("?)");
        QStringList values;
        for (int i = 0; i < rows; ++i) {
            values << row;
        }
        return m_head + QStringLiteral(" VALUES ") + values.join(QLatin1Char(','));
    }

    QSqlDatabase m_db;
    QString m_head;
    int m_columns;
    int m_perStatement;
    QVariantList m_values;
    std::unique_ptr<NativeStatement> m_full;
    QString m_error;
};

// In the order the kept references are read in, each once.
void sortedSet(QVector<qint64>* keys)
{
    // follow() compares reference lists with ==, so the kept and the newly read one need the same
    // order and no duplicates. std::unique drops just neighbouring repeats, hence the sort first.
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
}

// One message of the account as read for a fresh build.
struct ReadMessage
{
    qint64 id;
    QByteArray messageId;
    QList<QByteArray> references;
    int type;
    QByteArray position;
};

// Relies on StoredMessage and AccountMessages selecting the same seven columns first. The texts
// are copied, so the result outlives the row.
ReadMessage readMessage(const NativeStatement& row)
{
    int size = 0;
    const char* text = row.utf8(1, &size);
    ReadMessage message { row.integer(6), keyText(text, size), {}, int(row.integer(3)), positionOf(row, 4, 5, 6) };
    text = row.utf8(2, &size);
    message.references = referenceTexts(text, size);
    return message;
}

} // namespace

// Changes A to Z alone, so "<AÄ@X>" becomes "<aÄ@x>"; QString::toLower() would change the Ä too.
QString ConversationLists::asciiLower(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') {
            c = QChar(c.unicode() + ('a' - 'A'));
        }
    }
    return result;
}

QStringList ConversationLists::referenceParts(const QString& references)
{
    const QString text = asciiLower(references);
    // Every "<" with the next ">" after it and no other "<" between.
    QStringList parts;
    for (int open = text.indexOf(QLatin1Char('<')); open >= 0;) {
        const int close = text.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) {
            break;
        }
        // A second "<" before the ">" means this one was not closed: "<a<b>" gives just "<b>".
        const int next = text.indexOf(QLatin1Char('<'), open + 1);
        if (next < 0 || next > close) {
            parts << text.mid(open, close - open + 1);
        }
        open = next;
    }
    return parts;
}

ConversationLists::ConversationLists(const QSqlDatabase& db)
    : m_db(db)
{ }

ConversationLists::~ConversationLists()
{
    qDeleteAll(m_statements);
}

// Prepares a statement at its first use and keeps it until the destructor. Asking for it again
// resets it, so a loop over its rows must not reach code that uses the same statement.
NativeStatement& ConversationLists::statement(int which)
{
    NativeStatement*& prepared = m_statements[which];
    if (!prepared) {
        prepared = new NativeStatement(m_db, QString::fromLatin1(kStatements[which]));
    }
    prepared->reset();
    return *prepared;
}

// Keeps the first error text of a run. Returns false so that callers can write "exec() ||
// fail(query)".
bool ConversationLists::fail(const NativeStatement& statement)
{
    if (m_error.isEmpty()) {
        m_error = statement.errorText();
    }
    return false;
}

// The values go to the "?" by position, so their order must be that of the statement's text.
bool ConversationLists::run(int which, const QVariantList& values)
{
    NativeStatement& query = statement(which);
    for (int i = 0; i < values.size(); ++i) {
        query.bind(i, values.at(i));
    }
    return query.exec() || fail(query);
}

// Gives the first column of the first row, or 0 when there is none. The result is false just on an
// error, so callers tell "no row" by the 0; this works as long as the ids and keys asked for are
// not 0 themselves.
bool ConversationLists::first(int which, const QVariantList& values, qint64* value)
{
    NativeStatement& query = statement(which);
    for (int i = 0; i < values.size(); ++i) {
        query.bind(i, values.at(i));
    }
    *value = 0;
    if (query.next()) {
        *value = query.integer(0);
        query.reset();
        return true;
    }
    return !query.failed() || fail(query);
}

// Looks the text up and adds it when it is new, so even a lookup may write. conversation_key is
// filled without an account, so equal texts share one number across accounts.
bool ConversationLists::keyOf(const QByteArray& text, qint64* key)
{
    if (!first(FindKey, { text }, key)) {
        return false;
    }
    if (*key != 0) {
        return true;
    }
    if (!run(AddKey, { text })) {
        return false;
    }
    *key = statement(AddKey).lastInsertId();
    return true;
}

// Reads what an earlier run recorded for the message. One not recorded gives true with *found
// false; a false result means the read failed.
bool ConversationLists::keptMessage(qint64 emailId, Message* message, bool* found)
{
    NativeStatement& query = statement(KeptMessage);
    query.bind(0, emailId);
    *found = query.next();
    if (!*found) {
        return !query.failed() || fail(query);
    }
    message->profileId = int(query.integer(0));
    message->key = query.integer(1);
    message->type = int(query.integer(2));
    message->position = query.value(3).toByteArray();
    message->lists = int(query.integer(4));
    query.reset();
    NativeStatement& references = statement(KeptReferences);
    references.bind(0, emailId);
    message->references.clear();
    while (references.next()) {
        message->references << references.integer(0);
    }
    return !references.failed() || fail(references);
}

// Reads the message as the email table has it now, with keys in place of texts. One without a
// Message-ID counts as not found and so gets no place in the lists. lists stays 0 here;
// addMessage() works it out.
bool ConversationLists::storedMessage(qint64 emailId, Message* message, bool* found)
{
    NativeStatement& query = statement(StoredMessage);
    query.bind(0, emailId);
    *found = query.next();
    if (!*found) {
        return !query.failed() || fail(query);
    }
    const ReadMessage read = readMessage(query);
    message->profileId = int(query.integer(0));
    query.reset();
    message->type = read.type;
    message->position = read.position;
    message->lists = 0;
    message->references.clear();
    if (!keyOf(read.messageId, &message->key)) {
        return false;
    }
    for (const QByteArray& text : read.references) {
        qint64 key = 0;
        if (!keyOf(text, &key)) {
            return false;
        }
        message->references << key;
    }
    sortedSet(&message->references);
    return true;
}

// Adds the "<...>" parts of the message's References; follow() removes the old ones beforehand. No
// Message-ID is asked for, so messages outside the lists have their parts as well.
bool ConversationLists::followParts(qint64 emailId)
{
    NativeStatement& query = statement(StoredReferences);
    query.bind(0, emailId);
    QVector<QVariantList> parts;
    while (query.next()) {
        for (const QString& part : referenceParts(query.text(1))) {
            parts.append({ query.integer(0), part, emailId });
        }
    }
    if (query.failed()) {
        return fail(query);
    }
    for (const QVariantList& part : qAsConst(parts)) {
        if (!run(AddPart, part)) {
            return false;
        }
    }
    return true;
}

// Whether a message with this Message-ID and type is among those kept. The answer depends on
// whether it is asked before or after a row is written, which addMessage() and removeMessage()
// both make use of.
bool ConversationLists::ofType(int profileId, qint64 key, int type, bool* result)
{
    qint64 found = 0;
    const bool ok = first(OfType, { profileId, key, type }, &found);
    *result = found != 0;
    return ok;
}

// The rule for entering a list, asked of the kept rows; addMessage() and rebuild() apply the same
// rule and must stay in step with it.
bool ConversationLists::passes(qint64 emailId, const Message& message, int list, bool* result)
{
    if (list == kAnyType || message.type == list) {
        *result = true;
        return true;
    }
    qint64 found = 0;
    const bool ok = first(ReferenceOfType, { message.profileId, list, emailId }, &found);
    *result = found != 0;
    return ok;
}

// Writes or deletes the traces a message leaves in one list. Without references it claims its own
// Message-ID; with references it gives up its own by a reset and claims the ones it refers to.
// Example: a reply R to A writes a reset of R and a claim on A by R. Deleting needs the position
// and references used for writing, which is why removeMessage() is given the kept message.
bool ConversationLists::writeEvents(qint64 emailId, const Message& message, int list, bool add)
{
    Q_UNUSED(emailId)
    const int profileId = message.profileId;
    auto claim = [&](qint64 key) {
        // Noted for adding and removing alike, since either may give the key another holder in
        // settle().
        m_touched.insert({ profileId, list, key });
        return add ? run(AddClaim, { profileId, list, key, message.position, message.key })
                   : run(RemoveClaim, { profileId, list, key, message.position });
    };
    if (message.references.isEmpty()) {
        return claim(message.key);
    }
    m_touched.insert({ profileId, list, message.key });
    if (!(add ? run(AddReset, { profileId, list, message.key, message.position })
              : run(RemoveReset, { profileId, list, message.key, message.position }))) {
        return false;
    }
    for (qint64 reference : message.references) {
        if (!claim(reference)) {
            return false;
        }
    }
    return true;
}

bool ConversationLists::removeMessage(qint64 emailId, const Message& message)
{
    for (int list : kLists) {
        if ((message.lists & listBit(list)) && !writeEvents(emailId, message, list, false)) {
            return false;
        }
    }
    if (!run(RemoveReferences, { emailId }) || !run(RemoveMessage, { emailId }) || !run(UnlistMessage, { emailId })) {
        return false;
    }
    // Another message with the same Message-ID may now be its newest, even if no claim changed.
    m_retaken.insert({ message.profileId, message.key });
    // The last message of its type under this Message-ID: those that refer to it may leave that list.
    bool stillOfType = true;
    // Asked after the row is deleted, or the message would find itself. Types without a list of
    // their own leave stillOfType true and are not noted.
    if (message.type >= 0 && message.type < kListCount - 1
        && !ofType(message.profileId, message.key, message.type, &stillOfType)) {
        return false;
    }
    if (!stillOfType) {
        m_retyped.insert({ message.profileId, message.key, message.type });
    }
    return true;
}

bool ConversationLists::addMessage(qint64 emailId, Message message)
{
    const int profileId = message.profileId;
    bool hadType = true;
    // Must come before AddMessage, after which the message would find itself.
    if (message.type >= 0 && message.type < kListCount - 1 && !ofType(profileId, message.key, message.type, &hadType)) {
        return false;
    }
    // The lists it takes part in: its own type's, and those of the types it refers to.
    message.lists = listBit(kAnyType);
    // Uses the messages kept so far; if one it refers to is added later in the run, m_retyped lets
    // settle() correct the lists. Example: type 2 with a reference to type 0 gets the bits 8 and 2
    // besides that of kAnyType.
    for (int list = 0; list < kListCount - 1; ++list) {
        bool of = message.type == list;
        for (int r = 0; !of && r < message.references.size(); ++r) {
            if (!ofType(profileId, message.references.at(r), list, &of)) {
                return false;
            }
        }
        if (of) {
            message.lists |= listBit(list);
        }
    }
    if (!run(AddMessage, { emailId, profileId, message.key, message.type, message.position, message.lists })) {
        return false;
    }
    for (qint64 reference : qAsConst(message.references)) {
        if (!run(AddReference, { emailId, reference })) {
            return false;
        }
    }
    if (!hadType) {
        m_retyped.insert({ profileId, message.key, message.type });
    }
    for (int list : kLists) {
        if ((message.lists & listBit(list)) && !writeEvents(emailId, message, list, true)) {
            return false;
        }
    }
    m_retaken.insert({ profileId, message.key });
    return true;
}

// Works in three steps whose order matters: changed types alter claims and fill m_touched, changed
// claims alter holders and fill m_owners, and changed holders alter the list rows. It runs once
// after the pending messages are in, so keys are settled on the final state.
bool ConversationLists::settle()
{
    // A Message-ID that gained its first or lost its last message of a type: the messages that
    // refer to it may enter or leave that type's list.
    for (const auto& retyped : m_retyped) {
        const int profileId = std::get<0>(retyped);
        const int list = std::get<2>(retyped);
        // Collected first, because the loop below changes rows of the tables being read.
        QVector<qint64> referring;
        NativeStatement& query = statement(Referencing);
        query.bind(0, std::get<1>(retyped));
        query.bind(1, qint64(profileId));
        while (query.next()) {
            referring << query.integer(0);
        }
        if (query.failed()) {
            return fail(query);
        }
        for (qint64 emailId : qAsConst(referring)) {
            Message message;
            bool found = false;
            bool pass = false;
            if (!keptMessage(emailId, &message, &found) || (found && !passes(emailId, message, list, &pass))) {
                return false;
            }
            if (!found || pass == bool(message.lists & listBit(list))) {
                continue;
            }
            // Flips the one bit, then writes or deletes the matching events. This sets off no
            // further rounds: passing depends on the types of the messages referred to, not on
            // their lists.
            message.lists ^= listBit(list);
            if (!run(SetLists, { message.lists, emailId }) || !writeEvents(emailId, message, list, pass)) {
                return false;
            }
        }
    }
    m_retyped.clear();
    // The holders of the keys whose claims changed.
    for (const ListKey& touched : m_touched) {
        const QVariantList where { std::get<0>(touched), std::get<1>(touched), std::get<2>(touched) };
        qint64 now = 0;
        qint64 before = 0;
        // now is worked out from claims and resets, before is what was stored last; 0 means no
        // holder.
        if (!first(Owner, where, &now) || !first(KeptOwner, where, &before)) {
            return false;
        }
        if (now == before) {
            continue;
        }
        const Statement change = now == 0 ? RemoveOwner : before == 0 ? AddOwner : ChangeOwner;
        if (!run(change, now == 0 ? where : where + QVariantList { now })) {
            return false;
        }
        // Both need a look: the old holder may hold nothing any more, and the new one may hold its
        // first key.
        for (qint64 owner : { before, now }) {
            if (owner != 0) {
                m_owners.insert({ std::get<0>(touched), std::get<1>(touched), owner });
            }
        }
    }
    m_touched.clear();
    // A Message-ID whose messages changed is checked in all lists, since its newest message may
    // differ though it holds the same keys.
    for (const auto& retaken : m_retaken) {
        for (int list : kLists) {
            m_owners.insert({ retaken.first, list, retaken.second });
        }
    }
    m_retaken.clear();
    // Each Message-ID that may have begun or stopped holding a key, or whose newest message may
    // have changed: the list holds its newest message exactly while it holds a key.
    for (const ListKey& owner : m_owners) {
        const int profileId = std::get<0>(owner);
        const int list = std::get<1>(owner);
        const qint64 key = std::get<2>(owner);
        qint64 owns = 0;
        qint64 newest = 0;
        qint64 listed = 0;
        // newest stays 0 unless the Message-ID holds a key, and 0 stands for no row. Example: with
        // a key held, newest 12 and listed 9, row 9 goes and 12 comes; with no key held, 9 goes
        // and nothing comes.
        if (!first(Owns, { profileId, list, key }, &owns) || (owns != 0 && !first(Newest, { profileId, key }, &newest))
            || !first(Listed, { profileId, list, key }, &listed)) {
            return false;
        }
        if (listed == newest) {
            continue;
        }
        if ((listed != 0 && !run(Unlist, { listed, list })) || (newest != 0 && !run(List, { list, key, newest }))) {
            return false;
        }
    }
    m_owners.clear();
    return true;
}

bool ConversationLists::hasPending(bool* pending, QString* error)
{
    m_error.clear();
    qint64 count = 0;
    const bool ok = first(PendingCount, {}, &count);
    *pending = count > 0;
    *error = m_error;
    return ok;
}

bool ConversationLists::follow(QString* error)
{
    m_error.clear();
    // An earlier run that failed may have left entries in these sets.
    m_touched.clear();
    m_retyped.clear();
    m_retaken.clear();
    m_owners.clear();
    qint64 pending = 0;
    qint64 kept = 0;
    bool ok = first(PendingCount, {}, &pending);
    if (ok && pending > kRebuildAt) {
        ok = first(KeptCount, {}, &kept);
    }
    // Rebuilds when more than a twentieth of the number kept is pending, provided that kRebuildAt
    // is exceeded too: with 10000 kept, 500 pending are still followed one by one and 501 lead to
    // a rebuild.
    if (ok && pending > kRebuildAt && pending * 20 > kept) {
        ok = rebuildAccounts(error);
        *error = m_error;
        return ok;
    }
    QVector<qint64> ids;
    if (ok && pending > 0) {
        NativeStatement& query = statement(PendingIds);
        while (query.next()) {
            ids << query.integer(0);
        }
        ok = !query.failed() || fail(query);
    }
    for (int i = 0; ok && i < ids.size(); ++i) {
        Message before;
        Message now;
        bool had = false;
        bool has = false;
        // The parts are renewed even when the message turns out unchanged below.
        ok = run(RemoveParts, { ids.at(i) }) && followParts(ids.at(i)) && keptMessage(ids.at(i), &before, &had)
            && storedMessage(ids.at(i), &now, &has);
        // Skips a message if nothing that decides its lists has changed. lists itself is not
        // compared, as storedMessage() leaves it 0.
        if (ok && had && has && before.profileId == now.profileId && before.key == now.key && before.type == now.type
            && before.position == now.position && before.references == now.references) {
            continue;
        }
        // Old state out before new state in: both use the same email_id, and the old events can be
        // found just by the old position.
        ok = ok && (!had || removeMessage(ids.at(i), before)) && (!has || addMessage(ids.at(i), now));
    }
    // The pending marks go last, so they are not cleared when a step before this has failed.
    ok = ok && (ids.isEmpty() || (settle() && run(ClearPending, {})));
    *error = m_error;
    return ok;
}

// The accounts come from the kept rows and from email, so a message that moved between accounts
// has both rebuilt.
bool ConversationLists::rebuildAccounts(QString* error)
{
    QVector<int> accounts;
    NativeStatement& query = statement(PendingAccounts);
    while (query.next()) {
        accounts << int(query.integer(0));
    }
    bool ok = !query.failed() || fail(query);
    for (int i = 0; ok && i < accounts.size(); ++i) {
        ok = rebuild(accounts.at(i), error);
    }
    // Keys no message names any more.
    NativeStatement unused(m_db,
        QStringLiteral("DELETE FROM conversation_key WHERE id NOT IN (SELECT key FROM conversation_message "
                       "UNION ALL SELECT key FROM conversation_reference)"));
    // ClearPending covers all accounts, so it waits until each of them is rebuilt. Unused keys are
    // dropped here because following message by message leaves them behind.
    ok = ok && (unused.exec() || fail(unused)) && run(ClearPending, {});
    *error = m_error;
    return ok;
}

// Computes an account from its stored messages and writes its tables anew, taking nothing from the
// kept state but the key numbers. It leaves conversation_pending alone; rebuildAccounts() clears
// that.
bool ConversationLists::rebuild(int profileId, QString* error)
{
    m_error.clear();
    // The references go first, while conversation_message can still tell which of them are the
    // account's.
    for (const QString& text :
        { QStringLiteral("DELETE FROM conversation_reference WHERE email_id IN (SELECT email_id FROM "
                         "conversation_message WHERE profile_id = ?)"),
            QStringLiteral("DELETE FROM conversation_message WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_part WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_claim WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_reset WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_owner WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_list WHERE profile_id = ?"),
            QStringLiteral("DELETE FROM conversation_count WHERE profile_id = ?") }) {
        NativeStatement clear(m_db, text);
        clear.bind(0, qint64(profileId));
        if (!clear.exec()) {
            *error = clear.errorText();
            return false;
        }
    }
    // The parts of its References texts.
    std::vector<std::pair<QString, qint64>> parts;
    {
        NativeStatement& query = statement(AccountReferences);
        query.bind(0, qint64(profileId));
        while (query.next()) {
            for (const QString& part : referenceParts(query.text(1))) {
                parts.push_back({ part, query.integer(2) });
            }
        }
        if (query.failed()) {
            fail(query);
            *error = m_error;
            return false;
        }
    }
    std::sort(parts.begin(), parts.end());
    RowWriter partRows(m_db, QStringLiteral("INSERT OR IGNORE INTO conversation_part(profile_id, part, email_id)"), 3);
    for (const auto& part : parts) {
        if (!partRows.add({ profileId, part.first, part.second })) {
            *error = partRows.errorText();
            return false;
        }
    }
    if (!partRows.flush()) {
        *error = partRows.errorText();
        return false;
    }
    // The account's messages, newest first, each with its keys and the flags its list rows copy.
    std::vector<ReadMessage> read;
    // Runs parallel to read: flags[i] belongs to read[i], and later to messages[i] too.
    std::vector<QVariantList> flags;
    {
        NativeStatement& query = statement(AccountMessages);
        query.bind(0, qint64(profileId));
        while (query.next()) {
            read.push_back(readMessage(query));
            flags.push_back({ query.value(7), query.value(8), query.value(9), query.value(10), query.value(11) });
        }
        if (query.failed()) {
            fail(query);
            *error = m_error;
            return false;
        }
    }
    // Sorts indexes rather than messages, so read, flags and messages keep matching places.
    std::vector<size_t> order(read.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
        [&read](size_t a, size_t b) { return newerThan(read[a].position, read[b].position); });
    QHash<QByteArray, qint64> keys;
    auto keyFor = [&](const QByteArray& text, qint64* key) {
        const auto found = keys.constFind(text);
        if (found != keys.cend()) {
            *key = found.value();
            return true;
        }
        if (!keyOf(text, key)) {
            return false;
        }
        keys.insert(text, *key);
        return true;
    };
    std::vector<Message> messages(read.size());
    // The in-memory form of ofType(). It has to be complete before the lists are worked out, since
    // a message may refer to one read after it; hence the two loops.
    std::unordered_set<qint64> ofTypes[kListCount - 1];
    for (size_t i = 0; i < read.size(); ++i) {
        Message& message = messages[i];
        message.profileId = profileId;
        message.type = read[i].type;
        message.position = read[i].position;
        if (!keyFor(read[i].messageId, &message.key)) {
            *error = m_error;
            return false;
        }
        for (const QByteArray& text : qAsConst(read[i].references)) {
            qint64 key = 0;
            if (!keyFor(text, &key)) {
                *error = m_error;
                return false;
            }
            message.references << key;
        }
        sortedSet(&message.references);
        if (message.type >= 0 && message.type < kListCount - 1) {
            ofTypes[message.type].insert(message.key);
        }
    }
    // Each table's rows in the order of its key, many to a statement.
    RowWriter messageRows(
        m_db, QStringLiteral("INSERT INTO conversation_message(email_id, profile_id, key, type, position, lists)"), 6);
    RowWriter referenceRows(m_db, QStringLiteral("INSERT OR IGNORE INTO conversation_reference(email_id, key)"), 2);
    bool ok = true;
    for (size_t i = 0; ok && i < messages.size(); ++i) {
        Message& message = messages[i];
        message.lists = listBit(kAnyType);
        for (int list = 0; list < kListCount - 1; ++list) {
            const std::unordered_set<qint64>& of = ofTypes[list];
            if (message.type == list
                || std::any_of(message.references.cbegin(), message.references.cend(),
                    [&of](qint64 key) { return of.count(key) > 0; })) {
                message.lists |= listBit(list);
            }
        }
        ok = messageRows.add({ read[i].id, profileId, message.key, message.type, message.position, message.lists });
        for (int r = 0; ok && r < message.references.size(); ++r) {
            ok = referenceRows.add({ read[i].id, message.references.at(r) });
        }
    }
    ok = ok && messageRows.flush() && referenceRows.flush();
    // Each list in the order of the definition: newest first, each key taken by the first message
    // that names it after the last message that gave it up.
    struct Event
    {
        qint64 key;
        QByteArray position;
        qint64 claimant;
        // Within a key, smaller positions (older messages) come first. The claimant takes no part;
        // resets carry 0 there.
        bool operator<(const Event& other) const
        {
            return key != other.key ? key < other.key : newerThan(other.position, position);
        }
    };
    struct Listed
    {
        qint64 id;
        int list;
        qint64 key;
        size_t message;
        bool operator<(const Listed& other) const { return id != other.id ? id < other.id : list < other.list; }
    };
    std::vector<Listed> listed;
    RowWriter claimRows(m_db,
        QStringLiteral("INSERT OR IGNORE INTO conversation_claim(profile_id, list_type, key, position, claimant)"), 5);
    RowWriter resetRows(
        m_db, QStringLiteral("INSERT OR IGNORE INTO conversation_reset(profile_id, list_type, key, position)"), 4);
    RowWriter ownerRows(m_db, QStringLiteral("INSERT INTO conversation_owner(profile_id, list_type, key, owner)"), 4);
    // Plays through one list's claims from the newest message to the oldest; holder[key] is 0
    // while a key is free. Example: B, a reply to A, is newer than A. B resets itself and takes A,
    // and then A finds its own key taken. B holds A, so the list shows B's newest message and no
    // row for A.
    for (int list : kLists) {
        std::vector<Event> claims;
        std::vector<Event> resets;
        std::unordered_map<qint64, qint64> holder;
        std::unordered_map<qint64, size_t> newest;
        for (size_t i : order) {
            const Message& message = messages[i];
            // Done before the list test, because the Newest statement looks at all messages of a
            // Message-ID as well. emplace() keeps the first entry, which in this order is the
            // newest.
            newest.emplace(message.key, i);
            if (!(message.lists & listBit(list))) {
                continue;
            }
            if (message.references.isEmpty()) {
                claims.push_back({ message.key, message.position, message.key });
                // operator[] starts a new key at 0, which is free; a key already held stays with
                // its newer holder.
                qint64& held = holder[message.key];
                if (held == 0) {
                    held = message.key;
                }
                continue;
            }
            resets.push_back({ message.key, message.position, 0 });
            // The reset comes before this message's claims, so one that refers to itself can still
            // hold its own key; the Owner statement allows the same by its "<=".
            holder[message.key] = 0;
            for (qint64 reference : message.references) {
                claims.push_back({ reference, message.position, message.key });
                qint64& held = holder[reference];
                if (held == 0) {
                    held = message.key;
                }
            }
        }
        std::sort(claims.begin(), claims.end());
        std::sort(resets.begin(), resets.end());
        for (auto it = claims.cbegin(); ok && it != claims.cend(); ++it) {
            ok = claimRows.add({ profileId, list, it->key, it->position, it->claimant });
        }
        for (auto it = resets.cbegin(); ok && it != resets.cend(); ++it) {
            ok = resetRows.add({ profileId, list, it->key, it->position });
        }
        std::vector<std::pair<qint64, qint64>> owners;
        std::unordered_set<qint64> holders;
        for (const auto& held : holder) {
            // Keys given up and not claimed again get no row, just as settle() removes the owner
            // when it finds 0.
            if (held.second != 0) {
                owners.push_back(held);
                holders.insert(held.second);
            }
        }
        std::sort(owners.begin(), owners.end());
        for (auto it = owners.cbegin(); ok && it != owners.cend(); ++it) {
            ok = ownerRows.add({ profileId, list, it->first, it->second });
        }
        for (qint64 holding : holders) {
            // at() finds an entry because a holder is the Message-ID of a message the loop above
            // has passed.
            const size_t message = newest.at(holding);
            listed.push_back({ read[message].id, list, holding, message });
        }
    }
    ok = ok && claimRows.flush() && resetRows.flush() && ownerRows.flush();
    std::sort(listed.begin(), listed.end());
    RowWriter listRows(m_db,
        QStringLiteral("INSERT INTO conversation_list(id, list_type, profile_id, key, custom_folder_id, is_deleted, "
                       "is_spam, is_completely_removed, is_read)"),
        9);
    for (auto it = listed.cbegin(); ok && it != listed.cend(); ++it) {
        ok = listRows.add(QVariantList { it->id, it->list, profileId, it->key } + flags[it->message]);
    }
    ok = ok && listRows.flush();
    // Each writer keeps its own error text; the first one found is reported unless m_error is
    // already set.
    for (const RowWriter* writer : { &messageRows, &referenceRows, &claimRows, &resetRows, &ownerRows, &listRows }) {
        if (!writer->errorText().isEmpty() && m_error.isEmpty()) {
            m_error = writer->errorText();
        }
    }
    *error = m_error;
    return ok;
}
