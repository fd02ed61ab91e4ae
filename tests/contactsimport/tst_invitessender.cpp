/*
 * Runs the invitation sender against a fake registry that records requests and answers as each
 * test tells it. Addresses go out in batches of up to twenty, one line for each batch, and the
 * recorded lines are compared with ones built by line(). Retrying, giving up, refused input and
 * the cleaning of the sender's name are covered too. The tests share one registry, whose records
 * and default reply init() resets before each of them.
 */
#include "contactsimport/invitessender.h"
#include "fakeregistrysetup.h"
#include "share/registry/registryreply.h"
#include "trywait.h"

#include <QtTest>

using BrevantMail::RegistryReply;

namespace {
QStringList addresses(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i) {
        list << QStringLiteral("friend%1@outside.example").arg(i);
    }
    return list;
}

// Semicolons join the addresses and a comma ends the name, so neither may occur inside the values:
// refused() expects an address with a semicolon to be turned down, registryName() a comma to be
// dropped.
QString line(const QString& from, const QStringList& to)
{
    return QStringLiteral("SEND_BULK_INVITE: FROM=%1, TO=%2").arg(from, to.join(QLatin1Char(';')));
}
} // namespace

class TstInvitesSender : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;

    // The lines the registry received, without their line ends, in any order (the batches race).
    QStringList received() const
    {
        QStringList lines;
        for (QString request : m_registry.requests()) {
            lines << request.remove(QStringLiteral("\r\n"));
        }
        lines.sort();
        return lines;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<RegistryReply*>();
        QVERIFY(useFakeRegistry(m_registry));
    }

    // Runs before each test function and each data row, so a failing reply set by one test does
    // not reach the next. The mode is not reset here; a test that changes it has to set it back.
    void init()
    {
        m_registry.clearRecords();
        m_registry.setDefaultReply(QStringLiteral("OK"));
    }

    void batchesOfTwenty_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("20") << 20;
        QTest::newRow("21") << 21;
        QTest::newRow("41") << 41;
    }
    void batchesOfTwenty()
    {
        QFETCH(int, count);
        const QStringList emails = addresses(count);
        InvitesSender sender;
        QSignalSpy progress(&sender, &InvitesSender::progressChanged);
        QSignalSpy sent(&sender, &InvitesSender::allSent);
        QVERIFY(sender.send(QStringLiteral("Ann Lee"), emails));
        // Rounds up: 20 addresses give 39 / 20 = 1 batch, 21 give 40 / 20 = 2, and 41 give 60 / 20
        // = 3.
        QCOMPARE(sender.total(), (count + 19) / 20);
        QVERIFY(sent.wait(kTryWaitMs));
        QCOMPARE(sent.count(), 1);
        QCOMPARE(progress.count(), sender.total());
        QCOMPARE(progress.last().at(0).toInt(), sender.total());
        QStringList expected;
        for (int start = 0; start < count; start += 20) {
            expected << line(QStringLiteral("Ann Lee"), emails.mid(start, 20));
        }
        expected.sort();
        QCOMPARE(received(), expected);
        QCOMPARE(sender.outstanding(), 0);
    }

    void retrySendsTheSameLine()
    {
        m_registry.setDefaultReply(QStringLiteral("FAILED_SERVER_ERROR"));
        const QStringList emails = addresses(21);
        InvitesSender sender;
        QList<QPair<RegistryReply*, QString>> failures;
        connect(&sender, &InvitesSender::batchFailed, this,
            [&](RegistryReply* reply, const QString& text) { failures.append({ reply, text }); });
        QSignalSpy sent(&sender, &InvitesSender::allSent);
        // Non-ASCII letters travel as their UTF-8 bytes.
        QVERIFY(sender.send(QString::fromUtf8("J\xc3\xb6rg \xd0\x96"), emails));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, 10000);
        QCOMPARE(failures.first().second, QStringLiteral("FAILED_SERVER_ERROR"));
        const QStringList first = received();
        QCOMPARE(first.size(), 2);
        // Each UTF-8 byte shows up as one Latin-1 character in the recorded line, so the expected
        // name is decoded that way. mid(20) is the second batch, the 21st address alone.
        QVERIFY(first.contains(line(QString::fromLatin1("J\xc3\xb6rg \xd0\x96"), emails.mid(20))));

        m_registry.clearRecords();
        m_registry.setDefaultReply(QStringLiteral("OK"));
        const QPair<RegistryReply*, QString> failed = failures.takeFirst();
        // Either batch may have failed first, so the expected line is taken from the reply itself,
        // before the reply is handed to retry().
        const QString failedLine = failed.first->request().requestString();
        sender.retry(failed.first);
        // The retry stands in for the failed batch.
        QCOMPARE(sender.outstanding(), 2);
        // Only the retried batch is sent again. The other failed one waits, still counted as
        // outstanding, for its own retry.
        QTRY_COMPARE_WITH_TIMEOUT(m_registry.requests().size(), 1, 10000);
        QCOMPARE(received(), QStringList { failedLine });
        sender.retry(failures.takeFirst().first);
        QVERIFY(sent.wait(kTryWaitMs));
        QCOMPARE(received().size(), 2);
        QCOMPARE(received(), first);
    }

    void transportFailureIsReported()
    {
        m_registry.setMode(FakeRegistry::Close);
        InvitesSender sender;
        QSignalSpy failed(&sender, &InvitesSender::batchFailed);
        QVERIFY(sender.send(QStringLiteral("Ann"), addresses(2)));
        QVERIFY(failed.wait(kTryWaitMs));
        // The failure text here is the reply code's name, not an answer from the registry as in
        // the retry test.
        QCOMPARE(failed.first().at(1).toString(), RegistryReply::replyCodeToString(
            failed.first().at(0).value<RegistryReply*>()->replyCode()));
        QVERIFY(!failed.first().at(1).toString().isEmpty());
        // Giving up aborts what is left: nothing more is reported.
        sender.cancel();
        QCOMPARE(sender.outstanding(), 0);
        m_registry.setMode(FakeRegistry::Normal);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("emails");
        // One bad address refuses the whole list, the good one included. The CR LF would end the
        // line and make GET_IP a request of its own.
        QTest::newRow("line break in an address")
            << "Ann" << QStringList { "a@x.org", "b@x.org\r\nGET_IP" };
        QTest::newRow("LF in an address") << "Ann" << QStringList { "b@x.org\nc@y.org" };
        QTest::newRow("separator in an address") << "Ann" << QStringList { "a@x.org;b@y.org" };
        QTest::newRow("name with the address") << "Ann" << QStringList { "Bob <b@x.org>" };
        QTest::newRow("empty address") << "Ann" << QStringList { "" };
        QTest::newRow("no addresses") << "Ann" << QStringList();
        // Control characters are dropped from a name, which leaves nothing here to send.
        QTest::newRow("name of control characters only") << "\r\n\t" << QStringList { "a@x.org" };
    }
    void refused()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, emails);
        InvitesSender sender;
        QVERIFY(!sender.send(from, emails));
        QCOMPARE(sender.outstanding(), 0);
        QCOMPARE(m_registry.connectionCount(), 0);
    }

    void registryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << "Ann Lee" << "Ann Lee";
        QTest::newRow("line break and tab dropped") << "Ann\r\nLee\t" << "AnnLee";
        QTest::newRow("comma dropped") << "Lee, Ann" << "Lee Ann";
        QTest::newRow("UTF-8 bytes") << QString::fromUtf8("\xc3\xb6") << QString::fromLatin1("\xc3\xb6");
        // Both bytes of U+0085, C2 and 85, have to go. The literal is split because b is a hex
        // digit and would otherwise join the escape before it.
        QTest::newRow("C1 control dropped") << QString::fromUtf8("a\xc2\x85" "b") << "ab";
    }
    void registryName()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QCOMPARE(InvitesSender::registryName(name), sent);
    }
};

QTEST_GUILESS_MAIN(TstInvitesSender)
#include "tst_invitessender.moc"
