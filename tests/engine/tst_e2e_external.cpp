/*
 * Runs the engine against Dovecot for POP3 and aiosmtpd for SMTP, with Python's email package as
 * the independent reader of the messages. For receiving, a raw message is put into Dovecot,
 * fetched by the engine, and its stored form compared with Python's reading. For sending, an
 * Outbox message leaves through aiosmtpd and Python's reading of the result is compared with facts
 * built from the inputs. The tests share one account and one set of servers.
 */
#include "aiosmtpdserver.h"
#include "dovecotserver.h"
#include "e2efixture.h"
#include "e2emessagefacts.h"

#include "engine/manager.h"
#include "utils.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace EngineTest;

namespace {

const QString kOwn = QStringLiteral("me@outside.example");

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // The length is counted in 32-bit words, so 4096 bytes take 1024 of them.
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Base64 in lines of 76, as mail carries it.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray lines;
    // Two bytes of line end per 76 characters add 1/38, and the last 2 cover a short final line:
    // 100 characters need 100 + 2 + 2 = 104.
    lines.reserve(encoded.size() + encoded.size() / 38 + 2);
    // Empty data gives no lines at all, so an empty file becomes a part with an empty body.
    for (int at = 0; at < encoded.size(); at += 76) {
        lines += encoded.mid(at, 76) + "\r\n";
    }
    return lines;
}

// Ends without the blank line that closes the headers, so the caller can still add a Content-Type
// and must then add the blank line itself.
QByteArray head(const QByteArray& subject, const QByteArray& id, const QByteArray& from = "Ann Lee <ann@outside.example>")
{
    return "From: " + from + "\r\nTo: me@outside.example\r\nSubject: " + subject + "\r\nMessage-ID: <" + id
        + ">\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n";
}

// File names go into the quoted strings unescaped, so they must be ASCII without quotes. The
// boundary cannot turn up inside a file's data, because base64 has no hyphen.
QByteArray withFiles(const QByteArray& subject, const QByteArray& id, const QList<QPair<QByteArray, QByteArray>>& files)
{
    QByteArray message = head(subject, id) + "Content-Type: multipart/mixed; boundary=\"b-outer\"\r\n\r\n"
        + "--b-outer\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the files.\r\n";
    for (const auto& file : files) {
        message += "--b-outer\r\nContent-Type: application/octet-stream; name=\"" + file.first
            + "\"\r\nContent-Disposition: attachment; filename=\"" + file.first
            + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(file.second);
    }
    return message + "--b-outer--\r\n";
}

} // namespace

class TestE2eExternal : public QObject
{
    Q_OBJECT

private:
    E2eFixture m_engine;
    DovecotServer m_dovecot;
    AiosmtpdServer m_smtp;
    int m_account = 0;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_dovecot.start(&error), qPrintable(error));
        QVERIFY2(m_smtp.start(&error), qPrintable(error));
        QVERIFY2(m_engine.start(&error), qPrintable(error));
        // The ports are read from the servers, so both must have been started before this call.
        m_account = m_engine.addExternalAccount(kOwn, m_dovecot.pop3Port(), DovecotServer::kUser,
            DovecotServer::kPassword, m_smtp.port(), AiosmtpdServer::kUser, AiosmtpdServer::kPassword);
        QVERIFY(m_account > 0);
    }

    // Each message is fetched, parsed and stored as Python's email package reads the same file.
    void receivesWhatPythonReads_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("plain") << head("Plain hello", "plain@outside.example") + "\r\nHello.\r\n";
        QTest::newRow("attachments") << withFiles("Two files", "files@outside.example",
                                            { { "report.pdf", randomBytes(70001, 1) }, { "empty.bin", QByteArray() },
                                                { "photo.jpg", randomBytes(4096, 2) } });
        // Covers both kinds of encoded word: base64 over UTF-8 in the subject, and the Q form over
        // ISO-8859-1 in the sender's name, where =F6 is ö and an underscore is a space.
        QTest::newRow("non-ASCII subject")
            << head("=?UTF-8?B?" + QStringLiteral("Grüße aus Köln – 東京").toUtf8().toBase64() + "?=",
                   "utf8@outside.example", "=?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@outside.example>")
                + "Content-Type: text/plain; charset=utf-8\r\n\r\nHallo.\r\n";
        // The size in the row's name is the encoded one: 15 MiB of data make 20 MiB of base64.
        QTest::newRow("20 MB") << withFiles("Big", "big@outside.example", { { "big.bin", randomBytes(15 << 20, 3) } });
    }
    void receivesWhatPythonReads()
    {
        QFETCH(QByteArray, message);
        QString path;
        QVERIFY(m_dovecot.addMessage(message, &path));
        // Python reads the file before the fetch, so the expected text cannot depend on what the
        // fetch does to the mailbox.
        const QString expected = pythonFacts(path);
        QList<int> stored;
        QStringList errors;
        QVERIFY(m_engine.fetch(m_account, 1, &stored, &errors));
        QCOMPARE(errors, QStringList());
        // The data rows share one account, so a single new id also shows that earlier messages did
        // not come in again.
        QCOMPARE(stored.size(), 1);
        const int emailId = stored.first();
        QCOMPARE(storedFacts(m_engine.manager(), emailId), expected);
    }

    // A message written in the Outbox goes out through aiosmtpd with its files byte for byte, then
    // moves to Sent.
    void sendsOutboxMessage()
    {
        Manager* manager = m_engine.manager();
        // The bare line feeds in the text file must survive, as the hash is taken over the exact
        // bytes; the others cover binary data, an empty file and a non-ASCII name.
        const QList<QPair<QString, QByteArray>> files { { QStringLiteral("notes.txt"), "line one\nline two\n" },
            { QStringLiteral("data.bin"), randomBytes(300000, 4) }, { QStringLiteral("empty.dat"), QByteArray() },
            { QStringLiteral("Grüße.pdf"), randomBytes(1000, 5) } };
        Email email;
        email.setProfileId(m_account);
        email.setType(Outbox);
        email.setFromAddress(kOwn);
        email.setSubject(QStringLiteral("Files for Bob"));
        email.setEmailText(QStringLiteral("Here they are."));
        // Has to come first: the address and attachment rows below refer to the id that the email
        // has after this call.
        QVERIFY(manager->addEmail(&email));
        Address to(email.id(), QStringLiteral("bob@outside.example"), QStringLiteral("Bob Roe"), Address::To);
        QVERIFY(manager->addAddress(&to));
        QStringList expected;
        for (const auto& file : files) {
            const QString path = MimeTest::storeFile(file.second, true);
            QVERIFY(!path.isEmpty());
            Attachment attachment(email.id(), storedFileRelativePath(path), file.first, Attachment::Regular, true);
            QVERIFY(manager->addAttachment(&attachment));
            expected << file.first + QLatin1Char(' ') + MimeTest::sha256(file.second);
        }

        // The old count is also the zero-based index of the new message: with 2 already there, the
        // new one is at index 2.
        const int before = m_smtp.messageCount();
        QString error;
        QVERIFY2(m_engine.send(m_account, email.id(), 60000, &error), qPrintable(error));
        QCOMPARE(m_smtp.messageCount(), before + 1);
        QCOMPARE(m_smtp.recipients(before), QStringList { QStringLiteral("bob@outside.example") });
        // The email was given a bare address, so the sending side has to add the name in the
        // expected From line.
        QCOMPARE(pythonFacts(m_smtp.messagePath(before)),
            factsText(email.subject(), QStringLiteral("Ann Lee <me@outside.example>"), expected));
        const Email after = manager->email(email.id());
        QCOMPARE(int(after.type()), int(Sent));
        QVERIFY(!after.isLocked());
    }
};

QTEST_MAIN(TestE2eExternal)
#include "tst_e2e_external.moc"
