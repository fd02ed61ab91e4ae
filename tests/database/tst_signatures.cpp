/*
 * Checks how signatures and their images are stored, edited and removed through a TestDbManager
 * that is set up anew for each test. Where the manager's own results would not show enough, the
 * tests insert rows, drop tables or read the stored columns through a second Connection to the
 * same database. ErrorLog counts the lines written during a call, which separates failures that
 * are logged from those reported by the return value alone.
 */
#include "database/dbmanager.h"
#include "freshdb.h"

#include <QtTest>

#include <memory>

using namespace DbTest;

// QtTest calls init before and cleanup after each test function, and again for each data row, so
// ids and rows never carry over from one test to the next.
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
    void imagesRoundTripAndCascade();
    void imagePathsOutsideTheTreeRefused_data();
    void imagePathsOutsideTheTreeRefused();

private:
    std::unique_ptr<TestDbManager> m_db;
};

void TestSignatures::init()
{
    m_db = freshDatabase();
}

void TestSignatures::cleanup()
{
    // Destroying the manager here means none is left open when cleanupTestCase removes the
    // database.
    m_db.reset();
}

void TestSignatures::cleanupTestCase()
{
    removeDatabase();
}

void TestSignatures::signaturesRoundTrip()
{
    bool ok = false;
    // An empty list can mean no rows or a failed query; only the ok flag tells them apart.
    QVERIFY(m_db->signaturesList(&ok).isEmpty());
    QVERIFY(ok);

    // The html holds both kinds of quote, so the comparison below fails if quoting damages the
    // text on its way in or out.
    Signature plain(QStringLiteral("Plain"), QStringLiteral("<p>Best, \"Ann\" O'Neil</p>"));
    Signature other(QStringLiteral("Other"), QString());
    QVERIFY(m_db->addSignature(&plain));
    QVERIFY(m_db->addSignature(&other));
    // addSignature writes the new row's id back through the pointer, and later steps rely on it.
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
    // A lookup that finds no row still counts as success: ok is true and the id is 0, so a caller
    // has to test the id to learn whether the row exists.
    const Signature missing = m_db->signature(42, &ok);
    QVERIFY(ok);
    QCOMPARE(missing.id(), 0);
    QVERIFY(missing.name().isEmpty() && missing.html().isEmpty());
    // Matching no row is success too, so true from an edit or a removal does not prove that
    // anything changed.
    QVERIFY(m_db->editSignature(Signature(42, QStringLiteral("n"), QStringLiteral("h"))));
    QVERIFY(m_db->removeSignature(42));
    QCOMPARE(log.lines().size(), 0);

    // editSignature and removeSignature report a failure without an error line.
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE signature_images")));
    QVERIFY(m_db->exec(QStringLiteral("DROP TABLE signatures")));
    // With the tables gone the statements themselves fail, unlike the calls above that merely
    // matched nothing.
    QVERIFY(!m_db->editSignature(Signature(1, QStringLiteral("n"), QStringLiteral("h"))));
    QVERIFY(!m_db->removeSignature(1));
    QCOMPARE(log.lines().size(), 0);
    Signature lost(QStringLiteral("n"), QStringLiteral("h"));
    QVERIFY(!m_db->addSignature(&lost));
    QCOMPARE(lost.id(), 0);
    QVERIFY(m_db->signaturesList(&ok).isEmpty());
    QVERIFY(!ok);
    // The two lines come from addSignature and signaturesList, as the count was still 0 before
    // them.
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
    // Removal leaves the deleted id in both profile columns; clearing it takes the separate
    // resetSignatureIdReference call.
    QCOMPARE(check.rows(read), (QStringList { "both|" + g + "|" + g, "new|" + g + "|" + k, "replies|" + k + "|" + g }));
    QVERIFY(m_db->resetSignatureIdReference(gone.id()));
    // Each column is reset on its own: with gone as 1 and kept as 2, "new|1|2" becomes "new|0|2".
    QCOMPARE(check.rows(read), (QStringList { "both|0|0", "new|0|" + k, "replies|" + k + "|0" }));
}

void TestSignatures::imagesRoundTripAndCascade()
{
    Signature owner(QStringLiteral("Owner"), QStringLiteral("<img src=\"x\">"));
    Signature other(QStringLiteral("Other"), QString());
    QVERIFY(m_db->addSignature(&owner));
    QVERIFY(m_db->addSignature(&other));

    SignatureImage logo(owner.id(), QStringLiteral("a/b/ab12cd"), QStringLiteral("logo.png"));
    SignatureImage photo(owner.id(), QStringLiteral("0/f/0f9e-77"), QStringLiteral("photo \"me\".jpg"));
    SignatureImage elsewhere(other.id(), QStringLiteral("z/z/zz"), QStringLiteral("z.png"));
    for (SignatureImage* image : { &logo, &photo, &elsewhere }) {
        QVERIFY(m_db->addSignatureImage(image));
        QVERIFY(image->id() > 0);
    }
    Connection check(databasePath(), QString());
    // The column keeps only the file name. The folders are its first two characters, so ab12cd
    // reads back as a/b/ab12cd below.
    QCOMPARE(check
                 .scalar(QStringLiteral("SELECT relative_file_path FROM signature_images WHERE id = :id"),
                     { { QStringLiteral(":id"), logo.id() } })
                 .toString(),
        QStringLiteral("ab12cd"));

    bool ok = false;
    QList<SignatureImage> images = m_db->signatureImagesList(owner.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(images.size(), 2);
    // Sorting by id keeps the indexed checks independent of the order in which the list is
    // returned.
    std::sort(
        images.begin(), images.end(), [](const SignatureImage& a, const SignatureImage& b) { return a.id() < b.id(); });
    QCOMPARE(images[0].id(), logo.id());
    QCOMPARE(images[0].signatureId(), owner.id());
    QCOMPARE(images[0].relativeFilePath(), QStringLiteral("a/b/ab12cd"));
    QCOMPARE(images[0].name(), QStringLiteral("logo.png"));
    QCOMPARE(images[1].relativeFilePath(), QStringLiteral("0/f/0f9e-77"));
    QCOMPARE(images[1].name(), QStringLiteral("photo \"me\".jpg"));

    SignatureImage read = m_db->signatureImage(photo.id(), &ok);
    QVERIFY(ok);
    QCOMPARE(read.id(), photo.id());
    QCOMPARE(read.signatureId(), owner.id());
    QCOMPARE(read.relativeFilePath(), photo.relativeFilePath());
    read.setName(QStringLiteral("renamed.jpg"));
    read.setRelativeFilePath(QStringLiteral("q/r/qr"));
    QVERIFY(m_db->editSignatureImage(read));
    QCOMPARE(m_db->signatureImage(photo.id()).relativeFilePath(), QStringLiteral("q/r/qr"));
    QCOMPARE(m_db->signatureImage(photo.id()).name(), QStringLiteral("renamed.jpg"));
    QCOMPARE(m_db->signatureImage(999, &ok).id(), 0);
    QVERIFY(ok);

    ErrorLog log;
    // The path is well formed, so the refusal comes from the owner: no signature 999 exists.
    SignatureImage orphan(999, QStringLiteral("a/b/ab"), QStringLiteral("o.png"));
    QVERIFY(!m_db->addSignatureImage(&orphan));
    QCOMPARE(orphan.id(), 0);
    QCOMPARE(log.lines().size(), 1);
    // The logged text includes the full method signature, so renaming addSignatureImage or
    // changing its parameter breaks this check.
    QVERIFY(log.lines().first().contains(QStringLiteral("bool DbManager::addSignatureImage(SignatureImage *)")));

    QVERIFY(m_db->removeSignatureImageById(logo.id()));
    QCOMPARE(m_db->signatureImagesList(owner.id()).size(), 1);
    // Removing the signature takes its images and leaves the other signature's.
    QVERIFY(m_db->removeSignature(owner.id()));
    QVERIFY(m_db->signatureImagesList(owner.id(), &ok).isEmpty());
    QVERIFY(ok);
    QCOMPARE(m_db->signatureImagesList(other.id()).size(), 1);
    QVERIFY(m_db->removeSignatureImageBySignatureId(other.id()));
    QVERIFY(m_db->signatureImagesList(other.id()).isEmpty());
    // Removing images by signature id leaves the signature itself in place.
    QVERIFY(m_db->signaturesList().size() == 1);
    QCOMPARE(log.lines().size(), 1);
}

void TestSignatures::imagePathsOutsideTheTreeRefused_data()
{
    // The column name must match the variable named in QFETCH.
    QTest::addColumn<QString>("path");
    QTest::newRow("parent folder") << "../../etc/passwd";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("folders do not match the name") << "a/c/ab12cd";
    QTest::newRow("bare name") << "ab12cd";
    // The start looks valid, a/b/ab, but the path resolves to a/x.
    QTest::newRow("dots in the name") << "a/b/ab/../../x";
    QTest::newRow("empty") << "";
}

void TestSignatures::imagePathsOutsideTheTreeRefused()
{
    QFETCH(QString, path);
    Signature owner(QStringLiteral("Owner"), QString());
    QVERIFY(m_db->addSignature(&owner));
    SignatureImage good(owner.id(), QStringLiteral("a/b/ab12cd"), QStringLiteral("good.png"));
    QVERIFY(m_db->addSignatureImage(&good));

    ErrorLog log;
    SignatureImage bad(owner.id(), path, QStringLiteral("bad.png"));
    // A nonzero id set beforehand shows that a refused add resets it to 0 rather than leaving it
    // untouched.
    bad.setId(77);
    QVERIFY(!m_db->addSignatureImage(&bad));
    QCOMPARE(bad.id(), 0);
    // The copy keeps the stored id, so the edit targets an existing row and only the path can
    // cause the refusal.
    SignatureImage moved = good;
    moved.setRelativeFilePath(path);
    QVERIFY(!m_db->editSignatureImage(moved));
    QCOMPARE(log.lines().size(), 2);
    const QList<SignatureImage> images = m_db->signatureImagesList(owner.id());
    QCOMPARE(images.size(), 1);
    // The refused edit must leave the stored path as it was.
    QCOMPARE(images.first().relativeFilePath(), QStringLiteral("a/b/ab12cd"));
}

// No GUI application is created, so the test runs without a display. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSignatures)
#include "tst_signatures.moc"
