/*
 * Checks which address the lookup returns when the echo server answers well, answers with an
 * error, sends no address or stays silent. lookup() hides the choice between the two forms, so the
 * data rows put both through the same steps. The remembered address and the timeouts are static
 * state in NetworkTool, which init() resets before each case. The server lives for the whole run,
 * so its request list grows from case to case.
 */
#include "share/tools/blockinghttptool.h"
#include "share/tools/externaliplookup.h"
#include "share/tools/networktool.h"
#include "trywait.h"

#include "fakehttpserver.h"
#include "fakeipecho.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// The external-address lookup against an IP-echo fake, in its blocking form (nested event loop)
// and its asynchronous form (a timer and a signal); both share the fallback to the last answer.
class TestExternalIpLookup : public QObject
{
    Q_OBJECT

private:
    FakeHttpServer m_echo;

    void setAnswer(int status, const QByteArray& body)
    {
        FakeHttpServer::Reply reply;
        reply.status = status;
        reply.body = body;
        m_echo.setDefaultReply(reply);
    }

    static QString lookup(bool async)
    {
        if (!async) {
            return NetworkTool::getExternalIPAddress();
        }
        ExternalIpLookup lookup;
        QSignalSpy finished(&lookup, &ExternalIpLookup::finished);
        lookup.start();
        // Returns a text of its own here, because an empty string is a valid result and would hide
        // a missing or repeated signal.
        if (!finished.wait(kTryWaitMs) || finished.count() != 1) {
            return QStringLiteral("no answer");
        }
        return finished.at(0).at(0).toString();
    }

private slots:
    void initTestCase() { QVERIFY(useFakeIpEcho(m_echo, QStringLiteral("127.0.0.1"))); }

    void init()
    {
        m_echo.setSilent(false);
        NetworkTool::forgetExternalIp();
        NetworkTool::setExternalIpLookupTimeouts(5000, 5000);
    }

    void url()
    {
        QCOMPARE(NetworkTool::externalIpLookupUrl(), QStringLiteral("http://127.0.0.1:%1/").arg(m_echo.serverPort()));
    }

    void answers_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("blocking") << false;
        QTest::newRow("asynchronous") << true;
    }
    void answers()
    {
        QFETCH(bool, async);
        // Requests of earlier cases are still in the list, so only the difference counts.
        const int before = m_echo.requests().size();
        setAnswer(200, "<html>Your address: 203.0.113.7, proxy 10.0.0.1</html>");
        QCOMPARE(lookup(async), QStringLiteral("203.0.113.7"));
        QCOMPARE(m_echo.requests().size(), before + 1);
        QCOMPARE(m_echo.requests().last().method, QByteArray("GET"));
        QCOMPARE(m_echo.requests().last().path, QByteArray("/"));

        // A failure answers with the last address seen, an error page included.
        setAnswer(500, "Internal error 198.51.100.1");
        QCOMPARE(lookup(async), QStringLiteral("203.0.113.7"));
        setAnswer(200, QByteArray());
        QCOMPARE(lookup(async), QStringLiteral("203.0.113.7"));
        // A page without an address gives none.
        setAnswer(200, "no address here");
        QCOMPARE(lookup(async), QString());

        NetworkTool::forgetExternalIp();
        setAnswer(404, "203.0.113.8");
        // With nothing remembered there is no fallback, and an address in an error page still does
        // not count.
        QCOMPARE(lookup(async), QString());
    }

    // The long wait applies until an address was seen, the short one after.
    void timeouts_data() { answers_data(); }
    void timeouts()
    {
        QFETCH(bool, async);
        m_echo.setSilent(true);
        // The first value applies while no address is known. Were the second one used by mistake,
        // the wait would be 20 s and break the 10 s limit below.
        NetworkTool::setExternalIpLookupTimeouts(300, 20000);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(lookup(async), QString());
        // The lower limit of 250 ms leaves 50 ms for a timer that fires a little early, and still
        // shows that the lookup waited.
        QVERIFY2(elapsed.elapsed() >= 250 && elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));

        m_echo.setSilent(false);
        setAnswer(200, "203.0.113.9");
        QCOMPARE(lookup(async), QStringLiteral("203.0.113.9"));
        m_echo.setSilent(true);
        // The values are swapped, as an address is known now: only the second one ends the wait in
        // time.
        NetworkTool::setExternalIpLookupTimeouts(20000, 300);
        elapsed.restart();
        QCOMPARE(lookup(async), QStringLiteral("203.0.113.9"));
        QVERIFY2(elapsed.elapsed() >= 250 && elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
    }

    void abortedLookupStaysSilent()
    {
        m_echo.setSilent(true);
        ExternalIpLookup lookup;
        QSignalSpy finished(&lookup, &ExternalIpLookup::finished);
        QSignalSpy asked(&m_echo, &FakeHttpServer::requestReceived);
        NetworkTool::setExternalIpLookupTimeouts(200, 200);
        lookup.start();
        QVERIFY(lookup.isRunning());
        QVERIFY(asked.wait(kTryWaitMs));
        lookup.abort();
        QVERIFY(!lookup.isRunning());
        // Waits 600 ms, three times the timeout of 200 ms, so a timer that survived abort() would
        // have fired by then.
        QVERIFY(!finished.wait(600));
    }

    void blockingGetDeliversOtherEvents()
    {
        setAnswer(200, "body");
        m_echo.setSilent(true);
        bool timerRan = false;
        // Not run when the call delivered nothing: it goes with this function.
        QObject context;
        QTimer::singleShot(0, &context, [&] { timerRan = true; });
        // The silent server makes the call run into its 300 ms limit, which gives an empty result
        // and leaves time for the timer to run inside the call.
        QCOMPARE(BlockingHTTPTool::sget(m_echo.baseUrl() + QStringLiteral("/x"), 300), QByteArray());
        QVERIFY(timerRan);
        m_echo.setSilent(false);
        QCOMPARE(BlockingHTTPTool::sget(m_echo.baseUrl() + QStringLiteral("/x"), 5000), QByteArray("body"));
        QCOMPARE(m_echo.requests().last().path, QByteArray("/x"));
    }
};

QTEST_MAIN(TestExternalIpLookup)
#include "tst_externaliplookup.moc"
