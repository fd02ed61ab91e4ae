/*
 * Runs registry requests end to end against a fake registry and checks what the client reports:
 * the reply code, the reply text and the finished and error signals. A test picks the fake's mode
 * and answer, sends a request asynchronously, synchronously or both ways, then compares the reply
 * object with what the fake recorded. Asynchronous outcomes need the event loop and are awaited
 * with the QTRY macros; a synchronous request has its result when sendRequest() returns. The fake,
 * the static time limits and the port in config.cfg are shared state, put back by init() or by the
 * test that changed them.
 */
#include "fakeregistrysetup.h"
#include "homebridgedescription.h"
#include "logcapture.h"
#include "loopbackpair.h"
#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"
#include "share/registry/registryreplyparser.h"
#include "trywait.h"
#include "unansweredlistener.h"

#include <QSettings>
#include <QtTest>

using namespace BrevantMail;

namespace {
// The key under which the fake stores its answer for one address: the request line without its
// CRLF.
QString findLine(const QString& address)
{
    return QStringLiteral("HOMEBRIDGE_FIND: NAME=") + address;
}

RegistryRequest findRequest(const QString& address)
{
    QVariantMap data;
    data.insert(QLatin1String(RegistryConstants::kName), address);
    return RegistryRequest(RequestFindHomeBridge, data);
}

// Counts both outcome signals of one reply. Attaching it after an asynchronous sendRequest()
// misses nothing, because that exchange starts from a queued call. For a synchronous reply it has
// to exist before sendRequest(), which runs the whole exchange before it returns.
struct Spies
{
    explicit Spies(RegistryReply* reply)
        : finished(reply, &RegistryReply::finished)
        , error(reply, &RegistryReply::error)
    { }
    QSignalSpy finished;
    QSignalSpy error;
};
} // namespace

class TestRegistryReply : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_fake;

    // A complete exchange after the one under test: by its end every event of
    // the earlier connection has been delivered.
    void barrier()
    {
        // The barrier's own exchange must be answered whatever mode the test used. A test that
        // needs another mode afterwards has to set it again.
        m_fake.setMode(FakeRegistry::Normal);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("barrier"), Asynchronous));
        Spies spies(reply.data());
        // Either signal will do: only the end of the exchange matters here.
        QTRY_COMPARE(spies.finished.count() + spies.error.count(), 1);
    }

    // The same request fails with a network error asynchronously and synchronously.
    void failsWithNetworkErrorInBothModes()
    {
        // A failed check in this helper returns from the helper only, so callers also look at
        // QTest::currentTestFailed().
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyNetworkError);
        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Synchronous));
        QCOMPARE(sync->replyCode(), ReplyNetworkError);
    }

    // Points the client at another registry port, as a changed config.cfg would.
    static void useRegistryPort(quint16 port)
    {
        QSettings config(QDir::current().filePath(QStringLiteral("config.cfg")), QSettings::IniFormat);
        config.setValue(QStringLiteral("Main/registry_port"), port);
        // Puts the port on disk before the provider is told to reload; QSettings would otherwise
        // write it at some later moment.
        config.sync();
        SettingsProvider::instance()->reload();
    }

private slots:
    // If this fails, Qt Test runs none of the test functions, so no request goes out to some other
    // registry.
    void initTestCase() { QVERIFY(useFakeRegistry(m_fake)); }

    // Qt Test calls this before each test function and before each data row, so modes, answers and
    // time limits do not carry over. The registry port is not reset here.
    void init()
    {
        m_fake.setMode(FakeRegistry::Normal);
        m_fake.setFragmentGap(40);
        // The answer to a line that has none of its own. It still ends the exchange with
        // finished().
        m_fake.setDefaultReply(QStringLiteral("FAILED_INVALID_COMMAND"));
        // Lets the tests compare absolute numbers of requests and connections.
        m_fake.clearRecords();
        RegistryReply::setExchangeTimeout(10000);
        RegistryReply::setSyncReplyWait(1000);
    }

    // The code follows from how the line starts, and both case and leading blanks count: "OKAY"
    // begins with OK and gives 1, while " OK" and "ok" are not recognised and give 11. The codes
    // are plain numbers, so a renumbered enum value fails here.
    void replyPrefixes_data()
    {
        QTest::addColumn<QString>("replyText");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("codeText");

        QTest::newRow("ok") << "OK: IP=1.2.3.4" << 1 << "reply ok";
        QTest::newRow("ok and more letters") << "OKAY" << 1 << "reply ok";
        QTest::newRow("blank before ok") << " OK" << 11 << "default registry reply";
        QTest::newRow("server error") << "FAILED_SERVER_ERROR" << 10 << "internal server error occured";
        QTest::newRow("exists") << "FAILED_EXISTS" << 2 << "requested record already has been created";
        QTest::newRow("not exists") << "FAILED_NOT_EXISTS" << 4 << "requested user does not exists";
        QTest::newRow("auth") << "FAILED_AUTH" << 7 << "authenticated failed";
        QTest::newRow("changed to pro") << "FAILED_CHANGED_TO_PRO" << 12 << "FAILED_CHANGED_TO_PRO";
        QTest::newRow("invalid command") << "FAILED_INVALID_COMMAND" << 14 << "reply invalid command";
        QTest::newRow("lower case ok") << "ok" << 11 << "default registry reply";
    }
    void replyPrefixes()
    {
        QFETCH(QString, replyText);
        QFETCH(int, code);
        QFETCH(QString, codeText);
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=prefix@b.c"), replyText);

        RegistryReply* reply = RegistryAccessManager().sendRequest(findRequest("prefix@b.c"), Asynchronous);
        Spies spies(reply);
        // Failure answers from the registry also arrive through finished(); error() is for
        // exchanges that end without an accepted reply line.
        QTRY_COMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.error.count(), 0);
        QCOMPARE(int(reply->replyCode()), code);
        // The line end stays in the text: "OKAY" is returned as "OKAY\r\n".
        QCOMPARE(reply->getReply(), replyText + QStringLiteral("\r\n"));
        QCOMPARE(RegistryReply::replyCodeToString(reply->replyCode()), codeText);
        QCOMPARE(reply->isReplyPossitive(), code == 1);
        // Code 11 means a line came but was not recognised, so hasReply() is false although
        // getReply() holds text.
        QCOMPARE(reply->hasReply(), code != 11);
        QVERIFY(!reply->isInProgress());
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=prefix@b.c") });
        reply->deleteLater();
    }

    void codeTextsOutsideTable()
    {
        QVERIFY(RegistryReply::replyCodeToString(ReplyNone).isEmpty());
        // The cast makes a value past the codes that have a text; the lookup gives an empty string
        // for it, as for ReplyNone.
        QVERIFY(RegistryReply::replyCodeToString(static_cast<RegistryReplyCodes>(15)).isEmpty());
        QCOMPARE(RegistryReply::replyCodeToString(ReplySslError), QStringLiteral("ssl error occured"));
        QCOMPARE(RegistryReply::replyCodeToString(ReplyNetworkError), QStringLiteral("network error occured"));
    }

    void replyInThreeFragments()
    {
        const QString text = QStringLiteral("OK: IP=10.0.0.7, PORT=4443, FIRST_NAME=Ann, LAST_NAME=Lee, LAPSED=3");
        m_fake.setDefaultReply(text + QStringLiteral("\r\n"));
        m_fake.setMode(FakeRegistry::Fragments);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        // One signal for the whole line, not one for each part received.
        QTRY_COMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.error.count(), 0);
        QCOMPARE(reply->replyCode(), ReplyOk);
        QCOMPARE(reply->getReply(), text + QStringLiteral("\r\n"));
    }

    // The time limit covers the whole reply: parts arriving within it one by one
    // do not extend it.
    void partsDoNotExtendTheTime()
    {
        m_fake.setDefaultReply(QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setMode(FakeRegistry::Fragments);
        // Each gap of 600 ms is shorter than the limit of 1000 ms, so a timer restarted by every
        // part would not fire. Two gaps take 1200 ms, so a single limit for the whole reply runs
        // out first.
        m_fake.setFragmentGap(600);
        RegistryReply::setExchangeTimeout(1000);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count() + spies.error.count(), 1, 10000);
        QCOMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyNetworkError);
        // Parts that still arrive after the time-out must not bring a late finished().
        barrier();
        QCOMPARE(spies.finished.count(), 0);
    }

    // The first line, its line end included, may be as long as the limit and no longer.
    void replyLengthIsBounded_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<int>("code");
        const int limit = RegistryReply::kMaxReplyLength;
        for (const int mode : { int(Asynchronous), int(Synchronous) }) {
            const char* name = mode == Asynchronous ? "asynchronous" : "synchronous";
            QTest::addRow("%s, at the limit", name) << mode << limit << int(ReplyOk);
            QTest::addRow("%s, one byte more", name) << mode << limit + 1 << int(ReplyNetworkError);
        }
    }
    void replyLengthIsBounded()
    {
        QFETCH(int, mode);
        QFETCH(int, lineLength);
        QFETCH(int, code);
        // "OK" and the line end take 4 characters, which leaves lineLength - 4 for the filler: a
        // length of 100 is 2 + 96 + 2.
        m_fake.setDefaultReply(QStringLiteral("OK") + QString(lineLength - 4, QLatin1Char('x')) + "\r\n");
        QScopedPointer<RegistryReply> reply(
            RegistryAccessManager().sendRequest(findRequest("long@b.c"), RegistryMode(mode)));
        Spies spies(reply.data());
        // A synchronous exchange is already over and emits no signals, so there is nothing to wait
        // for.
        if (mode == Asynchronous) {
            QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count() + spies.error.count(), 1, 10000);
            QCOMPARE(spies.finished.count(), code == ReplyOk ? 1 : 0);
        }
        QCOMPARE(int(reply->replyCode()), code);
        // Holds for the refused line as well: the text kept does not grow past the limit.
        QVERIFY(reply->getReply().size() <= RegistryReply::kMaxReplyLength);
    }

    void foreignCertificateFailsOnce()
    {
        m_fake.setMode(FakeRegistry::ForeignCa);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        // A second error(), for instance from the connection closing after the failed handshake,
        // would have arrived by the end of the barrier.
        barrier();
        QCOMPARE(spies.error.count(), 1);
        QCOMPARE(spies.finished.count(), 0);
        QCOMPARE(reply->replyCode(), ReplySslError);
        QVERIFY(!reply->hasReply());

        // barrier() has switched the fake back to Normal.
        m_fake.setMode(FakeRegistry::ForeignCa);
        // Built directly and not through the manager, so that the spies are connected before the
        // exchange runs.
        RegistryReply sync(Synchronous);
        Spies syncSpies(&sync);
        sync.sendRequest(findRequest("a@b.c"));
        QCOMPARE(sync.replyCode(), ReplySslError);
        QCOMPARE(syncSpies.error.count() + syncSpies.finished.count(), 0);
        // Neither failed exchange delivered its request: the only line the fake saw is the
        // barrier's.
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=barrier") });
    }

    void abortEmitsNothing()
    {
        m_fake.setMode(FakeRegistry::Silent);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        // Once the fake has the request, abort() is sure to hit an exchange that has been sent and
        // still waits for its answer.
        QTRY_COMPARE(m_fake.requests().size(), 1);
        QVERIFY(reply->isInProgress());
        reply->abort();
        QVERIFY(!reply->isInProgress());

        // Aborted before its queued start: it never connects.
        QScopedPointer<RegistryReply> early(RegistryAccessManager().sendRequest(findRequest("x@y.z"), Asynchronous));
        Spies earlySpies(early.data());
        early->abort();
        barrier();
        QCOMPARE(spies.finished.count() + spies.error.count(), 0);
        QCOMPARE(earlySpies.finished.count() + earlySpies.error.count(), 0);
        // The silent exchange and the barrier make two; a third would mean that the early one had
        // connected.
        QCOMPARE(m_fake.connectionCount(), 2);
    }

    void silentServerTimesOut()
    {
        m_fake.setMode(FakeRegistry::Silent);
        RegistryReply::setExchangeTimeout(300);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyNetworkError);
        QCOMPARE(spies.finished.count(), 0);

        // The synchronous wait has a setting of its own. The bound checked below is far above 20
        // ms, which leaves room for connecting and the handshake.
        RegistryReply::setSyncReplyWait(20);
        QElapsedTimer clock;
        clock.start();
        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest("s@b.c"), Synchronous));
        QCOMPARE(sync->replyCode(), ReplyNetworkError);
        QVERIFY(clock.elapsed() < 5000);
        // Both requests reached the fake, so what ran out was the wait for the answer, not the
        // connecting.
        QCOMPARE(m_fake.requests().size(), 2);
    }

    void closedConnection()
    {
        m_fake.setMode(FakeRegistry::Close);
        failsWithNetworkErrorInBothModes();
        QVERIFY(!QTest::currentTestFailed());

        // A whole line followed by the close is a reply, not an error.
        m_fake.setMode(FakeRegistry::ReplyAndClose);
        m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QScopedPointer<RegistryReply> answered(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies answeredSpies(answered.data());
        QTRY_COMPARE(answeredSpies.finished.count(), 1);
        // The close follows the line, so it has to be handled before a count of no errors means
        // anything.
        barrier();
        QCOMPARE(answeredSpies.error.count(), 0);
        QCOMPARE(answered->replyCode(), ReplyUserNotExists);
    }

    void synchronousExchange()
    {
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=sync@b.c"), QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setMode(FakeRegistry::Delay);
        // Stays below the synchronous wait of 1000 ms set in init().
        m_fake.setDelay(100);
        RegistryReply reply(Synchronous);
        Spies spies(&reply);
        reply.sendRequest(findRequest("sync@b.c"));
        QCOMPARE(reply.replyCode(), ReplyOk);
        QCOMPARE(reply.getReply(), QStringLiteral("OK: DEVICE_TYPE=pro\r\n"));
        QCOMPARE(reply.requestType(), RequestFindHomeBridge);
        QCOMPARE(reply.request().requestString(), QStringLiteral("HOMEBRIDGE_FIND: NAME=sync@b.c"));
        QCOMPARE(spies.finished.count() + spies.error.count(), 0);
    }

    // No connection for a request that cannot be sent whole, wherever it comes from.
    void unsendableRequestSendsNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // The line break would start a second command, and in the next row ", KEY=" would add a
        // parameter.
        QTest::newRow("CRLF in a value") << int(RequestFindHomeBridge) << "a@b.c\r\nGET_IP";
        QTest::newRow("parameter in a value") << int(RequestFindHomeBridge) << "a@b.c, KEY=abc";
        // The key lookup takes its address from kEmail, and only kName is filled in.
        QTest::newRow("required field missing") << int(RequestDomainUserKey) << "a@b.c";
        QTest::newRow("no type") << int(RequestNone) << "a@b.c";
    }
    void unsendableRequestSendsNothing()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QVariantMap data;
        data.insert(QLatin1String(RegistryConstants::kName), name);
        const RegistryRequest request(RegistryRequestType(type), data);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(request, Asynchronous));
        Spies spies(reply.data());
        // Even a refusal that needs no network is reported from the event loop, so spies attached
        // after sendRequest() still see it.
        QTRY_COMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyInvalidCommand);

        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(request, Synchronous));
        QCOMPARE(sync->replyCode(), ReplyInvalidCommand);
        barrier();
        QCOMPARE(spies.finished.count(), 0);
        QCOMPARE(m_fake.connectionCount(), 1);
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=barrier") });
    }

    // A registry that cannot be reached is a network error in both modes.
    void unreachableRegistry()
    {
        useRegistryPort(closedLocalPort());
        failsWithNetworkErrorInBothModes();
        // Restored before the check below, which leaves the function on failure and would keep
        // later tests on the closed port.
        useRegistryPort(m_fake.port());
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(m_fake.connectionCount(), 0);
    }

    // Replies carry members' names and home-bridge descriptions; the log holds
    // neither, whatever the reply's code and the exchange's mode.
    void repliesNeverLogged()
    {
        const QByteArray description = homeBridgeJson({ { "Host", "hidden-host.example" } });
        const QString okReply = homeBridgeFindReply(description, "FIRST_NAME=Zelphine, LAST_NAME=Quorrow, ");
        m_fake.setReply(findLine("ok@b.c"), okReply);
        m_fake.setReply(findLine("failed@b.c"), QStringLiteral("FAILED_SERVER_ERROR: FIRST_NAME=Zelphine,"));
        // Skips the 5 characters of "DATA=". The first 16 characters of what follows serve to
        // recognise the encoded description in a log line.
        const QString data = okReply.mid(okReply.indexOf(QStringLiteral("DATA=")) + 5);
        LogCapture log;
        for (const char* address : { "ok@b.c", "failed@b.c" }) {
            QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest(address), Asynchronous));
            Spies spies(reply.data());
            QTRY_COMPARE(spies.finished.count(), 1);
            // Parsing belongs to the search too: lines logged by the parser must not hold the
            // names either.
            RegistryReplyParser::parse(reply->requestType(), reply->getReply());
            QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest(address), Synchronous));
            QVERIFY(sync->getReply().contains(QStringLiteral("Zelphine")));
        }
        // Shows that the capture works; with no lines captured, the next check would pass without
        // proving anything.
        QVERIFY(!log.linesWithAny({ QStringLiteral("Received") }).isEmpty());
        QCOMPARE(log.linesWithAny({ QStringLiteral("Zelphine"), QStringLiteral("Quorrow"),
                     QStringLiteral("hidden-host"), data.left(16) }),
            QStringList());
    }

    // Quitting ends a synchronous exchange that waits for its connection (a registry host that
    // drops every packet) long before its time-out, and answers every later one at once without
    // a connection. Last: quitting holds for the rest of the process.
    void quitEndsSynchronousExchanges()
    {
        UnansweredListener unanswered;
        QVERIFY(unanswered.start());
        useRegistryPort(unanswered.port());
        // Ten minutes, against the 60 seconds allowed for the thread below: a thread that ends in
        // time was ended by quitting, not by this limit.
        RegistryReply::setExchangeTimeout(600000);
        RegistryReplyCodes code = ReplyNone;
        // A synchronous exchange blocks its thread, so it gets one of its own while this thread
        // keeps the event loop running. The code is read here only after wait() has returned, so
        // the two threads do not use it at once.
        QScopedPointer<QThread> asker(QThread::create([&code] {
            QScopedPointer<RegistryReply> reply(
                RegistryAccessManager().sendRequest(findRequest("waiting@b.c"), Synchronous));
            code = reply->replyCode();
        }));
        asker->start();
        // Quitting must come while the connection attempt is pending, as that is the wait to be
        // ended.
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.connecting(), 1, 30000);

        // quit() has no effect before exec() runs, so it is queued for the loop to call.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(asker->wait(60000));
        QCOMPARE(code, ReplyNetworkError);
        QCOMPARE(unanswered.connecting(), 0);

        // With a working registry configured again, the error can only come from having quit.
        useRegistryPort(m_fake.port());
        QScopedPointer<RegistryReply> later(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Synchronous));
        QCOMPARE(later->replyCode(), ReplyNetworkError);
        QCOMPARE(m_fake.connectionCount(), 0);
    }
};

// Supplies the application object whose event loop the asynchronous replies need.
QTEST_MAIN(TestRegistryReply)
#include "tst_registryreply.moc"
