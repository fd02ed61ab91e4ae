#include "fakeregistrysetup.h"
#include "share/registry/registryaccessmanager.h"
#include "share/registry/registryconstants.h"

#include <QtTest>

using namespace BrevantMail;

namespace {
RegistryRequest findRequest(const QString& address)
{
    QVariantMap data;
    data.insert(QLatin1String(RegistryConstants::kName), address);
    return RegistryRequest(RequestFindHomeBridge, data);
}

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
        m_fake.setMode(FakeRegistry::Normal);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("barrier"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.finished.count() + spies.error.count(), 1);
    }

private slots:
    void initTestCase() { QVERIFY(useFakeRegistry(m_fake)); }

    void init()
    {
        m_fake.setMode(FakeRegistry::Normal);
        m_fake.setFragmentGap(40);
        m_fake.setDefaultReply(QStringLiteral("FAILED_INVALID_COMMAND"));
        m_fake.clearRecords();
        RegistryReply::setExchangeTimeout(10000);
        RegistryReply::setSyncReplyWait(1000);
    }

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
        QTRY_COMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.error.count(), 0);
        QCOMPARE(int(reply->replyCode()), code);
        QCOMPARE(reply->getReply(), replyText + QStringLiteral("\r\n"));
        QCOMPARE(RegistryReply::replyCodeToString(reply->replyCode()), codeText);
        QCOMPARE(reply->isReplyPossitive(), code == 1);
        QCOMPARE(reply->hasReply(), code != 11);
        QVERIFY(!reply->isInProgress());
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=prefix@b.c") });
        reply->deleteLater();
    }

    void codeTextsOutsideTable()
    {
        QVERIFY(RegistryReply::replyCodeToString(ReplyNone).isEmpty());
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
        QTRY_COMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.error.count(), 0);
        QCOMPARE(reply->replyCode(), ReplyOk);
        QCOMPARE(reply->getReply(), text + QStringLiteral("\r\n"));
    }

    // Each part of an unfinished line gives the reply the full time again:
    // the parts together take longer than one time-out.
    void partialReplyRestartsTimer()
    {
        m_fake.setDefaultReply(QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setMode(FakeRegistry::Fragments);
        m_fake.setFragmentGap(600);
        RegistryReply::setExchangeTimeout(1000);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count() + spies.error.count(), 1, 10000);
        QCOMPARE(spies.finished.count(), 1);
        QVERIFY(clock.elapsed() >= 1100);
        QCOMPARE(reply->replyCode(), ReplyOk);
    }

    void foreignCertificateFailsOnce()
    {
        m_fake.setMode(FakeRegistry::ForeignCa);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        barrier();
        QCOMPARE(spies.error.count(), 1);
        QCOMPARE(spies.finished.count(), 0);
        QCOMPARE(reply->replyCode(), ReplySslError);
        QVERIFY(!reply->hasReply());

        m_fake.setMode(FakeRegistry::ForeignCa);
        RegistryReply sync(Synchronous);
        Spies syncSpies(&sync);
        sync.sendRequest(findRequest("a@b.c"));
        QCOMPARE(sync.replyCode(), ReplySslError);
        QCOMPARE(syncSpies.error.count() + syncSpies.finished.count(), 0);
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=barrier") });
    }

    void abortEmitsNothing()
    {
        m_fake.setMode(FakeRegistry::Silent);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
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

        RegistryReply::setSyncReplyWait(20);
        QElapsedTimer clock;
        clock.start();
        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest("s@b.c"), Synchronous));
        QCOMPARE(sync->replyCode(), ReplyNone);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(m_fake.requests().size(), 2);
    }

    void closedConnection()
    {
        m_fake.setMode(FakeRegistry::Close);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyNetworkError);

        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Synchronous));
        QCOMPARE(sync->replyCode(), ReplyNone);

        // A whole line followed by the close is a reply, not an error.
        m_fake.setMode(FakeRegistry::ReplyAndClose);
        m_fake.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        QScopedPointer<RegistryReply> answered(RegistryAccessManager().sendRequest(findRequest("a@b.c"), Asynchronous));
        Spies answeredSpies(answered.data());
        QTRY_COMPARE(answeredSpies.finished.count(), 1);
        barrier();
        QCOMPARE(answeredSpies.error.count(), 0);
        QCOMPARE(answered->replyCode(), ReplyUserNotExists);
    }

    void synchronousExchange()
    {
        m_fake.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=sync@b.c"), QStringLiteral("OK: DEVICE_TYPE=pro"));
        m_fake.setMode(FakeRegistry::Delay);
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

    // An incomplete request still goes out, as a bare line end.
    void incompleteRequestSendsEmptyLine()
    {
        QScopedPointer<RegistryReply> reply(
            RegistryAccessManager().sendRequest(RegistryRequest(RequestDomainUserKey), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.finished.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyInvalidCommand);
        QCOMPARE(m_fake.requests(), QStringList { QString() });
    }

    void craftedAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("CRLF") << "a@b.c\r\nGET_IP";
        QTest::newRow("parameter") << "a@b.c, KEY=abc";
    }
    void craftedAddressSendsNothing()
    {
        QFETCH(QString, address);
        QScopedPointer<RegistryReply> reply(RegistryAccessManager().sendRequest(findRequest(address), Asynchronous));
        Spies spies(reply.data());
        QTRY_COMPARE(spies.error.count(), 1);
        QCOMPARE(reply->replyCode(), ReplyInvalidCommand);

        QScopedPointer<RegistryReply> sync(RegistryAccessManager().sendRequest(findRequest(address), Synchronous));
        QCOMPARE(sync->replyCode(), ReplyInvalidCommand);
        barrier();
        QCOMPARE(spies.finished.count(), 0);
        QCOMPARE(m_fake.connectionCount(), 1);
        QCOMPARE(m_fake.requests(), QStringList { QStringLiteral("HOMEBRIDGE_FIND: NAME=barrier") });
    }
};

QTEST_MAIN(TestRegistryReply)
#include "tst_registryreply.moc"
