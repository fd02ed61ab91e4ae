/*
 * Checks how a message's public keys are stored, listed, edited and removed, and that its
 * needs-encryption flag follows them. Qt Test calls init() before each test and cleanup() after
 * it, so no test sees another's rows. The tests use literal message ids 1 and 2, which init()
 * creates. The last test expects every recipient operation to fail.
 */
#include "database/dbmanager.h"
#include "freshdb.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace DbTest;

class TestPublicKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void keysToggleNeedsEncryption();
    void largeBinaryKeyRoundTrips();
    void refusedAndMissingRows();
    void deletedMessageTakesItsKeys();
    void recipientOperationsFail();

private:
    // The message's needs-encryption flag as the stored message reads.
    bool needsEncryption(int emailId);

    std::unique_ptr<TestDbManager> m_db;
};

void TestPublicKeys::init()
{
    m_db = freshDatabase();
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO profile(profile_name, email) VALUES ('p', 'p@example.org')")));
    // profile_id 1 is the profile inserted just above, the first in a fresh database. The two
    // messages get ids 1 and 2 in the same way.
    QVERIFY(m_db->exec(QStringLiteral("INSERT INTO email(profile_id, type) VALUES (1, 1), (1, 1)")));
}

void TestPublicKeys::cleanup()
{
    // Releases the manager after each test, so this object holds none when cleanupTestCase()
    // removes the database.
    m_db.reset();
}

void TestPublicKeys::cleanupTestCase()
{
    removeDatabase();
}

bool TestPublicKeys::needsEncryption(int emailId)
{
    bool ok = false;
    const Email email = m_db->email(emailId, &ok);
    // False also covers a failed read or another message's id; only true proves that the message
    // was read.
    return ok && email.id() == emailId && email.isNeedEncrypted();
}

void TestPublicKeys::keysToggleNeedsEncryption()
{
    QVERIFY(!needsEncryption(1));
    PublicKey first(1, QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\nAAA\n-----END PUBLIC KEY-----\n"));
    PublicKey second(1, QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\nBBB\n-----END PUBLIC KEY-----\n"));
    PublicKey other(2, QByteArrayLiteral("other"));
    QVERIFY(m_db->addPublicKey(&first));
    QVERIFY(m_db->addPublicKey(&second));
    QVERIFY(m_db->addPublicKey(&other));
    // addPublicKey() writes the new row's id into the object it is given; the sorted comparison
    // below relies on these ids rising.
    QVERIFY(first.id() > 0 && second.id() > first.id());
    QVERIFY(needsEncryption(1));

    bool ok = false;
    QList<PublicKey> keys = m_db->publicKeyList(1, &ok);
    QVERIFY(ok);
    QCOMPARE(keys.size(), 2);
    // Sorting by id keeps the checks independent of the order in which the list comes back.
    std::sort(keys.begin(), keys.end(), [](const PublicKey& a, const PublicKey& b) { return a.id() < b.id(); });
    QCOMPARE(keys[0].id(), first.id());
    QCOMPARE(keys[0].emailId(), 1);
    QCOMPARE(keys[0].keyPem(), first.keyPem());
    QCOMPARE(keys[1].keyPem(), second.keyPem());

    // The argument is a message id, not a key id: one call takes out both keys of message 1.
    QVERIFY(m_db->removePublicKey(1));
    QVERIFY(!needsEncryption(1));
    QVERIFY(m_db->publicKeyList(1, &ok).isEmpty());
    QVERIFY(ok);
    // Removing from a message that has no keys left still succeeds, and message 2 keeps its key
    // and flag.
    QVERIFY(m_db->removePublicKey(1));
    QVERIFY(needsEncryption(2));
    QCOMPARE(m_db->publicKeyList(2).size(), 1);
}

void TestPublicKeys::largeBinaryKeyRoundTrips()
{
    QByteArray bytes(3000, Qt::Uninitialized);
    // The fixed seed gives the same 3000 bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(9);
    for (char& byte : bytes) {
        byte = char(generator.bounded(256));
    }
    // Guarantees a zero byte: a key cut at its first terminator would come back with at most 10
    // bytes instead of 3000.
    bytes[10] = '\0';
    PublicKey key(1, bytes);
    QVERIFY(m_db->addPublicKey(&key));
    QList<PublicKey> keys = m_db->publicKeyList(1);
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.first().keyPem().size(), 3000);
    QCOMPARE(keys.first().keyPem(), bytes);

    // An edit may move the key to another message.
    PublicKey edited(key.id(), 2, QByteArrayLiteral("short"));
    QVERIFY(m_db->editPublicKey(edited));
    QVERIFY(m_db->publicKeyList(1).isEmpty());
    QCOMPARE(m_db->publicKeyList(2).first().keyPem(), QByteArrayLiteral("short"));
}

void TestPublicKeys::refusedAndMissingRows()
{
    ErrorLog log;
    // init() stores only messages 1 and 2, so neither id has a message to belong to.
    for (int emailId : { 99, 0 }) {
        PublicKey orphan(emailId, QByteArrayLiteral("k"));
        QVERIFY(!m_db->addPublicKey(&orphan));
        QCOMPARE(orphan.id(), 0);
    }
    QCOMPARE(log.lines().size(), 2);
    QVERIFY(log.lines().first().contains(QStringLiteral("bool DbManager::addPublicKey(PublicKey *)")));

    log.clear();
    // An edit or removal that matches no row counts as success and logs nothing, unlike the
    // refused inserts above.
    QVERIFY(m_db->editPublicKey(PublicKey(999, 1, QByteArrayLiteral("k"))));
    QVERIFY(m_db->removePublicKey(999));
    QCOMPARE(log.lines().size(), 0);
    QVERIFY(!needsEncryption(1));
}

void TestPublicKeys::deletedMessageTakesItsKeys()
{
    PublicKey key(1, QByteArrayLiteral("k"));
    QVERIFY(m_db->addPublicKey(&key));
    // The message is deleted by plain SQL, not by a manager method, so the database itself has to
    // drop the key's row.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM email WHERE id = 1")));
    QCOMPARE(scalar(m_db->db(), QStringLiteral("SELECT count(*) FROM public_key")).toInt(), 0);
}

void TestPublicKeys::recipientOperationsFail()
{
    struct Case
    {
        const char* name;
        std::function<bool()> run; // true when the operation reported success
        int errorLines;
    };
    // Starts true, so recipientsList() must clear it to count as failed.
    bool ok = true;
    Recipient added(1, QStringLiteral("n"), QStringLiteral("a@example.org"));
    // Each run also returns true if data comes back despite a reported failure. The reads and the
    // edit log one line each; the removals and the insert fail silently.
    const QList<Case> cases {
        { "recipientsList",
            [&] {
                const bool empty = m_db->recipientsList(1, &ok).isEmpty();
                return ok || !empty;
            },
            1 },
        { "recipient",
            [&] {
                const bool none = m_db->recipient(1, &ok).id() == 0;
                return ok || !none;
            },
            1 },
        { "editRecipient", [&] { return m_db->editRecipient(Recipient(1, 1, QString(), QString())); }, 1 },
        { "removeRecipientById", [&] { return m_db->removeRecipientById(1); }, 0 },
        { "removeRecipientByProfileId", [&] { return m_db->removeRecipientByProfileId(1); }, 0 },
        { "addRecipient", [&] { return m_db->addRecipient(&added) || added.id() != 0; }, 0 },
    };
    for (const Case& c : cases) {
        // A new log for each case keeps one case's lines out of the next one's count.
        ErrorLog log;
        QVERIFY2(!c.run(), c.name);
        QVERIFY2(log.lines().size() == c.errorLines, c.name);
    }
}

QTEST_GUILESS_MAIN(TestPublicKeys)
#include "tst_publickeys.moc"
