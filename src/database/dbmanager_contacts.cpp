/*
 * Reads and writes the rows of the contact table for DbManager. The readers hold m_mutex, run one
 * statement through TableQuery::exec, report through ok whether it ran, and let ContactColumns
 * turn the result rows into Contact values. The single-row writers, collectContacts and
 * removeContactsByIds take a WriteLock first and give their outcome to lock.done(), whose answer
 * is what the caller gets. addContacts instead passes slices of its list to
 * execBatchInTransaction, so a long import is several transactions and not one.
 */
#include "database/dbmanager.h"

#include "database/queryhelper.h"
#include "database/tablequery.h"
#include "share/tools/stringtool.h"
#include "utils.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// The most contacts addContacts puts into one transaction. With 1000 contacts the slices are 0 to
// 399, 400 to 799 and 800 to 999.
const int kContactsBatchSize = 400;

// Positions of the contact row's columns in one query's result.
struct ContactColumns
{
    explicit ContactColumns(const QSqlRecord& record)
    {
        // Positions are looked up once per result, so reading a row needs no search by name. A
        // column the result lacks gives -1; QSqlQuery::value() answers that with an invalid value,
        // which reads as an empty text or 0, and for the id counts as null, so the row is skipped.
        id = record.indexOf(QStringLiteral("id"));
        addressBookId = record.indexOf(QStringLiteral("address_book_id"));
        // The order of these names decides which slot of texts a column gets, and so which
        // argument of Contact::set() it becomes in read(). The list must hold at least kTextCount
        // names, as at() does not accept an index past the end.
        const QStringList names = Contact::textColumns();
        for (int i = 0; i < kTextCount; ++i) {
            texts[i] = record.indexOf(names.at(i));
        }
    }

    Contact read(const QSqlQuery& query) const
    {
        QString t[kTextCount];
        for (int i = 0; i < kTextCount; ++i) {
            t[i] = query.value(texts[i]).toString();
        }
        // The seventeen texts are passed by position and all have the same type, so a swapped pair
        // would still compile and put values into the wrong fields. Their order has to stay that
        // of Contact::textColumns().
        Contact contact;
        contact.setId(query.value(id).toInt());
        contact.set(query.value(addressBookId).toInt(), t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
            t[10], t[11], t[12], t[13], t[14], t[15], t[16]);
        return contact;
    }

    // Has to agree with the names from Contact::textColumns() and with t[0] to t[16] in read(). A
    // new text column needs a change in those places and an entry in contactValues().
    static constexpr int kTextCount = 17;

    int id = -1;
    int addressBookId = -1;
    int texts[kTextCount] = {};
};

// Expects a query that was already executed, since the column positions come from its record.
// After a failed statement next() returns false at once, so the callers need no branch of their
// own and return an empty list.
QList<Contact> contactsFromQuery(QSqlQuery* query)
{
    const ContactColumns columns(query->record());
    QList<Contact> list;
    while (query->next()) {
        if (!query->value(columns.id).isNull()) {
            list << columns.read(*query);
        }
    }
    return list;
}

// Reads the first row alone; further matches are ignored. No row, a row with a NULL id and a
// failed statement all give a default Contact, so a caller has to look at ok to tell a failure
// from no match.
Contact contactFromQuery(QSqlQuery* query)
{
    const ContactColumns columns(query->record());
    if (query->next() && !query->value(columns.id).isNull()) {
        return columns.read(*query);
    }
    return Contact();
}

// The named values shared by the insert, the insert-or-replace and the update. The contact's id is
// left out on purpose: the inserts get theirs from the database, and editContact() adds :id
// itself.
QVariantMap contactValues(const Contact& contact)
{
    return {
        { QStringLiteral(":address_book_id"), contact.addressBookId() },
        { QStringLiteral(":first_name"), contact.firstName() },
        { QStringLiteral(":middle_name"), contact.middleName() },
        { QStringLiteral(":last_name"), contact.lastName() },
        { QStringLiteral(":company"), contact.company() },
        { QStringLiteral(":job_title"), contact.jobTitle() },
        { QStringLiteral(":email_home"), contact.emailHome() },
        { QStringLiteral(":email_work"), contact.emailWork() },
        { QStringLiteral(":email_other"), contact.emailOther() },
        { QStringLiteral(":display_as"), contact.displayAs() },
        { QStringLiteral(":phone_number_work"), contact.phoneNumberWork() },
        { QStringLiteral(":phone_number_mobile"), contact.phoneNumberMobile() },
        { QStringLiteral(":phone_number_home"), contact.phoneNumberHome() },
        { QStringLiteral(":phone_number_other"), contact.phoneNumberOther() },
        { QStringLiteral(":fax"), contact.fax() },
        { QStringLiteral(":pager"), contact.pager() },
        { QStringLiteral(":address"), contact.address() },
        { QStringLiteral(":notes"), contact.notes() },
    };
}

// Batched rows store an empty text, never NULL, for a missing value.
QVariant batchText(const QString& text)
{
    // A null QString in a QVariant would be bound as SQL NULL. The empty literal gives a text that
    // is empty but not null, so it is stored as ''.
    return text.isNull() ? QVariant(QLatin1String("")) : QVariant(text);
}

} // namespace

QList<Contact> DbManager::contactsList(bool* ok)
{
    QMutexLocker locker(&m_mutex);
    // Declared after the locker, so it is destroyed before the mutex is released and no open
    // result outlives the lock. The other readers here keep the same order.
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(
        query, Contact::m_selectQuery, {}, QStringLiteral("QList<Contact> DbManager::contactsList(bool *)"));
    // ok tells whether the statement ran, not whether it found something: an empty table gives
    // true and an empty list.
    setOk(ok, success);
    return contactsFromQuery(&query);
}

QList<Contact> DbManager::contactsList(int addressBookId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Contact::m_selectByAddressBookQuery,
        { { QStringLiteral(":address_book_id"), addressBookId } },
        QStringLiteral("QList<Contact> DbManager::contactsList(int, bool *)"));
    setOk(ok, success);
    return contactsFromQuery(&query);
}

QList<Contact> DbManager::contactsList(int addressBookId, int sortColumn, Qt::SortOrder order, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // A sort order cannot be bound like a value, so sorted() works the column and direction into
    // the statement's text, while the address book id stays a bound value.
    const bool success
        = TableQuery::exec(query, QueryHelper::sorted(Contact::m_selectByAddressBookSortQuery, sortColumn, order),
            { { QStringLiteral(":address_book_id"), addressBookId } },
            QStringLiteral("QList<Contact> DbManager::contactsList(int, int, Qt::SortOrder, bool *)"));
    setOk(ok, success);
    return contactsFromQuery(&query);
}

QList<Contact> DbManager::searchContactsList(
    int addressBookId, const QString& searchText, int sortColumn, Qt::SortOrder order, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // The text is taken literally: its wildcards and backslashes are escaped here.
    const bool success
        = TableQuery::exec(query, QueryHelper::sorted(Contact::m_selectBySearchTextSortQuery, sortColumn, order),
            { { QStringLiteral(":address_book_id"), addressBookId },
                { QStringLiteral(":search_text"), escape(searchText) } },
            QStringLiteral("QList<Contact> DbManager::searchContactsList(int, const QString &, int, Qt::SortOrder, "
                           "bool *)"));
    setOk(ok, success);
    return contactsFromQuery(&query);
}

QList<Contact> DbManager::contactsListByIds(const QList<int>& ids, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    // One placeholder binds one value, so a list of varying length is written into the text. The
    // ids are integers and need no quoting.
    const bool success = TableQuery::exec(query, Contact::m_selectByIdsListQuery.arg(StringTool::join(ids)), {},
        QStringLiteral("QList<Contact> DbManager::contactsListByIds(const QList<int> &, bool *)"));
    setOk(ok, success);
    return contactsFromQuery(&query);
}

Contact DbManager::contact(int id, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Contact::m_selectByIdQuery, { { QStringLiteral(":id"), id } },
        QStringLiteral("Contact DbManager::contact(int, bool *)"));
    setOk(ok, success);
    return contactFromQuery(&query);
}

Contact DbManager::contactByEmailAndBook(const QString& emailHome, int addressBookId, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Contact::m_selectByEmailAndBookQuery,
        { { QStringLiteral(":email_home"), emailHome }, { QStringLiteral(":address_book_id"), addressBookId } },
        QStringLiteral("Contact DbManager::contactByEmailAndBook(const QString &, int, bool *)"));
    setOk(ok, success);
    return contactFromQuery(&query);
}

Contact DbManager::contactByEmailHome(const QString& emailHome, bool* ok)
{
    QMutexLocker locker(&m_mutex);
    QSqlQuery query(m_db);
    const bool success
        = TableQuery::exec(query, Contact::m_selectByEmailQuery, { { QStringLiteral(":email_home"), emailHome } },
            QStringLiteral("Contact DbManager::contactByEmailHome(const QString &, bool *)"));
    setOk(ok, success);
    return contactFromQuery(&query);
}

bool DbManager::addContact(Contact* contact)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Contact::m_insertQuery, contactValues(*contact),
        QStringLiteral("bool DbManager::addContact(Contact *)"));
    // The id is taken from the query that did the insert, while the write lock is still held, and
    // written into the caller's object. When the lock was refused above, the contact is left
    // untouched.
    contact->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

// Adds a contact for each address that no contact has yet as email_home. The search covers the
// whole table, so an address known in another address book is not added to this one. One write
// lock spans the list, and lock.done(true) is reached only after every entry was looked up or
// inserted without an error.
bool DbManager::collectContacts(int addressBookId, const QList<QPair<QString, QString>>& addressesAndNames)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    const QString signature
        = QStringLiteral("bool DbManager::collectContacts(int, const QList<QPair<QString, QString>> &)");
    // Both statements are prepared once and executed again with new values for each entry, which
    // spares parsing the SQL for every address.
    QSqlQuery known(m_db);
    QSqlQuery insert(m_db);
    if (!known.prepare(QStringLiteral("SELECT 1 FROM contact WHERE email_home = ? LIMIT 1"))) {
        checkError(false, signature, known);
        return false;
    }
    if (!insert.prepare(
            QStringLiteral("INSERT INTO contact(address_book_id, email_home, display_as) VALUES (?, ?, ?)"))) {
        checkError(false, signature, insert);
        return false;
    }
    for (const auto& entry : addressesAndNames) {
        known.bindValue(0, entry.first);
        if (!known.exec()) {
            checkError(false, signature, known);
            return false;
        }
        const bool found = known.next();
        // Resets the SELECT, which may still stand on its row, so that it is not left open during
        // the insert and the end of the write.
        known.finish();
        if (found) {
            continue;
        }
        insert.bindValue(0, addressBookId);
        insert.bindValue(1, entry.first);
        // A null variant of type String is bound as NULL, so an entry without a name gets no
        // display_as instead of an empty one.
        insert.bindValue(2, entry.second.isEmpty() ? QVariant(QVariant::String) : QVariant(entry.second));
        if (!insert.exec()) {
            checkError(false, signature, insert);
            return false;
        }
    }
    return lock.done(true);
}

// Binds the same values as addContact() and no :id, so the contact's present id does not choose
// the row. Its id is overwritten with the one the query reports.
bool DbManager::addOrReplaceContact(Contact* contact)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    const bool success = TableQuery::exec(query, Contact::m_insertOrReplaceQuery, contactValues(*contact),
        QStringLiteral("bool DbManager::addOrReplaceContact(Contact *)"));
    contact->setId(TableQuery::insertedId(query, success));
    return lock.done(success);
}

bool DbManager::addContacts(const QList<Contact*>& contacts)
{
    // The lists below are parallel: the entries at one index form one row, so each pass has to
    // append to all six. Only these six columns are filled, and the contacts do not get their new
    // ids back. An empty list runs nothing and returns true.
    for (int position = 0; position < contacts.size(); position += kContactsBatchSize) {
        QVariantList bookIds;
        QVariantList emailsHome;
        QVariantList emailsWork;
        QVariantList emailsOther;
        QVariantList firstNames;
        QVariantList lastNames;
        // The last slice may be short: at position 800 of 1000 the end is 1000, not 1200.
        const int end = qMin(position + kContactsBatchSize, contacts.size());
        for (int i = position; i < end; ++i) {
            const Contact* contact = contacts.at(i);
            bookIds << contact->addressBookId();
            emailsHome << batchText(contact->emailHome());
            emailsWork << batchText(contact->emailWork());
            emailsOther << batchText(contact->emailOther());
            firstNames << batchText(contact->firstName());
            lastNames << batchText(contact->lastName());
        }
        // One transaction per batch: a failed batch leaves the earlier ones stored.
        const bool ok = execBatchInTransaction(Contact::m_insertManyQuery,
            { { QStringLiteral(":address_book_id"), bookIds }, { QStringLiteral(":email_home"), emailsHome },
                { QStringLiteral(":email_work"), emailsWork }, { QStringLiteral(":email_other"), emailsOther },
                { QStringLiteral(":first_name"), firstNames }, { QStringLiteral(":last_name"), lastNames } },
            QStringLiteral("bool DbManager::addContacts(const QList<Contact *> &)"));
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool DbManager::editContact(const Contact& contact)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    QVariantMap values = contactValues(contact);
    // contactValues() carries no id, and the update needs it to find its row. An update that
    // matches no row still counts as run, so true does not prove that the contact existed.
    values.insert(QStringLiteral(":id"), contact.id());
    return lock.done(TableQuery::exec(
        query, Contact::m_updateQuery, values, QStringLiteral("bool DbManager::editContact(const Contact &)")));
}

bool DbManager::removeContactsByIds(QList<int> ids)
{
    WriteLock lock(this);
    if (!lock) {
        return false;
    }
    QSqlQuery query(m_db);
    // All ids go in a single statement, so an error leaves none of them deleted.
    return lock.done(TableQuery::exec(query, Contact::m_deleteQuery.arg(StringTool::join(ids)), {},
        QStringLiteral("bool DbManager::removeContactsByIds(QList<int>)")));
}
