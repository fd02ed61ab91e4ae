// On-demand benchmark (not part of the test suite):
//   bench_storedfilesweep [messages, default 100000]
// Fills a fresh database in the per-user folder (point HOME/XDG_DATA_HOME at a scratch folder)
// with that many messages, each with one stored file, and leaves one file in a hundred without a
// row. Then it times the sweep of the stored-file tree (StoredFileSweep, step by step, as the
// cleaner runs it at start) beside two plain walks of the same tree, one that lists the names and
// one that also reads each file's status, and prints the medians of five runs (wall and CPU),
// their ratios, the number of steps and the longest step.
#include "engine/storedfilesweep.h"

#include "accounttestutils.h"
#include "benchtiming.h"
#include "dbtestutils.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = app.arguments().value(1, QStringLiteral("100000")).toInt();
    QTextStream out(stdout);
    DbTest::resetPlainDatabase();
    QDir(filesDirPath()).removeRecursively();
    DbTest::TestDbManager db;
    if (!db.initDb()) {
        return 1;
    }
    const int account = DbTest::addAccount(db, QStringLiteral("bench@example.org"));
    QStringList orphans;
    {
        QSqlQuery email(db.db());
        QSqlQuery attachment(db.db());
        db.db().transaction();
        email.prepare(QStringLiteral("INSERT INTO email(profile_id, type, subject) VALUES (?, 0, ?)"));
        attachment.prepare(QStringLiteral(
            "INSERT INTO attachment(email_id, relative_file_path, name, type) VALUES (?, ?, 'a.pdf', 1)"));
        for (int i = 0; i < count; ++i) {
            email.addBindValue(account);
            email.addBindValue(QStringLiteral("Message %1").arg(i));
            if (!email.exec()) {
                return 1;
            }
            const QString path = newAttachmentPath();
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("stored file body") < 0) {
                return 1;
            }
            if (i % 100 == 99) {
                orphans << path;
                continue;
            }
            attachment.addBindValue(email.lastInsertId());
            attachment.addBindValue(path.section(QLatin1Char('/'), -1));
            if (!attachment.exec()) {
                return 1;
            }
        }
        db.db().commit();
    }
    out << count << " messages, " << count << " stored files, " << orphans.size() << " without a row\n";

    using BenchTiming::Times;
    int steps = 0;
    double longestStep = 0;
    int removed = 0;
    const Times sweep = BenchTiming::timeIt(
        [&] {
            // The orphans come back for each run, as an earlier run's leftovers.
            for (const QString& path : qAsConst(orphans)) {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
            }
            StoredFileSweep run(&db, QDateTime::currentDateTimeUtc().addSecs(1));
            steps = 0;
            longestStep = 0;
            bool more = true;
            while (more) {
                QElapsedTimer step;
                step.start();
                more = run.step();
                longestStep = std::max(longestStep, step.nsecsElapsed() / 1e6);
                ++steps;
            }
            removed = run.removed();
            return removed;
        },
        &removed);
    int listed = 0;
    const Times names = BenchTiming::timeIt(
        [] {
            int files = 0;
            QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                ++files;
            }
            return files;
        },
        &listed);
    int walked = 0;
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(1);
    const Times walk = BenchTiming::timeIt(
        [&] {
            int files = 0;
            QDirIterator it(filesDirPath(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                files += it.fileInfo().lastModified() < cutOff ? 1 : 0;
            }
            return files;
        },
        &walked);
    out << "sweep: " << sweep.wall << " ms wall, " << sweep.cpu << " ms CPU; " << steps << " steps, longest "
        << longestStep << " ms; removed " << removed << "\n";
    out << "plain walk with status: " << walk.wall << " ms wall, " << walk.cpu << " ms CPU over " << walked
        << " files\n";
    out << "plain walk, names only: " << names.wall << " ms wall, " << names.cpu << " ms CPU over " << listed
        << " files\n";
    out << "ratio (sweep / walk with status): " << sweep.wall / walk.wall << " wall, " << sweep.cpu / walk.cpu
        << " CPU; (sweep / names only): " << sweep.wall / names.wall << " wall, " << sweep.cpu / names.cpu << " CPU\n";
    out << "load average: " << BenchTiming::loadAverage() << "\n";
    return removed == orphans.size() ? 0 : 1;
}
