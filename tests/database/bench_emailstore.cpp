// On-demand benchmark of storing one message, with the search index and without it (not run by CI).
// bench_emailstore
// Stores each text a few times in an encrypted database in the per-user folder (point HOME and
// XDG_DATA_HOME at a scratch folder): through DbManager::addEmail, which keeps the index, and as
// the same INSERT on the same file with the index's objects dropped, in turn. Prints the median
// wall and CPU milliseconds of each, and the largest rise of the peak resident memory during a
// store over the resident memory before it.

#include "benchtiming.h"
#include "database/dbmanager.h"
#include "database/searchterms.h"
#include "dbtestutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTextStream>

namespace {

const int kAccount = 1;

// A field of /proc/self/status in kB.
long statusKb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// The peak resident memory starts again from the resident memory now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

QString base64Lines(int bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text(bytes, '\n');
    QRandomGenerator random(7);
    for (int i = 0; i < bytes; ++i) {
        if (i % 77 != 76) {
            text[i] = kDigits[random.bounded(64)];
        }
    }
    return QString::fromLatin1(text);
}

// Words of 3 to 10 letters from a vocabulary of 4,000, the frequent ones far more often.
QString prose(int bytes)
{
    QRandomGenerator random(11);
    QStringList vocabulary;
    for (int w = 0; w < 4000; ++w) {
        QString word;
        for (int length = 3 + random.bounded(8); word.size() < length;) {
            word += QChar('a' + random.bounded(26));
        }
        vocabulary << word;
    }
    QString text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        const double u = random.generateDouble();
        text += vocabulary.at(static_cast<int>(vocabulary.size() * u * u * u)) + QLatin1Char(' ');
    }
    text.truncate(bytes);
    return text;
}

Email messageWith(const QString& text)
{
    Email email;
    email.setProfileId(kAccount);
    email.setType(Inbox);
    email.setFromAddress(QStringLiteral("Sender <sender@example.org>"));
    email.setSubject(QStringLiteral("A large message"));
    email.setEmailText(text);
    email.setSendingDate(QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC));
    email.setReceivedDate(email.sendingDate());
    return email;
}

// What addEmail binds for the message, as the plain INSERT takes it.
QVariantMap insertBinds(const Email& email)
{
    return { { QStringLiteral(":profile_id"), email.profileId() },
        { QStringLiteral(":custom_folder_id"), QVariant(QVariant::Int) },
        { QStringLiteral(":from_address"), email.fromAddress() }, { QStringLiteral(":subject"), email.subject() },
        { QStringLiteral(":email_text"), email.emailText() }, { QStringLiteral(":email_html"), email.emailHtml() },
        { QStringLiteral(":sending_date"), email.sendingDate() },
        { QStringLiteral(":received_date"), email.receivedDate() }, { QStringLiteral(":type"), int(email.type()) },
        { QStringLiteral(":importance"), 1 }, { QStringLiteral(":is_remote_content_blocked"), false },
        { QStringLiteral(":is_read"), false }, { QStringLiteral(":is_deleted"), false },
        { QStringLiteral(":is_marked"), false }, { QStringLiteral(":is_spam"), false },
        { QStringLiteral(":is_locked"), false }, { QStringLiteral(":hdr_message_id"), QVariant(QVariant::String) },
        { QStringLiteral(":hdr_in_reply_to"), QVariant(QVariant::String) },
        { QStringLiteral(":hdr_references"), QVariant(QVariant::String) } };
}

struct Run
{
    double wall;
    double cpu;
    double peakMb;
};

// Times one store; `store` returns the new row's id, which is removed afterwards, untimed.
Run measure(DbTest::TestDbManager& db, const std::function<int()>& store)
{
    const long before = statusKb("VmRSS");
    resetPeak();
    QElapsedTimer timer;
    const double cpu = BenchTiming::cpuNow();
    timer.start();
    const int id = store();
    const Run run { timer.nsecsElapsed() / 1e6, BenchTiming::cpuNow() - cpu, (statusKb("VmHWM") - before) / 1024.0 };
    db.exec(QStringLiteral("DELETE FROM email WHERE id = %1").arg(id));
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    DbTest::removeDatabase();
    DbTest::setPasswords(QByteArray(), "bench key");
    DbTest::TestDbManager db;
    if (!db.initDb()
        || !db.exec(
            QStringLiteral("INSERT INTO profile(id, profile_name, email) VALUES (1, 'bench', 'bench@example.org')"))) {
        out << "cannot make the database\n";
        return 1;
    }
    const QStringList dropIndex = [&db] {
        QStringList statements;
        for (const QString& row : DbTest::rows(db.db(),
                 QStringLiteral("SELECT type, name FROM sqlite_master WHERE (type IN ('trigger', 'view') AND name "
                                "LIKE '%\\_search%' ESCAPE '\\') OR sql LIKE 'CREATE VIRTUAL TABLE%' OR name GLOB "
                                "'*_search_scan' OR name GLOB '*_search_old' ORDER BY type = 'table'"))) {
            statements << QStringLiteral("DROP %1 %2")
                              .arg(row.section(QLatin1Char('|'), 0, 0).toUpper(), row.section(QLatin1Char('|'), 1));
        }
        return statements;
    }();

    const QList<QPair<QString, QString>> texts { { QStringLiteral("10 MB Base64-like"), base64Lines(10 << 20) },
        { QStringLiteral("10 MB prose"), prose(10 << 20) },
        { QStringLiteral("250 KB Base64-like"), base64Lines(250 << 10) },
        { QStringLiteral("250 KB prose"), prose(250 << 10) }, { QStringLiteral("4 KB prose"), prose(4 << 10) } };
    out << "text | terms | with index: wall ms, CPU ms, peak MB | without: wall ms, CPU ms, peak MB | with/without "
           "(wall, CPU)\n";
    for (const auto& text : texts) {
        const Email email = messageWith(text.second);
        const QByteArray terms = SearchTerms::rowTerms(
            { email.fromAddress().toUtf8(), email.subject().toUtf8(), email.emailText().toUtf8() });
        QList<double> withWall, withCpu, withoutWall, withoutCpu;
        double withPeak = 0;
        double withoutPeak = 0;
        for (int round = 0; round < BenchTiming::kRuns; ++round) {
            db.initDb(); // makes the index's objects again
            const Run with = measure(db, [&db, &email] {
                Email copy = email;
                return db.addEmail(&copy) ? copy.id() : 0;
            });
            for (const QString& statement : dropIndex) {
                db.exec(statement);
            }
            const Run without = measure(db, [&db, &email] {
                QSqlQuery query(db.db());
                query.prepare(Email::m_insertQuery);
                const QVariantMap binds = insertBinds(email);
                for (auto it = binds.cbegin(); it != binds.cend(); ++it) {
                    query.bindValue(it.key(), it.value());
                }
                return query.exec() ? query.lastInsertId().toInt() : 0;
            });
            withWall << with.wall;
            withCpu << with.cpu;
            withPeak = std::max(withPeak, with.peakMb);
            withoutWall << without.wall;
            withoutCpu << without.cpu;
            withoutPeak = std::max(withoutPeak, without.peakMb);
        }
        const double wall = BenchTiming::median(withWall);
        const double cpu = BenchTiming::median(withCpu);
        const double plainWall = BenchTiming::median(withoutWall);
        const double plainCpu = BenchTiming::median(withoutCpu);
        out << text.first << " | "
            << (terms.isNull() ? QStringLiteral("not indexed") : QString::number(terms.count(' ') + 1)) << " | " << wall
            << ", " << cpu << ", " << withPeak << " | " << plainWall << ", " << plainCpu << ", " << withoutPeak << " | "
            << wall / plainWall << ", " << cpu / plainCpu << "\n";
        out.flush();
    }
    return 0;
}
