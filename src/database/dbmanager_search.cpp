/*
 * Searches a profile's messages by text, a page at a time or as a count, and tells whether a
 * message falls on a given inbox page. A search collects its binds, lets searchStatement() narrow
 * the statement with the search index where possible, adds the sort order for lists, and passes
 * the result to readEmails() or readCount(). The variants for deleted, spam, favorite and
 * important messages differ in their statement and signature. The two inbox page checks end in
 * inInboxPage(), which runs its query itself.
 */
#include "database/dbmanager.h"
#include "database/queryhelper.h"

#include "utils.h"

#include <QSqlQuery>
#include <QVariant>

using namespace QueryHelper;

namespace {

// searchStatement() reads the text back out of these binds under :search_text, so the key must
// stay the same in both places.
QVariantMap searchBinds(int profileId, const QString& searchText)
{
    return { { QStringLiteral(":profile_id"), profileId }, { QStringLiteral(":search_text"), searchText } };
}

// For the statements that return or test one page. The counts use searchBinds() alone, as they
// cover all pages.
QVariantMap pageBinds(int profileId, const QString& searchText, int page)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    addPage(&binds, page);
    return binds;
}

// Gives the name of a placeholder, not of a folder. It must be chosen by the same flag as the
// statement, because the standard and custom folder statements expect different placeholders.
QString folderName(bool standardFolder)
{
    return standardFolder ? QStringLiteral(":type") : QStringLiteral(":custom_folder_id");
}

} // namespace

// The meaning of typeOrFolderId depends on standardFolder: a value of 3 is bound to :type when the
// flag is true, and to :custom_folder_id when it is false.
QList<Email> DbManager::searchEmails(int profileId, int typeOrFolderId, const QString& searchText, int sortColumn,
    Qt::SortOrder order, int page, bool* ok, bool standardFolder)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    binds.insert(folderName(standardFolder), typeOrFolderId);
    // Has to run before the binds are handed on, since it may add :search_match to them.
    const QString statement = searchStatement(
        standardFolder ? Email::m_selectBySearchTextLimitSortQuery : Email::m_selectBySearchTextByFolderLimitSortQuery,
        &binds);
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral(
            "QList<Email> DbManager::searchEmails(int, int, const QString &, int, Qt::SortOrder, int, bool *, bool)"),
        ok);
}

// Takes the same filters as searchEmails() but no page or order. Pass the same standardFolder to
// both, or the count will belong to a different folder than the list.
int DbManager::searchEmailsCount(
    int profileId, int typeOrFolderId, const QString& searchText, bool* ok, bool standardFolder)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    binds.insert(folderName(standardFolder), typeOrFolderId);
    const QString statement = searchStatement(
        standardFolder ? Email::m_selectCountBySearchTextQuery : Email::m_selectCountBySearchTextAndFolderQuery,
        &binds);
    return readCount(statement, binds,
        QStringLiteral("int DbManager::searchEmailsCount(int, int, const QString &, bool *, bool)"), ok);
}

// No folder is bound here: the statement itself picks the deleted messages. The spam, favorite and
// important searches below work the same way.
QList<Email> DbManager::searchDeletedEmails(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    const QString statement = searchStatement(Email::m_selectDeletedBySearchTextLimitSortQuery, &binds);
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral(
            "QList<Email> DbManager::searchDeletedEmails(int, const QString &, int, Qt::SortOrder, int, bool *)"),
        ok);
}

// Counts over all pages of searchDeletedEmails() for the same profile and text.
int DbManager::searchDeletedEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    const QString statement = searchStatement(Email::m_selectCountDeletedBySearchTextQuery, &binds);
    return readCount(
        statement, binds, QStringLiteral("int DbManager::searchDeletedEmailsCount(int, const QString &, bool *)"), ok);
}

QList<Email> DbManager::searchSpamEmails(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    const QString statement = searchStatement(Email::m_selectSpamBySearchTextLimitSortQuery, &binds);
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral(
            "QList<Email> DbManager::searchSpamEmails(int, const QString &, int, Qt::SortOrder, int, bool *)"),
        ok);
}

int DbManager::searchSpamEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    const QString statement = searchStatement(Email::m_selectCountSpamBySearchTextQuery, &binds);
    return readCount(
        statement, binds, QStringLiteral("int DbManager::searchSpamEmailsCount(int, const QString &, bool *)"), ok);
}

QList<Email> DbManager::searchFavoriteEmails(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    const QString statement = searchStatement(Email::m_selectFavoriteBySearchTextLimitSortQuery, &binds);
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral(
            "QList<Email> DbManager::searchFavoriteEmails(int, const QString &, int, Qt::SortOrder, int, bool *)"),
        ok);
}

int DbManager::searchFavoriteEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    const QString statement = searchStatement(Email::m_selectCountFavoriteBySearchTextQuery, &binds);
    return readCount(
        statement, binds, QStringLiteral("int DbManager::searchFavoriteEmailsCount(int, const QString &, bool *)"), ok);
}

QList<Email> DbManager::searchImportantEmails(
    int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    const QString statement = searchStatement(Email::m_selectImportantBySearchTextLimitSortQuery, &binds);
    return readEmails(sorted(statement, sortColumn, order), binds,
        QStringLiteral(
            "QList<Email> DbManager::searchImportantEmails(int, const QString &, int, Qt::SortOrder, int, bool *)"),
        ok);
}

int DbManager::searchImportantEmailsCount(int profileId, const QString& searchText, bool* ok)
{
    QVariantMap binds = searchBinds(profileId, searchText);
    const QString statement = searchStatement(Email::m_selectCountImportantBySearchTextQuery, &binds);
    return readCount(statement, binds,
        QStringLiteral("int DbManager::searchImportantEmailsCount(int, const QString &, bool *)"), ok);
}

// There is no search text, so searchStatement() is not involved. Pass the sort column, order and
// page of the list on display: the same message can fall on another page under another order.
bool DbManager::isEmailInCurrentInboxPage(
    int emailId, int profileId, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds { { QStringLiteral(":profile_id"), profileId } };
    addPage(&binds, page);
    return inInboxPage(Email::m_selectIfInCurrentPageQuery, emailId, binds, sortColumn, order,
        QStringLiteral("bool DbManager::isEmailInCurrentInboxPage(int, int, int, Qt::SortOrder, int, bool *)"), ok);
}

// The search index is consulted first, under a lock that searchMatch() releases before
// inInboxPage() locks m_mutex, so the two are not nested.
bool DbManager::isEmailInCurrentInboxPageSearch(
    int emailId, int profileId, const QString& searchText, int sortColumn, Qt::SortOrder order, int page, bool* ok)
{
    QVariantMap binds = pageBinds(profileId, searchText, page);
    const QString statement = searchStatement(Email::m_selectIfInCurrentPageSearchQuery, &binds);
    return inInboxPage(statement, emailId, binds, sortColumn, order,
        QStringLiteral("bool DbManager::isEmailInCurrentInboxPageSearch(int, int, const QString &, int, "
                       "Qt::SortOrder, int, bool *)"),
        ok);
}

// Returns the statement to run and may extend the binds to suit it. :search_text stays bound in
// either case.
QString DbManager::searchStatement(const QString& statement, QVariantMap* binds)
{
    const QString match = searchMatch(binds->value(QStringLiteral(":search_text")).toString());
    // Empty when the text yields no match expression, when the check of the index fails, or when
    // too many rows are not indexed yet. While an index is still being listed, the check gives at
    // least the limit times 1, which already reaches the limit. The plain statement then searches
    // without the index.
    if (match.isEmpty()) {
        return statement;
    }
    // Added only on this path, so that the binds name :search_match only when the statement is the
    // prefiltered one.
    binds->insert(QStringLiteral(":search_match"), match);
    return Email::prefiltered(statement);
}

// The binds are taken by value, so the entries added here do not reach the caller's map.
bool DbManager::inInboxPage(const QString& statement, int emailId, QVariantMap binds, int sortColumn,
    Qt::SortOrder order, const QString& signature, bool* ok)
{
    // Held until the count has been read, not just while the statement runs.
    QMutexLocker locker(&m_mutex);
    // Set here, replacing any :type the caller may have bound, so the check is always made against
    // the inbox.
    binds.insert(QStringLiteral(":type"), static_cast<int>(Inbox));
    binds.insert(QStringLiteral(":id"), emailId);
    QSqlQuery query(m_db);
    const bool success = exec(query, sorted(statement, sortColumn, order), binds, signature);
    setOk(ok, success);
    // False means either that the message is not on the page or that the query failed; ok
    // separates the two. The count is read only after a successful exec.
    return success && firstInt(query, QStringLiteral("count")) > 0;
}
