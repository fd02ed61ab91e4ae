#include "database/dbmanager.h"
#include "freshdb.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

class TestSignatures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void signaturesRoundTrip();
    void missingRowsAndSilentWriters();
    void removalLeavesAccountReferencesUntilReset();

private:
    std::unique_ptr<TestDbManager> m_db;
};

void TestSignatures::init()
{
    m_db = freshDatabase();
}

void TestSignatures::cleanup()
{
    m_db.reset();
}

void TestSignatures::cleanupTestCase()
{
    removeDatabase();
}

void TestSignatures::signaturesRoundTrip()
{
    bool ok = false;
    QVERIFY(m_db->signaturesList(&ok).isEmpty());
    QVERIFY(ok);

    Signature plain(QStringLiteral("Plain"), QStringLiteral("<p>Best, \"Ann\" O'Neil</p>"));
    Signature other(QStringLiteral("Other"), QString());
    QVERIFY(m_db->addSignature(&plain));
    QVERIFY(m_db->addSignature(&other));
    QVERIFY(plain.id() > 0 && other.id() > plain.id());

    const Signature read = m_db->signature(plain.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(read.id(), plain.id());
    QCOMPARE(read.name(), plain.name());
    QCOMPARE(read.html(), plain.html());
    QCOMPARE(m_db->signaturesList().size(), 2);

    Signature edited(plain.id(), QStringLiteral("Renamed"), QStringLiteral("<b>x</b>"));
    QVERIFY(m_db->editSignature(edited));
    QCOMPARE(m_db->signature(plain.id()).name(), QStringLiteral("Renamed"));
    QCOMPARE(m_db->signature(plain.id()).html(), QStringLiteral("<b>x</b>"));

    QVERIFY(m_db->removeSignature(plain.id()));
    const QList<Signature> left = m_db->signaturesList();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().id(), other.id());
}

void TestSignatures::missingRowsAndSilentWriters()
{
    ErrorLog log;
    bool ok = false;
    const Signature missing = m_db->signature(42, &ok);
    QVERIFY(ok);
    QCOMPARE(missing.id(), 0);
    QVERIFY(missing.name().isEmpty() && missing.html().isEmpty());
    QVERIFY(m_db->editSignature(Signature(42, QStringLiteral("n"), QStringLiteral("h"))));
    QVERIFY(m_db->removeSignature(42));
    QCOMPARE(log.lines().size(), 0);

    // editSignature and removeSignature report a failure without an error line.
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE signature_images")));
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE signatures")));
    QVERIFY(!m_db->editSignature(Signature(1, QStringLiteral("n"), QStringLiteral("h"))));
    QVERIFY(!m_db->removeSignature(1));
    QCOMPARE(log.lines().size(), 0);
    Signature lost(QStringLiteral("n"), QStringLiteral("h"));
    QVERIFY(!m_db->addSignature(&lost));
    QCOMPARE(lost.id(), 0);
    QVERIFY(m_db->signaturesList(&ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(log.lines().size(), 2);
}

void TestSignatures::removalLeavesAccountReferencesUntilReset()
{
    Signature gone(QStringLiteral("Gone"), QString());
    Signature kept(QStringLiteral("Kept"), QString());
    QVERIFY(m_db->addSignature(&gone));
    QVERIFY(m_db->addSignature(&kept));
    const QString insert = QStringLiteral("INSERT INTO profile(profile_name, email, signature_id_new_messages, "
                                          "signature_id_replies_forwards) VALUES ('%1', '%1@example.org', %2, %3)");
    QVERIFY(m_db->exec(insert.arg(QStringLiteral("both")).arg(gone.id()).arg(gone.id())));
    QVERIFY(m_db->exec(insert.arg(QStringLiteral("new")).arg(gone.id()).arg(kept.id())));
    QVERIFY(m_db->exec(insert.arg(QStringLiteral("replies")).arg(kept.id()).arg(gone.id())));
    const QString read = QStringLiteral(
        "SELECT profile_name, signature_id_new_messages, signature_id_replies_forwards FROM profile ORDER BY id");
    Connection check(databasePath(), QString());
    const QString g = QString::number(gone.id());
    const QString k = QString::number(kept.id());

    QVERIFY(m_db->removeSignature(gone.id()));
    QCOMPARE(check.rows(read), (QStringList { "both|" + g + "|" + g, "new|" + g + "|" + k, "replies|" + k + "|" + g }));
    QVERIFY(m_db->resetSignatureIdReference(gone.id()));
    QCOMPARE(check.rows(read), (QStringList { "both|0|0", "new|0|" + k, "replies|" + k + "|0" }));
}

QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
