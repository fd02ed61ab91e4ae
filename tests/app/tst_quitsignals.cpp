#include "app/quitsignals.h"
#include "trywait.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {
sighandler_t dispositionOf(int signal)
{
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}
} // namespace

// The signals that end the process from outside arrive as received() on the event loop, where
// the program can end as its quit does; the handlers go with the object.
class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void arrivesOnTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM (a logout, a shutdown)") << int(SIGTERM);
        QTest::newRow("SIGHUP (the session or terminal gone)") << int(SIGHUP);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    }
    void arrivesOnTheEventLoop()
    {
        QFETCH(int, signal);
        ::signal(signal, SIG_DFL);
        {
            QuitSignals quitSignals;
            QVERIFY(quitSignals.isInstalled());
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            // Twice before the loop runs: both are told.
            QCOMPARE(::raise(signal), 0);
            QCOMPARE(::raise(signal), 0);
            QTRY_COMPARE(received.count(), 2);
            QCOMPARE(received.at(0).at(0).toInt(), signal);
            QCOMPARE(received.at(1).at(0).toInt(), signal);
        }
        QVERIFY(dispositionOf(signal) == SIG_DFL);
    }

    // A signal the program was started with ignored (nohup, a shell's background job) stays
    // ignored, before and after.
    void ignoredSignalStaysIgnored()
    {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGTERM, SIG_DFL);
        {
            QuitSignals quitSignals;
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            QCOMPARE(::raise(SIGHUP), 0);
            QCOMPARE(::raise(SIGTERM), 0);
            QVERIFY(received.wait(kTryWaitMs));
            QCOMPARE(received.count(), 1);
            QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
            QVERIFY(dispositionOf(SIGHUP) == SIG_IGN);
        }
        QVERIFY(dispositionOf(SIGHUP) == SIG_IGN);
        ::signal(SIGHUP, SIG_DFL);
    }

    // Last: the end of a process comes once. A signal that came while the loop was ending, unread,
    // begins the grace at the end: the orderly end then has its seconds (the alarm), and the
    // signals have their default action again, so that a further one ends the process at once.
    void signalUnreadAtTheEndBeginsTheGrace()
    {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        QuitSignals::setEndingGrace(600);
        {
            QuitSignals quitSignals;
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            QVERIFY(dispositionOf(SIGTERM) != SIG_DFL);
            QCOMPARE(::raise(SIGHUP), 0);
            quitSignals.setEnding();
            QCOMPARE(received.count(), 0);
            QVERIFY(dispositionOf(SIGTERM) == SIG_DFL);
            QVERIFY(dispositionOf(SIGHUP) == SIG_DFL);
        }
        // Taken back, so that this process is not ended.
        const unsigned left = ::alarm(0);
        QVERIFY(left > 0 && left <= 600);
        ::signal(SIGALRM, SIG_DFL);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
