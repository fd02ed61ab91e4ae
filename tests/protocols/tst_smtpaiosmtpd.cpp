/*
 * Sends mail to one aiosmtpd server through SmtpProtocolManager, and in one test through QxtSmtp
 * directly, then compares what arrived with what was meant. initTestCase() starts the server once
 * and the tests share it, so received messages pile up: a test notes messageCount() before it
 * sends and uses that number as the index of its first new message. The jobs' reports are
 * collected by SmtpJobRecorder as strings and compared in order. The tests of names and subjects
 * go through sendAndRead(), where a Python script parses the stored message and answers in JSON,
 * so the headers are judged by an independent reader.
 */
#include "aiosmtpdserver.h"
#include "fakeregistrysetup.h"
#include "protocols/qxtsmtp.h"
#include "share/registry/registryreply.h"
#include "share/tools/recipientreader.h"
#include "smtpjobrecorder.h"
#include "smtptestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>
#include <QtTest>

namespace {
// Comes back in the job's reports: a refused login is recorded as "authError 3".
const int kProfile = 3;
const QString kFrom = QStringLiteral("Ann Sender <sender@outside.example>");

// "name|address" for each address of a field as Python's email package reads it.
QStringList namesAndAddresses(const QJsonValue& field)
{
    QStringList result;
    for (const QJsonValue& pair : field.toArray()) {
        result << pair.toArray().at(0).toString() + QLatin1Char('|') + pair.toArray().at(1).toString();
    }
    return result;
}
} // namespace

// The SMTP client and job against a real server: aiosmtpd, STARTTLS required before AUTH.
class TestSmtpAiosmtpd : public QObject
{
    Q_OBJECT

private:
    // Put in place by initTestCase() and kept for the whole run, as the server is; no test resets
    // either of them.
    FakeRegistry m_registry;
    AiosmtpdServer m_server;

    // Gives a job ready for setMimeMessage() and start(). The port is known only after the server
    // has started, so this must not be called before initTestCase() has done that.
    SmtpProtocolManager* makeJob(const QString& password)
    {
        // The test object is the parent, so a job is still destroyed in the end when a failed
        // check leaves a test before its own delete.
        auto* job = new SmtpProtocolManager(kProfile, this);
        job->setHost(QStringLiteral("127.0.0.1"));
        job->setPort(m_server.port());
        job->setLogin(QString::fromLatin1(AiosmtpdServer::kUser));
        job->setPassword(password);
        job->setConnectionType(ProtocolManager::StartTls);
        job->setCommand(SmtpProtocolManager::Send);
        return job;
    }

    // Sends one message through the job and reads what the server received with Python's email package.
    void sendAndRead(
        const QString& from, const QStringList& to, const QStringList& cc, const QString& subject, QJsonObject* read)
    {
        // Counts on over all calls, so each call has its own message id, from 301 up, apart from
        // the 101 to 103 and 200 used in other tests. The id is also what tells the "sent" report
        // of this message.
        static int nextId = 300;
        MimeMessage message = outgoingMessage(kProfile, ++nextId, from, subject);
        message.setToAddresses(to);
        message.setCcAddresses(cc);
        // With 5 messages received so far the new one gets index 5, which is why this count also
        // serves as the argument of messagePath() below.
        const int before = m_server.messageCount();
        SmtpProtocolManager* job = makeJob(QString::fromLatin1(AiosmtpdServer::kPassword));
        SmtpJobRecorder recorder(job);
        job->setMimeMessage(message);
        job->start();
        // A failed check in here returns from this helper only, not from the test that called it.
        // Callers must therefore ask QTest::currentTestFailed() before they use the result, which
        // is still empty in that case.
        QVERIFY(recorder.waitFor("disconnected", 30000));
        QCOMPARE(recorder.events,
            (QStringList { "connected", "authenticated", QStringLiteral("sent %1").arg(nextId), "disconnected" }));
        delete job;
        // Exactly one more: a message delivered twice would fail here, before the file is read.
        QCOMPARE(m_server.messageCount(), before + 1);

        QProcess python;
        // The script gets the path of the message as the server stored it. Its output is read as
        // one JSON object with the fields the tests look up: from, to, cc, subject, longest and
        // defects.
        python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(ADDRESS_FIELDS_SCRIPT), m_server.messagePath(before) });
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        *read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        // The reply for registry lookups that have none of their own; no test here sets any other.
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        // A static setting, so it holds for the jobs of all tests and is made before the first of
        // them.
        BrevantMail::RegistryReply::setSyncReplyWait(50);
        QString error;
        // The error text is filled in by start() and printed only when the check fails.
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // Three messages in one session, each received exactly as its content file holds it.
    void threeMessagesInOneSession()
    {
        // The two lists run in parallel: contents.at(i) is the file content of messages.at(i),
        // which has id 101 + i.
        QList<MimeMessage> messages;
        QList<QByteArray> contents;
        for (int i = 1; i <= 3; ++i) {
            MimeMessage message = outgoingMessage(kProfile, 100 + i, kFrom, QStringLiteral("message %1").arg(i));
            bool built = false;
            // Built once here to read it; the job reuses the same file.
            const QxtMailMessage envelope = message.mailMessage(&built);
            QVERIFY(built);
            contents << readContentFile(envelope.contentFilePath());
            // Without this, an empty content file and an empty received message would compare as
            // equal further down.
            QVERIFY(!contents.last().isEmpty());
            messages << message;
        }
        const int before = m_server.messageCount();
        SmtpProtocolManager* job = makeJob(QString::fromLatin1(AiosmtpdServer::kPassword));
        SmtpJobRecorder recorder(job);
        // This message is the job's current one; the other two join the queue after start(),
        // before the test's event loop has run again.
        job->setMimeMessage(messages.at(0));
        job->start();
        job->addToQueue(messages.at(1));
        job->addToQueue(messages.at(2));
        QVERIFY(recorder.waitFor("disconnected", 30000));
        // The queued messages go out ahead of the current one, so the order is 102, 103, 101. The
        // indexes below follow it: the first received is contents.at(1), the last contents.at(0).
        QCOMPARE(recorder.events, (QStringList { "connected", "authenticated", "sent 102", "sent 103", "sent 101",
                                      "disconnected" }));
        QCOMPARE(m_server.messageCount(), before + 3);
        QCOMPARE(m_server.message(before), contents.at(1));
        QCOMPARE(m_server.message(before + 1), contents.at(2));
        QCOMPARE(m_server.message(before + 2), contents.at(0));
        // The Cc address is an envelope recipient like the To address, in the order To, then Cc.
        QCOMPARE(m_server.recipients(before), (QStringList { "to@outside.example", "cc@outside.example" }));
        delete job;
    }

    // A refused login ends in an error and then a report that names the profile, and the message
    // that was set is not sent.
    void wrongPassword()
    {
        SmtpProtocolManager* job = makeJob(QStringLiteral("not the password"));
        SmtpJobRecorder recorder(job);
        job->setMimeMessage(outgoingMessage(kProfile, 200, kFrom, QStringLiteral("never")));
        // The count is compared with itself afterwards, since earlier tests may have left messages
        // on the server.
        const int before = m_server.messageCount();
        job->start();
        QVERIFY(recorder.waitFor(QStringLiteral("authError %1").arg(kProfile), 30000));
        QCOMPARE(recorder.events, (QStringList { "connected", "error 4", QStringLiteral("authError %1").arg(kProfile) }));
        QCOMPARE(m_server.messageCount(), before);
        delete job;
    }

    // Names with specials, non-ASCII text or control characters, long subjects: what the server
    // receives reads, in Python's email package, as exactly the names, addresses and subject meant,
    // with no header line over 998 octets; the envelope holds the same recipients. Recipient
    // strings made by RecipientReader::entryText() are what the recipients' field puts in for a group.
    void namesAndSubjectsAsReadersSeeThem_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("expected"); // from, then to, then cc, as "name|address"
        QTest::addColumn<QString>("expectedSubject");
        const QString eAcute = QString(QChar(0xe9));
        QStringList many;
        QStringList manyExpected;
        // Each name holds a comma, as in "Name 1, Jr.", so an unquoted one would read as two
        // entries of the address list. The sixty addresses also make a To field far longer than
        // one line may be.
        for (int i = 1; i <= 60; ++i) {
            const QString name = QStringLiteral("Name %1, Jr.").arg(i);
            const QString address = QStringLiteral("n%1@outside.example").arg(i);
            many << RecipientReader::entryText(name, address);
            manyExpected << name + QLatin1Char('|') + address;
        }
        // About 2,300 characters, so the subject has to be folded. The last word already ends in a
        // blank and the closing piece begins with one, which gives a double blank there and
        // another after "after"; folding must lose neither.
        QString words;
        for (int i = 0; i < 300; ++i) {
            words += QStringLiteral("word%1 ").arg(i);
        }
        words += QStringLiteral(" after  two blanks");

        // Both forms of recipient are mixed here: names as they stand, such as "Team: A; B", whose
        // colon and semicolon are group syntax in an address field, and names already quoted by
        // entryText(). The reader must get the same plain name from either. A bare address is
        // expected with an empty name.
        QTest::newRow("specials in names")
            << "Roe, Richard <rr@outside.example>"
            << QStringList { RecipientReader::entryText(
                                 QStringLiteral("Doe \"JD\" John"), QStringLiteral("jd@outside.example")),
                   QStringLiteral("Team: A; B <team@outside.example>"),
                   RecipientReader::entryText(QStringLiteral("Lee <Ann>, (x)"), QStringLiteral("ann@outside.example")) }
            << QStringList { RecipientReader::entryText(
                                 QStringLiteral("Back\\slash @ home"), QStringLiteral("bs@outside.example")),
                   QStringLiteral("plain@outside.example") }
            << "Re: names"
            << QStringList { "Roe, Richard|rr@outside.example", "Doe \"JD\" John|jd@outside.example",
                   "Team: A; B|team@outside.example", "Lee <Ann>, (x)|ann@outside.example",
                   "Back\\slash @ home|bs@outside.example", "|plain@outside.example" }
            << "Re: names";
        // The literal is split before the "e" because a hex escape takes in as many hex digits as
        // follow, and "e" is one. The four-byte character in the subject is a surrogate pair in a
        // QString, so encoding must not cut it in half.
        QTest::newRow("non-ASCII names and subject")
            << QStringLiteral("J%1rgen M%1ller <jm@outside.example>").arg(QChar(0xfc))
            << QStringList { QStringLiteral("M%1ller, J%1rgen <jm2@outside.example>").arg(QChar(0xfc)) }
            << QStringList { RecipientReader::entryText(
                   QStringLiteral("Zo%1 \"Z\" %2rger").arg(QChar(0xeb), QChar(0xc4)),
                   QStringLiteral("z@outside.example")) }
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e, \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 end")
            << QStringList { QStringLiteral("J%1rgen M%1ller|jm@outside.example").arg(QChar(0xfc)),
                   QStringLiteral("M%1ller, J%1rgen|jm2@outside.example").arg(QChar(0xfc)),
                   QStringLiteral("Zo%1 \"Z\" %2rger|z@outside.example").arg(QChar(0xeb), QChar(0xc4)) }
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f""e, \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 end");
        // A line break in a name or subject must not begin a header of its own. In the name CR LF
        // reads back as one blank, in the subject as two, while the NUL and the BEL in "Bob By"
        // vanish to give "BobBy". The test also compares the envelope, so a smuggled Bcc address
        // would show up there as well.
        QTest::newRow("control characters")
            << "Ann\r\nBcc: evil@outside.example <ann@outside.example>"
            << QStringList { QStringLiteral("Bob") + QChar(0) + QStringLiteral("By") + QChar(7)
                   + QStringLiteral(" <bob@outside.example>") }
            << QStringList {}
            << "Hi\r\nBcc: spy@outside.example"
            << QStringList { "Ann Bcc: evil@outside.example|ann@outside.example", "BobBy|bob@outside.example" }
            << "Hi  Bcc: spy@outside.example";
        // There is no blank to fold at, and written as it stands the line would pass the 998
        // octets allowed, so this subject needs another form on the wire that still reads back
        // unbroken.
        QTest::newRow("subject of 1,100 octets without a blank")
            << kFrom << QStringList { "to@outside.example" } << QStringList {} << QString(1100, QLatin1Char('x'))
            << QStringList { "Ann Sender|sender@outside.example", "|to@outside.example" }
            << QString(1100, QLatin1Char('x'));
        QTest::newRow("long subject with blanks, two in a row")
            << kFrom << QStringList { "to@outside.example" } << QStringList {} << words
            << QStringList { "Ann Sender|sender@outside.example", "|to@outside.example" } << words;
        // 700 characters are 1,400 octets in UTF-8, too many for a single encoded word, so the
        // text is spread over several. They must join without added blanks and without a character
        // split between two.
        QTest::newRow("long non-ASCII subject") << kFrom << QStringList { "to@outside.example" } << QStringList {}
                                                << eAcute.repeated(700)
                                                << QStringList { "Ann Sender|sender@outside.example", "|to@outside.example" }
                                                << eAcute.repeated(700);
        // The sender typed these characters, so they must arrive as typed and not be decoded by
        // the reader.
        QTest::newRow("text that looks like encoded words")
            << QStringLiteral("=?UTF-8?B?SGk=?= <hi@outside.example>") << QStringList { "to@outside.example" }
            << QStringList {} << "=?UTF-8?B?SGk=?= stays"
            << QStringList { "=?UTF-8?B?SGk=?=|hi@outside.example", "|to@outside.example" }
            << "=?UTF-8?B?SGk=?= stays";
        // 1,239 characters after trimming, so even the quoted form needs folding. trimmed() takes
        // only the last blank; the final comma stays part of the name and is expected back.
        QString longName;
        for (int i = 0; i < 150; ++i) {
            longName += QStringLiteral("Name%1, ").arg(i);
        }
        longName = longName.trimmed();
        QTest::newRow("long names: quoted and folded, or one encoded word")
            << longName + QStringLiteral(" <long@outside.example>")
            << QStringList { QString(250, QChar(0xe9)) + QStringLiteral(" x <e@outside.example>") } << QStringList {}
            << "long names"
            << QStringList { longName + QStringLiteral("|long@outside.example"),
                   QString(250, QChar(0xe9)) + QStringLiteral(" x|e@outside.example") }
            << "long names";
        QTest::newRow("sixty named recipients") << kFrom << many << QStringList {} << "many"
                                                << QStringList { "Ann Sender|sender@outside.example" } + manyExpected
                                                << "many";
    }
    void namesAndSubjectsAsReadersSeeThem()
    {
        QFETCH(QString, from);
        QFETCH(QStringList, to);
        QFETCH(QStringList, cc);
        QFETCH(QString, subject);
        QFETCH(QStringList, expected);
        QFETCH(QString, expectedSubject);
        // Doubles as the index of this row's message when the envelope recipients are read at the
        // end.
        const int before = m_server.messageCount();
        QJsonObject read;
        sendAndRead(from, to, cc, subject, &read);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Joined in the order of the expected column: from, then to, then cc.
        QStringList fields = namesAndAddresses(read.value(QStringLiteral("from")));
        fields << namesAndAddresses(read.value(QStringLiteral("to")));
        fields << namesAndAddresses(read.value(QStringLiteral("cc")));
        QCOMPARE(fields, expected);
        QCOMPARE(read.value(QStringLiteral("subject")).toString(), expectedSubject);
        // The length is printed on failure, as QVERIFY2 alone would only say that the limit was
        // passed.
        QVERIFY2(read.value(QStringLiteral("longest")).toInt() <= 998,
            qPrintable(QString::number(read.value(QStringLiteral("longest")).toInt())));
        // Python's parser notes malformed headers as defects instead of failing, so an empty list
        // is asked for explicitly.
        QCOMPARE(read.value(QStringLiteral("defects")).toArray(), QJsonArray());
        // The server was given the very recipients the header shows.
        QStringList shown;
        for (const QString& field : expected.mid(1)) {
            shown << field.section(QLatin1Char('|'), 1);
        }
        QCOMPARE(m_server.recipients(before), shown);
    }

    // A display name as the message holds it ("name <address>", the name as it stands) or as the
    // recipients' line quotes it: Python reads back exactly that name, whatever it holds.
    void displayNamesReadBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes, comma, non-ASCII") << QString::fromUtf8("\xd0\x91\xd0\xbe\xd1\x80\xd0\xb8\xd1\x81 "
                                                                       "\"\xd0\x91\xd0\xbe\", \xe6\x9d\x8e");
        QTest::newRow("quotes and comma") << QStringLiteral("Roe, Richard \"Rick\"");
        // In a quoted string a backslash escapes the next character, so each one in the name must
        // itself be escaped or it would be lost on reading.
        QTest::newRow("backslashes and colon") << QStringLiteral("C:\\Users\\ann");
        QTest::newRow("backslash before a quote") << QStringLiteral("a\\\"b");
        QTest::newRow("colon, semicolon, at") << QStringLiteral("Team: Ann; Bob @ home");
        // The name itself holds "<y>", so only the last pair of angle brackets may be taken for
        // the address.
        QTest::newRow("parentheses and brackets") << QStringLiteral("Ann (work) [x] <y>, z");
        QTest::newRow("emoji") << QString::fromUtf8("Ann \xf0\x9f\x98\x80 Lee");
        QTest::newRow("emoji and quotes") << QString::fromUtf8("\"\xf0\x9f\x98\x80\" Lee");
    }
    void displayNamesReadBackExactly()
    {
        QFETCH(QString, name);
        QJsonObject read;
        // One name takes four ways in: as it stands in From and To, quoted by entryText() in the
        // second To entry, and in Cc with no blank before the "<". All four must read back the
        // same.
        sendAndRead(name + QStringLiteral(" <from@outside.example>"),
            { name + QStringLiteral(" <to@outside.example>"),
                RecipientReader::entryText(name, QStringLiteral("q@outside.example")) },
            { name + QStringLiteral("<cc@outside.example>") }, QStringLiteral("names"), &read);
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList fields = namesAndAddresses(read.value(QStringLiteral("from")));
        fields << namesAndAddresses(read.value(QStringLiteral("to")));
        fields << namesAndAddresses(read.value(QStringLiteral("cc")));
        QCOMPARE(fields,
            (QStringList { name + QStringLiteral("|from@outside.example"), name + QStringLiteral("|to@outside.example"),
                name + QStringLiteral("|q@outside.example"), name + QStringLiteral("|cc@outside.example") }));
        QCOMPARE(read.value(QStringLiteral("defects")).toArray(), QJsonArray());
    }

    // 50 MB with lines that begin with "." arrives intact.
    void largeMessage()
    {
        QByteArray content = sampleContent("large");
        // 900 letters keep the line under the 998 octets SMTP allows, and none of these lines
        // begins with a dot.
        QByteArray line;
        for (int i = 0; i < 900; ++i) {
            line += char('A' + i % 26);
        }
        // The two short lines are the point of the block. SMTP doubles a leading dot on the wire
        // and the receiver takes one away, so ".." travels as "..." and must come back as "..". A
        // block is 90,216 bytes, so the content ends up less than one block over 50 MB.
        const QByteArray block = (line + "\r\n").repeated(100) + ". dot line\r\n..\r\n";
        while (content.size() < 50 * 1024 * 1024) {
            content += block;
        }
        const QString path = QDir::current().filePath(QStringLiteral("out_large"));
        QVERIFY(writeContentFile(path, content));
        QxtSmtp client;
        // ignoreSslErrors() works only while sslErrors is being emitted, hence the direct
        // connection within one object. Both names are overloaded, so qOverload picks the version
        // meant.
        connect(client.sslSocket(), qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), client.sslSocket(),
            qOverload<>(&QSslSocket::ignoreSslErrors));
        client.setUsername(AiosmtpdServer::kUser);
        client.setPassword(AiosmtpdServer::kPassword);
        QxtMailMessage envelope;
        envelope.setSender(kFrom);
        envelope.addRecipient(QStringLiteral("big@outside.example"), QxtMailMessage::To);
        envelope.setContentFilePath(path);
        // Handed over before there is a connection; the client keeps the message and sends it once
        // logged in.
        client.send(envelope);
        // The spy must exist before the event loop runs, or the report could be missed.
        QSignalSpy sent(&client, &QxtSmtp::mailSent);
        const int before = m_server.messageCount();
        QVERIFY(client.connectToHost(QStringLiteral("127.0.0.1"), m_server.port()));
        QVERIFY(sent.wait(60000));
        QCOMPARE(m_server.messageCount(), before + 1);
        const QByteArray received = m_server.message(before);
        // Sizes first, so that a cut or padded message fails with two numbers; the contents are
        // then compared as a plain yes or no.
        QCOMPARE(received.size(), content.size());
        QVERIFY(received == content);
        // The content file is gone after the sending although the envelope is still in scope, so a
        // caller must not count on reading it again.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestSmtpAiosmtpd)
#include "tst_smtpaiosmtpd.moc"
