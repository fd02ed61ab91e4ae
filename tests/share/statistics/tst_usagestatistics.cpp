/*
 * Checks when the usage ping is sent and when the next one is planned, with a fake registry
 * answering the requests and QSettings holding the state that survives a restart. A test seeds the
 * stored ApplicationUUID and LastUpdated, builds a UsageStatistics and then compares the recorded
 * requests, the stored values and the planned time. The stored values and the fake's reply have to
 * be in place before the object is built, because it decides in its constructor whether to send.
 * Settings, registry and reply are shared by the tests, so init() puts them back before each one.
 */
#include "share/statistics/usagestatistics.h"
#include "trywait.h"

#include "fakeregistrysetup.h"

#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

namespace {
// Opens a fresh QSettings on each call. Objects with the same organisation and application name
// share their data within a process, so a value set through one temporary is seen by the next.
QSettings store()
{
    return QSettings(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brevant"), QStringLiteral("BrevantMailClient"));
}

// Accepts any minute of the first UTC hour of tomorrow, so callers must not rely on an exact time.
void expectPlannedForTomorrow(const UsageStatistics& statistics)
{
    const QDateTime next = statistics.nextSending();
    QVERIFY(next.isValid());
    QCOMPARE(next.timeSpec(), Qt::UTC);
    QCOMPARE(next.date(), QDateTime::currentDateTimeUtc().date().addDays(1));
    QCOMPARE(next.time().hour(), 0);
    QVERIFY(next.time().minute() >= 0 && next.time().minute() <= 59);
    QCOMPARE(next.time().second(), 0);
    QVERIFY(statistics.timer().isActive());
    // The interval was fixed when the timer started, while this distance is measured now, hence
    // the tolerance of a minute. With 00:20 planned and 23:50 on the clock, 1800000 ms are
    // expected.
    const qint64 expected = QDateTime::currentDateTimeUtc().msecsTo(next);
    QVERIFY(qAbs(statistics.timer().interval() - expected) < 60000);
}
} // namespace

class TestUsageStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("OK"));
        // Shortened so that failureRetriesThenPlans sees a second request while QTRY_VERIFY is
        // still waiting.
        UsageStatistics::setRetryInterval(100);
    }

    void init()
    {
        store().clear();
        // failureRetriesThenPlans changes the reply and may stop halfway, so it is set again
        // before each test.
        m_registry.setDefaultReply(QStringLiteral("OK"));
        m_registry.clearRecords();
    }

    void firstRunSendsWithNewIdentifier()
    {
        UsageStatistics statistics(QStringLiteral("BrevantMailClient"), UsageStatistics::Client);
        const QString uuid = store().value(QStringLiteral("ApplicationUUID")).toString();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(uuid)
                    .hasMatch());
        QCOMPARE(statistics.uuid(), uuid);
        // LastUpdated is stored only after a success, so once it is there the request has been
        // recorded and can be compared without waiting.
        QTRY_VERIFY(!store().value(QStringLiteral("LastUpdated")).toString().isEmpty());
        QCOMPARE(
            m_registry.requests(), QStringList { QStringLiteral("STAT_DEVICE: UID=%1,DEVICE_TYPE=client").arg(uuid) });
        const QDateTime last
            = QDateTime::fromString(store().value(QStringLiteral("LastUpdated")).toString(), Qt::ISODate);
        QCOMPARE(last.toUTC().date(), QDateTime::currentDateTimeUtc().date());
        expectPlannedForTomorrow(statistics);
    }

    void restartOnTheSameDaySendsNothing()
    {
        const QString uuid = QStringLiteral("0f0e0d0c-0b0a-4900-8800-aabbccddeeff");
        store().setValue(QStringLiteral("ApplicationUUID"), uuid);
        store().setValue(QStringLiteral("LastUpdated"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        UsageStatistics statistics(QStringLiteral("BrevantMailClient"), UsageStatistics::Client);
        QCOMPARE(statistics.uuid(), uuid);
        // The decision is made in the constructor: a planned day means no ping now.
        expectPlannedForTomorrow(statistics);
        // Counts connections, not requests, so one opened without sending a command would fail
        // too.
        QCOMPARE(m_registry.connectionCount(), 0);
    }

    void nextUtcDaySendsAtOnce_data()
    {
        QTest::addColumn<QString>("lastUpdated");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typeText");
        // What counts is the UTC calendar day, not 24 hours: at 00:10 this stamp is only 12
        // minutes old, yet a ping is due.
        const QDateTime yesterdayLate(QDateTime::currentDateTimeUtc().date().addDays(-1), QTime(23, 58), Qt::UTC);
        QTest::newRow("late yesterday") << yesterdayLate.toString(Qt::ISODate) << int(UsageStatistics::Client)
                                        << "client";
        QTest::newRow("unreadable") << "not a date" << int(UsageStatistics::Connect) << "connect";
        // The null string leaves LastUpdated unset, and type 7 must still produce a request, with
        // an empty DEVICE_TYPE.
        QTest::newRow("missing") << QString() << 7 << "";
    }
    void nextUtcDaySendsAtOnce()
    {
        QFETCH(QString, lastUpdated);
        QFETCH(int, type);
        QFETCH(QString, typeText);
        const QString uuid = QStringLiteral("0f0e0d0c-0b0a-4900-8800-aabbccddeeff");
        store().setValue(QStringLiteral("ApplicationUUID"), uuid);
        if (!lastUpdated.isNull()) {
            store().setValue(QStringLiteral("LastUpdated"), lastUpdated);
        }
        UsageStatistics statistics(
            QStringLiteral("BrevantMailClient"), static_cast<UsageStatistics::ApplicationType>(type));
        QTRY_COMPARE(m_registry.requests(),
            QStringList { QStringLiteral("STAT_DEVICE: UID=%1,DEVICE_TYPE=%2").arg(uuid, typeText) });
        QTRY_VERIFY(statistics.nextSending().isValid());
        QCOMPARE(store().value(QStringLiteral("ApplicationUUID")).toString(), uuid);
    }

    void failureRetriesThenPlans()
    {
        m_registry.setDefaultReply(QStringLiteral("FAILED_INVALID_COMMAND"));
        UsageStatistics statistics(QStringLiteral("BrevantMailClient"), UsageStatistics::Client);
        // Two requests prove a retry; until one succeeds there is neither a plan nor a
        // LastUpdated.
        QTRY_VERIFY(m_registry.requests().size() >= 2);
        QVERIFY(!statistics.nextSending().isValid());
        QVERIFY(!store().contains(QStringLiteral("LastUpdated")));

        m_registry.setDefaultReply(QStringLiteral("OK"));
        QTRY_VERIFY(statistics.nextSending().isValid());
        QVERIFY(store().contains(QStringLiteral("LastUpdated")));
        expectPlannedForTomorrow(statistics);
        const QDateTime planned = statistics.nextSending();

        // A further success with tomorrow already planned leaves the plan alone.
        const int sent = m_registry.requests().size();
        statistics.tryToSendUuid();
        QTRY_COMPARE(m_registry.requests().size(), sent + 1);
        // The request may be counted before its reply is handled. An interval above 1000 cannot be
        // the retry interval of 100, so this waits until the timer is back on the daily plan.
        QTRY_VERIFY(statistics.timer().interval() > 1000);
        QCOMPARE(statistics.nextSending(), planned);
    }

private:
    FakeRegistry m_registry;
};

QTEST_GUILESS_MAIN(TestUsageStatistics)
#include "tst_usagestatistics.moc"
