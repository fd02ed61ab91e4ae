/*
 * Checks that configureLog() sets the log directory, the file name prefix and the levels, also for
 * a logger that already existed before the call.
 */
#include "configurelog.h"

#include "share/tools/log/appender.h"
#include "share/tools/log/logger.h"
#include "utils.h"

#include <QtTest>

class TestConfigureLog : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutLogCfg()
    {
        Log::Logger early(QStringLiteral("Early"));
        QVERIFY(!early.isTrace());
        configureLog();
        Log::Appender* appender = Log::appender();
        // logsDirPath() ends with a slash, the appender's path does not.
        QCOMPARE(appender->logsDirPath() + QLatin1Char('/'), logsDirPath());
        QVERIFY(appender->logFileName().startsWith(QStringLiteral("brevantmailclient_")));
        const Log::LoggerData* data = Log::LoggerData::getLoggerData(QStringLiteral("Early"));
        QVERIFY(data->isInfo() && data->isWarn() && data->isError() && data->isDebug());
        QVERIFY(!data->isTrace());
    }
};

QTEST_GUILESS_MAIN(TestConfigureLog)
#include "tst_configurelog.moc"
