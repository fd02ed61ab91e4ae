#pragma once

#include "dbtestutils.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>

namespace DbTest {

// Many messages of one account at once, for benchmarks and large-data tests: one in five continues a
// thread of up to six, seven in ten are in the Inbox, each has three addresses and up to two files.

inline QString bulkText(QRandomGenerator& random, int length)
{
    static const QString kWords = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
                                                 "eiusmod tempor incididunt ut labore et dolore magna aliqua ");
    QString result;
    result.reserve(length);
    while (result.size() < length) {
        const int start = random.bounded(kWords.size() - 12);
        result += kWords.midRef(start, 12);
    }
    result.truncate(length);
    return result;
}

inline bool fillEmails(TestDbManager& db, int count, int profileId = 1)
{
    QRandomGenerator random(42);
    QSqlQuery email(db.db());
    QSqlQuery address(db.db());
    QSqlQuery attachment(db.db());
    email.prepare(Email::m_insertQuery);
    address.prepare(Address::m_insertQuery);
    attachment.prepare(Attachment::m_insertQuery);
    db.exec(QStringLiteral("BEGIN"));
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    QStringList thread;
    for (int i = 0; i < count; ++i) {
        const QString messageId = QStringLiteral("<%1.%2@example.org>").arg(i).arg(random.generate());
        // 20 % of the messages continue a thread of up to six.
        QStringList references;
        if (!thread.isEmpty() && random.bounded(100) < 20 && thread.size() < 6) {
            references = thread;
        } else {
            thread.clear();
        }
        thread << messageId;
        const int type = random.bounded(100) < 70 ? Inbox : (random.bounded(2) ? Sent : Drafts);
        const QDateTime sent = start.addSecs(i * 600LL);
        const QVariantList values { profileId, QVariant(QVariant::Int),
            QStringLiteral("Sender %1 <sender%1@example.org>").arg(random.bounded(500)), bulkText(random, 60),
            bulkText(random, 1500),
            QStringLiteral("<html><body><p>") + bulkText(random, 3000) + QStringLiteral("</p></body></html>"), sent,
            sent.addSecs(30), type, 1, false, random.bounded(100) < 80, false, random.bounded(100) < 3,
            random.bounded(100) < 2, false, messageId,
            references.isEmpty() ? QVariant(QVariant::String) : QVariant(references.last()),
            references.isEmpty() ? QVariant(QVariant::String) : QVariant(references.join(QLatin1Char(','))) };
        for (int v = 0; v < values.size(); ++v) {
            email.bindValue(v, values.at(v));
        }
        if (!email.exec()) {
            return false;
        }
        const int id = email.lastInsertId().toInt();
        for (int a = 0; a < 3; ++a) {
            address.bindValue(0, id);
            address.bindValue(1, QStringLiteral("person%1@example.org").arg(random.bounded(2000)));
            address.bindValue(2, QString());
            address.bindValue(3, a == 2 ? 1 : 0);
            address.exec();
        }
        for (int f = random.bounded(3); f > 0; --f) {
            attachment.bindValue(0, id);
            attachment.bindValue(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
            attachment.bindValue(2, QStringLiteral("file%1.pdf").arg(f));
            attachment.bindValue(3, 1);
            attachment.bindValue(4, true);
            attachment.exec();
        }
    }
    return db.exec(QStringLiteral("COMMIT"));
}

} // namespace DbTest

namespace DbTest {

// The same kind of account filled by the store itself in a few statements (a large folder in
// seconds, also under the sanitizers): every message has a Message-ID, one in five answers the
// one before, seven in ten are in the Inbox, one in five is unread; three addresses each, a file
// for two messages in three.
inline bool fillEmailsBySql(TestDbManager& db, int count, int profileId = 1)
{
    const QString numbers
        = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(count);
    const QString account = QString::number(profileId);
    const QStringList statements {
        QStringLiteral("BEGIN"),
        numbers
            + QStringLiteral(
                "INSERT INTO email(profile_id, from_address, subject, email_text, email_html, sending_date, "
                "received_date, is_read, is_marked, type, importance, hdr_message_id, hdr_in_reply_to, "
                "hdr_references) SELECT %1, 'Sender ' || (i % 500) || ' <sender' || (i % 500) || '@example.org>', "
                "'subject ' || i, substr(replace(hex(zeroblob(250)), '00', 'lorem ipsum '), 1, 500), "
                "'<html><body><p>' || substr(replace(hex(zeroblob(500)), '00', 'dolor sit amet '), 1, 1000) || "
                "'</p></body></html>', "
                "strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || (i * 600) || ' seconds'), "
                "strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || (i * 600 + 30) || ' seconds'), "
                "i % 5 <> 0, i % 33 = 0, CASE WHEN i % 10 < 7 THEN 0 WHEN i % 2 = 0 THEN 2 ELSE 3 END, 1, "
                "'<' || i || '@bulk.example.org>', "
                "CASE WHEN i % 5 = 1 AND i > 1 THEN '<' || (i - 1) || '@bulk.example.org>' END, "
                "CASE WHEN i % 5 = 1 AND i > 1 THEN '<' || (i - 1) || '@bulk.example.org>' END FROM n")
                  .arg(account),
        QStringLiteral("INSERT INTO address(email_id, address, alias, type) SELECT id, 'person' || (id % 2000) || "
                       "'@example.org', '', t.type FROM email, (SELECT 0 AS type UNION ALL SELECT 0 UNION ALL "
                       "SELECT 1) AS t WHERE profile_id = %1")
            .arg(account),
        QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, name, is_fetched, type) SELECT id, "
                       "'a/b/ab' || id, 'file' || id || '.pdf', 1, 1 FROM email WHERE profile_id = %1 AND id % 3 <> 0")
            .arg(account),
        QStringLiteral("COMMIT"),
    };
    for (const QString& statement : statements) {
        if (!db.exec(statement)) {
            return false;
        }
    }
    return true;
}

// What the search index's background steps did: how many, the longest one's milliseconds, all of
// them together.
struct IndexSteps
{
    int fills = 0;
    int merges = 0;
    double longestFill = 0;
    double longestMerge = 0;
    double fillMs = 0;
    double mergeMs = 0;
};

// Adds every row the search index does not hold and merges its segments, in the steps of
// `rows` rows the background worker takes (merges first), as that worker does.
inline bool completeSearchIndex(TestDbManager& db, int rows, IndexSteps* steps = nullptr)
{
    IndexSteps counted;
    IndexSteps* into = steps ? steps : &counted;
    bool filled = false;
    for (;;) {
        bool ok = false;
        QElapsedTimer step;
        step.start();
        const bool merged = db.mergeSearchIndex(&ok);
        const double mergeMs = step.nsecsElapsed() / 1e6;
        if (!ok) {
            return false;
        }
        if (!merged) {
            ++into->merges;
            into->mergeMs += mergeMs;
            into->longestMerge = qMax(into->longestMerge, mergeMs);
            continue;
        }
        if (filled) {
            return true;
        }
        step.restart();
        filled = db.fillSearchIndex(rows, &ok);
        const double fillMs = step.nsecsElapsed() / 1e6;
        if (!ok) {
            return false;
        }
        ++into->fills;
        into->fillMs += fillMs;
        into->longestFill = qMax(into->longestFill, fillMs);
    }
}

// A benchmark's store: the account `profileId` of `profileType` with `count` messages; says on
// `out` how long the filling took, or that it failed.
inline bool fillBenchAccount(TestDbManager& db, int count, int profileId, int profileType, QTextStream& out)
{
    db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email, type) VALUES (%1, 'bench', "
                           "'bench@example.org', %2)")
                .arg(profileId)
                .arg(profileType));
    QElapsedTimer filling;
    filling.start();
    if (!fillEmails(db, count, profileId)) {
        out << "filling failed\n";
        return false;
    }
    out << count << " messages stored in " << filling.elapsed() / 1000.0 << " s\n";
    // Rows stored with plain SQL wait for the search index's background steps; taken at once here,
    // as a store the client filled would have them.
    filling.restart();
    IndexSteps steps;
    const bool ok = completeSearchIndex(db, 1000, &steps);
    out << "messages added to the search index in " << filling.elapsed() / 1000.0 << " s (" << steps.fills
        << " steps of 1000 rows, the longest " << steps.longestFill << " ms; " << steps.merges
        << " merge steps, the longest " << steps.longestMerge << " ms)\n";
    return ok;
}

// Turns a file of this build, its search index complete, into one the release of schema 27 could
// have written: that release's search index around the same entries (its views without the anchor
// document, which came later, and FTS4's own merging on), none of the later steps' tables.
// Through a connection of this build, which can take the anchor's entries out. Returns the first
// error, empty on success.
inline QString makeReleaseOfSchema27(TestDbManager& db)
{
    QStringList statements;
    for (const char* index : { "email_search", "address_search" }) {
        statements << QStringLiteral("DELETE FROM %1 WHERE docid < 0").arg(QLatin1String(index))
                   << QStringLiteral("INSERT INTO %1(%1) VALUES ('automerge=8')").arg(QLatin1String(index))
                   << QStringLiteral("DROP VIEW %1_source").arg(QLatin1String(index));
    }
    QFile step26(DbManager::updateSqlFilePath(26));
    QStringList script;
    if (!step26.open(QIODevice::ReadOnly | QIODevice::Text) || !DbManager::readScript(&step26, &script)) {
        return QStringLiteral("cannot read the update step that made the index");
    }
    statements << script.filter(QRegularExpression(QStringLiteral("^\\s*CREATE VIEW")))
               << QStringLiteral("DROP TABLE server_deletion_pending") << QStringLiteral("DROP TABLE search_removal")
               << QStringLiteral("DROP TABLE search_listing") << QStringLiteral("DROP TABLE profile_removal")
               << QStringLiteral("DROP INDEX uuid_server_id_idx") << QStringLiteral("DROP INDEX email_removed_idx")
               << QStringLiteral("PRAGMA user_version = 27");
    for (const QString& statement : qAsConst(statements)) {
        QSqlQuery query(db.db());
        if (!query.exec(statement)) {
            return statement + QStringLiteral(": ") + query.lastError().text();
        }
    }
    return QString();
}

// The store the release of schema 27 could have left: an account of `count` messages (as
// fillBenchAccount makes them, their conversation lists followed) turned back into that release's file (makeReleaseOfSchema27), in the
// rollback journal; under the application password set. Says on `out` what it did, or why it
// failed.
inline bool buildReleaseOfSchema27(int count, int profileId, int profileType, QTextStream& out)
{
    removeDatabase();
    TestDbManager db;
    db.initDb();
    // Its conversation lists follow every message, as the release's reads had them follow.
    if (!fillBenchAccount(db, count, profileId, profileType, out) || !db.followConversations()) {
        return false;
    }
    const QString error = makeReleaseOfSchema27(db);
    if (!error.isEmpty()) {
        out << "the previous release's store was not made: " << error << "\n";
        return false;
    }
    return db.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
}

} // namespace DbTest
