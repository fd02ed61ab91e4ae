/*
 * Drives MimeMessage::mailMessage() and checks how the content file it builds is protected: left
 * plain, encrypted to public keys, encrypted with a message key that is also stored, or not
 * written at all. A fake registry answers for the sender's account, and an email store holds the
 * message keys, which the code under test reaches through the registered MessageKeyStore. Both
 * stores are created once and shared by the tests, while registry mode and user password are reset
 * before each one. Encrypted files are opened with the EncDecTest helpers, and Python then reads
 * the MIME text found inside.
 */
#include "../database/emailfixture.h"
#include "encdectestsupport.h"
#include "fakeregistrysetup.h"
#include "mime/messagekeystore.h"
#include "mime/mimemessage.h"
#include "mimetestsupport.h"
#include "share/registry/registryreply.h"

#include <QRegularExpression>
#include <QtTest>

using namespace MimeTest;

namespace {
const int kProfile = EmailFixture::kAccount;

// The message keys through the data store, as the engine facade keeps them.
class DbKeyStore : public MessageKeyStore
{
public:
    explicit DbKeyStore(DbManager& db)
        : m_db(db)
    { }
    QByteArray emailKey(int emailId) override { return m_db.emailKey(emailId); }
    bool setEmailKey(int emailId, const QByteArray& key) override { return m_db.setEmailKey(emailId, key); }

private:
    // Borrowed from the email store, which therefore has to outlive this object: cleanupTestCase()
    // deletes the key store first.
    DbManager& m_db;
};

// The plain text of an encrypted text that carries no key packets, with the message key.
QByteArray decryptWithMessageKey(const QByteArray& text, const QByteArray& hexKey)
{
    bool ok = false;
    const QList<EncDecTest::Packet> packets = EncDecTest::splitPackets(EncDecTest::streamFromText(text, &ok), &ok);
    QByteArray plain;
    for (const EncDecTest::Packet& p : packets) {
        // A packet of any type but 18 ends the reading with an empty result. A text that also
        // carries key packets is thus refused here and has to be opened with a private key
        // instead.
        if (p.type != 18) {
            return QByteArray();
        }
        plain += EncDecTest::rawAes(p.body, QByteArray::fromHex(hexKey), false, &ok);
    }
    // Failure and refusal both come back as an empty array, so callers test for emptiness or let
    // checkPlainMessage() fail on the missing first header.
    return ok ? plain : QByteArray();
}

// The names are sorted, QDir's default, so a list taken before a call can be compared directly
// with one taken after it.
QStringList contentFiles()
{
    return QDir(getProfileDataDirPath(kProfile)).entryList({ QStringLiteral("out_*") }, QDir::Files);
}
} // namespace

class TestContentEncryption : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    EmailFixture::Store* m_store = nullptr;
    // Owned here, although MessageKeyStore holds it as its instance. hipaaReuse() takes it out for
    // one call and must put it back.
    DbKeyStore* m_keys = nullptr;

    // Each call adds a new Outbox email and uses its id, so a message key stored for one row is
    // not found under the id of the next. The Bcc address is there only so that
    // checkPlainMessage() can prove it stays out of the headers.
    MimeMessage outgoing(const QString& sender)
    {
        MimeMessage m;
        m.setProfileId(kProfile);
        m.setEmailId(m_store->add(EmailFixture::message(Outbox, QStringLiteral("outgoing"))));
        m.setFromAddress(QStringLiteral("Sender <%1>").arg(sender));
        m.setSubject(QStringLiteral("Confidential"));
        m.setEmailText(QStringLiteral("The plain text."));
        m.setToAddresses({ QStringLiteral("to@outside.example") });
        m.setBccAddresses({ QStringLiteral("hidden@outside.example") });
        MimeAttachment a;
        a.setContentFileName(storeFile(QByteArray(5000, 'z'), true));
        a.setFileName(QStringLiteral("data.bin"));
        m.addAttachment(a);
        return m;
    }

    // The decrypted MIME text is a whole message: Python reads its tree.
    void checkPlainMessage(const QByteArray& plain)
    {
        // An empty text, the result of a failed decryption, already fails here, before Python is
        // started.
        QVERIFY(plain.startsWith("Content-Type: multipart/mixed"));
        const QJsonObject parsed = parseWithPython(plain);
        QCOMPARE(headerValues(parsed, "Subject"), QStringList { "Confidential" });
        QVERIFY(headerValues(parsed, "Bcc").isEmpty());
        const QList<QJsonObject> parts = leaves(parsed.value(QStringLiteral("tree")).toObject());
        // The tree must have two leaves, text first and attachment second. The attachment is
        // compared by hash with the same 5000 bytes that outgoing() stored.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(0).value(QStringLiteral("text")).toString(), QStringLiteral("The plain text."));
        QCOMPARE(parts.at(1).value(QStringLiteral("sha256")).toString(), sha256(QByteArray(5000, 'z')));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
        m_store = new EmailFixture::Store;
        QVERIFY(m_store->ready());
        m_keys = new DbKeyStore(m_store->db);
        MessageKeyStore::setInstance(m_keys);
    }

    void cleanupTestCase()
    {
        // The instance is cleared before the object goes, so that MessageKeyStore is not left
        // pointing at freed memory. The email store goes last because the key store refers to its
        // database.
        MessageKeyStore::setInstance(nullptr);
        delete m_keys;
        delete m_store;
    }

    // Qt Test runs this before every data row too, which undoes the registry mode and the password
    // that decision() sets.
    void init()
    {
        m_registry.setMode(FakeRegistry::Normal);
        PasswordKeeper::instance()->setUserPassword(QByteArray());
    }

    // The registry's answer outranks the stored account type: "hipaa sender" has stored type 4 but
    // a HIPAA reply, and expects a message key. With the registry closed, the stored type 5
    // decides instead. A HIPAA sender gets encryption even where needEncrypted is false and no
    // public keys are given.
    void decision_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("registryUp");
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QList<int>>("keys"); // test key numbers; -1 a key the encryptor refuses
        QTest::addColumn<bool>("needEncrypted");
        QTest::addColumn<QString>("expect"); // plain, recipients, hipaa, fail

        const QString pro = QStringLiteral("OK: DEVICE_TYPE=pro, HIPAA=false");
        const QString hipaa = QStringLiteral("OK: DEVICE_TYPE=pro, HIPAA=true");
        QTest::newRow("plain sender") << "ext@outside.example" << "FAILED_NOT_EXISTS" << true << 2 << QList<int>()
                                      << false << "plain";
        QTest::newRow("pro sender with keys")
            << "pro@pro.example" << pro << true << 4 << QList<int> { 1, 2, 3 } << true << "recipients";
        QTest::newRow("hipaa sender") << "hipaa@pro.example" << hipaa << true << 4 << QList<int>() << false
                                      << "hipaa";
        QTest::newRow("hipaa sender with keys")
            << "hipaa2@pro.example" << hipaa << true << 5 << QList<int> { 2 } << true << "hipaa";
        QTest::newRow("refused key") << "pro2@pro.example" << pro << true << 4 << QList<int> { 1, -1 } << true
                                     << "fail";
        QTest::newRow("needs encryption, no keys")
            << "pro3@pro.example" << pro << true << 4 << QList<int>() << true << "fail";
        QTest::newRow("registry unreachable, hipaa account")
            << "hipaa3@pro.example" << hipaa << false << 5 << QList<int>() << false << "hipaa";
    }

    void decision()
    {
        QFETCH(QString, sender);
        QFETCH(QString, reply);
        QFETCH(bool, registryUp);
        QFETCH(int, storedType);
        QFETCH(QList<int>, keys);
        QFETCH(bool, needEncrypted);
        QFETCH(QString, expect);
        // The reply is filed under the row's own sender address, so it does not answer for the
        // sender of another row.
        m_registry.setReply(QStringLiteral("HOMEBRIDGE_FIND: NAME=") + sender, reply);
        m_registry.setMode(registryUp ? FakeRegistry::Normal : FakeRegistry::Close);
        // Encrypted at rest as well, for every second row.
        PasswordKeeper::instance()->setUserPassword(QTest::currentDataTag()[0] == 'p' ? "at rest" : "");

        MimeMessage m = outgoing(sender);
        m.setSenderAccountType(AccountType(storedType));
        m.setNeedEncrypted(needEncrypted);
        QList<QByteArray> pems;
        for (int n : keys) {
            pems << (n < 0 ? QByteArray("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n")
                           : EncDecTest::publicKey(n));
        }
        m.setPublicKeys(pems);
        // Taken before the build, so that a failing row can show that no content file was left
        // behind.
        const QStringList before = contentFiles();

        bool ok = false;
        const QxtMailMessage envelope = m.mailMessage(&ok);
        // Read before the branches because each outcome makes a claim about it: only the HIPAA
        // rows may have stored a key.
        const QByteArray stored = m_store->db.emailKey(m.emailId());
        if (expect == QLatin1String("fail")) {
            // Never sent plain: no file at all, and the caller is told.
            QVERIFY(!ok);
            QCOMPARE(contentFiles(), before);
            QVERIFY(stored.isEmpty());
            return;
        }
        QVERIFY(ok);
        bool opened = false;
        const QByteArray content = readStored(envelope.contentFilePath(), &opened);
        QVERIFY(opened);
        if (expect == QLatin1String("plain")) {
            QVERIFY(envelope.key().isEmpty());
            QVERIFY(stored.isEmpty());
            checkPlainMessage(content);
            return;
        }
        QVERIFY(content.startsWith(EncDecTest::textHeader()));
        // The subject is part of the encrypted MIME text, so it must not be readable in the file.
        QVERIFY(!content.contains("Confidential"));
        if (expect == QLatin1String("recipients")) {
            QVERIFY(envelope.key().isEmpty());
            QVERIFY(stored.isEmpty());
        } else {
            // 64 lower-case hex digits stand for a key of 32 bytes. The envelope and the database
            // must hold the same text, since the stored copy is what a later sending depends on.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(envelope.key())).hasMatch());
            QCOMPARE(stored, envelope.key());
        }
        QByteArray first;
        // Each listed private key has to open the file by itself, and all must give the same text.
        // For keys 1, 2, 3 the first result is the reference for the other two.
        for (int n : keys) {
            bool decrypted = false;
            const QByteArray plain = EncDecTest::rawDecrypt(content, EncDecTest::privateKey(n), &decrypted);
            QVERIFY(decrypted);
            if (first.isEmpty()) {
                first = plain;
            }
            QCOMPARE(plain, first);
        }
        // Without public keys the message key is the only way in, and decryptWithMessageKey() also
        // proves that the file has no key packets.
        if (keys.isEmpty()) {
            first = decryptWithMessageKey(content, envelope.key());
        }
        checkPlainMessage(first);
    }

    // A HIPAA content file goes out again only with its stored key; without one it is built anew.
    void hipaaReuse()
    {
        const QString sender = QStringLiteral("again@pro.example");
        // With the registry closed, the account type set on the message makes this a HIPAA
        // sending.
        m_registry.setMode(FakeRegistry::Close);
        MimeMessage m = outgoing(sender);
        m.setSenderAccountType(AccountHipaa);
        bool ok = false;
        const QxtMailMessage first = m.mailMessage(&ok);
        QVERIFY(ok);
        const QByteArray content = readStored(first.contentFilePath());

        const QxtMailMessage reused = m.mailMessage(&ok);
        QVERIFY(ok);
        // The same key and the same bytes show that the file was taken over, not encrypted again.
        QCOMPARE(reused.key(), first.key());
        QCOMPARE(readStored(reused.contentFilePath()), content);

        // An empty key stands for none stored. The next call may not reuse the file then, and has
        // to make and store a different key.
        QVERIFY(m_store->db.setEmailKey(m.emailId(), QByteArray()));
        const QxtMailMessage rebuilt = m.mailMessage(&ok);
        QVERIFY(ok);
        QVERIFY(rebuilt.key() != first.key());
        QCOMPARE(m_store->db.emailKey(m.emailId()), rebuilt.key());
        QVERIFY(!decryptWithMessageKey(readStored(rebuilt.contentFilePath()), rebuilt.key()).isEmpty());

        // Nowhere to keep the key: nothing is built.
        QVERIFY(m_store->db.setEmailKey(m.emailId(), QByteArray()));
        MessageKeyStore::setInstance(nullptr);
        m.mailMessage(&ok);
        // Put back before the checks, because a failing QVERIFY returns at once and later tests
        // would run without a key store.
        MessageKeyStore::setInstance(m_keys);
        QVERIFY(!ok);
        // The file from the previous build must be gone as well, so no content remains whose key
        // is lost.
        QVERIFY(!QFile::exists(rebuilt.contentFilePath()));
    }
};

QTEST_MAIN(TestContentEncryption)
#include "tst_contentencryption.moc"
