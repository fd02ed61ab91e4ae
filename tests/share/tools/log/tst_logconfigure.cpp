#include "share/tools/log/logconfigure.h"
#include "share/tools/log/logger.h"
#include "threadcputime.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Level implied by a category's flags, for comparing against the table.
int levelOf(const QString& name)
{
    const Log::LoggerData* data = Log::LoggerData::getLoggerData(name);
    if (data->isTrace()) {
        return Log::TRACE;
    }
    if (data->isDebug()) {
        return Log::DEBUG;
    }
    if (data->isError()) {
        return Log::ERROR;
    }
    if (data->isWarn()) {
        return Log::WARN;
    }
    return data->isInfo() ? Log::INFO : Log::NONE;
}

// log.cfg in the folder with the content; empty when it cannot be written.
QString writeLevelFile(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("log.cfg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QString();
    }
    return path;
}
} // namespace

using Expectations = QList<QPair<QString, int>>;
Q_DECLARE_METATYPE(Expectations)

class TestLogConfigure : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Every row starts from the same known levels.
        Log::Logger(QStringLiteral("DbManager"));
        Log::Logger(QStringLiteral("MainWindow"));
        Log::Logger(QStringLiteral("Relay::V2::Handler"));
        Log::Logger(QStringLiteral("Relay::ConnectionManager"));
        Log::LoggerData::getRootLoggerData()->setLevel(Log::WARN);
    }

    void levelFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Expectations>("expected");
        const QString db = QStringLiteral("DbManager");
        const QString mw = QStringLiteral("MainWindow");
        const QString other = QStringLiteral("Other");
        QTest::newRow("root then child") << QByteArray("ROOT=ERROR\nDbManager=TRACE\n")
                                         << Expectations { { db, Log::TRACE }, { other, Log::ERROR },
                                                { mw, Log::ERROR } };
        QTest::newRow("child then root") << QByteArray("DbManager=TRACE\nROOT=ERROR\n")
                                         << Expectations { { db, Log::ERROR }, { other, Log::ERROR } };
        QTest::newRow("subtree") << QByteArray("Relay=TRACE\n")
                                 << Expectations { { QStringLiteral("Relay::V2::Handler"), Log::TRACE },
                                        { QStringLiteral("Relay::ConnectionManager"), Log::TRACE },
                                        { QStringLiteral("Relay::Later"), Log::TRACE }, { db, Log::WARN } };
        QTest::newRow("empty name is root") << QByteArray("=DEBUG\n") << Expectations { { other, Log::DEBUG } };
        QTest::newRow("lower-case label is invalid") << QByteArray("DbManager=debug\nMainWindow=TRACE\n")
                                                     << Expectations { { db, Log::WARN }, { mw, Log::TRACE } };
        QTest::newRow("blanks and trailing comment")
            << QByteArray("  DbManager \t=  TRACE # verbose\n") << Expectations { { db, Log::TRACE } };
        QTest::newRow("comment lines and CRLF")
            << QByteArray("# levels\r\nDbManager=TRACE\r\n") << Expectations { { db, Log::TRACE } };
        QTest::newRow("last pair without line end")
            << QByteArray("DbManager=TRACE") << Expectations { { db, Log::TRACE } };
        QTest::newRow("last name without equals ignored")
            << QByteArray("DbManager=TRACE\nMainWindow") << Expectations { { db, Log::TRACE }, { mw, Log::WARN } };
        QTest::newRow("name joins next line")
            << QByteArray("Db\nManager=TRACE\n") << Expectations { { db, Log::TRACE } };
        QTest::newRow("hash after name stops reading")
            << QByteArray("MainWindow=DEBUG\nDbManager#x\nRelay=TRACE\n")
            << Expectations { { mw, Log::DEBUG }, { QStringLiteral("Relay"), Log::WARN } };
        // Files of about 1 MB: each line costs the same whatever came before it (a ROOT line used
        // to visit every category, and every name made a category for each of its ancestors).
        const int kBytes = 1 << 20;
        QByteArray loggersAndRoot;
        for (int i = 0; loggersAndRoot.size() < kBytes; ++i) {
            loggersAndRoot += "Many" + QByteArray::number(i) + "::Sub=TRACE\nROOT=ERROR\n";
        }
        QTest::newRow("loggers and ROOT lines")
            << loggersAndRoot + "Many7::Sub=DEBUG\n"
            << Expectations { { QStringLiteral("Many7::Sub"), Log::DEBUG },
                   { QStringLiteral("Many8::Sub"), Log::ERROR }, { QStringLiteral("DbManager"), Log::ERROR } };
        const QByteArray levels = QByteArray("(x").repeated(32);
        QByteArray ancestors;
        for (int i = 0; ancestors.size() < kBytes; ++i) {
            ancestors += "Wide" + QByteArray::number(i) + levels + "=TRACE\n";
        }
        QTest::newRow("names of many ancestors")
            << ancestors + "Wide3(x=ERROR\n"
            << Expectations { { QStringLiteral("Wide4") + QString::fromLatin1(levels), Log::TRACE },
                   { QStringLiteral("Wide3") + QString::fromLatin1(levels), Log::ERROR },
                   { QStringLiteral("Wide3"), Log::WARN }, { QStringLiteral("Wide3(x(x"), Log::ERROR } };
        const QString longName = QStringLiteral("Long") + QString(kBytes, QLatin1Char('x'));
        QTest::newRow("one long name") << longName.toLatin1()
                + "=TRACE\n" << Expectations { { longName, Log::TRACE }, { QStringLiteral("Long"), Log::WARN } };
    }
    void levelFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(Expectations, expected);
        QTemporaryDir dir;
        const QString path = writeLevelFile(dir, content);
        QVERIFY(!path.isEmpty());

        // The thread's CPU time, which other work on the machine does not add to. Generous for a
        // sanitised build: 15 s more per MB (a Release build reads 1 MB in under 0.6 s; the large
        // files took minutes before).
        const qint64 start = threadCpuNs();
        Log::configure(path.toStdString());
        const qint64 took = (threadCpuNs() - start) / 1000000;
        const qint64 limit = 5000 + 15000 * qint64(content.size()) / (1 << 20);
        QVERIFY2(took < limit, qPrintable(QString::number(took)));
        for (const auto& pair : expected) {
            QVERIFY2(levelOf(pair.first) == pair.second, qPrintable(pair.first.left(40)));
        }
    }

    // One name of thousands of separators: each costs a pass over the name at most once,
    // never a category, a copy of the name or a recursion level per separator. Judged by how the
    // thread's CPU time grows with the name (a ratio holds in any build and under any load): a
    // name of sixteen times the separators costs about sixteen times as much, a quadratic
    // configure 256 times.
    void manySeparatorsConfigureFast_data()
    {
        QTest::addColumn<int>("separators");
        QTest::newRow("4,000") << 4000;
        QTest::newRow("40,000") << 40000;
    }
    void manySeparatorsConfigureFast()
    {
        QFETCH(int, separators);
        QTemporaryDir dir;
        auto cost = [&dir](int count) {
            const QByteArray name = "Deep" + QByteArray("(x").repeated(count);
            const QString path = writeLevelFile(dir, name + "=TRACE\nDeep=ERROR\n" + name + "=TRACE\n");
            return path.isEmpty() ? qint64(-1) : leastCpuNs(3, [&path] { Log::configure(path.toStdString()); });
        };
        const qint64 small = cost(separators / 16);
        const qint64 large = cost(separators);
        QVERIFY(small >= 0 && large >= 0);
        QVERIFY2(large < 32 * qMax<qint64>(small, 1000000),
            qPrintable(QStringLiteral("%1 ms for 16 times the separators of %2 ms")
                           .arg(double(large) / 1e6)
                           .arg(double(small) / 1e6)));
        const QByteArray name = "Deep" + QByteArray("(x").repeated(separators);
        QCOMPARE(levelOf(QString::fromLatin1(name)), int(Log::TRACE));
        QCOMPARE(levelOf(QStringLiteral("Deep(x")), int(Log::ERROR));
    }

    // A category no code uses is made when something asks for it, with the level it would have
    // had if the file had made it: a later setting of an ancestor still wins.
    void levelOfCategoryMadeLater()
    {
        QTemporaryDir dir;
        const QString path = writeLevelFile(
            dir, "Later::One=TRACE\nLater::Two=TRACE\nLater::Three=ERROR\nLater=DEBUG\nLater::Three=INFO\n");
        QVERIFY(!path.isEmpty());

        Log::configure(path.toStdString());
        Log::Logger(QStringLiteral("Later::Two")).setLevel(Log::WARN);
        QCOMPARE(levelOf(QStringLiteral("Later::One")), int(Log::DEBUG));
        QCOMPARE(levelOf(QStringLiteral("Later::One::Child")), int(Log::DEBUG));
        QCOMPARE(levelOf(QStringLiteral("Later::Two::Child")), int(Log::WARN));
        QCOMPARE(levelOf(QStringLiteral("Later::Three")), int(Log::INFO));
        Log::LoggerData::getRootLoggerData()->setLevel(Log::ERROR);
        QCOMPARE(levelOf(QStringLiteral("Later::Four")), int(Log::ERROR));
    }

    void missingFileChangesNothing()
    {
        Log::configure("/nonexistent/log.cfg");
        QCOMPARE(levelOf(QStringLiteral("DbManager")), int(Log::WARN));
    }
};

QTEST_GUILESS_MAIN(TestLogConfigure)
#include "tst_logconfigure.moc"
