#include "aiosmtpdserver.h"
#include "fakeregistrysetup.h"
#include "protocols/qxtsmtp.h"
#include "share/registry/registryreply.h"
#include "smtpjobrecorder.h"
#include "smtptestsupport.h"

#include <QSslSocket>
#include <QtTest>

namespace {
const int kProfile = 3;
const QString kFrom = QStringLiteral("Ann Sender <sender@outside.example>");
} // namespace

// The SMTP client and job against a real server: aiosmtpd, STARTTLS required before AUTH.
class TestSmtpAiosmtpd : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    AiosmtpdServer m_server;

    SmtpProtocolManager* makeJob(const QString& password)
    {
        auto* job = new SmtpProtocolManager(kProfile, this);
        job->setHost(QStringLiteral("127.0.0.1"));
        job->setPort(m_server.port());
        job->setLogin(QString::fromLatin1(AiosmtpdServer::kUser));
        job->setPassword(password);
        job->setConnectionType(ProtocolManager::StartTls);
        job->setCommand(SmtpProtocolManager::Send);
        return job;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // Three messages in one session, each received exactly as its content file holds it.
    void threeMessagesInOneSession()
    {
        QList<MimeMessage> messages;
        QList<QByteArray> contents;
        for (int i = 1; i <= 3; ++i) {
            MimeMessage message = outgoingMessage(kProfile, 100 + i, kFrom, QStringLiteral("message %1").arg(i));
            bool built = false;
            // Built once here to read it; the job reuses the same file.
            const QxtMailMessage envelope = message.mailMessage(&built);
            QVERIFY(built);
            contents << readContentFile(envelope.contentFilePath());
            QVERIFY(!contents.last().isEmpty());
            messages << message;
        }
        const int before = m_server.messageCount();
        SmtpProtocolManager* job = makeJob(QString::fromLatin1(AiosmtpdServer::kPassword));
        SmtpJobRecorder recorder(job);
        job->setMimeMessage(messages.at(0));
        job->start();
        job->addToQueue(messages.at(1));
        job->addToQueue(messages.at(2));
        QVERIFY(recorder.waitFor("disconnected", 30000));
        QCOMPARE(recorder.events, (QStringList { "connected", "authenticated", "sent 102", "sent 103", "sent 101",
                                      "disconnected" }));
        QCOMPARE(m_server.messageCount(), before + 3);
        QCOMPARE(m_server.message(before), contents.at(1));
        QCOMPARE(m_server.message(before + 1), contents.at(2));
        QCOMPARE(m_server.message(before + 2), contents.at(0));
        QCOMPARE(m_server.recipients(before), (QStringList { "to@outside.example", "cc@outside.example" }));
        delete job;
    }

    void wrongPassword()
    {
        SmtpProtocolManager* job = makeJob(QStringLiteral("not the password"));
        SmtpJobRecorder recorder(job);
        job->setMimeMessage(outgoingMessage(kProfile, 200, kFrom, QStringLiteral("never")));
        const int before = m_server.messageCount();
        job->start();
        QVERIFY(recorder.waitFor(QStringLiteral("authError %1").arg(kProfile), 30000));
        QCOMPARE(recorder.events, (QStringList { "connected", "error 4", QStringLiteral("authError %1").arg(kProfile) }));
        QCOMPARE(m_server.messageCount(), before);
        delete job;
    }

    // 50 MB with lines that begin with "." arrives intact.
    void largeMessage()
    {
        QByteArray content = sampleContent("large");
        QByteArray line;
        for (int i = 0; i < 900; ++i) {
            line += char('A' + i % 26);
        }
        const QByteArray block = (line + "\r\n").repeated(100) + ". dot line\r\n..\r\n";
        while (content.size() < 50 * 1024 * 1024) {
            content += block;
        }
        const QString path = QDir::current().filePath(QStringLiteral("out_large"));
        QVERIFY(writeContentFile(path, content));
        QxtSmtp client;
        connect(client.sslSocket(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), client.sslSocket(),
            qOverload<>(&QSslSocket::ignoreSslErrors));
        client.setUsername(AiosmtpdServer::kUser);
        client.setPassword(AiosmtpdServer::kPassword);
        QxtMailMessage envelope;
        envelope.setSender(kFrom);
        envelope.addRecipient(QStringLiteral("big@outside.example"), QxtMailMessage::To);
        envelope.setContentFilePath(path);
        client.send(envelope);
        QSignalSpy sent(&client, &QxtSmtp::mailSent);
        const int before = m_server.messageCount();
        QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), m_server.port()));
        QVERIFY(sent.wait(60000));
        QCOMPARE(m_server.messageCount(), before + 1);
        const QByteArray received = m_server.message(before);
        QCOMPARE(received.size(), content.size());
        QVERIFY(received == content);
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestSmtpAiosmtpd)
#include "tst_smtpaiosmtpd.moc"
