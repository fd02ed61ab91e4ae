/*
 * Fetches from and deletes on a Dovecot server that the test starts and fills itself. The setup
 * stores twenty messages and keeps the form in which they should come back; the fetch compares the
 * files with that and notes the ids it was given. The deletion uses those ids, so the order of the
 * slots matters: it cannot run alone or before the fetch.
 */
#include "dovecotserver.h"
#include "pop3jobrecorder.h"
#include "testfiles.h"

#include <QSet>
#include <QtTest>

// The standard part of the POP3 job against a real server.
class TestPop3Dovecot : public QObject
{
    Q_OBJECT

private:
    DovecotServer m_server;
    QList<QByteArray> m_served; // each message as the server sends it
    QStringList m_uids;

    // The server sends every line with CR LF.
    static QByteArray crlf(const QByteArray& text)
    {
        QByteArray out;
        out.reserve(text.size() + text.size() / 8);
        for (int i = 0; i < text.size(); ++i) {
            // A CR is added only where it is lacking: "a\r\nb\n" becomes "a\r\nb\r\n". A line feed
            // at the very start has nothing before it and gets one too.
            if (text.at(i) == '\n' && (i == 0 || text.at(i - 1) != '\r')) {
                out += '\r';
            }
            out += text.at(i);
        }
        return out;
    }

    static void fill(Pop3JobRecorder* run)
    {
        run->job.setLogin(DovecotServer::kUser);
        run->job.setPassword(DovecotServer::kPassword);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QByteArray big = "Subject: large\n\n";
        const QByteArray line = QByteArray(75, 'x') + "\n";
        // A round adds 76 + 26 = 102 bytes, so the 5 MB hold some 51,400 lines whose leading dot
        // is doubled on the wire and must be restored.
        while (big.size() < 5 * 1024 * 1024) {
            big += line;
            big += ".line starting with a dot\n";
        }
        for (int i = 0; i < 20; ++i) {
            QByteArray message;
            // After the large message, odd numbers have bare line feeds and lines of dots only,
            // and even ones have CR LF and a blank line at the end, which must not be lost.
            if (i == 0) {
                message = big;
            } else if (i % 2) {
                message = "Subject: lf " + QByteArray::number(i) + "\n\n.\n..\nbody\n";
            } else {
                message = "Subject: crlf " + QByteArray::number(i) + "\r\n\r\n. dot\r\nend\r\n\r\n";
            }
            QVERIFY(m_server.addMessage(message));
            m_served.append(crlf(message));
        }
    }

    void fetchesEveryMessageThenNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("STLS") << int(ProtocolManager::StartTls);
        QTest::newRow("SSL from the first byte") << int(ProtocolManager::SslTls);
    }
    void fetchesEveryMessageThenNothing()
    {
        QFETCH(int, type);
        const auto connection = ProtocolManager::ConnectionType(type);
        const bool ssl = connection == ProtocolManager::SslTls;
        Pop3JobRecorder run(ssl ? m_server.pop3sPort() : m_server.pop3Port(), connection);
        fill(&run);
        run.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(run.run(60000));
        QCOMPARE(run.events.first(), QString("connected"));
        QCOMPARE(run.events.last(), QString("disconnected"));
        QCOMPARE(run.files.size(), 20);
        QList<QByteArray> fetched;
        for (const QString& path : qAsConst(run.files)) {
            fetched.append(readFile(path));
            QFile::remove(path);
        }
        // Both lists are sorted because the order of arrival is not what is tested. Equal lists
        // still mean that nothing is missing, doubled or changed.
        std::sort(fetched.begin(), fetched.end());
        QList<QByteArray> served = m_served;
        std::sort(served.begin(), served.end());
        QVERIFY(fetched == served);
        // Cleared for each row, so that the ids of the last fetch are left for the deletion.
        m_uids.clear();
        for (const QString& event : qAsConst(run.events)) {
            if (event.startsWith("received ")) {
                m_uids << event.mid(9);
            }
        }

        // A second session that knows all the ids must log in, find nothing to fetch and leave.
        Pop3JobRecorder again(ssl ? m_server.pop3sPort() : m_server.pop3Port(), connection);
        fill(&again);
        again.job.setUuidsList(m_uids);
        again.job.setCommand(Pop3ProtocolManager::FetchNew);
        QVERIFY(again.run());
        QCOMPARE(again.events, QStringList({ "connected", "authenticated", "finished", "disconnected" }));
    }

    void deletesOnTheServer()
    {
        QVERIFY(m_uids.size() == 20);
        Pop3JobRecorder run(m_server.pop3Port());
        fill(&run);
        run.job.setCommand(Pop3ProtocolManager::DeleteFromServer);
        run.job.setDeleteUidList(m_uids.mid(0, 2));
        QVERIFY(run.run());
        // The last report is "disconnected", so the deletion is the one before it.
        QCOMPARE(run.events.at(run.events.size() - 2), "deletedFromServer " + m_uids.mid(0, 2).join(','));
        QCOMPARE(m_server.messageCount(), 18);
    }

    void wrongPasswordIsAnAuthenticationError()
    {
        Pop3JobRecorder run(m_server.pop3Port());
        run.job.setLogin(DovecotServer::kUser);
        run.job.setPassword("wrong");
        QVERIFY(run.run());
        // The 7 is the recorder's profile id. run() stops at the error, yet the authError that
        // comes with it is already noted by then.
        QCOMPARE(run.events, QStringList({ "connected", "error 4", "authError 7" }));
    }
};

QTEST_GUILESS_MAIN(TestPop3Dovecot)
#include "tst_pop3dovecot.moc"
