#pragma once

#include "database/dbmanager.h"
#include "dbtestutils.h"

#include <QDateTime>
#include <QSet>
#include <QVariantMap>

namespace EmailFixture {

const int kAccount = 1;
const int kOtherAccount = 2;
const int kFolder = 1;
const int kOtherFolder = 2;

// Removes the database folder before the store's connection opens.
struct FreshDatabase
{
    FreshDatabase() { DbTest::resetPlainDatabase(); }
};

// A fresh, plain database with two accounts and two custom folders of the
// first one. Accounts and folders are plain rows: only messages are under test.
class Store
{
    FreshDatabase m_fresh;

public:
    Store()
    {
        db.initDb();
        db.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        m_ready = db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'one', "
                                         "'one@example.org'), (2, 'two', 'two@example.org')"))
            && db.exec(QStringLiteral(
                "INSERT INTO custom_folder(id, profile_id, name) VALUES (1, 1, 'Projects'), (2, 1, 'Archive')"));
    }

    bool ready() const { return m_ready; }

    // Stores the message and returns its new id (0 on failure).
    int add(Email email) { return db.addEmail(&email) ? email.id() : 0; }

    QVariant scalar(const QString& sql, const QVariantMap& binds = {}) { return DbTest::scalar(db.db(), sql, binds); }

    bool exec(const QString& sql) { return db.exec(sql); }

    DbTest::TestDbManager db;

private:
    bool m_ready = false;
};

// A message of the first account dated minutes after a fixed start, so sorting by date is predictable.
inline Email message(EmailType type, const QString& subject, int minute = 0, int profileId = kAccount)
{
    Email email;
    email.setProfileId(profileId);
    email.setType(type);
    email.setSubject(subject);
    email.setFromAddress(QStringLiteral("sender@example.org"));
    const QDateTime start(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    email.setSendingDate(start.addSecs(60 * minute));
    email.setReceivedDate(start.addSecs(60 * minute + 30));
    return email;
}

// A message with a Message-ID and References, for the grouped view.
inline Email threaded(EmailType type, const QString& messageId, const QStringList& references, int minute)
{
    Email email = message(type, messageId, minute);
    email.setMessageId(messageId);
    email.setReferences(references);
    return email;
}

// Every folder view with a list, as the main window shows it.
enum class View { Inbox, Outbox, Sent, Drafts, Custom, Trash, Spam, Favorite, Important };

inline QList<Email> page(
    DbManager& db, View view, int page, bool* ok, int sortColumn = 0, Qt::SortOrder order = Qt::AscendingOrder)
{
    switch (view) {
    case View::Inbox:
        return db.emailsList(kAccount, Inbox, sortColumn, order, page, ok, true);
    case View::Outbox:
        return db.emailsList(kAccount, Outbox, sortColumn, order, page, ok, true);
    case View::Sent:
        return db.emailsList(kAccount, Sent, sortColumn, order, page, ok, true);
    case View::Drafts:
        return db.emailsList(kAccount, Drafts, sortColumn, order, page, ok, true);
    case View::Custom:
        return db.emailsList(kAccount, kFolder, sortColumn, order, page, ok, false);
    case View::Trash:
        return db.deletedEmailsList(kAccount, sortColumn, order, page, ok);
    case View::Spam:
        return db.spamEmailsList(kAccount, sortColumn, order, page, ok);
    case View::Favorite:
        return db.favoriteEmailsList(kAccount, sortColumn, order, page, ok);
    case View::Important:
        return db.importantEmailsList(kAccount, sortColumn, order, page, ok);
    }
    return {};
}

inline QSet<int> ids(const QList<Email>& emails)
{
    QSet<int> result;
    for (const Email& email : emails) {
        result.insert(email.id());
    }
    return result;
}

inline QList<int> idList(const QList<Email>& emails)
{
    QList<int> result;
    for (const Email& email : emails) {
        result << email.id();
    }
    return result;
}

// Every row of a view over all its pages.
inline QSet<int> allPages(DbManager& db, View view, bool* ok)
{
    QSet<int> result;
    *ok = true;
    for (int p = 1;; ++p) {
        bool pageOk = false;
        const QList<Email> rows = page(db, view, p, &pageOk);
        *ok = *ok && pageOk;
        if (rows.isEmpty() || !pageOk) {
            return result;
        }
        result += ids(rows);
    }
}

// Sixteen messages of the first account over every folder, type and flag, and
// one of the second account. Returns the ids in the order of the comments.
inline QList<int> addFolderSet(Store& store)
{
    auto with = [](Email email, const std::function<void(Email&)>& change) {
        change(email);
        return email;
    };
    QList<int> ids;
    ids << store.add(message(Inbox, QStringLiteral("inbox"), 1)); // 1
    ids << store.add(with(message(Inbox, QStringLiteral("inbox read"), 2), [](Email& e) { e.setRead(true); })); // 2
    ids << store.add(message(Outbox, QStringLiteral("outbox"), 3)); // 3
    ids << store.add(message(Sent, QStringLiteral("sent"), 4)); // 4
    ids << store.add(message(Drafts, QStringLiteral("draft"), 5)); // 5
    ids << store.add(with(
        message(Inbox, QStringLiteral("inbox in folder"), 6), [](Email& e) { e.setCustomFolderId(kFolder); })); // 6
    ids << store.add(
        with(message(Sent, QStringLiteral("sent in folder"), 7), [](Email& e) { e.setCustomFolderId(kFolder); })); // 7
    ids << store.add(with(message(Inbox, QStringLiteral("trash"), 8), [](Email& e) { e.setDeleted(true); })); // 8
    ids << store.add(with(message(Inbox, QStringLiteral("spam"), 9), [](Email& e) { e.setSpam(true); })); // 9
    ids << store.add(with(message(Inbox, QStringLiteral("spam in trash"), 10), [](Email& e) {
        e.setSpam(true);
        e.setDeleted(true);
    })); // 10
    ids << store.add(with(message(Inbox, QStringLiteral("favourite"), 11), [](Email& e) { e.setMarked(true); })); // 11
    ids << store.add(with(message(Sent, QStringLiteral("favourite sent in folder"), 12), [](Email& e) {
        e.setMarked(true);
        e.setCustomFolderId(kFolder);
    })); // 12
    ids << store.add(
        with(message(Inbox, QStringLiteral("important"), 13), [](Email& e) { e.setImportance(HighImportance); })); // 13
    ids << store.add(with(message(Inbox, QStringLiteral("important in folder"), 14), [](Email& e) {
        e.setImportance(HighImportance);
        e.setCustomFolderId(kFolder);
    })); // 14
    Email removed = with(message(Inbox, QStringLiteral("removed"), 15), [](Email& e) {
        e.setMarked(true);
        e.setImportance(HighImportance);
    });
    ids << store.add(removed); // 15
    store.db.setCompletelyRemoveEmail(ids.last());
    ids << store.add(with(
        message(Sent, QStringLiteral("important sent"), 16), [](Email& e) { e.setImportance(HighImportance); })); // 16
    ids << store.add(message(Inbox, QStringLiteral("other account"), 17, kOtherAccount)); // 17
    return ids;
}

} // namespace EmailFixture
