/*
 * Drives an SMTP client over a local connection against a scripted fake server and compares what
 * both sides saw. A test scripts the server, usually queues messages, then connects and waits for
 * an expected entry in the recorder's event list. That list gives the order of the client's
 * signals, while the server gives the raw bytes and the messages it took. init() builds server,
 * client and recorder anew for each test, so message ids start at 1 again, while one fake registry
 * serves them all. Scripts must be set before connecting, because the greeting starts the
 * exchange.
 */
#include "fakeregistrysetup.h"
#include "fakesmtpserver.h"
#include "logcapture.h"
#include "protocols/qxtsmtp.h"
#include "protocols/smtpreplyreader.h"
#include "share/registry/registryreply.h"
#include "smtptestsupport.h"
#include "testpki.h"
#include "trywait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

namespace {
const char* const kTo = "To One <to@outside.example>";
const char* const kCc = "cc@brevant.example";
const char* const kBcc = "bcc@outside.example";
// A run of one letter is easy to search for, so a leak into the log shows up as a plain substring.
const QByteArray kKey(64, 'a');

// Every report of a client, in the order emitted.
class SmtpRecorder : public QObject
{
public:
    // Each signal becomes one string, so a test can compare a whole session with a single list.
    // The recorder is the context object of every connection, so deleting it also ends the
    // connections, and lambdas alone need no Q_OBJECT here.
    explicit SmtpRecorder(QxtSmtp* client)
    {
        connect(client, &QxtSmtp::serverAnswered, this, [this] { events << "answered"; });
        connect(client, qOverload<const QByteArray&>(&QxtSmtp::connectionFailed), this,
            [this](const QByteArray& msg) { events << "connectionFailed " + msg; });
        connect(client, qOverload<const QByteArray&>(&QxtSmtp::encryptionFailed), this,
            [this](const QByteArray& msg) { events << "encryptionFailed " + msg; });
        connect(client, &QxtSmtp::authenticated, this, [this] { events << "authenticated"; });
        connect(client, qOverload<const QByteArray&>(&QxtSmtp::authenticationFailed), this,
            [this](const QByteArray& msg) { events << "authenticationFailed " + msg; });
        connect(client, qOverload<int, const QString&, const QByteArray&>(&QxtSmtp::senderRejected), this,
            [this](int id, const QString& address, const QByteArray&) {
                events << QStringLiteral("senderRejected %1 %2").arg(id).arg(address);
            });
        connect(client, qOverload<int, const QString&, const QByteArray&>(&QxtSmtp::recipientRejected), this,
            [this](int id, const QString& address, const QByteArray&) {
                events << QStringLiteral("recipientRejected %1 %2").arg(id).arg(address);
            });
        // The message text is the whole reply line with its code, so a refused transfer shows the
        // number twice: "mailFailed 1 554 554 5.3.4 no". Failures found by the client itself carry
        // its own codes, such as 1 or -1.
        connect(client, qOverload<int, int, const QByteArray&>(&QxtSmtp::mailFailed), this,
            [this](int id, int code, const QByteArray& msg) {
                events << QStringLiteral("mailFailed %1 %2 %3").arg(id).arg(code).arg(QString::fromLatin1(msg));
            });
        // The signal passes the uid first; the entry puts the message id first like the other
        // reports.
        connect(client, &QxtSmtp::hbMailSent, this,
            [this](const QString& uid, int id) { events << QStringLiteral("hbMailSent %1 %2").arg(id).arg(uid); });
        connect(client, &QxtSmtp::mailSent, this, [this](int id) { events << QStringLiteral("mailSent %1").arg(id); });
        connect(client, &QxtSmtp::finished, this, [this] { events << "finished"; });
        connect(client, &QxtSmtp::disconnected, this, [this] { events << "disconnected"; });
    }

    QStringList events;
};
} // namespace

class TestQxtSmtp : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    // Declared in the order in which they depend on each other, so the implicit destruction also
    // runs from recorder to client to server.
    QScopedPointer<FakeSmtpServer> m_server;
    QScopedPointer<QxtSmtp> m_client;
    QScopedPointer<SmtpRecorder> m_recorder;

    // Refers to the current recorder's list. A reference kept across init() or cleanup() would
    // dangle, since both replace or delete the recorder.
    QStringList& events() { return m_recorder->events; }

    // A plain session (no TLS wanted) against the fake, credentials set.
    void connectClient(bool wantTls = false)
    {
        // Messages meant to go out right after the login must be queued before this call. A
        // failing QVERIFY in here leaves just this helper; the calling test runs on and fails at
        // its next wait.
        m_client->setUsername(FakeSmtpServer::kUser);
        m_client->setPassword(FakeSmtpServer::kPassword);
        m_client->setStartTlsDisabled(!wantTls);
        QVERIFY(m_client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_server->serverPort()));
    }

    // Writes into the current directory and returns the full path, or an empty string if writing
    // fails. The file name matters for resumable transfers, where it is sent as the UID.
    QString contentFile(const QString& name, const QByteArray& content)
    {
        const QString path = QDir::current().filePath(name);
        if (!writeContentFile(path, content)) {
            return QString();
        }
        return path;
    }

    // One recipient of each kind, added in the order in which the RCPT commands are expected.
    // Without a key no RCPT carries a KEY parameter.
    QxtMailMessage envelope(const QString& contentPath, const QByteArray& key = QByteArray())
    {
        QxtMailMessage message;
        message.setSender(QStringLiteral("Ann Sender <sender@outside.example>"));
        message.addRecipient(QString::fromLatin1(kTo), QxtMailMessage::To);
        message.addRecipient(QString::fromLatin1(kCc), QxtMailMessage::Cc);
        message.addRecipient(QString::fromLatin1(kBcc), QxtMailMessage::Bcc);
        message.setContentFilePath(contentPath);
        message.setKey(key);
        return message;
    }

    // Matches a whole entry, not a part of it: "mailFailed" alone would not find "mailFailed 1 554
    // ...". Entries recorded before the call count too, so a test that waits twice for the same
    // event needs a new recorder in between.
    bool waitFor(const QString& event)
    {
        return TryWait::until([this, &event] { return events().contains(event); }, 60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        // The one registered address in a foreign domain. envelopeAndKey() relies on it to show
        // that membership, not the domain alone, decides whether the key is sent.
        m_registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=pro@outside.example"),
            QStringLiteral("OK: DEVICE_TYPE=pro, HIPAA=false"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
    }

    // Qt Test calls this before each test function and each data row. The server must listen
    // before a client can be given its port, and the recorder comes last because it needs the
    // client. If the server fails to start, Qt Test does not run the test itself.
    void init()
    {
        m_server.reset(new FakeSmtpServer);
        QVERIFY(m_server->start());
        m_client.reset(new QxtSmtp);
        m_recorder.reset(new SmtpRecorder(m_client.data()));
    }

    // Reverse order of init(): the recorder stops listening before the client goes, and the client
    // goes before the server it may still be connected to.
    void cleanup()
    {
        m_recorder.reset();
        m_client.reset();
        m_server.reset();
    }

    void replyReaderCutsLinesAtAnyByte()
    {
        const QByteArray bytes = "220-first\r\n220 second\r\n250\r\nbare\nstill\r\n";
        // The 40 bytes give 41 cuts. At 0 and 40 one of the two reads is empty; at 10 the cut
        // falls between the CR and the LF of the first line, which must still count as one line
        // end.
        for (int cut = 0; cut <= bytes.size(); ++cut) {
            SmtpReplyReader reader;
            // feed() returns just the lines completed by that read and keeps the rest, so the two
            // results joined must be the same four lines for every cut.
            QList<SmtpReplyLine> lines = reader.feed(bytes.left(cut));
            lines += reader.feed(bytes.mid(cut));
            QCOMPARE(lines.size(), 4);
            QVERIFY(lines.at(0).continues);
            QCOMPARE(lines.at(0).text, QByteArray("first"));
            QVERIFY(!lines.at(1).continues);
            // A code with neither separator nor text is a complete, final reply line.
            QCOMPARE(lines.at(2).number(), 250);
            QVERIFY(!lines.at(2).continues);
            // A lone LF does not end a line. As the line does not start with a code, its number
            // reads as -1.
            QCOMPARE(lines.at(3).line, QByteArray("bare\nstill"));
            QCOMPARE(lines.at(3).number(), -1);
        }
        SmtpReplyReader reader;
        // One byte over the limit with no line end in sight: the reader must give up instead of
        // buffering on.
        reader.feed(QByteArray(SmtpReplyReader::kMaxLineLength + 1, 'x'));
        QVERIFY(reader.failed());
    }

    // EHLO goes out once, after the last greeting line, with an address literal.
    void greeting_data()
    {
        QTest::addColumn<QList<QByteArray>>("greeting");
        QTest::addColumn<bool>("split");
        // The hyphen after the code marks a line with more to follow, so the client has to hold
        // its EHLO back until "220 ready".
        QTest::newRow("two lines") << QList<QByteArray> { "220-fake.smtp ESMTP", "220 ready" } << false;
        QTest::newRow("two lines, byte by byte") << QList<QByteArray> { "220-fake.smtp", "220 ready" } << true;
        QTest::newRow("code only") << QList<QByteArray> { "220" } << false;
    }

    // With nothing queued, "finished" comes before "authenticated", the reverse of a session with
    // mail. The list is compared right after the wait for "finished", so both reports must come
    // without a return to the wait between them.
    void greeting()
    {
        QFETCH(QList<QByteArray>, greeting);
        QFETCH(bool, split);
        m_server->setGreeting(greeting);
        m_server->setSplitWrites(split);
        connectClient();
        QVERIFY(waitFor("finished"));
        QCOMPARE(events(), (QStringList { "answered", "finished", "authenticated" }));
        static const QRegularExpression ehlo(QStringLiteral("^EHLO \\[\\d+\\.\\d+\\.\\d+\\.\\d+\\]\r\n$"));
        QVERIFY2(ehlo.match(QString::fromLatin1(m_server->received())).hasMatch(), m_server->received());
    }

    void refusedGreetingAndHelo()
    {
        m_server->setGreeting({ "554 go away" });
        connectClient();
        QVERIFY(waitFor("connectionFailed 554 go away"));
        // A refused greeting ends the session before the client writes anything, even a QUIT.
        QVERIFY(m_server->received().isEmpty());

        // A second session in the same test needs a new server, client and recorder; otherwise an
        // old "disconnected" could satisfy the wait below.
        init();
        m_server->setEhloRefused(true);
        m_server->setHeloRefused(true);
        connectClient();
        QVERIFY(waitFor("disconnected"));
        // The leading CR LF shows that HELO followed an earlier line, the refused EHLO. With both
        // refused the client sends QUIT.
        QVERIFY(m_server->received().contains("\r\nHELO ["));
        // The client closes after its QUIT without waiting for the answer: the server may read
        // the command after the client saw its own end.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->received().endsWith("QUIT\r\n"), 60000);
        QVERIFY(!events().contains("authenticated"));
    }

    // The method follows the offer (CRAM-MD5, then PLAIN, then LOGIN); the fake checks the credentials.
    void login_data()
    {
        QTest::addColumn<QByteArray>("offer");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("outcome");
        // An empty offer leaves the server's extensions as they are, and an empty command means
        // that no AUTH may be sent. The client then reports "authenticated" without any login.
        QTest::newRow("no AUTH") << QByteArray() << QByteArray(FakeSmtpServer::kPassword) << QByteArray()
                                 << "authenticated";
        // The server names LOGIN first, yet PLAIN must be chosen: the client's own preference
        // decides, not the order of the offer.
        QTest::newRow("LOGIN PLAIN") << QByteArray("AUTH LOGIN PLAIN") << QByteArray(FakeSmtpServer::kPassword)
                                     << QByteArray("AUTH PLAIN\r\n") << "authenticated";
        QTest::newRow("CRAM-MD5 PLAIN") << QByteArray("AUTH PLAIN CRAM-MD5")
                                        << QByteArray(FakeSmtpServer::kPassword) << QByteArray("AUTH CRAM-MD5\r\n")
                                        << "authenticated";
        // The method name is in lower case, so the offer has to be read without regard to case.
        QTest::newRow("LOGIN") << QByteArray("AUTH login") << QByteArray(FakeSmtpServer::kPassword)
                               << QByteArray("AUTH LOGIN\r\n") << "authenticated";
        // The spelling with an equals sign does not count as an offer, so the session goes on
        // without a login.
        QTest::newRow("AUTH=LOGIN") << QByteArray("AUTH=LOGIN") << QByteArray(FakeSmtpServer::kPassword)
                                    << QByteArray() << "authenticated";
        // Without a password the login is skipped even though a usable method is offered.
        QTest::newRow("empty password") << QByteArray("AUTH PLAIN") << QByteArray() << QByteArray()
                                        << "authenticated";
        QTest::newRow("PLAIN refused") << QByteArray("AUTH PLAIN") << QByteArray("wrong") << QByteArray("AUTH PLAIN\r\n")
                                       << "authenticationFailed 535 5.7.8 Authentication credentials invalid";
        QTest::newRow("LOGIN refused") << QByteArray("AUTH LOGIN") << QByteArray("wrong") << QByteArray("AUTH LOGIN\r\n")
                                       << "authenticationFailed 535 5.7.8 Authentication credentials invalid";
        QTest::newRow("CRAM-MD5 refused")
            << QByteArray("AUTH CRAM-MD5") << QByteArray("wrong") << QByteArray("AUTH CRAM-MD5\r\n")
            << "authenticationFailed 535 5.7.8 Authentication credentials invalid";
    }

    // Sets the credentials itself because the password comes from the data row, while
    // connectClient() uses the fixed one.
    void login()
    {
        QFETCH(QByteArray, offer);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, command);
        QFETCH(QString, outcome);
        if (!offer.isEmpty()) {
            m_server->setExtensions({ "8BITMIME", offer });
        }
        // Starts before the credentials are set, so the log is watched for the whole session.
        LogCapture logs;
        m_client->setUsername(FakeSmtpServer::kUser);
        m_client->setPassword(password);
        m_client->setStartTlsDisabled(true);
        QVERIFY(m_client->connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort()));
        QVERIFY(waitFor(outcome));
        const QByteArray received = m_server->received();
        if (command.isEmpty()) {
            QVERIFY(!received.contains("AUTH"));
        } else {
            // The command must begin a line and, since the row's text includes CR LF, end right
            // after the method name. Credentials sent on the AUTH line itself would fail here.
            QVERIFY(received.contains("\r\n" + command));
        }
        // Neither the password nor anything sent after the AUTH command reaches the log.
        QStringList secrets;
        // An empty string is part of every line, so it must not become a search word.
        if (!password.isEmpty()) {
            secrets << QString::fromLatin1(password);
        }
        if (!command.isEmpty()) {
            // Collects what followed the AUTH command, line by line, so encoded credentials are
            // searched for as well as the plain password. The check above has proved that the
            // command is there, so indexOf() cannot return -1.
            for (const QByteArray& line : received.mid(received.indexOf(command) + command.size()).split('\n')) {
                if (!line.trimmed().isEmpty()) {
                    secrets << QString::fromLatin1(line.trimmed());
                }
            }
        }
        QVERIFY(logs.linesWithAny(secrets).isEmpty());
    }

    // A session that must be encrypted never goes on in clear.
    void noStartTlsDowngrade_data()
    {
        // In the "refused" row the extension is listed, but the test gives the server no TLS
        // identity, unlike startTlsThenLoginAndMail().
        QTest::addColumn<bool>("offered");
        QTest::newRow("not offered") << false;
        QTest::newRow("refused") << true;
    }

    void noStartTlsDowngrade()
    {
        QFETCH(bool, offered);
        // AUTH and PIPELINING are offered in clear to tempt the client: a wrong fallback would
        // then show up as a login or as mail commands.
        m_server->setExtensions(offered ? QList<QByteArray> { "STARTTLS", "AUTH PLAIN", "PIPELINING" }
                                        : QList<QByteArray> { "AUTH PLAIN", "PIPELINING" });
        const QString path = contentFile(QStringLiteral("out_tls"), sampleContent("tls"));
        // Queued before connecting, so there is a message that could leak if the client went on
        // unencrypted.
        m_client->send(envelope(path));
        connectClient(true);
        QVERIFY(waitFor("disconnected"));
        // The entry ends with a message text the test does not fix, hence a search for a part of
        // it. Exactly one report is allowed.
        QVERIFY(events().filter(QStringLiteral("encryptionFailed")).size() == 1);
        const QByteArray received = m_server->received();
        QVERIFY(!received.contains("AUTH"));
        QVERIFY(!received.contains("MAIL"));
        QVERIFY(!received.contains("RCPT"));
        QVERIFY(!events().contains("authenticated"));
    }

    void startTlsThenLoginAndMail()
    {
        m_server->setTlsIdentity(TestPki::makeCertificate(QStringLiteral("fake.smtp"), { QStringLiteral("127.0.0.1") }));
        m_server->setExtensions({ "STARTTLS", "AUTH PLAIN LOGIN" });
        const QByteArray content = sampleContent("over TLS");
        m_client->send(envelope(contentFile(QStringLiteral("out_tls_ok"), content)));
        // The handshake would fail on the test's own certificate unless its errors are ignored.
        // The connection must exist before connectClient(), since the errors arise during the
        // handshake.
        connect(m_client->sslSocket(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors),
            m_client->sslSocket(), qOverload<>(&QSslSocket::ignoreSslErrors));
        connectClient(true);
        QVERIFY(waitFor("mailSent 1"));
        QVERIFY(m_client->sslSocket()->isEncrypted());
        // One EHLO in clear and one after the handshake: what was offered before encryption no
        // longer counts and has to be asked for again.
        QCOMPARE(m_server->received().count("EHLO"), 2);
        QCOMPARE(m_server->messages().size(), 1);
        QCOMPARE(m_server->messages().first().data, content);
    }

    // To, Cc, Bcc in order; the key only for addresses outside the service.
    void envelopeAndKey()
    {
        m_server->setExtensions({ "AUTH PLAIN" });
        LogCapture logs;
        QxtMailMessage message = envelope(contentFile(QStringLiteral("out_key"), sampleContent("key")), kKey);
        // A fourth recipient outside the service's domain, but known to the registry. Its RCPT
        // must go without the key, unlike that of the Bcc before it.
        message.addRecipient(QStringLiteral("Pro Member <pro@outside.example>"), QxtMailMessage::Bcc);
        m_client->send(message);
        connectClient();
        QVERIFY(waitFor("mailSent 1"));
        // value(0) gives an empty message if none arrived, so the comparisons fail instead of the
        // access going out of range.
        const FakeSmtpServer::Message received = m_server->messages().value(0);
        QCOMPARE(received.mailFrom, QByteArray("MAIL FROM:<sender@outside.example>"));
        QCOMPARE(received.recipients,
            (QList<QByteArray> { "RCPT TO:<to@outside.example> KEY=" + kKey, "RCPT TO:<cc@brevant.example>",
                "RCPT TO:<bcc@outside.example> KEY=" + kKey, "RCPT TO:<pro@outside.example>" }));
        // The client deletes the content file once the message is accepted.
        QVERIFY(!QFile::exists(message.contentFilePath()));
        QVERIFY(logs.linesWithAny({ QString::fromLatin1(kKey), QStringLiteral("Second line") }).isEmpty());
    }

    // One report for the refused recipient; RSET; the next message still goes out.
    void refusedMiddleRecipient_data()
    {
        QTest::addColumn<bool>("pipelining");
        QTest::newRow("one at a time") << false;
        QTest::newRow("pipelined") << true;
    }

    void refusedMiddleRecipient()
    {
        QFETCH(bool, pipelining);
        m_server->setExtensions(pipelining ? QList<QByteArray> { "PIPELINING" } : QList<QByteArray>());
        // The scripted refusal holds for the Cc address in any message of this session.
        m_server->setReply("RCPT TO:<cc@brevant.example>", "550 5.1.1 no such user");
        m_server->setSplitWrites(pipelining);
        const QString first = contentFile(QStringLiteral("out_first"), sampleContent("first"));
        m_client->send(envelope(first));
        QxtMailMessage second = envelope(contentFile(QStringLiteral("out_second"), sampleContent("second")));
        second = QxtMailMessage(second);
        // Takes sender and file from the second envelope but not its recipients, because the Cc
        // among them would be refused again and nothing would show that the session recovered.
        QxtMailMessage other;
        other.setSender(second.sender());
        other.addRecipient(QStringLiteral("other@outside.example"), QxtMailMessage::To);
        other.setContentFilePath(second.contentFilePath());
        m_client->send(other);
        connectClient();
        QVERIFY(waitFor("finished"));
        // One refused recipient drops the whole message: there is no "mailSent 1", although the To
        // address was not refused, and no "mailFailed 1" on top of the rejection.
        QCOMPARE(events(),
            (QStringList { "answered", "authenticated", "recipientRejected 1 cc@brevant.example", "mailSent 2",
                "finished" }));
        const QByteArray received = m_server->received();
        // With pipelining the Bcc command is already out when the refusal of the Cc is read. One
        // at a time, the client stops at the refusal and does not send it.
        QCOMPARE(received.count("RCPT TO:<bcc@outside.example>"), pipelining ? 1 : 0);
        // Every reply of the first message was read before RSET, so the second is in step.
        QCOMPARE(m_server->messages().size(), 1);
        QCOMPARE(m_server->messages().first().data, sampleContent("second"));
        // An RSET also goes out before the first message, so the last one is compared to show a
        // reset after the refusal.
        QVERIFY(received.lastIndexOf("RSET") > received.indexOf("RCPT TO:<cc@brevant.example>"));
        // The content file of a message that was not sent must stay.
        QVERIFY(QFile::exists(first));
    }

    void twoMessagesQueuedBeforeLogin()
    {
        m_client->send(envelope(contentFile(QStringLiteral("out_a"), sampleContent("a"))));
        m_client->send(envelope(contentFile(QStringLiteral("out_b"), sampleContent("b"))));
        // Messages sent before there is a connection are kept and counted; they go out after the
        // login in the order of their ids.
        QCOMPARE(m_client->pendingMessages(), 2);
        connectClient();
        QVERIFY(waitFor("finished"));
        QCOMPARE(events(), (QStringList { "answered", "authenticated", "mailSent 1", "mailSent 2", "finished" }));
        const QByteArray received = m_server->received();
        // Each message is preceded by its own RSET, the first included, so two messages make two.
        QCOMPARE(received.count("RSET\r\n"), 2);
        QVERIFY(received.indexOf("RSET") < received.indexOf("MAIL FROM"));
        // The second body must arrive as its own message, not appended to the first.
        QCOMPARE(m_server->messages().value(1).data, sampleContent("b"));
    }

    // Resumable transfer: the server's count places the file; the file goes only after a 2xx.
    void resumableTransfer_data()
    {
        QTest::addColumn<QByteArray>("rdtrReply");
        QTest::addColumn<QByteArray>("finalReply");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<bool>("fileKept");
        // Empty replies leave the server to its own answers: it reports the 1024 bytes it holds,
        // then accepts the rest.
        QTest::newRow("358 1024") << QByteArray() << QByteArray()
                                  << QStringList { "mailSent 1" } << false;
        // An id in the final reply adds a report with that id ahead of "mailSent", which still
        // follows.
        QTest::newRow("id=") << QByteArray() << QByteArray("250 2.0.0 Ok: queued id=ab12-cd34")
                             << QStringList { "hbMailSent 1 ab12-cd34", "mailSent 1" } << false;
        QTest::newRow("358 not a number") << QByteArray("358 lots of bytes") << QByteArray()
                                          << QStringList { "mailFailed 1 358 358 lots of bytes" } << true;
        // The file is little more than 3000 bytes long, so 99999 is no position in it. The client
        // has to treat this 358 as a failure and send nothing of the file.
        QTest::newRow("358 beyond the file") << QByteArray("358 99999") << QByteArray()
                                             << QStringList { "mailFailed 1 358 358 99999" } << true;
        QTest::newRow("refused") << QByteArray("554 5.3.4 no") << QByteArray()
                                 << QStringList { "mailFailed 1 554 554 5.3.4 no" } << true;
        // The body has gone out completely, but the 451 still makes it a failure and the file
        // stays.
        QTest::newRow("final reply refused") << QByteArray() << QByteArray("451 4.3.0 try later")
                                             << QStringList { "mailFailed 1 451 451 4.3.0 try later" } << true;
    }

    void resumableTransfer()
    {
        QFETCH(QByteArray, rdtrReply);
        QFETCH(QByteArray, finalReply);
        QFETCH(QStringList, reports);
        QFETCH(bool, fileKept);
        m_server->setExtensions({ "PIPELINING", "RDTR" });
        m_server->setRdtrReply(rdtrReply);
        m_server->setFinalReply(finalReply);
        QByteArray content = sampleContent("resumed");
        // Grows the file past the 1024 bytes already held. Each line carries the size so far as
        // its number, so lines differ and the last 20 bytes identify the end of the file.
        while (content.size() < 3000) {
            content += "Line of text number " + QByteArray::number(content.size()) + "\r\n";
        }
        const QString path = contentFile(QStringLiteral("out_resume"), content);
        // The server knows the partial message by the content file's name, which must match the
        // UID the client sends.
        m_server->setHeld("out_resume", 1024);
        m_client->send(envelope(path));
        connectClient();
        QVERIFY(waitFor("finished"));
        // Cuts off "answered" and "authenticated" in front and "finished" at the end. With five
        // events, mid(2, 2) leaves the two reports in between.
        QCOMPARE(events().mid(2, events().size() - 3), reports);
        QCOMPARE(QFile::exists(path), fileKept);
        QVERIFY(m_server->received().contains("RDTR UID=out_resume\r\n"));
        QVERIFY(!m_server->received().contains("DATA"));
        // Also covers the row with the refused final reply, since there the body was sent before
        // the 451.
        if (rdtrReply.isEmpty()) {
            // Only the part from byte 1024 on is sent, and RDTR takes the place of DATA
            // altogether.
            QCOMPARE(m_server->messages().value(0).data, content.mid(1024));
            // The file ends with CR LF, so the closing dot follows at once, with no extra blank
            // line.
            QVERIFY(m_server->received().endsWith(content.right(20) + ".\r\n"));
        } else {
            // A bad or refused answer to RDTR must keep the file's end off the wire.
            QVERIFY(!m_server->received().contains(content.right(20)));
        }
    }

    // The data ends correctly whatever the file's last bytes; lines that begin with "." are stuffed.
    void bodyEndingsAndDots_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("wireTail");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("ends with CR LF") << QByteArray("Subject: x\r\n\r\nbody\r\n") << QByteArray("body\r\n.\r\n")
                                         << QByteArray("Subject: x\r\n\r\nbody\r\n");
        // The closing dot must stand on a line of its own, so the client adds the missing CR LF.
        // The server's copy is therefore two bytes longer than the file.
        QTest::newRow("no final CR LF") << QByteArray("Subject: x\r\n\r\nbody") << QByteArray("body\r\n.\r\n")
                                        << QByteArray("Subject: x\r\n\r\nbody\r\n");
        // On the wire "." becomes ".." and "..two" becomes "...two"; the server takes one dot off
        // again. Unstuffed, the first of them would end the message early.
        QTest::newRow("dot lines") << QByteArray("Subject: x\r\n\r\n.\r\n..two\r\nend\r\n")
                                   << QByteArray("\r\n..\r\n...two\r\nend\r\n.\r\n")
                                   << QByteArray("Subject: x\r\n\r\n.\r\n..two\r\nend\r\n");
    }

    void bodyEndingsAndDots()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, wireTail);
        QFETCH(QByteArray, data);
        m_client->send(envelope(contentFile(QStringLiteral("out_end"), content)));
        connectClient();
        QVERIFY(waitFor("finished"));
        QVERIFY(events().contains("mailSent 1"));
        // Compares the raw end of the stream, so it also shows that nothing was sent after the
        // closing dot by the time "finished" was reported.
        QVERIFY2(m_server->received().endsWith(wireTail), m_server->received());
        QCOMPARE(m_server->messages().value(0).data, data);
    }

    // Three messages that cannot be sent must each yield one report and let the queue move on to
    // "finished".
    void messageWithoutRecipientsOrFile()
    {
        QxtMailMessage empty;
        empty.setSender(QStringLiteral("sender@outside.example"));
        m_client->send(empty);
        m_client->send(envelope(QDir::current().filePath(QStringLiteral("out_missing"))));
        // The file and the first three recipients are usable, so the address with the line break
        // alone causes the rejection. Written out, it would end the RCPT line and start an RSET
        // command.
        QxtMailMessage broken = envelope(contentFile(QStringLiteral("out_broken"), sampleContent("x")));
        broken.addRecipient(QStringLiteral("evil@outside.example>\r\nRSET"), QxtMailMessage::To);
        m_client->send(broken);
        connectClient();
        QVERIFY2(waitFor("finished"), qPrintable(events().join(QLatin1Char('|'))));
        // The first two fail on the client's side: code 1 for no recipients, -1 for a file that
        // does not open. The rejected address is reported unchanged, line break included.
        QCOMPARE(events(),
            (QStringList { "answered", "authenticated", "mailFailed 1 1 e-mail has no recipients",
                "mailFailed 2 -1 Content file can't open",
                "recipientRejected 3 evil@outside.example>\r\nRSET", "finished" }));
        QCOMPARE(m_server->received().count("RCPT TO:<evil"), 0);
    }

    // A stopped message is abandoned when its body would stream: the connection closes, no report.
    void stoppedMessage()
    {
        const QString path = contentFile(QStringLiteral("out_stop"), sampleContent("stop"));
        m_client->send(envelope(path));
        // Uses the id given to the first message sent. The stop comes before connecting, yet the
        // envelope still goes out, as the stop takes effect only when the body is due.
        m_client->stopMessages({ 1 });
        connectClient();
        QVERIFY(waitFor("disconnected"));
        // Neither body, closing dot nor QUIT follows, so the server is left without a complete
        // message to deliver.
        QVERIFY(m_server->received().endsWith("DATA\r\n"));
        // There is no "finished" either, so code waiting for the end of the queue has to watch
        // "disconnected" as well.
        QCOMPARE(events(), (QStringList { "answered", "authenticated", "disconnected" }));
        QVERIFY(QFile::exists(path));
    }
};

QTEST_MAIN(TestQxtSmtp)
#include "tst_qxtsmtp.moc"
