/*
 * Builds the SQL texts for the contact table from one list of column names, so that select,
 * insert, update and search agree on the columns and their order. textColumns() gives the list,
 * writtenColumns() puts the address book in front, and small helpers turn names into placeholders,
 * assignments or search clauses. The query constants are put together once at program start, in
 * the order they stand here. The constructors and set() fill the in-memory record.
 */
#include "database/contact.h"

#include <QStringList>

namespace {

// The columns a full save writes: address_book_id and the seventeen texts. id is left out, as an
// insert does not supply it and an update names it just in its WHERE clause.
QStringList writtenColumns()
{
    return QStringList { QStringLiteral("address_book_id") } + Contact::textColumns();
}

QString placeholders(const QStringList& columns)
{
    QStringList result;
    for (const QString& column : columns) {
        result << QLatin1Char(':') + column;
    }
    return result.join(QStringLiteral(", "));
}

// Fixes the column positions of a result row: id is 0, address_book_id 1, first_name 2 and notes
// 18.
QString selectHead()
{
    return QStringLiteral("SELECT id, ") + writtenColumns().join(QStringLiteral(", "))
        + QStringLiteral(" FROM contact");
}

// One LIKE per text column, joined by OR inside brackets so that the address book condition
// applies to them all. Backslash is the escape character, so a %, _ or backslash meant literally
// must have a backslash before it in the bound text.
QString searchCondition()
{
    QStringList clauses;
    for (const QString& column : Contact::textColumns()) {
        clauses << column + QStringLiteral(" LIKE '%'||:search_text||'%' ESCAPE '\\'");
    }
    return QStringLiteral(" WHERE address_book_id = :address_book_id AND (") + clauses.join(QStringLiteral(" OR "))
        + QLatin1Char(')');
}

QString assignments(const QStringList& columns)
{
    QStringList result;
    for (const QString& column : columns) {
        result << column + QStringLiteral(" = :") + column;
    }
    return result.join(QStringLiteral(", "));
}

// Must stand above m_insertManyQuery, which reads it during static initialisation; objects in one
// file are built from top to bottom. Columns not named here get their table defaults.
const QStringList kManyColumns { QStringLiteral("address_book_id"), QStringLiteral("email_home"),
    QStringLiteral("email_work"), QStringLiteral("email_other"), QStringLiteral("first_name"),
    QStringLiteral("last_name") };

} // namespace

const QString Contact::m_selectQuery = selectHead() + QLatin1Char(' ');
const QString Contact::m_selectByIdQuery = selectHead() + QStringLiteral(" WHERE id = :id");
// %1 takes the ids as comma-separated text, such as 3,8,15, because one placeholder binds one
// value and not a list.
const QString Contact::m_selectByIdsListQuery = selectHead() + QStringLiteral(" WHERE id IN (%1)");
const QString Contact::m_selectByEmailAndBookQuery
    = selectHead() + QStringLiteral(" WHERE email_home = :email_home AND address_book_id = :address_book_id");
const QString Contact::m_selectByEmailQuery = selectHead() + QStringLiteral(" WHERE email_home = :email_home ");
const QString Contact::m_selectByAddressBookQuery
    = selectHead() + QStringLiteral(" WHERE address_book_id = :address_book_id");
// %1 is a column name and %2 the direction, for example last_name and DESC; SQL cannot bind either
// as a value.
const QString Contact::m_selectByAddressBookSortQuery
    = selectHead() + QStringLiteral(" WHERE address_book_id = :address_book_id ORDER BY %1 COLLATE NOCASE %2");
// The % signs of the LIKE patterns are followed by a quote, not a digit, so filling in %1 and %2
// with arg() leaves them alone.
const QString Contact::m_selectBySearchTextSortQuery
    = selectHead() + searchCondition() + QStringLiteral(" ORDER BY %1 COLLATE NOCASE %2 ");
const QString Contact::m_insertQuery = QStringLiteral("INSERT INTO contact(")
    + writtenColumns().join(QStringLiteral(", ")) + QStringLiteral(")VALUES (") + placeholders(writtenColumns())
    + QLatin1Char(')');
// No id is given, so a row replaced because of a conflict comes back under a new id.
const QString Contact::m_insertOrReplaceQuery = QStringLiteral("INSERT OR REPLACE INTO contact( ")
    + writtenColumns().join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + placeholders(writtenColumns())
    + QLatin1Char(')');
const QString Contact::m_updateQuery
    = QStringLiteral("UPDATE contact SET ") + assignments(writtenColumns()) + QStringLiteral(" WHERE id = :id");
// Run once per contact of a batch with bound values: imported contacts may hold any character.
const QString Contact::m_insertManyQuery = QStringLiteral("INSERT OR IGNORE INTO contact( ")
    + kManyColumns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + placeholders(kManyColumns)
    + QLatin1Char(')');
const QString Contact::m_deleteQuery = QStringLiteral("DELETE FROM contact WHERE id IN (%1)");

QStringList Contact::textColumns()
{
    return { QStringLiteral("first_name"), QStringLiteral("middle_name"), QStringLiteral("last_name"),
        QStringLiteral("company"), QStringLiteral("job_title"), QStringLiteral("email_home"),
        QStringLiteral("email_work"), QStringLiteral("email_other"), QStringLiteral("display_as"),
        QStringLiteral("phone_number_work"), QStringLiteral("phone_number_mobile"), QStringLiteral("phone_number_home"),
        QStringLiteral("phone_number_other"), QStringLiteral("fax"), QStringLiteral("pager"), QStringLiteral("address"),
        QStringLiteral("notes") };
}

Contact::Contact()
    : Record(0)
{ }

Contact::Contact(int addressBookId, const QString& firstName, const QString& middleName, const QString& lastName,
    const QString& company, const QString& jobTitle, const QString& emailHome, const QString& emailWork,
    const QString& emailOther, const QString& displayAs, const QString& phoneNumberWork,
    const QString& phoneNumberMobile, const QString& phoneNumberHome, const QString& phoneNumberOther,
    const QString& fax, const QString& pager, const QString& address, const QString& notes)
    : Record(0)
{
    set(addressBookId, firstName, middleName, lastName, company, jobTitle, emailHome, emailWork, emailOther, displayAs,
        phoneNumberWork, phoneNumberMobile, phoneNumberHome, phoneNumberOther, fax, pager, address, notes);
}

// Neighbouring parameters share one type, so the compiler cannot notice two swapped texts; the
// order must stay that of textColumns().
void Contact::set(int addressBookId, const QString& firstName, const QString& middleName, const QString& lastName,
    const QString& company, const QString& jobTitle, const QString& emailHome, const QString& emailWork,
    const QString& emailOther, const QString& displayAs, const QString& phoneNumberWork,
    const QString& phoneNumberMobile, const QString& phoneNumberHome, const QString& phoneNumberOther,
    const QString& fax, const QString& pager, const QString& address, const QString& notes)
{
    m_addressBookId = addressBookId;
    m_firstName = firstName;
    m_middleName = middleName;
    m_lastName = lastName;
    m_company = company;
    m_jobTitle = jobTitle;
    m_emailHome = emailHome;
    m_emailWork = emailWork;
    m_emailOther = emailOther;
    m_displayAs = displayAs;
    m_phoneNumberWork = phoneNumberWork;
    m_phoneNumberMobile = phoneNumberMobile;
    m_phoneNumberHome = phoneNumberHome;
    m_phoneNumberOther = phoneNumberOther;
    m_fax = fax;
    m_pager = pager;
    m_address = address;
    m_notes = notes;
}
