/*
 * Exercises the log file writer on temporary folders: naming by day, removal of old days, trimming
 * to a size cap, recovery of a deleted file and writes from several threads. Most tests set up a
 * Log::Appender of their own, write through it and compare the files on disk with the sizes it
 * reports. Console output and the abort on a fatal message need a process that may die, so main()
 * also serves as a child program, in which runChild() logs through the process-wide appender.
 */
#include "share/tools/log/appender.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "testfiles.h"

namespace {
const char kPrefix[] = "t";

// Quoted parts of the format are literal, so only yyMMdd is replaced: year 24, month 03, day 05
// gives t_240305.log. The leading t has to stay equal to kPrefix.
QString dated(const QDate& date)
{
    return date.toString(QStringLiteral("'t_'yyMMdd'.log'"));
}

} // namespace

class TestAppender : public QObject
{
    Q_OBJECT

private slots:
    void fileNamesCarryPrefixAndDate()
    {
        Log::Appender appender;
        appender.setLogFileNamePrefix(QStringLiteral("brevantmailclient"));
        QCOMPARE(
            appender.logFileName(), QDate::currentDate().toString(QStringLiteral("'brevantmailclient_'yyMMdd'.log'")));
    }

    void firstLineOfDayDeletesOldFiles()
    {
        QTemporaryDir dir;
        const QDate today = QDate::currentDate();
        for (int back = 0; back <= 5; ++back) {
            QVERIFY(writeFile(dir.filePath(dated(today.addDays(-back))), "old\n"));
        }
        // One file has the prefix but no date, the other a date but a foreign prefix. Both must
        // survive, as only a name with both parts may be deleted.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("t_word.log")), "undated\n"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other_010101.log")), "foreign\n"));

        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        // Today counts as one of the three days: of the six files, those 0, 1 and 2 days back stay
        // and those 3, 4 and 5 days back go.
        appender.setDaysLimit(3);
        // The trailing slash must be gone when the path is read back.
        appender.setLogsDirPath(dir.path() + QLatin1Char('/'));
        QCOMPARE(appender.logsDirPath(), dir.path());
        appender.write(QtDebugMsg, QMessageLogContext(), QStringLiteral("line"));

        QStringList expected;
        for (int back = 0; back <= 2; ++back) {
            expected << dated(today.addDays(-back));
        }
        expected << QStringLiteral("other_010101.log") << QStringLiteral("t_word.log");
        QStringList remaining = QDir(dir.path()).entryList(QDir::Files);
        // entryList() may order names differently from QStringList::sort(), so both lists are
        // sorted the same way before comparing.
        remaining.sort();
        expected.sort();
        QCOMPARE(remaining, expected);
        // Today's file was there before the appender, so the new line has to follow the old
        // content, not replace it.
        QCOMPARE(readFile(dir.filePath(dated(today))), QByteArray("old\nline\n"));
        QCOMPARE(appender.currentLogSize(), appender.calculateLogSize());
    }

    void sizeCapTrimsOldestFirst()
    {
        QTemporaryDir dir;
        const QDate today = QDate::currentDate();
        QByteArray oldest(300, 'a');
        QByteArray middle;
        for (int i = 0; i < 300; ++i) {
            middle.append(char('0' + i % 10));
        }
        QByteArray newest(300, 'c');
        QVERIFY(writeFile(dir.filePath(dated(today.addDays(-2))), oldest));
        QVERIFY(writeFile(dir.filePath(dated(today.addDays(-1))), middle));
        QVERIFY(writeFile(dir.filePath(dated(today)), newest));

        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        appender.setLogThreshold(200);
        appender.setLogsDirPath(dir.path());
        // Setting the folder already counts the three files of 300 bytes, before a line is
        // written. The cap is set only afterwards, so the trimming checked below happens inside
        // that call.
        QCOMPARE(appender.currentLogSize(), qint64(900));
        // 900 + 200 - 700 = 400 bytes go: all of the oldest, then 100 of the next.
        appender.setMaxLogSize(700);

        QVERIFY(!QFile::exists(dir.filePath(dated(today.addDays(-2)))));
        QCOMPARE(readFile(dir.filePath(dated(today.addDays(-1)))), middle.mid(100));
        QCOMPARE(readFile(dir.filePath(dated(today))), newest);
        // What is left is 200 bytes of the middle file and 300 of the newest: the cap of 700 less
        // the threshold of 200.
        QCOMPARE(appender.currentLogSize(), qint64(500));
        QCOMPARE(appender.calculateLogSize(), qint64(500));
    }

    // Trimming rewrites today's file from its front: the lines after it go to the new file.
    void linesAfterTrimmingReachTheFile()
    {
        QTemporaryDir dir;
        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        appender.setMaxLogSize(1000);
        appender.setLogThreshold(500);
        appender.setLogsDirPath(dir.path());
        // Each line takes 100 bytes: 5 for the word and blank, 94 digits and the line end. That
        // makes 3000 bytes against a cap of 1000, so trimming has to happen along the way.
        for (int i = 0; i < 30; ++i) {
            appender.write(
                QtDebugMsg, QMessageLogContext(), QStringLiteral("line %1").arg(i, 94, 10, QLatin1Char('0')));
        }
        const QByteArray content = readFile(dir.filePath(appender.logFileName()));
        // The last line must be at the end of the file now on disk; an appender still writing to
        // the replaced file would lose it.
        QVERIFY2(content.endsWith(QStringLiteral("line %1\n").arg(29, 94, 10, QLatin1Char('0')).toLatin1()),
            content.right(120).constData());
        QCOMPARE(appender.currentLogSize(), qint64(content.size()));
        QVERIFY(content.size() < 1000);
    }

    // A log file deleted while the client runs is made again, within a second.
    void deletedFileIsMadeAgain()
    {
        QTemporaryDir dir;
        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        appender.setLogsDirPath(dir.path());
        appender.write(QtDebugMsg, QMessageLogContext(), QStringLiteral("first"));
        const QString path = dir.filePath(appender.logFileName());
        QVERIFY(QFile::remove(path));
        // The comma expression writes a line at each poll and yields whether the file exists, so
        // the polling itself supplies the writes that bring it back. The outer parentheses keep
        // the macro from splitting it into two arguments.
        QTRY_VERIFY_WITH_TIMEOUT(
            (appender.write(QtDebugMsg, QMessageLogContext(), QStringLiteral("again")), QFile::exists(path)), 3000);
        const QByteArray content = readFile(path);
        QVERIFY2(content.startsWith("again\n") && !content.contains("first"), content.constData());
        // The new file must again be readable and writable by its owner alone.
        QCOMPARE(unixMode(path), 0600);
    }

    void unwritableFolderDropsLines()
    {
        QTemporaryDir dir;
        // A plain file stands where a parent folder is needed, so the log folder cannot be made,
        // whatever rights the user has.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("blocker")), "x"));
        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        appender.setLogsDirPath(dir.filePath(QStringLiteral("blocker/logs")));
        appender.write(QtWarningMsg, QMessageLogContext(), QStringLiteral("dropped"));
        QCOMPARE(appender.currentLogSize(), qint64(0));
    }

    // Runs this executable as a child that logs through the process's own
    // appender, so console routing and the fatal abort can be observed.
    void consoleRoutingAndFatalAbort()
    {
        QTemporaryDir dir;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), dir.path() });
        QVERIFY(child.waitForFinished(60000));
        // qFatal() aborts, which QProcess reports as a crash; a normal exit would mean the fatal
        // line did not end the process.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("debug line\n"));
        const QByteArray err = child.readAllStandardError();
        // Only the beginning is compared, because the fatal line after it carries a time that
        // changes with each run.
        QVERIFY2(err.startsWith("warn line\nerror line\n"), err.constData());
        QVERIFY2(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT[0-9:]{8}: fatal line\n$"))
                     .match(QString::fromUtf8(err))
                     .hasMatch(),
            err.constData());
        const QStringList files = QDir(dir.path()).entryList({ QStringLiteral("c_*.log") }, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QByteArray content = readFile(dir.filePath(files.first()));
        QVERIFY2(content.startsWith("debug line\nwarn line\nerror line\n"), content.constData());
        QVERIFY(content.endsWith(": fatal line\n"));
    }

    void concurrentWritersNeverInterleave()
    {
        QTemporaryDir dir;
        Log::Appender appender;
        appender.setLogFileNamePrefix(QLatin1String(kPrefix));
        // The cast comes first because shifting a 32-bit int by 40 is undefined. The cap is far
        // above the 960000 bytes written (40000 lines of 24), so no line is trimmed away.
        appender.setMaxLogSize(qint64(1) << 40);
        appender.setLogsDirPath(dir.path());

        const int kThreads = 4;
        const int kLines = 10000;
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The loop counter is captured by value, as it changes before the threads run; the
            // appender is shared by reference and must outlive them.
            threads << QThread::create([&appender, t] {
                for (int i = 0; i < kLines; ++i) {
                    appender.write(QtDebugMsg, QMessageLogContext(),
                        QStringLiteral("thread %1 line %2 end").arg(t).arg(i, 5, 10, QLatin1Char('0')));
                }
            });
        }
        for (QThread* thread : qAsConst(threads)) {
            thread->start();
        }
        for (QThread* thread : qAsConst(threads)) {
            // A QThread must have finished before it is deleted, so each is waited for first.
            QVERIFY(thread->wait(120000));
            delete thread;
        }

        QCOMPARE(unixMode(dir.filePath(appender.logFileName())), 0600);
        const QList<QByteArray> lines = readFile(dir.filePath(appender.logFileName())).split('\n');
        // Splitting after the final line end yields one more, empty element: 4 * 10000 + 1 =
        // 40001.
        QCOMPARE(lines.size(), kThreads * kLines + 1);
        QVERIFY(lines.last().isEmpty());
        QSet<QByteArray> seen;
        const QRegularExpression pattern(QStringLiteral("^thread [0-3] line \\d{5} end$"));
        for (int i = 0; i < lines.size() - 1; ++i) {
            QVERIFY2(pattern.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
            seen.insert(lines.at(i));
        }
        // Every thread and line number pair is unique, so 40000 distinct lines mean that none was
        // lost or written twice.
        QCOMPARE(seen.size(), kThreads * kLines);
    }
};

// Sets up the process-wide appender before the first message, then logs through Qt's own
// functions. qFatal() does not come back, so the return value is never used.
static int runChild(const char* logsDir)
{
    Log::Appender* appender = Log::appender();
    appender->setLogFileNamePrefix(QStringLiteral("c"));
    appender->setLogsDirPath(QString::fromLocal8Bit(logsDir));
    qDebug("debug line");
    qWarning("warn line");
    qCritical("error line");
    qFatal("fatal line");
    return 0;
}

int main(int argc, char* argv[])
{
    // Must come before qExec(), which would treat the arguments as test options. The count of 3 is
    // the program, the switch and the folder.
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        return runChild(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestAppender test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appender.moc"
