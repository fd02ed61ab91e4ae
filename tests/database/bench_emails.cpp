// On-demand benchmark of the message lists (not run by CI).
// bench_emails [messages, default 100000]
// Fills a fresh database in the per-user folder (point HOME/XDG_DATA_HOME at a
// scratch folder), then times each operation through DbManager beside the
// same statement run directly on the connection and in the sqlcipher shell.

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
#include <ctime>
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

// Median wall-clock and CPU milliseconds of a few runs; the CPU time is the
// figure to trust on a machine shared with other work.
struct Times
{
    double wall;
    double cpu;
};

double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double median(QList<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

Times timeIt(const std::function<int()>& run, int* rows)
{
    QList<double> walls;
    QList<double> cpus;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        const double cpu = cpuNow();
        timer.start();
        *rows = run();
        walls << timer.nsecsElapsed() / 1e6;
        cpus << cpuNow() - cpu;
    }
    return { median(walls), median(cpus) };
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

// The statement with its bound values written in, for the shell.
QString inlined(QString statement, const QVariantMap& binds)
{
    QStringList names = binds.keys();
    // Longer names first, so that no name is taken for the start of another.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& name : names) {
        const QVariant value = binds.value(name);
        const QString text = value.type() == QVariant::String
            ? QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'')
            : value.toString();
        statement.replace(name, text);
    }
    return statement;
}

// Median times of the statement run a few times in one sqlcipher shell,
// after one run that warms its page cache.
Times shellTime(const QString& statement)
{
    QString script = QStringLiteral(".output /dev/null\n");
    for (int i = 0; i <= kRuns; ++i) {
        script += (i == 1 ? QStringLiteral(".timer on\n") : QString()) + statement + QStringLiteral(";\n");
    }
    // "Run Time: real R user U sys S", in seconds.
    QList<double> walls;
    QList<double> cpus;
    for (const QString& line : DbTest::runCli(DbTest::databasePath(), QString(), script)) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (line.startsWith(QLatin1String("Run Time: real ")) && parts.size() >= 8) {
            walls << parts.at(3).toDouble() * 1000;
            cpus << (parts.at(5).toDouble() + parts.at(7).toDouble()) * 1000;
        }
    }
    return { median(walls), median(cpus) };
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
        QString shellStatement;
    };
    const int sortColumn = 7;
    const Qt::SortOrder order = Qt::DescendingOrder;
    QVariantMap pageBinds { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } };
    QueryHelper::addPage(&pageBinds, 1);
    const QVariantMap countBinds { { QStringLiteral(":profile_id"), kAccount }, { QStringLiteral(":type"), int(Inbox) } };
    const QString groupedIds = db.groupedEmailIdsStringByType(kAccount, Inbox);
    const QString search = escape(QStringLiteral("person17@"));
    QVariantMap searchBinds = pageBinds;
    searchBinds.insert(QStringLiteral(":search_text"), search);
    QVariantMap searchCountBinds = searchBinds;
    searchCountBinds.remove(QStringLiteral(":limit"));
    searchCountBinds.remove(QStringLiteral(":offset"));
    const QString page = QueryHelper::sorted(Email::m_selectByProfileAndTypeLimitSortQuery, sortColumn, order);
    const QString groupedPage
        = QueryHelper::sorted(Email::m_selectGroupedByProfileAndTypeLimitSortQuery, sortColumn, order)
              .replace(QStringLiteral("%3"), groupedIds);
    const QString groupedCount
        = QString(Email::m_selectCountByProfileAndTypeGroupedQuery).replace(QStringLiteral("%1"), groupedIds);
    const QString searchPage = QueryHelper::sorted(Email::m_selectBySearchTextLimitSortQuery, sortColumn, order);
    const QVariantMap accountBinds { { QStringLiteral(":profile_id"), kAccount } };
    QList<Operation> operations {
        { QStringLiteral("Inbox page of 50"),
            [&] { return db.emailsList(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] { return direct(db, page, pageBinds); }, inlined(page, pageBinds) },
        { QStringLiteral("Inbox page of 50, page 100"),
            [&] { return db.emailsList(kAccount, Inbox, sortColumn, order, 100).size(); },
            [&] {
                QVariantMap binds = pageBinds;
                QueryHelper::addPage(&binds, 100);
                return direct(db, page, binds);
            },
            [&] {
                QVariantMap binds = pageBinds;
                QueryHelper::addPage(&binds, 100);
                return inlined(page, binds);
            }() },
        { QStringLiteral("grouped Inbox page of 50"),
            [&] { return db.emailsListGrouped(kAccount, Inbox, sortColumn, order, 1).size(); },
            [&] { return direct(db, groupedPage, pageBinds); }, inlined(groupedPage, pageBinds) },
        // The id list as read after a change: a new connection keeps none.
        { QStringLiteral("grouped Inbox id list, read"),
            [&] {
                DbTest::TestDbManager fresh;
                return fresh.groupedEmailIdsStringByType(kAccount, Inbox).count(QLatin1Char(',')) + 1;
            },
            [&] { return direct(db, Email::m_selectForFilterQuery, accountBinds); },
            inlined(Email::m_selectForFilterQuery, accountBinds) },
        { QStringLiteral("grouped Inbox id list, kept"),
            [&] { return db.groupedEmailIdsStringByType(kAccount, Inbox).count(QLatin1Char(',')) + 1; },
            [&] { return direct(db, Email::m_selectForFilterQuery, accountBinds); },
            inlined(Email::m_selectForFilterQuery, accountBinds) },
        { QStringLiteral("Inbox count"), [&] { return db.emailsCount(kAccount, Inbox); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountByProfileAndTypeQuery, countBinds).toInt(); },
            inlined(Email::m_selectCountByProfileAndTypeQuery, countBinds) },
        { QStringLiteral("grouped Inbox count"), [&] { return db.emailsCountGrouped(kAccount, Inbox); },
            [&] { return DbTest::scalar(db.db(), groupedCount, countBinds).toInt(); },
            inlined(groupedCount, countBinds) },
        { QStringLiteral("Inbox search, page of 50"),
            [&] { return db.searchEmails(kAccount, Inbox, search, sortColumn, order, 1).size(); },
            [&] { return direct(db, searchPage, searchBinds); }, inlined(searchPage, searchBinds) },
        { QStringLiteral("Inbox search count"), [&] { return db.searchEmailsCount(kAccount, Inbox, search); },
            [&] { return DbTest::scalar(db.db(), Email::m_selectCountBySearchTextQuery, searchCountBinds).toInt(); },
            inlined(Email::m_selectCountBySearchTextQuery, searchCountBinds) },
    };
    out << "operation | DbManager ms | direct SQL ms | sqlcipher shell ms | DbManager/shell | rows  "
           "(each: wall-clock, CPU)\n";
    for (const Operation& operation : operations) {
        int rows = 0;
        int directRows = 0;
        const Times managed = timeIt(operation.viaManager, &rows);
        const Times plain = timeIt(operation.viaSql, &directRows);
        const Times shell = shellTime(operation.shellStatement);
        out << operation.name << " | " << managed.wall << ", " << managed.cpu << " | " << plain.wall << ", "
            << plain.cpu << " | " << shell.wall << ", " << shell.cpu << " | " << managed.wall / shell.wall << ", "
            << managed.cpu / shell.cpu << " | " << rows << "/" << directRows << "\n";
        out.flush();
    }
    return 0;
}
