// On-demand benchmark of the message lists (not run by CI).
// bench_emails [messages, default 100000]
// Fills a fresh database in the per-user folder (point HOME/XDG_DATA_HOME at a
// scratch folder), then times each operation through DbManager beside the
// same statement run directly on the connection.

#include "database/dbmanager.h"
#include "database/queryhelper.h"
#include "dbtestutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

const int kAccount = 1;
const int kRuns = 5;

QString text(QRandomGenerator& random, int length)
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

bool fill(DbTest::TestDbManager& db, int count)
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
        const QVariantList values { kAccount, QVariant(QVariant::Int),
            QStringLiteral("Sender %1 <sender%1@example.org>").arg(random.bounded(500)), text(random, 60),
            text(random, 1500),
            QStringLiteral("<html><body><p>") + text(random, 3000) + QStringLiteral("</p></body></html>"), sent,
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

// Median milliseconds of a few runs.
double timeIt(const std::function<int()>& run, int* rows)
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        *rows = run();
        times << timer.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(kRuns / 2);
}

// Runs a statement directly and reads every value of every row.
int direct(DbTest::TestDbManager& db, const QString& statement, const QVariantMap& binds)
{
    QSqlQuery query(db.db());
    query.setForwardOnly(true);
    query.prepare(statement);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
    query.exec();
    int rows = 0;
    const int columns = query.record().count();
    while (query.next()) {
        for (int c = 0; c < columns; ++c) {
            query.value(c);
        }
        ++rows;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    QTextStream out(stdout);
    DbTest::resetPlainDatabase();
    DbTest::TestDbManager db;
    db.initDb();
    db.exec(QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'bench', 'bench@example.org')"));
    QElapsedTimer filling;
    filling.start();
    if (!fill(db, count)) {
        out << "filling failed\n";
        return 1;
    }
    out << count << " messages stored in " << filling.elapsed() / 1000.0 << " s\n";

    struct Operation
    {
        QString name;
        std::function<int()> viaManager;
        std::function<int()> viaSql;
    };
    const int sortColumn = 7;
    const Qt::SortOrder order = Qt::DescendingOrder;
    QVariantMap pageBinds { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } };
    QueryHelper::addPage(&pageBinds, 1);
    const QString groupedIds = db.groupedEmailIdsStringByType(kAccount, Inbox);
    const QString search = escape(QStringLiteral("person17@"));
    QVariantMap searchBinds = pageBinds;
    searchBinds.insert(QStringLiteral(":search_text"), search);
    QList<Operation> operations {
        { QStringLiteral("Inbox page of 50"),
            [&] { return db.emailsList(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] {
                return direct(db, QueryHelper::sorted(Email::m_selectByProfileAndTypeLimitSortQuery, sortColumn, order),
                    pageBinds);
            } },
        { QStringLiteral("grouped Inbox page of 50"),
            [&] { return db.emailsListGrouped(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] {
                return direct(db,
                    QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, sortColumn, order)
                        .replace(QStringLiteral("%3"), groupedIds),
                    pageBinds);
            } },
        { QStringLiteral("grouped Inbox id list"),
            [&] { return db.groupedEmailIdsStringByType(kAccount, Inbox).count(QLatin1Char(',')) + 1; },
            [&] {
                return direct(db, Email::m_selectForFilterQuery, { { QStringLiteral(":profile_id"), kAccount } });
            } },
        { QStringLiteral("Inbox count"), [&] { return db.emailsCount(kAccount, Inbox); },
            [&] {
                return DbTest::scalar(db.db(), Email::m_selectCountByProfileAndTypeQuery,
                    { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } })
                    .toInt();
            } },
        { QStringLiteral("grouped Inbox count"), [&] { return db.emailsCountGrouped(kAccount, Inbox); },
            [&] {
                return DbTest::scalar(db.db(),
                    QString(Email::m_selectCountByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), groupedIds),
                    { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } })
                    .toInt();
            } },
        { QStringLiteral("Inbox search, page of 50"),
            [&] { return db.searchEmails(kAccount, Inbox, search, sortColumn, order, 1).size(); },
            [&] {
                return direct(
                    db, QueryHelper::sorted(Email::m_selectBySearchTextLimitSortQuery, sortColumn, order), searchBinds);
            } },
        { QStringLiteral("Inbox search count"), [&] { return db.searchEmailsCount(kAccount, Inbox, search); },
            [&] {
                QVariantMap binds = searchBinds;
                binds.remove(QStringLiteral(":limit"));
                binds.remove(QStringLiteral(":offset"));
                return DbTest::scalar(db.db(), Email::m_selectCountBySearchTextQuery, binds).toInt();
            } },
    };
    out << "operation | DbManager ms | direct SQL ms | ratio | rows\n";
    for (const Operation& operation : operations) {
        int rows = 0;
        int directRows = 0;
        const double managed = timeIt(operation.viaManager, &rows);
        const double plain = timeIt(operation.viaSql, &directRows);
        out << operation.name << " | " << managed << " | " << plain << " | " << managed / plain << " | " << rows << "/"
            << directRows << "\n";
        out.flush();
    }
    return 0;
}
